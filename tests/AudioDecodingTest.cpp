// SPDX-License-Identifier: GPL-2.0-or-later
// Audio that libsndfile does not read, decoded through FFmpeg: files made
// at test time with the ffmpeg command from audio written by libsndfile,
// and checked against that audio. Also the files a folder holds that no
// format of this build reads.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "AudioFile.h"
#include "ExtractorFixture.h"
#include "InputCollector.h"

using namespace orvanta::extract;

using namespace ExtractorFixture;

namespace {

struct Decoded {
    bool opened = false;
    std::string error; // why it did not open, or why reading failed
    int channels = 0;
    int rate = 0;
    int64_t frames = 0;
    double seconds = 0;
    std::vector<float> samples; // interleaved
    long last = 0;              // the last read's result: 0 at the end, -1 on an error
};

Decoded decodeAll(const std::string &path)
{
    Decoded d;
    AudioFile file;
    d.opened = file.open(path);
    if (!d.opened) {
        d.error = file.error();
        return d;
    }
    d.channels = file.channels();
    d.rate = file.rate();
    d.frames = file.frames();
    d.seconds = file.seconds();
    std::vector<float> block;
    while ((d.last = file.read(block, 4096)) > 0) d.samples.insert(d.samples.end(), block.begin(), block.end());
    if (d.last < 0) d.error = file.error();
    return d;
}

int64_t frameCount(const Decoded &d) { return d.channels > 0 ? int64_t(d.samples.size() / size_t(d.channels)) : 0; }

// Two channels that differ: decaying notes on the left, a 3 kHz tone on
// the right (above every harmonic of the notes).
std::vector<float> twoVoices(double seconds, int rate)
{
    std::vector<float> out = notes(seconds, rate, 2);
    for (size_t i = 0; i < out.size() / 2; ++i)
        out[2 * i + 1] = float(0.3 * std::sin(2 * M_PI * 3000.0 * double(i) / rate));
    return out;
}

// The error energy of channel c of the decoded frames, taken lag frames
// late, against the original's energy over frames [from, to).
double relativeError(const std::vector<float> &original, const std::vector<float> &decoded, int c, int64_t lag,
                     int64_t from, int64_t to)
{
    double error = 0, energy = 0;
    for (int64_t i = from; i < to; ++i) {
        const double x = original[size_t(2 * i + c)], y = decoded[size_t(2 * (i + lag) + c)];
        error += (x - y) * (x - y);
        energy += x * x;
    }
    return error / energy;
}

// The delay in [-least, most] frames at which the decoded left channel
// matches the original's best.
int64_t delayOf(const std::vector<float> &original, const std::vector<float> &decoded, int64_t least, int64_t most)
{
    const int64_t from = 8192, to = 8192 + 8192;
    int64_t best = 0;
    double bestError = 1e300;
    for (int64_t lag = -least; lag <= most; ++lag) {
        const double e = relativeError(original, decoded, 0, lag, from, to);
        if (e < bestError) {
            bestError = e;
            best = lag;
        }
    }
    return best;
}

}

// ALAC is lossless: from a FLAC, the M4A gives back every sample, and its
// exact length, whatever the bit depth, channel count and rate.
TEST(AudioDecoding, AlacInM4aGivesTheFlacsSamplesAndLength)
{
    struct Case {
        int format;
        int channels;
        int rate;
    };
    const Case cases[] = {{SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050},
                          {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000},
                          {SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 3, 44100}};
    ScratchFolder scratch;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate));
        const std::string flac = scratch / "source.flac", m4a = scratch / "lossless.m4a";
        // 1.3 s: no whole number of ALAC's 4096-frame packets.
        const int64_t length = int64_t(1.3 * c.rate);
        writeAudio(flac, c.format, c.channels, c.rate, notes(1.3, c.rate, c.channels));
        ASSERT_TRUE(ffmpeg("-i " + quoted(flac) + " -c:a alac " + quoted(m4a)));
        const Decoded original = decodeAll(flac), decoded = decodeAll(m4a);
        ASSERT_TRUE(decoded.opened) << decoded.error;
        EXPECT_EQ(decoded.last, 0) << decoded.error;
        EXPECT_EQ(decoded.channels, c.channels);
        EXPECT_EQ(decoded.rate, c.rate);
        EXPECT_EQ(decoded.frames, length);
        EXPECT_DOUBLE_EQ(decoded.seconds, double(length) / c.rate);
        EXPECT_EQ(frameCount(decoded), length);
        EXPECT_TRUE(decoded.samples == original.samples);
    }
}

// Lossy audio alone and in video files: the right rate and channels, the
// channels apart, and the source's samples within the codec's error. Where
// the container records the encoder's priming and padding (MP4, MOV, and
// Opus in WebM) the frames line up with the source and the length is the
// source's; elsewhere the codec's priming and its last packet's padding
// may lengthen the audio by up to `longer` frames.
TEST(AudioDecoding, LossyAudioAndVideoFilesOpenWithTheirRateChannelsAndLength)
{
    struct Case {
        const char *name;
        const char *arguments; // of the ffmpeg command: codecs
        bool video;
        bool exact;              // the container states the length
        int64_t shorter, longer; // how far the length may differ otherwise
    };
    const Case cases[] = {
        {"aac.m4a", "-c:a aac", false, true, 0, 0},
        {"h264.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac", true, true, 0, 0},
        {"mpeg4.mov", "-c:v mpeg4 -c:a aac", true, true, 0, 0},
        {"vp8.webm", "-c:v libvpx -c:a libopus", true, false, 0, 0},
        {"mpeg4.mkv", "-c:v mpeg4 -c:a aac", true, false, 0, 2 * 1024},
        {"mpeg4.avi", "-c:v mpeg4 -c:a libmp3lame", true, false, 0, 3 * 1152},
        {"adts.aac", "-c:a aac", false, false, 0, 2 * 1024},
        {"a52.ac3", "-c:a ac3", false, false, 0, 2 * 1536},
        // FFmpeg's WMA decoder drops the first 2048-frame packet: the
        // audio starts that much into the source, as the ffmpeg command
        // gives it too.
        {"windows.wma", "-c:a wmav2", false, false, 2048, 2 * 2048},
    };
    const int rate = 48000;
    const double seconds = 1.5;
    const int64_t length = int64_t(seconds * rate);
    const std::vector<float> source = twoVoices(seconds, rate);
    ScratchFolder scratch;
    const std::string wav = scratch / "source.wav";
    writeAudio(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, source);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = scratch / c.name;
        const std::string picture = c.video ? "-f lavfi -i testsrc=size=64x48:rate=10:duration=2 " : "";
        const std::string maps = c.video ? " -map 0:v -map 1:a " : " ";
        ASSERT_TRUE(ffmpeg(picture + "-i " + quoted(wav) + maps + c.arguments + " " + quoted(out)));
        const Decoded d = decodeAll(out);
        ASSERT_TRUE(d.opened) << d.error;
        EXPECT_EQ(d.last, 0) << d.error;
        EXPECT_EQ(d.rate, rate);
        ASSERT_EQ(d.channels, 2);
        const int64_t got = frameCount(d);
        EXPECT_EQ(d.frames, c.exact ? length : -1);
        EXPECT_GE(got, length - c.shorter);
        EXPECT_LE(got, length + c.longer);
        EXPECT_NEAR(d.seconds, seconds, 0.1);
        if (c.exact) {
            EXPECT_DOUBLE_EQ(d.seconds, seconds);
        }
        ASSERT_GT(got, 8192 + 8192 + c.longer);
        const int64_t lag = delayOf(source, d.samples, c.shorter, c.longer);
        if (c.shorter == 0 && c.longer == 0) {
            EXPECT_EQ(lag, 0);
        }
        // Each channel is its own source's within 1 % of its energy
        // (-20 dB), which a swap or mix of the channels is far from.
        for (int channel = 0; channel < 2; ++channel) {
            EXPECT_LT(relativeError(source, d.samples, channel, lag, 8192, 8192 + 8192), 0.01) << "channel " << channel;
        }
    }
}

// A cut-short or damaged file and a file with no audio fail with their
// reason, at opening or at the read that meets the damage.
TEST(AudioDecoding, TruncatedDamagedAndSilentFilesFailWithAReason)
{
    struct Case {
        const char *name;
        const char *file;
        const char *arguments; // of the ffmpeg command that makes the file
        const char *damage;    // "cut" at 60 %, "garble" 400 bytes there, or nothing
        bool opens;
        const char *reason;
    };
    const Case cases[] = {
        // The index written first: the cut falls in the audio.
        {"indexed first, cut", "cut.m4a", "-c:a aac -movflags +faststart", "cut", true,
         "truncated: the file ends inside its audio"},
        // The index written last: the cut takes it away.
        {"indexed last, cut", "cut.m4a", "-c:a alac", "cut", false, "moov atom not found"},
        {"garbled packet", "garbled.m4a", "-c:a alac -movflags +faststart", "garble", true,
         "a corrupt audio packet at "},
        {"video only", "video.mp4", "-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -map 1:v -c:v mpeg4", "", false,
         "the file holds no audio stream"},
    };
    ScratchFolder scratch;
    const std::string flac = scratch / "source.flac";
    writeAudio(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, twoVoices(2.0, 44100));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string m4a = scratch / c.file;
        ASSERT_TRUE(ffmpeg("-i " + quoted(flac) + " " + c.arguments + " " + quoted(m4a)));
        std::string bytes = contents(m4a);
        const size_t at = bytes.size() * 6 / 10;
        if (std::string(c.damage) == "cut") bytes.resize(at);
        uint32_t noise = 12345;
        if (std::string(c.damage) == "garble") {
            for (size_t i = at; i < at + 400; ++i) bytes[i] = char((noise = noise * 1664525u + 1013904223u) >> 24);
        }
        std::ofstream(m4a, std::ios::binary | std::ios::trunc) << bytes;
        const Decoded d = decodeAll(m4a);
        EXPECT_EQ(d.opened, c.opens) << d.error;
        if (c.opens) {
            EXPECT_EQ(d.last, -1);
        }
        EXPECT_NE(d.error.find(c.reason), std::string::npos) << d.error;
    }
    std::ofstream(scratch / "notes.m4a") << "a text, not audio\n";
    const Decoded text = decodeAll(scratch / "notes.m4a");
    EXPECT_FALSE(text.opened);
    EXPECT_EQ(text.error.rfind("not an audio file that can be read (libsndfile: ", 0), 0u) << text.error;
}

namespace {

// Two seconds of notes at 44.1 kHz in a 16-bit FLAC, and its ALAC copy.
bool writeAlacCopy(const std::string &flac, const std::string &m4a, int channels, const std::string &options)
{
    writeAudio(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, channels, 44100, notes(2.0, 44100, channels));
    fs::create_directories(fs::path(m4a).parent_path());
    return ffmpeg("-i " + quoted(flac) + " -c:a alac " + options + " " + quoted(m4a));
}

// Where each audio packet begins in the file, by ffprobe.
std::vector<long> packetPositions(const std::string &path)
{
    const std::string command =
        "ffprobe -v error -select_streams a -show_entries packet=pos -of csv=p=0 " + quoted(path);
    std::vector<long> positions;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return positions;
    long at = 0;
    while (std::fscanf(p, "%ld", &at) == 1) positions.push_back(at);
    EXPECT_EQ(pclose(p), 0) << command;
    return positions;
}

}

// A file cut between two packets decodes cleanly to fewer frames than its
// index states; the extractor fails it as truncated.
TEST(AudioDecoding, ExtractorFailsAnM4aCutBetweenPackets)
{
    ScratchFolder scratch;
    const std::string m4a = scratch / "in/cut.m4a";
    ASSERT_TRUE(writeAlacCopy(scratch / "source.flac", m4a, 1, "-movflags +faststart"));
    const std::vector<long> packets = packetPositions(m4a);
    ASSERT_GT(packets.size(), 10u);
    fs::resize_file(m4a, uintmax_t(packets[packets.size() / 2]));
    const Decoded d = decodeAll(m4a);
    ASSERT_TRUE(d.opened) << d.error;
    EXPECT_EQ(d.last, 0) << d.error;
    EXPECT_EQ(d.frames, 88200);
    // ALAC's packets hold 4096 frames each.
    EXPECT_EQ(frameCount(d), int64_t(packets.size() / 2) * 4096);
    const Outcome run = extract({"-t", "ovpowercurve", "-o", scratch / "out", m4a});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("cut.m4a: truncated: the header promises 88200 frames, the file holds "
                              + std::to_string(frameCount(d))),
              std::string::npos)
        << run.output;
}

// An ALAC copy of a FLAC recording gives the same results, byte for byte.
TEST(AudioDecoding, ExtractorGivesAnM4asCopyTheFlacsResults)
{
    ScratchFolder scratch;
    ASSERT_TRUE(writeAlacCopy(scratch / "flac/take.flac", scratch / "m4a/take.m4a", 2, ""));
    for (const char *kind : {"flac", "m4a"}) {
        const Outcome run = extract({"-t", "ovpowercurve", "-t", "ovspectralflux:spectralfluxonsets", "--formats",
                                     "csv", "-o", scratch / (std::string("out-") + kind), scratch / kind});
        ASSERT_EQ(run.status, 0) << run.output;
    }
    const auto fromFlac = tree(scratch / "out-flac"), fromM4a = tree(scratch / "out-m4a");
    std::vector<std::string> names;
    for (const auto &[name, bytes] : fromFlac) {
        if (fs::path(name).extension() == ".csv") names.push_back(name);
    }
    EXPECT_EQ(names.size(), 5u); // four power curves and the onsets
    for (const std::string &name : names) {
        ASSERT_EQ(fromM4a.count(name), 1u) << name;
        EXPECT_FALSE(fromFlac.at(name).empty()) << name;
        EXPECT_TRUE(fromM4a.at(name) == fromFlac.at(name)) << name;
    }
}

// A folder's recordings keep their names; its other regular, non-hidden
// files are passed over; nothing below the results folder counts, whether
// it is named before or after the folder is searched.
TEST(AudioDecoding, FoldersPassOverWhatIsNotAudioAndLeaveOutTheResults)
{
    ScratchFolder scratch;
    for (const char *name :
         {"in/notes.txt", "in/notes.wav", "in/cover.jpg", "in/a.wav", "in/b.m4a", "in/.hidden", "in/.git/config.wav",
          "in/sub/c.MKA", "in/sub/README", "in/out/a_ovpowercurve_rawpower.csv", "in/out/sub/d.wav"}) {
        fs::create_directories((scratch.path / name).parent_path());
        std::ofstream(scratch / name) << "x";
    }
    const std::vector<std::string> expectedNames = {"|a", "|b", "|notes", "sub|c"};
    const std::vector<std::string> expectedPassedOver = {scratch / "in/cover.jpg", scratch / "in/notes.txt",
                                                         scratch / "in/sub/README"};
    for (const bool excludeFirst : {true, false}) {
        SCOPED_TRACE(excludeFirst ? "excluded before the search" : "excluded after the search");
        InputCollector collector;
        if (excludeFirst) collector.exclude(scratch / "in/out/");
        collector.add(scratch / "in");
        if (!excludeFirst) collector.exclude(scratch / "in/out");
        const InputCollector::Collection found = collector.collect();
        std::vector<std::string> names;
        for (const Recording &r : found.recordings) names.push_back(r.relative + "|" + r.stem);
        EXPECT_EQ(names, expectedNames);
        EXPECT_EQ(found.passedOver, expectedPassedOver);
        EXPECT_TRUE(found.errors.empty());
    }
    // The results folder searched itself: its recordings count, its other
    // files (earlier results) are not counted.
    InputCollector results;
    results.exclude(scratch / "in/out");
    results.add(scratch / "in/out");
    const InputCollector::Collection found = results.collect();
    ASSERT_EQ(found.recordings.size(), 1u);
    EXPECT_EQ(found.recordings[0].stem, "d");
    EXPECT_TRUE(found.passedOver.empty());
}

// Extensions are compared without case, for libsndfile's formats and
// FFmpeg's alike; pictures, text and subtitles are not audio.
TEST(AudioDecoding, ExtensionsOfBothLibrariesAreKnownWithoutCase)
{
    for (const char *readable : {"a.wav", "a.FLAC", "a.aiff", "a.m4a", "a.MP4", "a.mov", "a.mkv", "a.webm", "a.avi",
                                 "a.wma", "a.aac", "a.ac3", "a.opus", "a.mp3", "dir.x/a.Wv"}) {
        EXPECT_TRUE(AudioFile::hasAudioExtension(readable)) << readable;
    }
    for (const char *other : {"a.txt", "a.jpg", "a.png", "a.srt", "a.sub", "a.csv", "a.json", "a.raw", "README",
                              "dir.wav/README", "a.avif"}) {
        EXPECT_FALSE(AudioFile::hasAudioExtension(other)) << other;
    }
}

TEST(AudioDecoding, TheReasonAFileWillNotOpenIsItsOwnWhileOtherThreadsOpenFiles)
{
    // libsndfile keeps the reason an open failed in one place for the whole
    // process; recordings open side by side in a run of several jobs.
    ScratchFolder scratch;
    const std::string good = scratch / "good.wav";
    writeAudio(good, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, std::vector<float>(800, 0.25f));
    const std::string corrupt = scratch / "corrupt.wav";
    std::ofstream(corrupt, std::ios::binary) << std::string("RIFF\0\0\0\0WAVEjunk", 16);
    std::string alone;
    {
        AudioFile file;
        ASSERT_FALSE(file.open(corrupt));
        alone = file.error();
    }
    ASSERT_EQ(alone.find("No Error"), std::string::npos) << alone;
    std::vector<std::string> reasons(400);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < reasons.size(); i += 4) {
                AudioFile file;
                EXPECT_TRUE(file.open(good));
                AudioFile other;
                if (!other.open(corrupt)) reasons[i] = other.error();
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (const std::string &reason : reasons) ASSERT_EQ(reason, alone);
}
