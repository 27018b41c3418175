// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PITCH_NOTE_SEGMENTER_H
#define PITCH_NOTE_SEGMENTER_H

#include <vector>

namespace orvanta::plugins {

// A note of a pitch track: its first frame, its length in frames and its
// pitch (the mean of its frames' pitches in semitones, as a frequency).
struct PitchNote {
    long firstFrame;
    long frames;
    double hz;
};

// Notes from a decided pitch track, frame by frame: a note runs while
// frames stay voiced and within `tolerance` semitones of the note's mean
// pitch; a frame outside it starts the next note. Runs shorter than
// `shortest` frames (a stray frame between notes) are not notes.
class PitchNoteSegmenter
{
public:
    explicit PitchNoteSegmenter(long shortest = 3, double tolerance = 0.6);

    void reset();

    // The next frame, voiced at hz or not; appends a note that ends.
    void add(long frame, bool voiced, double hz, std::vector<PitchNote> &notes);

    // Ends the note that is sounding, if any.
    void finish(std::vector<PitchNote> &notes);

private:
    void close(std::vector<PitchNote> &notes);

    long m_shortest;
    double m_tolerance;
    long m_first;       // the note's first frame, -1 for none
    long m_last;        // its last frame
    double m_semitones; // the sum of its frames' pitches, in semitones
    long m_count;
};

} // namespace orvanta::plugins

#endif
