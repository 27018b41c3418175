// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef MUSIC_SIGNAL_H
#define MUSIC_SIGNAL_H

#include <vector>

// Deterministic, music-like test audio: decaying harmonic notes, chords and
// a little noise, at 44100 Hz.
std::vector<float> musicSignal(double seconds, int rate = 44100);

#endif
