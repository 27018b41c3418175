// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PITCH_CANDIDATE_FINDER_H
#define PITCH_CANDIDATE_FINDER_H

#include <cstddef>
#include <vector>

namespace orvanta::plugins {

// One possible fundamental of a frame: its frequency, how strongly its
// harmonics sound (weighted harmonic sum of magnitudes) and how periodic
// the frame is at its period (normalised autocorrelation, 1 for a strictly
// periodic signal).
struct PitchCandidate {
    double hz;
    double salience;
    double periodicity;
};

// The few likeliest fundamentals of a frame, from its power spectrum:
// peaks of a harmonic sum over a 10-cent grid, each refined by the spectral
// peaks of its first harmonics and scored by the autocorrelation at its
// period (which the power spectrum gives by its cosine transform).
class PitchCandidateFinder
{
public:
    static constexpr int maxCandidates = 6;

    struct Setup {
        double rate;       // sample rate in Hz
        int transformSize; // N of the zero-padded transform
        int windowSize;    // the Hann window's length in samples
        int firstBin;      // the spectrum's lowest bin
        int binCount;      // bins firstBin .. firstBin + binCount - 1
        double lowHz;      // the candidates' range
        double highHz;
    };

    void configure(const Setup &setup);

    // The candidates of a frame from its power levels in dB (binCount
    // values), strongest salience first; at most maxCandidates.
    void find(const float *levels, std::vector<PitchCandidate> &candidates);

    // The normalised autocorrelation of a Hann window of length n at a lag
    // (1 at lag 0, 0 at |lag| >= n).
    static double hannAutocorrelation(double lag, double n);

private:
    void spreadPeaks();
    // The weighted harmonic sum at grid frequency `point`.
    double harmonicSum(std::size_t point) const;
    double refinedFrequency(double hz) const;
    // Each candidate's periodicity, the autocorrelation at its period.
    void periodicities(std::vector<PitchCandidate> &candidates) const;
    double binOf(double hz) const { return hz * m_setup.transformSize / m_setup.rate; }

    Setup m_setup{};
    int m_spread = 1;                    // half width, in bins, of a harmonic's peak
    std::vector<double> m_power;         // by bin number, 0 below firstBin
    std::vector<double> m_peakMagnitude; // the largest magnitude within m_spread
    std::vector<double> m_magnitude;
    std::vector<double> m_fromLeft, m_fromRight; // running maxima, for m_peakMagnitude
    std::vector<double> m_grid;                  // candidate frequencies, 10 cents apart
    std::vector<double> m_salience;              // harmonic sum at each grid frequency
    // The harmonics of grid frequency i: bins and weights harmonicStart[i] ..
    // harmonicStart[i + 1] - 1.
    std::vector<std::size_t> m_harmonicStart, m_harmonicBin;
    std::vector<double> m_harmonicWeight;
};

} // namespace orvanta::plugins

#endif
