// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SUMMARY_ROWS_H
#define ORVANTA_SUMMARY_ROWS_H

#include <string>
#include <vector>

#include "RecordingResult.h"
#include "SummarySettings.h"

namespace orvanta::extract {

// The corpus summary: per recording, output, segment and value column, the
// feature count and the mean, time-weighted mean, standard deviation,
// minimum, median and maximum of the finite values, one CSV row each, and
// for decibel outputs how many values lie below -120 dB (-inf among them),
// then the mode, sum and variance (of the same population as the standard
// deviation) of the values.
// The time-weighted mean weighs each value by its feature's duration, or,
// for features without one, by the time to the next feature (the last
// one's by the time to the segment's end). Grids give one row for all
// their values unless a row per bin is asked for.
namespace SummaryRows {

std::string header();

// The middle value, or the mean of the two middle ones (NaN for none);
// reorders the values.
double median(std::vector<double> &values);

// The value that occurs most often, the least of those that tie (NaN for
// none); sorts the values.
double mode(std::vector<double> &values);

// The rows of one recording, named as the results are; segments: the
// stretches to describe (the whole recording when there is one).
std::vector<std::string> of(const RecordingResult &result, const std::string &recording, bool perBin,
                            const std::vector<Segment> &segments);

}

} // namespace orvanta::extract

#endif
