// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectrogramHost.h"

#include "OrvantaMetadata.h"

namespace orvanta::plugins {

static const char spectrogramHostMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSpectrogramHost@200606260@Apr 11 2016@@";

OvSpectrogramHost::OvSpectrogramHost(float inputSampleRate)
    : OvSpectrogramBase(inputSampleRate, "OvSpectrogramHost", 50000)
{
}

int OvSpectrogramHost::getPluginVersion() const { return int(versionFromMarker(spectrogramHostMarker)); }

void OvSpectrogramHost::computeLevels(const float *const *inputBuffers, std::vector<float> &levels)
{
    // Bin k of the host's spectrum is the interleaved pair 2k, 2k + 1.
    const float *bins = inputBuffers[0];
    m_powers.resize(size_t(m_maxBin - m_minBin + 1));
    for (int k = m_minBin; k <= m_maxBin; ++k) {
        const float re = bins[2 * k];
        const float im = bins[2 * k + 1];
        m_powers[size_t(k - m_minBin)] = double(re * re + im * im); // a float power, as the host's bins are
    }
    appendLevels(levels);
}

} // namespace orvanta::plugins
