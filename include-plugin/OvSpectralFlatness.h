// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTRAL_FLATNESS_H
#define OV_SPECTRAL_FLATNESS_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta::plugins {

// Per block, the spectral flatness (geometric over arithmetic mean of the
// magnitudes) of a band given in bins or hertz, and both means; after the
// last block the flatness function smoothed over time.
class OvSpectralFlatness : public OrvantaPlugin
{
public:
    explicit OvSpectralFlatness(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectralflatness"; }
    std::string getName() const override { return "Spectral Flatness"; }
    std::string getDescription() const override { return "Spectral Flatness"; }
    std::string getMaker() const override;
    std::string getCopyright() const override;
    int getPluginVersion() const override;

    InputDomain getInputDomain() const override { return TimeDomain; }
    size_t getPreferredBlockSize() const override;
    size_t getPreferredStepSize() const override;
    size_t getMinChannelCount() const override { return 1; }
    size_t getMaxChannelCount() const override { return 1; }

    ParameterList getParameterDescriptors() const override;
    OutputList getOutputDescriptors() const override;

    bool initialise(size_t channels, size_t stepSize, size_t blockSize) override;
    void reset() override;
    FeatureSet process(const float *const *inputBuffers, Vamp::RealTime timestamp) override;
    FeatureSet getRemainingFeatures() override;

    // The arithmetic and the geometric mean of the values that are not 0
    // (a NaN counts); both 0 when there are none.
    static void bandMeans(const std::vector<double> &values, double &arithmetic, double &geometric);
    static double getArithmeticMean(const std::vector<double> &values);
    static double getGeometricMean(const std::vector<double> &values);
    static void smoothSequence(std::vector<double> &values, double gain);

    int getMinBin() const { return m_minBin; }
    int getMaxBin() const { return m_maxBin; }

private:
    int m_transformSize;
    int m_minBin;
    int m_maxBin;
    double m_smooth;
    OrvantaZeroPhaseFrame m_frame;
    std::vector<double> m_flatnessFunction;
    std::vector<Vamp::RealTime> m_frameTimes;
    std::vector<double> m_band;
};

} // namespace orvanta::plugins

#endif
