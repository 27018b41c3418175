// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformTime.h"

#include <cmath>
#include <cstdlib>

namespace orvanta::extract {

namespace TransformTime {

namespace {

// A number from start, which must end at one of the units; false otherwise.
bool number(const char *&at, double &value)
{
    char *end = nullptr;
    value = std::strtod(at, &end);
    if (end == at || !std::isfinite(value) || value < 0 || *at == '-' || *at == '+') return false;
    at = end;
    return true;
}

// "P[nD][T[nH][nM][nS]]": days, hours, minutes and seconds (years and
// months have no fixed length).
bool xsdDuration(const char *at, double &seconds)
{
    seconds = 0;
    bool time = false, any = false;
    for (++at; *at; ++at) {
        if (*at == 'T' && !time) {
            time = true;
            continue;
        }
        double v = 0;
        if (!number(at, v)) return false;
        const char unit = *at;
        if (unit == 'D' && !time) seconds += v * 86400;
        else if (unit == 'H' && time) seconds += v * 3600;
        else if (unit == 'M' && time) seconds += v * 60;
        else if (unit == 'S' && time) seconds += v;
        else return false;
        any = true;
    }
    return any;
}

}

bool parse(const std::string &text, double &seconds)
{
    size_t first = text.find_first_not_of(" \t\n");
    if (first == std::string::npos) return false;
    const size_t last = text.find_last_not_of(" \t\n");
    const std::string trimmed = text.substr(first, last + 1 - first);
    if (trimmed[0] == 'P') return xsdDuration(trimmed.c_str(), seconds);
    const char *at = trimmed.c_str();
    return number(at, seconds) && *at == '\0';
}

}

} // namespace orvanta::extract
