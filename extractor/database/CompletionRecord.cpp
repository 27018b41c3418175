// SPDX-License-Identifier: GPL-2.0-or-later
#include "CompletionRecord.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace orvanta::extract {

namespace {

// Writes a completion record as lines of a word, a space and a value, and reads it back. The first
// line is the fingerprint alone; the others are told apart by their word, so lines with unknown
// words are passed over. The audio line is a text of fields split at spaces, made by audioOf and
// taken apart by sameFileStamp and checksumIn.
bool starts(const std::string &line, const char *word, std::string &rest)
{
    // The space belongs to the match, so "files x" is not taken for a "file" line.
    const std::string w = std::string(word) + " ";
    if (line.rfind(w, 0) != 0) return false;
    rest = line.substr(w.size());
    return true;
}

// Only plain names of the record's folder: a damaged record must not lead
// the removal of stale files, or the database, anywhere else.
bool plainName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<std::string> fields(const std::string &audio)
{
    std::istringstream in(audio);
    std::vector<std::string> out;
    for (std::string f; in >> f;) out.push_back(f);
    return out;
}

}

bool CompletionRecord::read(const std::string &path, CompletionRecord &record)
{
    // Nothing of the caller's earlier record survives, even when reading fails.
    record = CompletionRecord();
    std::ifstream in(path);
    if (!std::getline(in, record.fingerprint) || record.fingerprint.empty()) return false;
    std::string line, rest;
    while (std::getline(in, line)) {
        if (starts(line, "file", rest)) {
            if (plainName(rest) && std::find(record.files.begin(), record.files.end(), rest) == record.files.end()) {
                record.files.push_back(rest);
            }
        } else if (starts(line, "row", rest)) {
            record.rows.push_back(rest);
        } else if (line == "summary" || starts(line, "summary", rest)) {
            // A bare "summary" line stands for rows made with empty settings. The flag tells a
            // summary that has no rows from one that was not made.
            record.hasRows = true;
            record.rowSettings = line == "summary" ? "" : rest;
        } else if (starts(line, "audio", rest)) {
            record.audio = rest;
        } else if (starts(line, "result", rest)) {
            record.result = rest;
        } else if (starts(line, "output", rest)) {
            record.outputs.push_back(rest);
        } else if (starts(line, "formats", rest)) {
            record.formats = rest;
        }
    }
    return true;
}

std::string CompletionRecord::text() const
{
    // The fingerprint has to come first, as read takes the first line for it whatever it says.
    std::string t = fingerprint + "\n";
    if (!audio.empty()) t += "audio " + audio + "\n";
    if (!result.empty()) t += "result " + result + "\n";
    for (const std::string &o : outputs) t += "output " + o + "\n";
    if (!formats.empty()) t += "formats " + formats + "\n";
    for (const std::string &f : files) t += "file " + f + "\n";
    if (hasRows) t += rowSettings.empty() ? "summary\n" : "summary " + rowSettings + "\n";
    for (const std::string &r : rows) t += "row " + r + "\n";
    return t;
}

std::string CompletionRecord::audioOf(const std::string &path, const std::string &checksum)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return "";
    // Nanoseconds are not padded: 5 s and 7 ns give "5.7", which is good for comparing as text but
    // is no decimal number.
    return std::to_string(static_cast<long long>(info.st_size)) + " "
           + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "."
           + std::to_string(static_cast<long long>(info.st_mtim.tv_nsec)) + " " + checksum;
}

bool CompletionRecord::sameFileStamp(const std::string &a, const std::string &b)
{
    const std::vector<std::string> x = fields(a), y = fields(b);
    // The checksum is left out of the comparison, and a text of fewer than two fields matches
    // nothing, not even itself.
    return x.size() >= 2 && y.size() >= 2 && x[0] == y[0] && x[1] == y[1];
}

std::string CompletionRecord::checksumIn(const std::string &audio)
{
    const std::vector<std::string> f = fields(audio);
    return f.size() >= 3 ? f[2] : "";
}

} // namespace orvanta::extract
