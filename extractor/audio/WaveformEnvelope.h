// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WAVEFORM_ENVELOPE_H
#define ORVANTA_WAVEFORM_ENVELOPE_H

#include <cstdint>
#include <vector>

#include "Waveform.h"

namespace orvanta::extract {

// Gathers the waveform of a number F of frames while they are read, in
// memory of a fixed size however long the recording: frame f falls in
// column f * N / F of N = min(Waveform::finest, F). The columns depend on
// F, so it must be known before the first frame comes.
class WaveformEnvelope
{
public:
    // frames: how many frames are to come (none for 0 or less).
    WaveformEnvelope(int channels, int64_t frames);

    // The next frames, interleaved.
    void add(const float *interleaved, long frames);
    // The same from one array per channel.
    void addPlanar(const float *const *channels, long frames);

    // Whether exactly the frames announced have come.
    bool complete() const { return m_expected > 0 && m_added == m_expected; }
    // Their waveform; empty unless complete.
    Waveform waveform() const;

private:
    template <typename SampleAt>
    void addFrames(long frames, SampleAt sampleAt);

    int m_channels;
    int64_t m_expected;
    int64_t m_added = 0;
    std::vector<float> m_low, m_high;
};

} // namespace orvanta::extract

#endif
