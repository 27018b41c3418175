// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_DECIBELS_H
#define ORVANTA_DECIBELS_H

#include <map>
#include <string>

#include "RecordingResult.h"

namespace orvanta::extract {

// Outputs whose values are decibel levels. The library's plugins give
// -120 dB for a power that is not positive, but a tiny positive power (a
// codec's noise floor, dither) gives any level below that, -400 dB or
// -999 dB: their means follow the codec, not the music, so what the tools
// show of such outputs is their median and how many values lie below
// the floor.
namespace Decibels {

// The level the library's plugins give a power that is not positive.
constexpr double floorLevel = -120.0;

// The output's values are levels in dB: its unit says so ("dB", "dBFS",
// "decibels", any case), or it is one of this library's outputs that
// name another unit: the powerscape, and the spectrograms with unit "bin"
// while their compression is off. parameters: those the transform ran with.
bool levels(const OutputResult &output, const std::map<std::string, float> &parameters);

// Below the floor: -inf too (a span of digital silence), never NaN.
inline bool belowFloor(double level) { return level < floorLevel; }

}

} // namespace orvanta::extract

#endif
