// SPDX-License-Identifier: GPL-2.0-or-later
#include "OverviewBands.h"

#include "GridPicture.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace {

// The grids an overview prefers, most telling first.
int gridRank(const OutputResult &o)
{
    const std::string plugin = o.transform ? o.transform->plugin : "";
    const char *const preferred[] = {"ovspectrogramfftw", "ovspectrogramclient", "ovpowerspectrum",
                                     "ruzazizovev",       "ovspectrogramhost",   "ovharmonicspectrum"};
    for (int i = 0; i < 6; ++i) {
        if (plugin == preferred[i]
            && (o.descriptor.identifier == "magnitude" || o.descriptor.identifier == "spectrogram"))
            return i;
    }
    return 100;
}

}

OverviewBands OverviewBands::of(const RecordingResult &result)
{
    OverviewBands view;
    view.bands.push_back({Kind::Waveform, nullptr});
    const OutputResult *grid = nullptr;
    for (const OutputResult &o : result.outputs) {
        if (!GridPicture::isGrid(o) || o.features.empty()) continue;
        if (!grid || gridRank(o) < gridRank(*grid)) grid = &o;
    }
    if (grid) view.bands.push_back({Kind::Grid, grid});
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
