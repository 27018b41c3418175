// SPDX-License-Identifier: GPL-2.0-or-later
#include "Extractor.h"

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <ctime>
#include <thread>

#include "AtomicFile.h"
#include "RecordingAnalysis.h"
#include "ResultFiles.h"
#include "RunEnd.h"
#include "SizeParameters.h"
#include "SummaryRows.h"
#include "UrlCache.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

std::string fnv1a64(const std::string &text)
{
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char hex[20];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return hex;
}

}

const char *Extractor::version() { return ORVANTA_VERSION; }

bool Extractor::resolve(PluginCatalog &catalog, const std::vector<TransformRequest> &requests,
                        std::vector<Transform> &transforms, std::string &error)
{
    transforms.clear();
    if (requests.empty()) {
        error = "no transform given (-t PLUGIN or -T FILE)";
        return false;
    }
    std::set<std::string> names;
    for (const TransformRequest &request : requests) {
        Transform t;
        if (!catalog.resolve(request, t, error)) return false;
        if (!SizeParameters::find(catalog, t, error)) return false;
        // The same plugin twice gets "-2", "-3" ... in its result names.
        const std::string base = t.name;
        for (int n = 2; names.count(t.name); ++n) t.name = base + "-" + std::to_string(n);
        names.insert(t.name);
        transforms.push_back(std::move(t));
    }
    return true;
}

Extractor::Extractor(PluginCatalog &c, std::vector<Transform> t, RunOptions o)
    : m_catalog(c), m_transforms(std::move(t)), m_options(std::move(o))
{
}

bool Extractor::checkOutputFolder(std::string &error) const
{
    std::error_code ec;
    fs::create_directories(m_options.outputFolder, ec);
    if (!ec && !fs::is_directory(m_options.outputFolder, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        error = "cannot create the output folder " + m_options.outputFolder + ": " + ec.message();
        return false;
    }
    AtomicFile probe((fs::path(m_options.outputFolder) / "write-test").string());
    if (!probe.open() || !probe.close()) {
        error = "cannot write into the output folder " + m_options.outputFolder + ": " + probe.failure();
        return false;
    }
    if (m_options.summaryPath.empty()) return true;
    if (fs::is_directory(m_options.summaryPath, ec)) {
        error = "the summary " + m_options.summaryPath + " is a folder; name a file";
        return false;
    }
    AtomicFile summary(m_options.summaryPath);
    if (!summary.open() || !summary.close()) {
        error = "cannot write the summary " + m_options.summaryPath + ": " + summary.failure();
        return false;
    }
    return true;
}

std::string Extractor::fingerprint(const std::string &path) const
{
    RemoteSource::Validator remote;
    std::string unreachable;
    if (RemoteSource::isAddress(path)) RemoteSource::check(path, remote, unreachable);
    return fingerprintOf(path, remote);
}

std::string Extractor::fingerprintOf(const std::string &path, const RemoteSource::Validator &remote) const
{
    std::string text = std::string("orvanta-extract ") + version();
    text += " " + FormatTable::text(m_options.formats, m_options.writing) + m_options.writing.fingerprintText();
    // Results made with non-finite samples read as 0 are not those of a
    // run that refuses them.
    text += m_options.nonFinite == NonFiniteSamples::Policy::Zero ? " nonfinite zero" : "";
    text += m_options.normalise ? " normalise" : "";
    // Rows kept in a record are reused only while the summary's columns
    // are those they were made with.
    if (m_options.wantsSummaryRows()) text += m_options.summary.fingerprintText() + " columns " + SummaryRows::header();
    text += m_options.excerpt.fingerprintText();
    struct stat info {};
    if (RemoteSource::isAddress(path)) {
        // What the server says identifies the bytes; when it says nothing,
        // results are never taken as current.
        text += " address " + (remote.known() ? remote.text() : "unchecked " + std::to_string(std::time(nullptr)));
    } else if (stat(path.c_str(), &info) == 0) {
        text += " size " + std::to_string(static_cast<long long>(info.st_size)) + " mtime "
                + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "."
                + std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
    }
    for (const Transform &t : m_transforms) text += "\n" + t.name + " " + t.fingerprintText();
    return fnv1a64(text);
}

bool Extractor::upToDate(const Recording &recording, std::vector<std::string> &summaryRows) const
{
    if (m_options.force) return false;
    const ResultFiles files(m_options.outputFolder, recording.relative, recording.stem);
    const std::string print = fingerprint(recording.source.empty() ? recording.path : recording.source);
    return files.upToDate(print, m_options.wantsSummaryRows(), summaryRows);
}

RecordingReport Extractor::runOne(const Recording &recording, const std::atomic<bool> *stop, ProgressReport *progress)
{
    RecordingReport report = RecordingReport::of(recording);
    report.status = RecordingStatus::Failed;
    const ResultFiles files(m_options.outputFolder, recording.relative, recording.stem);
    report.resultFolder = files.folder();
    const std::string &source = recording.source.empty() ? recording.path : recording.source;
    RemoteSource::Validator remote;
    if (RemoteSource::isAddress(source) && !RemoteSource::check(source, remote, report.reason)) return report;
    const std::string print = fingerprintOf(source, remote);
    const bool withRows = m_options.wantsSummaryRows();
    if (!m_options.force && files.upToDate(print, withRows, report.summaryRows)) {
        report.status = RecordingStatus::UpToDate;
        return report;
    }
    report.summaryRows.clear();
    // A stopped run's analysis or write ends with "interrupted": nothing
    // of it stays, and the next run redoes it.
    auto fail = [&]() -> RecordingReport & {
        if (stop && stop->load() && report.reason == "interrupted") report.status = RecordingStatus::Interrupted;
        return report;
    };
    RecordingResult result;
    RecordingAnalysis analysis(m_catalog, m_transforms, m_options.nonFinite, m_options.excerpt);
    analysis.normaliseToFullScale(m_options.normalise);
    std::string readFrom = source;
    if (RemoteSource::isAddress(source) && !m_options.urlCache.empty() && remote.known()) {
        const UrlCache cache(m_options.urlCache, m_options.urlCacheBytes);
        if (!cache.localCopy(source, remote, readFrom, report.reason, stop)) return report;
    }
    RecordingAnalysis::Progress read;
    if (progress) read = [&](double seconds) { progress->advanced(recording.path, seconds); };
    if (!analysis.run(readFrom, result, report.reason, stop, recording.path, read)) return fail();
    result.source = source;
    report.audioSeconds = result.seconds();
    const std::string name = recording.relative.empty() ? recording.stem : recording.relative + "/" + recording.stem;
    if (withRows) {
        std::vector<Segment> segments;
        if (!m_options.summary.segmentsOf(recording, result.endSeconds(), segments, report.reason)) return fail();
        report.summaryRows = SummaryRows::of(result, name, m_options.summary.bins, segments);
    }
    if (progress) progress->writing(recording.path);
    if (!files.write(result, m_transforms, m_options.formats, m_options.writing, print, report.summaryRows, withRows,
                     version(), report.reason, stop)) {
        return fail();
    }
    report.status = RecordingStatus::Done;
    return report;
}

void Extractor::run(const std::vector<Recording> &recordings, RunEnd &end, const std::atomic<bool> *stop)
{
    ProgressReport &progress = end.progress();
    auto stopped = [stop] { return stop && stop->load(); };
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable ended;
    int working = 0;
    auto work = [&] {
        for (;;) {
            if (stopped()) break;
            const size_t i = next++;
            if (i >= recordings.size()) break;
            progress.started(recordings[i].path, end.expectedSeconds(i));
            end.recordingFinished(i, runOne(recordings[i], stop, &progress));
        }
        const std::lock_guard<std::mutex> lock(mutex);
        --working;
        ended.notify_all();
    };
    const int jobs = std::max(1, std::min<int>(m_options.jobs, int(recordings.size())));
    std::vector<std::thread> workers;
    working = jobs;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    // Meanwhile: the line drawn while a recording is long in one phase, and
    // an interrupt answered at once with what becomes of each recording.
    bool announced = false;
    for (std::unique_lock<std::mutex> lock(mutex); working > 0;) {
        ended.wait_for(lock, std::chrono::milliseconds(100));
        lock.unlock();
        if (stopped() && !announced) {
            progress.interruptAll();
            announced = true;
        }
        progress.tick();
        lock.lock();
    }
    for (auto &w : workers) w.join();
}

} // namespace orvanta::extract
