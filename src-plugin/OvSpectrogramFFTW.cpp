// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectrogramFFTW.h"

#include "OrvantaLevels.h"
#include "OrvantaMetadata.h"

namespace orvanta::plugins {

static const char spectrogramFFTWMarker[] ORVANTA_MARKER = "@@VampPluginID@OvSpectrogramFFTW@200606260@Apr 11 2016@@";

OvSpectrogramFFTW::OvSpectrogramFFTW(float inputSampleRate)
    : OvSpectrogramBase(inputSampleRate, "OvSpectrogramFFTW", 30000)
{
}

int OvSpectrogramFFTW::getPluginVersion() const { return int(versionFromMarker(spectrogramFFTWMarker)); }

void OvSpectrogramFFTW::prepare(int n)
{
    m_transformer.setSize(n);
    m_windowBuffer.assign(size_t(n), 0.0);
    makeHannWindow(m_windowBuffer.data(), n);
}

void OvSpectrogramFFTW::windowSignal(OrvantaFft &t, const double *window, const float *input)
{
    // Sample i goes to slot (i + N/2) mod N, as signalNonCausal places it:
    // the two halves as two plain loops.
    const int n = t.getSize();
    const int shift = n / 2;
    const int wrap = n - shift;
    for (int i = 0; i < wrap; ++i) t[i + shift] = window[i] * double(input[i]);
    for (int i = wrap; i < n; ++i) t[i - wrap] = window[i] * double(input[i]);
}

void OvSpectrogramFFTW::computeLevels(const float *const *inputBuffers, std::vector<float> &levels)
{
    if (m_transformer.getSize() != getBlockSize()) {
        // FFTW could not plan this size: nothing can be measured.
        levels.assign(size_t(m_maxBin - m_minBin + 1), OrvantaLevels::floorDecibels);
        return;
    }
    windowSignal(m_transformer, m_windowBuffer.data(), inputBuffers[0]);
    m_transformer.doTransform();
    m_powers.resize(size_t(m_maxBin - m_minBin + 1));
    m_transformer.halfSquares(m_powers.data(), m_minBin, m_maxBin - m_minBin + 1);
    appendLevels(levels);
}

} // namespace orvanta::plugins
