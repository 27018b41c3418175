// SPDX-License-Identifier: GPL-2.0-or-later
// The windowed zero-phase frame that the spectral plugins transform.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "OrvantaZeroPhaseFrame.h"
#include "TestSignals.h"

using namespace orvanta;

namespace {
// An impulse at time 0 of height h: every bin of the spectrum is h + 0i.
void expectFlatSpectrum(const OrvantaFft &spectrum, double height)
{
    const int n = spectrum.getSize();
    for (int k = 0; k < n; ++k) {
        const std::complex<double> bin = spectrum.binValue(k);
        ASSERT_NEAR(bin.real(), height, 1e-12) << k;
        ASSERT_NEAR(bin.imag(), 0.0, 1e-12) << k;
    }
}
}

TEST(ZeroPhaseFrame, CentreOfTheBlockIsTimeZero)
{
    struct Case {
        int transform, block, centre;
    };
    // Even blocks centre on sample block / 2, odd ones on the middle
    // sample; a block longer than the transform gives its centre samples.
    const Case cases[] = {{1024, 1024, 512}, {4096, 1024, 512}, {64, 7, 3}, {8, 16, 8}};
    for (const Case &c : cases) {
        OrvantaZeroPhaseFrame frame;
        ASSERT_TRUE(frame.configure(c.transform, c.block, "Hann"));
        std::vector<float> block(size_t(c.block), 0.0f);
        block[size_t(c.centre)] = 1.0f;
        ASSERT_TRUE(frame.analyse(block.data(), c.block));
        SCOPED_TRACE(c.transform);
        // The impulse keeps the Hann window's value at the centre: 1 for
        // even blocks.
        const double pi = 3.141592653589793;
        expectFlatSpectrum(frame.spectrum(), 0.5 - 0.5 * std::cos(2 * pi * c.centre / c.block));
    }
}

TEST(ZeroPhaseFrame, SymmetricBlockHasNoPhase)
{
    // A block symmetric about its centre sample stays real in every bin,
    // and the windowed samples' sum is bin 0.
    const int n = 9;
    std::vector<float> block(n);
    for (int i = 0; i < n; ++i) block[size_t(i)] = float(1 + (i - 4) * (i - 4));
    OrvantaZeroPhaseFrame frame;
    ASSERT_TRUE(frame.configure(32, n, "Rectangular"));
    ASSERT_TRUE(frame.analyse(block.data(), n));
    double sum = 0;
    for (float v : block) sum += v;
    EXPECT_NEAR(frame.spectrum().binValue(0).real(), sum, 1e-9);
    for (int k = 0; k < 32; ++k) EXPECT_NEAR(frame.spectrum().binValue(k).imag(), 0.0, 1e-9) << k;
}

TEST(ZeroPhaseFrame, NoTransformNothingDone)
{
    OrvantaZeroPhaseFrame frame;
    EXPECT_FALSE(frame.ready());
    const float x[4] = {1, 2, 3, 4};
    EXPECT_FALSE(frame.analyse(x, 4));
    EXPECT_FALSE(frame.configure(0, 4, "Hann"));
    EXPECT_FALSE(frame.analyse(x, 4));
}
