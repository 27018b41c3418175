// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef NOTE_RELEASE_DETECTOR_H
#define NOTE_RELEASE_DETECTOR_H

#include <vector>

namespace orvanta::plugins {

// Whether the sounding note is still held, from the level of each frame: a
// note is released when its level falls steeply, or starts to fall faster
// than it did (a damper or a release envelope), not when it decays
// steadily as a struck note does. A short grace after each rise (a new
// note) lets a struck note's first decay set the pace.
class NoteReleaseDetector
{
public:
    // span: the frames over which a fall is measured; grace: the frames
    // after a rise in which no release is found.
    NoteReleaseDetector(int span = 7, int grace = 15);

    void reset();

    // The next frame's level in dB; how likely the note is still held.
    double held(double levelDb);

private:
    double levelAgo(int frames) const;

    int m_span;
    int m_grace;
    std::vector<double> m_levels; // a ring of the last 2·span + 1 levels
    long m_count;
    long m_sinceRise;
};

} // namespace orvanta::plugins

#endif
