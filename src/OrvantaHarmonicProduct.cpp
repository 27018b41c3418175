// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaHarmonicProduct.h"

#include <cmath>

#include "OrvantaLevels.h"

namespace orvanta {

int OrvantaHarmonicProduct::harmonicsInside(long bin, int harmonics, long half, Edge edge)
{
    int count = 0;
    for (int j = 1; j <= harmonics; ++j) {
        const long h = long(j) * bin;
        if (edge == Edge::BelowHalf ? h >= half : h > half) break;
        ++count;
    }
    return count;
}

double OrvantaHarmonicProduct::level(double product, int count)
{
    // A NaN product fails the test below and is passed on as NaN.
    if (count == 0 || product <= 0) return OrvantaLevels::floorDecibels;
    return (20.0 / count) * std::log10(product);
}

} // namespace orvanta
