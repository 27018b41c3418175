// SPDX-License-Identifier: GPL-2.0-or-later
#include "NoteReleaseDetector.h"

#include <algorithm>
#include <cmath>

#include "OrvantaLevels.h"
#include "PitchVoicing.h"

namespace orvanta::plugins {

namespace {
// A rise of this much over the span is a new note.
constexpr double riseDb = 3.0;
// A level that moves less than this across the decay span (12 dB a second
// over a quarter second) is held steady.
constexpr double steadyDb = 3.0;
}

NoteReleaseDetector::NoteReleaseDetector(int span, int grace, int decaySpan)
    : m_span(std::max(1, span)), m_grace(std::max(0, grace)), m_decaySpan(std::max(0, decaySpan))
{
    reset();
}

void NoteReleaseDetector::reset()
{
    m_levels.assign(size_t(std::max(2 * m_span, m_decaySpan) + 1), OrvantaLevels::floorDecibels);
    m_count = 0;
    m_sinceRise = 0;
    m_sustained = false;
}

double NoteReleaseDetector::levelAgo(int frames) const
{
    if (frames > m_count) return OrvantaLevels::floorDecibels;
    const long size = long(m_levels.size());
    return m_levels[size_t(((m_count - frames) % size + size) % size)];
}

double NoteReleaseDetector::meanLevel(int from, int frames) const
{
    double sum = 0.0;
    for (int i = 0; i < frames; ++i) sum += levelAgo(from + i);
    return sum / frames;
}

double NoteReleaseDetector::held(double levelDb)
{
    const double level = std::max(levelDb, double(OrvantaLevels::floorDecibels));
    m_levels[size_t(m_count % long(m_levels.size()))] = level;
    const double recent = level - levelAgo(m_span);
    const double before = levelAgo(m_span) - levelAgo(2 * m_span);
    // The fall across the decay span, from the mean levels of its halves:
    // steadied against the few dB a frame that a diffuse tail wavers by.
    const int half = std::max(1, m_decaySpan / 2);
    const double earlier = meanLevel(half, half);
    const double decay = 2.0 * (meanLevel(0, half) - earlier);
    ++m_count;
    m_sinceRise = recent > riseDb ? 0 : m_sinceRise + 1;
    // A new note rises; a sustained one, once its attack is past, holds a
    // steady level for a while, which a struck note (falling from its
    // attack on) never does.
    if (m_sinceRise == 0) m_sustained = false;
    else if (m_sinceRise > m_grace && std::fabs(decay) < steadyDb) m_sustained = true;
    // A fall of many dB over the span is a release whatever the pace before.
    double held = PitchVoicing::notFallen(recent);
    if (m_sinceRise > m_grace) {
        // How much faster the level falls now than over the span before.
        const double faster = recent - std::min(before, 0.0);
        held = std::min(held, PitchVoicing::held(faster));
    }
    if (m_decaySpan > 0 && m_sustained) held = std::min(held, PitchVoicing::notDecaying(decay));
    return held;
}

} // namespace orvanta::plugins
