// SPDX-License-Identifier: GPL-2.0-or-later
#include "RecordingStatus.h"

namespace orvanta::extract {

// Gives each status its fixed words and sorts statuses into finished and unfinished. Failed is in
// neither group, so the two tests are not opposites.
const char *statusText(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::Done:
        return "done";
    case RecordingStatus::UpToDate:
        return "up to date";
    case RecordingStatus::Failed:
        return "failed";
    case RecordingStatus::Interrupted:
        return "interrupted";
    case RecordingStatus::NotStarted:
        return "not started";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "failed";
}

bool isFinished(RecordingStatus status)
{
    return status == RecordingStatus::Done || status == RecordingStatus::UpToDate;
}

bool isUnfinished(RecordingStatus status)
{
    return status == RecordingStatus::Interrupted || status == RecordingStatus::NotStarted;
}

} // namespace orvanta::extract
