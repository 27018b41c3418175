// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_VALUE_RANGE_H
#define ORVANTA_VALUE_RANGE_H

#include <vector>

namespace orvanta::extract {

// The span of values a colour map covers, chosen so that a few outliers
// cannot take it over: decibels reach 100 dB below the greatest value
// (however far below the lowest lies), other values run from the 1st to the 99.9th percentile of the
// finite ones.
struct ValueRange {
    double low = 0;
    double high = 1;

    static constexpr double decibelSpan = 100;

    static ValueRange of(const std::vector<float> &values, bool decibels);

    // Where v lies, 0 at low and 1 at high (outside: beyond 0 … 1).
    double position(double v) const { return high > low ? (v - low) / (high - low) : 0.5; }
};

} // namespace orvanta::extract

#endif
