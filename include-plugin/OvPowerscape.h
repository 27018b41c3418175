// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_POWERSCAPE_H
#define OV_POWERSCAPE_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaSmoother.h"

namespace orvanta::plugins {

// An image of loudness over every time scale: column i is block i, row j
// the level averaged over the 2j + 1 blocks centred on it.
class OvPowerscape : public OrvantaPlugin
{
public:
    explicit OvPowerscape(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpowerscape"; }
    std::string getName() const override { return "Powerscape"; }
    std::string getDescription() const override { return "Powerscape"; }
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

    // 10·log10 of the mean of data[index-level .. index+level]; -120 when
    // the span does not fit inside data.
    static double getPowerLevel(int index, int level, const std::vector<double> &data);

    // Every level of column index at once (values.size() levels), each
    // span's sum from the one below it: the levels of getPowerLevel, as
    // floats, in time linear in the levels.
    static void fillColumn(int index, const std::vector<double> &data, std::vector<float> &values);

private:
    OrvantaSmoother::Direction m_smoothing;
    int m_levels;
    std::vector<double> m_powerHistory;
    Vamp::RealTime m_firstBlockTime; // timestamp of the run's first block
};

} // namespace orvanta::plugins

#endif
