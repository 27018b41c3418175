// SPDX-License-Identifier: GPL-2.0-or-later
#include "ValueRange.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

namespace {

// The value at fraction q of the sorted finite values (nearest rank).
double quantile(std::vector<float> &sorted, double q)
{
    const size_t at = size_t(std::lround(q * double(sorted.size() - 1)));
    std::nth_element(sorted.begin(), sorted.begin() + long(at), sorted.end());
    return sorted[at];
}

}

ValueRange ValueRange::of(const std::vector<float> &values, bool decibels)
{
    std::vector<float> finite;
    finite.reserve(values.size());
    for (float v : values) {
        if (std::isfinite(v)) finite.push_back(v);
    }
    ValueRange range;
    if (finite.empty()) return range;
    if (decibels) {
        // Always the full span: a value far below cannot move the colours.
        range.high = *std::max_element(finite.begin(), finite.end());
        range.low = range.high - decibelSpan;
    } else {
        range.low = quantile(finite, 0.01);
        range.high = quantile(finite, 0.999);
    }
    if (!(range.high > range.low)) {
        range.low -= 0.5;
        range.high = range.low + 1;
    }
    return range;
}

} // namespace orvanta::extract
