// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACTOR_H
#define ORVANTA_EXTRACTOR_H

#include <atomic>
#include <string>
#include <vector>

#include "PluginCatalog.h"
#include "ProgressReport.h"
#include "Recording.h"
#include "RecordingReport.h"
#include "RemoteSource.h"
#include "RunOptions.h"
#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

class RunEnd;

// The work on a run's recordings: every transform over each recording,
// several recordings at once, results written whole under the output
// folder, recordings whose results are current skipped. What the run does
// around it (the inputs, the log, its end) is BatchRun's and RunEnd's.
class Extractor
{
public:
    static const char *version();

    // Checks the requests against the plugins (result names made distinct);
    // false with a message naming the valid choices.
    static bool resolve(PluginCatalog &catalog, const std::vector<TransformRequest> &requests,
                        std::vector<Transform> &transforms, std::string &error);

    Extractor(PluginCatalog &catalog, std::vector<Transform> transforms, RunOptions options);

    // Makes the output folder and checks that it takes files, and that the
    // summary's folder does, before any audio is read.
    bool checkOutputFolder(std::string &error) const;

    // Runs every recording on the options' threads, each report handed to
    // the end of the run as it comes (which was started over these
    // recordings); a set stop flag ends the running analyses and abandons
    // the results being written (each redone by the next run), and starts
    // no more.
    void run(const std::vector<Recording> &recordings, RunEnd &end, const std::atomic<bool> *stop);

    // The fingerprint of results that are current for this input file.
    std::string fingerprint(const std::string &path) const;

    // Whether a recording's results are current, so that it is skipped (never
    // under --force); the rows its record keeps are returned when they are.
    bool upToDate(const Recording &recording, std::vector<std::string> &summaryRows) const;

    // One recording: skipped when current, else analysed and written; its
    // report holds its corpus summary rows either way. The progress, when
    // given, is told how much of it is read and when it is written (it was
    // told that the recording started).
    RecordingReport runOne(const Recording &recording, const std::atomic<bool> *stop = nullptr,
                           ProgressReport *progress = nullptr);

private:
    std::string fingerprintOf(const std::string &path, const RemoteSource::Validator &remote) const;

    PluginCatalog &m_catalog;
    std::vector<Transform> m_transforms;
    RunOptions m_options;
};

} // namespace orvanta::extract

#endif
