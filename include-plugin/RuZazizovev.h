// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef RU_ZAZIZOVEV_H
#define RU_ZAZIZOVEV_H

#include "OvPowerSpectrogram.h"

namespace orvanta::plugins {

// The zero-padded windowed spectrogram under its own identity, with a
// longer default window.
class RuZazizovev : public OvPowerSpectrogram
{
public:
    explicit RuZazizovev(float inputSampleRate);

    std::string getIdentifier() const override { return "ruzazizovev"; }
    std::string getName() const override { return "Dudiverav Spectrogram"; }
    std::string getDescription() const override { return "Dudiverav Spectrogram"; }
    std::string getCopyright() const override;
    int getPluginVersion() const override;
};

} // namespace orvanta::plugins

#endif
