// SPDX-License-Identifier: GPL-2.0-or-later
#include "OnsetDetectionFunction.h"

#include <algorithm>

#include "OrvantaMidiNotes.h"
#include "OvSpectralReflux.h"

namespace orvanta::plugins {

namespace {
// The flux plugin's codes of its flux types.
const int totalFlux = 0;
const int positiveFlux = 1;
// The reflux plugin's defaults: the decay of its held spectrum, the share
// of rising bins its noise suppressor asks for, and the lower half of the
// pitch range (its "historic recording" setting, which every onset preset
// uses).
const double refluxDecay = 0.9;
const double refluxNoiseThreshold = 0.6;
const int refluxLowerPitches = 1;
}

OnsetDetectionFunction::OnsetDetectionFunction(float sampleRate) : m_rate(sampleRate), m_flux(sampleRate) {}

bool OnsetDetectionFunction::configure(Kind kind, int windowLength, double pNorm)
{
    if (windowLength < 2 || !(m_rate > 1)) return false;
    m_kind = kind;
    m_windowLength = windowLength;
    m_pNorm = pNorm;
    reset();
    if (kind == Reflux) {
        // Below about 131 Hz not even the lowest pitch bin lies inside the
        // reflux's transform.
        int minBin, maxBin;
        OvSpectralReflux::pitchBinRange(m_rate, minBin, maxBin);
        if (!(minBin >= 0 && minBin <= OrvantaMidiNotes::pitchTransformLength / 2)) return false;
        return m_frame.configure(OrvantaMidiNotes::pitchTransformLength, windowLength, "Hann");
    }
    return m_frame.configure(windowLength, windowLength, "Hann");
}

void OnsetDetectionFunction::reset()
{
    m_previous.clear();
    m_current.clear();
    m_difference.clear();
}

OnsetDetectionFunction::Value OnsetDetectionFunction::next(const float *block)
{
    Value v = m_kind == Reflux ? nextReflux(block) : nextFlux(block);
    v.power = OvSpectralReflux::blockPower(block, m_windowLength);
    return v;
}

OnsetDetectionFunction::Value OnsetDetectionFunction::nextFlux(const float *block)
{
    const int spectrum = m_kind == MidiFlux ? OvSpectralFlux::MidiSpectrum : OvSpectralFlux::FullSpectrum;
    if (m_frame.analyse(block, m_windowLength)) {
        m_flux.createWorkingSpectrum(m_current, m_frame.spectrum(), m_rate, spectrum, 1.0);
    } else {
        m_current.assign(size_t(OvSpectralFlux::calculateSpectrumSize(spectrum, m_windowLength, m_rate)), 0.0);
    }
    // The first block is compared with itself at half the magnitude, as
    // the flux plugin does.
    if (m_previous.size() != m_current.size()) {
        m_previous.resize(m_current.size());
        for (size_t i = 0; i < m_current.size(); ++i) m_previous[i] = m_current[i] / 2;
    }
    OvSpectralFlux::differenceSpectrum(m_difference, m_current, m_previous, positiveFlux, m_pNorm);
    Value v;
    v.rise = OvSpectralFlux::getSpectralFlux(m_difference, positiveFlux, m_pNorm);
    v.level = OvSpectralFlux::getSpectralFlux(m_current, totalFlux, m_pNorm);
    m_previous.swap(m_current);
    return v;
}

OnsetDetectionFunction::Value OnsetDetectionFunction::nextReflux(const float *block)
{
    m_frame.analyse(block, m_windowLength);
    OvSpectralReflux::createRefluxSpectrum(m_current, m_frame.spectrum(), m_rate);
    const size_t count = m_current.size();
    if (m_previous.size() != count) {
        m_previous.resize(count);
        for (size_t k = 0; k < count; ++k) m_previous[k] = m_current[k] / 2;
    }
    // The reflux plugin's held spectrum: it decays slowly and rises at once.
    m_difference.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const double decayed = refluxDecay * m_previous[k] + (1 - refluxDecay) * m_current[k];
        m_current[k] = std::max(decayed, m_current[k]);
        m_difference[k] = std::max(0.0, m_current[k] - m_previous[k]);
    }
    OvSpectralReflux::applyNoiseSupression(m_difference, refluxNoiseThreshold);
    OvSpectralReflux::scrubSpectrum(m_difference);
    Value v;
    v.rise = OvSpectralReflux::refluxValue(m_difference, refluxLowerPitches);
    v.level = OvSpectralReflux::refluxValue(m_current, refluxLowerPitches);
    m_previous.swap(m_current);
    return v;
}

} // namespace orvanta::plugins
