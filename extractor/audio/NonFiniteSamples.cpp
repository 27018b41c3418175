// SPDX-License-Identifier: GPL-2.0-or-later
#include "NonFiniteSamples.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace orvanta::extract {

namespace {

// Whether any of the samples is NaN or infinite: all exponent bits set.
// Branch-free, so that the common case of none runs in vectors.
bool anyNonFinite(const float *samples, size_t count)
{
    uint32_t found = 0;
    for (size_t i = 0; i < count; ++i) {
        uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        found |= uint32_t((bits & 0x7f800000u) == 0x7f800000u);
    }
    return found != 0;
}

}

// Counts samples, not frames: two bad channels of one frame add 2. The comparison keeps the
// earliest frame even if chunks are scanned out of order.
void NonFiniteSamples::note(int64_t frame)
{
    if (m_first < 0 || frame < m_first) m_first = frame;
    ++m_total;
}

bool NonFiniteSamples::scan(float *interleaved, long frames, int channels, int64_t firstFrame, bool replace)
{
    const size_t n = size_t(frames) * size_t(channels);
    // The fast test over the whole chunk comes first, so the slower loop that locates each sample
    // runs only where there is one to find.
    if (!anyNonFinite(interleaved, n)) return false;
    const uint64_t before = m_total;
    for (size_t i = 0; i < n; ++i) {
        if (std::isfinite(interleaved[i])) continue;
        // The division drops the channel: with 2 channels and firstFrame 1000, index 5 lies in
        // frame 1002.
        note(firstFrame + int64_t(i / size_t(channels)));
        if (replace) interleaved[i] = 0.0f;
    }
    return m_total > before;
}

// Each sample counts as one frame here, so this suits a single channel's array.
bool NonFiniteSamples::scan(const float *samples, long count, int64_t firstFrame)
{
    if (count <= 0 || !anyNonFinite(samples, size_t(count))) return false;
    const uint64_t before = m_total;
    for (long i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i])) note(firstFrame + i);
    }
    return m_total > before;
}

std::string NonFiniteSamples::describe(int rate) const
{
    char text[160];
    // Meaningful only after a scan has found something, since m_first is -1 until then.
    const double seconds = rate > 0 ? double(m_first) / rate : 0.0;
    if (m_total == 1) std::snprintf(text, sizeof text, "1 non-finite sample, at %.3f s", seconds);
    else
        std::snprintf(text, sizeof text, "%llu non-finite samples, the first at %.3f s",
                      static_cast<unsigned long long>(m_total), seconds);
    return text;
}

} // namespace orvanta::extract
