// SPDX-License-Identifier: GPL-2.0-or-later
#include "DurationText.h"

#include <cmath>
#include <cstdio>

#include "NumberText.h"

namespace orvanta::extract {

namespace DurationText {

// Rounds to whole hundredths and splits that integer, so that a carry reaches minutes and hours:
// 3723.456 becomes 372346, then 3723 and 46, and reads "1:02:03.46". Negative, non-finite or huge
// values are written as plain seconds instead, which also keeps llround in range.
std::string of(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 1e12) return NumberText::shortest(seconds) + " s";
    // Rounded once, so that 59.996 s reads 1:00.00, not 0:60.00.
    const long long hundredths = std::llround(seconds * 100);
    const long long whole = hundredths / 100, fraction = hundredths % 100;
    char text[64];
    if (whole < 60) {
        std::snprintf(text, sizeof text, "%lld.%02lld s", whole, fraction);
    } else if (whole < 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", whole / 60, whole % 60, fraction);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%02lld", whole / 3600, whole / 60 % 60, whole % 60,
                      fraction);
    }
    return text;
}

}

} // namespace orvanta::extract
