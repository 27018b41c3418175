// SPDX-License-Identifier: GPL-2.0-or-later
#include "NoteReleaseDetector.h"

#include <algorithm>

#include "OrvantaLevels.h"
#include "PitchVoicing.h"

namespace orvanta::plugins {

namespace {
// A rise of this much over the span is a new note.
constexpr double riseDb = 3.0;
}

NoteReleaseDetector::NoteReleaseDetector(int span, int grace) : m_span(std::max(1, span)), m_grace(std::max(0, grace))
{
    reset();
}

void NoteReleaseDetector::reset()
{
    m_levels.assign(size_t(2 * m_span + 1), OrvantaLevels::floorDecibels);
    m_count = 0;
    m_sinceRise = 0;
}

double NoteReleaseDetector::levelAgo(int frames) const
{
    if (frames > m_count) return OrvantaLevels::floorDecibels;
    const long size = long(m_levels.size());
    return m_levels[size_t(((m_count - frames) % size + size) % size)];
}

double NoteReleaseDetector::held(double levelDb)
{
    const double level = std::max(levelDb, double(OrvantaLevels::floorDecibels));
    m_levels[size_t(m_count % long(m_levels.size()))] = level;
    const double recent = level - levelAgo(m_span);
    const double before = levelAgo(m_span) - levelAgo(2 * m_span);
    ++m_count;
    m_sinceRise = recent > riseDb ? 0 : m_sinceRise + 1;
    // A fall of many dB over the span is a release whatever the pace before.
    double held = PitchVoicing::notFallen(recent);
    if (m_sinceRise > m_grace) {
        // How much faster the level falls now than over the span before.
        const double faster = recent - std::min(before, 0.0);
        held = std::min(held, PitchVoicing::held(faster));
    }
    return held;
}

} // namespace orvanta::plugins
