// SPDX-License-Identifier: GPL-2.0-or-later
// The first and last frames of a recording: a click on its first sample
// and a note that ends on its last are in the results, for this library's
// plugins and foreign ones, for plugins that take spectra (frames centred
// from time 0) and those that take the samples (blocks from the first).

#include <gtest/gtest.h>

#include <cmath>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

const char examples[] = "/usr/lib/" ORVANTA_LIBRARY_ARCHITECTURE "/vamp";

std::vector<std::vector<double>> rows(const std::string &csv)
{
    std::vector<std::vector<double>> out;
    for (const std::string &line : lines(csv)) {
        std::vector<double> fields;
        std::stringstream in(line);
        for (std::string f; std::getline(in, f, ',');) fields.push_back(std::strtod(f.c_str(), nullptr));
        out.push_back(fields);
    }
    return out;
}

}

TEST(Edges, AClickOnTheFirstSampleAndANoteEndingOnTheLastAreFound)
{
    if (!fs::exists(std::string(examples) + "/vamp-example-plugins.so"))
        FAIL() << "missing: Debian's vamp-examples (tools/setup.sh installs them)";
    ScratchFolder scratch;
    // 1 s: a click of 0.9 on sample 0, silence, a 1 kHz note of 0.5 in the last 256 samples.
    const int rate = 44100;
    std::vector<float> audio(rate, 0.0f);
    audio[0] = 0.9f;
    for (int i = rate - 256; i < rate; ++i) audio[size_t(i)] = float(0.5 * std::sin(2 * M_PI * 1000 * i / rate));
    const std::string take = scratch / "take.wav";
    writeAudio(take, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, rate, audio);
    const Outcome run = extract({"-q", "--formats", "csv,csv-grids", "-o", scratch / "out", "-t", "ovspectrogramhost",
                                 "-t", "vamp-example-plugins:powerspectrum", "-t", "ovpowercurve:rawpower", take},
                                {"env", "VAMP_PATH=" + std::string(examples)});
    ASSERT_EQ(run.status, 0) << run.output;

    const struct {
        const char *file;
        double click;   // the first row's every value: the click alone in it
        size_t count;   // rows
        double silence; // the second row's values
    } cases[] = {
        // Spectra of 1024-sample frames every 512, centred on 0, 512 ... up to
        // 44032, the last centre before the end (87 frames): the click at the
        // centre of the first, where the Hann window is 1, a flat spectrum of
        // 20 log10 0.9 dB, and power 0.81 in the example's power spectrum.
        {"take_ovspectrogramhost_magnitude.csv", 20 * std::log10(0.9), 87, -120},
        {"take_powerspectrum_powerspectrum.csv", 0.81, 87, 0},
        // 441-sample blocks from sample 0: the click's mean power in the
        // first, 10 log10(0.81 / 441) dB.
        {"take_ovpowercurve_rawpower.csv", 10 * std::log10(0.81 / 441), 100, -120},
    };
    for (const auto &c : cases) {
        const auto r = rows(contents(scratch.path / "out" / c.file));
        ASSERT_EQ(r.size(), c.count) << c.file;
        ASSERT_GT(r[0].size(), 1u) << c.file;
        for (size_t b = 1; b < r[0].size(); ++b) EXPECT_NEAR(r[0][b], c.click, 1e-4 * std::fabs(c.click)) << c.file;
        for (size_t b = 1; b < r[1].size(); ++b) EXPECT_EQ(r[1][b], c.silence) << c.file;
        // No frame lies past the end, and the last holds the note.
        EXPECT_LT(r.back()[0], 1.0) << c.file;
        double loudest = -1e9;
        for (size_t b = 1; b < r.back().size(); ++b) loudest = std::max(loudest, r.back()[b]);
        EXPECT_GT(loudest, c.silence + (c.silence == 0 ? 1e-3 : 60)) << c.file;
    }
}

TEST(Edges, AnExcerptsEdgeFramesHoldTheRecordingsOwnSamples)
{
    ScratchFolder scratch;
    // At 51200 Hz, 0.5 s is 50 steps of 512: the excerpt's frames are the whole's from the 50th on.
    const std::string take = scratch / "take.wav";
    writeAudio(take, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 51200, notes(2.0, 51200, 1));
    const struct {
        const char *folder;
        std::vector<std::string> excerpt;
        size_t rows; // frames centred within it, 512 samples apart
    } parts[] = {{"whole", {}, 200},
                 {"to-the-end", {"--start", "0.5"}, 150},
                 {"inside", {"--start", "0.5", "--duration", "1"}, 100}};
    std::vector<std::vector<std::string>> found;
    for (const auto &p : parts) {
        std::vector<std::string> args = p.excerpt;
        args.insert(args.end(),
                    {"-q", "--formats", "csv,csv-grids", "-t", "ovspectrogramhost", "-o", scratch / p.folder, take});
        ASSERT_EQ(extract(args).status, 0) << p.folder;
        found.push_back(lines(contents(scratch.path / p.folder / "take_ovspectrogramhost_magnitude.csv")));
        ASSERT_EQ(found.back().size(), p.rows) << p.folder;
    }
    for (size_t k = 1; k < found.size(); ++k)
        for (size_t i = 0; i < found[k].size(); ++i) EXPECT_EQ(found[k][i], found[0][50 + i]) << parts[k].folder << i;
}
