// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_DRY_RUN_H
#define ORVANTA_DRY_RUN_H

#include <cstdio>
#include <string>
#include <vector>

#include "Extractor.h"
#include "Recording.h"

namespace orvanta::extract {

// --dry-run: what a run would do, told without doing it.
namespace DryRun {

// How many recordings are to do (with their hours of audio and the time
// expected at the speed of earlier runs), would be made from stored
// results, are up to date, and how many files were passed over.
std::string tell(const Extractor &extractor, const std::vector<Recording> &recordings, size_t passedOver,
                 double secondsPerAudioSecond);

}

} // namespace orvanta::extract

#endif
