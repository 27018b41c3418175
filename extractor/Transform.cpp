/*
 * Gives a transform's settings as one line of text and turns durations into sample counts.
 */
#include "Transform.h"

#include <sstream>

std::string Transform::fingerprintText() const
{
    std::ostringstream out;
    // Nine digits tell any two floats apart.
    out.precision(9);
    out << key << " v" << pluginVersion << " block " << block << " step " << step << " outputs";
    for (int i : outputIndices) out << ' ' << i;
    for (const auto &p : parameters) {
        // Durations go in as seconds, since their sample count changes with the rate.
        auto d = sampleSeconds.find(p.first);
        out << ' ' << p.first << '=';
        if (d == sampleSeconds.end()) out << p.second;
        else out << d->second << 's';
    }
    if (blockSeconds > 0) out << " block " << blockSeconds << 's';
    if (stepSeconds > 0) out << " step " << stepSeconds << 's';
    return out.str();
}

size_t Transform::samplesAt(double seconds, double rate)
{
    // Rounds to the nearest count, held within 1 and 2^30: 0.0001 s at 48000 Hz is 4.8, giving 5.
    const double samples = seconds * rate + 0.5;
    return samples < 1 ? 1 : samples > double(1 << 30) ? size_t(1) << 30 : size_t(samples);
}
