// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_POWER_SPECTROGRAM_H
#define OV_POWER_SPECTROGRAM_H

#include <string>
#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta::plugins {

// A spectrogram whose window is shorter than its transform: the windowed
// block sits zero-phase in a zero-padded transform; the bin range is given
// in bins or hertz, on a linear (Hertz) or logarithmic (Interval) axis,
// optionally squashed into 0 .. 1.
class OvPowerSpectrogram : public OrvantaPlugin
{
public:
    explicit OvPowerSpectrogram(float inputSampleRate);

    std::string getIdentifier() const override { return "ovpowerspectrum"; }
    std::string getName() const override { return "PowerSpectrum Spectrogram"; }
    std::string getDescription() const override { return "PowerSpectrum Spectrogram"; }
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

    int getMinBin() const { return m_minBin; }
    int getMaxBin() const { return m_maxBin; }
    int getTransformSamples() const { return m_transformSamples; }

protected:
    // The first parameter ("windowsamples") is what the variants change.
    struct WindowParameter {
        const char *name;
        float maximum;
        float defaultValue;
    };
    OvPowerSpectrogram(float inputSampleRate, const char *className, WindowParameter window);

private:
    std::vector<std::string> binNames() const;
    // The bottom and top frequencies of the Interval axis, at least 1 Hz.
    void intervalRange(float &low, float &high) const;
    void mapIntervalPositions();
    void intervalLevels(std::vector<float> &values);
    // The decibel levels of the range's bins of the last transform.
    void binDecibels(float *levels);

    std::string m_className;
    WindowParameter m_windowParameter;
    int m_transformSamples;
    int m_minBin;
    int m_maxBin;
    int m_compressRange;
    int m_frequencyScale;
    OrvantaZeroPhaseFrame m_frame;
    std::vector<float> m_binLevels;       // the range's levels, for the Interval axis
    std::vector<double> m_binPowers;      // the range's powers of the block at hand
    std::vector<int> m_intervalPositions; // bin read by each Interval position, from minBin
};

} // namespace orvanta::plugins

#endif
