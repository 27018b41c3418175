// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ClickRepair.h"
#include "ExtractorFixture.h"
#include "PlanarBlock.h"
#include "Transform.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

constexpr int rate = 44100;

// A sine of 440 Hz at half of full scale in every channel, the second
// channel a quarter period later.
std::vector<float> sine(double seconds, int channels)
{
    const size_t n = size_t(seconds * rate);
    std::vector<float> out(n * size_t(channels));
    for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c)
            out[i * size_t(channels) + size_t(c)] =
                float(0.5 * std::sin(2 * M_PI * 440.0 * double(i) / rate + c * M_PI / 2));
    }
    return out;
}

// A dust click as a disc transfer gives it: a step of the given height
// decaying over a fifth of a millisecond, gone within one.
void addClick(std::vector<float> &interleaved, int channels, int channel, size_t frame, double height)
{
    for (size_t k = 0; k < size_t(rate / 1000); ++k)
        interleaved[(frame + k) * size_t(channels) + size_t(channel)] +=
            float(height * std::exp(-double(k) / (0.0002 * rate)));
}

struct Repaired {
    std::vector<float> samples;
    int64_t spans = 0;
    int64_t firstSpan = -1;
};

// The repair of interleaved frames fed in blocks of the sizes given in
// turn (the last repeated), planar when asked.
Repaired repair(const std::vector<float> &in, int channels, const std::vector<long> &blocks, bool planar = false)
{
    ClickRepair repairer;
    repairer.start(channels, rate);
    Repaired out;
    const long frames = long(in.size() / size_t(channels));
    size_t turn = 0;
    for (long start = 0; start < frames;) {
        const long n = std::min(blocks[std::min(turn++, blocks.size() - 1)], frames - start);
        const PlanarBlock block(in, channels, start, n);
        const std::vector<float> &got =
            planar ? repairer.convertPlanar(block.pointers(), n) : repairer.convert(in.data() + start * channels, n);
        out.samples.insert(out.samples.end(), got.begin(), got.end());
        start += n;
    }
    const std::vector<float> &rest = repairer.drain();
    out.samples.insert(out.samples.end(), rest.begin(), rest.end());
    out.spans = repairer.spansRepaired();
    out.firstSpan = repairer.firstSpanFrame();
    return out;
}

// A sine in two channels with three clicks in the first and two in the
// second, from a tenth to twice the sine's amplitude.
std::vector<float> clickedSine(double seconds = 1.0)
{
    std::vector<float> in = sine(seconds, 2);
    addClick(in, 2, 0, 10000, 1.0);
    addClick(in, 2, 0, 20000, -0.3);
    addClick(in, 2, 0, 30000, 0.05);
    addClick(in, 2, 1, 15000, -1.0);
    addClick(in, 2, 1, 25000, 0.5);
    return in;
}

// A note of 220 Hz with ten harmonics, the k-th at 0.3 / k, over hiss of
// the given deviation: predictable but for the hiss, and richer than a
// predictor fitted over a block of 10 ms follows across a millisecond.
std::vector<float> richNote(double seconds, double hissDeviation)
{
    std::vector<float> out(size_t(seconds * rate));
    std::mt19937 generator(3);
    std::normal_distribution<double> hiss(0.0, hissDeviation);
    for (size_t i = 0; i < out.size(); ++i) {
        double v = hiss(generator);
        for (int k = 1; k <= 10; ++k) v += 0.3 / k * std::sin(2 * M_PI * 220.0 * k * double(i) / rate + 0.7 * k);
        out[i] = float(v);
    }
    return out;
}

// A drum's stroke: noise decaying over ten milliseconds, tens long, on a
// quiet sine.
std::vector<float> drumStroke()
{
    std::vector<float> out = sine(0.5, 1);
    for (float &v : out) v *= 0.05f;
    std::mt19937 generator(7);
    std::normal_distribution<double> noise(0.0, 0.3);
    const size_t at = 8000;
    for (size_t k = 0; k < size_t(0.04 * rate); ++k)
        out[at + k] += float(noise(generator) * std::exp(-double(k) / (0.010 * rate)));
    return out;
}

// A marker: a 2 kHz tone under a Hann window of 5 ms, its peak at frame
// 11025, in silence.
std::vector<float> marker()
{
    std::vector<float> out(22050, 0.0f);
    const int width = rate / 200;
    for (int k = 0; k <= width; ++k) {
        const double window = 0.5 - 0.5 * std::cos(2 * M_PI * k / width);
        out[size_t(11025 - width / 2 + k)] = float(0.8 * window * std::cos(2 * M_PI * 2000.0 * (k - width / 2) / rate));
    }
    return out;
}

}

TEST(ClickRepair, ClicksOnASineAreRepairedAtTheirFramesAndCounted)
{
    // Every frame within 1/100 of the click-free sine: a frame's shift
    // alone would be 0.5 x 2 pi 440 / 44100 = 0.031 away.
    const std::vector<float> clean = sine(1.0, 2);
    const Repaired out = repair(clickedSine(), 2, {4096});
    ASSERT_EQ(out.samples.size(), clean.size());
    double worst = 0;
    for (size_t i = 0; i < clean.size(); ++i) worst = std::max(worst, double(std::abs(out.samples[i] - clean[i])));
    EXPECT_LT(worst, 0.01);
    EXPECT_EQ(out.spans, 5);
    EXPECT_EQ(out.firstSpan, 10000);
}

TEST(ClickRepair, ClicksOnARichNoteAreFilledInWithTheMusic)
{
    // A click of height 0.5 decaying over 0.2 ms holds an energy of
    // 0.25 / (1 - exp(-2 / 8.82)) = 1.23; the note is predictable but for
    // its hiss (deviation 0.001, an energy of 4.4e-5 over the 44 samples
    // of a span), so a fill-in that follows the music leaves far less
    // than a hundredth of the click and no sample off by a tenth of it.
    // The clicks lie early, midway and late in their blocks of 441.
    const std::vector<float> clean = richNote(1.0, 0.001);
    std::vector<float> in = clean;
    const size_t clicks[] = {10000, 20000, 30000};
    for (size_t at : clicks) addClick(in, 1, 0, at, 0.5);
    const Repaired out = repair(in, 1, {4096});
    ASSERT_EQ(out.samples.size(), clean.size());
    EXPECT_EQ(out.spans, 3);
    for (size_t at : clicks) {
        double left = 0, worst = 0;
        for (size_t i = at - 100; i < at + 150; ++i) {
            const double error = double(out.samples[i]) - double(clean[i]);
            left += error * error;
            worst = std::max(worst, std::abs(error));
        }
        EXPECT_LT(left, 1.23 / 100) << at;
        EXPECT_LT(worst, 0.05) << at;
    }
}

TEST(ClickRepair, RecordingsWithoutClicksPassThroughBitForBit)
{
    const struct {
        const char *name;
        std::vector<float> samples;
        int channels;
    } cases[] = {
        {"sine", sine(1.0, 2), 2},        {"notes", notes(2.0, rate, 2), 2}, {"rich note", richNote(1.0, 0.001), 1},
        {"drum stroke", drumStroke(), 1}, {"marker", marker(), 1},
    };
    for (const auto &c : cases) {
        const Repaired out = repair(c.samples, c.channels, {1000});
        EXPECT_EQ(out.samples, c.samples) << c.name;
        EXPECT_EQ(out.spans, 0) << c.name;
        EXPECT_EQ(out.firstSpan, -1) << c.name;
    }
    // The marker's peak is still at its frame.
    const Repaired kept = repair(marker(), 1, {1000});
    EXPECT_EQ(std::max_element(kept.samples.begin(), kept.samples.end()) - kept.samples.begin(), 11025);
}

TEST(ClickRepair, StreamingInAnyBlocksGivesTheSameAsOneCall)
{
    const std::vector<float> in = clickedSine();
    const Repaired whole = repair(in, 2, {long(in.size() / 2)});
    for (const auto &[blocks, planar] : std::vector<std::pair<std::vector<long>, bool>>{
             {{1}, false}, {{7, 333, 4097}, false}, {{441}, true}, {{1, 2, 3, 5000}, true}}) {
        const Repaired streamed = repair(in, 2, blocks, planar);
        EXPECT_EQ(streamed.samples, whole.samples) << blocks.size() << planar;
        EXPECT_EQ(streamed.spans, whole.spans);
    }
    ClickRepair nothing;
    nothing.start(2, rate);
    EXPECT_TRUE(nothing.drain().empty());
}

TEST(ClickRepair, TheExtractorRepairsClicksFirstWhenATransformAsksAndSaysSo)
{
    // Frame 10000 at 44.1 kHz is 0.227 s.
    ScratchFolder scratch;
    writeAudio(scratch / "in/clicks.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, rate, clickedSine());
    writeAudio(scratch / "in/clean.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, rate, sine(1.0, 2));
    std::ofstream(scratch / "declick.json")
        << R"([{"plugin": "orvanta-plugins:ovspectralreflux", "output": "spectralrefluxonsets", "declick": true}])";
    const Outcome run =
        extract({"-T", scratch / "declick.json", "--formats", "json", "-o", scratch / "out", scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto adjustments = [&](const char *name) {
        const auto t =
            nlohmann::json::parse(contents(scratch / ("out/" + std::string(name) + ".json")))["transforms"][0];
        return t["adjustments"].back().get<std::string>();
    };
    EXPECT_EQ(adjustments("clicks"), "clicks repaired: 5 spans, the first at 0.227 s");
    EXPECT_EQ(adjustments("clean"), "no clicks found");

    // A result made without the repair is not current for a transform with it.
    Transform plain;
    Transform repaired = plain;
    repaired.declick = true;
    EXPECT_NE(plain.fingerprintText(), repaired.fingerprintText());

    std::ofstream(scratch / "bad.json") << R"([{"plugin": "ovspectralreflux", "declick": "yes"}])";
    const Outcome bad = extract({"-T", scratch / "bad.json", "-o", scratch / "never", scratch / "in"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("\"declick\" must be true or false"), std::string::npos) << bad.output;
}
