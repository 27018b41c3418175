// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_BATCH_RUN_H
#define ORVANTA_BATCH_RUN_H

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Extractor.h"
#include "ExtractOptions.h"
#include "InputCollector.h"
#include "PluginCatalog.h"
#include "ProgressReport.h"
#include "RecordingReport.h"
#include "RunEnd.h"

namespace orvanta::extract {

// The batch run, as every front end makes it: the transforms checked, the
// recordings collected, every output path checked, then the recordings run
// here on threads (Extractor) or, one task each, on a cluster's workers,
// and the run ended by one RunEnd, with the same result files, log,
// progress and exit status either way.
class BatchRun
{
public:
    BatchRun(PluginCatalog &catalog, ExtractOptions options, CommandLine::Front front = CommandLine::Front::Extract);

    // Everything that can be checked before any audio is read, an input
    // that gives no recording among it: false with a message (exit status
    // 2), and nothing written but the output folder.
    bool prepare(std::string &error);

    // The recordings here, on -j threads, with the log and the progress on
    // the terminal; a set stop flag ends the analyses and abandons the
    // writes in progress (the next run redoes them) and starts no more.
    // Returns the exit status.
    int run(FILE *terminal, const std::atomic<bool> *stop);

    const ExtractOptions &options() const { return m_settings; }
    // This shard's recordings, with paths that read from anywhere.
    const std::vector<Recording> &recordings() const { return m_chosen; }
    // What the search of the folders has to say, and how many of their
    // files are not audio (the first shard tells both).
    const std::vector<FolderSearch::Notice> &notices() const { return m_notices; }
    size_t passedOver() const { return m_passedOver; }
    // Every recording's report once run has ended.
    const std::vector<RecordingReport> &reports() const { return m_done; }

    // The end of this run, its progress started over the recordings (run
    // makes its own).
    std::unique_ptr<RunEnd> begin(ProgressReport &progress) const;
    // The same for a front end whose recordings run elsewhere (a cluster's
    // client): the earlier runs' logs kept, as run keeps them.
    std::unique_ptr<RunEnd> beginElsewhere(ProgressReport &progress) const;
    // The end of such a run: the recordings that left the corpus told (as
    // run tells them), then the run ended; the exit status.
    int finishElsewhere(RunEnd &end, ProgressReport &progress, bool stopped) const;

    // The recordings whose results are current, checked where the run is
    // started, as a worker would before it runs one: their reports (up to
    // date, with the summary rows their records keep); the others' are not
    // started.
    std::vector<RecordingReport> upToDate() const;

    // What a worker needs to run one recording of this run, as JSON text:
    // the transforms and the run's options.
    std::string taskDescription() const;
    // A worker's run of one recording from such a description: its report,
    // with its summary rows and what the plugins said, as the log's lines.
    static RecordingReport runTask(const std::string &description, const Recording &recording);

    // The log of the run in the output folder.
    std::string logPath() const;
    // PATH becomes PATH.1 and so on before a run writes its log.
    void keepEarlierLogs() const;

private:
    PluginCatalog &m_catalog;
    ExtractOptions m_settings;
    CommandLine::Front m_front;
    std::vector<Transform> m_transforms;
    std::vector<Recording> m_chosen;
    std::vector<FolderSearch::Notice> m_notices;
    size_t m_passedOver = 0;
    std::vector<RecordingReport> m_done;
    // Every shard's summary file (the one given, when the run is not split).
    std::vector<std::string> m_summaries;
    // The run's corpus database, opened where the run starts.
    void openDatabase(FILE *terminal) const;
    mutable std::unique_ptr<CorpusDatabase> m_database;
};

} // namespace orvanta::extract

#endif
