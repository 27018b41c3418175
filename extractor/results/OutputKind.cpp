// SPDX-License-Identifier: GPL-2.0-or-later
#include "OutputKind.h"

#include <algorithm>
#include <cctype>

namespace orvanta::extract {

namespace OutputKinds {

namespace {

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}

OutputKind of(const OutputResult &o)
{
    const auto &d = o.descriptor;
    if (d.hasDuration) return OutputKind::Segments;
    if (d.hasFixedBinCount) {
        if (d.binCount == 0) return OutputKind::Events;
        if (d.binCount > 1) return OutputKind::Grid;
        // A curve in Hz that is named a pitch (a spectral centroid is not one).
        const std::string named = lower(d.identifier + " " + d.name);
        const bool pitch = named.find("pitch") != std::string::npos || named.find("f0") != std::string::npos;
        return lower(d.unit) == "hz" && pitch ? OutputKind::Pitch : OutputKind::Curve;
    }
    // No fixed count: events when no feature has a value.
    const bool valueless =
        std::all_of(o.features.begin(), o.features.end(), [](const auto &f) { return f.values.empty(); });
    return valueless ? OutputKind::Events : OutputKind::Values;
}

bool isOnsets(const OutputResult &o)
{
    return of(o) == OutputKind::Events
           && lower(o.descriptor.identifier + " " + o.descriptor.name).find("onset") != std::string::npos;
}

}

} // namespace orvanta::extract
