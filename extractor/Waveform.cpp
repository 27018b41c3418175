// SPDX-License-Identifier: GPL-2.0-or-later
#include "Waveform.h"

#include <algorithm>
#include <cmath>

#include "AudioFile.h"

namespace orvanta::extract {

namespace {

// Builds the low and high sample envelope of a recording's analysed part by decoding its audio
// again from the source. Waveform::of asks for it at the finest resolution, keeps the result per
// thread under the recording's source, start, length and checksum, and has reduced() fold it down
// to the width wanted. Calls with different widths for one recording therefore share a single
// decode.
Waveform read(const RecordingResult &result, size_t columns)
{
    Waveform w;
    AudioFile file;
    if (result.source.empty() || result.frames <= 0 || !file.open(result.source)) return w;
    const int channels = std::max(1, file.channels());
    // No more columns than frames, so that each column is given at least one frame.
    columns = std::max<size_t>(1, std::min<size_t>(columns, size_t(result.frames)));
    // Starting from an inverted range lets the first finite sample set both ends; a column left
    // inverted had none, which the last loop looks for.
    w.low.assign(columns, INFINITY);
    w.high.assign(columns, -INFINITY);
    std::vector<float> block;
    int64_t at = 0;   // frames read from the file's start
    const int64_t end = result.startFrame + result.frames;
    while (at < end) {
        const long got = file.read(block, long(std::min<int64_t>(65536, end - at)));
        if (got <= 0) break;
        for (long f = 0; f < got; ++f) {
            const int64_t frame = at + f - result.startFrame;
            // Reading begins at the file's first frame, so those before the analysed part are
            // decoded and dropped.
            if (frame < 0) continue;
            // With 100000 frames in 8192 columns, frame 99999 falls in 99999 * 8192 / 100000 =
            // 8191, the last column.
            const size_t c = size_t(frame * int64_t(columns) / result.frames);
            for (int ch = 0; ch < channels; ++ch) {
                const float v = block[size_t(f) * size_t(channels) + size_t(ch)];
                if (!std::isfinite(v)) continue;
                w.low[c] = std::min(w.low[c], v);
                w.high[c] = std::max(w.high[c], v);
            }
        }
        at += got;
    }
    for (size_t c = 0; c < columns; ++c) {
        if (w.low[c] > w.high[c]) w.low[c] = w.high[c] = 0;
    }
    return w;
}

}

Waveform Waveform::of(const RecordingResult &result, size_t columns)
{
    thread_local std::string keptSource;
    thread_local int64_t keptStart = -1, keptFrames = -1;
    thread_local uint32_t keptChecksum = 0;
    thread_local Waveform kept;
    if (keptSource != result.source || keptStart != result.startFrame || keptFrames != result.frames
        || keptChecksum != result.checksum) {
        kept = read(result, finest);
        keptSource = result.source;
        keptStart = result.startFrame;
        keptFrames = result.frames;
        keptChecksum = result.checksum;
    }
    return kept.reduced(columns);
}

Waveform Waveform::reduced(size_t columns) const
{
    // Never stretches: a request as wide or wider gets a copy as it is. An empty waveform also
    // leaves here, before the division by its size.
    if (columns >= low.size()) return *this;
    Waveform w;
    w.low.assign(columns, INFINITY);
    w.high.assign(columns, -INFINITY);
    for (size_t i = 0; i < low.size(); ++i) {
        const size_t c = i * columns / low.size();
        w.low[c] = std::min(w.low[c], low[i]);
        w.high[c] = std::max(w.high[c], high[i]);
    }
    return w;
}

} // namespace orvanta::extract
