// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_ONSET_TIMES_H
#define OV_ONSET_TIMES_H

#include <memory>
#include <vector>

#include "OnsetDetectionFunction.h"
#include "OrvantaPlugin.h"
#include "StreamingOnsetPicker.h"

namespace orvanta::plugins {

// Onset times from a detection function of the plugin set (the positive
// spectral flux of the DFT magnitudes or of the MIDI bins, or the spectral
// reflux): peaks that clear a threshold following the function's own noise
// floor, a short minimum gap apart, each placed where its sound began (the
// latency of the window removed). Streams: a fixed look-ahead, a fixed
// history.
class OvOnsetTimes : public OrvantaPlugin
{
public:
    explicit OvOnsetTimes(float inputSampleRate);

    std::string getIdentifier() const override { return "ovonsettimes"; }
    std::string getName() const override { return "Onset Times"; }
    std::string getDescription() const override
    {
        return "Note onsets picked from the spectral flux or reflux against a moving noise floor, the window's "
               "latency removed";
    }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

    // The picker's settings for the parameters at a block, step and rate,
    // for a function (OnsetDetectionFunction::Kind).
    static StreamingOnsetPicker::Settings pickerSettings(int blockSize, int stepSize, double rate, double sensitivity,
                                                         double minimumGapMs, int function);

private:
    void addOnsets(FeatureSet &result);

    std::unique_ptr<OnsetDetectionFunction> m_function;
    std::unique_ptr<StreamingOnsetPicker> m_picker;
    std::vector<double> m_onsets;
};

} // namespace orvanta::plugins

#endif
