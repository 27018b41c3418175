// SPDX-License-Identifier: GPL-2.0-or-later
// The power curve and the silence finder, which shares its four curves.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "OvPowerCurve.h"
#include "OvSilenceFinder.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

namespace {

// Blocks of constant amplitude, one block per level.
std::vector<float> steps(const std::vector<float> &amplitudes, int block)
{
    std::vector<float> signal;
    // The block length given here has to match the step and block size of the run, as it does
    // below with 10 and 10. Otherwise an analysis block would mix two levels and the hand-worked
    // powers would no longer hold.
    for (float a : amplitudes) signal.insert(signal.end(), size_t(block), a);
    return signal;
}

std::vector<float> values(const Vamp::Plugin::FeatureList &list)
{
    std::vector<float> v;
    // Using at(0) makes a feature without values throw, so the test fails instead of reading out
    // of bounds.
    for (const auto &f : list) v.push_back(f.values.at(0));
    return v;
}

// Both plugins come back through the base class, so one loop over false and true holds them to the
// same expectations.
std::unique_ptr<OvPowerCurve> makePlugin(bool silenceFinder, float rate)
{
    if (silenceFinder) return std::make_unique<OvSilenceFinder>(rate);
    return std::make_unique<OvPowerCurve>(rate);
}

}

TEST(PowerCurve, PreferredSizesFromMilliseconds)
{
    for (bool finder : {false, true}) {
        EXPECT_EQ(makePlugin(finder, 48000)->getPreferredBlockSize(), 480u);
        EXPECT_EQ(makePlugin(finder, 48000)->getPreferredStepSize(), 480u);
        EXPECT_EQ(makePlugin(finder, 44100)->getPreferredBlockSize(), 441u);
        auto plugin = makePlugin(finder, 44100);
        plugin->setParameter("hopsize", 5);
        // 5 ms at 44100 Hz is 220.5 samples, which has to come out as 221 and not be cut to 220.
        EXPECT_EQ(plugin->getPreferredStepSize(), 221u);
    }
}

// A constant has to read its own power whichever window is set, so the window's gain must be
// divided out: amplitude 0.5 gives 10·log10(0.25) = -6.02 dB for each of the five. Zeros read the
// floor of -120 dB instead of minus infinity.
TEST(PowerCurve, BlockPowerWithEveryWindow)
{
    const struct {
        float amplitude;
        double db;
    } cases[] = {{1.0f, 0.0}, {0.5f, 10 * std::log10(0.25)}, {0.0f, -120.0}};
    for (bool finder : {false, true}) {
        for (int window = 1; window <= 5; ++window) {
            for (const auto &c : cases) {
                auto plugin = makePlugin(finder, 1000);
                plugin->setParameter("window", float(window));
                ASSERT_TRUE(plugin->initialise(1, 64, 64));
                auto result = runPlugin(*plugin, {TestSignals::constant(64, c.amplitude)}, 64, 64, 1000);
                const auto raw = featuresOf(result, 0);
                ASSERT_EQ(raw.size(), 1u);
                EXPECT_NEAR(raw[0].values[0], c.db, 1e-4) << window << " " << c.amplitude;
                // The stamp is the middle of the block: 32 of its 64 samples at 1000 Hz make 0.032
                // s.
                EXPECT_EQ(raw[0].timestamp, Vamp::RealTime::fromSeconds(0.032));
            }
        }
    }
}

// The first power starts the curve unchanged; each later value moves a fifth of the way from the
// previous one to the new power. Powers of -20, -20 and 0 dB therefore end at -20 + 0.2 × 20 =
// -16.
TEST(PowerCurve, ForwardSmoothing)
{
    auto plugin = std::make_unique<OvPowerCurve>(1000);
    plugin->setParameter("filtermethod", 1);
    plugin->setParameter("smoothingfactor", 0.2f);
    ASSERT_TRUE(plugin->initialise(1, 10, 10));
    auto result = runPlugin(*plugin, {steps({0.1f, 0.1f, 1.0f}, 10)}, 10, 10, 1000);
    const auto smoothed = values(featuresOf(result, 1));
    ASSERT_EQ(smoothed.size(), 3u);
    EXPECT_NEAR(smoothed[0], -20, 1e-4);
    EXPECT_NEAR(smoothed[1], -20, 1e-4);
    EXPECT_NEAR(smoothed[2], -16, 1e-4);
    // The slope is the plain difference of neighbouring smoothed values, not divided by the hop
    // time, so three blocks give two slopes: 0 and -16 + 20 = 4.
    const auto slope = values(featuresOf(result, 2));
    ASSERT_EQ(slope.size(), 2u);
    EXPECT_NEAR(slope[0], 0, 1e-4);
    EXPECT_NEAR(slope[1], 4, 1e-4);
}

TEST(PowerCurve, ReverseAndSymmetricSmoothing)
{
    // Powers -20, 0 dB with factor 0.5: reverse gives -10, 0; symmetric
    // then smooths forward: -10, -5.
    const struct {
        int method;
        float first, second;
    } cases[] = {{2, -10, 0}, {0, -10, -5}};
    // The symmetric case also pins the order of the two passes: forward first would give -20, -10
    // and then, in reverse, -15, -10.
    for (const auto &c : cases) {
        OvPowerCurve plugin(1000);
        plugin.setParameter("filtermethod", float(c.method));
        plugin.setParameter("smoothingfactor", 0.5f);
        ASSERT_TRUE(plugin.initialise(1, 10, 10));
        const auto smoothed = values(featuresOf(runPlugin(plugin, {steps({0.1f, 1.0f}, 10)}, 10, 10, 1000), 1));
        ASSERT_EQ(smoothed.size(), 2u);
        EXPECT_NEAR(smoothed[0], c.first, 1e-4) << c.method;
        EXPECT_NEAR(smoothed[1], c.second, 1e-4) << c.method;
    }
}

TEST(PowerCurve, UnitFactorLeavesThePowers)
{
    for (int method : {0, 1, 2}) {
        OvPowerCurve plugin(1000);
        plugin.setParameter("filtermethod", float(method));
        plugin.setParameter("smoothingfactor", 1);
        ASSERT_TRUE(plugin.initialise(1, 10, 10));
        auto result = runPlugin(plugin, {steps({0.1f, 1.0f, 0.01f, 0.5f}, 10)}, 10, 10, 1000);
        // Compared without a tolerance: at factor 1 the neighbouring value has no share left, so
        // smoothing may not add even a rounding error.
        EXPECT_EQ(values(featuresOf(result, 1)), values(featuresOf(result, 0))) << method;
    }
}

TEST(PowerCurve, TimestampsAndCounts)
{
    for (bool finder : {false, true}) {
        for (int blocks : {1, 31, 32, 40}) {
            auto plugin = makePlugin(finder, 48000);
            // The step is 512 and the block 1024, so the last block reaches 512 samples past the
            // end of the signal. The number of blocks is therefore passed to the run explicitly.
            ASSERT_TRUE(plugin->initialise(1, 512, 1024));
            auto signal = TestSignals::noise(512 * blocks, 0.5);
            auto result = runPlugin(*plugin, {signal}, 512, 1024, 48000, blocks);
            EXPECT_EQ(featuresOf(result, 0).size(), size_t(blocks));
            EXPECT_EQ(featuresOf(result, 1).size(), size_t(blocks));
            EXPECT_EQ(featuresOf(result, 2).size(), size_t(blocks - 1));
            EXPECT_EQ(featuresOf(result, 3).size(), size_t(blocks - 1));
            // The silence function has its first value at 32 blocks and gains one with each
            // further block: 31 blocks give 0, 32 give 1 and 40 give 9.
            EXPECT_EQ(featuresOf(result, 4).size(), finder && blocks > 31 ? size_t(blocks - 31) : 0u);
            if (blocks < 2) continue;
            EXPECT_EQ(featuresOf(result, 1)[0].timestamp, Vamp::RealTime::fromSeconds(512.0 / 48000));
            EXPECT_EQ(featuresOf(result, 1)[1].timestamp, Vamp::RealTime::fromSeconds(1024.0 / 48000));
            // A slope is stamped midway between the middles of its two blocks, (512 + 1024) / 2 =
            // 768 samples. The weighted slope takes the time of the first block instead.
            EXPECT_EQ(featuresOf(result, 2)[0].timestamp, Vamp::RealTime::fromSeconds(768.0 / 48000));
            EXPECT_EQ(featuresOf(result, 3)[0].timestamp, Vamp::RealTime::fromSeconds(512.0 / 48000));
            // Entry 1 of this output needs at least three blocks; the counts that get past the
            // skip above start at 31.
            EXPECT_EQ(featuresOf(result, 3)[1].timestamp, Vamp::RealTime::fromSeconds(1024.0 / 48000));
            if (finder && blocks > 31) {
                EXPECT_EQ(featuresOf(result, 4)[0].timestamp, featuresOf(result, 3)[0].timestamp);
            }
        }
    }
}

// The loudness weight 1 / (1 + e^-z) of a curve value s, where
// z = (s - (mean - 1.5σ)) / (σ / 2), at curves whose z are whole numbers.
struct WeightCase {
    std::vector<float> amplitudes; // one block each; 1 is 0 dB, 0.1 is -20 dB
    std::vector<double> products;  // slope × weight, worked out by hand
};

// Each slope takes the weight of the block it starts from, so the rise out of -20 dB in the second
// case is scaled by the small weight. σ divides by the number of blocks, not by one less: √(320 /
// 5) = 8.
TEST(PowerCurve, LoudnessWeightedSlopeAtKnownPoints)
{
    const std::vector<WeightCase> cases = {
        // -20, 0: mean -10, σ 10; at -20 z = 1, weight e / (1 + e) = 0.7310585786.
        {{0.1f, 1.0f}, {20 * 0.7310585786}},
        // 0, 0, -20, 0, 0: mean -4, σ 8; at 0 z = 4, weight 0.9820137900;
        // at -20 z = -1, weight 1 / (1 + e) = 0.2689414214.
        {{1.0f, 1.0f, 0.1f, 1.0f, 1.0f}, {0.0, -20 * 0.9820137900, 20 * 0.2689414214, 0.0}},
    };
    for (const WeightCase &c : cases) {
        OvPowerCurve plugin(1000);
        // Factor 1 keeps the smoothed curve equal to the block powers, so mean and σ can be worked
        // out from the amplitudes.
        plugin.setParameter("smoothingfactor", 1);
        ASSERT_TRUE(plugin.initialise(1, 10, 10));
        auto result = runPlugin(plugin, {steps(c.amplitudes, 10)}, 10, 10, 1000);
        const auto product = values(featuresOf(result, 3));
        ASSERT_EQ(product.size(), c.products.size());
        for (size_t i = 0; i < product.size(); ++i) {
            EXPECT_NEAR(product[i], c.products[i], 1e-4) << "block " << i << " of " << c.amplitudes.size();
        }
    }
}

TEST(PowerCurve, SilentRunHasNoWeightedSlope)
{
    OvSilenceFinder plugin(1000);
    ASSERT_TRUE(plugin.initialise(1, 10, 10));
    auto result = runPlugin(plugin, {TestSignals::constant(400, 0.0f)}, 10, 10, 1000);
    for (float v : values(featuresOf(result, 2))) EXPECT_EQ(v, 0.0f);
    // No spread to weigh by: the weighted slope is the slope, 0.
    const auto weighted = values(featuresOf(result, 3));
    ASSERT_EQ(weighted.size(), 39u);
    for (float v : weighted) EXPECT_EQ(v, 0.0f);
    const auto silence = values(featuresOf(result, 4));
    // 400 samples make 40 blocks, hence 40 - 31 = 9 values.
    ASSERT_EQ(silence.size(), 9u);
    for (float v : silence) EXPECT_EQ(v, 0.0f);
}

TEST(PowerCurve, ResetAndEmptyRuns)
{
    OvPowerCurve plugin(1000);
    ASSERT_TRUE(plugin.initialise(1, 10, 10));
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
    runPlugin(plugin, {TestSignals::constant(50, 1.0f)}, 10, 10, 1000);
    plugin.reset();
    auto result = runPlugin(plugin, {TestSignals::constant(20, 1.0f)}, 10, 10, 1000);
    // The discarded run had 5 blocks; if reset kept them, 7 values would come back here.
    EXPECT_EQ(featuresOf(result, 1).size(), 2u);
}

TEST(SilenceFinder, FunctionOfTheCurves)
{
    OvPowerCurve::Curves curves;
    const int n = 33;
    curves.smoothed.assign(n, -50.0);
    curves.slope.assign(n - 1, 1.0);
    curves.product.assign(n - 1, 0.5);
    // D = 30 × 0.5 = 15: value 50 / 225 / 30.
    auto values = OvSilenceFinder::silenceFunction(curves);
    // 33 smoothed values, with one slope fewer, leave 33 - 31 = 2 results.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_NEAR(values[0], 50.0 / 225 / 30, 1e-12);

    curves.smoothed[0] = -81.0;
    EXPECT_EQ(OvSilenceFinder::silenceFunction(curves)[0], 0.0);

    // The level is put back first, since a value too quiet would give 0 and hide the limit tested
    // next.
    curves.smoothed[0] = -50.0;
    curves.product.assign(n - 1, 0.99);
    // D sums slope minus product, now 30 × 0.01 = 0.3. The formula would give 50 / 0.09 / 30,
    // about 18.5, so the result is held at 10.
    EXPECT_EQ(OvSilenceFinder::silenceFunction(curves)[0], 10.0);

    curves.product = curves.slope;
    // Equal curves make D zero, which has to yield 0 instead of a division by zero.
    EXPECT_EQ(OvSilenceFinder::silenceFunction(curves)[0], 0.0);
}
