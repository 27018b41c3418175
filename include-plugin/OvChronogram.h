// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_CHRONOGRAM_H
#define OV_CHRONOGRAM_H

#include <vector>

#include "OrvantaPlugin.h"

namespace orvanta::plugins {

// The raw waveform as an image: each block is one column of its samples,
// newest first, through a contrast lookup table, so that a tone whose
// period is the block length repeats from column to column.
class OvChronogram : public OrvantaPlugin
{
public:
    explicit OvChronogram(float inputSampleRate);

    std::string getIdentifier() const override { return "ovchronogram"; }
    std::string getName() const override { return "Chronogram"; }
    std::string getDescription() const override { return "Chronogram"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;
    size_t getMaxChannelCount() const override { return 17; }

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override {}
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override { return FeatureSet(); }

    // Fills n entries with the contrast curve of sensitivity s (0 .. 1).
    static void buildLookupTable(float *table, int n, float sensitivity);

    // The table index of a sample value with range limit r (1 or 2).
    static int lookupIndex(float value, float range);

private:
    float lookup(float value, float range) const { return m_lookupTable[size_t(lookupIndex(value, range))]; }

    int m_channelView;
    int m_secondChannel;
    std::vector<float> m_lookupTable;
};

} // namespace orvanta::plugins

#endif
