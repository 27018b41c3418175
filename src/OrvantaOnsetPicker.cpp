// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaOnsetPicker.h"

#include <cmath>
#include <cstdio>

#include "OrvantaStatistics.h"

namespace orvanta {

// Picks onsets from a detection function and labels them as Vamp features. A sample must reach
// both a floor and a decaying threshold, be the largest in its neighbourhood and, where loudness
// is supplied, pass a gate. Each pick replaces the stored threshold and floor curves, which stay
// aligned with its input.
std::vector<double> OrvantaOnsetPicker::scale(const std::vector<double> &function, bool keepMean)
{
    const double mean = OrvantaStatistics::getMean(function);
    const double sigma = OrvantaStatistics::getStandardDeviation(function, mean);
    // The deviation is measured about the real mean even when that mean is kept.
    return OrvantaStatistics::standardise(function, keepMean ? 0.0 : mean, sigma);
}

std::vector<int> OrvantaOnsetPicker::pick(const std::vector<double> &s, const std::vector<double> &loudness)
{
    const int n = int(s.size());
    // A loudness list of another length switches the gate off.
    const bool gated = loudness.size() == s.size();
    m_thresholds = decayThreshold(s, m_rule.decay);
    m_floors.resize(s.size());
    std::vector<int> onsets;
    for (int i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        m_floors[k] = m_rule.localMean
                          ? OrvantaStatistics::getMean(s, i - m_rule.meanBefore, i + m_rule.meanAfter) + m_rule.delta
                          : m_rule.delta;
        // Written as a negated test so that NaN is rejected.
        if (!(s[k] >= m_floors[k] && s[k] >= m_thresholds[k])) continue;
        if (!isLocalMaximum(s, i, i - m_rule.peakHalfWidth, i + m_rule.peakHalfWidth)) continue;
        if (gated && !(loudness[k] >= m_rule.loudnessGate)) continue;
        onsets.push_back(i);
    }
    return onsets;
}

Vamp::Plugin::Feature OrvantaOnsetPicker::onsetFeature(Vamp::RealTime t, double level)
{
    Vamp::Plugin::Feature onset;
    onset.hasTimestamp = true;
    onset.timestamp = t;
    onset.label = onsetLabel(level);
    return onset;
}

bool OrvantaOnsetPicker::isLocalMaximum(const std::vector<double> &values, int index, int low, int high)
{
    const int n = int(values.size());
    if (index < 0 || index >= n) return false;
    if (low < 0) low = 0;
    if (high > n - 1) high = n - 1;
    const double v = values[size_t(index)];
    if (std::isnan(v)) return false;
    for (int i = low; i <= high; ++i) {
        // Equal values pass, so every sample of a flat top can qualify; a NaN neighbour rules the
        // peak out.
        if (!(v >= values[size_t(i)])) return false;
    }
    return true;
}

std::string OrvantaOnsetPicker::onsetLabel(double level)
{
    char text[512];
    const double scaled = level * 100 + 0.5;
    // Levels that do not fit an int (infinite or NaN included) are printed
    // as they are: the integer rounding is defined only inside that range.
    if (std::isfinite(scaled) && std::fabs(scaled) < 2147483647.0) {
        // 0.456 becomes 46.1, is cut to 46 and prints as 0.46.
        std::snprintf(text, sizeof(text), "%6.2lf", double(int(scaled)) / 100);
    } else {
        std::snprintf(text, sizeof(text), "%6.2lf", level);
    }
    return text;
}

std::vector<double> OrvantaOnsetPicker::decayThreshold(const std::vector<double> &s, double alpha)
{
    std::vector<double> g(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (i == 0) {
            g[i] = s[i];
            continue;
        }
        const double decayed = alpha * g[i - 1] + (1 - alpha) * s[i];
        // The curve never drops below the input. With alpha 0.8, a 5 after a threshold of 10 gives
        // 0.8 * 10 + 0.2 * 5 = 9, so pick rejects that 5.
        g[i] = decayed > s[i] ? decayed : s[i];
    }
    return g;
}

} // namespace orvanta
