// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSilenceFinder.h"

#include <cmath>

#include "OrvantaMetadata.h"

namespace orvanta::plugins {

namespace {
// Frames of the look-ahead over which the smoothing's removed detail is
// measured.
const int lookAhead = 30;
}

static const char silenceFinderMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSilenceFinder@200612220@Apr 21 2016@@";

OvSilenceFinder::OvSilenceFinder(float inputSampleRate) : OvPowerCurve(inputSampleRate, "OvSilenceFinder") {}

int OvSilenceFinder::getPluginVersion() const { return int(versionFromMarker(silenceFinderMarker)); }

OvSilenceFinder::OutputList OvSilenceFinder::getOutputDescriptors() const
{
    // The base list comes first and the new descriptor goes last, so the base outputs keep their
    // numbers. It starts as a copy of the base's last output and differs only in identifier, name
    // and unit.
    OutputList list = OvPowerCurve::getOutputDescriptors();
    OutputDescriptor d = list.back();
    d.identifier = "silencefinderfunction";
    d.name = "Silence finder function";
    d.unit = "";
    list.push_back(d);
    return list;
}

// Gives one value for each smoothed level that has a full look-ahead after it. The last 31 entries
// get none: 100 levels give 69 values, and 31 or fewer give an empty result.
std::vector<double> OvSilenceFinder::silenceFunction(const Curves &curves)
{
    const std::vector<double> &y = curves.smoothed;
    const std::vector<double> &d = curves.slope;
    const std::vector<double> &q = curves.product;
    std::vector<double> values;
    const int count = int(y.size());
    for (int i = 0; i < count - lookAhead - 1; ++i) {
        double removed = 0.0;
        for (int a = 0; a < lookAhead; ++a) removed += std::fabs(q[size_t(i + a)] - d[size_t(i + a)]);
        double value = 0.0;
        // A look-ahead with no removed detail would divide by zero, so it keeps the value 0, as
        // does a level below -80. For example, a level of -60 with 0.5 removed gives 60 / 0.25 /
        // 30 = 8; with 0.4 removed it gives 12.5, capped to 10.
        if (removed > 0 && !(y[size_t(i)] < -80.0)) {
            value = -y[size_t(i)] / (removed * removed) / lookAhead;
            if (value > 10) value = 10;
        }
        values.push_back(value);
    }
    return values;
}

void OvSilenceFinder::appendCurveOutputs(FeatureSet &result, const Curves &curves) const
{
    const std::vector<double> values = silenceFunction(curves);
    result[4].reserve(values.size());
    for (size_t i = 0; i < values.size(); ++i) result[4].push_back(timedFeature(quarterBlockTime(int(i)), values[i]));
}

} // namespace orvanta::plugins
