// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef NOTE_RELEASE_DETECTOR_H
#define NOTE_RELEASE_DETECTOR_H

#include <vector>

namespace orvanta::plugins {

// Whether the sounding note is still held, from the level of each frame: a
// note is released when its level falls steeply, or starts to fall faster
// than it did (a damper or a release envelope), not when it decays
// steadily as a struck note does; and a sustained note (one that held a
// steady level after its attack) whose level then keeps falling fast over
// a longer span has ended, however gently it started to fall: it is a
// reverberant tail, which falls 60 dB in the room's reverberation time. A
// struck note falls from its attack on, never steady, and is left to the
// tests of pace. A short grace after each rise (a new note) lets a struck
// note's first decay set the pace.
class NoteReleaseDetector
{
public:
    // span: the frames over which a fall is measured; grace: the frames
    // after a rise in which no release is found; decaySpan: the frames over
    // which steadiness and a sustained decay are measured (none if 0).
    NoteReleaseDetector(int span = 7, int grace = 15, int decaySpan = 0);

    void reset();

    // The next frame's level in dB; how likely the note is still held.
    double held(double levelDb);

private:
    double levelAgo(int frames) const;
    // The mean level of `frames` frames, the newest `from` frames ago.
    double meanLevel(int from, int frames) const;

    int m_span;
    int m_grace;
    int m_decaySpan;
    std::vector<double> m_levels; // a ring of the last max(2·span, decaySpan) + 1 levels
    long m_count;
    long m_sinceRise;
    bool m_sustained; // the note has held a steady level since its attack
};

} // namespace orvanta::plugins

#endif
