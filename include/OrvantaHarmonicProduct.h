// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_HARMONIC_PRODUCT_H
#define ORVANTA_HARMONIC_PRODUCT_H

namespace orvanta {

// The harmonic-product spectrum: each bin the product of the magnitudes
// at its first harmonics, read as a level per harmonic.
class OrvantaHarmonicProduct
{
public:
    // Which harmonics of the half spectrum's bins 0 .. half exist: those
    // below the half-spectrum edge, or those up to and including it.
    enum class Edge { BelowHalf, ThroughHalf };

    // How many of the harmonics 1 .. harmonics of bin lie inside the edge.
    static int harmonicsInside(long bin, int harmonics, long half, Edge edge);

    // magnitudes[bin] · magnitudes[2·bin] · … over count harmonics, each
    // partial product rounded to the accumulator type T.
    template <typename T>
    static T product(const double *magnitudes, long bin, int count)
    {
        T product = T(1);
        for (int j = 1; j <= count; ++j) product = T(double(product) * magnitudes[long(j) * bin]);
        return product;
    }

    // The count-th root of the product in dB, (20 / count)·log10(product);
    // -120 (silence) for no harmonic or a product that is not positive.
    static double level(double product, int count);
};

} // namespace orvanta

#endif
