// SPDX-License-Identifier: GPL-2.0-or-later
// The logistic curve that squashes levels into 0 .. 1.

#include <gtest/gtest.h>

#include <cmath>

#include "OrvantaLogistic.h"
#include "TestSignals.h"

using namespace orvanta;

// Checks the logistic curve against values that can be worked out by hand: one level at a time,
// with a threshold that moves along a range, and over a whole array in place. The array form is
// held to the plain formula within one float step.
TEST(Logistic, Curve)
{
    EXPECT_EQ(OrvantaLogistic::value(0, 7.5), 0.5);
    // Symmetric about its middle: f(x) + f(-x) = 1.
    for (double x : {0.3, 2.0, 17.0})
        EXPECT_DOUBLE_EQ(OrvantaLogistic::value(x, 10) + OrvantaLogistic::value(-x, 10), 1.0);
    // One slope up: 1 / (1 + 1/e).
    EXPECT_DOUBLE_EQ(OrvantaLogistic::value(10, 10), std::exp(1.0) / (std::exp(1.0) + 1));
    // Far out the curve has to reach its ends exactly, however large the exponential becomes.
    EXPECT_EQ(OrvantaLogistic::value(1e6, 1), 1.0);
    EXPECT_EQ(OrvantaLogistic::value(-1e6, 1), 0.0);
}

TEST(Logistic, ThresholdFallsFromZeroTowardsMinusFortyDecibels)
{
    EXPECT_EQ(OrvantaLogistic::alongRange(0, 0, 366, 7.5), 0.5);
    EXPECT_EQ(OrvantaLogistic::alongRange(-20, 183, 366, 7.5), 0.5);
    // At 3 of 4 the threshold is -40 * 3 / 4 = -30, and a level on its threshold gives 0.5.
    EXPECT_EQ(OrvantaLogistic::alongRange(-30, 3, 4, 10), 0.5);
    EXPECT_DOUBLE_EQ(OrvantaLogistic::alongRange(-20, 0, 10, 10), 1 / (1 + std::exp(2.0)));
}

TEST(Logistic, ArraysAreTheScalarCurveToAFloatUlp)
{
    std::vector<float> levels;
    for (float v : TestSignals::noise(1031, 1.0, 5)) levels.push_back(150.0f * v);
    levels.insert(levels.end(), {-120.0f, 0.0f, -20.0f, 1e6f, -1e6f});
    std::vector<float> compressed = levels;
    OrvantaLogistic::compress(compressed.data(), int(compressed.size()), 20.0f, 10.0);
    for (size_t i = 0; i < levels.size(); ++i) {
        const float scalar = float(1.0 / (1.0 + std::exp(-double(levels[i] + 20.0f) / 10.0)));
        if (compressed[i] == scalar) continue;
        // The tolerance is the gap to the next float towards zero. Where the scalar is 0 that gap
        // is 0, so the result must be exact.
        EXPECT_LE(std::fabs(compressed[i] - scalar), std::fabs(std::nextafter(scalar, 0.0f) - scalar))
            << "level " << levels[i];
    }
    EXPECT_EQ(compressed[levels.size() - 3], 0.5f); // -20 dB is the middle of the curve
}
