// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TESTS_PLANAR_BLOCK_H
#define ORVANTA_TESTS_PLANAR_BLOCK_H

#include <vector>

// Frames start to start + frames of interleaved samples, a buffer a channel,
// with the pointers a planar reader takes.
struct PlanarBlock {
    PlanarBlock(const std::vector<float> &interleaved, int channelCount, long start, long frames)
        : m_channels(size_t(channelCount), std::vector<float>(size_t(frames), 0.0f))
    {
        for (int c = 0; c < channelCount; ++c) {
            for (long i = 0; i < frames; ++i)
                m_channels[size_t(c)][size_t(i)] = interleaved[size_t((start + i) * channelCount + c)];
            m_pointers.push_back(m_channels[size_t(c)].data());
        }
    }
    const float *const *pointers() const { return m_pointers.data(); }

private:
    std::vector<std::vector<float>> m_channels;
    std::vector<const float *> m_pointers;
};

#endif
