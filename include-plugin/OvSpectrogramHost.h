// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef OV_SPECTROGRAM_HOST_H
#define OV_SPECTROGRAM_HOST_H

#include "OvSpectrogramBase.h"

namespace orvanta::plugins {

// Decibel spectrogram of the host's own spectrum (frequency-domain input),
// reported up to just below a quarter of the sample rate.
class OvSpectrogramHost : public OvSpectrogramBase
{
public:
    explicit OvSpectrogramHost(float inputSampleRate);

    std::string getIdentifier() const override { return "ovspectrogramhost"; }
    std::string getName() const override { return "Host Spectrogram"; }
    std::string getDescription() const override { return "Host Spectrogram"; }
    int getPluginVersion() const override;
    InputDomain getInputDomain() const override { return FrequencyDomain; }

protected:
    bool acceptsBlockSize(int blockSize) const override { return blockSize >= 4; }
    int binLimit(int blockSize) const override { return blockSize / 4; }
    void prepare(int) override {}
    void computeLevels(const float *const *inputBuffers, std::vector<float> &levels) override;
};

} // namespace orvanta::plugins

#endif
