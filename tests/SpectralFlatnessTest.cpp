// SPDX-License-Identifier: GPL-2.0-or-later
// Spectral flatness of a band.

#include <gtest/gtest.h>

#include <cmath>

#include "OvSpectralFlatness.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

TEST(SpectralFlatness, Means)
{
    EXPECT_DOUBLE_EQ(OvSpectralFlatness::getArithmeticMean({2, 0, 4}), 3.0);
    EXPECT_NEAR(OvSpectralFlatness::getGeometricMean({2, 0, 8}), 4.0, 1e-12);
    EXPECT_EQ(OvSpectralFlatness::getArithmeticMean({0, 0}), 0.0);
    EXPECT_EQ(OvSpectralFlatness::getGeometricMean({0, 0}), 0.0);
    // Equal magnitudes: flatness 1; one dominant bin: near 0.
    const std::vector<double> equal(50, 3.0);
    EXPECT_NEAR(OvSpectralFlatness::getGeometricMean(equal) / OvSpectralFlatness::getArithmeticMean(equal), 1.0, 1e-12);
    std::vector<double> peaked(100, 1e-6);
    peaked[7] = 1;
    EXPECT_LT(OvSpectralFlatness::getGeometricMean(peaked) / OvSpectralFlatness::getArithmeticMean(peaked), 0.01);
}

TEST(SpectralFlatness, Band)
{
    const struct {
        float minbin, minfreq, maxbin, maxfreq, transform;
        int low, high;
    } cases[] = {{0, 0, 2048, 0, 512, 0, 255},
                 {0, 100, 2048, 5000, 2048, 4, 233},
                 {0, 5000, 2048, 100, 2048, 5, 232},
                 {300, 0, 100, 0, 2048, 100, 300},
                 {900, 0, 1000, 0, 512, 255, 255}};
    for (const auto &c : cases) {
        OvSpectralFlatness plugin(44100);
        plugin.setParameter("minbin", c.minbin);
        plugin.setParameter("minfreq", c.minfreq);
        plugin.setParameter("maxbin", c.maxbin);
        plugin.setParameter("maxfreq", c.maxfreq);
        plugin.setParameter("transformsamples", c.transform);
        ASSERT_TRUE(plugin.initialise(1, 441, 512));
        EXPECT_EQ(plugin.getMinBin(), c.low) << c.minfreq << " " << c.maxfreq;
        EXPECT_EQ(plugin.getMaxBin(), c.high) << c.minfreq << " " << c.maxfreq;
    }
}

TEST(SpectralFlatness, NoiseToneAndSilence)
{
    const struct {
        const char *name;
        std::vector<float> block;
        double low, high;
    } cases[] = {
        {"silence", TestSignals::constant(512, 0.0f), 0.0, 0.0},
        {"tone", TestSignals::sine(512, 40, 512), 0.0, 0.05},
        {"noise", TestSignals::noise(512, 0.5), 0.6, 1.0},
    };
    for (const auto &c : cases) {
        OvSpectralFlatness plugin(44100);
        ASSERT_TRUE(plugin.initialise(1, 441, 512));
        auto result = runPlugin(plugin, {c.block}, 441, 512, 44100, 1);
        const float flatness = featuresOf(result, 0).at(0).values[0];
        EXPECT_GE(flatness, c.low) << c.name;
        EXPECT_LE(flatness, c.high) << c.name;
        // A single block is left unchanged by the smoothing.
        const auto smoothed = featuresOf(result, 1);
        ASSERT_EQ(smoothed.size(), 1u);
        EXPECT_EQ(smoothed[0].values[0], flatness);
        EXPECT_EQ(smoothed[0].timestamp, Vamp::RealTime::zeroTime);
    }
}

TEST(SpectralFlatness, ImpulseAtTheCentreIsPerfectlyFlat)
{
    // The block's centre sample lands at time 0, where the Hann window is
    // 1: every bin's magnitude is 1, so both means are 1 and so is their
    // ratio.
    std::vector<float> block(512, 0.0f);
    block[256] = 1.0f;
    OvSpectralFlatness plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 512));
    auto result = runPlugin(plugin, {block}, 441, 512, 44100, 1);
    EXPECT_NEAR(featuresOf(result, 0).at(0).values[0], 1.0, 1e-6);
    EXPECT_NEAR(featuresOf(result, 2).at(0).values[0], 1.0, 1e-6);
    EXPECT_NEAR(featuresOf(result, 3).at(0).values[0], 1.0, 1e-6);
}

TEST(SpectralFlatness, SmoothingAppliesInPlace)
{
    std::vector<double> v = {1, 0};
    OvSpectralFlatness::smoothSequence(v, 0.5);
    // Backward: 0.5, 0; forward: 0.5, 0.25.
    EXPECT_EQ(v, (std::vector<double>{0.5, 0.25}));

    OvSpectralFlatness plugin(44100);
    plugin.setParameter("smooth", 0.5f);
    ASSERT_TRUE(plugin.initialise(1, 512, 512));
    std::vector<float> signal = TestSignals::noise(512, 0.5);
    signal.resize(1024, 0.0f);
    auto result = runPlugin(plugin, {signal}, 512, 512, 44100);
    const auto first = featuresOf(result, 1);
    ASSERT_EQ(first.size(), 2u);
    const auto second = featuresOf(plugin.getRemainingFeatures(), 1);
    ASSERT_EQ(second.size(), 2u);
    // A second collection smooths the smoothed function again.
    const double a = first[0].values[0], b = first[1].values[0];
    const double backward = 0.5 * a + 0.5 * b;
    EXPECT_NEAR(second[0].values[0], backward, 1e-6);
    EXPECT_NEAR(second[1].values[0], 0.5 * b + 0.5 * backward, 1e-6);
}

TEST(SpectralFlatness, BlockLongerThanTheTransformGivesItsCentre)
{
    // A 4096-sample block in a 512-point transform measures its centre 512
    // samples (from 1792), windowed by the centre of the long window; the
    // same samples as a block of their own, under a rectangular window,
    // give the same band.
    const std::vector<float> noise = TestSignals::noise(512, 0.5);
    std::vector<float> longBlock(4096, 0.0f);
    std::copy(noise.begin(), noise.end(), longBlock.begin() + 1792);
    float values[2];
    for (int which = 0; which < 2; ++which) {
        OvSpectralFlatness plugin(44100);
        plugin.setParameter("windowtype", 1); // the first window, rectangular
        const int block = which == 0 ? 4096 : 512;
        ASSERT_TRUE(plugin.initialise(1, 441, size_t(block)));
        auto result = runPlugin(plugin, {which == 0 ? longBlock : noise}, 441, block, 44100, 1);
        values[which] = featuresOf(result, 0).at(0).values[0];
    }
    EXPECT_GT(values[1], 0.0f);
    EXPECT_EQ(values[0], values[1]);
}
