// SPDX-License-Identifier: GPL-2.0-or-later
// Decibel outputs as the tools show them: which of the library's outputs
// are levels in dB, how many of their values lie below the -120 dB floor,
// and their median in the corpus index, against a signal whose levels are
// known: digital silence (exactly -120 dB), a tiny noise floor (-140 dB)
// and a loud stretch (-6.02 dB).

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Decibels.h"
#include "ExtractorFixture.h"
#include "NumberText.h"
#include "PluginCatalog.h"
#include "SummaryRows.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// The column of the summary that a header name gives.
size_t column(const std::string &name) { return csvColumn(SummaryRows::header(), name); }

// Every output of the library's plugins, "plugin:output", whose values are
// levels in dB with these parameters set over the defaults.
std::set<std::string> decibelOutputs(const std::map<std::string, float> &set)
{
    std::set<std::string> found;
    PluginCatalog &catalog = PluginCatalog::instance();
    size_t plugins = 0;
    for (const std::string &key : catalog.keys()) {
        if (key.rfind("orvanta-plugins:", 0) != 0) continue;
        ++plugins;
        const auto plugin = catalog.create(key, 44100);
        EXPECT_TRUE(plugin) << key;
        if (!plugin) continue;
        Transform t;
        t.key = key;
        t.library = "orvanta-plugins";
        t.plugin = key.substr(key.find(':') + 1);
        for (const auto &p : plugin->getParameterDescriptors()) t.parameters[p.identifier] = p.defaultValue;
        for (const auto &p : set) {
            if (t.parameters.count(p.first)) t.parameters[p.first] = p.second;
        }
        for (const auto &d : plugin->getOutputDescriptors()) {
            OutputResult o;
            o.transform = &t;
            o.descriptor = d;
            if (Decibels::levels(o, t.parameters)) found.insert(t.plugin + ":" + d.identifier);
        }
    }
    EXPECT_EQ(plugins, 16u);
    return found;
}

}

TEST(DecibelOutputs, EveryOutputOfTheLibraryIsToldApart)
{
    // Levels: the power curves (not their slopes, differences of levels),
    // the three spectrograms of unit "decibels", the pitch powers ("db")
    // and the powerscape (no unit); the spectrograms of unit "bin" give
    // values from 0 to 1 while compressed, as they are by default.
    const std::set<std::string> always = {
        "ovpowercurve:rawpower",       "ovpowercurve:smoothpower",      "ovsilencefinder:rawpower",
        "ovsilencefinder:smoothpower", "ovspectrogramclient:magnitude", "ovspectrogramfftw:magnitude",
        "ovspectrogramhost:magnitude", "ovpitchpower:pitchpower",       "ovpitchpower:harmonicpowers",
        "ovpitchpower2:pitchpower2",   "ovpowerscape:powerscape"};
    EXPECT_EQ(decibelOutputs({}), always);
    std::set<std::string> uncompressed = always;
    uncompressed.insert({"ovpowerspectrum:spectrogram", "ruzazizovev:spectrogram", "ovharmonicspectrum:spectrogram"});
    EXPECT_EQ(decibelOutputs({{"compress", 0.0f}}), uncompressed);
}

TEST(DecibelOutputs, ASpectrogramOfNamedTransformBinsIsToldByItsNames)
{
    // The library's spectrograms name their bins "bin:Hz"; the names, not
    // the plugin's identifier, say that the values are the bins' levels.
    Transform t;
    t.library = "orvanta-plugins";
    t.plugin = "ovnewspectrum";
    OutputResult o;
    o.transform = &t;
    o.descriptor.identifier = "spectrogram";
    o.descriptor.unit = "bin";
    const struct {
        std::vector<std::string> names;
        float compress;
        bool levels;
    } cases[] = {
        {{"10:108", "11:118"}, 0, true}, {{"10:108", "11:118"}, 1, false}, {{"C4", "C#4"}, 0, false}, {{}, 0, false}};
    for (const auto &c : cases) {
        o.descriptor.binNames = c.names;
        o.descriptor.binCount = c.names.size();
        EXPECT_EQ(Decibels::levels(o, {{"compress", c.compress}}), c.levels) << c.names.size() << " " << c.compress;
    }
}

TEST(DecibelOutputs, OtherLibrariesByTheirUnit)
{
    Transform t;
    t.library = "vamp-example-plugins";
    t.plugin = "powerspectrum";
    OutputResult o;
    o.transform = &t;
    const struct {
        const char *unit;
        bool levels;
    } cases[] = {{"dB", true},        {"DB", true}, {"dBFS", true}, {"decibels", true}, {"Decibels", true},
                 {"dB slope", false}, {"", false},  {"bin", false}, {"V", false}};
    for (const auto &c : cases) {
        o.descriptor.unit = c.unit;
        EXPECT_EQ(Decibels::levels(o, {{"compress", 0.0f}}), c.levels) << c.unit;
    }
}

class DecibelRuns : public testing::Test
{
protected:
    // 1 s of digital silence, 0.5 s of a noise floor at -140 dB (samples of
    // ±1e-7), 2 s at -6.02 dB (±0.5): 100, 50 and 200 blocks of the power
    // curve's 441 samples at 44100 Hz.
    void SetUp() override
    {
        std::vector<float> samples(size_t(3.5 * rate));
        for (size_t i = 0; i < samples.size(); ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            if (i >= size_t(1.5 * rate)) samples[i] = 0.5f * sign;
            else if (i >= size_t(rate)) samples[i] = 1e-7f * sign;
        }
        writeAudio(m_scratch / "take.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, rate, samples);
    }
    static constexpr int rate = 44100;
    ScratchFolder m_scratch;
};

TEST_F(DecibelRuns, TheSummaryAndTheIndexShowTheMedianAndTheCountBelowTheFloor)
{
    const std::string out = m_scratch / "out";
    const Outcome run = extract({"-q", "-t", "ovpowercurve:rawpower", "--formats", "html", "--summary",
                                 out + "/summary.csv", "-o", out, m_scratch / "take.wav"});
    ASSERT_EQ(run.status, 0) << run.output;
    const auto summary = lines(contents(out + "/summary.csv"));
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_EQ(summary[0], SummaryRows::header());
    const auto row = csvFields(summary[1]);
    ASSERT_EQ(row.size(), csvFields(summary[0]).size()) << summary[1];
    EXPECT_EQ(row[column("count")], "350");
    // The noise floor's 50 blocks lie below -120 dB; the silent ones are at it.
    EXPECT_EQ(row[column("below_minus120db")], "50");
    // More than half the blocks are loud: the median is their level, the
    // plugin's single-precision 10 log10(0.25).
    const double loud = double(float(10 * std::log10(0.25)));
    EXPECT_EQ(row[column("median")], NumberText::shortest(loud));
    // The mean is another matter: (100 × -120 + 50 × -140 + 200 × -6.02) / 350.
    EXPECT_NEAR(std::stod(row[column("mean")]), (100 * -120.0 + 50 * -140.0 + 200 * loud) / 350, 1e-3);

    // The page's row for the index: the median in place of the mean, and the count.
    const auto page = lines(contents(out + "/take.html"));
    ASSERT_GE(page.size(), 2u);
    EXPECT_NE(page[1].find("\"ovpowercurve:rawpower\":{\"below\":50,\"median\":" + NumberText::shortest(loud) + "}"),
              std::string::npos)
        << page[1];
    EXPECT_EQ(page[1].find("\"mean\""), std::string::npos) << page[1];
}

TEST(Plurals, ACountAndItsNoun)
{
    const struct {
        uint64_t count;
        const char *text;
    } cases[] = {{0, "0 recordings"}, {1, "1 recording"}, {2, "2 recordings"}, {11, "11 recordings"}};
    for (const auto &c : cases) EXPECT_EQ(NumberText::counted(c.count, "recording"), c.text);
}

TEST_F(DecibelRuns, ThePagesCountRecordingsAndChannelsInTheirNumber)
{
    const std::string out = m_scratch / "out";
    ASSERT_EQ(
        extract({"-q", "-t", "ovpowercurve:rawpower", "--formats", "html", "-o", out, m_scratch / "take.wav"}).status,
        0);
    EXPECT_NE(contents(out + "/index.html").find("<h1>Results: 1 recording</h1>"), std::string::npos);
    EXPECT_NE(contents(out + "/take.html").find(", 1 channel, "), std::string::npos);
    writeAudio(m_scratch / "stereo.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, rate, notes(0.5, rate, 2));
    ASSERT_EQ(extract({"-q", "-t", "ovpowercurve:rawpower", "--formats", "html", "-o", out, m_scratch / "take.wav",
                       m_scratch / "stereo.wav"})
                  .status,
              0);
    EXPECT_NE(contents(out + "/index.html").find("<h1>Results: 2 recordings</h1>"), std::string::npos);
    EXPECT_NE(contents(out + "/stereo.html").find(", 2 channels, "), std::string::npos);
}
