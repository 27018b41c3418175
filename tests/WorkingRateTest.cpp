// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ExtractorFixture.h"
#include "PlanarBlock.h"
#include "WorkingRate.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// Everything a conversion gives, fed a thousand frames at a time.
std::vector<float> convertAll(WorkingRate &converter, const std::vector<float> &interleaved, int channels, bool planar)
{
    std::vector<float> out;
    const long frames = long(interleaved.size() / size_t(channels));
    for (long start = 0; start < frames; start += 1000) {
        const long n = std::min(1000L, frames - start);
        const PlanarBlock block(interleaved, channels, start, n);
        const std::vector<float> &got = planar ? converter.convertPlanar(block.pointers(), n)
                                               : converter.convert(interleaved.data() + start * channels, n);
        out.insert(out.end(), got.begin(), got.end());
    }
    const std::vector<float> &rest = converter.drain();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

std::vector<double> onsetTimes(const std::string &csv)
{
    std::vector<double> times;
    for (const std::string &line : lines(csv)) times.push_back(std::stod(line.substr(0, line.find(','))));
    return times;
}

}

TEST(WorkingRate, ASineKeepsItsTimeAndTheRecordingItsLength)
{
    // One second of 1 kHz at 192 kHz, the second channel a quarter period
    // later, is one second of the same sine at 48 kHz: 48000 frames, the
    // value at frame n sin(2 pi 1000 n / 48000) (the second channel's
    // cosine), away from the ends where the filter sees the edge.
    const int from = 192000, to = 48000;
    std::vector<float> in(2 * size_t(from));
    for (int i = 0; i < from; ++i) {
        in[2 * size_t(i)] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / from));
        in[2 * size_t(i) + 1] = float(0.5 * std::cos(2 * M_PI * 1000.0 * i / from));
    }
    for (bool planar : {false, true}) {
        WorkingRate converter;
        std::string error;
        ASSERT_TRUE(converter.start(2, from, to, error)) << error;
        EXPECT_EQ(converter.framesAt(from), to);
        const std::vector<float> out = convertAll(converter, in, 2, planar);
        ASSERT_EQ(out.size(), 2 * size_t(to)) << planar;
        double worst = 0;
        for (int n = 480; n < to - 480; ++n) {
            worst = std::max(worst, std::abs(out[2 * size_t(n)] - 0.5 * std::sin(2 * M_PI * 1000.0 * n / to)));
            worst = std::max(worst, std::abs(out[2 * size_t(n) + 1] - 0.5 * std::cos(2 * M_PI * 1000.0 * n / to)));
        }
        EXPECT_LT(worst, 1e-3) << planar;
    }
    // Counts convert rounded up: a last part frame is a frame.
    WorkingRate converter;
    std::string error;
    ASSERT_TRUE(converter.start(1, 96000, 44100, error)) << error;
    for (const auto &[frames, converted] :
         std::vector<std::pair<int64_t, int64_t>>{{96000, 44100}, {1, 1}, {2, 1}, {3, 2}, {0, 0}}) {
        EXPECT_EQ(converter.framesAt(frames), converted) << frames;
    }
}

TEST(WorkingRate, AClickStaysAtItsTime)
{
    // A click at 0.25 s at 96 kHz (frame 24000) peaks at 0.25 s at 48 kHz (frame 12000).
    std::vector<float> in(96000, 0.0f);
    in[24000] = 1.0f;
    WorkingRate converter;
    std::string error;
    ASSERT_TRUE(converter.start(1, 96000, 48000, error)) << error;
    const std::vector<float> out = convertAll(converter, in, 1, false);
    ASSERT_EQ(out.size(), 48000u);
    EXPECT_EQ(std::max_element(out.begin(), out.end()) - out.begin(), 12000);
}

TEST(WorkingRate, AnImpossibleConversionIsRefusedWithAReason)
{
    WorkingRate converter;
    std::string error;
    EXPECT_FALSE(converter.start(1, 0, 48000, error));
    EXPECT_NE(error.find("cannot convert 0 Hz to 48000 Hz"), std::string::npos) << error;
    EXPECT_TRUE(converter.drain().empty());
}

TEST(WorkingRate, FasterRecordingsAreConvertedBeforeTheTransformAndSaySo)
{
    // The same notes at 48 and 96 kHz give the same onsets once the 96 kHz
    // copy is converted to 48 kHz; 44.1 kHz, below the working rate, runs
    // as it is. 93 ms is 4464 samples at 48 kHz, then 4500 = 2^2 3^2 5^3
    // (4374 is 90 below), and 4101 -> 4096 at 44.1 kHz.
    ScratchFolder scratch;
    for (int rate : {44100, 48000, 96000})
        writeAudio(scratch / ("in/r" + std::to_string(rate) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, rate,
                   notes(1.5, rate, 1));
    std::ofstream(scratch / "reflux.json")
        << R"({"transforms": [{"plugin": "orvanta-plugins:ovspectralreflux", "output": "spectralrefluxonsets",
               "parameters": {"windowsamples": "93ms", "stepsamples": "10ms"}, "step": "10ms",
               "workingrate": 48000}]})";
    const Outcome run =
        extract({"-T", scratch / "reflux.json", "--formats", "csv,json", "-o", scratch / "out", scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string csv = "_ovspectralreflux_spectralrefluxonsets.csv";
    const std::vector<double> at48 = onsetTimes(contents(scratch / ("out/r48000" + csv)));
    const std::vector<double> at96 = onsetTimes(contents(scratch / ("out/r96000" + csv)));
    ASSERT_GE(at48.size(), 4u);
    ASSERT_EQ(at96.size(), at48.size());
    for (size_t i = 0; i < at48.size(); ++i) EXPECT_NEAR(at96[i], at48[i], 1e-6) << i;

    const auto transform = [&](const char *name) {
        return nlohmann::json::parse(contents(scratch / ("out/" + std::string(name) + ".json")))["transforms"][0];
    };
    const auto fast = transform("r96000"), plain = transform("r48000"), cd = transform("r44100");
    EXPECT_EQ(fast["block"].get<size_t>(), 4500u);
    EXPECT_EQ(plain["block"].get<size_t>(), 4500u);
    EXPECT_EQ(cd["block"].get<size_t>(), 4096u);
    EXPECT_EQ(fast["adjustments"][0].get<std::string>(),
              "converted from 96000 Hz to 48000 Hz, the transform's working rate, before the transform: its sizes "
              "are at 48000 Hz");
    EXPECT_EQ(plain["adjustments"].dump().find("converted"), std::string::npos);
    EXPECT_EQ(cd["adjustments"].dump().find("converted"), std::string::npos);

    std::ofstream(scratch / "bad.json") << R"([{"plugin": "ovspectralreflux", "workingrate": "fast"}])";
    const Outcome bad = extract({"-T", scratch / "bad.json", "-o", scratch / "never", scratch / "in"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.output.find("\"workingrate\" must be a rate in Hz"), std::string::npos) << bad.output;
}
