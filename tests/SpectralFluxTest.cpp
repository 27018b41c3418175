// SPDX-License-Identifier: GPL-2.0-or-later
// Spectral flux onset detection and its working spectra.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "OrvantaStatistics.h"
#include "OvSpectralFlux.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta;
using namespace orvanta::plugins;

// Checks spectral flux onset detection, first through its helpers and then as a plugin. Small
// hand-worked vectors follow the path of the data: a spectrum is sized, mapped and smoothed,
// differenceSpectrum combines two spectra into one vector, getSpectralFlux reduces that to a
// number, and a picker finds onsets in the series. The plugin tests run generated audio and read
// outputs by index: 0 working spectrum, 1 normalised difference, 2 raw flux, 3 scaled flux, 4 and
// 5 thresholds, 6 onsets. Parameters are set before initialise, which fixes the spectrum size.
TEST(WorkingSpectra, Sizes)
{
    // Type 0 gives block / 2 + 1. Type 3 gains twelve bins, an octave, for each doubling of the
    // block: 72, 84, 96, 108. The last four rows have a block or rate too small for a usable size
    // and fall back to 1000.
    const struct {
        int type, block;
        double rate;
        int size;
    } cases[] = {{0, 2048, 44100, 1025}, {1, 2048, 44100, 512}, {2, 2048, 44100, 512}, {3, 2048, 44100, 84},
                 {3, 1024, 44100, 72},   {3, 4096, 44100, 96},  {3, 8192, 44100, 108}, {3, 2048, 48000, 82},
                 {0, 0, 44100, 1000},    {3, 1, 44100, 1000},   {2, 2048, 1.0, 1000},  {3, 2048, 0.5, 1000}};
    for (const auto &c : cases) {
        EXPECT_EQ(OvSpectralFlux::calculateSpectrumSize(c.type, c.block, c.rate), c.size)
            << c.type << " " << c.block << " " << c.rate;
    }
}

// Each magnitude equals its own index, so a MIDI bin's sum tells which magnitudes went into it.
// The sums are small integers, hence the exact comparisons.
TEST(WorkingSpectra, MidiBinsSumMagnitudeBins)
{
    OvSpectralFlux plugin(44100);
    std::vector<double> magnitudes(1025);
    std::iota(magnitudes.begin(), magnitudes.end(), 0.0);
    std::vector<double> midi;
    plugin.createMidiSpectrum(midi, magnitudes, 44100);
    ASSERT_EQ(midi.size(), 84u);
    // Up to 33 each magnitude has a MIDI bin to itself; from 34 on neighbours share one.
    for (int i = 0; i <= 33; ++i) EXPECT_EQ(midi[size_t(i)], double(i));
    EXPECT_EQ(midi[34], 34.0 + 35);
    EXPECT_EQ(midi[35], 36.0 + 37);
    double top = 0;
    for (int i = 566; i <= 1024; ++i) top += i;
    EXPECT_EQ(midi[83], top);

    // One magnitude leaves no map and an empty MIDI spectrum.
    plugin.createMidiSpectrum(midi, {1.0}, 44100);
    // midi still held 84 values from the call above, so the output must be cleared even when
    // nothing can be mapped.
    EXPECT_TRUE(midi.empty());
}

TEST(WorkingSpectra, MapStaysInsideTheSpectrum)
{
    for (double rate : {192000.0, 384000.0}) {
        for (int n : {40, 70, 100, 257}) {
            std::vector<int> map;
            OvSpectralFlux::makeFreqMap(map, n, float(rate));
            const int size = OvSpectralFlux::calculateMidiSpectrumSize(n, rate);
            ASSERT_EQ(map.size(), size_t(n / 2 + 1));
            for (int entry : map) {
                EXPECT_GE(entry, 0) << rate << " " << n;
                // An entry is the MIDI bin that a magnitude belongs to, so one equal to size would
                // lie past the end of the spectrum.
                EXPECT_LT(entry, size) << rate << " " << n;
            }
        }
    }
}

// Smoothing works in place, first backward from the end, then forward: each value becomes gain *
// itself + (1 - gain) * the neighbour just visited.
TEST(WorkingSpectra, Smoothing)
{
    std::vector<double> v = {1, 5, 2};
    OvSpectralFlux::smoothSpectrum(v, 1.0);
    EXPECT_EQ(v, (std::vector<double>{1, 5, 2}));
    // Gain 0 takes everything from the neighbour, so the backward pass spreads the last value, 2,
    // over the whole vector.
    OvSpectralFlux::smoothSpectrum(v, 0.0);
    EXPECT_EQ(v, (std::vector<double>{2, 2, 2}));
    std::vector<double> one = {3};
    OvSpectralFlux::smoothSpectrum(one, 0.3);
    EXPECT_EQ(one, std::vector<double>{3});
    // Gain 0.5: backward 2.25, 3.5, 2; forward 2.25, 2.875, 2.4375.
    std::vector<double> half = {1, 5, 2};
    OvSpectralFlux::smoothSpectrum(half, 0.5);
    EXPECT_EQ(half, (std::vector<double>{2.25, 2.875, 2.4375}));
}

TEST(SpectralFlux, FluxTypesOnSmallDifferences)
{
    const double pi = 3.141592653589793;
    // Types 0, 1, 2 and 5 take the norm of the entire vector: 3 + 4 = 7 at order 1, 5 at order 2,
    // and the count of nonzero entries at order 0. Type 3 is the positive norm less the negative
    // one, held at 0 when the falls win. Type 4 divides that difference by the negative norm, (4 -
    // 3) / 3, and gives 100 when there is no negative part to divide by.
    const struct {
        std::vector<double> d;
        int type;
        double p, expected;
    } cases[] = {{{3, -4, 0}, 0, 1, 7}, {{3, -4, 0}, 1, 1, 7},     {{3, -4, 0}, 2, 2, 5},  {{3, -4, 0}, 5, 1, 7},
                 {{3, -4, 0}, 0, 0, 2}, {{3, -4, 0}, 5, 0, 2},     {{3, -4}, 3, 1, 0},     {{4, -3}, 3, 1, 1},
                 {{3, -4}, 4, 1, 0},    {{4, -3}, 4, 1, 1.0 / 3},  {{1, 0}, 4, 1, 100},    {{3, -4}, 8, 1, 90},
                 {{3, -4}, 8, 2, 0},    {{3, 0}, 8, 1, 0},         {{0, 0}, 6, 1, pi / 2}, {{0.25, 0.25}, 6, 1, pi / 3},
                 {{0, 0}, 7, 1, 0},     {{0.25, 0.25}, 7, 1, -0.5}};
    // Type 6 is the arc cosine of the summed entries, 0.5 giving pi / 3, and type 7 is the negated
    // sum, so less similar spectra give a larger flux in both. Type 8 takes the positive, negative
    // and whole norms as the sides of a triangle and returns its angle less 90 degrees: sides 3,
    // 4, 5 at order 2 give 0.
    for (const auto &c : cases) {
        EXPECT_NEAR(OvSpectralFlux::getSpectralFlux(c.d, c.type, c.p), c.expected, 1e-12)
            << "type " << c.type << " p " << c.p;
    }
}

// The plain difference c - p is {0, -1, 2}. Type 1 keeps its rises, type 2 its falls with their
// sign, type 0 both, while type 5 ignores p and returns c.
TEST(SpectralFlux, DifferenceSpectra)
{
    const std::vector<double> c = {1, 0, 3}, p = {1, 1, 1};
    std::vector<double> d;
    OvSpectralFlux::differenceSpectrum(d, c, p, 1, 1);
    EXPECT_EQ(d, (std::vector<double>{0, 0, 2}));
    OvSpectralFlux::differenceSpectrum(d, c, p, 2, 1);
    EXPECT_EQ(d, (std::vector<double>{0, -1, 0}));
    OvSpectralFlux::differenceSpectrum(d, c, p, 0, 1);
    EXPECT_EQ(d, (std::vector<double>{0, -1, 2}));
    OvSpectralFlux::differenceSpectrum(d, c, p, 5, 1);
    EXPECT_EQ(d, (std::vector<double>{1, 0, 3}));
    // Types 6 and 7 divide by the p-norms: |c|₂ = √10, |p|₂ = √3.
    OvSpectralFlux::differenceSpectrum(d, c, p, 7, 2);
    EXPECT_NEAR(d[2], 3 / std::sqrt(30.0), 1e-12);
    EXPECT_NEAR(d[0], 1 / std::sqrt(30.0), 1e-12);
}

TEST(SpectralFlux, FirstBlockIsComparedWithHalfOfItself)
{
    for (int spectrum : {0, 3}) {
        OvSpectralFlux plugin(44100);
        plugin.setParameter("spectrum", float(spectrum));
        ASSERT_TRUE(plugin.initialise(1, 441, 2048));
        auto result = runPlugin(plugin, {TestSignals::noise(2048, 0.5)}, 441, 2048, 44100, 1, false);
        const auto &values = featuresOf(result, 0).at(0).values;
        // With half the spectrum as its predecessor, a first block X leaves the difference X / 2,
        // and the norm of order 1 adds that up to half the sum.
        const double half = 0.5 * std::accumulate(values.begin(), values.end(), 0.0);
        EXPECT_NEAR(featuresOf(result, 2).at(0).values[0], half, 1e-3 * half);
        // The normalised difference peaks at exactly 1.
        const auto &derivative = featuresOf(result, 1).at(0).values;
        EXPECT_FLOAT_EQ(*std::max_element(derivative.begin(), derivative.end()), 1.0f);
    }
}

TEST(SpectralFlux, SilenceThenToneIsAnOnset)
{
    const int rate = 44100;
    std::vector<float> signal(size_t(rate), 0.0f);
    const auto tone = TestSignals::harmonicTone(rate / 2, 440, rate, 4);
    std::copy(tone.begin(), tone.end(), signal.begin() + rate / 2);
    OvSpectralFlux plugin(rate);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    auto result = runPlugin(plugin, {signal}, 441, 2048, rate);

    const auto onsets = featuresOf(result, 6);
    ASSERT_GE(onsets.size(), 1u);
    // The first block that reaches the tone starts within one block of it.
    const double first = onsets[0].timestamp.sec + onsets[0].timestamp.nsec * 1e-9;
    // 2048 / 44100 is 0.046 s, so the onset must lie between about 0.454 and 0.546 s.
    EXPECT_GT(first, 0.5 - 2048.0 / rate);
    EXPECT_LT(first, 0.5 + 2048.0 / rate);
    const auto raw = featuresOf(result, 2);
    const auto scaled = featuresOf(result, 3);
    EXPECT_EQ(raw.size(), scaled.size());
    EXPECT_EQ(featuresOf(result, 4).size(), raw.size());
    EXPECT_EQ(featuresOf(result, 5).size(), raw.size());
    // Before the tone the flux is zero; at the onset it is positive.
    EXPECT_EQ(raw[1].values[0], 0.0f);
    for (const auto &o : onsets) EXPECT_FALSE(o.label.empty());
}

TEST(SpectralFlux, EqualNeighbouringPeaksAreBothOnsets)
{
    const std::vector<double> s = {0, 0, 0, 0, 5, 5, 0, 0, 0, 0};
    OrvantaOnsetPicker picker(OvSpectralFlux::onsetRule(0.45, 0.9));
    // Both peaks clear the mean, 5 against 1.7 at frame 4 and about 1.56 at frame 5. The tie
    // survives because a peak only has to be no smaller than its neighbours.
    EXPECT_EQ(picker.pick(s), std::vector<int>({4, 5}));
    // The mean window is frames i-9 .. i+3, cut at both ends.
    const std::vector<double> &mean = picker.floorFunction();
    EXPECT_DOUBLE_EQ(mean[0], 0.45);
    // The sum is divided by the frames really present, here 0 to 7, and not by the full window of
    // thirteen.
    EXPECT_DOUBLE_EQ(mean[4], 10.0 / 8 + 0.45);
    EXPECT_DOUBLE_EQ(mean[9], 10.0 / 10 + 0.45);
    // The decaying threshold stands at 5 on the peaks and falls by the factor 0.9 in the next
    // frame, where the input is 0.
    EXPECT_DOUBLE_EQ(picker.thresholdFunction()[6], 0.9 * 5);
    // A peak must be the largest within three frames: 4 beside 5 two frames
    // away is none.
    EXPECT_EQ(picker.pick({0, 0, 0, 0, 4, 0, 5, 0, 0, 0}), std::vector<int>({6}));
}

TEST(SpectralFlux, Statistics)
{
    const std::vector<double> v = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getMean(v, -1, -1), 2.5);
    // Both bounds are inclusive, (2 + 3) / 2. Passing -1 twice means the whole vector, and an end
    // past the last entry is cut back to it.
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getMean(v, 1, 2), 2.5);
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getMean(v, 2, 10), 3.5);
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getMean({}, -1, -1), 0.0);
    // The squared deviations add up to 5 and are divided by all 4 values, not by 3. An empty
    // vector gives 1, so a division by the result stays defined.
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getStandardDeviation(v, 2.5), std::sqrt(1.25));
    EXPECT_DOUBLE_EQ(OrvantaStatistics::getStandardDeviation({}, 0), 1.0);
}

TEST(SpectralFlux, DefaultFrameOffset)
{
    OvSpectralFlux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    auto result = runPlugin(plugin, {TestSignals::noise(2048, 0.1)}, 441, 2048, 44100, 1, false);
    const Vamp::RealTime t = featuresOf(result, 2).at(0).timestamp;
    // The first flux value is stamped at the middle of its block less 5 ms: 0.0232 - 0.005 =
    // 0.0182 s.
    EXPECT_NEAR(t.sec + t.nsec * 1e-9, 1024.0 / 44100 - 0.005, 1e-8);
    EXPECT_EQ(plugin.getOutputDescriptors()[0].binCount, 84u);
    EXPECT_EQ(OvSpectralFlux(44100).getOutputDescriptors()[0].binCount, 1000u);
}

TEST(SpectralFlux, AnnouncedBinsMatchTheSpectra)
{
    // Odd and tiny blocks are where an announced size could drift from the real one: 1013 / 2 + 1
    // is 507 in integer arithmetic.
    for (int block : {1013, 2025, 2048, 7, 2}) {
        for (int spectrum = 0; spectrum <= 3; ++spectrum) {
            OvSpectralFlux plugin(44100);
            plugin.setParameter("spectrum", float(spectrum));
            ASSERT_TRUE(plugin.initialise(1, 441, size_t(block)));
            const size_t announced = plugin.getOutputDescriptors()[0].binCount;
            auto result = runPlugin(plugin, {TestSignals::noise(block, 0.3)}, 441, size_t(block), 44100, 1, false);
            EXPECT_EQ(featuresOf(result, 0).at(0).values.size(), announced) << block << " " << spectrum;
            EXPECT_EQ(featuresOf(result, 1).at(0).values.size(), announced) << block << " " << spectrum;
        }
    }
    EXPECT_FALSE(OvSpectralFlux(44100).initialise(1, 441, 1));
}

TEST(SpectralFlux, ReinitialiseWithAnotherLength)
{
    OvSpectralFlux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    // This run leaves a spectrum of 84 MIDI bins as the predecessor. The second initialise must
    // drop it, since the next spectrum has 513 magnitudes and counts as a first block again.
    runPlugin(plugin, {TestSignals::noise(4096, 0.3)}, 441, 2048, 44100, 3, false);
    plugin.setParameter("spectrum", 0);
    ASSERT_TRUE(plugin.initialise(1, 441, 1024));
    auto result = runPlugin(plugin, {TestSignals::noise(1024, 0.3, 7)}, 441, 1024, 44100, 1, false);
    const auto &values = featuresOf(result, 0).at(0).values;
    ASSERT_EQ(values.size(), 513u);
    const double half = 0.5 * std::accumulate(values.begin(), values.end(), 0.0);
    EXPECT_NEAR(featuresOf(result, 2).at(0).values[0], half, 1e-3 * half);
}

TEST(SpectralFlux, NoBlocksNoFeatures)
{
    OvSpectralFlux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    EXPECT_TRUE(plugin.getRemainingFeatures().empty());
}

TEST(SpectralFlux, SchwartzFluxAtOrderOneIsARightAngle)
{
    // At norm order 1 the whole norm is the sum of the positive and the
    // negative norms, c = a + b, so the law of cosines gives a cosine of
    // exactly -1 (180°) and the flux 180 - 90 = 90, however rounding falls.
    unsigned state = 7;
    // A fixed starting state makes the trials repeat exactly. The top 24 bits divided by 2^23,
    // less 1, lie in [-1, 1).
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / 8388608.0 - 1.0;
    };
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<double> d(84);
        for (double &v : d) v = next() * 3;
        // One entry of each sign is forced in, because without a negative part the flux is 0, as
        // the last check below shows.
        d[0] = 1;
        d[1] = -1;
        const double flux = OvSpectralFlux::getSpectralFlux(d, 8, 1);
        // A cosine rounded to just below -1 would have NaN as its arc cosine, and NaN fails this
        // comparison.
        ASSERT_NEAR(flux, 90.0, 1e-9) << "trial " << trial;
        ASSERT_EQ(float(flux), 90.0f) << "trial " << trial;
    }
    EXPECT_EQ(OvSpectralFlux::getSpectralFlux({0.5, 0.0, 2.0}, 8, 1), 0.0);
}

TEST(SpectralFlux, AngularFluxOfEqualSpectraIsZero)
{
    // Equal spectra have the cosine 1 at order 2; above order 2 the p-norms
    // shrink and the sum passes 1, which is still no angle.
    const std::vector<double> spectrum = {0.3, 1.7, 2.2, 0.9, 4.1, 0.05, 3.3};
    // At order 100 the norm is about 4.1, the largest entry, so the sum is about 36.33 / 16.81 =
    // 2.16. It has to be held to 1 before the arc cosine is taken.
    for (double p : {2.0, 3.0, 7.5, 100.0}) {
        std::vector<double> d;
        OvSpectralFlux::differenceSpectrum(d, spectrum, spectrum, 6, p);
        EXPECT_EQ(OvSpectralFlux::getSpectralFlux(d, 6, p), 0.0) << "p " << p;
    }
}

// A silent spectrum has norm 0, and dividing by it would give 0 / 0. The products stay zero
// instead, which getSpectralFlux turns into pi / 2 for type 6 and 0 for type 7.
TEST(SpectralFlux, SilentSpectrumHasNoSimilarity)
{
    const std::vector<double> silent(5, 0.0), sound = {1, 2, 3, 4, 5};
    for (int type : {6, 7}) {
        std::vector<double> d;
        OvSpectralFlux::differenceSpectrum(d, sound, silent, type, 1);
        EXPECT_EQ(d, silent) << "type " << type;
        OvSpectralFlux::differenceSpectrum(d, silent, sound, type, 2);
        EXPECT_EQ(d, silent) << "type " << type;
    }
}

TEST(SpectralFlux, NormsOfHighOrderStayInRange)
{
    // 3e4^100 is far beyond the double range; the norm itself is not:
    // |d|_100 = 3e4 · (1 + (2/3)^100 + (1/3)^100)^(1/100).
    const std::vector<double> d = {1e4, -2e4, 3e4, 0};
    // The largest magnitude is factored out, so only ratios of at most 1 are raised to the 100th
    // power.
    const double norm = 3e4 * std::pow(1 + std::pow(2.0 / 3, 100) + std::pow(1.0 / 3, 100), 0.01);
    EXPECT_NEAR(OvSpectralFlux::getSpectralFlux(d, 0, 100), norm, 1e-9 * norm);
    // The positive part alone: (1e4^100 + 3e4^100)^(1/100).
    const double positive = 3e4 * std::pow(1 + std::pow(1.0 / 3, 100), 0.01);
    EXPECT_NEAR(OvSpectralFlux::getSpectralFlux(d, 1, 100), positive, 1e-9 * positive);
    // Difference flux: positive minus negative norm.
    EXPECT_NEAR(OvSpectralFlux::getSpectralFlux(d, 3, 100), positive - 2e4, 1e-9 * positive);

    // Types 6 and 7 divide by such norms: equal spectra still have cosine 1.
    const std::vector<double> loud = {2e4, 5e4, 1e4};
    std::vector<double> similarity;
    OvSpectralFlux::differenceSpectrum(similarity, loud, loud, 7, 80);
    // 5e4^80 overflows as well, so this reference norm is scaled in the same way.
    const double loudNorm = 5e4 * std::pow(std::pow(0.4, 80) + 1 + std::pow(0.2, 80), 1.0 / 80);
    EXPECT_NEAR(similarity[1], 5e4 * 5e4 / (loudNorm * loudNorm), 1e-12);
    EXPECT_TRUE(std::isfinite(OvSpectralFlux::getSpectralFlux(similarity, 7, 80)));
}

TEST(SpectralFlux, ScaledNormEqualsThePlainOne)
{
    // Where the plain sum of powers stays in range, both evaluations of the
    // norm agree to rounding.
    const std::vector<double> d = {0.5, -1.25, 2.0, 0.0, -0.75, 3.5};
    for (double p : {0.5, 1.0, 2.0, 3.0, 10.0}) {
        for (int sign : {-1, 0, 1}) {
            double sum = 0.0;
            for (double v : d) {
                // A positive sign selects the positive entries, a negative one the negative
                // entries, and 0 everything nonzero: 6, 2 and 8 at order 1.
                if (sign > 0 ? v > 0 : sign < 0 ? v < 0 : v != 0) sum += std::pow(std::fabs(v), p);
            }
            const double plain = std::pow(sum, 1 / p);
            EXPECT_NEAR(OrvantaStatistics::scaledNorm(d, sign, p), plain, 1e-14 * plain) << p << " " << sign;
        }
    }
    // With no entry of the wanted sign there is no largest value to scale by, and the norm is 0.
    EXPECT_EQ(OrvantaStatistics::scaledNorm({0.0, -1.0}, 1, 2), 0.0);
}

TEST(SpectralFlux, SilenceHasFiniteThresholdsAndNoOnsets)
{
    OvSpectralFlux plugin(44100);
    ASSERT_TRUE(plugin.initialise(1, 441, 2048));
    auto result = runPlugin(plugin, {TestSignals::constant(44100, 0.0f)}, 441, 2048, 44100);
    ASSERT_EQ(featuresOf(result, 3).size(), 100u);
    // A constant flux function has no spread: scaled 0, the decaying
    // threshold 0, the local mean the offset "delta" alone.
    for (const auto &f : featuresOf(result, 3)) EXPECT_EQ(f.values[0], 0.0f);
    for (const auto &f : featuresOf(result, 4)) EXPECT_EQ(f.values[0], 0.0f);
    for (const auto &f : featuresOf(result, 5)) EXPECT_EQ(f.values[0], 0.45f);
    EXPECT_TRUE(featuresOf(result, 6).empty());
}
