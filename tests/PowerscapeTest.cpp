// SPDX-License-Identifier: GPL-2.0-or-later
// The powerscape: loudness over every time scale.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "OvPowerscape.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// The column rate is the sample rate divided by the step, so a window of 0.5 s gives 48000 / 24000
// = 2 columns a second.
TEST(Powerscape, PreferredSizesAndOutputRate)
{
    OvPowerscape plugin(48000);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 48000u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 48000u);
    // Before initialise: no rows yet, but the column rate of the preferred
    // step (one a second), so that a host reading it first stamps real times.
    auto before = plugin.getOutputDescriptors();
    EXPECT_EQ(before[0].binCount, 0u);
    EXPECT_EQ(before[0].sampleRate, 1.0f);
    ASSERT_TRUE(plugin.initialise(1, 48000, 48000));
    EXPECT_EQ(plugin.getOutputDescriptors()[0].sampleRate, 1.0f);
    EXPECT_EQ(plugin.getOutputDescriptors()[0].binCount, 100u);

    OvPowerscape half(48000);
    half.setParameter("windowsize", 0.5f);
    EXPECT_EQ(half.getPreferredBlockSize(), 24000u);
    EXPECT_EQ(half.getOutputDescriptors()[0].sampleRate, 2.0f);
    ASSERT_TRUE(half.initialise(1, 24000, 24000));
    EXPECT_EQ(half.getOutputDescriptors()[0].sampleRate, 2.0f);

    // Once initialised, the step the host chose gives the rate.
    OvPowerscape quarter(48000);
    // The window size is still one second here; the step of 12000 alone makes the rate 48000 /
    // 12000 = 4.
    ASSERT_TRUE(quarter.initialise(1, 12000, 12000));
    EXPECT_EQ(quarter.getOutputDescriptors()[0].sampleRate, 4.0f);
}

// Level j is the mean of the 2j + 1 powers centred on the column, in dB: level 1 at column 2
// averages 10, 100 and 1000. A span that leaves the data, such as column 0 at level 1, gives -120.
// Measured powers of zero give minus infinity instead, so the two cases stay apart.
TEST(Powerscape, PowerLevelNeedsTheWholeSpan)
{
    const std::vector<double> data = {1, 10, 100, 1000, 10000};
    EXPECT_DOUBLE_EQ(OvPowerscape::getPowerLevel(2, 0, data), 20.0);
    EXPECT_DOUBLE_EQ(OvPowerscape::getPowerLevel(2, 1, data), 10 * std::log10(1110.0 / 3));
    EXPECT_DOUBLE_EQ(OvPowerscape::getPowerLevel(2, 2, data), 10 * std::log10(11111.0 / 5));
    EXPECT_EQ(OvPowerscape::getPowerLevel(0, 1, data), -120.0);
    EXPECT_EQ(OvPowerscape::getPowerLevel(4, 1, data), -120.0);
    EXPECT_EQ(OvPowerscape::getPowerLevel(1, 0, {0, 0, 0}), -HUGE_VAL);
}

TEST(Powerscape, ConstantInputMakesAZeroDecibelTriangle)
{
    // 5 blocks, 3 levels: row j is measured in columns j .. 4 - j.
    OvPowerscape plugin(1000);
    plugin.setParameter("levels", 3);
    plugin.setParameter("filtermethod", 0);
    ASSERT_TRUE(plugin.initialise(1, 100, 100));
    auto result = runPlugin(plugin, {TestSignals::constant(500, 1.0f)}, 100, 100, 1000);
    const auto columns = featuresOf(result, 0);
    ASSERT_EQ(columns.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(columns[size_t(i)].values.size(), 3u);
        EXPECT_TRUE(columns[size_t(i)].hasTimestamp);
        // A column is stamped with the start of its block. The expected time repeats the division
        // in float on purpose: 0.1f is slightly above 0.1, and a division in double would differ
        // by a nanosecond.
        EXPECT_EQ(columns[size_t(i)].timestamp, Vamp::RealTime::fromSeconds(double(float(i * 100) / 1000.0f)));
        for (int j = 0; j < 3; ++j) {
            const bool measured = i >= j && i <= 4 - j;
            EXPECT_EQ(columns[size_t(i)].values[size_t(j)], measured ? 0.0f : -120.0f) << i << "," << j;
        }
    }
}

TEST(Powerscape, UnitSmoothingLeavesPowersUnchanged)
{
    // With factor 1 each method has to hand the powers through, so the choice of direction cannot
    // show.
    for (int method : {0, 1, 2, 3}) {
        OvPowerscape plugin(1000);
        plugin.setParameter("levels", 1);
        plugin.setParameter("filtermethod", float(method));
        plugin.setParameter("smoothingfactor", 1);
        ASSERT_TRUE(plugin.initialise(1, 10, 10));
        std::vector<float> signal;
        for (float level : {0.1f, 1.0f, 0.5f}) {
            for (int i = 0; i < 10; ++i) signal.push_back(level);
        }
        const auto columns = featuresOf(runPlugin(plugin, {signal}, 10, 10, 1000), 0);
        ASSERT_EQ(columns.size(), 3u);
        EXPECT_NEAR(columns[0].values[0], -20.0, 1e-4) << method;
        EXPECT_NEAR(columns[1].values[0], 0.0, 1e-4) << method;
        EXPECT_NEAR(columns[2].values[0], 20 * std::log10(0.5), 1e-4) << method;
    }
}

TEST(Powerscape, ForwardSmoothingOfLinearPowers)
{
    // Powers 0, 1 with factor 0.5 forward: smoothed 0, 0.5, i.e. -inf and -3.01 dB.
    OvPowerscape plugin(1000);
    plugin.setParameter("levels", 1);
    // Forward smoothing is method 2 here, whereas the power curve numbers it 1.
    plugin.setParameter("filtermethod", 2);
    plugin.setParameter("smoothingfactor", 0.5f);
    ASSERT_TRUE(plugin.initialise(1, 4, 4));
    std::vector<float> signal = {0, 0, 0, 0, 1, 1, 1, 1};
    const auto columns = featuresOf(runPlugin(plugin, {signal}, 4, 4, 1000), 0);
    ASSERT_EQ(columns.size(), 2u);
    // The first column has to stay at exactly zero power. Smoothing that ran in reverse would
    // carry part of the second block into it.
    EXPECT_EQ(columns[0].values[0], -HUGE_VALF);
    EXPECT_NEAR(columns[1].values[0], 10 * std::log10(0.5), 1e-5);
    // A second collection gives the same image, and reset starts afresh.
    EXPECT_EQ(featuresOf(plugin.getRemainingFeatures(), 0).size(), 2u);
    plugin.reset();
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(Powerscape, RunningSumsGiveEveryLevelOfTheDirectSums)
{
    // Powers spanning several decades, 1000 levels over 2500 columns.
    std::vector<double> data;
    for (float v : TestSignals::noise(2500, 1.0, 9)) data.push_back(std::pow(10.0, 4.0 * v));
    std::vector<float> column(1000);
    // The columns are picked by how many levels fit round them: 0 and 2499 have just level 0, 500
    // has levels 0 to 500, 2000 has 0 to 499, and 999 to 1500 have the full 1000. This covers
    // spans cut off at either end of the data.
    for (int i : {0, 1, 500, 999, 1250, 1500, 2000, 2499}) {
        OvPowerscape::fillColumn(i, data, column);
        for (int j = 0; j < 1000; ++j) {
            const float direct = float(OvPowerscape::getPowerLevel(i, j, data));
            // The running sums may differ from the direct sum by one float step towards zero at
            // most. Levels outside the data are compared as well, since both functions have to
            // give the same value there.
            ASSERT_LE(std::fabs(column[size_t(j)] - direct), std::fabs(std::nextafter(direct, 0.0f) - direct))
                << "column " << i << " level " << j;
        }
    }
}

// 360000 columns × 2900 levels × 4 bytes is 4.18 billion bytes and is accepted; 3000 levels need
// 4.32 billion and are refused. The limit lies between the two.
TEST(Powerscape, RefusesAnImageThatAnHourCouldNotHold)
{
    // 0.01 s windows at 44100 Hz: 360000 columns an hour, 4 bytes a level.
    const struct {
        float levels;
        bool accepted;
    } cases[] = {{1000, true}, {2900, true}, {3000, false}, {10000, false}};
    for (const auto &c : cases) {
        OvPowerscape plugin(44100);
        plugin.setParameter("windowsize", 0.01f);
        plugin.setParameter("levels", c.levels);
        // The step is read after the window size is set, because it follows from it: 0.01 s ×
        // 44100 = 441 samples.
        const size_t step = plugin.getPreferredStepSize();
        ASSERT_EQ(step, 441u);
        testing::internal::CaptureStderr();
        EXPECT_EQ(plugin.initialise(1, step, step), c.accepted) << c.levels;
        const std::string said = testing::internal::GetCapturedStderr();
        // The message has to appear exactly when the plugin refuses, so an accepted size must not
        // print it.
        EXPECT_EQ(said.find("for an hour of audio") != std::string::npos, !c.accepted) << said;
        if (!c.accepted) {
            // A step size still at 0 shows that the refusal came before the host's sizes were
            // taken over.
            EXPECT_EQ(plugin.getStepSize(), 0) << "nothing stored";
        }
    }
}
