// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTRAL_FLUX_H
#define OV_SPECTRAL_FLUX_H

#include <vector>

#include "OrvantaOnsetPicker.h"
#include "OrvantaPlugin.h"
#include "OrvantaZeroPhaseFrame.h"

namespace orvanta::plugins {

// Onset detection from the change of a working spectrum (full, low half,
// high half or folded onto MIDI bins) between successive blocks: per block
// the spectrum, the normalised difference and the raw flux; after the last
// block the standardised flux, two thresholds and the onset times.
class OvSpectralFlux : public OrvantaPlugin
{
public:
    explicit OvSpectralFlux(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectralflux"; }
    std::string getName() const override { return "Spectral Flux"; }
    std::string getDescription() const override { return "Spectral Flux"; }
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

    enum SpectrumType { FullSpectrum = 0, LowSpectrum = 1, HighSpectrum = 2, MidiSpectrum = 3 };

    // Working spectra.
    static int calculateSpectrumSize(int type, int blockSize, double srate);
    static int calculateMidiSpectrumSize(int blockSize, double srate);
    static void makeFreqMap(std::vector<int> &map, int transformLength, float srate);
    static void smoothSpectrum(std::vector<double> &spectrum, double gain);
    void createMidiSpectrum(std::vector<double> &out, const std::vector<double> &magnitudes, double srate);
    void createWorkingSpectrum(std::vector<double> &out, const OrvantaFft &transformer, double srate, int type,
                               double gain);

    // Flux and onset picking.
    static double getSpectralFlux(const std::vector<double> &difference, int fluxType, double p);
    static void differenceSpectrum(std::vector<double> &difference, const std::vector<double> &current,
                                   const std::vector<double> &previous, int fluxType, double p);
    // How the flux's onsets are picked from its scaled function.
    static OrvantaOnsetPicker::Rule onsetRule(double delta, double alpha);

private:
    int m_fluxType;
    int m_spectrumType;
    double m_pNorm;
    double m_delta;
    double m_alpha;
    double m_smoothGain;
    std::vector<double> m_fluxFunction;
    std::vector<Vamp::RealTime> m_frameTimes;
    OrvantaZeroPhaseFrame m_frame;
    std::vector<double> m_previousSpectrum;

    // The MIDI bin map of the last MIDI spectrum this instance built, with
    // the spectrum length and rate it was built for and its bin count.
    std::vector<int> m_mapping;
    int m_mappingLength;
    double m_mappingRate;
    int m_mappingBins;

    std::vector<double> m_magnitudes;
    std::vector<double> m_current;
    std::vector<double> m_difference;
};

} // namespace orvanta::plugins

#endif
