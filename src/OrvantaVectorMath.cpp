// SPDX-License-Identifier: GPL-2.0-or-later
#include "OrvantaVectorMath.h"

#include <cmath>
#include <cstdlib>
#include <string>

#if defined(ORVANTA_HAVE_SLEEF) && defined(__x86_64__)
#include <immintrin.h>
#include <sleef.h>
#define ORVANTA_VECTORS 1
#endif

namespace orvanta {

namespace OrvantaVectorMath {

namespace {

using Loop = void (*)(const double *, double *, int);

void plainLog10(const double *in, double *out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::log10(in[i]);
}

void plainExp(const double *in, double *out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

void plainPow(const double *in, double *out, int n, double exponent)
{
    for (int i = 0; i < n; ++i) out[i] = std::pow(in[i], exponent);
}

#ifdef ORVANTA_VECTORS
// A function over an array in vectors of one width, the last n mod width
// values by the scalar function of the same accuracy. The wide functions
// are declared where their vector types are enabled; sleef.h declares
// them only for builds that enable them everywhere.
#define ORVANTA_VECTOR_LOOP(NAME, TYPE, WIDTH, VECTOR, LOAD, STORE, SCALAR)                                            \
    extern "C" TYPE VECTOR(TYPE);                                                                                      \
    void NAME(const double *in, double *out, int n)                                                                    \
    {                                                                                                                  \
        int i = 0;                                                                                                     \
        for (; i + WIDTH <= n; i += WIDTH) STORE(out + i, VECTOR(LOAD(in + i)));                                       \
        for (; i < n; ++i) out[i] = SCALAR(in[i]);                                                                     \
    }

#pragma GCC push_options
#pragma GCC target("avx512f")
ORVANTA_VECTOR_LOOP(log10Avx512, __m512d, 8, Sleef_log10d8_u10, _mm512_loadu_pd, _mm512_storeu_pd, Sleef_log10_u10)
ORVANTA_VECTOR_LOOP(expAvx512, __m512d, 8, Sleef_expd8_u10, _mm512_loadu_pd, _mm512_storeu_pd, Sleef_exp_u10)
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
ORVANTA_VECTOR_LOOP(log10Avx2, __m256d, 4, Sleef_log10d4_u10, _mm256_loadu_pd, _mm256_storeu_pd, Sleef_log10_u10)
ORVANTA_VECTOR_LOOP(expAvx2, __m256d, 4, Sleef_expd4_u10, _mm256_loadu_pd, _mm256_storeu_pd, Sleef_exp_u10)
#pragma GCC pop_options

ORVANTA_VECTOR_LOOP(log10Sse2, __m128d, 2, Sleef_log10d2_u10, _mm_loadu_pd, _mm_storeu_pd, Sleef_log10_u10)
ORVANTA_VECTOR_LOOP(expSse2, __m128d, 2, Sleef_expd2_u10, _mm_loadu_pd, _mm_storeu_pd, Sleef_exp_u10)
#undef ORVANTA_VECTOR_LOOP

// Powers to one exponent, by the same pattern.
#define ORVANTA_POWER_LOOP(NAME, TYPE, WIDTH, VECTOR, LOAD, STORE, SET)                                                \
    extern "C" TYPE VECTOR(TYPE, TYPE);                                                                                \
    void NAME(const double *in, double *out, int n, double exponent)                                                   \
    {                                                                                                                  \
        const TYPE e = SET(exponent);                                                                                  \
        int i = 0;                                                                                                     \
        for (; i + WIDTH <= n; i += WIDTH) STORE(out + i, VECTOR(LOAD(in + i), e));                                    \
        for (; i < n; ++i) out[i] = Sleef_pow_u10(in[i], exponent);                                                    \
    }

#pragma GCC push_options
#pragma GCC target("avx512f")
ORVANTA_POWER_LOOP(powAvx512, __m512d, 8, Sleef_powd8_u10, _mm512_loadu_pd, _mm512_storeu_pd, _mm512_set1_pd)
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,fma")
ORVANTA_POWER_LOOP(powAvx2, __m256d, 4, Sleef_powd4_u10, _mm256_loadu_pd, _mm256_storeu_pd, _mm256_set1_pd)
#pragma GCC pop_options
ORVANTA_POWER_LOOP(powSse2, __m128d, 2, Sleef_powd2_u10, _mm_loadu_pd, _mm_storeu_pd, _mm_set1_pd)
#undef ORVANTA_POWER_LOOP
#endif

void plainSqrt(const double *in, double *out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::sqrt(in[i]);
}

// Logarithms and exponentials in blocks that stay in the cache.
constexpr int chunk = 256;

struct Choice {
    Loop log10;
    Loop exp;
    Loop sqrt;
    void (*pow)(const double *, double *, int, double);
    // sqrt(re² + im²) of n interleaved complex values.
    Loop magnitudes;
    const char *name;
};

const Choice &chosen();

// The squares in plain code, exactly as a scalar loop sums them (no fused
// multiply-add); the roots by the chosen square root.
void squaresThenRoots(const double *complexValues, double *out, int n)
{
    double squares[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        const double *c = complexValues + 2 * start;
        for (int i = 0; i < count; ++i) squares[i] = c[2 * i] * c[2 * i] + c[2 * i + 1] * c[2 * i + 1];
        chosen().sqrt(squares, out + start, count);
    }
}

#ifdef ORVANTA_VECTORS
// The square root is correctly rounded in every instruction set, and so
// are the products and sums written out below as single instructions
// (never fused): these are the scalar values.
#pragma GCC push_options
#pragma GCC target("avx512f")
void sqrtAvx512(const double *in, double *out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d x = _mm512_loadu_pd(in + i);
        _mm512_storeu_pd(out + i, _mm512_mask_sqrt_pd(x, 0xff, x)); // every lane; none left undefined
    }
    plainSqrt(in + i, out + i, n - i);
}

void magnitudesAvx512(const double *c, double *out, int n)
{
    const __m512i even = _mm512_set_epi64(14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odd = _mm512_set_epi64(15, 13, 11, 9, 7, 5, 3, 1);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m512d a = _mm512_loadu_pd(c + 2 * i);
        const __m512d b = _mm512_loadu_pd(c + 2 * i + 8);
        const __m512d aa = _mm512_mul_pd(a, a);
        const __m512d bb = _mm512_mul_pd(b, b);
        const __m512d sum = _mm512_add_pd(_mm512_permutex2var_pd(aa, even, bb), _mm512_permutex2var_pd(aa, odd, bb));
        _mm512_storeu_pd(out + i, _mm512_mask_sqrt_pd(sum, 0xff, sum));
    }
    for (; i < n; ++i) {
        const double re = c[2 * i], im = c[2 * i + 1];
        out[i] = std::sqrt(re * re + im * im);
    }
}
#pragma GCC pop_options
#endif

// The widest instruction set the processor has, or the one named by
// ORVANTA_VECTOR_ISA ("avx512", "avx2", "sse2" or "plain") where the
// processor has it, so that every path can be tested on one machine.
Choice choose()
{
    const Choice plain = {plainLog10, plainExp, plainSqrt, plainPow, squaresThenRoots, "plain"};
    const char *asked = std::getenv("ORVANTA_VECTOR_ISA");
    const std::string wanted = asked ? asked : "";
    if (wanted == "plain") return plain;
#ifdef ORVANTA_VECTORS
    __builtin_cpu_init();
    const bool avx512 = __builtin_cpu_supports("avx512f");
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx512 && (wanted.empty() || wanted == "avx512")) {
        return {log10Avx512, expAvx512, sqrtAvx512, powAvx512, magnitudesAvx512, "AVX-512"};
    }
    if (avx2 && (wanted.empty() || wanted == "avx512" || wanted == "avx2")) {
        return {log10Avx2, expAvx2, plainSqrt, powAvx2, squaresThenRoots, "AVX2"};
    }
    return {log10Sse2, expSse2, plainSqrt, powSse2, squaresThenRoots, "SSE2"};
#else
    return plain;
#endif
}

const Choice &chosen()
{
    static const Choice c = choose();
    return c;
}

}

ORVANTA_VECTOR_CLONES void decibels(const double *values, float *out, int n, double factor, float floor)
{
    double logs[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        const double *v = values + start;
        chosen().log10(v, logs, count);
        for (int i = 0; i < count; ++i) out[start + i] = v[i] <= 0 ? floor : float(factor * logs[i]);
    }
}

void exponentials(const double *values, double *out, int n) { chosen().exp(values, out, n); }

void powers(const double *values, double *out, int n, double exponent) { chosen().pow(values, out, n, exponent); }

void magnitudes(const double *complexValues, double *out, int n) { chosen().magnitudes(complexValues, out, n); }

const char *instructionSet() { return chosen().name; }

}

} // namespace orvanta
