// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTROGRAM_CLIENT_H
#define OV_SPECTROGRAM_CLIENT_H

#include <vector>

#include "OvSpectrogramBase.h"

namespace orvanta::plugins {

// Decibel spectrogram by the plugin's own radix-2 FFT of a Hann-windowed,
// half-rotated block. Block sizes must be powers of two.
class OvSpectrogramClient : public OvSpectrogramBase
{
public:
    explicit OvSpectrogramClient(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectrogramclient"; }
    std::string getName() const override { return "Client Spectrogram"; }
    std::string getDescription() const override { return "Client Spectrogram"; }
    int getPluginVersion() const override;
    InputDomain getInputDomain() const override { return TimeDomain; }

    // Unscaled forward DFT of length n (a power of two); imagIn may be null.
    static void fft(int n, const double *realIn, const double *imagIn, double *realOut, double *imagOut);
    static void windowSignal(double *output, const double *window, const float *input, int n);

protected:
    bool acceptsBlockSize(int blockSize) const override;
    int binLimit(int blockSize) const override { return blockSize / 2; }
    void prepare(int blockSize) override;
    void computeLevels(const float *const *inputBuffers, std::vector<float> &levels) override;

private:
    std::vector<double> m_signalBuffer;
    std::vector<double> m_windowBuffer;
    std::vector<double> m_spectrumBuffer;

    // The bit-reversal permutation and every span's twiddles, made once
    // for the block size.
    struct Tables {
        std::vector<int> reversal;
        std::vector<double> cosines;
        std::vector<double> sines;
    };
    static void makeTables(int n, Tables &tables);
    static void transform(int n, const Tables &tables, const double *realIn, const double *imagIn, double *realOut,
                          double *imagOut);
    Tables m_tables;
};

} // namespace orvanta::plugins

#endif
