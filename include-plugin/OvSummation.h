// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SUMMATION_H
#define OV_SUMMATION_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaFft.h"

namespace orvanta::plugins {

// Per block: the plain sum of the samples and the sum of the magnitudes of
// all N bins of the block's unnormalised spectrum.
class OvSummation : public OrvantaPlugin
{
public:
    explicit OvSummation(float inputSampleRate);

    std::string getIdentifier() const override { return "ovsummation"; }
    std::string getName() const override { return "Summation"; }
    std::string getDescription() const override { return "Summation"; }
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

private:
    OrvantaFft m_transformer;
    std::vector<double> m_magnitudes; // the half spectrum's, sized by initialise
};

} // namespace orvanta::plugins

#endif
