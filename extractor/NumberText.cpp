/*
 * Writes numbers as text: floats and doubles as the shortest decimal that reads back to the same
 * value, with nan, inf and -inf spelled out, and Vamp times as seconds with nine decimals.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace NumberText {

namespace {
template <typename T>
std::string shortestOf(T value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char text[64];
    const auto r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}
}

std::string shortest(float value) { return shortestOf(value); }
std::string shortest(double value) { return shortestOf(value); }

std::string seconds(const Vamp::RealTime &t)
{
    // The sign is printed apart because sec can be 0 while nsec is negative: 0 and -500000000 give
    // "-0.500000000".
    const bool negative = t.sec < 0 || t.nsec < 0;
    char text[48];
    std::snprintf(text, sizeof text, "%s%d.%09d", negative ? "-" : "", std::abs(t.sec), std::abs(t.nsec));
    return text;
}

}
