// SPDX-License-Identifier: GPL-2.0-or-later
#include "ValueRange.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

namespace {

// The value at fraction q of the sorted finite values (nearest rank).
double quantile(std::vector<float> &sorted, double q)
{
    // The list must not be empty, as size() - 1 would wrap around. For 1000 values and q = 0.999,
    // 0.999 * 999 = 998.001 gives index 998, the second greatest.
    const size_t at = size_t(std::lround(q * double(sorted.size() - 1)));
    // Puts just this one rank in place, which is cheaper than a full sort. It reorders the
    // caller's vector, so later calls may use it again, but its order means nothing.
    std::nth_element(sorted.begin(), sorted.begin() + long(at), sorted.end());
    return sorted[at];
}

}

bool ValueRange::spansDecades(const std::vector<float> &values)
{
    std::vector<float> finite;
    finite.reserve(values.size());
    for (float v : values) {
        // One negative value settles it. NaN passes this comparison and is dropped by the next.
        if (v < 0) return false;
        if (std::isfinite(v)) finite.push_back(v);
    }
    if (finite.empty()) return false;
    const double top = quantile(finite, 0.999);
    // For all zeros this is 0 < 0, false, so they keep the linear map.
    return quantile(finite, 0.5) < top / 100;
}

ValueRange ValueRange::forGrid(const std::vector<float> &values, bool decibels)
{
    if (decibels || !spansDecades(values)) return of(values, decibels);
    std::vector<float> levels;
    levels.reserve(values.size());
    for (float v : values) {
        // Zeros have no logarithm and are left out. Some level remains, as spansDecades holds only
        // with a top above 0.
        if (v > 0 && std::isfinite(v)) levels.push_back(float(10 * std::log10(double(v))));
    }
    ValueRange range = of(levels, true);
    range.powerDecibels = true;
    return range;
}

double ValueRange::position(double v) const
{
    // Takes the value itself, not its decibels: over -100 to 0, v = 0.00001 is -50 dB and lies at
    // 0.5. Zero falls below any range.
    if (powerDecibels) v = v > 0 ? 10 * std::log10(v) : -INFINITY;
    return high > low ? (v - low) / (high - low) : 0.5;
}

std::string ValueRange::unit(const std::string &valueUnit) const
{
    return powerDecibels ? "dB (10\u00b7log10)" : valueUnit;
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
        // Equal values get a range 1 wide around them: all 3 give 2.5 to 3.5.
        range.low -= 0.5;
        range.high = range.low + 1;
    }
    return range;
}

} // namespace orvanta::extract
