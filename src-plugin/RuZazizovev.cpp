// SPDX-License-Identifier: GPL-2.0-or-later
#include "RuZazizovev.h"

#include "OrvantaMetadata.h"

namespace orvanta::plugins {

static const char ruZazizovevMarker[] ORVANTA_MARKER = "@@VampPluginID@RuZazizovev@200606200@Apr 11 2016@@";

// Passes the name and window parameter to OvPowerSpectrogram, on which the analysis rests; a
// change in that base class therefore reaches this plugin too.
RuZazizovev::RuZazizovev(float inputSampleRate)
    : OvPowerSpectrogram(inputSampleRate, "RuZazizovev", WindowParameter{"Window size", 10000, 1500})
{
}

std::string RuZazizovev::getCopyright() const { return OrvantaMetadata::copyright("2006"); }
int RuZazizovev::getPluginVersion() const { return int(versionFromMarker(ruZazizovevMarker)); }

} // namespace orvanta::plugins
