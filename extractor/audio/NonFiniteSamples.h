// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_NON_FINITE_SAMPLES_H
#define ORVANTA_NON_FINITE_SAMPLES_H

#include <cstdint>
#include <string>

namespace orvanta::extract {

// NaN and infinite samples in a recording. Plugins turn one of them into
// whole outputs of NaN or no onsets at all, without a word, so a
// recording that holds any is refused unless the user asks for them to
// be read as 0.
class NonFiniteSamples
{
public:
    enum class Policy { Refuse, Zero };

    // Tallies the non-finite samples among frames of interleaved samples,
    // the first of them frame firstFrame of the recording; with replace
    // set, they become 0. Returns whether there were any.
    bool scan(float *interleaved, long frames, int channels, int64_t firstFrame, bool replace);
    // The same for frames that stay as they are.
    bool scan(const float *samples, long count, int64_t firstFrame);

    uint64_t count() const { return m_total; }
    int64_t firstFrame() const { return m_first; }

    // "3 non-finite samples, the first at 4.213 s".
    std::string describe(int rate) const;

private:
    void note(int64_t frame);

    uint64_t m_total = 0;
    int64_t m_first = -1;
};

} // namespace orvanta::extract

#endif
