// SPDX-License-Identifier: GPL-2.0-or-later
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvanta::extract {

namespace NumberText {

namespace {
template <typename T>
size_t writeShortest(char *text, size_t size, T value)
{
    if (std::isnan(value)) return size_t(std::snprintf(text, size, "nan"));
    if (std::isinf(value)) return size_t(std::snprintf(text, size, "%s", value > 0 ? "inf" : "-inf"));
    return size_t(std::to_chars(text, text + size, value).ptr - text);
}

template <typename T>
std::string shortestOf(T value)
{
    char text[64];
    return std::string(text, writeShortest(text, sizeof text, value));
}
}

std::string shortest(float value) { return shortestOf(value); }
std::string shortest(double value) { return shortestOf(value); }

void appendShortest(std::string &out, float value)
{
    char text[32];
    out.append(text, writeShortest(text, sizeof text, value));
}

std::string seconds(const Vamp::RealTime &t)
{
    const bool negative = t.sec < 0 || t.nsec < 0;
    char text[48];
    std::snprintf(text, sizeof text, "%s%d.%09d", negative ? "-" : "", std::abs(t.sec), std::abs(t.nsec));
    return text;
}

std::string counted(uint64_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}

} // namespace orvanta::extract
