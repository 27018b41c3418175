// SPDX-License-Identifier: GPL-2.0-or-later
#include "Transform.h"

#include <algorithm>
#include <sstream>

namespace orvanta::extract {

// Parameters come out of a map, so they stand in the order of their identifiers. The optional
// parts at the end are added only when set, so transforms that leave them alone share one text. A
// change of wording here changes the text that existing results are compared with.
std::string Transform::fingerprintText() const
{
    std::ostringstream out;
    // Nine significant digits are enough to tell two different float values apart.
    out.precision(9);
    out << key << " v" << pluginVersion << " block " << block << " step " << step << " outputs";
    for (int i : outputIndices) out << ' ' << i;
    for (const auto &p : parameters) {
        // A parameter given as a duration is written in seconds, so its text does not depend on a
        // recording's rate.
        auto d = sampleSeconds.find(p.first);
        out << ' ' << p.first << '=';
        if (d == sampleSeconds.end()) out << p.second;
        else out << d->second << 's' << (isTransformSize(p.first) ? "" : " kept");
    }
    // "kept": a duration rounded once to samples rather than made a fast
    // transform size, which earlier results made of every duration.
    if (blockSeconds > 0) out << " block " << blockSeconds << 's';
    if (stepSeconds > 0) out << " step " << stepSeconds << "s kept";
    if (workingRate > 0) out << " working rate " << workingRate;
    if (declick) out << " declick";
    if (!window.empty()) out << " window " << window;
    if (start > 0 || duration > 0) out << " from " << start << "s for " << duration << 's';
    if (!program.empty()) out << " program " << program;
    return out.str();
}

size_t Transform::samplesAt(double seconds, double rate)
{
    // 10 ms at 44100 Hz is 441.5 here and gives 441. The bounds are compared as doubles, before
    // the conversion, because converting a double too large for size_t is undefined.
    const double samples = seconds * rate + 0.5;
    return samples < 1 ? 1 : samples > double(1 << 30) ? size_t(1) << 30 : size_t(samples);
}

// 46 ms at 44100 Hz is 2029 samples, and the nearest fast size is 2025 (81 × 25).
size_t Transform::fastSamplesAt(double seconds, double rate) { return nearestFastSize(samplesAt(seconds, rate)); }

size_t Transform::givenBlockAt(double rate) const
{
    return blockSeconds > 0 ? fastSamplesAt(blockSeconds, rate) : block;
}

size_t Transform::givenStepAt(double rate) const { return stepSeconds > 0 ? samplesAt(stepSeconds, rate) : step; }

bool Transform::setsStep(const std::string &id) const
{
    return std::find(stepParameters.begin(), stepParameters.end(), id) != stepParameters.end();
}

bool Transform::setsBlock(const std::string &id) const
{
    return std::find(blockParameters.begin(), blockParameters.end(), id) != blockParameters.end();
}

size_t Transform::durationParameterAt(const std::string &id, double rate) const
{
    // The id must be one given as a duration: at() throws for an id that sampleSeconds does not
    // hold.
    const double seconds = sampleSeconds.at(id);
    return isTransformSize(id) ? fastSamplesAt(seconds, rate) : samplesAt(seconds, rate);
}

namespace {

// Divides out 2, 3 and 5 and looks whether 1 is left. n must be at least 1, since 0 would divide
// without end.
bool hasOnlyFactors235(size_t n)
{
    for (size_t p : {2, 3, 5}) {
        while (n % p == 0) n /= p;
    }
    return n == 1;
}

}

size_t Transform::nearestFastSize(size_t samples)
{
    if (samples <= 1) return 1;
    // 1 has no prime factors, so the search down ends before 0.
    for (size_t distance = 0;; ++distance) {
        // The larger side is tried first, which settles ties: 7 gives 8, not 6.
        if (hasOnlyFactors235(samples + distance)) return samples + distance;
        if (hasOnlyFactors235(samples - distance)) return samples - distance;
    }
}

} // namespace orvanta::extract
