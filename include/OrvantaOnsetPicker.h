// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ONSET_PICKER_H
#define ORVANTA_ONSET_PICKER_H

#include <limits>
#include <string>
#include <vector>

#include <vamp-sdk/Plugin.h>

namespace orvanta {

// The stage of an onset detector after its last block: the detection
// function scaled by its spread, an exponentially decaying threshold, and
// the peaks that clear both a floor and that threshold.
class OrvantaOnsetPicker
{
public:
    struct Rule {
        // The floor is delta above the mean of frames i - meanBefore ..
        // i + meanAfter (cut at the ends) with a local mean, delta itself
        // without one.
        double delta = 0;
        bool localMean = false;
        int meanBefore = 0;
        int meanAfter = 0;
        // The decay factor of the threshold (decayThreshold).
        double decay = 0;
        // A peak is at least every value within this many frames.
        int peakHalfWidth = 1;
        // Frames whose loudness lies below the gate (or is NaN) are never
        // onsets; without loudness values there is no gate.
        double loudnessGate = -std::numeric_limits<double>::infinity();
    };

    explicit OrvantaOnsetPicker(const Rule &rule) : m_rule(rule) {}

    // (v - mean) / sigma of every value, or v / sigma when the mean is
    // kept; all 0 for a function without spread.
    static std::vector<double> scale(const std::vector<double> &function, bool keepMean);

    // The frames of s that are onsets, in order; loudness holds one value a
    // frame, or nothing.
    std::vector<int> pick(const std::vector<double> &s, const std::vector<double> &loudness = {});

    // The floor and the threshold of every frame of the last pick.
    const std::vector<double> &floorFunction() const { return m_floors; }
    const std::vector<double> &thresholdFunction() const { return m_thresholds; }

    // True when values[index] is at least every value of values[low .. high]
    // (clamped to the array); ties count, a NaN at index never does.
    static bool isLocalMaximum(const std::vector<double> &values, int index, int low, int high);

    // The exponentially decaying threshold: g[0] = s[0], then
    // g[i] = max(alpha·g[i-1] + (1 - alpha)·s[i], s[i]).
    static std::vector<double> decayThreshold(const std::vector<double> &s, double alpha);

    // The onset level as a label: rounded to hundredths toward zero after
    // adding half a hundredth, printed with "%6.2lf".
    static std::string onsetLabel(double level);

    // An onset at t, labelled with its level.
    static Vamp::Plugin::Feature onsetFeature(Vamp::RealTime t, double level);

private:
    Rule m_rule;
    std::vector<double> m_floors;
    std::vector<double> m_thresholds;
};

} // namespace orvanta

#endif
