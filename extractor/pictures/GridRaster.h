// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_GRID_RASTER_H
#define ORVANTA_GRID_RASTER_H

#include <vector>

#include <cairo.h>

#include "AxisScale.h"
#include "BinAxis.h"
#include "RecordingResult.h"
#include "ValueRange.h"

namespace orvanta::extract {

// A grid output resampled onto the pixels of a plot: a column averages the
// features whose times fall in it (or repeats the last one before it when
// features are sparser than pixels), a row averages the bins whose centres
// fall in it (or repeats the bin it lies in when bins are taller).
class GridRaster
{
public:
    GridRaster(const OutputResult &output, const BinAxis &bins, const AxisScale &binScale, const AxisScale &time,
               int width, int height);
    // The same from a digest's columns of this width: a column averages
    // the values of the digest's columns whose spans centre in it.
    GridRaster(const GridDigest &digest, const BinAxis &bins, const AxisScale &binScale, const AxisScale &time,
               int width, int height);
    // From the output's digest when it has columns for this width (it has
    // more features than the widest picture has columns), else from its
    // features.
    static GridRaster of(const OutputResult &output, const BinAxis &bins, const AxisScale &binScale,
                         const AxisScale &time, int width, int height);

    int width() const { return w; }
    int height() const { return m_h; }
    // Row 0 at the top; NaN where no value falls.
    float at(int column, int row) const { return m_cells[size_t(row) * size_t(w) + size_t(column)]; }

    // The colour range of the output's values (a sample of them, for very
    // large grids, every stride-th value: the digest's sample when it has
    // one): see ValueRange::forGrid.
    static ValueRange rangeOf(const OutputResult &output, bool decibels);

    // The raster in colours of the map over range; NaN cells are left clear.
    cairo_surface_t *image(const ValueRange &range) const;

private:
    std::vector<int> columnFeatures(const OutputResult &output, const AxisScale &time, std::vector<int> &counts) const;
    // For each column, the digest's columns it averages.
    std::vector<std::vector<int>> columnSources(const GridDigest &digest, const AxisScale &time) const;

    int w, m_h;
    std::vector<float> m_cells;
};

} // namespace orvanta::extract

#endif
