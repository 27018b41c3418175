/*
 * Writes the result files of one recording and tells later whether they are still current. write
 * puts each file under a temporary name and renames them only when all have been written and
 * closed; a hidden record, renamed last, lists them with the fingerprint and the summary rows.
 * upToDate relies on that record, so the order must hold: remove the old record, rename the files,
 * rename the new record. A run cut short in between leaves no record, and upToDate then says
 * false.
 */
#include "ResultFiles.h"

#include <signal.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <memory>

#include "AtomicFile.h"
#include "CsvFormat.h"
#include "JsonFormat.h"
#include "PngPicture.h"

namespace fs = std::filesystem;

ResultFiles::ResultFiles(const std::string &out, const std::string &rel, const std::string &s) :
    outputFolder(out), relative(rel), stem(s)
{
}

std::string ResultFiles::folder() const
{
    return relative.empty() ? outputFolder : (fs::path(outputFolder) / relative).string();
}

std::string ResultFiles::outputFileStem(const Transform &transform, const std::string &output) const
{
    return (fs::path(folder()) / (stem + "_" + transform.name + "_" + output)).string();
}

std::string ResultFiles::recordPath() const
{
    return (fs::path(folder()) / ("." + stem + ".done")).string();
}

// Both paths are made canonical, links resolved, before they are compared. With the top at /out,
// /out/a gives "a" and passes, the top itself gives "." and passes, and /other gives "../other"
// and is refused.
bool ResultFiles::prepareFolder(std::string &error) const
{
    std::error_code ec;
    // Its error is not looked at: canonical fails below if the folder is missing.
    fs::create_directories(folder(), ec);
    const fs::path top = fs::canonical(outputFolder, ec);
    if (ec) {
        error = "cannot use the output folder " + outputFolder + ": " + ec.message();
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
        if (name.rfind("." + stem, 0) != 0 && name.rfind(".." + stem, 0) != 0) continue;
        const size_t part = name.rfind(".part-");
        if (part == std::string::npos) continue;
        // Only parts of processes that are gone: another run may be writing.
        const long pid = std::strtol(name.c_str() + part + 6, nullptr, 10);
        // Signal 0 sends nothing and only asks whether the process exists: an error other than
        // ESRCH, such as EPERM, means it does. The pid > 0 test comes first because kill reads 0
        // and negatives as process groups; a name with no number after ".part-" gives 0 and is
        // removed.
        if (pid > 0 && (kill(pid_t(pid), 0) == 0 || errno != ESRCH)) continue;
        fs::remove(it->path(), ec);
    }
}

bool ResultFiles::write(const RecordingResult &result, const std::vector<Transform> &transforms,
                        const Formats &formats, const std::string &fingerprint,
                        const std::vector<std::string> &summaryRows, const std::string &extractorVersion,
                        std::string &error) const
{
    if (!prepareFolder(error)) return false;
    removeStaleParts();
    // Pointers, so that what begin returns stays valid while the vector grows.
    std::vector<std::unique_ptr<AtomicFile>> files;
    auto begin = [&](const std::string &path) -> AtomicFile * {
        files.push_back(std::make_unique<AtomicFile>(path));
        if (!files.back()->open()) {
            error = "cannot write " + path;
            return nullptr;
        }
        return files.back().get();
    };
    // Closing flushes buffered output, so a full disk shows here, before any old file is replaced.
    auto end = [&](AtomicFile *f) {
        if (f->close()) return true;
        error = "cannot write " + f->path() + " (disk full?)";
        return false;
    };

    for (const OutputResult &o : result.outputs) {
        const std::string base = outputFileStem(*o.transform, o.descriptor.identifier);
        if (formats.csv) {
            AtomicFile *f = begin(base + ".csv");
            if (!f) return false;
            CsvFormat::write(f->stream(), o);
            if (!end(f)) return false;
        }
        if (formats.png && PngPicture::isGrid(o) && !o.features.empty()) {
            AtomicFile *f = begin(base + ".png");
            if (!f) return false;
            if (!PngPicture::write(f->stream(), o)) {
                error = "cannot encode " + f->path();
                return false;
            }
            if (!end(f)) return false;
        }
    }
    if (formats.json) {
        AtomicFile *f = begin((fs::path(folder()) / (stem + ".json")).string());
        if (!f) return false;
        JsonFormat::write(f->stream(), result, transforms, extractorVersion);
        if (!end(f)) return false;
    }

    AtomicFile record(recordPath());
    if (!record.open()) {
        error = "cannot write " + record.path();
        return false;
    }
    // upToDate compares the first line alone, so the fingerprint must be a single line. File names
    // go in without their folder, which upToDate adds back.
    std::fprintf(record.stream(), "%s\n", fingerprint.c_str());
    for (const auto &f : files) std::fprintf(record.stream(), "file %s\n", fs::path(f->path()).filename().c_str());
    for (const std::string &row : summaryRows) std::fprintf(record.stream(), "row %s\n", row.c_str());
    if (!record.close()) {
        error = "cannot write " + record.path();
        return false;
    }
    // An earlier record would vouch for a mix of old and new files.
    std::remove(recordPath().c_str());
    // A failure here can leave some files new and some old, but no record, so upToDate says false.
    for (auto &f : files) {
        if (!f->commit()) {
            error = "cannot rename into " + f->path();
            return false;
        }
    }
    // Last: the record that says all of the above is complete.
    if (!record.commit()) {
        error = "cannot rename into " + record.path();
        return false;
    }
    return true;
}

// Checks that the listed files exist, not what they hold. No record, or another fingerprint, is
// false before summaryRows is touched; a missing file is false with the rows perhaps partly
// filled, so use them only on true.
bool ResultFiles::upToDate(const std::string &fingerprint, std::vector<std::string> &summaryRows) const
{
    std::ifstream in(recordPath());
    std::string line;
    if (!std::getline(in, line) || line != fingerprint) return false;
    summaryRows.clear();
    while (std::getline(in, line)) {
        if (line.rfind("file ", 0) == 0) {
            std::error_code ec;
            if (!fs::is_regular_file(fs::path(folder()) / line.substr(5), ec)) return false;
        } else if (line.rfind("row ", 0) == 0) {
            summaryRows.push_back(line.substr(4));
        }
    }
    return true;
}
