// SPDX-License-Identifier: GPL-2.0-or-later
#include "InputCollector.h"

#include <algorithm>
#include <fnmatch.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "RecordingNames.h"
#include "RemoteSource.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const fs::path &p)
{
    // The extension keeps its dot and is lowercased byte by byte, so "TAKES.TXT" gives ".txt". The
    // unsigned char parameter matters because tolower() is undefined for negative values.
    std::string ext = p.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::string canonicalOf(const std::string &path)
{
    std::error_code ec;
    // The weak form is used because the path may not exist yet, such as an output folder still to
    // be made; the part that exists is resolved and the rest is normalised as text.
    fs::path canonical = fs::weakly_canonical(path, ec);
    if (ec) canonical = fs::absolute(path, ec).lexically_normal();
    // A trailing slash would leave an empty last component, and FolderSearch compares paths by
    // component, so "/a/out/" would then hold nothing below it. The second condition leaves the
    // root itself alone.
    if (!canonical.has_filename() && canonical.has_relative_path()) canonical = canonical.parent_path(); // "out/"
    return canonical.string();
}

}

bool InputCollector::isListFile(const std::string &path)
{
    const std::string ext = lowerExtension(path);
    return ext == ".txt" || ext == ".list" || ext == ".lst" || ext == ".m3u";
}

void InputCollector::add(const std::string &input) { m_inputs.push_back(input); }

// The path is resolved at once, so a relative folder is taken against the working directory at the
// time of this call.
void InputCollector::exclude(const std::string &folder) { m_excluded.push_back(canonicalOf(folder)); }

void InputCollector::patterns(std::vector<std::string> include, std::vector<std::string> exclude)
{
    m_include = std::move(include);
    m_exclude = std::move(exclude);
}

bool InputCollector::chosen(const FolderSearch::File &file) const
{
    const std::string name = fs::path(file.path).filename().string();
    const std::string below = file.relative.empty() ? name : file.relative + "/" + name;
    auto matches = [&](const std::string &pattern) {
        const std::string &subject = pattern.find('/') == std::string::npos ? name : below;
        return fnmatch(pattern.c_str(), subject.c_str(), 0) == 0;
    };
    if (!m_include.empty() && std::none_of(m_include.begin(), m_include.end(), matches)) return false;
    return std::none_of(m_exclude.begin(), m_exclude.end(), matches);
}

InputCollector::Found InputCollector::named(const std::string &path)
{
    // An address is its own identity, and no folder's.
    return {path, RemoteSource::isAddress(path) ? path : canonicalOf(path), "", false};
}

InputCollector::Collection InputCollector::collect() const
{
    Collection c;
    Gathered gathered;
    for (const std::string &input : m_inputs) {
        // Folders are tested first, so a folder called "set.list" is searched and not read as a
        // list. The error code only keeps the tests from throwing; an input that fails both is
        // taken as a named file.
        std::error_code ec;
        if (fs::is_directory(input, ec)) gatherFolder(input, gathered, c);
        else if (isListFile(input) && fs::is_regular_file(input, ec)) gatherList(input, gathered, c);
        else gathered.found.push_back(named(input)); // a missing or unreadable file fails when it is read
    }
    c.recordings = recordingsOf(std::move(gathered.found));

    std::vector<FolderSearch::File> &others = gathered.others;
    // Sorting by identity puts the copies of one file side by side, as std::unique needs, with the
    // lowest path first so that it is the one kept. The surviving paths are then sorted again, by
    // path, for the result.
    std::sort(others.begin(), others.end(), [](const FolderSearch::File &a, const FolderSearch::File &b) {
        return a.identity != b.identity ? a.identity < b.identity : a.path < b.path;
    });
    others.erase(
        std::unique(others.begin(), others.end(),
                    [](const FolderSearch::File &a, const FolderSearch::File &b) { return a.identity == b.identity; }),
        others.end());
    for (const FolderSearch::File &f : others) c.passedOver.push_back(f.path);
    std::sort(c.passedOver.begin(), c.passedOver.end());
    return c;
}

void InputCollector::gatherFolder(const std::string &folder, Gathered &into, Collection &c) const
{
    const FolderSearch search(folder, m_excluded);
    if (!search.opened()) {
        c.errors.push_back("cannot search the folder " + folder + ": " + search.error());
        return;
    }
    // Counting what passes the patterns tells a folder without audio from one whose audio was all
    // filtered out; each gets its own message below. Files filtered out join the others, and so
    // are reported as passed over.
    size_t taken = 0;
    for (const FolderSearch::File &f : search.audio()) {
        if (!chosen(f)) {
            into.others.push_back(f);
            continue;
        }
        into.found.push_back({f.path, f.identity, f.relative, f.throughLink});
        ++taken;
    }
    into.others.insert(into.others.end(), search.other().begin(), search.other().end());
    c.notices.insert(c.notices.end(), search.notices().begin(), search.notices().end());
    if (search.audio().empty()) {
        const size_t others = search.other().size();
        c.errors.push_back(
            "no recordings in the folder " + folder
            + (others ? ", only files that are not audio (" + std::to_string(others) + ")" : std::string()));
    } else if (taken == 0) {
        c.errors.push_back("no recordings in the folder " + folder + " match --include and --exclude ("
                           + std::to_string(search.audio().size()) + " passed over)");
    }
}

void InputCollector::gatherList(const std::string &listPath, Gathered &into, Collection &c) const
{
    std::ifstream in(listPath);
    if (!in) {
        c.errors.push_back("cannot read the list " + listPath + ": " + std::strerror(errno));
        return;
    }
    const fs::path base = fs::path(listPath).parent_path();
    // The gathered list already holds what earlier inputs gave, so only growth beyond this size
    // shows that this list named something.
    const size_t before = into.found.size();
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t start = line.find_first_not_of(" \t");
        // Blank lines and lines whose first visible character is '#' are skipped. A '#' later in a
        // line belongs to the path.
        if (start == std::string::npos || line[start] == '#') continue;
        const fs::path entry(line.substr(start));
        // An entry "x.wav" in "lists/a.txt" becomes "lists/x.wav". Absolute paths and addresses
        // stay as written, as do entries of a list named without a folder, whose base is empty.
        const bool asGiven = entry.is_absolute() || base.empty() || RemoteSource::isAddress(entry.string());
        // Entries go through named() without being expanded: a folder or another list named here
        // is taken as a single recording.
        into.found.push_back(named((asGiven ? entry : base / entry).string()));
    }
    if (into.found.size() == before) c.errors.push_back("no recordings named in the list " + listPath);
}

// Acts as a strict ordering for std::sort: greater depth of the relative folder first, then no
// link, then the lower path. The last step settles ties, so the choice does not depend on the
// order of the inputs.
bool InputCollector::preferred(const Found &a, const Found &b)
{
    const size_t depthA = RecordingNames::depth(a.relative), depthB = RecordingNames::depth(b.relative);
    if (depthA != depthB) return depthA > depthB;
    if (a.throughLink != b.throughLink) return !a.throughLink;
    return a.path < b.path;
}

std::vector<Recording> InputCollector::recordingsOf(std::vector<Found> found)
{
    // Within one identity the preferred way of reaching the file sorts first, and std::unique
    // keeps the first of each group. A file named directly has an empty relative folder, so the
    // same file found in a subfolder of a searched folder wins and keeps its place in the layout.
    std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
        return a.identity != b.identity ? a.identity < b.identity : preferred(a, b);
    });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Found &a, const Found &b) { return a.identity == b.identity; }),
                found.end());
    // The names are assigned after duplicates are gone, so a file reached twice does not compete
    // with itself for a name. Both vectors run parallel to found, and names[i] is read back for
    // found[i]; the final sort must therefore wait until the recordings are built.
    std::vector<std::string> paths, relatives;
    for (const Found &f : found) {
        paths.push_back(f.path);
        relatives.push_back(f.relative);
    }
    const std::vector<RecordingNames::Name> names = RecordingNames::assign(paths, relatives);
    std::vector<Recording> out;
    for (size_t i = 0; i < found.size(); ++i) out.push_back({found[i].path, names[i].relative, names[i].stem, ""});
    std::sort(out.begin(), out.end(), [](const Recording &a, const Recording &b) {
        return a.relative != b.relative ? a.relative < b.relative : a.stem < b.stem;
    });
    return out;
}

std::vector<Recording> InputCollector::shard(const std::vector<Recording> &all, int index, int count)
{
    std::vector<Recording> out;
    // With 7 recordings and a count of 3, index 0 takes 0, 3 and 6, index 1 takes 1 and 4, and
    // index 2 takes 2 and 5. The shards are disjoint and together complete provided each is cut
    // from the same list in the same order. The count must not be 0, since it is a divisor.
    for (size_t i = 0; i < all.size(); ++i) {
        if (int(i % size_t(count)) == index) out.push_back(all[i]);
    }
    return out;
}

} // namespace orvanta::extract
