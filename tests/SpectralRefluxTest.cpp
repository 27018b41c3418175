// SPDX-License-Identifier: GPL-2.0-or-later
// The spectral reflux onset detector.

#include <gtest/gtest.h>

#include <cmath>

#include "OrvantaFft.h"
#include "OvSpectralReflux.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks the reflux onset detector from its static stages up to the whole plugin. A 16384-point
// transform becomes a squashed spectrum over a range of pitch bins, vectors are noise suppressed
// and scrubbed in place, refluxValue sums a difference to one number, and findOnsets picks from
// the series of such values with the help of the block powers. The plugin tests call initialise
// first, then read output 0, the scaled flux, and output 1, the onsets.
TEST(SpectralReflux, PitchBins)
{
    // Bins are rate / 16384 wide, 2.69 Hz at 44100 and 2.93 Hz at 48000, so both ranges span
    // roughly 65 to 1047 Hz.
    const struct {
        double rate;
        int low, high;
    } cases[] = {{44100, 24, 389}, {48000, 22, 358}};
    for (const auto &c : cases) {
        int low, high;
        OvSpectralReflux::pitchBinRange(c.rate, low, high);
        EXPECT_EQ(low, c.low);
        EXPECT_EQ(high, c.high);
        OrvantaFft t(16384);
        t.zeroSignal();
        t.doTransform();
        std::vector<double> spectrum;
        OvSpectralReflux::createRefluxSpectrum(spectrum, t, c.rate);
        EXPECT_EQ(spectrum.size(), size_t(c.high - c.low + 1));
        // Silence is -120 dB, squashed against the falling threshold.
        for (size_t k = 0; k < spectrum.size(); ++k) {
            // The threshold falls from 0 dB at the first bin towards -40 dB at the last, so
            // silence maps to about 6e-6 at the bottom and 3e-4 at the top.
            const double threshold = -40.0 * double(k) / double(spectrum.size());
            EXPECT_NEAR(spectrum[k], 1 / (1 + std::exp(-(-120 - threshold) / 10)), 1e-15);
        }
    }
}

TEST(SpectralReflux, BinsWithoutHarmonicsAtLowRates)
{
    OrvantaFft t(16384);
    for (int i = 0; i < 16384; ++i) t[i] = std::sin(0.1 * i);
    t.doTransform();
    std::vector<double> spectrum;
    OvSpectralReflux::createRefluxSpectrum(spectrum, t, 2000);
    int low, high;
    OvSpectralReflux::pitchBinRange(2000, low, high);
    // At 2000 Hz the pitch range runs past bin 8192, the highest the transform has. Such bins must
    // count as -120 dB silence, not be read from beyond the data; the sine ensures that the
    // transform itself is not silent.
    ASSERT_GT(high, 8192);
    ASSERT_EQ(spectrum.size(), size_t(high - low + 1));
    const size_t last = spectrum.size() - 1;
    const double threshold = -40.0 * double(last) / double(spectrum.size());
    EXPECT_NEAR(spectrum[last], 1 / (1 + std::exp(-(-120 - threshold) / 10)), 1e-15);
    for (double v : spectrum) EXPECT_TRUE(std::isfinite(v));
}

TEST(SpectralReflux, NoiseSuppressorKeepsTwelveOfTwenty)
{
    std::vector<double> d(30, 0.0);
    for (int j = 0; j < 12; ++j) d[size_t(j)] = 1;
    d[25] = 1;
    OvSpectralReflux::applyNoiseSupression(d, 0.6);
    for (int j = 0; j <= 10; ++j) EXPECT_EQ(d[size_t(j)], 1.0) << j;
    // Twelve of twenty is exactly 0.6 and still enough. Bin 10 has bins 0 to 11 within ten places
    // and stays; bin 11 no longer reaches bin 0, finds eleven, 0.55, and is cleared.
    EXPECT_EQ(d[11], 0.0);
    EXPECT_EQ(d[25], 1.0); // within the untouched last ten

    std::vector<double> isolated(20, 0.0);
    isolated[10] = 1;
    OvSpectralReflux::applyNoiseSupression(isolated, 0.6);
    EXPECT_EQ(isolated[10], 1.0); // shorter than 21: unchanged
}

TEST(SpectralReflux, ScrubberBranches)
{
    auto filled = [](double low, double high) {
        std::vector<double> d(20);
        for (int i = 0; i < 20; ++i) d[size_t(i)] = i < 10 ? low : high;
        return d;
    };
    // Balanced halves: the upper half tapers from 1 down.
    std::vector<double> d = filled(1, 1);
    // The result is the strength of the upper half relative to the lower, and it decides which
    // branch changes the vector.
    EXPECT_DOUBLE_EQ(OvSpectralReflux::scrubSpectrum(d), 1.0);
    EXPECT_DOUBLE_EQ(d[10], 1.0);
    // The weight falls by 0.1 a bin from bin 10, so five bins up it is 0.5.
    EXPECT_DOUBLE_EQ(d[15], 0.5);
    EXPECT_NEAR(d[19], 0.1, 1e-15);
    EXPECT_DOUBLE_EQ(d[3], 1.0);

    // Upper half far stronger: removed.
    d = filled(0.1, 1);
    EXPECT_NEAR(OvSpectralReflux::scrubSpectrum(d), 10.0, 1e-12);
    for (int i = 10; i < 20; ++i) EXPECT_EQ(d[size_t(i)], 0.0);
    EXPECT_DOUBLE_EQ(d[5], 0.1);

    // Upper half weak: the lower half is boosted, 2 at the lowest bin.
    d = filled(1, 0.2);
    EXPECT_NEAR(OvSpectralReflux::scrubSpectrum(d), 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(d[0], 2.0);
    // The boost runs from 2 at bin 0 down by 0.1 a bin, 1.5 at bin 5, while the upper half keeps
    // its 0.2.
    EXPECT_DOUBLE_EQ(d[5], 1.5);
    EXPECT_NEAR(d[9], 1.1, 1e-15);
    EXPECT_DOUBLE_EQ(d[12], 0.2);

    // A ratio of exactly one half changes nothing.
    d = filled(1, 0.5);
    const std::vector<double> same = d;
    EXPECT_DOUBLE_EQ(OvSpectralReflux::scrubSpectrum(d), 0.5);
    EXPECT_EQ(d, same);

    // Edges stronger than the middle are cleared.
    d = filled(0.1, 0.1);
    // The two outer bins at each end now add up to 10.2 against 1.6 for the sixteen between them.
    d[0] = d[1] = 5;
    OvSpectralReflux::scrubSpectrum(d);
    EXPECT_EQ(d[0], 0.0);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[18], 0.0);
    EXPECT_EQ(d[19], 0.0);

    // Only edges: everything goes.
    d.assign(20, 0.0);
    d[0] = d[19] = 1;
    // Once the edges are cleared both halves are empty, and the ratio is given as 0 instead of 0 /
    // 0.
    EXPECT_EQ(OvSpectralReflux::scrubSpectrum(d), 0.0);
    for (double v : d) EXPECT_EQ(v, 0.0);
}

TEST(SpectralReflux, OnsetPicking)
{
    std::vector<Vamp::RealTime> times;
    for (int i = 0; i < 4; ++i) times.push_back(Vamp::RealTime(i, 0));
    const std::vector<double> loud(4, 0.0), quiet(4, -100.0);
    std::vector<Vamp::RealTime> onsets;
    std::vector<double> levels;

    // Rising over two frames: reported 10 ms early.
    OvSpectralReflux::findOnsets(onsets, levels, {0, 3, 5, 0}, times, 0.2, 0.55, loud);
    ASSERT_EQ(onsets.size(), 1u);
    // 5 is less than twice 3, so the rise began a frame earlier and the time becomes 1.99 s. Frame
    // 1 is no onset, since the flux is still rising there.
    EXPECT_EQ(onsets[0], Vamp::RealTime(2, 0) - Vamp::RealTime::fromSeconds(0.01));
    EXPECT_EQ(levels[0], 5.0);

    // At least doubling: reported at its frame.
    OvSpectralReflux::findOnsets(onsets, levels, {0, 2, 5, 0}, times, 0.2, 0.55, loud);
    // 5 is at least twice 2, so no shift applies. The single entry also shows that the results of
    // the call before were cleared.
    ASSERT_EQ(onsets.size(), 1u);
    EXPECT_EQ(onsets[0], Vamp::RealTime(2, 0));

    // Frame 0.
    OvSpectralReflux::findOnsets(onsets, levels, {5, 0, 0, 0}, times, 0.2, 0.55, loud);
    ASSERT_EQ(onsets.size(), 1u);
    // Frame 0 has no predecessor to compare with, yet can be an onset.
    EXPECT_EQ(onsets[0], Vamp::RealTime(0, 0));

    // Too quiet, or below the fixed threshold.
    OvSpectralReflux::findOnsets(onsets, levels, {0, 2, 50, 0}, times, 0.2, 0.55, quiet);
    EXPECT_TRUE(onsets.empty());
    OvSpectralReflux::findOnsets(onsets, levels, {0, 0.1, 0.15, 0}, times, 0.2, 0.55, loud);
    EXPECT_TRUE(onsets.empty());
}

TEST(SpectralReflux, LoudOnsetInAQuietBlockIsIgnored)
{
    // A click of -60 dB block power after silence.
    std::vector<float> signal(44100, 0.0f);
    for (int i = 22050; i < 22060; ++i) signal[size_t(i)] = 0.0065f;
    OvSpectralReflux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    auto result = runPlugin(plugin, {signal}, 441, 2048, 44100);
    EXPECT_EQ(featuresOf(result, 0).size(), 100u);
    EXPECT_TRUE(featuresOf(result, 1).empty());
}

TEST(SpectralReflux, FramesAndASingleBlock)
{
    OvSpectralReflux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
    auto result = runPlugin(plugin, {TestSignals::noise(2048, 0.5)}, 441, 2048, 44100, 1);
    const auto scaled = featuresOf(result, 0);
    ASSERT_EQ(scaled.size(), 1u);
    const Vamp::RealTime t = scaled[0].timestamp;
    // This is the middle of the block less 5 ms, plus 10 ms: about 0.0282 s.
    EXPECT_NEAR(t.sec + t.nsec * 1e-9, 1024.0 / 44100 - 0.005 + 0.01, 1e-8);
    // One block has no spread: its scaled flux is 0, below the threshold.
    EXPECT_EQ(scaled[0].values[0], 0.0f);
    EXPECT_TRUE(featuresOf(result, 1).empty());
}

TEST(SpectralReflux, SeparatesNoteOnsets)
{
    const int rate = 44100;
    std::vector<float> signal(size_t(rate) * 2, 0.0f);
    for (double start : {0.3, 1.2}) {
        const auto tone = TestSignals::harmonicTone(rate / 2, start < 1 ? 220 : 330, rate, 5);
        // Each note lasts 0.5 s and decays to e^-2, about 0.14, of its level, leaving 0.4 s of
        // silence before the second.
        for (size_t i = 0; i < tone.size(); ++i) {
            signal[size_t(start * rate) + i] += float(0.3 * tone[i] * std::exp(-4.0 * i / rate));
        }
    }
    OvSpectralReflux plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    const auto onsets = featuresOf(runPlugin(plugin, {signal}, 441, 2048, rate), 1);
    ASSERT_GE(onsets.size(), 2u);
    const double first = onsets.front().timestamp.sec + onsets.front().timestamp.nsec * 1e-9;
    EXPECT_NEAR(first, 0.3, 0.05);
    bool second = false;
    // Further onsets are allowed between the notes; one within 50 ms of 1.2 s is enough.
    for (const auto &o : onsets) second |= std::fabs(o.timestamp.sec + o.timestamp.nsec * 1e-9 - 1.2) < 0.05;
    EXPECT_TRUE(second);
}

TEST(SpectralReflux, BlockPowerAndHistoricRange)
{
    const std::vector<float> silence(2048, 0.0f), half(2048, 0.5f);
    // The logarithm of zero power is undefined, so silence gets a floor of -100 dB.
    EXPECT_EQ(OvSpectralReflux::blockPower(silence.data(), 2048), -100.0);
    EXPECT_NEAR(OvSpectralReflux::blockPower(half.data(), 2048), 10 * std::log10(0.25), 1e-12);

    // 366 pitch bins at 44100 Hz: the historic switch counts the first 183.
    std::vector<double> difference(366);
    // The upper half weighs 1000 a bin, so even one bin too many would show in the sum.
    for (size_t k = 0; k < difference.size(); ++k) difference[k] = k < 183 ? 1.0 : 1000.0;
    EXPECT_EQ(OvSpectralReflux::refluxValue(difference, 1), 183.0);
    EXPECT_EQ(OvSpectralReflux::refluxValue(difference, 0), 183.0 + 183000.0);
}
