// SPDX-License-Identifier: GPL-2.0-or-later
#include "OvSpectrogramClient.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "OrvantaMetadata.h"
#include "OrvantaVectorMath.h"

namespace orvanta::plugins {

static const char spectrogramClientMarker[] ORVANTA_MARKER =
    "@@VampPluginID@OvSpectrogramClient@200606260@Apr 11 2016@@";

OvSpectrogramClient::OvSpectrogramClient(float inputSampleRate)
    : OvSpectrogramBase(inputSampleRate, "OvSpectrogramClient", 50000)
{
}

int OvSpectrogramClient::getPluginVersion() const { return int(versionFromMarker(spectrogramClientMarker)); }

bool OvSpectrogramClient::acceptsBlockSize(int n) const { return n > 0 && (n & (n - 1)) == 0; }

void OvSpectrogramClient::prepare(int n)
{
    m_signalBuffer.assign(size_t(n), 0.0);
    m_spectrumBuffer.assign(2 * size_t(n), 0.0);
    m_windowBuffer.assign(size_t(n), 0.0);
    makeHannWindow(m_windowBuffer.data(), n);
    if (acceptsBlockSize(n)) makeTables(n, m_tables);
}

void OvSpectrogramClient::windowSignal(double *output, const double *window, const float *input, int n)
{
    for (int i = 0; i < n; ++i) output[i] = window[i] * double(input[i]);
}

void OvSpectrogramClient::computeLevels(const float *const *inputBuffers, std::vector<float> &levels)
{
    const int n = getBlockSize();
    double *signal = m_signalBuffer.data();
    // The windowed block with its halves exchanged (zero phase), each
    // half written straight to its place.
    const int half = n / 2;
    windowSignal(signal + half, m_windowBuffer.data(), inputBuffers[0], n - half);
    windowSignal(signal, m_windowBuffer.data() + (n - half), inputBuffers[0] + (n - half), half);

    double *re = m_spectrumBuffer.data();
    double *im = re + n;
    transform(n, m_tables, signal, nullptr, re, im);
    m_powers.resize(size_t(m_maxBin - m_minBin + 1));
    for (int k = m_minBin; k <= m_maxBin; ++k)
        m_powers[size_t(k - m_minBin)] = double(float(re[k] * re[k] + im[k] * im[k]));
    appendLevels(levels);
}

void OvSpectrogramClient::makeTables(int n, Tables &t)
{
    int bits = 0;
    while (!(n & (1 << bits))) ++bits;
    t.reversal.assign(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b) reversed |= ((i >> b) & 1) << (bits - 1 - b);
        t.reversal[size_t(i)] = reversed;
    }
    // The twiddles of each span by the transform's own recurrence, once:
    // every group of a span repeats the same sequence, so the butterflies
    // see exactly the values they computed before.
    t.cosines.clear();
    t.sines.clear();
    for (int span = 2, half = 1; span <= n; half = span, span <<= 1) {
        const double delta = 6.283185307179586 / span;
        const double cos1 = std::cos(delta);
        const double w = 2 * cos1;
        double c2 = std::cos(2 * delta), c1 = cos1, s2 = std::sin(2 * delta), s1 = std::sin(delta);
        for (int m = 0; m < half; ++m) {
            const double c0 = w * c1 - c2;
            c2 = c1;
            c1 = c0;
            const double s0 = w * s1 - s2;
            s2 = s1;
            s1 = s0;
            t.cosines.push_back(c0);
            t.sines.push_back(s0);
        }
    }
}

namespace {
// The butterflies of one group: the upper half (k) twiddled and combined
// with the lower half (j). The halves never overlap, so the loop runs in
// vectors, each butterfly with the same operations in the same order.
inline void butterflies(double *__restrict realJ, double *__restrict imagJ, double *__restrict realK,
                        double *__restrict imagK, const double *__restrict cosines, const double *__restrict sines,
                        int half)
{
    for (int m = 0; m < half; ++m) {
        const double c0 = cosines[m], s0 = sines[m];
        const double tr = c0 * realK[m] - s0 * imagK[m];
        const double ti = c0 * imagK[m] + s0 * realK[m];
        realK[m] = realJ[m] - tr;
        imagK[m] = imagJ[m] - ti;
        realJ[m] += tr;
        imagJ[m] += ti;
    }
}

// Where the butterflies of the spans 2, 4 and 8 lie in a run of sixteen
// values: the lower and upper place of each of eight, the twiddle each
// uses, and where each of the sixteen places takes its result from (the
// lower results are lanes 0 .. 7, the upper ones 8 .. 15).
struct ShortSpan {
    alignas(64) long long lower[8];
    alignas(64) long long upper[8];
    alignas(64) long long backLow[8];
    alignas(64) long long backHigh[8];
    int twiddle[8];
};

ShortSpan shortSpan(int half)
{
    ShortSpan span{};
    int lane = 0;
    for (int p = 0; p < 16; ++p) {
        if ((p / half) % 2 != 0) continue;
        span.lower[lane] = p;
        span.upper[lane] = p + half;
        span.twiddle[lane] = p % half;
        ++lane;
    }
    for (int l = 0; l < 8; ++l) {
        const long long places[2] = {span.lower[l], span.upper[l]};
        for (int side = 0; side < 2; ++side) {
            const long long p = places[side];
            (p < 8 ? span.backLow[p] : span.backHigh[p - 8]) = l + 8 * side;
        }
    }
    return span;
}

// The stages of spans 2, 4 and 8, whose groups are too short for the loop
// above to run in vectors: eight butterflies at once from each sixteen
// values, gathered from and scattered back to their places, each with the
// same operations as the loop above (products, then sums, never fused).
#if defined(__x86_64__) && defined(__GNUC__)
#pragma GCC push_options
#pragma GCC target("avx512f")
void shortSpansAvx512(int n, const double *cosines, const double *sines, double *re, double *im)
{
    static const ShortSpan spans[3] = {shortSpan(1), shortSpan(2), shortSpan(4)};
    for (int stage = 0, half = 1; stage < 3; ++stage, half <<= 1) {
        const ShortSpan &span = spans[stage];
        alignas(64) double c[8], sn[8];
        for (int l = 0; l < 8; ++l) {
            c[l] = cosines[span.twiddle[l]];
            sn[l] = sines[span.twiddle[l]];
        }
        const __m512i j = _mm512_load_si512(span.lower), k = _mm512_load_si512(span.upper);
        const __m512i toLow = _mm512_load_si512(span.backLow), toHigh = _mm512_load_si512(span.backHigh);
        const __m512d c0 = _mm512_load_pd(c), s0 = _mm512_load_pd(sn);
        for (int g = 0; g < n; g += 16) {
            const __m512d ra = _mm512_loadu_pd(re + g), rb = _mm512_loadu_pd(re + g + 8);
            const __m512d ia = _mm512_loadu_pd(im + g), ib = _mm512_loadu_pd(im + g + 8);
            const __m512d realJ = _mm512_permutex2var_pd(ra, j, rb), realK = _mm512_permutex2var_pd(ra, k, rb);
            const __m512d imagJ = _mm512_permutex2var_pd(ia, j, ib), imagK = _mm512_permutex2var_pd(ia, k, ib);
            const __m512d tr = _mm512_sub_pd(_mm512_mul_pd(c0, realK), _mm512_mul_pd(s0, imagK));
            const __m512d ti = _mm512_add_pd(_mm512_mul_pd(c0, imagK), _mm512_mul_pd(s0, realK));
            const __m512d newRealK = _mm512_sub_pd(realJ, tr), newImagK = _mm512_sub_pd(imagJ, ti);
            const __m512d newRealJ = _mm512_add_pd(realJ, tr), newImagJ = _mm512_add_pd(imagJ, ti);
            _mm512_storeu_pd(re + g, _mm512_permutex2var_pd(newRealJ, toLow, newRealK));
            _mm512_storeu_pd(re + g + 8, _mm512_permutex2var_pd(newRealJ, toHigh, newRealK));
            _mm512_storeu_pd(im + g, _mm512_permutex2var_pd(newImagJ, toLow, newImagK));
            _mm512_storeu_pd(im + g + 8, _mm512_permutex2var_pd(newImagJ, toHigh, newImagK));
        }
        cosines += half;
        sines += half;
    }
}
#pragma GCC pop_options
#endif

bool shortSpansInVectors(int n)
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool avx512 = std::strcmp(OrvantaVectorMath::instructionSet(), "AVX-512") == 0;
    return avx512 && n >= 16;
#else
    (void)n;
    return false;
#endif
}
}

ORVANTA_VECTOR_CLONES void OvSpectrogramClient::transform(int n, const Tables &t, const double *realIn,
                                                          const double *imagIn, double *realOut, double *imagOut)
{
    if (imagIn) {
        for (int i = 0; i < n; ++i) {
            realOut[t.reversal[size_t(i)]] = realIn[i];
            imagOut[t.reversal[size_t(i)]] = imagIn[i];
        }
    } else {
        for (int i = 0; i < n; ++i) realOut[t.reversal[size_t(i)]] = realIn[i];
        std::fill(imagOut, imagOut + n, 0.0);
    }
    const double *cosines = t.cosines.data();
    const double *sines = t.sines.data();
    int span = 2, half = 1;
#if defined(__x86_64__) && defined(__GNUC__)
    if (shortSpansInVectors(n)) {
        shortSpansAvx512(n, cosines, sines, realOut, imagOut);
        span = 16;
        half = 8;
        cosines += 1 + 2 + 4;
        sines += 1 + 2 + 4;
    }
#endif
    for (; span <= n; half = span, span <<= 1) {
        for (int g = 0; g < n; g += span) {
            butterflies(realOut + g, imagOut + g, realOut + g + half, imagOut + g + half, cosines, sines, half);
        }
        cosines += half;
        sines += half;
    }
}

void OvSpectrogramClient::fft(int n, const double *realIn, const double *imagIn, double *realOut, double *imagOut)
{
    if (!realIn || !realOut || !imagOut) return;
    if (n < 1 || (n & (n - 1)) != 0) return;
    Tables t;
    makeTables(n, t);
    transform(n, t, realIn, imagIn, realOut, imagOut);
}

} // namespace orvanta::plugins
