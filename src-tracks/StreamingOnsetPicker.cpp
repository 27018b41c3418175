// SPDX-License-Identifier: GPL-2.0-or-later
#include "StreamingOnsetPicker.h"

#include <algorithm>
#include <cmath>

namespace orvanta::plugins {

namespace {
// The median absolute deviation of Gaussian noise times this is its
// standard deviation.
const double gaussianDeviation = 1.4826;

double medianOf(std::vector<double> &values)
{
    const size_t n = values.size();
    if (n == 0) return 0;
    const auto middle = values.begin() + long(n / 2);
    std::nth_element(values.begin(), middle, values.end());
    const double upper = *middle;
    if (n % 2) return upper;
    return 0.5 * (upper + *std::max_element(values.begin(), middle));
}
}

StreamingOnsetPicker::StreamingOnsetPicker(const Settings &settings)
    : m_settings(settings), m_timing(settings.windowLength, settings.stepSize)
{
    m_settings.historyFrames = std::max(1, m_settings.historyFrames);
    m_settings.halfWidth = std::max(1, m_settings.halfWidth);
    m_lookAhead = std::max(m_settings.halfWidth, m_timing.spacing());
    // The history, the frame decided and its look-ahead.
    m_ring.resize(size_t(m_settings.historyFrames + 1 + m_lookAhead));
    m_scratch.reserve(m_ring.size());
    // A sound entering from silence rises by about 2H/N of its level a
    // frame at most (the steepest frame of its Hann window): the least
    // rise is that share of minimumRise, so that it means the same at
    // every step.
    const double fullRise = 2.0 * m_settings.stepSize / std::max(1, m_settings.windowLength);
    m_minimumRise = m_settings.minimumRise * std::min(1.0, fullRise);
}

void StreamingOnsetPicker::reset()
{
    m_count = 0;
    m_haveOnset = false;
    m_finished = false;
    m_lastOnset = 0;
}

void StreamingOnsetPicker::push(double rise, double level, double power, double blockStart, std::vector<double> &onsets)
{
    if (m_finished) return;
    Frame &f = m_ring[size_t(m_count % long(m_ring.size()))];
    // A value that is no number never makes an onset, nor moves the floor.
    f.rise = std::isfinite(rise) ? rise : 0;
    f.level = std::isfinite(level) ? level : 0;
    f.start = blockStart;
    f.power = power;
    if (m_count == 0) m_origin = blockStart;
    ++m_count;
    const long ready = m_count - 1 - m_lookAhead;
    if (ready >= 0) decide(ready, m_count, onsets);
}

void StreamingOnsetPicker::finish(std::vector<double> &onsets)
{
    if (m_finished) return;
    m_finished = true;
    for (long i = std::max(0L, m_count - m_lookAhead); i < m_count; ++i) decide(i, m_count, onsets);
}

bool StreamingOnsetPicker::isPeak(long index, long first, long end) const
{
    const double v = at(index).rise;
    const long low = std::max(first, index - m_settings.halfWidth);
    const long high = std::min(end - 1, index + m_settings.halfWidth);
    for (long i = low; i < index; ++i) {
        if (!(v > at(i).rise)) return false;
    }
    for (long i = index + 1; i <= high; ++i) {
        if (!(v >= at(i).rise)) return false;
    }
    return true;
}

double StreamingOnsetPicker::threshold(long first, long end, double &median)
{
    m_scratch.clear();
    for (long i = first; i < end; ++i) m_scratch.push_back(at(i).rise);
    median = medianOf(m_scratch);
    for (double &v : m_scratch) v = std::fabs(v - median);
    const double deviation = gaussianDeviation * medianOf(m_scratch);
    return median + m_settings.deviations * deviation;
}

// The newest samples the frame added: its block's end less half a step.
double StreamingOnsetPicker::edgeOf(const Frame &f) const
{
    return f.start + m_settings.windowLength - 0.5 * m_settings.stepSize;
}

// The first frame of the rise that ends at index: back while the values
// climb above the floor, no further than a window (no rise lasts longer).
long StreamingOnsetPicker::riseStart(long index, long first, double floor) const
{
    const long longest = 1 + m_settings.windowLength / std::max(1, m_settings.stepSize);
    long j = index;
    while (j - 1 >= first && index - (j - 1) <= longest && at(j - 1).rise > floor && at(j - 1).rise < at(j).rise) --j;
    return j;
}

// A sound entering leaves the block at least as loud as one of the blocks
// of the window before it; a fading sound leaves each block quieter than
// all of them.
bool StreamingOnsetPicker::louderThanAWindowAgo(long index, long first) const
{
    const long frames = 1 + m_settings.windowLength / std::max(1, m_settings.stepSize);
    const double power = at(index).power;
    bool any = false;
    for (long i = std::max(first, index - frames); i < index; ++i) {
        any = true;
        if (power >= at(i).power) return true;
    }
    return !any;
}

void StreamingOnsetPicker::decide(long index, long end, std::vector<double> &onsets)
{
    const long first = std::max(0L, std::max(index - m_settings.historyFrames, m_count - long(m_ring.size())));
    const Frame &f = at(index);
    // The cheap tests first: most frames fail one, and need no median.
    if (!(f.rise > 0) || !(f.rise >= m_minimumRise * f.level) || !(f.power >= m_settings.powerGate)) return;
    if (index - 1 >= first && !(f.level > at(index - 1).level)) return;
    if (!louderThanAWindowAgo(index, first)) return;
    if (!isPeak(index, first, end)) return;
    double floor = 0;
    if (!(f.rise > threshold(first, end, floor))) return;

    const double edge = edgeOf(f);
    const int m = m_timing.spacing();
    const double before = index - m >= first ? at(index - m).rise : 0;
    const double after = index + m < end ? at(index + m).rise : 0;
    double onset = edge;
    if (m_settings.latency == Settings::Latency::FittedShape) {
        onset = edge - m_timing.onsetBeforeEdge(before, f.rise, after);
    } else if (m_settings.latency == Settings::Latency::ClickShape) {
        onset = edge - m_timing.clickOnsetBeforeEdge(before, f.rise, after);
    } else {
        onset = edgeOf(at(riseStart(index, first, floor)));
    }
    // No sound begins before the recording does, nor after the frame that
    // first heard it.
    onset = std::clamp(onset, std::min(m_origin, edge), edge);
    const double gap = m_settings.minimumGap * m_settings.sampleRate;
    if (m_haveOnset && onset < m_lastOnset + gap) return;
    m_haveOnset = true;
    m_lastOnset = onset;
    onsets.push_back(onset);
}

} // namespace orvanta::plugins
