// SPDX-License-Identifier: GPL-2.0-or-later
#include "WorkingRate.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace orvanta::extract {

// Resamples interleaved float audio through a libswresample context that start creates and the
// destructor frees. Blocks go in through convert or convertPlanar, which interleaves them first,
// and drain fetches the rest after the last block. All three end in run and return the same
// buffer, which the next call overwrites, so its contents must be used before then.
WorkingRate::~WorkingRate() { swr_free(&m_context); }

bool WorkingRate::start(int channelCount, int fromRate, int toRate, std::string &error)
{
    swr_free(&m_context);
    m_channels = channelCount;
    m_from = fromRate;
    m_to = toRate;
    AVChannelLayout layout;
    av_channel_layout_default(&layout, m_channels);
    int code = swr_alloc_set_opts2(&m_context, &layout, AV_SAMPLE_FMT_FLT, m_to, &layout, AV_SAMPLE_FMT_FLT, m_from, 0,
                                   nullptr);
    if (code >= 0) code = swr_init(m_context);
    av_channel_layout_uninit(&layout);
    if (code < 0) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {0};
        av_strerror(code, text, sizeof text);
        error = "cannot convert " + std::to_string(m_from) + " Hz to " + std::to_string(m_to) + " Hz: " + text;
        // This leaves the context null, so run returns no frames after a failed start.
        swr_free(&m_context);
        return false;
    }
    return true;
}

// 1000 frames from 96000 Hz to 44100 Hz are 459.375, hence 460. Before start the count comes back
// unchanged.
int64_t WorkingRate::framesAt(int64_t frames) const
{
    // Rounded up, as the converter's output is once drained.
    return m_from > 0 ? (frames * m_to + m_from - 1) / m_from : frames;
}

const std::vector<float> &WorkingRate::convert(const float *interleaved, long frames)
{
    return run(interleaved, frames);
}

const std::vector<float> &WorkingRate::convertPlanar(const float *const *channelData, long frames)
{
    m_interleavedCopy.resize(size_t(frames) * size_t(m_channels));
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < m_channels; ++c)
            m_interleavedCopy[size_t(i) * size_t(m_channels) + size_t(c)] = channelData[c][i];
    }
    return run(m_interleavedCopy.data(), frames);
}

const std::vector<float> &WorkingRate::drain() { return run(nullptr, 0); }

const std::vector<float> &WorkingRate::run(const float *interleaved, long frames)
{
    m_converted.clear();
    if (!m_context) return m_converted;
    // An upper bound that includes what the filter still holds; the buffer is cut to the true
    // count after the conversion.
    const int room = swr_get_out_samples(m_context, int(frames));
    if (room <= 0) return m_converted;
    m_converted.resize(size_t(room) * size_t(m_channels));
    auto *target = reinterpret_cast<uint8_t *>(m_converted.data());
    const auto *source = reinterpret_cast<const uint8_t *>(interleaved);
    // A null source tells swr_convert that the input has ended and makes it give out the frames it
    // held back.
    const int got = swr_convert(m_context, &target, room, interleaved ? &source : nullptr, int(frames));
    m_converted.resize(got > 0 ? size_t(got) * size_t(m_channels) : 0);
    return m_converted;
}

} // namespace orvanta::extract
