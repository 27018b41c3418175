// SPDX-License-Identifier: GPL-2.0-or-later
#include "Waveform.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

// Folds source column i into column i * columns / size, keeping the extremes: of 4 columns made 2,
// the first two share column 0. As columns are only ever merged, each result column receives at
// least one source and no starting infinity remains.
Waveform Waveform::reduced(size_t columns) const
{
    if (columns == 0) return {};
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
