// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_PITCH_POWER2_H
#define OV_PITCH_POWER2_H

#include <vector>

#include "OrvantaPlugin.h"

namespace orvanta::plugins {

// Per block, the level of one given pitch by correlating the raw block with
// a synthetic harmonic tone in sine and in cosine phase.
class OvPitchPower2 : public OrvantaPlugin
{
public:
    explicit OvPitchPower2(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpitchpower2"; }
    std::string getName() const override { return "Pitch Power 2"; }
    std::string getDescription() const override { return "Pitch Power 2"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    // With TimeDomain a Vamp host hands process plain samples rather than FFT bins, which the
    // correlation with a reference waveform depends on.
    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    // Empty because the members hold settings and reference tones, with no history of past blocks
    // to clear.
    void reset() override {}
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override { return FeatureSet(); }

    // Returns the member itself, not a copy, so the reference is valid only while the plugin
    // exists.
    const std::vector<float> &getSineReference() const { return m_sineReference; }

private:
    int m_harmonics;
    std::vector<float> m_sineReference;
    // Needed beside the sine because correlation depends on phase: a sinusoid 90 degrees from the
    // sine reference sums to about 0 against it over whole periods, but fully against the cosine.
    std::vector<float> m_cosineReference;
    float m_sampleRate;
};

} // namespace orvanta::plugins

#endif
