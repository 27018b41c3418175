// SPDX-License-Identifier: GPL-2.0-or-later
// The onset times plugin: picking, latency, the moving floor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "OnsetPeakTiming.h"
#include "OvOnsetTimes.h"
#include "PluginRunner.h"
#include "TestSignals.h"

using namespace orvanta::plugins;

namespace {

const unsigned rate = 44100;
const char *const functionNames[] = {"flux", "MIDI flux", "reflux"};

struct Setting {
    int function = 0;
    int window = 1024;
    int step = 256;
    float minimumGapMs = 30;
};

// The onset times (seconds) of a run over a signal.
std::vector<double> onsetsOf(const std::vector<float> &signal, const Setting &run)
{
    OvOnsetTimes plugin(static_cast<float>(rate));
    plugin.setParameter("function", float(run.function));
    plugin.setParameter("mingap", run.minimumGapMs);
    EXPECT_TRUE(plugin.initialise(1, size_t(run.step), size_t(run.window)));
    const auto features = runPlugin(plugin, {signal}, size_t(run.step), size_t(run.window), rate);
    std::vector<double> times;
    const auto found = features.find(0);
    if (found == features.end()) return times;
    for (const auto &f : found->second) times.push_back(f.timestamp.sec + f.timestamp.nsec * 1e-9);
    return times;
}

std::vector<float> clicks(double seconds, const std::vector<double> &at, float height = 0.5f)
{
    std::vector<float> x(size_t(seconds * rate), 0.0f);
    for (double t : at) x[size_t(std::lround(t * rate))] += height;
    return x;
}

// A note with a sharp attack and a slow decay from start on: harmonics of
// 220 Hz at the given RMS level.
void addNote(std::vector<float> &x, double start, double rms)
{
    const auto tone = TestSignals::harmonicTone(int(x.size()), 220, rate, 6);
    double power = 0;
    for (int i = 0; i < 44100; ++i) power += double(tone[size_t(i)]) * tone[size_t(i)];
    const double gain = rms / std::sqrt(power / 44100);
    for (size_t i = size_t(start * rate); i < x.size(); ++i) {
        const double age = double(i) / rate - start;
        x[i] += float(gain * tone[i] * std::exp(-age / 2));
    }
}

// A function at the sizes it is used at: the flux over 23 ms every 6 ms,
// the reflux over 93 ms every 10 ms.
Setting atItsSizes(int function)
{
    Setting run;
    run.function = function;
    if (function == 2) {
        run.window = 4096;
        run.step = 441;
    }
    return run;
}

// The end of the first window: the start of a sound is found before it.
double firstWindow(const Setting &run) { return double(run.window) / rate; }

} // namespace

TEST(OnsetTimes, ClicksFiftyMillisecondsApartAreAllFound)
{
    std::vector<double> truth;
    for (int k = 0; k < 20; ++k) truth.push_back(0.5 + 0.05 * k);
    const auto signal = clicks(2.0, truth);
    // Steps of an eighth of the window or finer trace each click's rise:
    // within 3 ms; coarser ones within a quarter of the 50 ms between them
    // (each click found once).
    const struct {
        Setting run;
        double tolerance;
    } cases[] = {{{0, 1024, 256}, 0.0125}, {{1, 1024, 256}, 0.0125}, {{0, 2048, 256}, 0.003},
                 {{0, 1024, 128}, 0.003},  {{1, 1024, 128}, 0.003},  {{0, 2048, 128}, 0.003}};
    for (const auto &c : cases) {
        const auto found = onsetsOf(signal, c.run);
        const std::string context = std::string(functionNames[c.run.function]) + " " + std::to_string(c.run.window)
                                    + "/" + std::to_string(c.run.step);
        ASSERT_EQ(found.size(), truth.size()) << context;
        for (size_t k = 0; k < truth.size(); ++k)
            EXPECT_NEAR(found[k], truth[k], c.tolerance) << context << " click " << k;
    }
}

TEST(OnsetTimes, AnImpulseIsPlacedWithinOneMillisecond)
{
    // Steps of an eighth of the window or finer: the three values of the
    // peak then lie inside a click's rise.
    const Setting runs[] = {{0, 1024, 128}, {0, 1024, 64},  {0, 2048, 256}, {0, 2048, 100},
                            {0, 4096, 512}, {1, 2048, 256}, {0, 1000, 125}, {0, 2048, 32}};
    for (const double at : {0.5, 0.50313, 0.7777}) {
        const auto signal = clicks(1.5, {at});
        for (const Setting &run : runs) {
            const auto found = onsetsOf(signal, run);
            const std::string context = std::string(functionNames[run.function]) + " " + std::to_string(run.window)
                                        + "/" + std::to_string(run.step) + " at " + std::to_string(at);
            ASSERT_EQ(found.size(), 1u) << context;
            EXPECT_NEAR(found[0], at, 0.001) << context;
        }
    }
}

TEST(OnsetTimes, SteadySoundsGiveNoOnsetAfterTheFirst)
{
    const int n = 5 * int(rate);
    const auto noise = TestSignals::noise(n, 0.3, 7);
    std::vector<float> tone(size_t(n), 0.0f);
    addNote(tone, 0.0, 0.2);
    const auto constantTone = TestSignals::harmonicTone(n, 330, rate, 4);
    const struct {
        const char *name;
        const std::vector<float> &signal;
    } signals[] = {{"noise", noise}, {"decaying tone", tone}, {"steady tone", constantTone}};
    for (const auto &s : signals) {
        for (int function = 0; function < 3; ++function) {
            const Setting run = atItsSizes(function);
            // The sound is cut off at the end, which is a click: only the
            // onsets while it sounds count.
            std::vector<double> found;
            for (double t : onsetsOf(s.signal, run)) {
                if (t < 5.0 - firstWindow(run)) found.push_back(t);
            }
            const std::string context = std::string(s.name) + ", " + functionNames[function];
            ASSERT_LE(found.size(), 1u) << context << ": the second at " << found[1];
            // The sound itself begins at 0: found within its first window.
            if (!found.empty()) {
                EXPECT_LT(found[0], firstWindow(run)) << context;
            }
        }
    }
}

TEST(OnsetTimes, ANoteInNoiseAtTenDecibelsIsFound)
{
    const int n = 4 * int(rate);
    const double noiseRms = 0.05;
    // Uniform noise of amplitude a has an RMS level of a / sqrt(3).
    auto x = TestSignals::noise(n, noiseRms * std::sqrt(3.0), 11);
    addNote(x, 2.0, noiseRms * std::sqrt(10.0));
    for (int function = 0; function < 3; ++function) {
        const Setting run = atItsSizes(function);
        const auto found = onsetsOf(x, run);
        int near = 0, elsewhere = 0;
        for (double t : found) {
            if (std::fabs(t - 2.0) < 0.05) ++near;
            else if (t > firstWindow(run)) ++elsewhere;
        }
        EXPECT_EQ(near, 1) << functionNames[function];
        EXPECT_EQ(elsewhere, 0) << functionNames[function] << ::testing::PrintToString(found);
    }
}

TEST(OnsetTimes, TheMinimumGapSeparatesOnsets)
{
    const struct {
        double apart;
        float gapMs;
        size_t count;
    } cases[] = {{0.020, 30, 1}, {0.020, 10, 2}, {0.040, 30, 2}, {0.100, 90, 2}, {0.100, 150, 1}};
    for (const auto &c : cases) {
        const auto signal = clicks(1.5, {0.5, 0.5 + c.apart});
        Setting run;
        run.window = 512;
        run.step = 64;
        run.minimumGapMs = c.gapMs;
        const auto found = onsetsOf(signal, run);
        EXPECT_EQ(found.size(), c.count) << c.apart << " s apart, gap " << c.gapMs << " ms";
        if (!found.empty()) {
            EXPECT_NEAR(found[0], 0.5, 0.001);
        }
    }
}

TEST(OnsetTimes, ResetRunsAgainAlike)
{
    const auto signal = clicks(1.0, {0.3, 0.6});
    OvOnsetTimes plugin(static_cast<float>(rate));
    ASSERT_TRUE(plugin.initialise(1, 256, 1024));
    const auto first = runPlugin(plugin, {signal}, 256, 1024, rate);
    plugin.reset();
    const auto second = runPlugin(plugin, {signal}, 256, 1024, rate);
    ASSERT_EQ(first.at(0).size(), 2u);
    ASSERT_EQ(second.at(0).size(), 2u);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(first.at(0)[i].timestamp, second.at(0)[i].timestamp);
    // The detection function: a value a block.
    EXPECT_EQ(first.at(1).size(), (signal.size() + 255) / 256);
}

TEST(OnsetPeakTiming, RecoversThePeakAndShapeOfBothAttacks)
{
    // B + A cos(omega (k - delta)) sampled at k = -m, 0, m, omega = 2 pi H / N:
    // B = 0 is a click (shape 0), B/A = (pi H/N) / sin(pi H/N) a steady sound (1).
    const double pi = 3.141592653589793;
    const struct {
        int window, step;
    } sizes[] = {{1024, 128}, {2048, 64}, {1000, 100}};
    for (const auto &size : sizes) {
        OnsetPeakTiming timing(size.window, size.step);
        const int m = timing.spacing();
        const double omega = 2 * pi * size.step / size.window;
        const double steady = (pi * size.step / size.window) / std::sin(pi * size.step / size.window);
        for (const double delta : {-0.4, 0.0, 0.3}) {
            for (const double ratio : {0.0, steady}) {
                auto y = [&](int k) { return 2.0 * (ratio + std::cos(omega * (k - delta))); };
                double foundDelta, shape;
                ASSERT_TRUE(timing.fit(y(-m), y(0), y(m), foundDelta, shape));
                EXPECT_NEAR(foundDelta, delta, 1e-9) << size.window << "/" << size.step;
                EXPECT_NEAR(shape, ratio == 0 ? 0.0 : 1.0, 1e-9) << size.window << "/" << size.step;
                // A click began a quarter window before its peak, a steady
                // sound half a window before.
                const double before = size.window * (ratio == 0 ? 0.25 : 0.5) - delta * size.step;
                EXPECT_NEAR(timing.onsetBeforeEdge(y(-m), y(0), y(m)), before, 1e-6);
            }
        }
    }
}

namespace {

// The onsets preset's sizes at this rate: 93 ms windows every 20 ms.
Setting atPresetSizes(int function)
{
    Setting run;
    run.function = function;
    run.window = 4096;
    run.step = 882;
    return run;
}

// A plucked-like note: harmonics of 1/h falling with an attack of 2 ms and
// a decay of time constant 0.15 s (so that nothing is left when the signal
// ends), cut off when the next one starts.
void addPluck(std::vector<float> &x, double start, double end, double frequency, double amplitude)
{
    const size_t last = std::min(x.size(), size_t(end * rate));
    for (size_t i = size_t(start * rate); i < last; ++i) {
        const double age = double(i) / rate - start;
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * frequency * h * age) / h;
        x[i] += float(amplitude * std::min(1.0, age / 0.002) * std::exp(-age / 0.15) * v);
    }
}

std::string contextOf(const Setting &run)
{
    return std::string(functionNames[run.function]) + " " + std::to_string(run.window) + "/" + std::to_string(run.step);
}

} // namespace

TEST(OnsetTimes, APluckAtCoarseStepsIsPlacedWithinItsBound)
{
    // The flux at steps beyond an eighth of the window shows no shape: the
    // sound began within the newest step of the first frame that rose, so
    // half a step bounds the error. The reflux's rise is placed a quarter
    // window before its peak, which lies between the first frame that
    // hears the sound and a quarter window later: a quarter window bounds it.
    for (int function = 0; function < 3; ++function) {
        const Setting run = atPresetSizes(function);
        const double bound = function == 2 ? 0.25 * run.window / rate : 0.5 * run.step / rate;
        for (const double at : {0.5, 0.507, 0.515}) {
            std::vector<float> x(size_t(2.5 * rate), 0.0f);
            addPluck(x, at, 2.5, 262, 0.2);
            const auto found = onsetsOf(x, run);
            ASSERT_EQ(found.size(), 1u) << contextOf(run) << " at " << at;
            EXPECT_NEAR(found[0], at, bound) << contextOf(run) << " at " << at;
        }
    }
}

TEST(OnsetTimes, ASustainedToneThatEndsGivesOneOnset)
{
    // A second of a steady tone, then an exponential release (time constant
    // 80 ms) into a faint hiss 60 dB down.
    const int n = 3 * int(rate);
    auto x = TestSignals::noise(n, 0.0003, 5);
    const auto tone = TestSignals::harmonicTone(n, 330, rate, 6);
    for (int i = int(0.5 * rate); i < n; ++i) {
        const double t = double(i) / rate;
        const double envelope = std::min(1.0, (t - 0.5) / 0.01) * (t < 1.5 ? 1.0 : std::exp(-(t - 1.5) / 0.08));
        x[size_t(i)] += float(0.3 * envelope * tone[size_t(i)]);
    }
    for (int function = 0; function < 3; ++function) {
        for (const Setting &run : {atItsSizes(function), atPresetSizes(function)}) {
            const auto found = onsetsOf(x, run);
            ASSERT_EQ(found.size(), 1u) << contextOf(run) << ::testing::PrintToString(found);
            EXPECT_NEAR(found[0], 0.5, 0.025) << contextOf(run);
        }
    }
}

TEST(OnsetTimes, TwoPlucksEightyMillisecondsApartGiveTwoOnsets)
{
    const struct {
        double first, second;                           // Hz
    } pairs[] = {{220, 330}, {330, 247.5}, {220, 275}}; // ratios whose common harmonics coincide: no beats
    for (const auto &pair : pairs) {
        std::vector<float> x(size_t(2.5 * rate), 0.0f);
        // Two strings: the first rings on under the second.
        addPluck(x, 0.5, 2.5, pair.first, 0.2);
        addPluck(x, 0.58, 2.5, pair.second, 0.2);
        for (int function = 0; function < 3; ++function) {
            for (const Setting &run : {atItsSizes(function), atPresetSizes(function)}) {
                const auto found = onsetsOf(x, run);
                const std::string context =
                    contextOf(run) + " " + std::to_string(pair.first) + " then " + std::to_string(pair.second) + " Hz";
                ASSERT_EQ(found.size(), 2u) << context << ::testing::PrintToString(found);
                EXPECT_NEAR(found[0], 0.5, 0.025) << context;
                EXPECT_NEAR(found[1], 0.58, 0.025) << context;
            }
        }
    }
}
