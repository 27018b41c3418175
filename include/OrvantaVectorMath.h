// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_VECTOR_MATH_H
#define ORVANTA_VECTOR_MATH_H

// Per-bin mathematics over whole arrays at once, in the widest vectors the
// processor has (SLEEF's functions of at most 1.0 ulp error, chosen at
// run time), with a plain loop where there are none.
// A function whose loops are built for the baseline, AVX2 and AVX-512,
// the widest the processor has chosen when the library loads. Only for
// loops of single correctly rounded operations (products, sums, quotients,
// conversions), which give the same values in every instruction set.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(ORVANTA_NO_VECTOR_CLONES)
#define ORVANTA_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define ORVANTA_VECTOR_CLONES
#endif

namespace orvanta {

namespace OrvantaVectorMath {

// out[i] = factor · log10(values[i]) as a float, or floor where
// values[i] is not positive (NaN stays NaN).
void decibels(const double *values, float *out, int n, double factor, float floor);

// out[i] = exp(values[i]); out may be values.
void exponentials(const double *values, double *out, int n);

// out[i] = values[i] ^ exponent.
void powers(const double *values, double *out, int n, double exponent);

// out[i] = sqrt(re² + im²) of n interleaved complex values; the square
// root is exact in every instruction set, so these are the scalar values.
void magnitudes(const double *complexValues, double *out, int n);

// The name of the instruction set the functions run on.
const char *instructionSet();

}

} // namespace orvanta

#endif
