#include "OrvantaOnsetPicker.h"

#include "OrvantaStatistics.h"

std::vector<double> OrvantaOnsetPicker::scale(const std::vector<double> &function, bool keepMean)
{
    const double mean = OrvantaStatistics::getMean(function);
    const double sigma = OrvantaStatistics::getStandardDeviation(function, mean);
    return OrvantaStatistics::standardise(function, keepMean ? 0.0 : mean, sigma);
}

std::vector<int> OrvantaOnsetPicker::pick(const std::vector<double> &s, const std::vector<double> &loudness)
{
    const int n = int(s.size());
    const bool gated = loudness.size() == s.size();
    thresholds = OrvantaStatistics::decayThreshold(s, rule.decay);
    floors.resize(s.size());
    std::vector<int> onsets;
    for (int i = 0; i < n; ++i) {
        const size_t k = size_t(i);
        floors[k] = rule.localMean
                        ? OrvantaStatistics::getMean(s, i - rule.meanBefore, i + rule.meanAfter) + rule.delta
                        : rule.delta;
        if (!(s[k] >= floors[k] && s[k] >= thresholds[k])) continue;
        if (!OrvantaStatistics::localmaximum(s, i, i - rule.peakHalfWidth, i + rule.peakHalfWidth)) continue;
        if (gated && !(loudness[k] >= rule.loudnessGate)) continue;
        onsets.push_back(i);
    }
    return onsets;
}

Vamp::Plugin::Feature OrvantaOnsetPicker::onsetFeature(Vamp::RealTime t, double level)
{
    Vamp::Plugin::Feature onset;
    onset.hasTimestamp = true;
    onset.timestamp = t;
    onset.label = OrvantaStatistics::onsetLabel(level);
    return onset;
}
