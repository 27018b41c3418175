// SPDX-License-Identifier: GPL-2.0-or-later
#include "ClickRepair.h"

#include <algorithm>
#include <cmath>

namespace orvanta::extract {

namespace {

// The predictor's order: enough to follow the few strong partials of
// music, short enough to fit over a few tens of milliseconds.
constexpr int predictorOrder = 24;
// A click stands this many robust deviations above the predictor's
// residual; the residual of music and hiss, near Gaussian away from
// attacks, reaches it about once in 10^20 samples.
constexpr double clickDeviations = 10.0;
// A deviation of 1 in 1.4826 times the median absolute value, as for
// Gaussian noise; never below 80 dB under full scale, so that the steps
// of 16-bit samples fading into silence are not taken for clicks.
constexpr double medianToDeviation = 1.4826;
constexpr double quietestLevel = 1e-4;
// The music on both sides of a click is at one level; a note's attack
// or a drum's burst is louder after than before.
constexpr double levelRatioAllowed = 2.0;
constexpr double blockSeconds = 0.010;
// A dust click is a fraction of a millisecond; with the playback chain's
// ringing its disturbance is over within a millisecond. Longer outbreaks
// are the music's own.
constexpr double minimumSpanSeconds = 0.001;
constexpr double maximumSpanSeconds = 0.002;
constexpr double gapSeconds = 0.0005;
// Clicks are sparse: more outbreaks than this around a block are the
// pitch pulses of a voice or a brass instrument, which the predictor's
// residual shows as a train of peaks.
constexpr int outbreaksAllowed = 2;
constexpr double contextSeconds = 0.003;

int64_t framesOf(double seconds, int rate)
{
    return std::max<int64_t>(1, int64_t(std::lround(seconds * rate)));
}

// The order-p predictor of the samples by the autocorrelation method
// (Levinson-Durbin); false when the samples are silent.
bool fitPredictor(const std::vector<float> &x, size_t from, size_t to, int order, std::vector<double> &a)
{
    std::vector<double> r(size_t(order) + 1, 0.0);
    for (int lag = 0; lag <= order; ++lag) {
        double sum = 0;
        for (size_t n = from + size_t(lag); n < to; ++n) sum += double(x[n]) * double(x[n - size_t(lag)]);
        r[size_t(lag)] = sum;
    }
    if (!(r[0] > 0)) return false;
    // A little white noise keeps the recursion stable on pure tones.
    r[0] *= 1.0 + 1e-9;
    a.assign(size_t(order) + 1, 0.0);
    std::vector<double> previous(a.size(), 0.0);
    double error = r[0];
    for (int i = 1; i <= order; ++i) {
        double acc = r[size_t(i)];
        for (int j = 1; j < i; ++j) acc -= a[size_t(j)] * r[size_t(i - j)];
        const double k = acc / error;
        previous = a;
        a[size_t(i)] = k;
        for (int j = 1; j < i; ++j) a[size_t(j)] = previous[size_t(j)] - k * previous[size_t(i - j)];
        error *= 1.0 - k * k;
        if (!(error > 0)) break;
    }
    return true;
}

// Solves m x = rhs for a symmetric positive definite m (row-major, n by n)
// by Cholesky's factorisation; false when m is not positive definite.
bool solveSymmetric(std::vector<double> &m, std::vector<double> &rhs, size_t n)
{
    for (size_t j = 0; j < n; ++j) {
        double d = m[j * n + j];
        for (size_t k = 0; k < j; ++k) d -= m[j * n + k] * m[j * n + k];
        if (!(d > 0)) return false;
        d = std::sqrt(d);
        m[j * n + j] = d;
        for (size_t i = j + 1; i < n; ++i) {
            double s = m[i * n + j];
            for (size_t k = 0; k < j; ++k) s -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = s / d;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        double s = rhs[i];
        for (size_t k = 0; k < i; ++k) s -= m[i * n + k] * rhs[k];
        rhs[i] = s / m[i * n + i];
    }
    for (size_t i = n; i-- > 0;) {
        double s = rhs[i];
        for (size_t k = i + 1; k < n; ++k) s -= m[k * n + i] * rhs[k];
        rhs[i] = s / m[i * n + i];
    }
    return true;
}

double rms(const std::vector<float> &x, size_t from, size_t to)
{
    double sum = 0;
    for (size_t n = from; n < to; ++n) sum += double(x[n]) * double(x[n]);
    return to > from ? std::sqrt(sum / double(to - from)) : 0.0;
}

}

void ClickRepair::start(int channelCount, int rate)
{
    m_channels = std::max(1, channelCount);
    m_rate = std::max(1, rate);
    m_blockFrames = framesOf(blockSeconds, m_rate);
    m_order = predictorOrder;
    m_minSpan = framesOf(minimumSpanSeconds, m_rate);
    m_maxSpan = framesOf(maximumSpanSeconds, m_rate);
    m_gap = framesOf(gapSeconds, m_rate);
    m_contextFrames = framesOf(contextSeconds, m_rate);
    m_signal.assign(size_t(m_channels), {});
    m_repairedUntil.assign(size_t(m_channels), 0);
    m_bufferStart = m_received = m_emitted = m_nextBlock = 0;
    m_spans = 0;
    m_firstSpan = -1;
}

const std::vector<float> &ClickRepair::convert(const float *interleaved, long frames)
{
    for (int c = 0; c < m_channels; ++c) {
        std::vector<float> &x = m_signal[size_t(c)];
        for (long i = 0; i < frames; ++i) x.push_back(interleaved[size_t(i) * size_t(m_channels) + size_t(c)]);
    }
    m_received += std::max(0L, frames);
    m_ready.clear();
    processReadyBlocks(false);
    return m_ready;
}

const std::vector<float> &ClickRepair::convertPlanar(const float *const *channelData, long frames)
{
    for (int c = 0; c < m_channels; ++c)
        m_signal[size_t(c)].insert(m_signal[size_t(c)].end(), channelData[c], channelData[c] + std::max(0L, frames));
    m_received += std::max(0L, frames);
    m_ready.clear();
    processReadyBlocks(false);
    return m_ready;
}

const std::vector<float> &ClickRepair::drain()
{
    m_ready.clear();
    processReadyBlocks(true);
    emitUpTo(m_received);
    return m_ready;
}

void ClickRepair::processReadyBlocks(bool ending)
{
    // A block is repaired once the next has arrived: its clicks' spans and
    // the samples the interpolation and the level need lie within the two.
    while (m_nextBlock * m_blockFrames < m_received
           && (ending || m_received >= (m_nextBlock + 2) * m_blockFrames)) {
        for (int c = 0; c < m_channels; ++c) processBlock(c, m_nextBlock, m_received);
        ++m_nextBlock;
        emitUpTo(std::min(m_nextBlock * m_blockFrames, m_received));
        // One block before the next is history enough for its predictor.
        const int64_t keep = std::max<int64_t>(m_bufferStart, (m_nextBlock - 1) * m_blockFrames);
        for (auto &x : m_signal) x.erase(x.begin(), x.begin() + (keep - m_bufferStart));
        m_bufferStart = keep;
    }
}

void ClickRepair::processBlock(int c, int64_t block, int64_t available)
{
    std::vector<float> &x = m_signal[size_t(c)];
    const int64_t fitFrom = std::max(m_bufferStart, (block - 1) * m_blockFrames);
    const int64_t fitTo = std::min(available, (block + 2) * m_blockFrames);
    if (fitTo - fitFrom < 4 * int64_t(m_order)) return;
    if (!fitPredictor(x, size_t(fitFrom - m_bufferStart), size_t(fitTo - m_bufferStart), m_order, m_predictor))
        return;
    computeResidual(x, fitFrom + m_order, fitTo);
    const double threshold = clickDeviations * localLevel(block, fitFrom + m_order, fitTo);
    if (outbreaks(threshold) > outbreaksAllowed) return;
    int64_t &until = m_repairedUntil[size_t(c)];
    const int64_t scanTo = std::min((block + 1) * m_blockFrames, fitTo);
    for (int64_t n = std::max({block * m_blockFrames, until, m_residualStart}); n < scanTo; ++n) {
        if (std::abs(m_residual[size_t(n - m_residualStart)]) <= threshold) continue;
        Candidate span;
        const bool click = clickAt(x, n, fitTo, threshold, available, span);
        if (click) {
            interpolate(x, span);
            ++m_spans;
            if (m_firstSpan < 0 || span.start < m_firstSpan) m_firstSpan = span.start;
            // The residual after the span no longer holds the click.
            computeResidual(x, m_residualStart, fitTo);
        }
        until = span.end;
        n = span.end - 1;
    }
}

void ClickRepair::computeResidual(const std::vector<float> &x, int64_t from, int64_t to)
{
    m_residualStart = from;
    m_residual.assign(size_t(std::max<int64_t>(0, to - from)), 0.0);
    for (int64_t n = from; n < to; ++n) {
        double e = at(x, n);
        for (int k = 1; k <= m_order; ++k) e -= m_predictor[size_t(k)] * double(at(x, n - k));
        m_residual[size_t(n - from)] = e;
    }
}

double ClickRepair::localLevel(int64_t block, int64_t from, int64_t to)
{
    double level = quietestLevel;
    std::vector<double> magnitudes;
    for (int64_t b = block - 1; b <= block + 1; ++b) {
        const int64_t first = std::max(b * m_blockFrames, from), last = std::min((b + 1) * m_blockFrames, to);
        if (last - first < int64_t(m_order)) continue;
        magnitudes.clear();
        for (int64_t n = first; n < last; ++n) magnitudes.push_back(std::abs(m_residual[size_t(n - m_residualStart)]));
        auto middle = magnitudes.begin() + std::ptrdiff_t(magnitudes.size() / 2);
        std::nth_element(magnitudes.begin(), middle, magnitudes.end());
        level = std::max(level, medianToDeviation * *middle);
    }
    return level;
}

int ClickRepair::outbreaks(double threshold) const
{
    int count = 0;
    int64_t last = -m_gap - 1;
    for (size_t i = 0; i < m_residual.size(); ++i) {
        if (std::abs(m_residual[i]) <= threshold) continue;
        if (int64_t(i) - last > m_gap) ++count;
        last = int64_t(i);
    }
    return count;
}

bool ClickRepair::clickAt(const std::vector<float> &x, int64_t first, int64_t limit, double threshold,
                          int64_t available, Candidate &span) const
{
    int64_t last = first;
    const int64_t end = std::min(limit, first + m_maxSpan + m_gap);
    for (int64_t n = first + 1; n < end; ++n) {
        if (std::abs(m_residual[size_t(n - m_residualStart)]) > threshold) last = n;
        else if (n - last > m_gap) break;
    }
    span.start = first;
    span.end = last + 1;
    if (last - first + 1 > m_maxSpan) return false;
    span.end = std::max(last + 1, first + m_minSpan);
    const int64_t reach = std::max<int64_t>(m_order, m_contextFrames);
    if (first - reach < m_bufferStart || span.end + reach > available) return false;
    return sameLevelAround(x, span);
}

bool ClickRepair::sameLevelAround(const std::vector<float> &x, const Candidate &span) const
{
    const auto offset = [&](int64_t frame) { return size_t(frame - m_bufferStart); };
    const double before = rms(x, offset(span.start - m_contextFrames), offset(span.start));
    const double after = rms(x, offset(span.end), offset(span.end + m_contextFrames));
    const double louder = std::max(before, after), quieter = std::min(before, after);
    return louder > 0 && louder <= levelRatioAllowed * quieter;
}

void ClickRepair::interpolate(std::vector<float> &x, const Candidate &span) const
{
    // Least-squares interpolation: the span's samples that make the
    // predictor's residual over the span and the order after it smallest,
    // the samples around it held.
    const size_t m = size_t(span.end - span.start), p = size_t(m_order);
    std::vector<double> b(p + 1, 1.0);
    for (size_t j = 1; j <= p; ++j) b[j] = -m_predictor[j];
    const auto known = [&](int64_t frame) {
        return frame >= span.start && frame < span.end ? 0.0 : double(at(x, frame));
    };
    std::vector<double> knownPart(m + p, 0.0);
    for (size_t i = 0; i < m + p; ++i) {
        for (size_t j = 0; j <= p; ++j) knownPart[i] += b[j] * known(span.start + int64_t(i) - int64_t(j));
    }
    std::vector<double> lagProducts(p + 1, 0.0);
    for (size_t l = 0; l <= p; ++l) {
        for (size_t j = 0; j + l <= p; ++j) lagProducts[l] += b[j] * b[j + l];
    }
    std::vector<double> system(m * m, 0.0), rhs(m, 0.0);
    for (size_t i = 0; i < m; ++i) {
        for (size_t k = 0; k < m; ++k) {
            const size_t lag = i > k ? i - k : k - i;
            if (lag <= p) system[i * m + k] = lagProducts[lag];
        }
        for (size_t j = 0; j <= p; ++j) rhs[i] -= b[j] * knownPart[i + j];
    }
    if (!solveSymmetric(system, rhs, m)) return;
    for (size_t i = 0; i < m; ++i) at(x, span.start + int64_t(i)) = float(rhs[i]);
}

void ClickRepair::emitUpTo(int64_t frame)
{
    for (int64_t n = m_emitted; n < frame; ++n) {
        for (int c = 0; c < m_channels; ++c) m_ready.push_back(at(m_signal[size_t(c)], n));
    }
    m_emitted = std::max(m_emitted, frame);
}

} // namespace orvanta::extract
