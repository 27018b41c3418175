// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CURVE_EXTREMES_H
#define ORVANTA_CURVE_EXTREMES_H

#include <cstddef>
#include <vector>

#include "RecordingResult.h"

namespace orvanta::extract {

// The features of a curve worth drawing: every one up to mostPoints;
// beyond that, in time order, the one with the lowest and the one with the
// highest first value of each stretch of features, so that peaks stay
// where they are while a long recording's curve stays a few thousand
// points. A stretch without a finite value gives its first feature.
struct CurveExtremes {
    static std::vector<size_t> of(const OutputResult &output, size_t mostPoints);
};

} // namespace orvanta::extract

#endif
