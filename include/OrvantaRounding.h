// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ROUNDING_H
#define ORVANTA_ROUNDING_H

#include <cstddef>

namespace orvanta {

// Conversions of computed values to whole numbers that never overflow: a
// parameter or a sample rate can make any double.
class OrvantaRounding
{
public:
    // Rounds half away from zero; NaN gives 0 and values beyond the int
    // range give the nearest int.
    static int roundHalfAwayFromZero(double value);

    // Truncates toward zero into the int range; NaN gives 0.
    static int truncateToInt(double value);

    // Truncates toward zero into a size; NaN and negative values give 0.
    static size_t truncateToSize(double value);
};

} // namespace orvanta

#endif
