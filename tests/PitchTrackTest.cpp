// SPDX-License-Identifier: GPL-2.0-or-later
// The pitch track: candidates, voicing, the fixed-lag path and the notes,
// on signals whose pitch and voicing are known by construction.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <cmath>
#include <random>
#include <vector>

#include "FixedLagPitchPath.h"
#include "NoteReleaseDetector.h"
#include "OvPitchTrack.h"
#include "PitchCandidateFinder.h"
#include "PitchNoteSegmenter.h"
#include "PitchVoicing.h"
#include "PluginRunner.h"

using namespace orvanta::plugins;

namespace {

constexpr double rate = 44100;
constexpr size_t block = 3072; // 70 ms
constexpr size_t step = 441;   // 10 ms
constexpr double pi = 3.14159265358979323846;

// A stretch of a signal: from start to end (seconds), a fundamental with
// the amplitudes of its harmonics (first = the fundamental's).
struct Tone {
    double start, end, hz;
    std::vector<double> amplitudes;
};

std::vector<float> render(double seconds, const std::vector<Tone> &tones)
{
    std::vector<float> x(size_t(seconds * rate), 0.0f);
    for (const Tone &t : tones) {
        for (size_t i = size_t(t.start * rate); i < size_t(t.end * rate) && i < x.size(); ++i) {
            double v = 0;
            for (size_t h = 0; h < t.amplitudes.size(); ++h)
                v += t.amplitudes[h] * std::sin(2 * pi * t.hz * double(h + 1) * double(i) / rate);
            x[i] += float(v);
        }
    }
    return x;
}

struct Track {
    std::vector<std::pair<double, double>> pitch; // (time, Hz) of voiced frames
    std::vector<float> voicing;                   // one a block
    std::vector<Vamp::Plugin::Feature> notes;
};

Track runTrack(const std::vector<float> &signal)
{
    OvPitchTrack plugin{float(rate)};
    Track track;
    capturedStderr([&] {
        if (!plugin.initialise(1, step, block)) return;
        auto features = runPlugin(plugin, {signal}, step, block, unsigned(rate));
        for (const auto &f : featuresOf(features, OvPitchTrack::PitchOutput))
            track.pitch.push_back({f.timestamp.sec + f.timestamp.nsec * 1e-9, f.values.at(0)});
        for (const auto &f : featuresOf(features, OvPitchTrack::VoicingOutput)) track.voicing.push_back(f.values.at(0));
        track.notes = featuresOf(features, OvPitchTrack::NotesOutput);
    });
    return track;
}

double cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// The share of the frames between from and to (seconds) that are voiced and
// within 20 cents of hz.
double shareAt(const Track &track, double from, double to, double hz)
{
    int right = 0;
    for (const auto &[t, f] : track.pitch) {
        if (t >= from && t < to && std::fabs(cents(f, hz)) < 20) ++right;
    }
    return right / ((to - from) * rate / double(step));
}

double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec * 1e-9; }

}

TEST(PitchTrack, HeldTonesGiveTheirFundamentalAndAreVoiced)
{
    const struct {
        const char *name;
        double hz;
        std::vector<double> amplitudes;
    } cases[] = {
        {"a sine", 220.0, {0.3}},
        {"a high sine", 1000.0, {0.3}},
        {"a rich low tone", 65.41, {0.3, 0.15, 0.1, 0.075, 0.06, 0.05}},
        // The second harmonic three times the fundamental: the octave above
        // holds most of the energy.
        {"a strong second harmonic", 150.0, {0.1, 0.3}},
        {"odd harmonics only", 196.0, {0.3, 0.0, 0.1, 0.0, 0.06}},
        {"a quiet tone, 11 dB above the silence level", 440.0, {0.005}},
    };
    for (const auto &c : cases) {
        const Track track = runTrack(render(1.0, {{0.0, 1.0, c.hz, c.amplitudes}}));
        EXPECT_GT(shareAt(track, 0.1, 0.9, c.hz), 0.97) << c.name;
        ASSERT_GT(track.voicing.size(), 80u) << c.name;
        for (size_t i = 10; i < 80; ++i) EXPECT_GT(track.voicing[i], 0.9) << c.name << " block " << i;
    }
}

TEST(PitchTrack, SilenceIsUnvoiced)
{
    const Track track = runTrack(std::vector<float>(size_t(rate), 0.0f));
    EXPECT_TRUE(track.pitch.empty());
    EXPECT_TRUE(track.notes.empty());
    ASSERT_FALSE(track.voicing.empty());
    for (float v : track.voicing) EXPECT_LT(v, 0.01);
}

TEST(PitchTrack, NoiseIsMostlyUnvoiced)
{
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    std::vector<float> noise(size_t(2 * rate));
    for (float &x : noise) x = uniform(generator);
    const Track track = runTrack(noise);
    const double frames = double(track.voicing.size());
    EXPECT_LT(double(track.pitch.size()), 0.1 * frames);
    double mean = 0;
    for (float v : track.voicing) mean += v / frames;
    EXPECT_LT(mean, 0.2);
}

TEST(PitchTrack, AReleasedNoteEndsWhereItsReleaseStarts)
{
    // A note held at a steady level, then released: its level falls 60 dB
    // in 0.3 s. Another note decays 10 dB a second while held, as a struck
    // string does.
    const int n = int(1.5 * rate);
    std::vector<float> released(size_t(n), 0.0f), decaying(size_t(n), 0.0f);
    for (int i = int(0.2 * rate); i < n; ++i) {
        const double t = i / rate;
        const double tone = 0.3 * std::sin(2 * pi * 330.0 * t) + 0.1 * std::sin(2 * pi * 660.0 * t);
        released[size_t(i)] = float(tone * (t < 0.7 ? 1.0 : std::pow(10.0, -3.0 * (t - 0.7) / 0.3)));
        if (t < 1.2) decaying[size_t(i)] = float(tone * std::pow(10.0, -0.5 * (t - 0.2)));
    }
    const Track cut = runTrack(released);
    EXPECT_GT(shareAt(cut, 0.25, 0.65, 330.0), 0.97);
    for (const auto &[t, f] : cut.pitch) EXPECT_LT(t, 0.7 + 0.04) << f;
    const Track held = runTrack(decaying);
    EXPECT_GT(shareAt(held, 0.25, 1.15, 330.0), 0.97);
}

TEST(PitchTrack, FollowsARealOctaveJump)
{
    const std::vector<double> tone = {0.3, 0.1, 0.05};
    const Track up = runTrack(render(1.0, {{0.0, 0.5, 220.0, tone}, {0.5, 1.0, 440.0, tone}}));
    EXPECT_GT(shareAt(up, 0.1, 0.45, 220.0), 0.97);
    EXPECT_GT(shareAt(up, 0.55, 0.9, 440.0), 0.97);
    const Track down = runTrack(render(1.0, {{0.0, 0.5, 440.0, tone}, {0.5, 1.0, 220.0, tone}}));
    EXPECT_GT(shareAt(down, 0.1, 0.45, 440.0), 0.97);
    EXPECT_GT(shareAt(down, 0.55, 0.9, 220.0), 0.97);
}

TEST(PitchTrack, TwoTonesInARowGiveTwoNotes)
{
    const std::vector<double> tone = {0.3, 0.1};
    const Track track = runTrack(render(1.5, {{0.2, 0.7, 220.0, tone}, {0.7, 1.2, 261.63, tone}}));
    ASSERT_EQ(track.notes.size(), 2u);
    const double stepSeconds = double(step) / rate;
    const struct {
        double start, duration, hz;
        const char *label;
    } expected[] = {{0.2, 0.5, 220.0, "A3"}, {0.7, 0.5, 261.63, "C4"}};
    for (size_t i = 0; i < 2; ++i) {
        const auto &note = track.notes[i];
        ASSERT_TRUE(note.hasTimestamp && note.hasDuration);
        EXPECT_NEAR(seconds(note.timestamp), expected[i].start, stepSeconds) << i;
        EXPECT_NEAR(seconds(note.duration), expected[i].duration, stepSeconds) << i;
        EXPECT_LT(std::fabs(cents(note.values.at(0), expected[i].hz)), 10) << i;
        EXPECT_EQ(note.label, expected[i].label);
    }
}

TEST(PitchTrack, RefusesSizesAndRangesItCannotAnalyse)
{
    const struct {
        size_t block;
        float low, high;
        bool accepted;
    } cases[] = {
        {3072, 60, 2000, true},    {63, 60, 2000, false},  {15000, 60, 2000, true},
        {15001, 60, 2000, false},  {3072, 2000, 60, true}, // the bounds exchanged
        {3072, 2000, 2000, false}, {3072, 20, 8000, true},
    };
    for (const auto &c : cases) {
        OvPitchTrack plugin{float(rate)};
        capturedStderr([&] {
            plugin.setParameter("minfreq", c.low);
            plugin.setParameter("maxfreq", c.high);
            EXPECT_EQ(plugin.initialise(1, step, c.block), c.accepted) << c.block << " " << c.low << " " << c.high;
        });
    }
    OvPitchTrack plugin{float(rate)};
    EXPECT_EQ(plugin.getPreferredBlockSize(), 3072u);
    EXPECT_EQ(plugin.getPreferredStepSize(), 441u);
}

TEST(PitchTrack, HannAutocorrelation)
{
    // Against the direct sum over a sampled Hann window of n points.
    const int n = 4000;
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * pi * (i + 0.5) / n);
    auto direct = [&](int lag) {
        double s = 0, s0 = 0;
        for (int i = 0; i < n; ++i) {
            s0 += w[size_t(i)] * w[size_t(i)];
            if (i + lag < n) s += w[size_t(i)] * w[size_t(i + lag)];
        }
        return s / s0;
    };
    for (int lag : {0, 100, 1000, 2000, 3000, 3999})
        EXPECT_NEAR(PitchCandidateFinder::hannAutocorrelation(lag, n), direct(lag), 1e-3) << lag;
    EXPECT_EQ(PitchCandidateFinder::hannAutocorrelation(n, n), 0.0);
    EXPECT_EQ(PitchCandidateFinder::hannAutocorrelation(-1.5 * n, n), 0.0);
}

TEST(PitchTrack, VoicingProbability)
{
    // Far above the silence level and strictly periodic: the periodicity's
    // logistic alone, 1 / (1 + e^-6).
    EXPECT_NEAR(PitchVoicing::probability(0, 1.0, -60), 1.0 / (1.0 + std::exp(-6.0)), 1e-9);
    // At the silence level, the level alone: one half (a periodicity this high
    // makes the other logistic 1).
    EXPECT_NEAR(PitchVoicing::probability(-60, 10.0, -60), 0.5, 1e-6);
    EXPECT_EQ(PitchVoicing::probability(-INFINITY, 1.0, -60), 0.0);
    // A steady level is held at the odds e^(5.5 / 1.5); a fall of 5.5 dB is
    // even odds.
    EXPECT_NEAR(PitchVoicing::held(0), 1.0 / (1.0 + std::exp(-5.5 / 1.5)), 1e-12);
    EXPECT_NEAR(PitchVoicing::held(-5.5), 0.5, 1e-12);
    // A threshold moves the even odds: p at threshold 0.5 is p; 0.5 at 0.8
    // is the odds 1 : 4.
    EXPECT_NEAR(PitchVoicing::relativeTo(0.7, 0.5), 0.7, 1e-12);
    EXPECT_NEAR(PitchVoicing::relativeTo(0.5, 0.8), 0.2, 1e-12);
}

TEST(PitchTrack, PathDecidesAfterItsLagAndKeepsOctavesAgainstAStrayFrame)
{
    FixedLagPitchPath path(50);
    std::vector<PitchDecision> decided;
    for (long frame = 0; frame < 1000; ++frame) {
        // The fundamental 220 Hz and its octave; the octave scores better in
        // one frame out of a hundred.
        const bool stray = frame % 100 == 42;
        const std::vector<PitchCandidate> candidates = {{220.0, stray ? 0.8 : 1.0, 1.0},
                                                        {440.0, stray ? 1.0 : 0.5, 1.0}};
        path.push(candidates, 0.99, decided);
        ASSERT_EQ(long(decided.size()), std::max(0L, frame + 1 - 50)) << frame;
    }
    path.finish(decided);
    ASSERT_EQ(decided.size(), 1000u);
    for (size_t i = 0; i < decided.size(); ++i) {
        EXPECT_EQ(decided[i].frame, long(i));
        EXPECT_TRUE(decided[i].voiced);
        EXPECT_EQ(decided[i].hz, 220.0f) << i;
    }
}

TEST(PitchTrack, NotesFromFrames)
{
    // (voiced, semitones above A4) per frame, and the notes (first frame,
    // frames, semitones) with at least three frames and 0.6 semitones of
    // tolerance.
    struct Frame {
        bool voiced;
        double semitones;
    };
    struct Note {
        long first, frames;
        double semitones;
    };
    const struct {
        const char *name;
        std::vector<Frame> frames;
        std::vector<Note> notes;
    } cases[] = {
        {"one held note", {{true, 0}, {true, 0}, {true, 0}, {true, 0}}, {{0, 4, 0}}},
        {"vibrato stays one note", {{true, 0.3}, {true, -0.3}, {true, 0.3}, {true, -0.3}}, {{0, 4, 0}}},
        {"a step of a tone",
         {{true, 0}, {true, 0}, {true, 0}, {true, 2}, {true, 2}, {true, 2}},
         {{0, 3, 0}, {3, 3, 2}}},
        {"a gap ends a note",
         {{true, 0}, {true, 0}, {true, 0}, {false, 0}, {true, 0}, {true, 0}, {true, 0}},
         {{0, 3, 0}, {4, 3, 0}}},
        {"too short", {{true, 0}, {true, 0}, {false, 0}, {true, 5}}, {}},
    };
    for (const auto &c : cases) {
        PitchNoteSegmenter segmenter(3, 0.6);
        std::vector<PitchNote> notes;
        for (size_t i = 0; i < c.frames.size(); ++i)
            segmenter.add(long(i), c.frames[i].voiced, 440.0 * std::exp2(c.frames[i].semitones / 12), notes);
        segmenter.finish(notes);
        ASSERT_EQ(notes.size(), c.notes.size()) << c.name;
        for (size_t i = 0; i < notes.size(); ++i) {
            EXPECT_EQ(notes[i].firstFrame, c.notes[i].first) << c.name;
            EXPECT_EQ(notes[i].frames, c.notes[i].frames) << c.name;
            EXPECT_NEAR(notes[i].hz, 440.0 * std::exp2(c.notes[i].semitones / 12), 1e-9) << c.name;
        }
    }
}

TEST(PitchTrack, ReleasesFromTheLevel)
{
    // Levels a frame (dB) after a rise from silence, and how likely the
    // note is held at the last frame, over a span of 7 frames and a grace
    // of 15: a steady level is held at the odds e^(5.5 / 1.5) of an
    // unchanged pace; a struck note falling 1 dB a frame falls 7 dB a span
    // at an unchanged pace, held at the odds e^((8 - 7) / 1.5) of its fall;
    // a fall of 2 dB a frame after 30 steady frames falls 14 dB a span, at
    // the odds e^((8 - 14) / 1.5) of its fall.
    auto levels = [](int steady, double perFrame, int falling) {
        std::vector<double> l(size_t(steady), 0.0);
        for (int i = 1; i <= falling; ++i) l.push_back(-perFrame * i);
        return l;
    };
    auto logistic = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
    const struct {
        const char *name;
        std::vector<double> levels;
        double held;
    } cases[] = {
        {"steady", levels(40, 0, 0), logistic(5.5 / 1.5)},
        {"a steady decay", levels(1, 1.0, 40), logistic(1.0 / 1.5)},
        {"released", levels(30, 2.0, 10), logistic(-6.0 / 1.5)},
    };
    for (const auto &c : cases) {
        NoteReleaseDetector detector(7, 15);
        double held = 0;
        detector.held(-120); // silence before the note
        for (double level : c.levels) held = detector.held(level);
        EXPECT_NEAR(held, c.held, 1e-9) << c.name;
    }
}

namespace {

// The signal in a room: the direct sound plus a diffuse tail of velvet
// noise (one impulse of random sign in each stretch of 20 samples, as dense
// as a room's late echoes) under an exponential decay of 60 dB in rt60
// seconds, as loud in all as the direct sound.
std::vector<float> reverberant(const std::vector<float> &dry, double rt60, unsigned seed)
{
    constexpr size_t spacing = 20;
    std::mt19937 generator(seed);
    std::uniform_int_distribution<size_t> where(0, spacing - 1);
    std::bernoulli_distribution positive(0.5);
    std::vector<std::pair<size_t, double>> echoes;
    double energy = 0;
    for (size_t start = spacing; start < size_t(rt60 * rate); start += spacing) {
        const size_t at = start + where(generator);
        const double gain = (positive(generator) ? 1.0 : -1.0) * std::pow(10.0, -3.0 * double(at) / (rt60 * rate));
        echoes.push_back({at, gain});
        energy += gain * gain;
    }
    std::vector<float> wet(dry);
    for (const auto &[at, gain] : echoes) {
        const double g = gain / std::sqrt(energy);
        for (size_t i = 0; i + at < dry.size(); ++i) wet[i + at] += float(g * dry[i]);
    }
    return wet;
}

// The voiced frames between from and to (seconds).
int voicedBetween(const Track &track, double from, double to)
{
    int voiced = 0;
    for (const auto &pt : track.pitch) voiced += pt.first >= from && pt.first < to;
    return voiced;
}

}

TEST(PitchTrack, AReverberantTailIsUnvoicedOnceItHasDecayed)
{
    // A tone from 0.2 to 1.0 s in rooms of RT60 0.4 to 1.6 s. After the
    // direct sound stops the tail falls at 60 / RT60 dB a second, still
    // pitched; the note has ended. A tail that falls faster than 40 dB a
    // second after a sustained note is unvoiced once it has fallen 15 dB
    // below the note (0.25 RT60 on), as long as it does not waver up by a
    // new note's rise (3 dB in 70 ms), which the tails of the longer rooms
    // here do; the note itself, with the room's tail under it, stays voiced
    // in every room.
    const struct {
        double rt60;
        bool tailUnvoiced;
    } rooms[] = {{0.4, true}, {0.6, true}, {1.0, false}, {1.6, false}};
    for (const auto &room : rooms) {
        const double rt60 = room.rt60;
        const Track track =
            runTrack(reverberant(render(1.0 + 1.5 * rt60, {{0.2, 1.0, 220.0, {0.3, 0.15, 0.1}}}), rt60, 11));
        EXPECT_GT(shareAt(track, 0.3, 0.95, 220.0), 0.9) << rt60;
        if (room.tailUnvoiced) {
            EXPECT_EQ(voicedBetween(track, 1.0 + 0.25 * rt60, 1.0 + 1.5 * rt60), 0) << rt60;
        }
    }
}

TEST(PitchTrack, AToneInWhiteNoiseIsVoicedOnlyWhileItSounds)
{
    // White noise 10 dB below the tone's power (0.0575 against 0.575 times
    // 0.1), the tone from 0.5 to 1.5 s: voiced while it sounds, unvoiced in
    // the noise alone, a window's length (70 ms) either side aside.
    const std::vector<double> amplitudes = {0.3, 0.15, 0.1};
    double tonePower = 0;
    for (double a : amplitudes) tonePower += a * a / 2;
    std::vector<float> signal = render(2.5, {{0.5, 1.5, 220.0, amplitudes}});
    std::mt19937 generator(5);
    std::normal_distribution<double> gauss(0.0, std::sqrt(tonePower / 10.0));
    for (float &x : signal) x += float(gauss(generator));
    const Track track = runTrack(signal);
    EXPECT_GT(shareAt(track, 0.55, 1.45, 220.0), 0.95);
    EXPECT_EQ(voicedBetween(track, 0.0, 0.43), 0);
    EXPECT_EQ(voicedBetween(track, 1.57, 2.5), 0);
}

TEST(PitchTrack, ASustainedNoteThatKeepsFallingIsATail)
{
    // Levels a frame (dB) over a decay span of 24 frames (two halves of 12)
    // with the short span and grace of 7 and 15 frames, after silence. The
    // fall across the span is twice the difference of its halves' means: 12
    // frames apart, so exactly the pace times 24 frames for a steady fall.
    // After 40 steady frames (a sustained note), a tail falling 0.6 dB a
    // frame (60 dB a second at 10 ms frames) falls 14.4 dB across the span,
    // held at the odds e^((10 - 14.4) / 1.5) of its decay, 30 frames on;
    // one that wavers ±2 dB a frame about the same fall, each odd frame up,
    // is steadied to the same 14.4 dB. The same fall from the attack on, as
    // a struck note falls, is never steady: the short-span tests alone see
    // 4.2 dB a span at an unchanged pace and hold it at the odds
    // e^((8 - 4.2) / 1.5) of its fall. A sustained note falling 0.1 dB a
    // frame (2.4 dB a span) is held at e^(5.5 / 1.5), the odds of an
    // unchanged pace.
    auto logistic = [](double x) { return 1.0 / (1.0 + std::exp(-x)); };
    auto falling = [](int steady, double perFrame, double waver) {
        std::vector<double> l(size_t(steady), 0.0);
        for (int i = 1; i <= 30; ++i) l.push_back(-perFrame * i + (i % 2 ? waver : -waver));
        return l;
    };
    const struct {
        const char *name;
        std::vector<double> levels;
        double held;
    } cases[] = {
        {"a tail", falling(40, 0.6, 0.0), logistic((10.0 - 14.4) / 1.5)},
        {"a wavering tail", falling(40, 0.6, 2.0), logistic((10.0 - 14.4) / 1.5)},
        {"a struck note", falling(1, 0.6, 0.0), logistic((8.0 - 4.2) / 1.5)},
        {"a slowly fading note", falling(40, 0.1, 0.0), logistic(5.5 / 1.5)},
    };
    for (const auto &c : cases) {
        NoteReleaseDetector detector(7, 15, 24);
        double held = 0;
        detector.held(-120);
        for (double level : c.levels) held = detector.held(level);
        EXPECT_NEAR(held, c.held, 1e-9) << c.name;
    }
    // Without a decay span the tail is left to the short-span tests.
    NoteReleaseDetector shortOnly(7, 15);
    double held = 0;
    shortOnly.held(-120);
    for (double level : falling(40, 0.6, 0.0)) held = shortOnly.held(level);
    EXPECT_NEAR(held, logistic((8.0 - 4.2) / 1.5), 1e-9);
}
