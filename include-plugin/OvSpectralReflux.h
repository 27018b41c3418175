// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTRAL_REFLUX_H
#define OV_SPECTRAL_REFLUX_H

#include <vector>

#include "OrvantaPlugin.h"
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta::plugins {

// An onset detector for real, often historic, recordings: the positive
// change of a slowly decaying, compressed harmonic-product spectrum over
// C2 to C6, cleaned of isolated bins and rebalanced, gated by loudness.
class OvSpectralReflux : public OrvantaPlugin
{
public:
    explicit OvSpectralReflux(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectralreflux"; }
    std::string getName() const override { return "Spectral Reflux"; }
    std::string getDescription() const override { return "Spectral Reflux"; }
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

    // The pitch bins of the working spectrum at a sample rate.
    static void pitchBinRange(double srate, int &minBin, int &maxBin);

    static void createRefluxSpectrum(std::vector<double> &out, const OrvantaFft &transformer, double srate);
    static void applyNoiseSupression(std::vector<double> &difference, double threshold);
    static double scrubSpectrum(std::vector<double> &difference);
    // The power of a block of raw samples in dB; -100 for silence.
    static double blockPower(const float *samples, int count);
    // The flux of a cleaned difference spectrum.
    static double refluxValue(const std::vector<double> &difference, int recordingType);
    static void findOnsets(std::vector<Vamp::RealTime> &onsetTimes, std::vector<double> &onsetLevels,
                           const std::vector<double> &scaled, const std::vector<Vamp::RealTime> &times, double delta,
                           double alpha, const std::vector<double> &powers);

private:
    double m_delta;
    double m_alpha2;
    int m_recordingType;
    std::vector<double> m_fluxFunction;
    std::vector<Vamp::RealTime> m_frameTimes;
    std::vector<double> m_blockPowers;
    OrvantaZeroPhaseFrame m_frame;
    std::vector<double> m_previousSpectrum;
    std::vector<double> m_current;
    std::vector<double> m_difference;
};

} // namespace orvanta::plugins

#endif
