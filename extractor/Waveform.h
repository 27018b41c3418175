// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WAVEFORM_H
#define ORVANTA_WAVEFORM_H

#include <string>
#include <vector>

#include "RecordingResult.h"

namespace orvanta::extract {

// The analysed part of a recording read again and reduced to the lowest
// and highest sample (over all channels) of each of a number of columns.
struct Waveform {
    std::vector<float> low, high;

    // Empty when the audio cannot be read again (samples from memory, a
    // file gone since). The last recording read on a thread is kept, so a
    // run's picture and page read it once.
    static Waveform of(const RecordingResult &result, size_t columns);

    // This waveform in fewer columns.
    Waveform reduced(size_t columns) const;

    // The finest envelope kept.
    static const size_t finest = 8192;
};

} // namespace orvanta::extract

#endif
