// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_OVERVIEW_BANDS_H
#define ORVANTA_OVERVIEW_BANDS_H

#include <vector>

#include "RecordingResult.h"
#include "ResultContext.h"

namespace orvanta::extract {

// What a recording's overview shows, one band each on a shared time axis:
// the waveform, the run's spectrogram, then every onset, pitch and curve
// output. The picture and the page show the same. Of several grids the
// overview shows the one whose bins are frequencies evenly spaced in Hz,
// else spaced otherwise, else notes, else any; the first of equals.
struct OverviewBands {
    enum class Kind { Waveform, Grid, Onsets, Pitch, Curve };
    struct Band {
        Kind kind;
        const OutputResult *output; // null for the waveform
    };
    std::vector<Band> bands;

    static OverviewBands of(const ResultContext &context);
};

} // namespace orvanta::extract

#endif
