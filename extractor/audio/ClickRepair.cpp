// SPDX-License-Identifier: GPL-2.0-or-later
#include "ClickRepair.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvanta::extract {

namespace {

// The predictor's order: enough to follow the few strong partials of
// music, short enough to fit over a block of 10 ms.
constexpr int predictorOrder = 24;
// A click stands this many robust deviations above the predictor's
// residual; the residual of music and hiss, near Gaussian away from
// attacks, reaches it less than once in 10^22 samples.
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
// A span is filled in by a predictor of its own, fitted over the music on
// both sides of it: a least-squares interpolation follows the music
// across a gap only with many more coefficients than the gap has samples
// (a span of 1 ms is 44 samples at 44.1 kHz), more than a block of 10 ms
// can fit. Each coefficient wants three samples to be fitted from.
constexpr int interpolationOrder = 384;
constexpr int samplesPerCoefficient = 3;
// The blocks held on either side of the block being repaired, which that
// predictor is fitted over.
constexpr int64_t interpolationBlocks = 3;

int64_t framesOf(double seconds, int rate) { return std::max<int64_t>(1, int64_t(std::lround(seconds * rate))); }

struct SampleRange {
    size_t from = 0;
    size_t to = 0; // one past the last
};

// The order-p predictor of the samples of the ranges by the
// autocorrelation method (Levinson-Durbin), each range's lags taken
// within it; false when the samples are silent.
bool fitPredictor(const std::vector<float> &x, std::initializer_list<SampleRange> ranges, int order,
                  std::vector<double> &a)
{
    std::vector<double> r(size_t(order) + 1, 0.0);
    for (const SampleRange &range : ranges) {
        // Every lag at once, so that the inner loop runs over the lags.
        for (size_t n = range.from; n < range.to; ++n) {
            const double v = x[n];
            const size_t lags = std::min(size_t(order), n - range.from);
            for (size_t lag = 0; lag <= lags; ++lag) r[lag] += v * double(x[n - lag]);
        }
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
    m_analyses.assign(size_t(m_channels) * 3, {});
    m_bufferStart = m_received = m_emitted = m_nextBlock = m_nextAnalysis = 0;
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
    // A block is repaired once the next has arrived and been analysed (its
    // clicks' spans and the samples the level needs lie within the two),
    // and the music the interpolation is fitted over is held on both sides.
    while (m_nextBlock * m_blockFrames < m_received
           && (ending || m_received >= (m_nextBlock + 1 + interpolationBlocks) * m_blockFrames)) {
        for (; m_nextAnalysis <= m_nextBlock + 1 && m_nextAnalysis * m_blockFrames < m_received; ++m_nextAnalysis) {
            for (int c = 0; c < m_channels; ++c) analyse(c, m_nextAnalysis, m_received);
        }
        for (int c = 0; c < m_channels; ++c) repairBlock(c, m_nextBlock, m_received);
        ++m_nextBlock;
        emitUpTo(std::min(m_nextBlock * m_blockFrames, m_received));
        // The blocks before the next that its interpolation is fitted over
        // (one would be history enough for its predictor).
        const int64_t keep = std::max<int64_t>(m_bufferStart, (m_nextBlock - interpolationBlocks) * m_blockFrames);
        for (auto &x : m_signal) x.erase(x.begin(), x.begin() + (keep - m_bufferStart));
        m_bufferStart = keep;
    }
}

void ClickRepair::analyse(int c, int64_t block, int64_t available)
{
    const std::vector<float> &x = m_signal[size_t(c)];
    BlockAnalysis &a = analysisOf(c, block);
    a.block = block;
    a.level = 0;
    const int64_t end = std::min(available, (block + 1) * m_blockFrames);
    const int64_t fitFrom = std::max(m_bufferStart, block * m_blockFrames - m_order);
    a.residualStart = fitFrom + m_order;
    a.predictor.assign(size_t(m_order) + 1, 0.0);
    if (end - fitFrom < 4 * int64_t(m_order)) {
        a.residual.clear();
        return;
    }
    // A silent block keeps the zero predictor: its residual is itself.
    fitPredictor(x, {{size_t(fitFrom - m_bufferStart), size_t(end - m_bufferStart)}}, m_order, a.predictor);
    computeResidual(x, a, end);
    std::vector<double> magnitudes(a.residual.size());
    for (size_t i = 0; i < magnitudes.size(); ++i) magnitudes[i] = std::abs(a.residual[i]);
    auto middle = magnitudes.begin() + std::ptrdiff_t(magnitudes.size() / 2);
    std::nth_element(magnitudes.begin(), middle, magnitudes.end());
    a.level = medianToDeviation * *middle;
}

void ClickRepair::computeResidual(const std::vector<float> &x, BlockAnalysis &a, int64_t end) const
{
    const size_t first = size_t(a.residualStart - m_bufferStart),
                 count = size_t(std::max<int64_t>(0, end - a.residualStart));
    a.residual.assign(count, 0.0);
    for (size_t i = 0; i < count; ++i) a.residual[i] = x[first + i];
    // A lag at a time, so that the inner loop runs over consecutive samples.
    for (int k = 1; k <= m_order; ++k) {
        const double coefficient = a.predictor[size_t(k)];
        const float *past = x.data() + first - size_t(k);
        for (size_t i = 0; i < count; ++i) a.residual[i] -= coefficient * double(past[i]);
    }
}

double ClickRepair::residualAt(int c, int64_t frame) const
{
    const int64_t block = frame / m_blockFrames;
    const BlockAnalysis &a = m_analyses[size_t(c) * 3 + size_t(block % 3)];
    if (a.block != block || frame < a.residualStart || frame - a.residualStart >= int64_t(a.residual.size()))
        return 0.0;
    return a.residual[size_t(frame - a.residualStart)];
}

void ClickRepair::repairBlock(int c, int64_t block, int64_t available)
{
    // The level is the largest of the block's and its neighbours': a
    // click is short on both sides, a burst of the music's lasts.
    double level = quietestLevel;
    for (int64_t b = std::max<int64_t>(0, block - 1); b <= block + 1; ++b) {
        const BlockAnalysis &a = analysisOf(c, b);
        if (a.block == b) level = std::max(level, a.level);
    }
    const double threshold = clickDeviations * level;
    const int64_t from = std::max<int64_t>(0, block - 1) * m_blockFrames;
    const int64_t to = std::min(available, (block + 2) * m_blockFrames);
    if (outbreaks(c, from, to, threshold) > outbreaksAllowed) return;
    std::vector<float> &x = m_signal[size_t(c)];
    int64_t &until = m_repairedUntil[size_t(c)];
    const int64_t scanTo = std::min((block + 1) * m_blockFrames, to);
    for (int64_t n = std::max(block * m_blockFrames, until); n < scanTo; ++n) {
        if (std::abs(residualAt(c, n)) <= threshold) continue;
        Candidate span;
        if (clickAt(c, n, to, threshold, available, span)) {
            const int64_t held = std::min(available, (block + 1 + interpolationBlocks) * m_blockFrames);
            interpolate(x, span, interpolatingPredictor(c, block, span, held));
            ++m_spans;
            if (m_firstSpan < 0 || span.start < m_firstSpan) m_firstSpan = span.start;
            // The residual after the span no longer holds the click.
            for (int64_t b = block; b <= block + 1; ++b) {
                BlockAnalysis &a = analysisOf(c, b);
                if (a.block == b && !a.residual.empty())
                    computeResidual(x, a, a.residualStart + int64_t(a.residual.size()));
            }
        }
        until = span.end;
        n = span.end - 1;
    }
}

const std::vector<double> &ClickRepair::interpolatingPredictor(int c, int64_t block, const Candidate &span, int64_t to)
{
    // Fitted over the frames held before the span and those after it up to
    // frame to, the span itself left out; of an order that both sides can
    // feed, as the interpolation reads that many frames on either side.
    const int64_t before = span.start - m_bufferStart, after = to - span.end;
    const int64_t order =
        std::min<int64_t>({interpolationOrder, (before + after) / samplesPerCoefficient, before, after});
    if (order > m_order
        && fitPredictor(m_signal[size_t(c)],
                        {{0, size_t(before)}, {size_t(span.end - m_bufferStart), size_t(to - m_bufferStart)}},
                        int(order), m_interpolator))
        return m_interpolator;
    // Where the music around is too short or silent, a block's predictor:
    // the block's own has partly learnt the click; a neighbour's has seen
    // the music alone, the block before's the repaired music.
    for (int64_t b : {block - 1, block + 1}) {
        const BlockAnalysis &a = analysisOf(c, std::max<int64_t>(0, b));
        if (b >= 0 && a.block == b && !a.residual.empty()) return a.predictor;
    }
    return analysisOf(c, block).predictor;
}

int ClickRepair::outbreaks(int c, int64_t from, int64_t to, double threshold) const
{
    int count = 0;
    int64_t last = from - m_gap - 1;
    for (int64_t n = from; n < to; ++n) {
        if (std::abs(residualAt(c, n)) <= threshold) continue;
        if (n - last > m_gap) ++count;
        last = n;
    }
    return count;
}

bool ClickRepair::clickAt(int c, int64_t first, int64_t limit, double threshold, int64_t available,
                          Candidate &span) const
{
    int64_t last = first;
    const int64_t end = std::min(limit, first + m_maxSpan + m_gap);
    for (int64_t n = first + 1; n < end; ++n) {
        if (std::abs(residualAt(c, n)) > threshold) last = n;
        else if (n - last > m_gap) break;
    }
    span.start = first;
    span.end = last + 1;
    if (last - first + 1 > m_maxSpan) return false;
    span.end = std::max(last + 1, first + m_minSpan);
    const int64_t reach = std::max<int64_t>(m_order, m_contextFrames);
    if (first - reach < m_bufferStart || span.end + reach > available) return false;
    return sameLevelAround(m_signal[size_t(c)], span);
}

bool ClickRepair::sameLevelAround(const std::vector<float> &x, const Candidate &span) const
{
    const auto offset = [&](int64_t frame) { return size_t(frame - m_bufferStart); };
    const double before = rms(x, offset(span.start - m_contextFrames), offset(span.start));
    const double after = rms(x, offset(span.end), offset(span.end + m_contextFrames));
    const double louder = std::max(before, after), quieter = std::min(before, after);
    return louder > 0 && louder <= levelRatioAllowed * quieter;
}

void ClickRepair::interpolate(std::vector<float> &x, const Candidate &span, const std::vector<double> &predictor) const
{
    // Least-squares interpolation: the span's samples that make the
    // predictor's residual over the span and the order after it smallest,
    // the samples around it held.
    const size_t m = size_t(span.end - span.start), p = predictor.size() - 1;
    std::vector<double> b(p + 1, 1.0);
    for (size_t j = 1; j <= p; ++j) b[j] = -predictor[j];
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
