// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WORKING_RATE_H
#define ORVANTA_WORKING_RATE_H

#include <cstdint>
#include <string>
#include <vector>

struct SwrContext;

namespace orvanta::extract {

// Converts a recording's samples to another rate on their way to a
// transform, for a plugin whose analysis holds only at ordinary rates.
// The conversion keeps time: a sample at t seconds comes out at t seconds,
// and a recording of n frames comes out as framesAt(n) frames.
class WorkingRate
{
public:
    WorkingRate() = default;
    ~WorkingRate();
    WorkingRate(const WorkingRate &) = delete;
    WorkingRate &operator=(const WorkingRate &) = delete;

    // Prepares the conversion; false with a reason when it cannot be made.
    bool start(int channels, int fromRate, int toRate, std::string &error);

    int fromRate() const { return m_from; }
    int toRate() const { return m_to; }
    // A count of frames at the recording's rate, at the working rate.
    int64_t framesAt(int64_t frames) const;

    // Converts frames, interleaved, and returns the converted frames
    // (interleaved) that are ready; the filter holds a few back.
    const std::vector<float> &convert(const float *interleaved, long frames);
    // The same from one array per channel.
    const std::vector<float> &convertPlanar(const float *const *channelData, long frames);
    // The frames held back, once the input has ended.
    const std::vector<float> &drain();

private:
    const std::vector<float> &run(const float *interleaved, long frames);

    SwrContext *m_context = nullptr;
    int m_channels = 0;
    int m_from = 0;
    int m_to = 0;
    std::vector<float> m_interleavedCopy;
    std::vector<float> m_converted;
};

} // namespace orvanta::extract

#endif
