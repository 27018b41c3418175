// SPDX-License-Identifier: GPL-2.0-or-later
#include "CorpusRecords.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "HtmlReport.h"
#include "ResultFiles.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

namespace CorpusRecords {

namespace {

// The row a page holds on its second line, linked from the top.
json pageRow(const fs::path &page, const fs::path &top)
{
    std::ifstream in(page);
    std::string line;
    // The second read replaces the first line, so only the page's second line is looked at.
    if (!std::getline(in, line) || !std::getline(in, line)) return nullptr;
    const std::string mark = HtmlReport::rowMark;
    // The four characters closing the line are cut off along with the mark. A shorter line has to
    // be refused first, or the unsigned length below would wrap around.
    if (line.rfind(mark, 0) != 0 || line.size() < mark.size() + 4) return nullptr;
    // With exceptions turned off, bad JSON comes back as a discarded value, which the object test
    // then refuses.
    json row = json::parse(line.substr(mark.size(), line.size() - mark.size() - 4), nullptr, false);
    if (!row.is_object()) return nullptr;
    const fs::path relative = page.lexically_relative(top);
    row["page"] = HtmlReport::urlPath(relative.generic_string());
    if (row.contains("overview") && row["overview"].is_string()) {
        // The page names its overview relative to itself: "b.png" in the page "a/b.html" becomes
        // "a/b.png" before it is made a URL.
        row["overview"] =
            HtmlReport::urlPath((relative.parent_path() / row["overview"].get<std::string>()).generic_string());
    }
    return row;
}

// The shard of a run split count ways that an entry's "I/N" names; -1
// when it names none of them (an entry without one: the run was not split).
int shardIn(const std::string &shard, int count)
{
    if (count <= 1) return shard.empty() ? 0 : -1;
    const std::string layout = "/" + std::to_string(count);
    // For a count of 4, "2/4" gives 2, while "1/14" fails because the slash is part of the
    // compared ending. "4/4" fails further down, as shards are numbered from 0.
    if (shard.size() <= layout.size() || shard.compare(shard.size() - layout.size(), layout.size(), layout) != 0) {
        return -1;
    }
    const std::string index = shard.substr(0, shard.size() - layout.size());
    // Nine digits fit an int, so stoi cannot throw.
    if (index.find_first_not_of("0123456789") != std::string::npos || index.size() > 9) return -1;
    const int k = std::stoi(index);
    return k < count ? k : -1;
}

}

json pageRows(const std::string &topFolder)
{
    const fs::path top(topFolder);
    std::vector<std::pair<std::string, json>> found;
    std::error_code ec;
    // An error while walking ends the loop without throwing, and the rows found so far are still
    // returned.
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec)) {
            if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
            continue;
        }
        if (!ResultFiles::isRecordName(name) || !it->is_regular_file(ec)) continue;
        for (const std::string &listed : ResultFiles::filesListedIn(it->path().string())) {
            const fs::path page = it->path().parent_path() / listed;
            if (page.extension() != ".html" || !fs::is_regular_file(page, ec)) continue;
            json row = pageRow(page, top);
            if (!row.is_null()) found.emplace_back(page.lexically_relative(top).generic_string(), std::move(row));
        }
    }
    // Directory order is unspecified; sorting makes the index the same from run to run.
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    json rows = json::array();
    for (auto &f : found) rows.push_back(std::move(f.second));
    return rows;
}

// Sorts the earlier entries into one slot per shard, replaces this shard's slot with the run's own
// failures, and joins the slots in order. The shard index must be below the count, or 0 for an
// unsplit run, since it picks the slot unchecked.
json failures(const json &earlier, int shardIndex, int shardCount, const std::vector<RecordingReport> &reports)
{
    const std::string layout = "/" + std::to_string(shardCount);
    auto shardOf = [&](int index) { return shardCount > 1 ? std::to_string(index) + layout : std::string(); };
    auto entry = [&](const std::string &path, const std::string &reason) {
        json f = {{"path", path}, {"reason", reason}};
        if (shardCount > 1) f["shard"] = shardOf(shardIndex);
        return f;
    };
    json own = json::array();
    std::set<std::string> reached;
    bool stopped = false;
    for (const auto &r : reports) {
        if (isUnfinished(r.status)) {
            stopped = true;
            continue;
        }
        // Recordings that succeeded count as reached too, so an interrupted run drops their
        // earlier failures.
        reached.insert(r.path);
        if (r.status == RecordingStatus::Failed) own.push_back(entry(r.path, r.reason));
    }
    // What the earlier index lists, by the shard that found it.
    std::vector<json> found(size_t(std::max(1, shardCount)), json::array());
    for (const json &f : earlier.is_array() ? earlier : json::array()) {
        // Asking with a json default returns a field of any type as it is, so a wrong type is
        // skipped here and does not throw.
        if (!f.is_object() || !f.value("path", json()).is_string() || !f.value("reason", json()).is_string()) continue;
        const json shard = f.value("shard", json(""));
        const int k = shard.is_string() ? shardIn(shard.get<std::string>(), shardCount) : -1;
        if (k >= 0) found[size_t(k)].push_back(f);
    }
    if (stopped) {
        // If shard 1 stopped after a.wav, its earlier entry for b.wav stays, while one for a.wav
        // gives way to the new outcome. After a complete run nothing earlier of this shard
        // remains.
        for (const json &f : found[size_t(shardIndex)]) {
            if (!reached.count(f["path"].get<std::string>())) own.push_back(f);
        }
    }
    found[size_t(shardIndex)] = own;
    json all = json::array();
    for (json &shard : found) {
        for (json &f : shard) all.push_back(std::move(f));
    }
    return all;
}

}

} // namespace orvanta::extract
