// SPDX-License-Identifier: GPL-2.0-or-later
// The waveform the overview and the page draw: frame f of the F analysed
// in column f * N / F of N = min(8192, F), each column the lowest and
// highest finite sample of any channel. It is gathered while the analysis
// reads the recording and travels with the result, so that the writers
// draw it with the audio gone.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "AudioFile.h"
#include "Extractor.h"
#include "ExtractorFixture.h"
#include "FormatSet.h"
#include "FormatTable.h"
#include "HtmlReport.h"
#include "OverviewPicture.h"
#include "RecordingAnalysis.h"
#include "TransformFile.h"
#include "WaveformEnvelope.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// Equal to the bit, so that 0 and -0 differ as they do in the page's text.
bool sameBits(const std::vector<float> &a, const std::vector<float> &b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// A ramp: frame f is f in the first channel and -f in the second, so a
// column's lowest and highest name its first and last frame.
float ramp(int64_t frame, int channel) { return channel == 0 ? float(frame) : -float(frame); }

// The frames of the ramp in chunks of the sizes given, cycled, interleaved
// or an array per channel.
Waveform envelopeOfRamp(int64_t frames, int channels, bool planar, const std::vector<long> &chunks)
{
    WaveformEnvelope envelope(channels, frames);
    size_t next = 0;
    for (int64_t at = 0; at < frames;) {
        const long n = long(std::min<int64_t>(chunks[next++ % chunks.size()], frames - at));
        std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(static_cast<size_t>(n)));
        std::vector<float> interleaved;
        for (long i = 0; i < n; ++i) {
            for (int ch = 0; ch < channels; ++ch) {
                planes[size_t(ch)][size_t(i)] = ramp(at + i, ch);
                interleaved.push_back(ramp(at + i, ch));
            }
        }
        std::vector<const float *> rows;
        for (const auto &p : planes) rows.push_back(p.data());
        if (planar) envelope.addPlanar(rows.data(), n);
        else envelope.add(interleaved.data(), n);
        at += n;
    }
    EXPECT_TRUE(envelope.complete());
    return envelope.waveform();
}

}

TEST(WaveformEnvelopes, EachColumnHoldsExactlyTheFramesItsPlaceGives)
{
    for (const int64_t frames : {1, 5, 8191, 8192, 8193, 20000, 100003}) {
        for (const int channels : {1, 2}) {
            for (const bool planar : {false, true}) {
                const Waveform w = envelopeOfRamp(frames, channels, planar, {1, 7, 4096, 333});
                const int64_t columns = std::min<int64_t>(8192, frames);
                ASSERT_EQ(int64_t(w.low.size()), columns) << frames;
                ASSERT_EQ(int64_t(w.high.size()), columns) << frames;
                for (int64_t c = 0; c < columns; ++c) {
                    // Column c holds the frames f with c <= f * columns / frames < c + 1.
                    const int64_t first = (c * frames + columns - 1) / columns;
                    const int64_t last = ((c + 1) * frames + columns - 1) / columns - 1;
                    const auto where = ::testing::Message() << frames << " frames, " << channels << " channels, "
                                                            << (planar ? "planar" : "interleaved") << ", column " << c;
                    ASSERT_EQ(w.low[size_t(c)], channels == 1 ? float(first) : -float(last)) << where;
                    ASSERT_EQ(w.high[size_t(c)], float(last)) << where;
                }
            }
        }
    }
}

TEST(WaveformEnvelopes, NonFiniteSamplesArePassedOverAndAColumnOfNoneIsZero)
{
    const float nan = std::nanf("");
    const std::vector<float> frames = {0.5f, nan, nan, nan, INFINITY, -0.25f, 0.25f, -INFINITY, 0.75f, 0.125f};
    WaveformEnvelope envelope(2, 5);
    envelope.add(frames.data(), 5);
    const Waveform w = envelope.waveform();
    EXPECT_EQ(w.low, (std::vector<float>{0.5f, 0, -0.25f, 0.25f, 0.125f}));
    EXPECT_EQ(w.high, (std::vector<float>{0.5f, 0, -0.25f, 0.25f, 0.75f}));
}

TEST(WaveformEnvelopes, OnlyTheFramesAnnouncedGiveAWaveform)
{
    const std::vector<float> samples(12, 0.5f);
    WaveformEnvelope shorter(1, 10);
    shorter.add(samples.data(), 9);
    EXPECT_FALSE(shorter.complete());
    EXPECT_TRUE(shorter.waveform().low.empty());
    shorter.add(samples.data(), 2); // 11: one too many
    EXPECT_FALSE(shorter.complete());
    EXPECT_TRUE(shorter.waveform().low.empty());
    WaveformEnvelope unannounced(1, 0);
    unannounced.add(samples.data(), 12);
    EXPECT_FALSE(unannounced.complete());
    EXPECT_TRUE(unannounced.waveform().high.empty());
}

TEST(Waveforms, FewerColumnsKeepEachGroupsLowestAndHighest)
{
    Waveform w;
    w.low = {0, -1, -2, -3, -4};
    w.high = {1, 2, 3, 4, 5};
    // Column i of 5 goes to i * 2 / 5: 0, 0, 0, 1, 1.
    const Waveform two = w.reduced(2);
    EXPECT_EQ(two.low, (std::vector<float>{-2, -4}));
    EXPECT_EQ(two.high, (std::vector<float>{3, 5}));
    EXPECT_EQ(w.reduced(5).low, w.low);
    EXPECT_EQ(w.reduced(9).high, w.high);
    EXPECT_TRUE(w.reduced(0).low.empty());
}

namespace {

std::vector<Transform> transformsOf(const std::string &json)
{
    setenv("VAMP_PATH", ORVANTA_PLUGIN_DIR, 1);
    std::vector<TransformRequest> requests;
    std::vector<Transform> transforms;
    std::string error;
    EXPECT_TRUE(TransformFile::parse(json, "the transforms", requests, error)) << error;
    EXPECT_TRUE(Extractor::resolve(PluginCatalog::instance(), requests, transforms, error)) << error;
    return transforms;
}

const char *powerCurve = R"([{"plugin": "orvanta-plugins:ovpowercurve", "output": "rawpower"}])";
// Converted to 48 kHz and repaired for its plugin; the waveform stays the file's.
const char *repairedAt48k = R"([{"plugin": "orvanta-plugins:ovspectralreflux", "output": "spectralrefluxonsets",
                                 "workingrate": 48000, "declick": true}])";

// The waveform by its definition, from the file read whole here.
Waveform waveformOf(const std::string &path, int64_t first, int64_t frames)
{
    AudioFile file;
    EXPECT_TRUE(file.open(path)) << file.error();
    const size_t channels = size_t(file.channels());
    std::vector<float> all, block;
    while (file.read(block, 65536) > 0) all.insert(all.end(), block.begin(), block.end());
    EXPECT_GE(int64_t(all.size() / channels), first + frames) << path;
    const int64_t columns = std::min<int64_t>(8192, frames);
    Waveform w;
    w.low.assign(size_t(columns), INFINITY);
    w.high.assign(size_t(columns), -INFINITY);
    for (int64_t f = 0; f < frames && size_t(first + f) * channels < all.size(); ++f) {
        const size_t c = size_t(f * columns / frames);
        for (size_t ch = 0; ch < channels; ++ch) {
            const float v = all[size_t(first + f) * channels + ch];
            if (!std::isfinite(v)) continue;
            w.low[c] = std::min(w.low[c], v);
            w.high[c] = std::max(w.high[c], v);
        }
    }
    for (size_t c = 0; c < w.low.size(); ++c) {
        if (w.low[c] > w.high[c]) w.low[c] = w.high[c] = 0;
    }
    return w;
}

// A recording's result files as their writers put them in a stream.
std::string written(ResultWriter write, const RecordingResult &result, const std::vector<Transform> &transforms)
{
    const std::string version = "test", stem = "take", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    const ResultContext context{result, transforms, version, formats, stem, folder, folder};
    FILE *file = std::tmpfile();
    std::string error;
    EXPECT_TRUE(write(file, context, nullptr, error)) << error;
    std::rewind(file);
    std::string text;
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
    return text;
}

// The little-endian float32 values of the page's base64 text.
std::vector<float> float32s(const std::string &text)
{
    static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        if (c == '=') break;
        bits = bits << 6 | uint32_t(digits.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += char((bits >> held) & 0xff);
        }
    }
    std::vector<float> values(bytes.size() / 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | uint8_t(bytes[4 * i + size_t(k)]);
        std::memcpy(&values[i], &v, sizeof v);
    }
    return values;
}

// The page's waveform band; null when it has none.
nlohmann::json pageWaveform(const std::string &html)
{
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const size_t from = html.find(open) + open.size();
    const auto data = nlohmann::json::parse(html.substr(from, html.find("</script>", from) - from));
    for (const auto &band : data["bands"]) {
        if (band["kind"] == "waveform") return band;
    }
    return nullptr;
}

// Three harmonic notes a second with a few clicks.
std::vector<float> clicked(double seconds, int rate, int channels)
{
    std::vector<float> s = notes(seconds, rate, channels);
    for (const double t : {0.3, 0.95, 1.6}) {
        for (int ch = 0; ch < channels; ++ch) s[size_t(t * rate) * size_t(channels) + size_t(ch)] = ch ? -0.9f : 0.95f;
    }
    return s;
}

// Notes with a stretch of NaN longer than a column, and an infinity.
std::vector<float> withNonFinite(double seconds, int rate)
{
    std::vector<float> s = notes(seconds, rate, 1);
    for (size_t i = 1000; i < 1100; ++i) s[i] = std::nanf("");
    s[5000] = INFINITY;
    return s;
}

class RecordingWaveforms : public ::testing::Test
{
protected:
    void TearDown() override { PluginCatalog::instance().release(); }

    // The analysis of a file, its results named as the file.
    RecordingResult analysed(const std::string &path, const char *transforms, Excerpt excerpt = {},
                             NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse,
                             const RecordingAnalysis::Progress &progress = {})
    {
        m_transforms = transformsOf(transforms);
        RecordingAnalysis analysis(PluginCatalog::instance(), m_transforms, nonFinite, excerpt);
        RecordingResult result;
        std::string error;
        EXPECT_TRUE(analysis.run(path, result, error, nullptr, "", progress)) << path << ": " << error;
        result.source = path;
        return result;
    }

    ScratchFolder m_scratch;
    std::vector<Transform> m_transforms;
};

}

TEST_F(RecordingWaveforms, AreThoseOfTheFileAsItReads)
{
    const std::string mono = m_scratch / "mono.wav", stereo = m_scratch / "stereo.flac",
                      clicks = m_scratch / "clicks96k.wav", bad = m_scratch / "nonfinite.wav";
    writeAudio(mono, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(3, 44100, 1));
    writeAudio(stereo, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, notes(3, 44100, 2));
    writeAudio(clicks, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 96000, clicked(2, 96000, 2));
    writeAudio(bad, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, withNonFinite(2, 8000));
    // Lengths FFmpeg only estimates: from the bit rate (wrong by the
    // encoder's priming), from a Matroska tag.
    const std::string aac = m_scratch / "estimated.aac", mka = m_scratch / "tagged.mka";
    ASSERT_TRUE(ffmpeg("-i " + quoted(mono) + " -c:a aac " + quoted(aac))) << "this test needs ffmpeg with AAC";
    ASSERT_TRUE(ffmpeg("-i " + quoted(stereo) + " -c:a flac " + quoted(mka)));
    struct Case {
        std::string path;
        const char *transforms;
        Excerpt excerpt;
        NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse;
    };
    const std::vector<Case> cases = {
        {mono, powerCurve, {}},
        {stereo, powerCurve, {}},
        {stereo, powerCurve, {0.5, 1.25}},
        {mono, powerCurve, {2.5, 0}},
        {clicks, repairedAt48k, {}},
        {clicks, repairedAt48k, {0.25, 1}},
        {bad, powerCurve, {}, NonFiniteSamples::Policy::Zero},
        {aac, powerCurve, {}},
        {aac, powerCurve, {1, 1.5}},
        {mka, powerCurve, {}},
    };
    for (const Case &c : cases) {
        const RecordingResult result = analysed(c.path, c.transforms, c.excerpt, c.nonFinite);
        const auto where = ::testing::Message() << c.path << " from " << c.excerpt.start << " s";
        ASSERT_GT(result.frames, 8192) << where;
        const Waveform expected = waveformOf(c.path, result.startFrame, result.frames);
        EXPECT_EQ(result.waveform.low.size(), 8192u) << where;
        EXPECT_TRUE(sameBits(result.waveform.low, expected.low)) << where;
        EXPECT_TRUE(sameBits(result.waveform.high, expected.high)) << where;
    }
}

TEST_F(RecordingWaveforms, TheWritersDrawThemWithTheAudioGone)
{
    const std::string path = m_scratch / "take.wav";
    writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 44100, notes(2, 44100, 2));
    const Waveform expected = waveformOf(path, 0, 88200);
    // Gone once it is open for the analysis: any later open fails.
    const RecordingResult result =
        analysed(path, powerCurve, {}, NonFiniteSamples::Policy::Refuse, [&](double) { fs::remove(path); });
    ASSERT_FALSE(fs::exists(path));
    EXPECT_TRUE(sameBits(result.waveform.low, expected.low));
    EXPECT_TRUE(sameBits(result.waveform.high, expected.high));

    const nlohmann::json band = pageWaveform(written(HtmlReport::write, result, m_transforms));
    ASSERT_FALSE(band.is_null()) << "the page has no waveform";
    const Waveform drawn = expected.reduced(HtmlReport::waveformColumns);
    const std::vector<float> low = float32s(band["low"]), high = float32s(band["high"]);
    ASSERT_EQ(band["columns"].get<size_t>(), drawn.low.size());
    ASSERT_EQ(low.size(), drawn.low.size());
    ASSERT_EQ(high.size(), drawn.high.size());
    for (size_t i = 0; i < drawn.low.size(); ++i) {
        ASSERT_EQ(low[i], drawn.low[i]) << i;
        ASSERT_EQ(high[i], drawn.high[i]) << i;
    }
    // The overview draws the result's waveform: without it, it differs.
    RecordingResult without = result;
    without.waveform = {};
    EXPECT_NE(written(OverviewPicture::write, result, m_transforms),
              written(OverviewPicture::write, without, m_transforms));
}

TEST_F(RecordingWaveforms, AFileOfUntoldLengthGoneBeforeItsSecondReadKeepsItsResults)
{
    // The columns of a file whose header does not tell its length wait for
    // the analysis to count its frames, and a second read.
    const std::string wav = m_scratch / "take.wav", aac = m_scratch / "take.aac";
    writeAudio(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(2, 44100, 1));
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a aac " + quoted(aac))) << "this test needs ffmpeg with AAC";
    const RecordingResult result =
        analysed(aac, powerCurve, {}, NonFiniteSamples::Policy::Refuse, [&](double) { fs::remove(aac); });
    EXPECT_TRUE(result.waveform.low.empty());
    ASSERT_EQ(result.outputs.size(), 1u);
    EXPECT_FALSE(result.outputs[0].features.empty());
    EXPECT_TRUE(pageWaveform(written(HtmlReport::write, result, m_transforms)).is_null());
}
