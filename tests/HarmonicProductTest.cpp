// SPDX-License-Identifier: GPL-2.0-or-later
// The harmonic-product spectrum shared by the harmonic spectrum and the
// reflux.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OrvantaHarmonicProduct.h"

using namespace orvanta;

using Edge = OrvantaHarmonicProduct::Edge;

TEST(HarmonicProduct, HarmonicsInsideTheEdge)
{
    struct Case {
        long bin;
        int harmonics;
        long half;
        Edge edge;
        int expected;
    };
    const Case cases[] = {
        {100, 5, 400, Edge::BelowHalf, 3},                                        // 400 is the edge itself
        {100, 5, 400, Edge::ThroughHalf, 4}, {100, 3, 10000, Edge::BelowHalf, 3}, // every harmonic fits
        {401, 5, 400, Edge::ThroughHalf, 0},                                      // not even the fundamental
        {400, 5, 400, Edge::BelowHalf, 0},   {0, 5, 400, Edge::BelowHalf, 5},     // bin 0's harmonics are bin 0
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OrvantaHarmonicProduct::harmonicsInside(c.bin, c.harmonics, c.half, c.edge), c.expected)
            << c.bin << " " << c.half;
    }
}

TEST(HarmonicProduct, ProductOfTheHarmonicBins)
{
    std::vector<double> m(13, 0.0);
    m[3] = 2;
    m[6] = 5;
    m[9] = 0.25;
    m[12] = 7;
    EXPECT_EQ(OrvantaHarmonicProduct::product<double>(m.data(), 3, 3), 2.5);
    EXPECT_EQ(OrvantaHarmonicProduct::product<double>(m.data(), 3, 4), 17.5);
    EXPECT_EQ(OrvantaHarmonicProduct::product<double>(m.data(), 3, 0), 1.0);
    // A single-precision accumulator rounds each partial product:
    // (1 + 2^-30)² is 1 + 2^-29 + 2^-60 in double, 1 in float.
    std::vector<double> near(3, 1 + std::ldexp(1.0, -30));
    EXPECT_EQ(OrvantaHarmonicProduct::product<float>(near.data(), 1, 2), 1.0f);
    EXPECT_EQ(OrvantaHarmonicProduct::product<double>(near.data(), 1, 2), near[1] * near[2]);
}

TEST(HarmonicProduct, LevelIsTheRootOfTheProductInDecibels)
{
    EXPECT_DOUBLE_EQ(OrvantaHarmonicProduct::level(1000, 3), 20.0); // (10³)^(1/3) = 10: 20 dB
    EXPECT_DOUBLE_EQ(OrvantaHarmonicProduct::level(1e-10, 5), -40.0);
    EXPECT_EQ(OrvantaHarmonicProduct::level(5, 0), -120.0);
    EXPECT_EQ(OrvantaHarmonicProduct::level(0, 4), -120.0);
    EXPECT_EQ(OrvantaHarmonicProduct::level(-1, 4), -120.0);
    EXPECT_TRUE(std::isnan(OrvantaHarmonicProduct::level(std::nan(""), 2)));
}
