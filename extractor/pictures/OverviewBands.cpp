// SPDX-License-Identifier: GPL-2.0-or-later
#include "OverviewBands.h"

#include "GridPicture.h"
#include "OutputKind.h"
#include "ResultView.h"

namespace orvanta::extract {

namespace {

// The grids an overview prefers, most telling first: a spectrogram in Hz
// reads at a glance, a spectrum of notes next, bins of no frequency last.
int gridRank(const ResultContext &c, const OutputResult &o)
{
    const BinAxis bins = ResultView::binsOf(c, o);
    // Only Hz bins are split by spacing: evenly spaced ones rank 0, others 1, both ahead of notes.
    if (bins.labelling() == BinAxis::Labels::Hertz) return bins.linearBins() ? 0 : 1;
    return bins.labelling() == BinAxis::Labels::Notes ? 2 : 3;
}

}

// The bands point into the context's result, so that result must outlive them and its outputs must
// not be moved.
OverviewBands OverviewBands::of(const ResultContext &c)
{
    const RecordingResult &result = c.result;
    OverviewBands view;
    // Added whatever the outputs are, so there is always at least one band.
    view.bands.push_back({Kind::Waveform, nullptr});
    const OutputResult *grid = nullptr;
    int gridRanked = 0;
    for (const OutputResult &o : result.outputs) {
        // A grid without features would leave its band blank, so it cannot displace one that has
        // some.
        if (!GridPicture::isGrid(o) || o.features.empty()) continue;
        const int rank = gridRank(c, o);
        // An equal rank does not replace the choice: ranks 2, 0, 0 select the second output.
        // gridRanked means nothing until grid is set.
        if (grid && rank >= gridRanked) continue;
        grid = &o;
        gridRanked = rank;
    }
    if (grid) view.bands.push_back({Kind::Grid, grid});
    // A second pass, since the grid must be settled before any band that follows it; these bands
    // keep the order of the outputs.
    for (const OutputResult &o : result.outputs) {
        switch (OutputKinds::of(o)) {
        case OutputKind::Events:
        case OutputKind::Segments:
            view.bands.push_back({Kind::Onsets, &o});
            break;
        case OutputKind::Pitch:
            view.bands.push_back({Kind::Pitch, &o});
            break;
        case OutputKind::Curve:
            view.bands.push_back({Kind::Curve, &o});
            break;
        default:
            break;
        }
    }
    return view;
}

} // namespace orvanta::extract
