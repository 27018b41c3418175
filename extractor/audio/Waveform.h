// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WAVEFORM_H
#define ORVANTA_WAVEFORM_H

#include <cstddef>
#include <vector>

namespace orvanta::extract {

// The analysed part of a recording as the lowest and highest finite sample
// (over all channels) of each of a number of columns; a column holding no
// finite sample is 0 to 0. WaveformEnvelope gathers it while the audio is
// read for the analysis.
struct Waveform {
    std::vector<float> low, high;

    // This waveform in fewer columns (none for 0).
    Waveform reduced(size_t columns) const;

    // The most columns kept: the overview and the page draw fewer.
    static const size_t finest = 8192;
};

} // namespace orvanta::extract

#endif
