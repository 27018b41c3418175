#include "OrvantaVectorMath.h"

#include <cmath>

#if defined(ORVANTA_HAVE_SLEEF) && defined(__x86_64__)
#include <immintrin.h>
#include <sleef.h>
#define ORVANTA_VECTORS 1
#endif

namespace OrvantaVectorMath {

namespace {

using Log10Loop = void (*)(const double *, double *, int);

#ifndef ORVANTA_VECTORS
void plainLog10(const double *in, double *out, int n)
{
    for (int i = 0; i < n; ++i) out[i] = std::log10(in[i]);
}
#else
// Each loop leaves the last n mod width values to the scalar function of
// the same accuracy. The wide functions are declared here, where their
// vector types are enabled; sleef.h declares them only for builds that
// enable them everywhere.
#pragma GCC push_options
#pragma GCC target("avx512f")
extern "C" __m512d Sleef_log10d8_u10(__m512d);
void log10Avx512(const double *in, double *out, int n)
{
    int i = 0;
    for (; i + 8 <= n; i += 8) _mm512_storeu_pd(out + i, Sleef_log10d8_u10(_mm512_loadu_pd(in + i)));
    for (; i < n; ++i) out[i] = Sleef_log10_u10(in[i]);
}
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx2,fma")
extern "C" __m256d Sleef_log10d4_u10(__m256d);
void log10Avx2(const double *in, double *out, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, Sleef_log10d4_u10(_mm256_loadu_pd(in + i)));
    for (; i < n; ++i) out[i] = Sleef_log10_u10(in[i]);
}
#pragma GCC pop_options

void log10Sse2(const double *in, double *out, int n)
{
    int i = 0;
    for (; i + 2 <= n; i += 2) _mm_storeu_pd(out + i, Sleef_log10d2_u10(_mm_loadu_pd(in + i)));
    for (; i < n; ++i) out[i] = Sleef_log10_u10(in[i]);
}
#endif

struct Choice {
    Log10Loop log10;
    const char *name;
};

Choice choose()
{
#ifdef ORVANTA_VECTORS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return {log10Avx512, "AVX-512"};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {log10Avx2, "AVX2"};
    return {log10Sse2, "SSE2"};
#else
    return {plainLog10, "plain"};
#endif
}

const Choice &chosen()
{
    static const Choice c = choose();
    return c;
}

}

void decibels(const double *values, float *out, int n, double factor, float floor)
{
    // Logarithms in blocks that stay in the cache, then the floor.
    constexpr int chunk = 256;
    double logs[chunk];
    for (int start = 0; start < n; start += chunk) {
        const int count = n - start < chunk ? n - start : chunk;
        const double *v = values + start;
        chosen().log10(v, logs, count);
        for (int i = 0; i < count; ++i) out[start + i] = v[i] <= 0 ? floor : float(factor * logs[i]);
    }
}

const char *instructionSet()
{
    return chosen().name;
}

}
