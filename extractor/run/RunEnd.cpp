// SPDX-License-Identifier: GPL-2.0-or-later
#include "RunEnd.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "AtomicFile.h"
#include "AudioFile.h"
#include "CorpusReport.h"
#include "CsvOneFile.h"
#include "DiagnosticLog.h"
#include "RemoteSource.h"
#include "ResultFiles.h"
#include "ShardFiles.h"
#include "SummaryRows.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

// Collects one report per recording while a run goes on, then turns them into the log, the
// summary, the index, the CSV rows and the exit status. The index of a recording ties everything
// together: start lays out the recordings, their expected lengths and their reports in the same
// order, so it has to come before any report. A lost task goes through recordingFailed into
// recordingFinished like the others. The mutex guards the storing of a report and the whole of
// finish.
RunEnd::RunEnd(const ExtractOptions &settings, std::vector<std::string> summaryFiles, ProgressReport &progress)
    : m_settings(settings), m_summaryFiles(std::move(summaryFiles)), m_progress(progress)
{
}

void RunEnd::start(const std::vector<Recording> &recordings, const std::vector<FolderSearch::Notice> &notices,
                   size_t passedOver)
{
    m_recordings = recordings;
    m_passedOver = passedOver;
    m_reports.clear();
    // Each slot begins as NotStarted, so a recording that nobody reports on is counted as
    // unfinished at the end, not as failed.
    for (const Recording &r : recordings) m_reports.push_back(RecordingReport::of(r));
    m_expected.assign(recordings.size(), 0.0);
    double total = 0;
    // Reading the lengths opens every local file, so it is done only when the progress shows a
    // time; otherwise all lengths stay 0.
    if (m_progress.estimatesTime()) {
        for (size_t i = 0; i < recordings.size(); ++i) {
            m_expected[i] = headerSeconds(recordings[i]);
            total += m_expected[i];
        }
    }
    m_progress.expect(total);
    for (const FolderSearch::Notice &n : notices) m_progress.notice(n.path, n.message);
}

bool RunEnd::writeCsvRows(std::string &error) const
{
    // Succeeds without writing when no rows were asked for or gatherCsvRowsOf was never called.
    if ((m_settings.csvOneFile.empty() && !m_settings.csvStdout) || !m_transforms) return true;
    const CsvOneFile rows(m_settings.run.outputFolder, *m_transforms, m_settings.run.writing.csvSeparator);
    // Standard output wins when both targets are set; the single file is then not written.
    if (m_settings.csvStdout) return rows.write(stdout, m_recordings, error);
    std::error_code ec;
    const std::string given = fs::absolute(m_settings.csvOneFile, ec).lexically_normal().string();
    return rows.write(ShardFiles::named(given, m_settings.shardIndex, m_settings.shardCount), m_recordings, error);
}

double RunEnd::headerSeconds(const Recording &recording)
{
    // Addresses are not opened twice for an estimate.
    const std::string &path = recording.source.empty() ? recording.path : recording.source;
    AudioFile file;
    // The address test comes first so that open is never tried on one. A negative length becomes 0
    // and cannot lower the total that start adds up.
    return !RemoteSource::isAddress(path) && file.open(path) ? std::max(0.0, file.seconds()) : 0.0;
}

double RunEnd::expectedSeconds(size_t index) const { return index < m_expected.size() ? m_expected[index] : 0.0; }

// The progress, the database and the log are served before the lock is taken, so threads that
// finish together may be in those calls at once.
void RunEnd::recordingFinished(size_t index, RecordingReport report)
{
    const double expected = expectedSeconds(index);
    switch (report.status) {
    case RecordingStatus::Done:
    case RecordingStatus::UpToDate:
        m_progress.finished(report.path, report.audioSeconds, report.status == RecordingStatus::UpToDate, expected);
        break;
    case RecordingStatus::Interrupted:
        m_progress.interrupted(report.path);
        break;
    case RecordingStatus::Failed:
        m_progress.failed(report.path, report.reason, expected);
        break;
    case RecordingStatus::NotStarted: // nothing to tell: the next run does it
        break;
    }
    std::string unindexed;
    // A database that refuses the report costs only a notice: the status, and with it the exit
    // status, stays as it was.
    if (!recordInDatabase(index, report, unindexed)) {
        m_progress.notice(report.path, "not in the corpus database: " + unindexed);
    }
    // Into the log: whether the plugins ran, and why.
    if (!report.note.empty()) {
        std::fprintf(stderr, "orvanta-extract: %s: %s%s\n", report.path.c_str(),
                     report.pluginsRan ? "the plugins ran again: " : "", report.note.c_str());
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The move comes last because everything above still reads the report. An index past the end
    // is dropped.
    if (index < m_reports.size()) m_reports[index] = std::move(report);
}

bool RunEnd::recordInDatabase(size_t index, const RecordingReport &report, std::string &error) const
{
    if (!m_database || !m_database->isOpen() || index >= m_recordings.size()) return true;
    const Recording &recording = m_recordings[index];
    switch (report.status) {
    case RecordingStatus::Failed:
        // ResultFiles::write gives "interrupted" as the reason of a stopped write, so a failure
        // carrying it is kept out of the database, as is one without a reason.
        if (report.reason.empty() || report.reason == "interrupted") return true;
        return m_database->recordFailure(recording.relative, recording.stem, recording.path, report.reason, error);
    case RecordingStatus::Done:
    case RecordingStatus::UpToDate: {
        // Built from the same folder, relative path and stem as the results, so that recordPath
        // names the completion record written beside them.
        const ResultFiles files(m_settings.run.outputFolder, recording.relative, recording.stem);
        return m_database->importRecord(m_settings.run.outputFolder, files.recordPath(), error);
    }
    default:
        return true;
    }
}

void RunEnd::recordingFailed(size_t index, const std::string &reason)
{
    if (index >= m_recordings.size()) return;
    const Recording &r = m_recordings[index];
    RecordingReport report = RecordingReport::failure(r, reason);
    report.resultFolder = ResultFiles(m_settings.run.outputFolder, r.relative, r.stem).folder();
    recordingFinished(index, std::move(report));
}

std::string RunEnd::logPath(const std::string &outputFolder)
{
    return (fs::path(outputFolder) / "orvanta-extract.log").string();
}

RunEnd::Counts RunEnd::count(const std::vector<RecordingReport> &reports)
{
    // Interrupted and NotStarted share the last branch, so the four counts add up to the number of
    // reports: Done, Failed, Interrupted and NotStarted give 1 done, 0 up to date, 1 failed and 2
    // unfinished.
    Counts c;
    for (const RecordingReport &r : reports) {
        if (r.status == RecordingStatus::Done) ++c.done;
        else if (r.status == RecordingStatus::UpToDate) ++c.upToDate;
        else if (r.status == RecordingStatus::Failed) ++c.failed;
        else ++c.unfinished;
    }
    return c;
}

bool RunEnd::writeSummary(std::string &error) const
{
    AtomicFile file(m_settings.run.summaryPath);
    if (!file.open()) {
        error = "cannot write the summary: " + file.failure();
        return false;
    }
    std::fprintf(file.stream(), "%s\n", SummaryRows::header().c_str());
    // Rows follow the order of the recordings, not the order in which threads finished them, since
    // each report sits in its own slot.
    for (const RecordingReport &r : m_reports) {
        for (const std::string &row : r.summaryRows) std::fprintf(file.stream(), "%s\n", row.c_str());
    }
    if (!file.close() || !file.commit()) {
        error = "cannot write the summary: " + file.failure();
        return false;
    }
    return true;
}

int RunEnd::finish(bool stopped)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::string messages;
    for (const RecordingReport &r : m_reports) messages += r.messages;
    DiagnosticLog::append(logPath(m_settings.run.outputFolder), messages, m_settings.verbose ? stderr : nullptr);
    bool summaryLost = false;
    std::string error;
    // A stopped run skips this, so its partial rows do not replace an earlier summary.
    if (!m_settings.run.summaryPath.empty() && !stopped && !writeSummary(error)) {
        m_progress.failed(m_settings.run.summaryPath, error);
        summaryLost = true;
    }
    // Written for a stopped run too. A failure here is shown but leaves the exit status alone,
    // unlike a lost summary or lost CSV rows.
    if (!CorpusReport::write(m_settings, m_summaryFiles, m_reports, error)) m_progress.failed("index.html", error);
    bool rowsLost = false;
    if (!stopped && !writeCsvRows(error)) {
        m_progress.failed(m_settings.csvStdout ? "standard output" : m_settings.csvOneFile, error);
        rowsLost = true;
    }
    const Counts counts = count(m_reports);
    m_progress.close(counts.done, counts.upToDate, counts.failed, m_passedOver, stopped);
    // The stop is tested first: with 2 failed recordings a stopped run returns 130, and one that
    // ran to its end returns 1.
    if (stopped) return 130;
    return counts.failed > 0 || summaryLost || rowsLost ? 1 : 0;
}

} // namespace orvanta::extract
