// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_REPORT_H
#define ORVANTA_RECORDING_REPORT_H

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Recording.h"
#include "RecordingStatus.h"

namespace orvanta::extract {

// What a run did with one recording, as a thread or a cluster's worker
// hands it to the end of the run: the outcome, the summary rows it gives
// and, for work done elsewhere, what its plugins printed (the log's lines).
struct RecordingReport {
    std::string path;
    std::string resultFolder;
    std::string stem;
    RecordingStatus status = RecordingStatus::NotStarted;
    std::string reason; // why it failed or was interrupted
    double audioSeconds = 0;
    std::vector<std::string> summaryRows;
    std::string messages;
    // Whether the plugins ran, and why when results were there before
    // ("the settings changed", "the audio changed"; "from the stored
    // results" when they did not run).
    bool pluginsRan = false;
    std::string note;

    // A report of the recording, not started yet.
    static RecordingReport of(const Recording &recording);
    // A report of the recording that failed for reason.
    static RecordingReport failure(const Recording &recording, const std::string &reason);
};

// The report as JSON (how it travels back from a cluster's worker); the
// status by its text.
void to_json(nlohmann::json &j, const RecordingReport &report);
void from_json(const nlohmann::json &j, RecordingReport &report);

} // namespace orvanta::extract

#endif
