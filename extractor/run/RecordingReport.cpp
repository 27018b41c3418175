// SPDX-License-Identifier: GPL-2.0-or-later
#include "RecordingReport.h"

#include <nlohmann/json.hpp>

namespace orvanta::extract {

namespace {

// Builds a recording's report and carries it through JSON and back. The status travels as the
// words of statusText, and statusNamed finds the value again by comparing against those same
// words, so a changed wording needs no second edit here.
RecordingStatus statusNamed(const std::string &text)
{
    // A status missing from this list would still be written by to_json but would come back as
    // Failed.
    for (RecordingStatus s : {RecordingStatus::Done, RecordingStatus::UpToDate, RecordingStatus::Failed,
                              RecordingStatus::Interrupted, RecordingStatus::NotStarted}) {
        if (text == statusText(s)) return s;
    }
    // An empty or unknown text counts as a failure, so a damaged report cannot pass for a finished
    // recording.
    return RecordingStatus::Failed;
}

}

RecordingReport RecordingReport::of(const Recording &recording)
{
    RecordingReport report;
    report.path = recording.path;
    report.stem = recording.stem;
    return report;
}

RecordingReport RecordingReport::failure(const Recording &recording, const std::string &reason)
{
    RecordingReport report = of(recording);
    report.status = RecordingStatus::Failed;
    report.reason = reason;
    return report;
}

void to_json(nlohmann::json &j, const RecordingReport &r)
{
    j = {{"path", r.path},
         {"resultFolder", r.resultFolder},
         {"stem", r.stem},
         {"status", statusText(r.status)},
         {"reason", r.reason},
         {"audioSeconds", r.audioSeconds},
         {"summaryRows", r.summaryRows},
         {"messages", r.messages},
         {"plugins_ran", r.pluginsRan},
         {"note", r.note}};
}

void from_json(const nlohmann::json &j, RecordingReport &r)
{
    // A missing key takes the default given here, but a key with a value of the wrong type, null
    // included, makes value() throw.
    r.path = j.value("path", "");
    r.resultFolder = j.value("resultFolder", "");
    r.stem = j.value("stem", "");
    r.status = statusNamed(j.value("status", ""));
    r.reason = j.value("reason", "");
    r.audioSeconds = j.value("audioSeconds", 0.0);
    r.summaryRows = j.value("summaryRows", std::vector<std::string>());
    r.messages = j.value("messages", "");
    r.pluginsRan = j.value("plugins_ran", false);
    r.note = j.value("note", "");
}

} // namespace orvanta::extract
