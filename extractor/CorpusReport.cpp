// SPDX-License-Identifier: GPL-2.0-or-later
#include "CorpusReport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AtomicFile.h"
#include "HtmlReport.h"
#include "NumberText.h"
#include "ReportAssets.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

namespace CorpusReport {

namespace {

// A summary larger than this is linked, not shown in the page.
const uintmax_t mostSummaryBytes = 8u << 20;
const char *const libraryFiles[] = {"dygraph.min.js", "dygraph.min.css"};

// Writes only when the content differs, so a rerun leaves identical files untouched. Draining
// rdbuf() sets no flag on the input stream, so testing it below still tells whether the file could
// be opened.
bool save(const std::string &path, const std::string &bytes, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream there;
    there << in.rdbuf();
    if (in && there.str() == bytes) return true;
    AtomicFile file(path);
    if (!file.open()) {
        error = "cannot write " + path + ": " + file.failure();
        return false;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file.stream());
    // The commit is reached only when the close succeeded, so a file that failed to close does not
    // replace the one at path.
    if (!file.close() || !file.commit()) {
        error = "cannot write " + path + ": " + file.failure();
        return false;
    }
    return true;
}

bool copyAssets(const fs::path &top, std::string &error)
{
    const fs::path folder = top / ReportAssets::folder;
    std::error_code ec;
    // A folder that exists already is no error, and the error_code form keeps a failure from
    // throwing.
    fs::create_directories(folder, ec);
    for (const char *name : libraryFiles) {
        std::ifstream in(fs::path(libraryFolder()) / name, std::ios::binary);
        if (!in) {
            error = "the pages' plotting library is missing (" + (fs::path(libraryFolder()) / name).string()
                    + "): install libjs-dygraphs";
            return false;
        }
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!save((folder / name).string(), bytes.str(), error)) return false;
    }
    // The chain stops at the first failure, which leaves that file's message in error.
    return save((folder / "report.js").string(), ReportAssets::script(), error)
           && save((folder / "report.css").string(), ReportAssets::style(), error);
}

// Every recording page under the folder, by the row its second line holds.
json pageRows(const fs::path &top)
{
    // Each row is kept with its path, because directories are walked in no set order; sorting by
    // path gives the same page for the same files.
    std::vector<std::pair<std::string, json>> found;
    std::error_code ec;
    // An error in the walk ends it without an exception, and the rows found so far are used.
    for (fs::recursive_directory_iterator it(top, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] == '.') {
            // This must be set before the loop's increment, which would otherwise go down into the
            // hidden folder.
            if (it->is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (it->path().extension() != ".html" || !it->is_regular_file(ec)) continue;
        std::ifstream in(it->path());
        std::string line;
        // The first getline passes over the page's opening line and the second leaves the row's
        // line; a file with fewer than two lines is skipped.
        if (!std::getline(in, line) || !std::getline(in, line)) continue;
        const std::string mark = HtmlReport::rowMark;
        // The mark is cut from the front and four characters from the end. The size test keeps
        // that subtraction from wrapping around: with a mark of 10 characters, a line of 50 gives
        // 36 to parse, and one of 13 is skipped.
        if (line.rfind(mark, 0) != 0 || line.size() < mark.size() + 4) continue;
        // With exceptions turned off, broken JSON comes back as a discarded value, which fails the
        // object test, so one bad page costs only its own row.
        json row = json::parse(line.substr(mark.size(), line.size() - mark.size() - 4), nullptr, false);
        if (!row.is_object()) continue;
        const fs::path relative = it->path().lexically_relative(top);
        row["page"] = HtmlReport::urlPath(relative.generic_string());
        // The overview is named relative to its own page, while the index lies at the top, so the
        // page's folder is put before it: "a/b.html" with "b.png" gives "a/b.png".
        if (row.contains("overview") && row["overview"].is_string()) {
            row["overview"] = HtmlReport::urlPath((relative.parent_path() / row["overview"].get<std::string>()).generic_string());
        }
        found.emplace_back(relative.generic_string(), row);
    }
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    json rows = json::array();
    for (auto &f : found) rows.push_back(f.second);
    return rows;
}

json failures(const std::vector<Extractor::Report> &reports)
{
    json failed = json::array();
    for (const auto &r : reports) {
        // An interrupted recording is not listed, nor is a failure without a reason. These entries
        // come from this run's reports alone, unlike the rows, which are read from the disk.
        if (r.status != Extractor::Status::Failed || r.reason.empty() || r.reason == "interrupted") continue;
        failed.push_back({{"path", r.path}, {"reason", r.reason}});
    }
    return failed;
}

}

std::string libraryFolder()
{
    return ORVANTA_DYGRAPHS_DIR;
}

bool write(const Extractor::Options &options, const std::vector<Extractor::Report> &reports, std::string &error)
{
    if (!options.formats.has("html")) return true;
    const fs::path top(options.outputFolder);
    if (!copyAssets(top, error)) return false;
    // The summary stays null unless its text is embedded below; the page's markup depends on that.
    json data = {{"rows", pageRows(top)}, {"failed", failures(reports)}, {"summary", nullptr}};
    std::string summaryLink;
    bool summary = false;
    std::error_code ec;
    if (!options.summaryPath.empty() && fs::is_regular_file(options.summaryPath, ec)) {
        summary = true;
        // Linked where it lies among the results; a page that names a file
        // elsewhere would not survive the folder's move.
        const fs::path relative = fs::path(options.summaryPath).lexically_relative(top);
        // For the folder "out", "out/summary.csv" gives the link "summary.csv", while
        // "other/summary.csv" gives "../other/summary.csv" and so no link. The relative path is
        // empty when only one of the two is absolute.
        if (!relative.empty() && *relative.begin() != "..") summaryLink = HtmlReport::urlPath(relative.generic_string());
        // The limit itself, 8388608 bytes, is still embedded. When the size cannot be read,
        // file_size returns the largest value, so the summary counts as too large.
        if (fs::file_size(options.summaryPath, ec) <= mostSummaryBytes) {
            std::ifstream in(options.summaryPath);
            std::ostringstream text;
            text << in.rdbuf();
            data["summary"] = text.str();
        }
    }
    const std::string assets = ReportAssets::folder;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Results</title>\n"
                       "<link rel=\"stylesheet\" href=\"" + assets + "/report.css\">\n<script src=\"" + assets
                       + "/report.js\"></script>\n</head><body>\n<h1>Results: "
                       + NumberText::counted(data["rows"].size(), "recording") + "</h1>\n"
                       "<p class=\"note\">A click on a column's heading sorts by it; a recording's name or picture "
                       "opens its report.</p>\n<table id=\"recordings\"></table>\n";
    page += "<h2>Failed: " + std::to_string(data["failed"].size()) + "</h2>\n<table><thead><tr><th>recording</th>"
            "<th>reason</th></tr></thead><tbody id=\"failed\"></tbody></table>\n";
    if (summary) {
        page += "<h2>Summary</h2>\n";
        if (!summaryLink.empty()) {
            page += "<p><a href=\"" + HtmlReport::escaped(summaryLink) + "\">" + HtmlReport::escaped(summaryLink)
                    + "</a></p>\n";
        }
        // The link and the table are independent: a large summary among the results has only the
        // link, a small one elsewhere only the table.
        if (!data["summary"].is_null()) page += "<details id=\"summary\"><summary>the summary as a table</summary></details>\n";
    }
    // The JSON lies inside a script element, where a closing tag in a path or in the summary would
    // end it early, hence embeddable(). The call to index() comes last because it runs as soon as
    // it is parsed and needs the elements above to exist.
    page += "<script type=\"application/json\" id=\"index-data\">" + HtmlReport::embeddable(data.dump()) + "</script>\n"
            "<script>OrvantaReport.index(JSON.parse(document.getElementById(\"index-data\").textContent));</script>\n"
            "</body></html>\n";
    return save((top / "index.html").string(), page, error);
}

}

} // namespace orvanta::extract
