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
    // "%d.%09d" of the magnitudes, made without printf: a CSV or JSON
    // file writes one for every feature.
    char text[32];
    char *at = text;
    // Both parts are tested, since 0 s and -500000000 ns must read "-0.500000000" and a zero
    // carries no sign.
    if (t.sec < 0 || t.nsec < 0) *at++ = '-';
    at = std::to_chars(at, text + sizeof text, std::llabs(static_cast<long long>(t.sec))).ptr;
    *at++ = '.';
    const long long nanoseconds = std::llabs(static_cast<long long>(t.nsec));
    char digits[16];
    const char *end = std::to_chars(digits, digits + sizeof digits, nanoseconds).ptr;
    const auto width = end - digits;
    // Pads the fraction to nine digits: 5000000 ns has seven, so two zeros go before it.
    for (auto pad = width; pad < 9; ++pad) *at++ = '0';
    for (const char *d = digits; d != end; ++d) *at++ = *d;
    return std::string(text, size_t(at - text));
}

std::string counted(uint64_t count, const std::string &noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}

} // namespace orvanta::extract
