// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FFT_H
#define ORVANTA_FFT_H

#include <complex>

// FFTW's plan type, without FFTW's header in every user of this one.
struct fftw_plan_s;

namespace orvanta {

// One real FFT of length N over FFTW: a time-domain buffer of N doubles,
// the half spectrum of N/2 + 1 bins, and access to the full spectrum by
// bin index through conjugate symmetry.
class OrvantaFft
{
public:
    OrvantaFft();
    explicit OrvantaFft(int size);
    ~OrvantaFft();

    OrvantaFft(const OrvantaFft &) = delete;
    OrvantaFft &operator=(const OrvantaFft &) = delete;

    int initialise(int n);
    int setSize(int n) { return initialise(n); }
    void deinitialise();
    int getSize() const { return m_transformSize; }

    // Unchecked access to the time-domain buffer.
    double &operator[](int i) { return m_signal[i]; }
    // Checked access: out-of-range indexes reach a sink value.
    double &signalCausal(int i) { return (i >= 0 && i < m_transformSize) ? m_signal[i] : causalSink(); }
    // Zero-phase access: index 0 is buffer position N/2.
    double &signalNonCausal(int i)
    {
        long j = long(i) + m_halfSize;
        if (j >= m_transformSize) j -= m_transformSize;
        return (j >= 0 && j < m_transformSize) ? m_signal[j] : nonCausalSink();
    }
    int zeroSignal();

    int doTransform();
    int doInverseTransform();

    // Bin k of the full N-point spectrum, -N <= k < N. Out of that range
    // the result of this thread's previous valid call is returned.
    std::complex<double> getSpectrum(int k) const;
    double getSpectrumMagnitude(int k) const;
    double getSpectrumSquared(int k) const;
    double getSpectrumMagnitudeDb(int k, double norm) const;

    // The same readings of bin k for 0 <= k < N without the per-thread
    // bookkeeping of getSpectrum, for loops over bins known to exist.
    double binSquared(int k) const
    {
        const double *bin = m_spectrum + 2 * (k < m_outputSize ? k : m_transformSize - k);
        return bin[0] * bin[0] + bin[1] * bin[1];
    }
    double binMagnitude(int k) const;
    // binSquared of bins first .. first + count - 1 of the half spectrum
    // (0 <= first, first + count <= N/2 + 1), at once.
    void halfSquares(double *out, int first, int count) const;
    // binSquared of bins first .. first + count - 1 of the full spectrum
    // (0 <= first, first + count <= N): the bins above N/2 are the mirrored
    // bins below it.
    void binSquares(double *out, int first, int count) const;
    // binMagnitude of bins 0 .. count - 1 (count at most N/2 + 1), or of
    // bins first .. first + count - 1 of the half spectrum, at once.
    void halfMagnitudes(double *out, int count) const { halfMagnitudes(out, 0, count); }
    void halfMagnitudes(double *out, int first, int count) const;
    double binMagnitudeDb(int k) const;
    std::complex<double> binValue(int k) const
    {
        if (k < m_outputSize) return std::complex<double>(m_spectrum[2 * k], m_spectrum[2 * k + 1]);
        const int mirror = m_transformSize - k;
        return std::complex<double>(m_spectrum[2 * mirror], -m_spectrum[2 * mirror + 1]);
    }

private:
    static double &causalSink();
    static double &nonCausalSink();

    fftw_plan_s *m_forwardPlan;
    fftw_plan_s *m_inversePlan;
    int m_transformSize;
    int m_halfSize;
    int m_outputSize;
    double *m_signal;
    // The half spectrum, N/2 + 1 bins as interleaved real and imaginary
    // parts (FFTW's complex layout).
    double *m_spectrum;
};

} // namespace orvanta

#endif
