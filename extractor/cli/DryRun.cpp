// SPDX-License-Identifier: GPL-2.0-or-later
#include "DryRun.h"

#include <algorithm>

#include "DurationText.h"
#include "RunEnd.h"

namespace orvanta::extract {

namespace DryRun {

// Sorts the recordings by what Extractor::plan says of each and puts the counts into one line of
// text. Only those to be analysed add to the hours of audio and to the estimate, which is their
// audio multiplied by the speed given. A speed of 0 or less means that none is known.
std::string tell(const Extractor &extractor, const std::vector<Recording> &recordings, size_t passedOver,
                 double secondsPerAudioSecond)
{
    std::vector<Recording> toDo;
    size_t fromStored = 0, upToDate = 0;
    for (const Recording &r : recordings) {
        switch (extractor.plan(r)) {
        case Extractor::Plan::Analyse:
            toDo.push_back(r);
            break;
        case Extractor::Plan::FromStored:
            ++fromStored;
            break;
        case Extractor::Plan::UpToDate:
            ++upToDate;
            break;
        }
    }
    double audio = 0;
    for (const Recording &r : toDo) audio += RunEnd::headerSeconds(r);
    char hours[64];
    std::snprintf(hours, sizeof hours, "%.2f h of audio", audio / 3600);
    std::string estimate = "no estimate before a run here has been timed";
    if (secondsPerAudioSecond > 0) {
        // Three hours of audio are 10800 s; at 0.05 s per second of audio the estimate is 540 s.
        estimate = "about " + DurationText::of(audio * secondsPerAudioSecond) + " at the speed of the last run";
    }
    return "dry run: " + std::to_string(recordings.size()) + " recordings: " + std::to_string(toDo.size()) + " to do ("
           + hours + ", " + estimate + "), " + std::to_string(fromStored) + " from the stored results, "
           + std::to_string(upToDate) + " up to date; " + std::to_string(passedOver) + " files passed over\n";
}

}

} // namespace orvanta::extract
