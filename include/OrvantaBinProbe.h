// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_BIN_PROBE_H
#define ORVANTA_BIN_PROBE_H

#include <vector>

namespace orvanta {

// The magnitudes of a few bins of the N-point transform of a windowed
// block placed in zero-phase order (as OrvantaWindower::windowNonCausal
// places it), by a direct sum over the block's samples: for a handful of
// bins far cheaper than the whole transform, and as exact.
class OrvantaBinProbe
{
public:
    // Bins to read of an n-point transform of blocks of count samples
    // weighted by window (count values). A bin outside 0 .. n-1 reads 0.
    void prepare(const std::vector<int> &bins, int n, int count, const double *window);

    // The bins' magnitudes for one block of count samples.
    void magnitudes(const float *block, std::vector<double> &out) const;

private:
    std::vector<int> m_bins;
    int m_first = 0;               // the block's first sample that is used
    int m_used = 0;                // how many are used (at most n)
    std::vector<double> m_weights; // window × cosine and window × sine, bin by bin
};

} // namespace orvanta

#endif
