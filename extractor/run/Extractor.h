// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACTOR_H
#define ORVANTA_EXTRACTOR_H

#include <atomic>
#include <string>
#include <vector>

#include "FormatTable.h"
#include "InputCollector.h"
#include "Excerpt.h"
#include "NonFiniteSamples.h"
#include "SummarySettings.h"
#include "PluginCatalog.h"
#include "ProgressReport.h"
#include "ResultFiles.h"
#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// The batch run: every transform over every recording, several recordings
// at once, results written whole under the output folder, recordings
// whose results are current skipped.
class Extractor
{
public:
    struct Options {
        std::string outputFolder;
        FormatSet formats = FormatTable::defaults();
        int jobs = 1;
        bool force = false;      // redo what is current
        std::string summaryPath; // empty: no corpus summary
        // Summary rows for each recording even without a summary file (a
        // cluster's client writes the summary from its workers' rows).
        bool summaryRows = false;
        NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse;
        SummarySettings summary;
        Excerpt excerpt; // --start, --duration
    };

    enum class Status { Done, UpToDate, Failed };

    struct Report {
        std::string path;
        std::string resultFolder;
        std::string stem;
        Status status = Status::Failed;
        std::string reason;
        double audioSeconds = 0;
    };

    static const char *version();

    // Checks the requests against the plugins (result names made distinct);
    // false with a message naming the valid choices.
    static bool resolve(PluginCatalog &catalog, const std::vector<TransformRequest> &requests,
                        std::vector<Transform> &transforms, std::string &error);

    Extractor(PluginCatalog &catalog, std::vector<Transform> transforms, Options options);

    // Makes the output folder and checks that it takes files, and that the
    // summary's folder does, before any audio is read.
    bool checkOutputFolder(std::string &error) const;

    // Runs every recording; a set stop flag ends the running analyses and
    // abandons the results being written (each redone by the next run),
    // and starts no more. Reports come in the recordings' order.
    std::vector<Report> run(const std::vector<Recording> &recordings, ProgressReport &progress,
                            const std::atomic<bool> *stop);

    // The fingerprint of results that are current for this input file.
    std::string fingerprint(const std::string &path) const;

    // Whether a recording's results are current, so that it is skipped (never
    // under --force); the rows its record keeps are returned when they are.
    bool upToDate(const Recording &recording, std::vector<std::string> &summaryRows) const;

    // One recording: skipped when current, else analysed and written; its
    // corpus summary rows are returned either way. The progress, when
    // given, is told how much of it is read and when it is written (it was
    // told that the recording started).
    Report runOne(const Recording &recording, std::vector<std::string> &summaryRows,
                  const std::atomic<bool> *stop = nullptr, ProgressReport *progress = nullptr);

    // The corpus summary from every recording's rows, written whole.
    static bool writeSummary(const std::string &path, const std::vector<std::vector<std::string>> &rows,
                             std::string &error);

    // Each recording's length as its header gives it, for the time left.
    static std::vector<double> expectedSeconds(const std::vector<Recording> &recordings);

private:
    bool wantsSummaryRows() const { return m_options.summaryRows || !m_options.summaryPath.empty(); }

    PluginCatalog &m_catalog;
    std::vector<Transform> m_transforms;
    Options m_options;
};

} // namespace orvanta::extract

#endif
