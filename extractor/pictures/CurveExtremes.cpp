// SPDX-License-Identifier: GPL-2.0-or-later
#include "CurveExtremes.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

namespace {

bool finiteFirst(const Vamp::Plugin::Feature &f) { return !f.values.empty() && std::isfinite(f.values[0]); }

}

std::vector<size_t> CurveExtremes::of(const OutputResult &o, size_t mostPoints)
{
    const size_t n = o.features.size();
    const size_t half = std::max<size_t>(1, mostPoints / 2);
    // A stretch gives up to two indices, hence half as many stretches as points, rounded up: 10000
    // features with mostPoints 4000 make stretches of 5, so 2000 of them.
    const size_t stretch = n > mostPoints ? (n + half - 1) / half : 1;
    std::vector<size_t> chosen;
    for (size_t start = 0; start < n; start += stretch) {
        size_t low = start, high = start;
        for (size_t i = start; i < std::min(n, start + stretch); ++i) {
            if (!finiteFirst(o.features[i])) continue;
            const float x = o.features[i].values[0];
            // Both start at the stretch's first feature, which may not be finite; the first finite
            // value then replaces it whatever its size. Strict comparisons keep the earliest of
            // equal values.
            if (!finiteFirst(o.features[low]) || x < o.features[low].values[0]) low = i;
            if (!finiteFirst(o.features[high]) || x > o.features[high].values[0]) high = i;
        }
        // The smaller index goes first to keep time order, and a flat stretch gives one index, not
        // two.
        chosen.push_back(std::min(low, high));
        if (low != high) chosen.push_back(std::max(low, high));
    }
    return chosen;
}

} // namespace orvanta::extract
