// SPDX-License-Identifier: GPL-2.0-or-later
#include "WaveformEnvelope.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

WaveformEnvelope::WaveformEnvelope(int channels, int64_t frames)
    : m_channels(std::max(0, channels)), m_expected(std::max<int64_t>(0, frames))
{
    const size_t columns = size_t(std::min<int64_t>(int64_t(Waveform::finest), m_expected));
    m_low.assign(columns, INFINITY);
    m_high.assign(columns, -INFINITY);
}

void WaveformEnvelope::add(const float *interleaved, long frames)
{
    const size_t stride = size_t(m_channels);
    addFrames(frames, [&](long f, int ch) { return interleaved[size_t(f) * stride + size_t(ch)]; });
}

void WaveformEnvelope::addPlanar(const float *const *channels, long frames)
{
    addFrames(frames, [&](long f, int ch) { return channels[ch][f]; });
}

// A column's run of frames at a time; non-finite samples are passed over.
// Frames past those announced are counted, not kept.
template <typename SampleAt>
void WaveformEnvelope::addFrames(long frames, SampleAt sampleAt)
{
    const int64_t columns = int64_t(m_low.size());
    long done = 0;
    while (done < frames && m_added < m_expected) {
        const int64_t c = m_added * columns / m_expected;
        // The first frame of the next column: the first f with f * columns / expected > c.
        const int64_t next = ((c + 1) * m_expected + columns - 1) / columns;
        const long run = long(std::min<int64_t>(frames - done, next - m_added));
        float low = m_low[size_t(c)], high = m_high[size_t(c)];
        for (long f = done; f < done + run; ++f) {
            for (int ch = 0; ch < m_channels; ++ch) {
                const float v = sampleAt(f, ch);
                if (!std::isfinite(v)) continue;
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
        m_low[size_t(c)] = low;
        m_high[size_t(c)] = high;
        done += run;
        m_added += run;
    }
    if (done < frames) m_added += frames - done;
}

Waveform WaveformEnvelope::waveform() const
{
    Waveform w;
    if (!complete()) return w;
    w.low = m_low;
    w.high = m_high;
    // A column of no finite sample.
    for (size_t c = 0; c < w.low.size(); ++c) {
        if (w.low[c] > w.high[c]) w.low[c] = w.high[c] = 0;
    }
    return w;
}

} // namespace orvanta::extract
