// SPDX-License-Identifier: GPL-2.0-or-later
// The zero-padded windowed spectrogram and its Dudiverav variant.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "OrvantaFft.h"
#include "OrvantaWindower.h"
#include "OvPowerSpectrogram.h"
#include "PluginRunner.h"
#include "RuZazizovev.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// The bin count read before initialise (512) differs from the one after it (1024), because the
// 2048-point transform then gives bins 0 to 1023. A host has to read the descriptor again once the
// plugin is initialised.
TEST(PowerSpectrogram, DefaultsAt44100)
{
    OvPowerSpectrogram plugin(44100);
    EXPECT_EQ(plugin.getPreferredBlockSize(), 500u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 512u);
    EXPECT_EQ(plugin.getOutputDescriptors()[0].binCount, 512u);
    // A failing ASSERT_TRUE inside the lambda returns from the lambda alone, so the checks after
    // it still run.
    std::string messages = capturedStderr([&] { ASSERT_TRUE(plugin.initialise(1, 512, 500)); });
    EXPECT_EQ(messages, "OvPowerSpectrogram::initialize : window is set to Hann\n");
    EXPECT_EQ(plugin.getTransformSamples(), 2048);
    EXPECT_EQ(plugin.getMinBin(), 0);
    EXPECT_EQ(plugin.getMaxBin(), 1023);
    const auto output = plugin.getOutputDescriptors()[0];
    EXPECT_EQ(output.binCount, 1024u);
    EXPECT_TRUE(output.hasKnownExtents);
    EXPECT_EQ(output.binNames.size(), 1024u);
    // Compression is on unless switched off, which keeps the levels strictly between 0 and 1 and
    // lets the output declare known extents.
    for (float v : oneBlock(plugin, TestSignals::noise(500, 0.5))) {
        EXPECT_GT(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }

    RuZazizovev variant(44100);
    EXPECT_EQ(variant.getPreferredBlockSize(), 1500u);
    EXPECT_EQ(variant.getParameterMax("windowsamples"), 10000.0f);
    messages = capturedStderr([&] { ASSERT_TRUE(variant.initialise(1, 512, 1500)); });
    EXPECT_EQ(messages, "RuZazizovev::initialize : window is set to Hann\n");
    EXPECT_EQ(variant.getMaxBin(), 1023);
}

TEST(PowerSpectrogram, VariantBlockSitsAroundIndexZero)
{
    OrvantaFft t(2048);
    t.zeroSignal();
    OrvantaWindower w(1500, "Rectangular");
    const auto ones = TestSignals::constant(1500, 1.0f);
    w.windowNonCausal(t, ones.data(), 1500);
    // The 1500 samples wrap round index 0: 750 of them fill 0 to 749 and the other 750 fill 2048 -
    // 750 = 1298 to 2047, with 548 zeros between. The rectangular window leaves the ones unscaled,
    // so this checks the places taken, not the order of the samples.
    for (int i = 0; i < 2048; ++i) EXPECT_EQ(t[i], (i < 750 || i >= 1298) ? 1.0 : 0.0) << i;
}

TEST(PowerSpectrogram, BinLimits)
{
    const struct {
        float minbin, minfreq, maxbin, maxfreq;
        int low, high;
    } cases[] = {
        {0, 0, 2048, 5000, 0, 233}, {0, 1000, 2048, 0, 46, 1023}, {0, 1000, 2048, 5000, 46, 233},
        {0, 0, 1500, 0, 0, 1500},   {300, 0, 100, 0, 100, 300},   {0, 5000, 2048, 1000, 47, 232},
    };
    for (const auto &c : cases) {
        OvPowerSpectrogram plugin(44100);
        plugin.setParameter("minbin", c.minbin);
        plugin.setParameter("minfreq", c.minfreq);
        plugin.setParameter("maxbin", c.maxbin);
        plugin.setParameter("maxfreq", c.maxfreq);
        ASSERT_TRUE(plugin.initialise(1, 512, 500));
        EXPECT_EQ(plugin.getMinBin(), c.low) << c.minfreq << " " << c.maxfreq;
        EXPECT_EQ(plugin.getMaxBin(), c.high) << c.minfreq << " " << c.maxfreq;
    }
}

// 10·log10 |Σ w[j] x[j] e^(-2πi jk/N)|² of the definition, for every bin k
// of the full N-point spectrum. Where the block sits in the zero-padded
// transform only turns the phases, not the powers.
static std::vector<double> definitionLevels(const std::vector<float> &block, const std::string &window, int n)
{
    const int b = int(block.size());
    OrvantaWindower w(b, window);
    std::vector<double> levels(static_cast<size_t>(n));
    // This sums the definition directly, about 2048 × 500 terms, so the expected levels do not
    // depend on the transform under test.
    for (int k = 0; k < n; ++k) {
        std::complex<double> bin(0, 0);
        for (int j = 0; j < b; ++j)
            bin += w[j] * double(block[size_t(j)]) * std::polar(1.0, -2 * M_PI * double(j) * k / n);
        // std::norm is already the squared magnitude, so the factor is 10 and not 20. Nothing is
        // divided by the window's sum, and the plugin's levels have to match that.
        levels[size_t(k)] = 10 * std::log10(std::norm(bin));
    }
    return levels;
}

// One block through a 500-sample spectrogram at 44100 Hz with the given
// parameters and no compression.
static std::vector<float> uncompressedLevels(std::initializer_list<std::pair<const char *, float>> parameters,
                                             const std::vector<float> &block)
{
    OvPowerSpectrogram plugin(44100);
    plugin.setParameter("compress", 0);
    for (const auto &p : parameters) plugin.setParameter(p.first, p.second);
    // A refused initialise gives an empty vector, which the callers catch with their size
    // assertions before they index into it.
    if (!plugin.initialise(1, 512, 500)) return {};
    return oneBlock(plugin, block);
}

TEST(PowerSpectrogram, BinsAboveHalfReadMirrored)
{
    const int n = 2048, k = 100;
    const auto sine = TestSignals::sine(500, k, n);
    const std::vector<double> expected = definitionLevels(sine, "Hann", n);
    // Bin 2000 lies past the half (1024) but below N: it stays, and bins
    // 1025 .. 2000 read the mirrored bins 1023 .. 48.
    const auto levels = uncompressedLevels({{"maxbin", 2000}}, sine);
    ASSERT_EQ(levels.size(), 2001u);
    for (int i = 0; i <= 2000; ++i) EXPECT_NEAR(levels[size_t(i)], expected[size_t(i)], 1e-3) << i;
    // The sine's level at its own bin and at its mirror, N - k.
    EXPECT_NEAR(levels[k], 20 * std::log10(125.0), 0.05);
    // The two have to be equal exactly, not just close: for real input bin N - k, here 1948, has
    // the same power as bin k and is read from it.
    EXPECT_EQ(levels[n - k], levels[k]);
    for (int j = 1; j < 977; ++j) EXPECT_EQ(levels[size_t(1024 + j)], levels[size_t(1024 - j)]) << j;

    // A range wholly above the half, on the Interval axis: position i reads
    // bin round(1900 · (2000/1900)^(i / 101)), read mirrored.
    const auto log = uncompressedLevels({{"minbin", 1900}, {"maxbin", 2000}, {"scale", 1}}, sine);
    ASSERT_EQ(log.size(), 101u);
    for (int i = 0; i < 101; ++i) {
        // The exponent divides by the number of positions, 101, not by 100, so the last position
        // reads bin 1999 and stops short of 2000.
        const int bin = int(1900 * std::pow(2000.0 / 1900.0, i / 101.0) + 0.5);
        EXPECT_NEAR(log[size_t(i)], expected[size_t(bin)], 1e-3) << i;
    }
    // Near bin 1948 neighbouring positions lie about 0.99 of a bin apart, so no bin is skipped
    // there and the sine's mirrored peak is sure to be read.
    EXPECT_EQ(*std::max_element(log.begin(), log.end()), levels[n - k]);
}

// A block longer than the transform cannot be padded to fit it. The exact text also shows that the
// refusal comes before the window is reported as set, and process then returns nothing but an
// error message.
TEST(PowerSpectrogram, TransformShorterThanTheBlockIsRefused)
{
    OvPowerSpectrogram plugin(44100);
    plugin.setParameter("transformsamples", 1024);
    bool accepted = true;
    const std::string messages = capturedStderr([&] { accepted = plugin.initialise(1, 512, 2048); });
    EXPECT_FALSE(accepted);
    EXPECT_EQ(messages,
              "OvPowerSpectrogram::initialize: transform size problem\n"
              "OvPowerSpectrogram::initialize: transformsize = 1024\n"
              "OvPowerSpectrogram::initialize: blocksize = 2048\n");
    // Refused, it stays unable to process.
    std::vector<float> block(2048, 0.5f);
    const float *channels[] = {block.data()};
    Vamp::Plugin::FeatureSet result;
    const std::string error = capturedStderr([&] { result = plugin.process(channels, Vamp::RealTime::zeroTime); });
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(error, "ERROR: OvPowerSpectrogram::process: OvPowerSpectrogram has not been initialized\n");

    RuZazizovev variant(44100);
    variant.setParameter("windowsamples", 3000);
    // The preferred block is held to the 2048-point transform although 3000 was asked for. A host
    // that insists on 3000 is refused below.
    EXPECT_EQ(variant.getPreferredBlockSize(), 2048u);
    const std::string variantMessages = capturedStderr([&] { accepted = variant.initialise(1, 512, 3000); });
    EXPECT_FALSE(accepted);
    // The first 47 characters are the first message up to its last word; the sizes reported after
    // it are not compared.
    EXPECT_EQ(variantMessages.substr(0, 47), "RuZazizovev::initialize: transform size problem");
}

TEST(PowerSpectrogram, ZerosUncompressedAndCompressed)
{
    for (int compress : {0, 1}) {
        OvPowerSpectrogram plugin(44100);
        plugin.setParameter("compress", float(compress));
        ASSERT_TRUE(plugin.initialise(1, 512, 500));
        // Silence sits at the floor of -120 dB, which compression maps to 1 / (1 + e^10), about
        // 0.0000454, and not to 0.
        const double expected = compress ? 1 / (1 + std::exp(10.0)) : -120.0;
        for (float v : oneBlock(plugin, TestSignals::constant(500, 0.0f))) EXPECT_NEAR(v, expected, 1e-9);
        // Decibel levels have no fixed range, so extents are declared just for the compressed
        // output.
        EXPECT_EQ(plugin.getOutputDescriptors()[0].hasKnownExtents, compress != 0);
    }
}

TEST(PowerSpectrogram, SinePeaksAtItsBinOnBothScales)
{
    const int n = 2048, k = 100;
    // A 500-sample block of a sine at exactly bin k of the 2048-point transform.
    const auto sine = TestSignals::sine(500, k, n);
    const auto linear = uncompressedLevels({}, sine);
    ASSERT_EQ(linear.size(), 1024u);
    EXPECT_EQ(std::max_element(linear.begin(), linear.end()) - linear.begin(), k);
    // A unit sine under a Hann window of 500 samples (sum 250) reads 125.
    EXPECT_NEAR(linear[k], 20 * std::log10(125.0), 0.05);

    const auto log = uncompressedLevels({{"scale", 1}, {"minbin", 50}, {"maxbin", 200}}, sine);
    ASSERT_EQ(log.size(), 151u);
    // Positions 75 and 76 both read bin 100 (99.54 and 100.46 before rounding) and max_element
    // returns the first. The check therefore converts the position back to a bin instead of
    // expecting a fixed index.
    const int peak = int(std::max_element(log.begin(), log.end()) - log.begin());
    // Position i reads bin round(50 · 4^(i / 151)).
    EXPECT_EQ(int(50 * std::pow(4.0, peak / 151.0) + 0.5), k);
    EXPECT_EQ(log[size_t(peak)], linear[k]);
}

TEST(PowerSpectrogram, BinNamesOfBothScales)
{
    OvPowerSpectrogram hertz(44100);
    hertz.setParameter("minbin", 10);
    hertz.setParameter("maxbin", 12);
    ASSERT_TRUE(hertz.initialise(1, 512, 500));
    // Each name is the bin and the rounded frequency of its middle: 10.5 × 21.53 = 226.1 gives
    // "10:226".
    const std::vector<std::string> expected = {"10:226", "11:248", "12:269"};
    EXPECT_EQ(hertz.getOutputDescriptors()[0].binNames, expected);

    // The scale is changed after initialise, and the names have to follow without a second one.
    hertz.setParameter("scale", 1);
    // Geometric middle of 215.3 Hz and 258.4 Hz: 235.9 Hz, in bin 10.
    EXPECT_EQ(hertz.getOutputDescriptors()[0].binNames.at(1), "10:236");

    // With equal limits the geometric axis has a ratio of 1 and a single position. It must still
    // give one name, that of the bin's middle, and one value.
    OvPowerSpectrogram single(44100);
    single.setParameter("scale", 1);
    single.setParameter("minbin", 10);
    single.setParameter("maxbin", 10);
    ASSERT_TRUE(single.initialise(1, 512, 500));
    EXPECT_EQ(single.getOutputDescriptors()[0].binNames, std::vector<std::string>{"10:226"});
    EXPECT_EQ(oneBlock(single, TestSignals::noise(500, 0.1)).size(), 1u);
}
