#ifndef ORVANTA_TRANSFORMER_H
#define ORVANTA_TRANSFORMER_H

#include <complex>

#include <fftw3.h>

// One real FFT of length N over FFTW: a time-domain buffer of N doubles,
// the half spectrum of N/2 + 1 bins, and access to the full spectrum by
// bin index through conjugate symmetry.
class OrvantaTransformer
{
public:
    OrvantaTransformer();
    explicit OrvantaTransformer(int size);
    ~OrvantaTransformer();

    OrvantaTransformer(const OrvantaTransformer &) = delete;
    OrvantaTransformer &operator=(const OrvantaTransformer &) = delete;

    int initialize(int n);
    int setSize(int n) { return initialize(n); }
    void deinitialize();
    int getSize() const { return transformSize; }

    // Unchecked access to the time-domain buffer.
    double &operator[](int i) { return signal[i]; }
    // Checked access: out-of-range indexes reach a sink value.
    double &signalCausal(int i);
    // Zero-phase access: index 0 is buffer position N/2.
    double &signalNonCausal(int i);
    int zeroSignal();

    int doTransform();
    int doInverseTransform();

    // Bin k of the full N-point spectrum, -N <= k < N. Out of that range
    // the result of this thread's previous valid call is returned.
    std::complex<double> getSpectrum(int k) const;
    double getSpectrumMagnitude(int k) const;
    double getSpectrumSquared(int k) const;
    double getSpectrumMagnitudeDb(int k, double norm) const;

    // Magnitude of bin k, 0 <= k <= N/2, read straight from the half spectrum.
    double halfSpectrumMagnitude(int k) const;

private:
    fftw_plan forwardPlan;
    fftw_plan inversePlan;
    int transformSize;
    int halfSize;
    int outputSize;
    double *signal;
    fftw_complex *spectrum;
};

#endif
