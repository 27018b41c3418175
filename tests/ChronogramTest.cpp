// SPDX-License-Identifier: GPL-2.0-or-later
// The chronogram: the waveform folded at a period, through a contrast table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OvChronogram.h"
#include "PluginRunner.h"

using namespace orvanta;
using namespace orvanta::plugins;

// The expected indexes follow (value / range + 1) · 1000 in a table of 2001 entries: 1.0 on a
// range of 2 gives (0.5 + 1) · 1000 = 1500. A value beyond the range, infinity included, goes to
// the end entry of its sign and NaN to the middle one, so the index stays within 0 .. 2000.
TEST(Chronogram, LookupIndexesStayInTheTable)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value, range;
        int index;
    } cases[] = {{1.0f, 1, 2000},          {-1.0f, 1, 0},   {0.0f, 1, 1000}, {0.5f, 1, 1500},
                 {1e6f, 1, 2000},          {-1e6f, 1, 0},   {inf, 1, 2000},  {-inf, 1, 0},
                 {std::nanf(""), 1, 1000}, {2.0f, 2, 2000}, {-2.0f, 2, 0},   {1.0f, 2, 1500}};
    for (const auto &c : cases) EXPECT_EQ(OvChronogram::lookupIndex(c.value, c.range), c.index) << c.value;
}

TEST(Chronogram, ContrastCurve)
{
    // Entry i stands for the value (i - 1000) / 1000. With sensitivity 0 the curve is the straight
    // line, so entry 1500 holds 0.5 itself.
    std::vector<float> table(2001);
    OvChronogram::buildLookupTable(table.data(), 2001, 0.0f);
    EXPECT_EQ(table[0], -1.0f);
    EXPECT_EQ(table[1000], 0.0f);
    EXPECT_EQ(table[2000], 1.0f);
    EXPECT_FLOAT_EQ(table[1500], 0.5f);
    // Sensitivities outside 0 .. 1 act as the nearer end: 7 gives the 0.955 of 1, and -3 the 0.5
    // of 0.
    const struct {
        float sensitivity;
        double atHalf;
    } cases[] = {{0.5f, 0.893}, {1.0f, 0.955}, {7.0f, 0.955}, {-3.0f, 0.5}};
    for (const auto &c : cases) {
        OvChronogram::buildLookupTable(table.data(), 2001, c.sensitivity);
        EXPECT_NEAR(table[1500], c.atHalf, 1e-3) << c.sensitivity;
        EXPECT_NEAR(table[0], -1.0f, 1e-6);
        EXPECT_NEAR(table[1000], 0.0f, 1e-6);
        EXPECT_NEAR(table[2000], 1.0f, 1e-6);
        // Entries 500 and 1500 stand for -0.5 and 0.5: the curve must bend both signs alike.
        EXPECT_NEAR(table[500], -table[1500], 1e-6);
    }
}

TEST(Chronogram, PreferredPeriod)
{
    // A note or a frequency overrides the period in samples. Chroma 0 in octave 4 is 261.63 Hz,
    // and 44100 / 261.63 = 168.56 rounds to 169. A frequency of 1 Hz would need 44100 samples and
    // is held to 10000. Chroma 12 names no note.
    const struct {
        float chroma, octave, frequency, period;
        size_t expected;
    } cases[] = {{12, 0, 0, 100, 100},   {9, 4, 0, 100, 100},    {0, 4, 0, 100, 169}, {9, 0, 0, 100, 1604},
                 {12, 0, 100, 100, 441}, {12, 0, 1, 100, 10000}, {12, 0, 0, 250, 250}};
    for (const auto &c : cases) {
        OvChronogram plugin(44100);
        plugin.setParameter("verticalperiod", c.period);
        if (c.frequency != 0) plugin.setParameter("frequency", c.frequency);
        if (c.chroma != 12) plugin.setParameter("chroma", c.chroma);
        plugin.setParameter("octave", c.octave);
        EXPECT_EQ(plugin.getPreferredBlockSize(), c.expected) << c.chroma << " " << c.frequency;
        EXPECT_EQ(plugin.getPreferredStepSize(), c.expected);
    }
}

TEST(Chronogram, ColumnsAreOneStepNewestFirst)
{
    OvChronogram plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 100, 1024));
    // The host offers blocks of 1024 samples, but a column covers one step of 100, so later
    // samples of the block must not show.
    EXPECT_EQ(plugin.getBlockSize(), 100);
    EXPECT_EQ(plugin.getOutputDescriptors()[0].binCount, 100u);
    std::vector<float> block(1024);
    // On a ramp each value tells which sample it came from: sample 99, the newest of the step, is
    // 0.099 and must come first.
    for (int i = 0; i < 1024; ++i) block[size_t(i)] = float(i) / 1000;
    const float *channels[] = {block.data()};
    auto result = plugin.process(channels, Vamp::RealTime::zeroTime);
    const auto &values = result[0].at(0).values;
    ASSERT_EQ(values.size(), 100u);
    // Sensitivity 0: each value is its sample rounded down to 0.001.
    EXPECT_NEAR(values[0], 0.099f, 1e-6);
    EXPECT_NEAR(values[99], 0.0f, 1e-6);
}

TEST(Chronogram, ChannelViews)
{
    const std::vector<float> left = {0.1f, 0.2f, 0.3f}, right = {-0.1f, -0.2f, -0.3f};
    // The stereo view puts the right channel's column before the left's, each newest first, which
    // doubles the bin count from 3 to 6.
    const struct {
        float view;
        int channels;
        std::vector<float> expected;
    } cases[] = {{-2, 2, {-0.3f, -0.2f, -0.1f, 0.3f, 0.2f, 0.1f}},
                 {-1, 2, {0.3f, 0.2f, 0.1f}}, // (left - right) / 2 on the range of 2
                 {0, 2, {0.3f, 0.2f, 0.1f}},
                 {1, 2, {-0.3f, -0.2f, -0.1f}},
                 {1, 1, {0.3f, 0.2f, 0.1f}},   // right channel on mono shows channel 0
                 {-1, 1, {0.0f, 0.0f, 0.0f}}}; // difference of mono with itself
    for (const auto &c : cases) {
        OvChronogram plugin(44100);
        plugin.setParameter("channelview", c.view);
        ASSERT_TRUE(plugin.initialise(size_t(c.channels), 3, 3));
        EXPECT_EQ(plugin.getOutputDescriptors()[0].binCount, c.expected.size()) << c.view;
        const float *channels[] = {left.data(), right.data()};
        auto result = plugin.process(channels, Vamp::RealTime::zeroTime);
        const auto &values = result[0].at(0).values;
        ASSERT_EQ(values.size(), c.expected.size()) << c.view;
        // The table rounds a value down by up to 0.001; the tolerance leaves a little more for
        // single precision.
        for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.expected[i], 1.5e-3) << c.view << " " << i;
    }
    // 17 channels are the most that are accepted.
    EXPECT_FALSE(OvChronogram(44100).initialise(18, 10, 10));
    EXPECT_TRUE(OvChronogram(44100).initialise(17, 10, 10));
}
