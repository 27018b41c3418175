// SPDX-License-Identifier: GPL-2.0-or-later
#include "PeakLevel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "AudioFile.h"

namespace orvanta::extract {

// Finds the largest finite magnitude in a range of a file's frames, and divides samples by such a
// peak. The file is read from its beginning in chunks, and frames before the range are decoded but
// not measured. The stop flag is polled once per chunk.
bool PeakLevel::ofFile(const std::string &path, int64_t first, int64_t end, float &peak, std::string &error,
                       const std::atomic<bool> *stop)
{
    AudioFile file;
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    const int channels = file.channels();
    std::vector<float> chunk;
    int64_t position = 0;
    peak = 0;
    while (end < 0 || position < end) {
        if (stop && stop->load()) {
            error = "interrupted";
            return false;
        }
        const long got = file.read(chunk, 16384);
        if (got < 0) {
            error = "read error: " + file.error();
            return false;
        }
        if (got == 0) break;
        const int64_t from = std::max<int64_t>(first, position);
        // With first 20000, the chunk covering 16384 to 32768 is measured from 20000, an offset of
        // 3616 frames.
        const int64_t to = end < 0 ? position + got : std::min<int64_t>(end, position + got);
        const int64_t chunkStart = position;
        position += got;
        if (to <= from) continue;
        const size_t offset = size_t(from - chunkStart) * size_t(channels);
        peak = std::max(peak, of(chunk.data() + offset, size_t(to - from) * size_t(channels)));
    }
    return true;
}

float PeakLevel::of(const float *samples, size_t count)
{
    float peak = 0;
    for (size_t i = 0; i < count; ++i) {
        // An infinite peak would make scale turn every finite sample into 0.
        if (std::isfinite(samples[i])) peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

void PeakLevel::scale(float *samples, size_t count, float peak)
{
    // Written as a negation so that a NaN peak is turned away along with 0, the peak of silence.
    if (!(peak > 0)) return;
    for (size_t i = 0; i < count; ++i) samples[i] /= peak;
}

} // namespace orvanta::extract
