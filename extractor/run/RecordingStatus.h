// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RECORDING_STATUS_H
#define ORVANTA_RECORDING_STATUS_H

namespace orvanta::extract {

// What became of one recording of a run. An interrupted recording, and one
// a stopped run never started, are not failures: nothing of them was
// written in part, and the next run redoes them.
enum class RecordingStatus { Done, UpToDate, Failed, Interrupted, NotStarted };

// The status as reports and the Python module name it: "done", "up to
// date", "failed", "interrupted", "not started".
const char *statusText(RecordingStatus status);

// Finished: its results are there (done or up to date).
bool isFinished(RecordingStatus status);
// Unfinished: interrupted or not started, redone by the next run.
bool isUnfinished(RecordingStatus status);

} // namespace orvanta::extract

#endif
