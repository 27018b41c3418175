// SPDX-License-Identifier: GPL-2.0-or-later
// Pitch power by spectrum bins and by correlation with a synthetic tone.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <cmath>
#include <functional>

#include "OrvantaBinProbe.h"
#include "OrvantaFft.h"
#include "OrvantaWindower.h"
#include "OvPitchPower.h"
#include "OvPitchPower2.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks two ways of measuring how much of a pitch a block holds: reading magnitudes at the
// transform bins nearest the pitch's harmonics, and correlating the block with a synthetic
// harmonic tone. Parameters go in before initialise, which fixes the bins or the reference tone;
// one block is then run and output 0 gives the overall level, while the bin method adds a level
// per harmonic on output 1. The probe that reads single bins is also compared directly with a
// whole FFT. Expected values come from closed forms, with -120 as the floor for silence.
TEST(PitchPower, DefaultBinsAndMessages)
{
    OvPitchPower plugin(44100);
    // The ASSERT_TRUE returns from the lambda alone, so after a failed initialise the checks below
    // still run.
    const std::string messages = capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 441, 2048)); });
    // Every harmonic is rounded on its own, not taken as a multiple of the first bin: 391.995 *
    // 16384 / 44100 = 145.63 gives 146, but twice that is 291.27 and gives 291, not 292.
    EXPECT_EQ(messages,
              "Pitch Fundamental Frequency: 391.995\nTransform size: 16384\n"
              "Bins:\t146\t\n291\t\n437\t\n583\t\n728\n");
    EXPECT_EQ(plugin.getHarmonicBins(), (std::vector<int>{146, 291, 437, 583, 728}));
    EXPECT_EQ(plugin.getOutputDescriptors()[1].binCount, 5u);
}

TEST(PitchPower, ExplicitFrequencyOverridesThePitch)
{
    OvPitchPower plugin(44100);
    plugin.setParameter("freq", 1000);
    const std::string messages = capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 441, 2048)); });
    EXPECT_EQ(messages.find("Pitch Fundamental Frequency"), std::string::npos);
    // 1000 Hz lies at 371.52 bins, so the harmonics round from 371.52, 743.04, 1114.56, 1486.08
    // and 1857.6.
    EXPECT_EQ(plugin.getHarmonicBins(), (std::vector<int>{372, 743, 1115, 1486, 1858}));
}

TEST(PitchPower, SilenceAndNoHarmonics)
{
    const struct {
        int harmonics, method;
        float power;
        // Length of the per-harmonic output, which follows the harmonics parameter. In silence the
        // overall value depends on the method, -120 for 0 and 0 for 1, while the harmonic levels
        // read -120 under both.
        size_t count;
    } cases[] = {{5, 0, -120.0f, 5}, {5, 1, 0.0f, 5}, {0, 0, -120.0f, 0}, {0, 1, 0.0f, 0}};
    for (const auto &c : cases) {
        OvPitchPower plugin(44100);
        plugin.setParameter("harmonics", float(c.harmonics));
        plugin.setParameter("method", float(c.method));
        std::string messages;
        messages = capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 441, 2048)); });
        if (c.harmonics == 0) {
            EXPECT_NE(messages.find("Bins:\t\n"), std::string::npos);
        }
        // The block count of 1 matters: left to its default, runPlugin would step through the 2048
        // samples in five blocks of 441.
        auto result = runPlugin(plugin, {TestSignals::constant(2048, 0.0f)}, 441, 2048, 44100, 1);
        EXPECT_EQ(featuresOf(result, 0).at(0).values[0], c.power);
        const auto &harmonics = featuresOf(result, 1).at(0).values;
        EXPECT_EQ(harmonics.size(), c.count);
        for (float v : harmonics) EXPECT_EQ(v, -120.0f);
    }
}

TEST(PitchPower, ToneAtItsBins)
{
    // A sine exactly at the frequency of bin 146 of the 16384-point transform.
    const double f = 146 * 44100.0 / 16384;
    for (int method : {0, 1}) {
        OvPitchPower plugin(44100);
        plugin.setParameter("freq", float(f));
        plugin.setParameter("harmonics", 1);
        plugin.setParameter("method", float(method));
        ASSERT_TRUE(plugin.initialise(1, 441, 2048));
        ASSERT_EQ(plugin.getHarmonicBins(), std::vector<int>{146});
        // f * 2048 / 44100 is 18.25 cycles in the block. The tone does not fit the block a whole
        // number of times, yet it falls exactly on a bin of the eight times longer transform.
        auto result = runPlugin(plugin, {TestSignals::sine(2048, f * 2048 / 44100, 2048)}, 441, 2048, 44100, 1);
        const float power = featuresOf(result, 0).at(0).values[0];
        // One magnitude: no root is taken, the power is that harmonic's level.
        EXPECT_EQ(power, featuresOf(result, 1).at(0).values[0]);
        // A unit sine under a window of sum W reads about W / 2.
        const double windowSum = 0.35875 * 2048;
        // The sum is 734.72, half of it 367.36, so about 51.3 dB is expected from both methods.
        EXPECT_NEAR(power, 20 * std::log10(windowSum / 2), 0.1);
    }
}

TEST(PitchPower, LongBlocksRaiseTheTransform)
{
    OvPitchPower plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 32768));
    EXPECT_EQ(plugin.getTransformSize(), 32768);
    // The same plugin is initialised again on purpose: the size raised by the long block is kept
    // when a shorter block follows.
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    EXPECT_EQ(plugin.getTransformSize(), 32768);
    // With twice the points the fundamental moves from bin 146 to 291 (291.27 rounded).
    EXPECT_EQ(plugin.getHarmonicBins()[0], int(391.995 * 32768 / 44100 + 0.5));
}

TEST(PitchPower, HarmonicsAboveTheTransformAreAbsent)
{
    OvPitchPower plugin(44100);
    plugin.setParameter("freq", 1000);
    plugin.setParameter("harmonics", 100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    auto result = runPlugin(plugin, {TestSignals::noise(2048, 0.5)}, 441, 2048, 44100, 1);
    const auto &levels = featuresOf(result, 1).at(0).values;
    ASSERT_EQ(levels.size(), 100u);
    for (size_t i = 0; i < levels.size(); ++i) {
        // Bin 16384 corresponds to the sample rate, not half of it. Harmonic 44 rounds to bin
        // 16347 and still reads the noise, through the upper half of the spectrum; harmonic 45
        // would be bin 16718, so the last 56 levels sit exactly at the floor.
        if (plugin.getHarmonicBins()[i] >= 16384) EXPECT_EQ(levels[i], -120.0f) << i;
        else EXPECT_GT(levels[i], -120.0f) << i;
    }
}

TEST(PitchPower, BinProbeReadsTheTransformsBins)
{
    // A cosine of 3 cycles in 16 samples: bins 3 and 13 hold 16 / 2 = 8
    // (to the float rounding of the samples); bins outside the transform
    // read nothing.
    const std::vector<float> block = [] {
        std::vector<float> b(16);
        // Time zero is sample 8, the middle of the block.
        for (int i = 0; i < 16; ++i) b[size_t(i)] = float(std::cos(2 * M_PI * 3 * (i - 8) / 16));
        return b;
    }();
    const std::vector<double> flat(16, 1.0);
    OrvantaBinProbe probe;
    // Bins outside 0 to 15 keep their places in the result, so the last three entries answer for
    // -1, 16 and 40.
    probe.prepare({3, 13, 4, -1, 16, 40}, 16, 16, flat.data());
    std::vector<double> powers;
    probe.magnitudes(block.data(), powers);
    ASSERT_EQ(powers.size(), 6u);
    EXPECT_NEAR(powers[0], 8.0, 1e-6);
    EXPECT_NEAR(powers[1], 8.0, 1e-6);
    EXPECT_NEAR(powers[2], 0.0, 1e-6);
    // Compared exactly, since a bin that was wrapped into range and summed could leave a rounding
    // residue.
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(powers[i], 0.0);
}

TEST(PitchPower, BinProbeAgreesWithTheWholeTransform)
{
    // Windowed noise in zero-phase order, odd and even blocks, a block
    // longer than the transform: every probed bin is the FFT's magnitude.
    for (const auto &c : std::vector<std::pair<int, int>>{{2048, 16384}, {1501, 16384}, {40, 32}}) {
        const int count = c.first, n = c.second;
        OrvantaWindower windower(count);
        windower.makeWindow("BlackmanHarris4_92");
        OrvantaFft transformer(n);
        // A block shorter than the transform leaves points that no sample fills, and these have to
        // be zero for the comparison to hold.
        transformer.zeroSignal();
        const auto block = TestSignals::noise(count, 0.7, 3);
        windower.windowNonCausal(transformer, block.data(), count);
        transformer.doTransform();
        // Includes both ends, the middle and bins above it, where a real signal mirrors the lower
        // half.
        const std::vector<int> bins = {0, 1, 7, n / 3, n / 2, n / 2 + 5, n - 1};
        OrvantaBinProbe probe;
        probe.prepare(bins, n, count, windower.data());
        std::vector<double> direct;
        probe.magnitudes(block.data(), direct);
        for (size_t i = 0; i < bins.size(); ++i) {
            const double fft = transformer.binMagnitude(bins[i]);
            // The tolerance is relative for magnitudes above 1 and absolute below, where a
            // relative one would shrink to nothing near a zero bin.
            EXPECT_NEAR(direct[i], fft, 1e-12 * std::max(1.0, fft)) << "n " << n << " bin " << bins[i];
        }
    }
}

TEST(PitchPower2, CorrelationWithTheReference)
{
    // A4 tuned to 441 Hz at 44100 Hz: a period of exactly 100 samples.
    for (double phase : {0.0, 0.7, 1.5707963267948966, 3.0}) {
        OvPitchPower2 plugin(44100);
        plugin.setParameter("pitch", 69);
        plugin.setParameter("tuning", 441);
        plugin.setParameter("harmonics", 1);
        const std::string messages = capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 2000, 2000)); });
        EXPECT_EQ(messages, "Pitch Fundamental Frequency: 441\n");
        // The block holds 20 whole periods, so a phase p only shares the correlation out as 1000
        // cos p and 1000 sin p in size; the squares still add up to 1e6, or 120 dB.
        auto result = runPlugin(plugin, {TestSignals::sine(2000, 20, 2000, 1.0, phase)}, 2000, 2000, 44100, 1);
        // S² + C² = (2000 / 2)², and the level is 20·log10 of it.
        EXPECT_NEAR(featuresOf(result, 0).at(0).values[0], 20 * std::log10(1e6), 1e-3) << phase;
    }
}

TEST(PitchPower2, ReferenceIsTheHarmonicTone)
{
    // One harmonic of 441 Hz at 44100 Hz: sin(2π n / 100), whose energy over
    // 2000 samples is 1000; two harmonics average sin(2π n / 100) and
    // sin(4π n / 100).
    const double pi = 3.141592653589793;
    for (int harmonics : {1, 2}) {
        OvPitchPower2 plugin(44100);
        plugin.setParameter("pitch", 69);
        plugin.setParameter("tuning", 441);
        plugin.setParameter("harmonics", float(harmonics));
        capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 2000, 2000)); });
        const std::vector<float> &sine = plugin.getSineReference();
        ASSERT_EQ(sine.size(), 2000u);
        double energy = 0;
        for (int n = 0; n < 2000; ++n) {
            double expected = 0;
            // Dividing by the harmonic count makes the reference an average, so its peak never
            // exceeds 1.
            for (int h = 1; h <= harmonics; ++h) expected += std::sin(2 * pi * h * n / 100) / harmonics;
            EXPECT_NEAR(sine[size_t(n)], expected, 1e-5) << n;
            energy += double(sine[size_t(n)]) * sine[size_t(n)];
        }
        // With two harmonics at half amplitude the energy would be 500 instead.
        if (harmonics == 1) {
            EXPECT_NEAR(energy, 1000, 1e-2);
        }
    }
    OvPitchPower2 none(44100);
    none.setParameter("harmonics", 0);
    capturedStderr([&] { ASSERT_TRUE(none.initialise(1, 10, 10)); });
    // No harmonics must give a reference of zeros, not the result of a division by a count of
    // zero.
    for (float v : none.getSineReference()) EXPECT_EQ(v, 0.0f);
}

TEST(PitchPower2, SilenceNoHarmonicsAndNewBlockSizes)
{
    OvPitchPower2 silent(44100);
    ASSERT_TRUE(silent.initialise(1, 2048, 2048));
    auto quiet = runPlugin(silent, {TestSignals::constant(2048, 0.0f)}, 2048, 2048, 44100, 1);
    EXPECT_EQ(featuresOf(quiet, 0).at(0).values[0], -120.0f);

    OvPitchPower2 none(44100);
    none.setParameter("harmonics", 0);
    ASSERT_TRUE(none.initialise(1, 2048, 2048));
    // Loud noise shows that the floor comes from the empty reference here, not from a quiet input.
    auto result = runPlugin(none, {TestSignals::noise(2048, 0.5)}, 2048, 2048, 44100, 1);
    EXPECT_EQ(featuresOf(result, 0).at(0).values[0], -120.0f);

    ASSERT_TRUE(none.initialise(1, 512, 1000));
    // The reference is rebuilt to the block size of 1000, not the step of 512 or the earlier 2048.
    EXPECT_EQ(none.getSineReference().size(), 1000u);
}
