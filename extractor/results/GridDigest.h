// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_GRID_DIGEST_H
#define ORVANTA_GRID_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

#include "AxisScale.h"

namespace orvanta::extract {

// A grid output reduced as its features arrive, to what its pictures draw
// of it. The first features are held as they are, as many as the widest
// picture has columns: a grid of no more is drawn from them. Past that, for
// each width a picture draws the grid at, per column and bin the sum and
// count of the finite values whose feature falls in that column (their
// mean); and the sample of values the colour range is taken from. Columns
// divide the time span given at the start, as the pictures divide the
// recording's span: a feature at position p of it falls in column
// floor(p * width).
class GridDigest
{
public:
    struct Columns {
        int width = 0;
        size_t bins = 0;
        std::vector<double> sums;       // of the finite values, [column * bins + bin]
        std::vector<uint32_t> features; // features in each column
        // Of those, the ones with no finite value in the bin; empty while
        // there are none, which spares a spectrogram an array of counts.
        std::vector<uint32_t> missing;

        // The finite values summed in the column's bin.
        uint32_t count(size_t column, size_t bin) const
        {
            return features[column] - (missing.empty() ? 0 : missing[column * bins + bin]);
        }
    };

    // expectedValues: how many values the grid is expected to give in all
    // (features times bins), which sets the range sample's stride.
    GridDigest(size_t bins, const AxisScale &time, const std::vector<int> &widths, uint64_t expectedValues);

    void add(const Vamp::Plugin::Feature &feature);

    size_t bins() const { return m_bins; }
    size_t featureCount() const { return m_features; }
    const AxisScale &time() const { return m_time; }
    // The times of the first and the last feature (0 when none).
    double firstSeconds() const { return m_firstSeconds; }
    double lastSeconds() const { return m_lastSeconds; }
    // The features held while there are no more than the widest picture's
    // columns (none once there are).
    const std::vector<Vamp::Plugin::Feature> &held() const { return m_held; }
    // The columns of that width; null when the digest has none of it, or
    // still holds the features.
    const Columns *columns(int width) const;
    // The columns a picture of that width is drawn from: of that width, or
    // else of the narrowest multiple of it the digest has (each of its
    // columns then wholly within one of the picture's); null for none.
    const Columns *columnsFor(int width) const;
    // Every stride-th value in arrival order (as the pictures sample a whole
    // grid), then the greatest finite value when there is one.
    std::vector<float> rangeSample() const;
    uint64_t stride() const { return m_stride; }

    // The colour range of the values (as ValueRange holds it), made by
    // make the first time it is asked for, then kept: the picture, the
    // overview and the page take the same one.
    struct Range {
        double low, high;
        bool powerDecibels;
    };
    Range range(bool decibels, const std::function<Range()> &make) const;

    // The stride the pictures sample a grid of this many values with.
    static uint64_t sampleStride(uint64_t values);

private:
    void reduce(const Vamp::Plugin::Feature &feature);
    void allocateColumns();

    size_t m_bins;
    std::vector<int> m_widths;
    size_t m_hold = 0;
    std::vector<Vamp::Plugin::Feature> m_held;
    AxisScale m_time;
    std::vector<Columns> m_columns;
    uint64_t m_stride;
    uint64_t m_seen = 0;
    std::vector<float> m_sample;
    float m_highest;
    size_t m_features = 0;
    double m_firstSeconds = 0, m_lastSeconds = 0;
    mutable std::mutex m_rangeMutex;          // writers may draw from several threads
    mutable std::optional<Range> m_ranges[2]; // of values, of decibels
};

} // namespace orvanta::extract

#endif
