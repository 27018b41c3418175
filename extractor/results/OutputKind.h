// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_OUTPUT_KIND_H
#define ORVANTA_OUTPUT_KIND_H

#include "RecordingResult.h"

namespace orvanta::extract {

// What an output's features are, as the research formats tell them apart:
// events in time (onsets), segments with durations, a pitch curve in Hz,
// a curve of one value, a grid of many values per feature.
enum class OutputKind { Events, Segments, Pitch, Curve, Grid, Values };

namespace OutputKinds {

OutputKind of(const OutputResult &output);

// Onset outputs: events named as onsets.
bool isOnsets(const OutputResult &output);

}

} // namespace orvanta::extract

#endif
