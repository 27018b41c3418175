// SPDX-License-Identifier: GPL-2.0-or-later
// The three decibel spectrograms of the family.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>

#include "OvSpectrogramClient.h"
#include "OvSpectrogramFFTW.h"
#include "OvSpectrogramHost.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks three spectrogram plugins against levels worked out in closed form and against each
// other. In the block tests a plugin is built, given its parameters, initialised with channels,
// step and block size, and then fed a single block through oneBlock, whose returned levels are
// compared bin by bin. The client and FFTW plugins take samples, while the host one takes a ready
// spectrum. The last two tests call the static windowing and transform routines directly, without
// a plugin.
TEST(Spectrogram, SineAtABinReadsItsLevel)
{
    const int n = 1024, k = 100;
    const auto sine = TestSignals::sine(n, k, n);
    OvSpectrogramClient client(44100);
    OvSpectrogramFFTW fftw(44100);
    // The casts give both list entries the same pointer type, which the braced list needs for its
    // type to be deduced.
    for (OrvantaPlugin *plugin : {static_cast<OrvantaPlugin *>(&client), static_cast<OrvantaPlugin *>(&fftw)}) {
        ASSERT_TRUE(plugin->initialise(1, n, n));
        const auto levels = oneBlock(*plugin, sine);
        ASSERT_EQ(levels.size(), 512u);
        // A unit sine centred on bin 100 gives magnitude n / 4 = 256, about 48.16 dB. Its
        // neighbours get half of that, 128 or about 42.14 dB, which is the spread of a Hann
        // window.
        EXPECT_NEAR(levels[k], 20 * std::log10(n / 4.0), 1e-3) << plugin->getIdentifier();
        EXPECT_NEAR(levels[k - 1], 20 * std::log10(n / 8.0), 1e-3);
        EXPECT_NEAR(levels[k + 1], 20 * std::log10(n / 8.0), 1e-3);
    }
}

TEST(Spectrogram, ClientAndFFTWAgreeOnPowersOfTwo)
{
    const auto signal = TestSignals::noise(256, 0.7);
    OvSpectrogramClient client(8000);
    OvSpectrogramFFTW fftw(8000);
    ASSERT_TRUE(client.initialise(1, 256, 256));
    ASSERT_TRUE(fftw.initialise(1, 256, 256));
    const auto a = oneBlock(client, signal);
    const auto b = oneBlock(fftw, signal);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-3) << i;
}

TEST(Spectrogram, ZerosGiveTheFloor)
{
    const auto zeros = TestSignals::constant(64, 0.0f);
    OvSpectrogramClient client(8000);
    OvSpectrogramFFTW fftw(8000);
    for (OrvantaPlugin *plugin : {static_cast<OrvantaPlugin *>(&client), static_cast<OrvantaPlugin *>(&fftw)}) {
        ASSERT_TRUE(plugin->initialise(1, 64, 64));
        // Compared exactly, because silence has no finite logarithm and has to come out as the
        // floor value itself.
        for (float v : oneBlock(*plugin, zeros)) EXPECT_EQ(v, -120.0f);
    }
}

// The client needs a power of two, so it refuses 1000 and 3. The results also fit the bin counts:
// client and FFTW report block / 2 bins and host block / 4, so a block of 1 leaves nothing for any
// of them, and 2 or 3 leave nothing for the host.
TEST(Spectrogram, BlockSizesEachMemberAccepts)
{
    const struct {
        size_t block;
        bool client, fftw, host;
    } cases[] = {{1000, false, true, true}, {1024, true, true, true}, {1, false, false, false},
                 {2, true, true, false},    {3, false, true, false},  {4, true, true, true}};
    for (const auto &c : cases) {
        EXPECT_EQ(OvSpectrogramClient(8000).initialise(1, 10, c.block), c.client) << c.block;
        EXPECT_EQ(OvSpectrogramFFTW(8000).initialise(1, 10, c.block), c.fftw) << c.block;
        EXPECT_EQ(OvSpectrogramHost(8000).initialise(1, 10, c.block), c.host) << c.block;
    }
    OvSpectrogramFFTW fftw(8000);
    ASSERT_TRUE(fftw.initialise(1, 1000, 1000));
    EXPECT_EQ(fftw.getOutputDescriptors()[0].binCount, 500u);
}

// The limits are set before initialise and resolved against the block size there. A maximum of -1
// means the highest bin, reversed limits are swapped, and limits beyond the last bin are pulled
// back to it. For the host with block 64 the last bin is 64 / 4 - 1 = 15, so 20 and 10 become 10
// .. 15, six bins.
TEST(Spectrogram, BinRangeClamping)
{
    const struct {
        float minbin, maxbin;
        int block;
        bool host;
        int low, high;
    } cases[] = {{0, -1, 1024, false, 0, 511}, {300, 100, 1024, false, 100, 300}, {600, -1, 1024, false, 511, 511},
                 {0, 400, 1024, true, 0, 255}, {0, -1, 1024, true, 0, 255},       {20, 10, 64, true, 10, 15}};
    for (const auto &c : cases) {
        std::unique_ptr<OvSpectrogramBase> plugin;
        if (c.host) plugin = std::make_unique<OvSpectrogramHost>(8000);
        else plugin = std::make_unique<OvSpectrogramClient>(8000);
        plugin->setParameter("minbin", c.minbin);
        plugin->setParameter("maxbin", c.maxbin);
        ASSERT_TRUE(plugin->initialise(1, size_t(c.block), size_t(c.block)));
        EXPECT_EQ(plugin->getMinBin(), c.low) << c.minbin << " " << c.maxbin;
        EXPECT_EQ(plugin->getMaxBin(), c.high) << c.minbin << " " << c.maxbin;
        EXPECT_EQ(plugin->getOutputDescriptors()[0].binCount, size_t(c.high - c.low + 1));
    }
    // Before initialise there is no block size to derive a range from, yet the descriptor still
    // reports one bin.
    EXPECT_EQ(OvSpectrogramClient(8000).getOutputDescriptors()[0].binCount, 1u);
    OvSpectrogramFFTW fftw(8000);
    // This limit applies when the parameter is set, before any block size is known.
    fftw.setParameter("minbin", 40000);
    EXPECT_EQ(fftw.getParameter("minbin"), 30000.0f);
}

TEST(Spectrogram, HostSpectrumBinsToDecibels)
{
    OvSpectrogramHost plugin(8000);
    ASSERT_TRUE(plugin.initialise(1, 16, 16));
    // 9 complex bins; bins 0 .. 3 are reported.
    std::vector<float> bins(18, 0.0f);
    // Values are interleaved as real, imaginary, so indices 2 and 3 are bin 1 = 3 + 4i with power
    // 25, about 13.98 dB. Index 6 is the real part of bin 3, with power 0.25, about -6.02 dB.
    bins[2] = 3;
    bins[3] = 4;
    bins[6] = -0.5f;
    const auto levels = oneBlock(plugin, bins);
    ASSERT_EQ(levels.size(), 4u);
    EXPECT_EQ(levels[0], -120.0f);
    EXPECT_NEAR(levels[1], 10 * std::log10(25.0), 1e-5);
    EXPECT_EQ(levels[2], -120.0f);
    EXPECT_NEAR(levels[3], 10 * std::log10(0.25), 1e-5);
    EXPECT_EQ(plugin.getInputDomain(), Vamp::Plugin::FrequencyDomain);
}

TEST(Spectrogram, OddBlockPlacesSamplesZeroPhase)
{
    OrvantaFft t(5);
    // A window of ones leaves the sample values unchanged, so the comparison shows their placement
    // alone.
    const double window[5] = {1, 1, 1, 1, 1};
    const float input[5] = {1, 2, 3, 4, 5};
    OvSpectrogramFFTW::windowSignal(t, window, input);
    // Sample i lands at (i + 2) mod 5.
    const double expected[5] = {4, 5, 1, 2, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(t[i], expected[i]);
}

TEST(Spectrogram, ClientFFTMatchesTheDefinition)
{
    // Every size from the shortest spans (done eight at a time where the
    // processor can) to longer ones, with and without an imaginary input.
    for (int n : {2, 4, 8, 16, 32, 64, 256}) {
        for (bool complexInput : {true, false}) {
            const size_t count = static_cast<size_t>(n);
            // The imaginary output starts at 9 so that a transform that failed to write it, for
            // instance when there is no imaginary input, would be noticed.
            std::vector<double> re(count), im(count, 0.0), outRe(count), outIm(count, 9.0);
            for (int i = 0; i < n; ++i) {
                re[size_t(i)] = std::cos(0.3 * i) + i % 3;
                if (complexInput) im[size_t(i)] = 0.25 * i;
            }
            OvSpectrogramClient::fft(n, re.data(), complexInput ? im.data() : nullptr, outRe.data(), outIm.data());
            for (int k = 0; k < n; ++k) {
                std::complex<double> expected(0, 0);
                for (int j = 0; j < n; ++j) {
                    // The direct sum is the forward transform, with a negative exponent and no
                    // division by n.
                    expected +=
                        std::complex<double>(re[size_t(j)], im[size_t(j)]) * std::polar(1.0, -2 * M_PI * j * k / n);
                }
                ASSERT_NEAR(outRe[size_t(k)], expected.real(), 1e-9 * n) << n << " " << k;
                ASSERT_NEAR(outIm[size_t(k)], expected.imag(), 1e-9 * n) << n << " " << k;
            }
        }
    }
    // A length that is not a power of two leaves the output untouched.
    std::vector<double> re(16, 1.0), outRe(16, 7.0), outIm(16, 7.0);
    // Had a 12-point transform run on these ones, bin 0 would hold their sum, 12, instead of 7.
    OvSpectrogramClient::fft(12, re.data(), nullptr, outRe.data(), outIm.data());
    EXPECT_EQ(outRe[0], 7.0);
}
