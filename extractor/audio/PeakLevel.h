// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PEAK_LEVEL_H
#define ORVANTA_PEAK_LEVEL_H

#include <atomic>
#include <cstdint>
#include <string>

namespace orvanta::extract {

// The largest magnitude of the finite samples of frames [first, end) of a
// file (end < 0: to its end), read in a pass of its own: what a recording
// is divided by to bring it to full scale before it is analysed.
class PeakLevel
{
public:
    // False with a reason when the file cannot be read; a set stop flag
    // ends the pass ("interrupted").
    static bool ofFile(const std::string &path, int64_t first, int64_t end, float &peak, std::string &error,
                       const std::atomic<bool> *stop = nullptr);

    // The same over interleaved samples in memory.
    static float of(const float *samples, size_t count);

    // Brings samples to full scale: each divided by the peak (none for a
    // silent recording), so that the peak itself becomes exactly 1.
    static void scale(float *samples, size_t count, float peak);
};

} // namespace orvanta::extract

#endif
