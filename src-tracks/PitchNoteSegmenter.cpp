// SPDX-License-Identifier: GPL-2.0-or-later
#include "PitchNoteSegmenter.h"

#include <cmath>

namespace orvanta::plugins {

// Joins consecutive voiced frames of nearly steady pitch into notes. A frame that is unvoiced, out
// of sequence or too far in pitch closes the open run, which becomes a note only if it has enough
// frames. Call finish after the last frame, or the open run is never emitted.
PitchNoteSegmenter::PitchNoteSegmenter(long shortest, double tolerance) : m_shortest(shortest), m_tolerance(tolerance)
{
    reset();
}

void PitchNoteSegmenter::reset()
{
    m_first = -1;
    m_last = -1;
    m_semitones = 0.0;
    m_count = 0;
}

void PitchNoteSegmenter::close(std::vector<PitchNote> &notes)
{
    if (m_first >= 0 && m_count >= m_shortest) {
        // Averages in semitones about 440 Hz, so a mean of 12 gives 880 Hz.
        notes.push_back({m_first, m_last - m_first + 1, 440.0 * std::exp2(m_semitones / m_count / 12.0)});
    }
    reset();
}

void PitchNoteSegmenter::add(long frame, bool voiced, double hz, std::vector<PitchNote> &notes)
{
    // Also turns away a NaN frequency, before the logarithm.
    if (!voiced || !(hz > 0)) {
        close(notes);
        return;
    }
    const double semitones = 12.0 * std::log2(hz / 440.0);
    if (m_first >= 0 && (frame != m_last + 1 || std::fabs(semitones - m_semitones / m_count) > m_tolerance))
        close(notes);
    if (m_first < 0) m_first = frame;
    m_last = frame;
    m_semitones += semitones;
    ++m_count;
}

void PitchNoteSegmenter::finish(std::vector<PitchNote> &notes) { close(notes); }

} // namespace orvanta::plugins
