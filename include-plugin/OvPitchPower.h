// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_PITCH_POWER_H
#define OV_PITCH_POWER_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaBinProbe.h"
#include "OrvantaWindower.h"

namespace orvanta::plugins {

// Per block, the level of one given pitch and of each of its harmonics,
// read from the spectrum bins fixed at initialise.
class OvPitchPower : public OrvantaPlugin
{
public:
    explicit OvPitchPower(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpitchpower"; }
    std::string getName() const override { return "Pitch Power"; }
    std::string getDescription() const override { return "Pitch Power"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override {}
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override { return FeatureSet(); }

    // The parameters that the two pitch power plugins share, in order.
    static ParameterList pitchParameters();
    // A one-value output with the given identifier and name, in "db".
    static OutputDescriptor levelOutput(const char *identifier, const char *name, size_t bins);
    // The fundamental from "pitch", "cents" and "tuning".
    static double pitchFrequency(const OrvantaPlugin &plugin);

    int getTransformSize() const { return m_transformSize; }
    const std::vector<int> &getHarmonicBins() const { return m_harmonicBins; }

private:
    int m_harmonics;
    int m_method;
    int m_transformSize;
    std::vector<int> m_harmonicBins;
    OrvantaWindower m_windower;
    OrvantaBinProbe m_probe;
    std::vector<double> m_magnitudes;
};

} // namespace orvanta::plugins

#endif
