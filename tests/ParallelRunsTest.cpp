// SPDX-License-Identifier: GPL-2.0-or-later
// A run on several threads writes exactly what a run on one writes.

#include <gtest/gtest.h>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

class ParallelRuns : public testing::Test
{
protected:
    ScratchFolder m_scratch;
};

}

TEST_F(ParallelRuns, FourJobsWriteTheBytesOfOne)
{
    for (int i = 0; i < 8; ++i) {
        writeAudio(m_scratch / ("in/set" + std::to_string(i % 2) + "/take" + std::to_string(i) + ".wav"),
                   SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1 + i % 2, 22050,
                   notes(1.0 + 0.25 * i, 22050, 1 + i % 2, 110 + 30 * i));
    }
    auto runWith = [&](const std::string &jobs, const std::string &out) {
        const Outcome run =
            extract({"-t", "ovspectralreflux", "-t", "ovharmonicspectrum:rawpitch", "-t", "ovpowerscape", "-p",
                     "windowsize=0.1", "-j", jobs, "--formats", "csv,png,json,h5,overview,html", "-o", out, "--summary",
                     out + "/summary.csv", m_scratch / "in"});
        EXPECT_EQ(run.status, 0) << run.output;
        return tree(out);
    };
    const auto one = runWith("1", m_scratch / "one");
    const auto four = runWith("4", m_scratch / "four");
    // A recording has three outputs as CSV, the powerscape in its HDF5
    // file and as a picture, its document, its overview, its page and its
    // completion record; and there are the summary, the corpus index and
    // its data, and the four files the pages load.
    EXPECT_EQ(one.size(), 8u * 9 + 1 + 2 + 4);
    EXPECT_TRUE(one.count("set1/take3.html"));
    EXPECT_TRUE(one.count("set1/take3_overview.png"));
    EXPECT_TRUE(one.count("index.html"));
    EXPECT_TRUE(one.count("set1/take3.h5"));
    EXPECT_TRUE(one.count("set1/take3_ovpowerscape_powerscape.png"));
    EXPECT_EQ(one, four);
    // A row for each output column: three outputs of at most one value and
    // one for all the powerscape's levels a recording, and the header.
    EXPECT_EQ(lines(one.at("summary.csv")).size(), 8u * 4 + 1);
}
