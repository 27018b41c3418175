// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTROGRAM_FFTW_H
#define OV_SPECTROGRAM_FFTW_H

#include <vector>

#include "OrvantaFft.h"
#include "OvSpectrogramBase.h"

namespace orvanta::plugins {

// Decibel spectrogram of a Hann-windowed, zero-phase block through FFTW;
// any block size of two or more samples.
class OvSpectrogramFFTW : public OvSpectrogramBase
{
public:
    explicit OvSpectrogramFFTW(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectrogramfftw"; }
    std::string getName() const override { return "FFTW Spectrogram"; }
    std::string getDescription() const override { return "FFTW Spectrogram"; }
    int getPluginVersion() const override;
    InputDomain getInputDomain() const override { return TimeDomain; }

    // Window element i times sample i into the transformer's zero-phase slot i.
    static void windowSignal(OrvantaFft &transformer, const double *window, const float *input);

protected:
    bool acceptsBlockSize(int blockSize) const override { return blockSize >= 2; }
    int binLimit(int blockSize) const override { return blockSize / 2; }
    void prepare(int blockSize) override;
    void computeLevels(const float *const *inputBuffers, std::vector<float> &levels) override;

private:
    std::vector<double> m_windowBuffer;
    OrvantaFft m_transformer;
};

} // namespace orvanta::plugins

#endif
