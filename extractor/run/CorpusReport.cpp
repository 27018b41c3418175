// SPDX-License-Identifier: GPL-2.0-or-later
#include "CorpusReport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AtomicFile.h"
#include "CorpusRecords.h"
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
// The line of the page that held its data in earlier versions.
const char *const dataStart = "<script type=\"application/json\" id=\"index-data\">";
const char *const dataEnd = "</script>";

bool save(const std::string &path, const std::string &bytes, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream there;
    there << in.rdbuf();
    if (in && there.str() == bytes) return true;
    return AtomicFile::write(path, bytes, error);
}

bool copyAssets(const fs::path &top, std::string &error)
{
    const fs::path folder = top / ReportAssets::folder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot create " + folder.string() + ": " + ec.message();
        return false;
    }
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
    return save((folder / "report.js").string(), ReportAssets::script(), error)
           && save((folder / "report.css").string(), ReportAssets::style(), error);
}

}

std::string libraryFolder() { return ORVANTA_DYGRAPHS_DIR; }

namespace {

// The summaries there are, read as one table when they are small enough
// to stand in the page (every shard's rows under one header).
json summaryTable(const std::vector<std::string> &summaries)
{
    uintmax_t bytes = 0;
    std::error_code ec;
    for (const std::string &s : summaries) bytes += fs::file_size(s, ec);
    if (bytes > mostSummaryBytes) return nullptr;
    std::string table;
    for (const std::string &s : summaries) {
        std::ifstream in(s);
        std::string line;
        for (bool header = true; std::getline(in, line); header = false) {
            if (!header || table.empty()) table += line + "\n";
        }
    }
    return table;
}

// The data file's second line, which the next run reads back: the data as
// JSON text in a JavaScript string (JSON.parse of a string is read faster
// than an object written as code), only \ and ' escaped.
const char *const dataFile = "index-data.js";
const char *const dataOpen = "window.orvantaIndexData = JSON.parse('";
const char *const dataClose = "');";

std::string dataScript(const json &data)
{
    std::string text = "// The corpus index's data, which index.html loads (a script opens from file:// too).\n";
    text += dataOpen;
    for (char ch : data.dump()) {
        if (ch == '\\' || ch == '\'') text += '\\';
        text += ch;
    }
    return text + dataClose + "\n";
}

json dataOf(const std::string &line)
{
    const size_t open = std::strlen(dataOpen), close = std::strlen(dataClose);
    if (line.rfind(dataOpen, 0) != 0 || line.size() < open + close) return nullptr;
    std::string text;
    for (size_t i = open; i < line.size() - close; ++i) {
        if (line[i] == '\\' && i + 1 < line.size() - close) ++i;
        text += line[i];
    }
    return json::parse(text, nullptr, false);
}

// The failures an earlier index lists (none when there is none): from its
// data file, or from the page itself as earlier versions kept them.
json earlierFailures(const fs::path &top)
{
    std::string line;
    std::ifstream script(top / dataFile);
    while (std::getline(script, line)) {
        const json data = dataOf(line);
        if (data.is_object()) return data.value("failed", json::array());
    }
    std::ifstream in(top / "index.html");
    while (std::getline(in, line)) {
        if (line.rfind(dataStart, 0) != 0) continue;
        const size_t end = line.rfind(dataEnd);
        if (end == std::string::npos) break;
        const size_t start = std::strlen(dataStart);
        const json data = json::parse(line.substr(start, end - start), nullptr, false);
        return data.is_object() ? data.value("failed", json::array()) : json::array();
    }
    return json::array();
}

bool writeIndex(const ExtractOptions &settings, const std::vector<std::string> &summaryFiles,
                const std::vector<RecordingReport> &reports, std::string &error)
{
    const fs::path top(settings.run.outputFolder);
    const json failed =
        CorpusRecords::failures(earlierFailures(top), settings.shardIndex, settings.shardCount, reports);
    json data = {{"rows", CorpusRecords::pageRows(top.string())}, {"failed", failed}, {"summary", nullptr}};
    std::error_code ec;
    std::vector<std::string> summaries, summaryLinks;
    for (const std::string &s : summaryFiles) {
        if (!fs::is_regular_file(s, ec)) continue;
        summaries.push_back(s);
        // Linked where it lies among the results; a page that names a file
        // elsewhere would not survive the folder's move.
        const fs::path relative = fs::path(s).lexically_relative(top);
        if (!relative.empty() && *relative.begin() != "..")
            summaryLinks.push_back(HtmlReport::urlPath(relative.generic_string()));
    }
    const bool summary = !summaries.empty();
    if (summary) data["summary"] = summaryTable(summaries);
    const std::string assets = ReportAssets::folder;
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Results</title>\n"
                       "<link rel=\"stylesheet\" href=\"" + assets + "/report.css\">\n<script src=\"" + assets
                       + "/report.js\"></script>\n</head><body>\n<h1>Results: "
                       + NumberText::counted(data["rows"].size(), "recording") + "</h1>\n"
                       "<p class=\"note\">The search keeps the recordings whose name holds its text, the filter those "
                       "whose value in a column lies in its range; a click on a column's heading sorts by it; a "
                       "recording's name or picture opens its report.</p>\n<div id=\"glance\"></div>\n<div id=\"controls\"></div>\n"
                       "<table id=\"recordings\"></table>\n<div id=\"pages\"></div>\n";
    page += "<h2>Failed: " + std::to_string(data["failed"].size()) + "</h2>\n<table><thead><tr><th>recording</th>"
            "<th>reason</th></tr></thead><tbody id=\"failed\"></tbody></table>\n";
    if (summary) {
        page += "<h2>Summary</h2>\n";
        for (const std::string &summaryLink : summaryLinks) {
            page += "<p><a href=\"" + HtmlReport::escaped(summaryLink) + "\">" + HtmlReport::escaped(summaryLink)
                    + "</a></p>\n";
        }
        if (!data["summary"].is_null())
            page += "<details id=\"summary\"><summary>the summary as a table</summary></details>\n";
    }
    page += std::string("<script src=\"") + dataFile + "\"></script>\n"
            "<script>OrvantaReport.index(window.orvantaIndexData);</script>\n</body></html>\n";
    // The data first: a page never names data that is not there.
    return save((top / dataFile).string(), dataScript(data), error) && save((top / "index.html").string(), page, error);
}

}

bool write(const ExtractOptions &settings, const std::vector<std::string> &summaryFiles,
           const std::vector<RecordingReport> &reports, std::string &error)
{
    const RunOptions &options = settings.run;
    const fs::path top(options.outputFolder);
    std::error_code ec;
    if (!options.formats.has("html") && CorpusRecords::pageRows(top.string()).empty()) {
        // No page left to list: the index goes with the last one.
        fs::remove(top / "index.html", ec);
        fs::remove(top / dataFile, ec);
        return true;
    }
    if (!copyAssets(top, error)) return false;
    // Shards that end at the same time take turns (a lock on the report
    // folder, where the system has one): each index is built from what
    // the others kept before it.
    const int lock = ::open((top / ReportAssets::folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock >= 0) flock(lock, LOCK_EX);
    const bool written = writeIndex(settings, summaryFiles, reports, error);
    if (lock >= 0) ::close(lock);
    return written;
}

}

} // namespace orvanta::extract
