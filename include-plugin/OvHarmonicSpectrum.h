// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_HARMONIC_SPECTRUM_H
#define OV_HARMONIC_SPECTRUM_H

#include <complex>
#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta::plugins {

// Per block, a harmonic spectrum over a MIDI pitch range from a 16384-point
// transform: each bin combines its first harmonics, so that the fundamental
// of a harmonic tone stands out. Also the average harmonic magnitude and a
// raw pitch estimate from the strongest bin.
class OvHarmonicSpectrum : public OrvantaPlugin
{
public:
    explicit OvHarmonicSpectrum(float inputSampleRate);

    std::string getIdentifier() const override { return "ovharmonicspectrum"; }
    std::string getName() const override { return "Harmonic Spectrogram"; }
    std::string getDescription() const override { return "Harmonic Spectrogram"; }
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

private:
    enum Method { MagnitudeProduct = 1, MagnitudeSummation = 2, ComplexSummation = 3 };

    void combineHarmonics(int half);

    int m_harmonics;
    int m_transformSize;
    int m_minBin;
    int m_maxBin;
    int m_compress;
    int m_method;
    OrvantaZeroPhaseFrame m_frame;
    // Work arrays of one block, sized by initialise.
    std::vector<double> m_magnitudes;
    std::vector<std::complex<double>> m_bins;
    std::vector<float> m_values;
    std::vector<int> m_counts;
};

} // namespace orvanta::plugins

#endif
