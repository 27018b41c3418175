// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RUN_END_H
#define ORVANTA_RUN_END_H

#include <mutex>
#include <string>
#include <vector>

#include "CorpusDatabase.h"
#include "ExtractOptions.h"
#include "FolderSearch.h"
#include "ProgressReport.h"
#include "Recording.h"
#include "RecordingReport.h"

namespace orvanta::extract {

// How a batch run ends, the same whichever front end runs it and wherever
// its recordings run (on threads here, or as a cluster's tasks): the
// progress started over the recordings, each recording's report taken as
// it comes, and at the end the log lines of work done elsewhere, the
// summary, the corpus index, the closing line and the exit status.
//
// Interrupted recordings, and those a stopped run never started, are not
// failures: they are neither counted nor listed as failed, and the next
// run redoes them; the stop itself gives exit status 130.
class RunEnd
{
public:
    // What the closing line counts.
    struct Counts {
        size_t done = 0;
        size_t upToDate = 0;
        size_t failed = 0;
        size_t unfinished = 0; // interrupted or not started
    };

    // settings: the prepared run's; summaryFiles: its summary, or every
    // shard's in a split run (for the index). The settings and the progress
    // must outlive the end.
    RunEnd(const ExtractOptions &settings, std::vector<std::string> summaryFiles, ProgressReport &progress);

    // The run starts over these recordings: the progress is told the audio
    // to come and what the search of the folders had to say.
    void start(const std::vector<Recording> &recordings, const std::vector<FolderSearch::Notice> &notices,
               size_t passedOver);

    // The transforms whose CSV files --csv-one-file and --csv-stdout
    // gather at the end (they must outlive the end).
    void gatherCsvRowsOf(const std::vector<Transform> &transforms) { m_transforms = &transforms; }

    // A recording's length as its header gives it (0 when the progress
    // shows no time left), for the progress.
    double expectedSeconds(size_t index) const;
    // A recording's length as its header gives it (0 for an address or a
    // file that cannot be opened).
    static double headerSeconds(const Recording &recording);
    ProgressReport &progress() { return m_progress; }
    // Each finished recording goes into this corpus database (it must
    // outlive the end; none: no database).
    void recordInto(CorpusDatabase *database) { m_database = database; }

    // The one place where a recording of the run is finished with, whatever
    // became of it (done, up to date, failed, interrupted): the progress is
    // told, and its report kept for the end; whatever else follows each
    // finished recording belongs here too. Safe from several threads.
    void recordingFinished(size_t index, RecordingReport report);
    // A recording whose task could not run at all (its worker was lost).
    void recordingFailed(size_t index, const std::string &reason);

    // The end: the log lines of the reports, the summary (unless stopped),
    // the index, the closing line. Returns the exit status: 130 when
    // stopped, 1 when a recording failed or the summary cannot be written,
    // else 0.
    int finish(bool stopped);

    // Every recording's report, in the recordings' order.
    const std::vector<RecordingReport> &reports() const { return m_reports; }
    static Counts count(const std::vector<RecordingReport> &reports);

    // The run's log in the output folder.
    static std::string logPath(const std::string &outputFolder);

private:
    // A finished recording into the corpus database: its completion record
    // imported, or its failure; an interrupted one is left out. False with
    // the reason when the database cannot take it.
    bool recordInDatabase(size_t index, const RecordingReport &report, std::string &error) const;
    bool writeSummary(std::string &error) const;
    // Every CSV row of the run in one file or on standard output, when asked.
    bool writeCsvRows(std::string &error) const;

    const ExtractOptions &m_settings;
    std::vector<std::string> m_summaryFiles;
    ProgressReport &m_progress;
    std::vector<Recording> m_recordings;
    std::vector<double> m_expected;
    size_t m_passedOver = 0;
    std::mutex m_mutex;
    std::vector<RecordingReport> m_reports;
    const std::vector<Transform> *m_transforms = nullptr;
    CorpusDatabase *m_database = nullptr;
};

} // namespace orvanta::extract

#endif
