// SPDX-License-Identifier: GPL-2.0-or-later
// Options of a batch run that scripts written for other Vamp hosts rely
// on: a summary alone, plugins of a least version.

#include <gtest/gtest.h>

#include <set>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

class BatchOptions : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"a.wav", "b.wav"}) {
            const std::string path = (m_scratch.path / name).string();
            writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
            m_takes.push_back(path);
        }
    }

    std::vector<std::string> args(std::vector<std::string> options) const
    {
        options.insert(options.end(),
                       {"-q", "-t", "ovpowercurve:smoothpower", "-o", ((m_scratch.path / "out")).string()});
        options.insert(options.end(), m_takes.begin(), m_takes.end());
        return options;
    }

    ScratchFolder m_scratch;
    std::vector<std::string> m_takes;
};

}

TEST_F(BatchOptions, SummaryOnlyWritesTheSummaryAndNoResultFiles)
{
    const fs::path summary = (m_scratch.path / "out") / "summary.csv";
    const Outcome run = extract(args({"--summary-only", "--summary", summary.string()}));
    ASSERT_EQ(run.status, 0) << run.output;
    std::set<std::string> visible;
    for (const auto &e : fs::directory_iterator((m_scratch.path / "out"))) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.' && name != "orvanta-extract.log") visible.insert(name);
    }
    EXPECT_EQ(visible, std::set<std::string>{"summary.csv"});
    const auto rows = lines(contents(summary));
    ASSERT_EQ(rows.size(), 3u) << contents(summary); // the header, a row per recording
    EXPECT_EQ(rows[1].rfind("a,ovpowercurve,smoothpower,0,0,1,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("b,ovpowercurve,smoothpower,0,0,1,", 0), 0u) << rows[2];

    // Up to date the second time: the rows come from the records.
    const Outcome again = extract(args({"--summary-only", "--summary", summary.string()}));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(lines(contents(summary)), rows);
}

TEST_F(BatchOptions, RefusalsOfTheNewOptionsSayWhy)
{
    const std::string summary = (m_scratch.path / "s.csv").string();
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--summary-only"}, "--summary-only needs --summary FILE"},
        {{"--summary-only", "--summary", summary, "--formats", "csv"},
         "--summary-only writes no result files: it takes no --formats"},
        {{"--minversion", "two"}, "--minversion takes a plugin version, such as 2"},
        {{"--minversion", "-1"}, "--minversion takes a plugin version, such as 2"},
        // The power curve's version is 200607100.
        {{"--minversion", "200607101"},
         "the plugin orvanta-plugins:ovpowercurve is version 200607100, below --minversion 200607101"},
    };
    for (const auto &c : cases) {
        const Outcome run = extract(args(c.options));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists((m_scratch.path / "out") / "a.csv"));
    }
    const Outcome run = extract(args({"--minversion", "200607100"}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists((m_scratch.path / "out") / "a_ovpowercurve_smoothpower.csv")) << run.output;
}
