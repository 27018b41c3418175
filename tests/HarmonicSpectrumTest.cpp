// SPDX-License-Identifier: GPL-2.0-or-later
// The harmonic spectrum and its raw pitch estimate.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <cmath>
#include <functional>

#include "OrvantaMidiNotes.h"
#include "OvHarmonicSpectrum.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks MIDI note names and frequencies, then the harmonic spectrum's bin range, parameters and
// results on synthetic signals. Parameters are set before initialise, which settles the bin range,
// and runPlugin then feeds the signal through. Output 0 holds one level per bin, output 1 the
// spectral power and output 2 the pitch in Hz. Values in output 0 start at getMinBin(), so an
// index needs that offset to become a transform bin. The expected numbers rest on a transform of
// 16384 points.
TEST(MidiNotes, Names)
{
    // The old entry must vanish: the list is replaced, not appended to, and both end notes count,
    // giving 128 names.
    std::vector<std::string> names = {"stale"};
    OrvantaMidiNotes::generateMidiNoteList(names, 0, 127);
    ASSERT_EQ(names.size(), 128u);
    EXPECT_EQ(names[0], "C-1");
    EXPECT_EQ(names[36], "C2");
    EXPECT_EQ(names[60], "C4");
    EXPECT_EQ(names[61], "C#4");
    EXPECT_EQ(names[69], "A4");
    EXPECT_EQ(names[84], "C6");
    EXPECT_EQ(names[127], "G9");
    // Bounds given in reverse still yield the names in ascending order.
    OrvantaMidiNotes::generateMidiNoteList(names, 62, 60);
    EXPECT_EQ(names, (std::vector<std::string>{"C4", "C#4", "D4"}));
    // A note below 0 has no name and reads as "x" followed by its number.
    OrvantaMidiNotes::generateMidiNoteList(names, -1, -1);
    EXPECT_EQ(names, std::vector<std::string>{"x-1"});
    EXPECT_DOUBLE_EQ(OrvantaMidiNotes::frequency(69), 440.0);
    EXPECT_NEAR(OrvantaMidiNotes::frequency(67), 391.995, 1e-3);
}

// A pitch of f Hz lies at f · 16384 / rate. At 44100 Hz note 36 (65.41 Hz) lies at 24.3 and note
// 84 (1046.5 Hz) at 388.8, so the range widens outwards to bins 24 and 389.
TEST(HarmonicSpectrum, RangesAndNames)
{
    // The third case swaps the pitches: "minpitch" still rounds down and "maxpitch" up, so 388.8
    // gives 388 and 24.3 gives 25, and the range is the narrower 25 to 388.
    const struct {
        float rate, minpitch, maxpitch;
        int low, high;
        const char *first, *last;
    } cases[] = {{44100, 36, 84, 24, 389, "24:66", "389:1048"},
                 {48000, 36, 84, 22, 358, "22:66", "358:1050"},
                 {44100, 84, 36, 25, 388, "25:69", "388:1046"}};
    for (const auto &c : cases) {
        OvHarmonicSpectrum plugin(c.rate);
        plugin.setParameter("minpitch", c.minpitch);
        plugin.setParameter("maxpitch", c.maxpitch);
        ASSERT_TRUE(plugin.initialise(1, 512, 1500));
        EXPECT_EQ(plugin.getMinBin(), c.low);
        EXPECT_EQ(plugin.getMaxBin(), c.high);
        const auto output = plugin.getOutputDescriptors()[0];
        ASSERT_EQ(output.binCount, size_t(c.high - c.low + 1));
        // The frequency in a name fits the upper edge of its bin, rounded: 24.5 · 44100 / 16384 =
        // 65.9, hence "24:66".
        EXPECT_EQ(output.binNames.front(), c.first);
        EXPECT_EQ(output.binNames.back(), c.last);
    }
    // Before initialise the descriptors must already be usable, with 512 bins counted from 0 in
    // place of the pitch range.
    OvHarmonicSpectrum fresh(44100);
    const auto before = fresh.getOutputDescriptors();
    EXPECT_EQ(before[0].binCount, 512u);
    EXPECT_EQ(before[0].binNames.front(), "0:1");
    EXPECT_TRUE(before[0].hasKnownExtents);
    EXPECT_EQ(before[0].maxValue, 1.0f);
    EXPECT_EQ(before.size(), 3u);
}

// At 8000 Hz note 127 (12544 Hz) falls at bin 25690, past the 16384 points, so initialise fails
// and the step size stays 0.
TEST(HarmonicSpectrum, RangeBeyondTheTransformIsRefused)
{
    OvHarmonicSpectrum plugin(8000);
    plugin.setParameter("maxpitch", 127);
    bool accepted = true;
    const std::string messages = capturedStderr([&] { accepted = plugin.initialise(1, 512, 1500); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(messages,
              "OvHarmonicSpectrum::initialize: maxbin size problem\n"
              "OvHarmonicSpectrum::initialize: maxbin = 25690\n"
              "OvHarmonicSpectrum::initialize: transformsize = 16384\n");
    EXPECT_EQ(plugin.getStepSize(), 0);
}

TEST(HarmonicSpectrum, HarmonicToneAtABin)
{
    const double rate = 44100;
    const int bin = 100;
    // The fundamental sits exactly on bin 100, about 269.2 Hz, so the pitch can be compared
    // without an error from rounding to a bin.
    const double f0 = bin * rate / 16384;
    for (int method : {1, 2, 3}) {
        OvHarmonicSpectrum plugin{float(rate)};
        plugin.setParameter("method", float(method));
        plugin.setParameter("compress", 0);
        ASSERT_TRUE(plugin.initialise(1, 8192, 8192));
        auto result = runPlugin(plugin, {TestSignals::harmonicTone(8192, f0, rate, 5)}, 8192, 8192, 44100, 1);
        const auto &values = featuresOf(result, 0).at(0).values;
        const int peak = int(std::max_element(values.begin(), values.end()) - values.begin());
        EXPECT_EQ(peak + plugin.getMinBin(), bin) << method;
        EXPECT_NEAR(featuresOf(result, 2).at(0).values[0], f0, 1e-3) << method;
        EXPECT_GT(featuresOf(result, 1).at(0).values[0], 0.0f);
    }
}

TEST(HarmonicSpectrum, SilenceAndCompression)
{
    OvHarmonicSpectrum plugin(44100);
    plugin.setParameter("compress", 0);
    ASSERT_TRUE(plugin.initialise(1, 512, 1500));
    auto result = runPlugin(plugin, {TestSignals::constant(1500, 0.0f)}, 512, 1500, 44100, 1);
    // In silence every level is the floor of -120 dB, yet the power is exactly 0, not the 1e-6
    // which that level would convert to.
    for (float v : featuresOf(result, 0).at(0).values) EXPECT_EQ(v, -120.0f);
    EXPECT_EQ(featuresOf(result, 1).at(0).values[0], 0.0f);
    // With all levels equal the first bin wins, so the pitch is that of bin 24, the lowest of the
    // default range: about 64.6 Hz.
    EXPECT_NEAR(featuresOf(result, 2).at(0).values[0], 24 * 44100.0 / 16384, 1e-3);
    EXPECT_FALSE(plugin.getOutputDescriptors()[0].hasKnownExtents);
}

TEST(HarmonicSpectrum, CompressionSquashesEachLevelAgainstAFallingThreshold)
{
    // Bin k of n compressed is 1 / (1 + exp(-(L + 40·k/n) / 7.5)) of its
    // level L in dB uncompressed.
    const std::vector<float> noise = TestSignals::noise(1500, 0.5);
    // Indexed by the value of "compress": 0 holds the levels in dB, 1 the squashed values of the
    // same noise.
    std::vector<float> levels[2];
    for (int compress : {0, 1}) {
        OvHarmonicSpectrum plugin(44100);
        plugin.setParameter("compress", float(compress));
        ASSERT_TRUE(plugin.initialise(1, 512, 1500));
        EXPECT_EQ(plugin.getOutputDescriptors()[0].hasKnownExtents, compress == 1);
        levels[compress] = featuresOf(runPlugin(plugin, {noise}, 512, 1500, 44100, 1), 0).at(0).values;
    }
    const size_t n = levels[0].size();
    ASSERT_EQ(levels[1].size(), n);
    for (size_t k = 0; k < n; ++k) {
        // The result is 0.5 where the level meets the threshold: at 0 dB for k = 0, at -20 dB
        // halfway up the range.
        const double expected = 1 / (1 + std::exp(-(levels[0][k] + 40.0 * double(k) / double(n)) / 7.5));
        EXPECT_NEAR(levels[1][k], expected, 1e-6) << k;
    }
}

TEST(HarmonicSpectrum, LongBlocksAreCut)
{
    OvHarmonicSpectrum plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 512, 20000));
    // The block size is held to the transform length although 20000 was asked for, and runPlugin
    // still passes 20000. The 366 values are the default bins 24 to 389.
    EXPECT_EQ(plugin.getBlockSize(), 16384);
    auto result = runPlugin(plugin, {TestSignals::noise(20000, 0.5)}, 512, 20000, 44100, 1);
    EXPECT_EQ(featuresOf(result, 0).at(0).values.size(), 366u);
}

TEST(HarmonicSpectrum, BinsWithoutHarmonicsAreAbsent)
{
    // At 22050 Hz "maxpitch" 127 reaches past half the 16384-point
    // transform: the bins above it have no harmonic at all.
    OvHarmonicSpectrum plugin(22050);
    plugin.setParameter("maxpitch", 127);
    plugin.setParameter("compress", 0);
    ASSERT_TRUE(plugin.initialise(1, 512, 1500));
    ASSERT_GE(plugin.getMaxBin(), 8192);
    auto result = runPlugin(plugin, {TestSignals::noise(1500, 0.5)}, 512, 1500, 22050, 1);
    const auto &values = featuresOf(result, 0).at(0).values;
    // Bin 8192 is half the transform and already counts as absent; the subtraction turns it into
    // an index into the values.
    const size_t firstAbsent = size_t(8192 - plugin.getMinBin());
    for (size_t k = firstAbsent; k < values.size(); ++k) ASSERT_EQ(values[k], -120.0f) << k;
    // The spectral power is the mean over all bins of each bin's geometric
    // mean, 10^(level / 20) for a present bin and nothing for an absent one.
    double sum = 0.0;
    // A level of -120 has to add 0 here, since converting it would add 1e-6. Absent bins still
    // count in the divisor, values.size().
    for (size_t k = 0; k < firstAbsent; ++k) sum += values[k] == -120.0f ? 0.0 : std::pow(10.0, values[k] / 20.0);
    const float power = featuresOf(result, 1).at(0).values[0];
    EXPECT_NEAR(power, sum / double(values.size()), 1e-4 * power);
    const float pitch = featuresOf(result, 2).at(0).values[0];
    // The bound is 11025 Hz, half the rate: the pitch must come from a bin that has a harmonic.
    EXPECT_LT(pitch, 8192 * 22050.0f / 16384);
}

TEST(HarmonicSpectrum, HighBinsCombineOnlyTheHarmonicsInside)
{
    // At 22050 Hz with "maxpitch" 127 the range reaches bin 9320; with two
    // harmonics, bins from 4096 (N/4) have only their first inside N/2.
    const double rate = 22050;
    // The second harmonic of bin 5000 would be bin 10000, beyond 8192, so the level must be that
    // of the first alone.
    const int bin = 5000;
    OvHarmonicSpectrum plugin{float(rate)};
    plugin.setParameter("maxpitch", 127);
    plugin.setParameter("method", 2);
    plugin.setParameter("harmonics", 2);
    plugin.setParameter("compress", 0);
    ASSERT_TRUE(plugin.initialise(1, 512, 1500));
    // Taken at a rate of 1500, this frequency makes 5000 / 16384 cycles per sample, which is
    // exactly bin 5000.
    const auto tone = TestSignals::sine(1500, bin * 1500.0 / 16384, 1500);
    auto result = runPlugin(plugin, {tone}, 512, 1500, 22050, 1);
    const auto &values = featuresOf(result, 0).at(0).values;
    // A unit sine under a Hann window of 1500 samples reads 1500 / 4.
    EXPECT_NEAR(values[size_t(bin - plugin.getMinBin())], 20 * std::log10(1500 / 4.0), 0.01);
    // Bins without any harmonic inside the half spectrum read -120.
    EXPECT_EQ(values.back(), -120.0f);
}
