// SPDX-License-Identifier: GPL-2.0-or-later
#include "Extractor.h"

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
#include "StoredResult.h"
#include "SummaryRows.h"
#include "UrlCache.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace {

// Turns recordings into result files on several threads, doing again only what the stored results
// cannot give. run hands each recording to runOne, which asks reuse first and runs the plugins
// when that declines. assess makes the decision for both reuse and plan, by comparing the stored
// completion record with texts built from the present settings: fingerprint, rowSettings,
// formatsLine and audioLine. A change to how one of these texts is built therefore makes existing
// records look out of date. Transforms come from resolve, and checkOutputFolder tests the
// destinations without analysing anything.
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

// Stops at the first request that fails, with the reason in error; transforms then still holds
// those resolved before it, so callers must look at the return value.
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
        // Counting starts from the bare name, so a third "a" becomes "a-3" and not "a-2-3". The
        // loop also steps over a suffixed name that an earlier request already took.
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
    // The second test of ec keeps the reason when is_directory itself fails; without it, that
    // reason would be replaced by "not a directory".
    if (!ec && !fs::is_directory(m_options.outputFolder, ec) && !ec) {
        ec = std::make_error_code(std::errc::not_a_directory);
    }
    if (ec) {
        error = "cannot create the output folder " + m_options.outputFolder + ": " + ec.message();
        return false;
    }
    // Opening and closing is enough to show that the folder takes files; the probe is never
    // committed.
    AtomicFile probe((fs::path(m_options.outputFolder) / "write-test").string());
    if (!probe.open() || !probe.close()) {
        error = "cannot write into the output folder " + m_options.outputFolder + ": " + probe.failure();
        return false;
    }
    if (m_options.summaryPath.empty()) return true;
    // A summary that does not exist yet gives false here, and the ec this sets is not looked at.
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

// Identifies everything that shapes the analysis itself. Formats and summary settings are left out
// on purpose: assess compares them separately, so changing them can be served from stored results
// without running the plugins. The transforms go in by order, so listing the same ones in another
// order gives another fingerprint.
std::string Extractor::fingerprint() const
{
    std::string text = std::string("orvanta-extract ") + version();
    // Results made with non-finite samples read as 0 are not those of a
    // run that refuses them.
    text += m_options.nonFinite == NonFiniteSamples::Policy::Zero ? " nonfinite zero" : "";
    text += m_options.normalise ? " normalise" : "";
    text += m_options.excerpt.fingerprintText();
    for (const Transform &t : m_transforms) text += "\n" + t.name + " " + t.fingerprintText();
    return fnv1a64(text);
}

// The header is part of the text, so a change in the summary's columns makes stored rows count as
// outdated too.
std::string Extractor::rowSettings() const
{
    return m_options.summary.fingerprintText() + " columns " + SummaryRows::header();
}

// A recording with relative "a/b" and stem "c" is named "a/b/c"; one at the top is named "c".
std::string Extractor::nameOf(const Recording &recording)
{
    return recording.relative.empty() ? recording.stem : recording.relative + "/" + recording.stem;
}

namespace {

// Padded to eight digits, so 255 gives "000000ff". assess compares checksums as text, which needs
// this one fixed form.
std::string checksumText(uint32_t crc)
{
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", unsigned(crc));
    return hex;
}

// The formats of a record that its files are there for.
FormatSet formatsOf(const CompletionRecord &record)
{
    FormatSet set;
    WriterOptions ignoredOptions;
    std::string ignored;
    // After the names, the writers' options they were written with.
    const std::string names = record.formats.substr(0, record.formats.find(' '));
    // A record without names gives the empty set, so assess then finds every format asked for to
    // be missing.
    if (!names.empty()) FormatTable::parse(names, set, ignoredOptions, ignored);
    return set;
}

}

// Gives the text that stands for the audio's identity in a completion record. An empty result
// means that there is nothing to compare, which assess takes as not reusable.
std::string Extractor::audioLine(const std::string &source, const RemoteSource::Validator &remote,
                                 const std::string &checksum)
{
    // What the server says identifies the bytes; when it says nothing,
    // results are never taken as current.
    if (RemoteSource::isAddress(source)) return remote.known() ? "address " + remote.text() : "";
    return CompletionRecord::audioOf(source, checksum);
}

// Gives the format names joined by commas, followed by the writers' options. assess cuts this line
// at its first space, so a format name must not contain one.
std::string Extractor::formatsLine() const
{
    std::string names;
    for (const std::string &name : m_options.formats.names()) names += (names.empty() ? "" : ",") + name;
    return names + ResultFiles::writingText(m_options.formats, m_options.writing);
}

// Compares a stored record with what this run wants. An early return means the plugins must run,
// with a note where there is a reason to tell; otherwise needRows and needFormats say what has to
// be made from the stored results. It may change stored.audio, but only in memory.
Extractor::Reuse Extractor::assess(const Recording &recording, const std::string &source,
                                   const RemoteSource::Validator &remote, CompletionRecord &stored,
                                   bool readSamples) const
{
    (void)recording;
    Reuse r;
    if (stored.fingerprint != fingerprint()) {
        r.note = "the settings changed";
        return r;
    }
    // The stored checksum goes into the new line, so that the two lines can be compared before any
    // samples are read.
    const std::string checksum = CompletionRecord::checksumIn(stored.audio);
    const std::string now = audioLine(source, remote, checksum);
    // A server that identifies nothing, or a local record without a checksum, leaves no way to
    // show that the audio is the same.
    if (now.empty() || (!RemoteSource::isAddress(source) && checksum.empty())) return r;
    if (RemoteSource::isAddress(source)) {
        if (now != stored.audio) {
            r.note = "the audio changed";
            return r;
        }
    } else if (!CompletionRecord::sameFileStamp(now, stored.audio)) {
        // The file's size and time first; its samples only when they differ.
        uint32_t crc = 0;
        std::string ignored;
        const RecordingAnalysis analysis(m_catalog, m_transforms, m_options.nonFinite, m_options.excerpt);
        // plan passes readSamples as false, so there a changed stamp alone counts as changed
        // audio. reuse passes true and accepts a file that was merely touched or copied, as long
        // as its samples give the same checksum.
        if (!readSamples || !analysis.reread(source, -1, crc, nullptr, ignored) || checksumText(crc) != checksum) {
            r.note = "the audio changed";
            return r;
        }
        // The new stamp is kept so that reuse can store it; the next run then matches on the stamp
        // and need not read the samples again.
        stored.audio = now;
        r.stampChanged = true;
    }
    r.possible = true;
    // Rows count as missing when the record never had them or when they were made under other
    // summary settings.
    r.needRows = m_options.wantsSummaryRows() && (!stored.hasRows || stored.rowSettings != rowSettings());
    const FormatSet made = formatsOf(stored);
    // The files are those of the formats asked, written with the writers'
    // options asked: others are written, and those no longer asked removed,
    // from the stored results.
    const std::string asked = formatsLine();
    // Without a space, find gives npos, on which substr would throw; min turns it into the length.
    // "csv,png" thus gives an empty text, the same as a stored line without options.
    const std::string writing = asked.substr(std::min(asked.find(' '), asked.size()));
    const std::string storedWriting = stored.formats.substr(std::min(stored.formats.find(' '), stored.formats.size()));
    if (writing != storedWriting) r.needFormats = true;
    for (const ResultFormat &f : FormatTable::all()) {
        // A difference in either direction counts: with csv and png asked and csv and html made,
        // png has to be written and html removed. The list collects every format asked for, not
        // only the missing ones, because the writer is given the whole set.
        if (m_options.formats.has(f.name) != made.has(f.name)) r.needFormats = true;
        if (m_options.formats.has(f.name)) r.formats.push_back(f.name);
    }
    return r;
}

// Foretells what runOne would do without reading samples or running plugins, though an address is
// still checked with its server. When that check fails, the answer is Analyse and the reason is
// dropped; runOne reports it when it meets the same failure.
Extractor::Plan Extractor::plan(const Recording &recording) const
{
    const ResultFiles files(m_options.outputFolder, recording.relative, recording.stem);
    CompletionRecord stored;
    if (m_options.force || !files.complete(stored)) return Plan::Analyse;
    const std::string &source = recording.source.empty() ? recording.path : recording.source;
    RemoteSource::Validator remote;
    std::string unreachable;
    if (RemoteSource::isAddress(source) && !RemoteSource::check(source, remote, unreachable)) return Plan::Analyse;
    const Reuse r = assess(recording, source, remote, stored, false);
    if (!r.possible) return Plan::Analyse;
    if (!r.needRows && !r.needFormats) return Plan::UpToDate;
    // This looks at the record's list of files, not into the HDF5 file, so a file that cannot be
    // read is found out only in reuse.
    const bool hdf5 = std::find(stored.files.begin(), stored.files.end(), recording.stem + ".h5") != stored.files.end();
    return hdf5 ? Plan::FromStored : Plan::Analyse;
}

bool Extractor::upToDate(const Recording &recording, std::vector<std::string> &summaryRows) const
{
    if (plan(recording) != Plan::UpToDate) return false;
    const ResultFiles files(m_options.outputFolder, recording.relative, recording.stem);
    CompletionRecord stored;
    // plan keeps the record it read to itself, so it is read again here; if it is no longer
    // complete by now, the recording is not up to date.
    if (!files.complete(stored)) return false;
    summaryRows = stored.rows;
    return true;
}

// True means that the recording is settled, not that it succeeded: on an error, report.reason is
// filled and the status stays at the Failed that runOne set beforehand. False means that the
// stored results do not serve and runOne must analyse; report.note then says why, where a reason
// is known.
bool Extractor::reuse(const Recording &recording, const std::string &source, const RemoteSource::Validator &remote,
                      const ResultFiles &files, CompletionRecord &stored, const CompletionRecord &wanted,
                      RecordingReport &report, const std::atomic<bool> *stop)
{
    const Reuse assessed = assess(recording, source, remote, stored, true);
    report.note = assessed.note;
    if (!assessed.possible) return false;
    const bool needRows = assessed.needRows, missing = assessed.needFormats;
    if (!needRows && !missing) {
        // Nothing but the file's stamp changed, so only the record is written again. If that
        // fails, the recording counts as failed.
        if (assessed.stampChanged && !files.rewriteRecord(stored, report.reason)) return true;
        report.summaryRows = stored.rows;
        report.status = RecordingStatus::UpToDate;
        return true;
    }
    const RecordingAnalysis analysis(m_catalog, m_transforms, m_options.nonFinite, m_options.excerpt);
    const std::string hdf5 = recording.stem + ".h5";
    // An address is read again only by running the plugins.
    if (RemoteSource::isAddress(source)) {
        report.note = "a recording given by address is read again";
        return false;
    }
    if (std::find(stored.files.begin(), stored.files.end(), hdf5) == stored.files.end()) {
        report.note = "the stored results hold no HDF5 file";
        return false;
    }
    StoredResult result;
    std::string why;
    if (!result.load((fs::path(files.folder()) / hdf5).string(), stored, &m_transforms, why)) {
        report.note = "the stored results cannot be read (" + why + ")";
        return false;
    }
    RecordingResult &r = result.result();
    // The stored result takes this run's path and source, since the rows and files made below are
    // to name the recording as it was given now.
    r.path = recording.path;
    r.source = source;
    report.audioSeconds = r.seconds();
    if (needRows) {
        std::vector<Segment> segments;
        // Segments that cannot be worked out would fail after a new analysis as well, so this ends
        // the recording instead of returning false.
        if (!m_options.summary.segmentsOf(recording, r.endSeconds(), segments, report.reason)) return true;
        stored.rows = SummaryRows::of(r, nameOf(recording), m_options.summary.bins, segments);
        stored.hasRows = true;
        stored.rowSettings = wanted.rowSettings;
    }
    // These are the rows just made or, when only formats were missing, those the record already
    // held.
    report.summaryRows = stored.rows;
    if (missing) {
        // The pictures and the page draw the waveform, which is read again.
        uint32_t crc = 0;
        if (!analysis.reread(source, r.frames, crc, &r.waveform, report.reason)) return true;
        // The record passed along is the stored one, with any new rows and stamp already in it, so
        // files and record are brought up to date together.
        if (!files.write(r, m_transforms, FormatSet(assessed.formats), m_options.writing, stored, version(),
                         report.reason, stop)) {
            return true;
        }
    } else if (!files.rewriteRecord(stored, report.reason)) {
        return true;
    }
    report.status = RecordingStatus::Done;
    report.note = "from the stored results";
    return true;
}

// Takes one recording from check to written files. The status starts as Failed, so each early
// return reports a failure unless a later step has set another status. The record is filled in
// stages, as its audio line needs the checksum that only the analysis gives.
RecordingReport Extractor::runOne(const Recording &recording, const std::atomic<bool> *stop, ProgressReport *progress)
{
    RecordingReport report = RecordingReport::of(recording);
    report.status = RecordingStatus::Failed;
    const ResultFiles files(m_options.outputFolder, recording.relative, recording.stem);
    report.resultFolder = files.folder();
    const std::string &source = recording.source.empty() ? recording.path : recording.source;
    RemoteSource::Validator remote;
    if (RemoteSource::isAddress(source) && !RemoteSource::check(source, remote, report.reason)) return report;
    CompletionRecord record;
    record.fingerprint = fingerprint();
    const bool withRows = m_options.wantsSummaryRows();
    record.hasRows = withRows;
    // Left empty without rows, so that a later run that wants a summary does not take this
    // record's settings for a match.
    record.rowSettings = withRows ? rowSettings() : "";
    CompletionRecord stored;
    if (!m_options.force && files.complete(stored)) {
        if (reuse(recording, source, remote, files, stored, record, report, stop)) return report;
    }
    report.summaryRows.clear();
    // A stopped run's analysis or write ends with "interrupted": nothing
    // of it stays, and the next run redoes it.
    auto fail = [&]() -> RecordingReport & {
        // Both conditions are needed: a real error that happens while the run is stopping keeps
        // its own reason and stays Failed.
        if (stop && stop->load() && report.reason == "interrupted") report.status = RecordingStatus::Interrupted;
        return report;
    };
    RecordingResult result;
    RecordingAnalysis analysis(m_catalog, m_transforms, m_options.nonFinite, m_options.excerpt);
    analysis.normaliseToFullScale(m_options.normalise);
    const FormatSet &formats = m_options.formats;
    // Only the formats that draw something need the digests, so a run for other formats alone does
    // without that work.
    analysis.digestGridsForPictures(formats.has("png") || formats.has("svg") || formats.has("overview")
                                    || formats.has("html"));
    std::string readFrom = source;
    // A cached copy is used only when the server gave something to identify the bytes by.
    // Otherwise readFrom stays the address itself.
    if (RemoteSource::isAddress(source) && !m_options.urlCache.empty() && remote.known()) {
        const UrlCache cache(m_options.urlCache, m_options.urlCacheBytes);
        if (!cache.localCopy(source, remote, readFrom, report.reason, stop)) return report;
    }
    RecordingAnalysis::Progress read;
    if (progress) read = [&](double seconds) { progress->advanced(recording.path, seconds); };
    // Set before the analysis, so it holds for a failed or interrupted one too.
    report.pluginsRan = true;
    if (!analysis.run(readFrom, result, report.reason, stop, recording.path, read)) return fail();
    // The analysis may have read a cached copy, whose path must not end up in the results as their
    // source.
    result.source = source;
    report.audioSeconds = result.seconds();
    if (withRows) {
        std::vector<Segment> segments;
        if (!m_options.summary.segmentsOf(recording, result.endSeconds(), segments, report.reason)) return fail();
        report.summaryRows = SummaryRows::of(result, nameOf(recording), m_options.summary.bins, segments);
        // The rows are kept in the record as well, from which a later run that finds the recording
        // up to date takes them.
        record.rows = report.summaryRows;
    }
    record.audio = audioLine(source, remote, checksumText(result.checksum));
    if (progress) progress->writing(recording.path);
    if (!files.write(result, m_transforms, m_options.formats, m_options.writing, record, version(), report.reason,
                     stop)) {
        return fail();
    }
    report.status = RecordingStatus::Done;
    return report;
}

// Workers take recordings by index while the calling thread waits and draws the progress. Results
// reach end in the order they finish, and from several threads, so recordingFinished,
// expectedSeconds and the progress methods must stand concurrent calls. On a stop, recordings that
// no worker has taken yet are not started and get no report from here.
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
            // The atomic increment gives each index to one worker only. Each worker may count once
            // past the end, which the next line catches.
            const size_t i = next++;
            if (i >= recordings.size()) break;
            progress.started(recordings[i].path, end.expectedSeconds(i));
            end.recordingFinished(i, runOne(recordings[i], stop, &progress));
        }
        // The count changes under the mutex, so the waiting thread cannot miss the last worker
        // between its test and its wait.
        const std::lock_guard<std::mutex> lock(mutex);
        --working;
        ended.notify_all();
    };
    // With 8 jobs and 3 recordings this gives 3. An empty list still gives 1, a worker that ends
    // at once.
    const int jobs = std::max(1, std::min<int>(m_options.jobs, int(recordings.size())));
    std::vector<std::thread> workers;
    // Set before the first thread starts, since a quick worker could otherwise lower the count
    // before it was set.
    working = jobs;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    // Meanwhile: the line drawn while a recording is long in one phase, and
    // an interrupt answered at once with what becomes of each recording.
    bool announced = false;
    for (std::unique_lock<std::mutex> lock(mutex); working > 0;) {
        // The timeout bounds how long a stop goes unnoticed, and waking early does no harm, as the
        // loop tests working again.
        ended.wait_for(lock, std::chrono::milliseconds(100));
        // Let go while drawing, so that a worker that finishes is not held up; it is taken again
        // before working is read.
        lock.unlock();
        if (stopped() && !announced) {
            progress.interruptAll();
            announced = true;
        }
        progress.tick();
        lock.lock();
    }
    // A count of 0 means that the workers have done their work, not that their threads have ended;
    // destroying a thread that was not joined would end the program.
    for (auto &w : workers) w.join();
}

} // namespace orvanta::extract
