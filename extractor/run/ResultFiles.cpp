// SPDX-License-Identifier: GPL-2.0-or-later
#include "ResultFiles.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AtomicFile.h"
#include "FormatTable.h"
#include "ResultFormat.h"
#include "StoredResult.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

ResultFiles::ResultFiles(const std::string &out, const std::string &rel, const std::string &s)
    : m_outputFolder(out), m_relative(rel), m_stem(s)
{
}

std::string ResultFiles::folder() const
{
    return m_relative.empty() ? m_outputFolder : (fs::path(m_outputFolder) / m_relative).string();
}

std::string ResultFiles::outputFileStem(const Transform &transform, const std::string &output) const
{
    return (fs::path(folder()) / (m_stem + "_" + transform.name + "_" + output)).string();
}

std::string ResultFiles::recordPath() const { return (fs::path(folder()) / ("." + m_stem + ".done")).string(); }

std::string ResultFiles::changesPath() const { return (fs::path(folder()) / ("." + m_stem + ".changing")).string(); }

bool ResultFiles::prepareFolder(std::string &error) const
{
    std::error_code ec;
    fs::create_directories(folder(), ec);
    if (ec) {
        error = "cannot create " + folder() + ": " + ec.message();
        return false;
    }
    const fs::path top = fs::canonical(m_outputFolder, ec);
    if (ec) {
        error = "cannot use the output folder " + m_outputFolder + ": " + ec.message();
        return false;
    }
    const fs::path here = fs::canonical(folder(), ec);
    if (ec) {
        error = "cannot create " + folder() + ": " + ec.message();
        return false;
    }
    // A link inside the output folder must not carry results elsewhere.
    const fs::path inside = here.lexically_relative(top);
    if (inside.empty() || *inside.begin() == "..") {
        error = folder() + " leads outside the output folder";
        return false;
    }
    return true;
}

void ResultFiles::removeStaleParts() const
{
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Temporary names are "." + the final name, the record's "..STEM.done".
        if (name.rfind("." + m_stem, 0) != 0 && name.rfind(".." + m_stem, 0) != 0) continue;
        const size_t part = name.rfind(".part-");
        if (part == std::string::npos) continue;
        // Only parts of processes that are gone: another run may be writing.
        const long pid = std::strtol(name.c_str() + part + 6, nullptr, 10);
        if (pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;
        fs::remove(it->path(), ec);
    }
}

bool ResultFiles::write(const RecordingResult &result, const std::vector<Transform> &transforms,
                        const FormatSet &formats, const WriterOptions &options, CompletionRecord record,
                        const std::string &extractorVersion, std::string &error, const std::atomic<bool> *stop) const
{
    if (!prepareFolder(error)) return false;
    removeStaleParts();
    std::vector<std::unique_ptr<AtomicFile>> files;
    auto begin = [&](const std::string &path) -> AtomicFile * {
        files.push_back(std::make_unique<AtomicFile>(path));
        if (!files.back()->open()) {
            error = "cannot write " + path + ": " + files.back()->failure();
            return nullptr;
        }
        return files.back().get();
    };
    auto end = [&](AtomicFile *f) {
        if (f->close()) return true;
        error = "cannot write " + f->path() + ": " + f->failure();
        return false;
    };

    const std::string resultFolder = folder();
    const ResultContext context{result,         transforms, extractorVersion, formats, m_stem, resultFolder,
                                m_outputFolder, stop,       options};
    // An abandoned file is neither flushed to the disk nor kept: its
    // temporary name goes with it.
    auto abandoned = [&] {
        if (!context.abandoned()) return false;
        error = "interrupted";
        return true;
    };
    auto writeOne = [&](const ResultFormat &format, const std::string &path, const OutputResult *output) {
        if (abandoned()) return false;
        AtomicFile *f = begin(path);
        if (!f) return false;
        std::string why;
        const bool written = format.write(f->stream(), context, output, why);
        if (abandoned()) return false;
        if (!written) {
            error = "cannot write " + path + ": " + why;
            return false;
        }
        return end(f);
    };
    for (const OutputResult &o : result.outputs) {
        const std::string base = outputFileStem(*o.transform, o.descriptor.identifier);
        for (const ResultFormat &format : FormatTable::all()) {
            if (format.scope != ResultFormat::Scope::Output || !formats.has(format.name)) continue;
            if (format.takes(o, context) && !writeOne(format, base + format.suffix, &o)) return false;
        }
    }
    for (const ResultFormat &format : FormatTable::all()) {
        if (format.scope != ResultFormat::Scope::Recording || !formats.has(format.name)) continue;
        if (!writeOne(format, (fs::path(folder()) / (m_stem + format.suffix)).string(), nullptr)) return false;
    }

    // From here on nothing takes long: the files are renamed into place.
    if (abandoned()) return false;
    std::vector<std::string> names;
    for (const auto &f : files) names.push_back(fs::path(f->path()).filename().string());
    // While the files change, a list of the earlier run's files and this
    // one's stands beside them: a run stopped in between leaves on a list
    // every file it may have left, for the next run to remove.
    const std::vector<std::string> earlier = recordedFiles();
    std::vector<std::string> both = names;
    for (const std::string &n : earlier) {
        if (std::find(names.begin(), names.end(), n) == names.end()) both.push_back(n);
    }
    CompletionRecord changes;
    changes.files = both;
    if (!writeRecord(changesPath(), changes, error)) return false;
    // An earlier record would vouch for a mix of old and new files.
    std::remove(recordPath().c_str());
    for (size_t i = names.size(); i < both.size(); ++i) {
        std::error_code ec;
        fs::remove(fs::path(folder()) / both[i], ec);
    }
    for (auto &f : files) {
        if (!f->commit()) {
            error = "cannot rename into " + f->path() + ": " + f->failure();
            return false;
        }
    }
    // Last: the record that says all of the above is complete.
    record.files = names;
    record.formats.clear();
    for (const std::string &name : formats.names()) record.formats += (record.formats.empty() ? "" : ",") + name;
    // The writers' options change the bytes of some formats: files written
    // with others are written again.
    record.formats += writingText(formats, options);
    record.result = StoredResult::recordingLine(result);
    record.outputs.clear();
    for (const OutputResult &o : result.outputs) record.outputs.push_back(StoredResult::outputLine(o));
    if (!writeRecord(recordPath(), record, error)) return false;
    std::remove(changesPath().c_str());
    return true;
}

bool ResultFiles::writeRecord(const std::string &path, const CompletionRecord &record, std::string &error) const
{
    AtomicFile file(path);
    if (!file.open()) {
        error = "cannot write " + file.path() + ": " + file.failure();
        return false;
    }
    // A list of changes has no fingerprint: its first line is a file's.
    const std::string text = record.fingerprint.empty() ? record.text().substr(1) : record.text();
    std::fputs(text.c_str(), file.stream());
    if (!file.close() || !file.commit()) {
        error = "cannot write " + file.path() + ": " + file.failure();
        return false;
    }
    return true;
}

std::string ResultFiles::writingText(const FormatSet &formats, const WriterOptions &options)
{
    return " " + FormatTable::text(formats, options) + options.fingerprintText();
}

bool ResultFiles::rewriteRecord(const CompletionRecord &record, std::string &error) const
{
    return writeRecord(recordPath(), record, error);
}

std::vector<std::string> ResultFiles::filesListedIn(const std::string &recordPath)
{
    std::vector<std::string> names;
    std::ifstream in(recordPath);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("file ", 0) != 0) continue;
        const std::string name = line.substr(5);
        // Only plain names of this folder: a damaged record must not lead
        // the removal of stale files, or the index, anywhere else.
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) continue;
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

bool ResultFiles::isRecordName(const std::string &name)
{
    const std::string suffix = ".done";
    return name.size() > suffix.size() + 1 && name[0] == '.'
           && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::vector<std::string> ResultFiles::recordedFiles() const
{
    std::vector<std::string> names;
    for (const std::string &path : {recordPath(), changesPath()}) {
        for (const std::string &name : filesListedIn(path)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        }
    }
    return names;
}

bool ResultFiles::complete(CompletionRecord &record) const
{
    std::error_code ec;
    // A list of changes left standing: a run stopped while it replaced files.
    if (fs::exists(changesPath(), ec) || !CompletionRecord::read(recordPath(), record)) return false;
    for (const std::string &name : record.files) {
        if (!fs::is_regular_file(fs::path(folder()) / name, ec)) return false;
    }
    return true;
}

} // namespace orvanta::extract
