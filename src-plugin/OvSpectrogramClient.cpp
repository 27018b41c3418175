#include "OvSpectrogramClient.h"

#include <cmath>
#include <utility>

#include "OrvantaMetadata.h"
#include "OrvantaVectorMath.h"

static const char spectrogramClientMarker[] ORVANTA_MARKER =
    "@@VampPluginID@OvSpectrogramClient@200606260@Apr 11 2016@@";

OvSpectrogramClient::OvSpectrogramClient(float inputSampleRate) :
    OvSpectrogramBase(inputSampleRate, "OvSpectrogramClient", 50000)
{
}

int OvSpectrogramClient::getPluginVersion() const
{
    return int(versionFromMarker(spectrogramClientMarker));
}

bool OvSpectrogramClient::acceptsBlockSize(int n) const
{
    return n > 0 && (n & (n - 1)) == 0;
}

void OvSpectrogramClient::prepare(int n)
{
    signalBuffer.assign(size_t(n), 0.0);
    spectrumBuffer.assign(2 * size_t(n), 0.0);
    windowBuffer.assign(size_t(n), 0.0);
    makeHannWindow(windowBuffer.data(), n);
    if (acceptsBlockSize(n)) makeTables(n, tables);
}

void OvSpectrogramClient::windowSignal(double *output, const double *window, const float *input, int n)
{
    for (int i = 0; i < n; ++i) output[i] = window[i] * double(input[i]);
}

void OvSpectrogramClient::computeLevels(const float *const *inputBuffers, std::vector<float> &levels)
{
    const int n = getBlockSize();
    double *signal = signalBuffer.data();
    windowSignal(signal, windowBuffer.data(), inputBuffers[0], n);
    const int half = n / 2;
    for (int i = 0; i < half; ++i) std::swap(signal[i], signal[half + i]);

    double *re = spectrumBuffer.data();
    double *im = re + n;
    transform(n, tables, signal, nullptr, re, im);
    powers.resize(size_t(maxBin - minBin + 1));
    for (int k = minBin; k <= maxBin; ++k) powers[size_t(k - minBin)] = double(float(re[k] * re[k] + im[k] * im[k]));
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
}

ORVANTA_VECTOR_CLONES void OvSpectrogramClient::transform(int n, const Tables &t, const double *realIn,
                                                          const double *imagIn, double *realOut, double *imagOut)
{
    for (int i = 0; i < n; ++i) {
        realOut[t.reversal[size_t(i)]] = realIn[i];
        imagOut[t.reversal[size_t(i)]] = imagIn ? imagIn[i] : 0.0;
    }
    const double *cosines = t.cosines.data();
    const double *sines = t.sines.data();
    for (int span = 2, half = 1; span <= n; half = span, span <<= 1) {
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
