// SPDX-License-Identifier: GPL-2.0-or-later
#include "GridDigest.h"

#include <algorithm>
#include <cmath>

#include "FeatureTime.h"

namespace orvanta::extract {

// Each feature passes through add once, in arrival order: it updates the times, the greatest
// finite value and the sample, then is either held or summed into columns. The first feature past
// m_hold makes add allocate the columns, replay the held features through reduce and drop them.
// The mutex guards only the kept ranges, so adding has to be over before other threads read.
uint64_t GridDigest::sampleStride(uint64_t values)
{
    const uint64_t most = uint64_t(1) << 22;
    // The division rounds down: 10,000,000 values give a stride of 2. At least 1, because add
    // takes a remainder by it.
    return std::max<uint64_t>(1, values / most);
}

GridDigest::GridDigest(size_t bins, const AxisScale &time, const std::vector<int> &widths, uint64_t expectedValues)
    : m_bins(bins), m_widths(widths), m_time(time), m_stride(sampleStride(expectedValues)), m_highest(-INFINITY)
{
    for (int w : widths) m_hold = std::max(m_hold, size_t(std::max(0, w)));
}

void GridDigest::allocateColumns()
{
    for (int w : m_widths) {
        if (w <= 0 || columns(w)) continue;
        Columns c;
        c.width = w;
        const size_t cells = size_t(w) * m_bins;
        c.bins = m_bins;
        c.sums.assign(cells, 0.0);
        c.features.assign(size_t(w), 0);
        m_columns.push_back(std::move(c));
    }
}

const GridDigest::Columns *GridDigest::columns(int width) const
{
    for (const Columns &c : m_columns) {
        if (c.width == width) return &c;
    }
    return nullptr;
}

const GridDigest::Columns *GridDigest::columnsFor(int width) const
{
    const Columns *best = nullptr;
    for (const Columns &c : m_columns) {
        // With columns 1200 and 2400 wide, a picture of 600 gets the 1200 ones.
        if (width > 0 && c.width % width == 0 && (!best || c.width < best->width)) best = &c;
    }
    return best;
}

void GridDigest::add(const Vamp::Plugin::Feature &f)
{
    const double seconds = featureSeconds(f.timestamp);
    if (m_features == 0) m_firstSeconds = seconds;
    m_lastSeconds = seconds;
    ++m_features;
    for (float v : f.values) {
        if (std::isfinite(v)) m_highest = std::max(m_highest, v);
        if (m_seen++ % m_stride == 0) m_sample.push_back(v);
    }
    if (m_columns.empty() && m_features <= m_hold) {
        m_held.push_back(f);
        return;
    }
    if (m_columns.empty()) {
        allocateColumns();
        // Without this replay the columns would lack everything that came before the switch.
        for (const auto &h : m_held) reduce(h);
        std::vector<Vamp::Plugin::Feature>().swap(m_held);
    }
    reduce(f);
}

void GridDigest::reduce(const Vamp::Plugin::Feature &f)
{
    const double p = m_time.position(featureSeconds(f.timestamp));
    for (Columns &c : m_columns) {
        const int column = int(std::floor(p * c.width));
        // At width 100, position 0.257 falls in column 25; position 1.0 gives 100 and is left out.
        if (column < 0 || column >= c.width) continue;
        ++c.features[size_t(column)];
        const size_t at = size_t(column) * m_bins;
        for (size_t b = 0; b < m_bins; ++b) {
            const float v = b < f.values.size() ? f.values[b] : NAN;
            if (std::isfinite(v)) {
                c.sums[at + b] += v;
                continue;
            }
            // Starting from zeros is right even this late, since no earlier value was missing.
            if (c.missing.empty()) c.missing.assign(c.sums.size(), 0);
            ++c.missing[at + b];
        }
    }
}

GridDigest::Range GridDigest::range(bool decibels, const std::function<Range()> &make) const
{
    // Held while make runs, so a second thread waits and takes the kept range; make must not call
    // range on this digest.
    const std::lock_guard<std::mutex> lock(m_rangeMutex);
    std::optional<Range> &kept = m_ranges[decibels ? 1 : 0];
    if (!kept) kept = make();
    return *kept;
}

std::vector<float> GridDigest::rangeSample() const
{
    std::vector<float> sample = m_sample;
    if (std::isfinite(m_highest)) sample.push_back(m_highest);
    return sample;
}

} // namespace orvanta::extract
