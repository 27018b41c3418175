// SPDX-License-Identifier: GPL-2.0-or-later
// Per-block time- and frequency-domain sums.

#include <gtest/gtest.h>

#include "OvSummation.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks the preferred sizes and the two sums, the samples in output 0 and the spectrum magnitudes
// in output 1. Each processing test initialises a new plugin and hands it one block whose sums can
// be worked out by hand.
TEST(Summation, PreferredSizesTruncate)
{
    OvSummation plugin(44100);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 2048u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 441u);
    plugin.setParameter("windowsize", 100.7f);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 100u);
}

// The magnitudes are summed over all 64 bins, not just half the spectrum. Ones put 64 into bin 0
// alone, the alternating block puts 64 into bin 32 alone, and an impulse puts 1 into every bin,
// wherever it stands, since its position changes only the phase.
TEST(Summation, SumsOfKnownBlocks)
{
    const int b = 64;
    std::vector<float> alternating(b);
    for (int i = 0; i < b; ++i) alternating[size_t(i)] = i % 2 ? -1.0f : 1.0f;
    const struct {
        const char *name;
        std::vector<float> block;
        float time, frequency;
    } cases[] = {
        {"ones", TestSignals::constant(b, 1.0f), float(b), float(b)},
        {"impulse at 0",
         [] {
             std::vector<float> v(64, 0.0f);
             v[0] = 1;
             return v;
         }(),
         1, float(b)},
        {"impulse at 37",
         [] {
             std::vector<float> v(64, 0.0f);
             v[37] = 1;
             return v;
         }(),
         1, float(b)},
        {"alternating", alternating, 0, float(b)},
    };
    for (const auto &c : cases) {
        OvSummation plugin(8000);
        ASSERT_TRUE(plugin.initialise(1, b, b));
        const float *channels[] = {c.block.data()};
        // An arbitrary time, so that the checks below show both outputs carrying the time passed
        // in.
        const Vamp::RealTime when(3, 5000);
        auto result = plugin.process(channels, when);
        ASSERT_EQ(result[0].size(), 1u);
        ASSERT_EQ(result[1].size(), 1u);
        EXPECT_NEAR(result[0][0].values[0], c.time, 1e-4) << c.name;
        EXPECT_NEAR(result[1][0].values[0], c.frequency, 1e-3) << c.name;
        EXPECT_TRUE(result[0][0].hasTimestamp);
        EXPECT_EQ(result[0][0].timestamp, when);
        EXPECT_EQ(result[1][0].timestamp, when);
    }
}

TEST(Summation, OddBlockFillsEveryPosition)
{
    // An impulse in a block of 7: every bin has magnitude 1.
    OvSummation plugin(8000);
    ASSERT_TRUE(plugin.initialise(1, 7, 7));
    std::vector<float> block(7, 0.0f);
    // The last position is the one that two halves of 7 / 2 = 3 samples would miss; the sum would
    // then be 0 instead of 7.
    block[6] = 1;
    const float *channels[] = {block.data()};
    auto result = plugin.process(channels, Vamp::RealTime::zeroTime);
    EXPECT_NEAR(result[1][0].values[0], 7.0f, 1e-5);
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}
