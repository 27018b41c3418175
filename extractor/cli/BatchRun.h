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

namespace orvanta::extract {

// One batch run as every front end makes it: the transforms checked, the
// recordings collected, every output path checked, then the recordings run
// here on threads or, one task each, on a cluster's workers, with the same
// result files, log, progress and exit status either way.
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
    const std::vector<Extractor::Report> &reports() const { return m_done; }

    // The corpus index at the end of the run, from what the output folder
    // holds and this run's reports (its recordings', in their order).
    bool writeIndex(const std::vector<Extractor::Report> &reports, std::string &error) const;

    // What a worker needs to run one recording of this run, as JSON text.
    std::string taskDescription() const;
    // A worker's run of one recording from such a description: its report,
    // its summary rows, and what the plugins said, as the log's lines.
    static Extractor::Report runTask(const std::string &description, const Recording &recording,
                                     std::vector<std::string> &summaryRows, std::string &messages);

    // A recording that ran elsewhere (on a cluster's worker) into the run's
    // corpus database, which the first one opens.
    void recordFinished(size_t index, const Extractor::Report &report);

    // Tells the progress what the search had to say.
    void startProgress(ProgressReport &progress) const;
    // The closing line of the progress for these reports.
    void closeProgress(ProgressReport &progress, const std::vector<Extractor::Report> &reports, bool stopped) const;

    // 0 when every recording is done or up to date, 1 when one failed, 130
    // when the run was stopped.
    static int exitStatus(const std::vector<Extractor::Report> &reports, bool stopped);

    // The log of the run in the output folder.
    std::string logPath() const;

private:
    PluginCatalog &m_catalog;
    ExtractOptions m_settings;
    CommandLine::Front m_front;
    std::vector<Transform> m_transforms;
    std::vector<Recording> m_chosen;
    std::vector<FolderSearch::Notice> m_notices;
    size_t m_passedOver = 0;
    std::vector<Extractor::Report> m_done;
    // Every shard's summary file (the one given, when the run is not split).
    std::vector<std::string> m_summaries;
    std::unique_ptr<CorpusDatabase> m_database;
};

} // namespace orvanta::extract

#endif
