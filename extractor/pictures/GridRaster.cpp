// SPDX-License-Identifier: GPL-2.0-or-later
#include "GridRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ColourMap.h"
#include "FeatureTime.h"

namespace orvanta::extract {

namespace {

// For each row (top first), the bins that fill it: [first, last), or the
// one bin whose span holds the row when no centre falls inside it.
std::vector<std::pair<size_t, size_t>> rowBins(const BinAxis &bins, const AxisScale &scale, int height)
{
    std::vector<double> at(bins.size());
    // Worked out once per bin, since every row below scans all the bins.
    for (size_t b = 0; b < bins.size(); ++b) at[b] = bins.coordinate(b, scale);
    std::vector<std::pair<size_t, size_t>> rows(size_t(height), {0, 0});
    for (int r = 0; r < height; ++r) {
        // Row 0 is the top of the axis: with height 4 it covers 0.75 to 1, and row 3 covers 0 to
        // 0.25.
        const double top = 1.0 - double(r) / height, bottom = 1.0 - double(r + 1) / height;
        const double middle = (top + bottom) / 2;
        size_t first = bins.size(), last = 0, nearest = bins.size();
        double distance = INFINITY;
        for (size_t b = 0; b < at.size(); ++b) {
            // Bins off the axis, or with a NaN coordinate, can neither fill a row nor be its
            // nearest.
            if (!(at[b] >= 0 && at[b] <= 1)) continue;
            // Half open, so a centre on the border of two rows counts once, in the upper one.
            if (at[b] >= bottom && at[b] < top) {
                first = std::min(first, b);
                last = std::max(last, b + 1);
            }
            if (std::fabs(at[b] - middle) < distance) {
                distance = std::fabs(at[b] - middle);
                nearest = b;
            }
        }
        // Without any bin on the axis the row keeps its empty span {0, 0}, and its cells stay NaN.
        if (first < last) rows[size_t(r)] = {first, last};
        else if (nearest < bins.size()) rows[size_t(r)] = {nearest, nearest + 1};
    }
    return rows;
}

}

// Gives each column its first feature, or -1 for none, and in counts how many follow on from it.
// The constructor reads them as one consecutive run, so the features must be in time order.
std::vector<int> GridRaster::columnFeatures(const OutputResult &o, const AxisScale &time,
                                            std::vector<int> &counts) const
{
    // Each feature falls in one column; empty columns take the last feature
    // before them, up to a feature's spacing past it.
    std::vector<int> first(size_t(w), -1);
    counts.assign(size_t(w), 0);
    for (size_t i = 0; i < o.features.size(); ++i) {
        const double p = time.position(featureSeconds(o.features[i].timestamp));
        const int c = int(std::floor(p * w));
        if (c < 0 || c >= w) continue;
        if (first[size_t(c)] < 0) first[size_t(c)] = int(i);
        ++counts[size_t(c)];
    }
    // The mean distance between features, in columns: 101 features across the whole of an 800
    // column axis are 8 apart. A lone feature gets the full width and so repeats up to the right
    // edge.
    const double spacing = o.features.size() > 1 ? (time.position(featureSeconds(o.features.back().timestamp))
                                                    - time.position(featureSeconds(o.features.front().timestamp)))
                                                       / double(o.features.size() - 1) * w
                                                 : w;
    int last = -1, lastColumn = 0;
    for (int c = 0; c < w; ++c) {
        if (first[size_t(c)] >= 0) {
            // The last feature of the column's run is the one carried on, being the nearest in
            // time to the empty columns after it.
            last = first[size_t(c)] + counts[size_t(c)] - 1;
            lastColumn = c;
        } else if (last >= 0 && c - lastColumn <= std::max(1.0, std::ceil(spacing))) {
            first[size_t(c)] = last;
            counts[size_t(c)] = 1;
        }
    }
    return first;
}

// The members w and m_h must stay declared before m_cells, which is sized from them. Cells start
// as NaN and are only written where a finite value was found.
GridRaster::GridRaster(const OutputResult &o, const BinAxis &bins, const AxisScale &binScale, const AxisScale &time,
                       int width, int height)
    : w(std::max(1, width)), m_h(std::max(1, height)), m_cells(size_t(w) * size_t(m_h), NAN)
{
    std::vector<int> counts;
    const std::vector<int> first = columnFeatures(o, time, counts);
    const auto rows = rowBins(bins, binScale, m_h);
    for (int c = 0; c < w; ++c) {
        if (first[size_t(c)] < 0) continue;
        for (int r = 0; r < m_h; ++r) {
            const auto span = rows[size_t(r)];
            double sum = 0;
            long n = 0;
            // All values of the column's features within the row's bins go into one mean.
            for (int i = first[size_t(c)]; i < first[size_t(c)] + counts[size_t(c)]; ++i) {
                const auto &values = o.features[size_t(i)].values;
                // A feature may hold fewer values than there are bins, so its own size bounds the
                // loop too.
                for (size_t b = span.first; b < span.second && b < values.size(); ++b) {
                    // A single NaN or infinity would otherwise spoil the whole cell's mean.
                    if (!std::isfinite(values[b])) continue;
                    sum += values[b];
                    ++n;
                }
            }
            if (n) m_cells[size_t(r) * size_t(w) + size_t(c)] = float(sum / double(n));
        }
    }
}

GridRaster GridRaster::of(const OutputResult &o, const BinAxis &bins, const AxisScale &binScale, const AxisScale &time,
                          int width, int height)
{
    const GridDigest *digest = o.digest.get();
    // Asks for the width as the constructor will clamp it, so that both look up the same digest
    // columns.
    if (digest && digest->columnsFor(std::max(1, width)))
        return GridRaster(*digest, bins, binScale, time, width, height);
    return GridRaster(o, bins, binScale, time, width, height);
}

std::vector<std::vector<int>> GridRaster::columnSources(const GridDigest &d, const AxisScale &time) const
{
    std::vector<std::vector<int>> sources(static_cast<size_t>(w));
    const GridDigest::Columns *columns = d.columnsFor(w);
    // Empty lists for every column; the constructor tests the same pointer and then leaves all
    // cells NaN.
    if (!columns) return sources;
    for (int k = 0; k < columns->width; ++k) {
        if (!columns->features[size_t(k)]) continue;
        // The digest has its own time scale, so the column's centre goes to seconds and from there
        // onto the plot's axis. With equal spans and 800 columns in both, column 10 maps from 10.5
        // / 800 back to 10; the half keeps rounding at a column's edge from shifting it.
        const double centre = d.time().valueAt((k + 0.5) / columns->width);
        const int c = int(std::floor(time.position(centre) * w));
        if (c >= 0 && c < w) sources[size_t(c)].push_back(k);
    }
    // Empty columns repeat the one before them, up to a feature's spacing past it.
    const size_t n = d.featureCount();
    const double spacing =
        n > 1 ? (time.position(d.lastSeconds()) - time.position(d.firstSeconds())) / double(n - 1) * w : w;
    int lastColumn = -1;
    for (int c = 0; c < w; ++c) {
        // Unlike columnFeatures, this repeats the whole average of the last filled column, not its
        // last feature alone. Copied columns do not move lastColumn, so the reach is still
        // measured from real data.
        if (!sources[size_t(c)].empty()) lastColumn = c;
        else if (lastColumn >= 0 && c - lastColumn <= std::max(1.0, std::ceil(spacing)))
            sources[size_t(c)] = sources[size_t(lastColumn)];
    }
    return sources;
}

GridRaster::GridRaster(const GridDigest &d, const BinAxis &bins, const AxisScale &binScale, const AxisScale &time,
                       int width, int height)
    : w(std::max(1, width)), m_h(std::max(1, height)), m_cells(size_t(w) * size_t(m_h), NAN)
{
    const std::vector<std::vector<int>> sources = columnSources(d, time);
    const GridDigest::Columns *columns = d.columnsFor(w);
    const auto rows = rowBins(bins, binScale, m_h);
    for (int c = 0; c < w && columns; ++c) {
        for (int r = 0; r < m_h; ++r) {
            const auto span = rows[size_t(r)];
            double sum = 0;
            uint64_t n = 0;
            for (int k : sources[size_t(c)]) {
                // The sums lie one digest column after another, d.bins() of them to each.
                const size_t at = size_t(k) * d.bins();
                for (size_t b = span.first; b < span.second && b < d.bins(); ++b) {
                    // Sums and counts are added apart, so each value weighs the same: sums 10 of 2
                    // values and 30 of 3 give 40 / 5 = 8, where a mean of the two means would give
                    // 7.5.
                    sum += columns->sums[at + b];
                    n += columns->count(size_t(k), b);
                }
            }
            if (n) m_cells[size_t(r) * size_t(w) + size_t(c)] = float(sum / double(n));
        }
    }
}

ValueRange GridRaster::rangeOf(const OutputResult &o, bool decibels)
{
    size_t total = 0;
    for (const auto &f : o.features) total += f.values.size();
    // The digest sampled the values as they came: the very sample below
    // when its stride is the one their count gives.
    const GridDigest *digest = o.digest.get();
    // Without features there is nothing to sample here, so the digest's range is taken whatever
    // its stride.
    if (digest && (o.features.empty() || GridDigest::sampleStride(total) == digest->stride())) {
        const GridDigest::Range kept = digest->range(decibels, [&] {
            const ValueRange made = ValueRange::forGrid(digest->rangeSample(), decibels);
            return GridDigest::Range{made.low, made.high, made.powerDecibels};
        });
        ValueRange range;
        range.low = kept.low;
        range.high = kept.high;
        range.powerDecibels = kept.powerDecibels;
        return range;
    }
    const size_t most = size_t(1) << 22;
    const size_t stride = size_t(GridDigest::sampleStride(total));
    std::vector<float> sample;
    // Only a reservation: the cap limits the memory asked for up front, and the one extra place is
    // for the highest value added at the end.
    sample.reserve(std::min(total, most + 1));
    float highest = -INFINITY;
    size_t k = 0;
    for (const auto &f : o.features) {
        for (float v : f.values) {
            if (std::isfinite(v)) highest = std::max(highest, v);
            // k runs on across features, so the stride does not restart with each one, and it
            // counts values that are not finite as well.
            if (k++ % stride == 0) sample.push_back(v);
        }
    }
    // The greatest value counts for decibels even when the sample misses it.
    if (std::isfinite(highest)) sample.push_back(highest);
    return ValueRange::forGrid(sample, decibels);
}

// The caller owns the returned surface and must destroy it.
cairo_surface_t *GridRaster::image(const ValueRange &range) const
{
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, m_h);
    // Cairo needs a flush before its pixels are written directly, and cairo_surface_mark_dirty
    // afterwards to notice the change.
    cairo_surface_flush(surface);
    unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int r = 0; r < m_h; ++r) {
        // Rows are stepped by Cairo's stride in bytes, which need not be four times the width.
        auto *row = reinterpret_cast<uint32_t *>(data + size_t(r) * size_t(stride));
        for (int c = 0; c < w; ++c) {
            const float v = at(c, r);
            if (std::isnan(v)) {
                row[c] = 0;
                continue;
            }
            const ColourMap::Rgb rgb = ColourMap::at(range.position(v));
            // ARGB32 holds colours premultiplied by alpha; at full alpha they go in unchanged, so
            // {68, 1, 84} becomes 0xff440154.
            row[c] = 0xff000000u | uint32_t(rgb.r) << 16 | uint32_t(rgb.g) << 8 | uint32_t(rgb.b);
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

} // namespace orvanta::extract
