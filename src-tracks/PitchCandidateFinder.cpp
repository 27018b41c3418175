// SPDX-License-Identifier: GPL-2.0-or-later
#include "PitchCandidateFinder.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace orvanta::plugins {

namespace {
constexpr double pi = 3.14159265358979323846;
constexpr int harmonics = 10;
// Each harmonic counts a little less than the one below it, so that a
// subharmonic (whose odd harmonics are missing) never outscores the true
// fundamental on the same partials.
constexpr double harmonicDecay = 0.8;
constexpr double gridCents = 10.0;
// Partials used to refine a candidate's frequency.
constexpr int refiningHarmonics = 5;
const double decibelsToLog = std::log(10.0) / 10.0;
}

void PitchCandidateFinder::configure(const Setup &setup)
{
    m_setup = setup;
    const int top = setup.firstBin + setup.binCount;
    m_power.assign(size_t(std::max(top, 1)), 0.0);
    m_magnitude.assign(m_power.size(), 0.0);
    m_peakMagnitude.assign(m_power.size(), 0.0);
    // One bin of the unpadded transform: the main lobe of a Hann window
    // reaches two of them either side of its peak.
    m_spread = std::max(1, int(std::lround(double(setup.transformSize) / std::max(setup.windowSize, 1))));
    m_grid.clear();
    const double octaves = std::log2(setup.highHz / setup.lowHz);
    const int points = int(std::ceil(octaves * 1200.0 / gridCents)) + 1;
    for (int i = 0; i < points; ++i) m_grid.push_back(setup.lowHz * std::exp2(i * gridCents / 1200.0));
    m_salience.assign(m_grid.size(), 0.0);
    // The bins and weights of each grid frequency's harmonics, the same for
    // every frame.
    m_harmonicStart.assign(1, 0);
    m_harmonicBin.clear();
    m_harmonicWeight.clear();
    const double last = double(m_peakMagnitude.size()) - 0.5;
    for (double hz : m_grid) {
        double weight = 1.0;
        for (int h = 1; h <= harmonics; ++h, weight *= harmonicDecay) {
            const double bin = binOf(h * hz);
            if (bin >= last) break;
            m_harmonicBin.push_back(size_t(bin + 0.5));
            m_harmonicWeight.push_back(weight);
        }
        m_harmonicStart.push_back(m_harmonicBin.size());
    }
}

double PitchCandidateFinder::hannAutocorrelation(double lag, double n)
{
    const double a = std::fabs(lag);
    if (n <= 0 || a >= n) return 0.0;
    const double phase = 2.0 * pi * a / n;
    return (1.0 - a / n) * (2.0 / 3.0 + std::cos(phase) / 3.0) + std::sin(phase) / (2.0 * pi);
}

void PitchCandidateFinder::spreadPeaks()
{
    // The largest magnitude within m_spread bins of each bin, in linear time:
    // the running maxima from the left and from the right within blocks of
    // 2·m_spread + 1 bins, of which any window takes one of each.
    const size_t size = m_magnitude.size();
    const size_t width = size_t(2 * m_spread + 1);
    m_fromLeft.resize(size);
    m_fromRight.resize(size);
    for (size_t start = 0; start < size; start += width) {
        const size_t end = std::min(size, start + width);
        m_fromLeft[start] = m_magnitude[start];
        for (size_t k = start + 1; k < end; ++k) m_fromLeft[k] = std::max(m_fromLeft[k - 1], m_magnitude[k]);
        m_fromRight[end - 1] = m_magnitude[end - 1];
        for (size_t k = end - 1; k-- > start;) m_fromRight[k] = std::max(m_fromRight[k + 1], m_magnitude[k]);
    }
    const size_t spread = size_t(m_spread);
    for (size_t k = 0; k < size; ++k) {
        const size_t first = k >= spread ? k - spread : 0;
        const size_t last = std::min(size - 1, k + spread);
        if (first / width != last / width) {
            m_peakMagnitude[k] = std::max(m_fromRight[first], m_fromLeft[last]);
        } else {
            // A window cut short by an edge, within one block: from its start
            // or to its end.
            m_peakMagnitude[k] = first % width == 0 ? m_fromLeft[last] : m_fromRight[first];
        }
    }
}

double PitchCandidateFinder::harmonicSum(size_t point) const
{
    double sum = 0.0;
    for (size_t j = m_harmonicStart[point]; j < m_harmonicStart[point + 1]; ++j)
        sum += m_harmonicWeight[j] * m_peakMagnitude[m_harmonicBin[j]];
    return sum;
}

double PitchCandidateFinder::refinedFrequency(double hz) const
{
    const int size = int(m_magnitude.size());
    double weighted = 0.0, weights = 0.0;
    for (int h = 1; h <= refiningHarmonics; ++h) {
        const long centre = std::lround(binOf(h * hz));
        if (centre + m_spread + 1 >= size) break;
        long peak = std::max<long>(centre - m_spread, m_setup.firstBin + 1);
        for (long k = peak + 1; k <= centre + m_spread; ++k) {
            if (m_magnitude[size_t(k)] > m_magnitude[size_t(peak)]) peak = k;
        }
        const double left = m_magnitude[size_t(peak - 1)], mid = m_magnitude[size_t(peak)],
                     right = m_magnitude[size_t(peak + 1)];
        // Only a true local maximum is a partial; the parabola through the
        // log magnitudes of its three bins places it between bins.
        if (mid <= 0 || mid < left || mid < right || left <= 0 || right <= 0) continue;
        const double a = std::log(left), b = std::log(mid), c = std::log(right);
        const double denominator = a - 2.0 * b + c;
        const double offset = denominator < 0 ? 0.5 * (a - c) / denominator : 0.0;
        weighted += mid * (double(peak) + offset) * m_setup.rate / m_setup.transformSize / h;
        weights += mid;
    }
    if (weights <= 0) return hz;
    const double refined = weighted / weights;
    // A refinement that wanders further than the search found another partial.
    const double reach = double(m_spread + 1) * m_setup.rate / m_setup.transformSize;
    return std::fabs(refined - hz) <= reach ? refined : hz;
}

void PitchCandidateFinder::periodicities(std::vector<PitchCandidate> &candidates) const
{
    // r(τ) = Σ P[k]·cos(2πkτ/N) by a rotating phasor for each candidate's
    // period τ, all in one pass over the bins.
    constexpr size_t most = size_t(maxCandidates);
    const size_t count = std::min(candidates.size(), most);
    double re[most], im[most], stepRe[most], stepIm[most], r[most];
    for (size_t c = 0; c < count; ++c) {
        const double step = 2.0 * pi * (m_setup.rate / candidates[c].hz) / m_setup.transformSize;
        stepRe[c] = std::cos(step);
        stepIm[c] = std::sin(step);
        re[c] = std::cos(step * m_setup.firstBin);
        im[c] = std::sin(step * m_setup.firstBin);
        r[c] = 0.0;
    }
    double r0 = 0.0;
    for (size_t k = size_t(m_setup.firstBin); k < m_power.size(); ++k) {
        const double p = m_power[k];
        r0 += p;
        for (size_t c = 0; c < count; ++c) {
            r[c] += p * re[c];
            const double nextRe = re[c] * stepRe[c] - im[c] * stepIm[c];
            im[c] = re[c] * stepIm[c] + im[c] * stepRe[c];
            re[c] = nextRe;
        }
    }
    for (size_t c = 0; c < count; ++c) {
        const double window = hannAutocorrelation(m_setup.rate / candidates[c].hz, m_setup.windowSize);
        candidates[c].periodicity = window <= 1e-3 || r0 <= 0 ? 0.0 : std::clamp(r[c] / r0 / window, -1.0, 1.0);
    }
}

void PitchCandidateFinder::find(const float *levels, std::vector<PitchCandidate> &candidates)
{
    candidates.clear();
    if (m_grid.size() < 3) return;
    for (int i = 0; i < m_setup.binCount; ++i) {
        const size_t k = size_t(m_setup.firstBin + i);
        // 10^(dB / 10), by exp, which is cheaper than pow.
        const double power = std::isfinite(levels[i]) ? std::exp(double(levels[i]) * decibelsToLog) : 0.0;
        m_power[k] = power;
        m_magnitude[k] = std::sqrt(power);
    }
    spreadPeaks();
    for (size_t i = 0; i < m_grid.size(); ++i) m_salience[i] = harmonicSum(i);

    std::vector<size_t> peaks;
    // A peak's partials are as wide as the window's main lobe, so the sum
    // has flat tops: each top counts once, at its middle.
    for (size_t i = 1; i + 1 < m_grid.size(); ++i) {
        if (!(m_salience[i] > m_salience[i - 1])) continue;
        size_t end = i;
        while (end + 1 < m_grid.size() && m_salience[end + 1] == m_salience[i]) ++end;
        if (end + 1 < m_grid.size() && m_salience[end + 1] < m_salience[i]) peaks.push_back((i + end) / 2);
        i = end;
    }
    std::sort(peaks.begin(), peaks.end(), [&](size_t a, size_t b) { return m_salience[a] > m_salience[b]; });
    for (size_t i : peaks) {
        if (m_salience[i] <= 0 || candidates.size() == size_t(maxCandidates)) break;
        const double hz = refinedFrequency(m_grid[i]);
        // The flat top of a peak may hold several grid maxima: one candidate.
        const bool known = std::any_of(candidates.begin(), candidates.end(), [&](const PitchCandidate &c) {
            return std::fabs(1200.0 * std::log2(c.hz / hz)) < 3 * gridCents;
        });
        if (!known) candidates.push_back({hz, m_salience[i], 0.0});
    }
    periodicities(candidates);
}

} // namespace orvanta::plugins
