// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTROGRAM_BASE_H
#define OV_SPECTROGRAM_BASE_H

#include <string>

#include "OrvantaPlugin.h"

namespace orvanta::plugins {

// What the three decibel spectrograms share: the "minbin" and "maxbin"
// parameters, the "magnitude" output, the clamping of the bin range and the
// per-block loop. Each member of the family supplies its spectrum source.
class OvSpectrogramBase : public OrvantaPlugin
{
public:
    std::string getMaker() const override;
    std::string getCopyright() const override;

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override {}
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override { return FeatureSet(); }

    int getMinBin() const { return m_minBin; }
    int getMaxBin() const { return m_maxBin; }

    // Periodic Hann window: element i = 0.5 - 0.5·cos(2πi/n).
    static void makeHannWindow(double *window, int n);

protected:
    OvSpectrogramBase(float inputSampleRate, const char *className, float binParameterMaximum);

    // Whether a block size can be analysed by this member of the family.
    virtual bool acceptsBlockSize(int blockSize) const = 0;
    // One past the highest bin the family member may report (N/2 or N/4).
    virtual int binLimit(int blockSize) const = 0;
    // Sizes the member's buffers for a block size.
    virtual void prepare(int blockSize) = 0;
    // Appends the levels of bins minBin .. maxBin of one block to levels.
    virtual void computeLevels(const float *const *inputBuffers, std::vector<float> &levels) = 0;

    // Appends 10·log10 of every value in powers to levels, -120 for a
    // power that is not positive, all at once in vectors.
    void appendLevels(std::vector<float> &levels) const;

    int m_minBin;
    int m_maxBin;
    std::vector<double> m_powers; // the bins' powers of the block at hand

private:
    const char *m_className;
    float m_binParameterMaximum;
};

} // namespace orvanta::plugins

#endif
