// SPDX-License-Identifier: GPL-2.0-or-later
#include "ColourMap.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

namespace ColourMap {

namespace {

// Eleven evenly spaced stops.
const Rgb stops[] = {{68, 1, 84},    {72, 40, 120},  {62, 74, 137},  {49, 104, 142}, {38, 130, 142}, {31, 158, 137},
                     {53, 183, 121}, {109, 205, 89}, {180, 222, 44}, {216, 226, 25}, {253, 231, 37}};

}

Rgb at(double t)
{
    // NaN fails every comparison, so the negated test catches it along with the negatives; a plain
    // t < 0 would let it through to the cast to int.
    if (!(t >= 0)) t = 0;
    if (t > 1) t = 1;
    const double scaled = t * 10;
    // t = 1 scales to 10 and is held to segment 9 with f = 1, so i + 1 stays inside the table. t =
    // 0.25 gives i = 2, f = 0.5.
    const int i = std::min(9, int(scaled));
    const double f = scaled - i;
    auto mix = [f](unsigned char a, unsigned char b) { return (unsigned char)(std::lround(a + (b - a) * f)); };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g), mix(stops[i].b, stops[i + 1].b)};
}

}

} // namespace orvanta::extract
