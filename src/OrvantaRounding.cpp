// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaRounding.h"

#include <cmath>
#include <limits>

#include "OrvantaBinRules.h"

namespace orvanta {

int OrvantaRounding::roundHalfAwayFromZero(double value)
{
    if (std::isnan(value)) return 0;
    return truncateToInt(value < 0 ? value - 0.5 : value + 0.5);
}

int OrvantaRounding::truncateToInt(double value) { return OrvantaBinRules::truncateToInt(value); }

size_t OrvantaRounding::truncateToSize(double value)
{
    if (!(value > 0)) return 0;
    // Far beyond any block a host could allocate, and exact in a double.
    const double largest = 4503599627370496.0;
    if (value >= largest) return size_t(largest);
    return size_t(value);
}

} // namespace orvanta
