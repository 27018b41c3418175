// SPDX-License-Identifier: GPL-2.0-or-later
#include "Excerpt.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace orvanta::extract {

// Turns a start and duration in seconds into frame numbers at a given rate, and reads such times
// from text. Each time is rounded to the nearest frame on its own, and the end is counted from the
// rounded start, so the excerpt's length in frames depends on duration and rate alone. A duration
// of 0 gives the open end, -1.
int64_t Excerpt::firstFrame(int rate) const { return int64_t(std::llround(start * rate)); }

int64_t Excerpt::endFrame(int rate) const
{
    return duration > 0 ? firstFrame(rate) + int64_t(std::llround(duration * rate)) : -1;
}

std::string Excerpt::fingerprintText() const
{
    if (whole()) return "";
    std::ostringstream out;
    // 17 significant digits tell any two different doubles apart, so distinct excerpts never share
    // a text.
    out.precision(17);
    out << " start " << start << " duration " << duration;
    return out.str();
}

bool Excerpt::parseTime(const std::string &text, double &seconds)
{
    std::string rest = text;
    double scale = 1;
    if (rest.size() > 2 && rest.compare(rest.size() - 2, 2, "ms") == 0) {
        rest.resize(rest.size() - 2);
        scale = 0.001;
    } else if (!rest.empty() && rest.back() == 's') {
        rest.pop_back();
    }
    // Hours and minutes before colons.
    double total = 0;
    size_t colon;
    int parts = 0;
    while ((colon = rest.find(':')) != std::string::npos) {
        char *end = nullptr;
        const std::string part = rest.substr(0, colon);
        const long v = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || v < 0 || ++parts > 2 || scale != 1) return false;
        // For "1:02:03.5" total goes 60, then 60 * 60 + 120 = 3720, and the seconds make it
        // 3723.5.
        total = total * 60 + double(v) * 60;
        rest = rest.substr(colon + 1);
    }
    char *end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    if (rest.empty() || end == rest.c_str() || *end != '\0' || !std::isfinite(v) || v < 0) return false;
    if (parts > 0 && v >= 60) return false;
    seconds = (parts ? total : 0) + v * scale;
    return seconds < 1e7;
}

} // namespace orvanta::extract
