// SPDX-License-Identifier: GPL-2.0-or-later
// What researchers ask of a run beyond the plugins' numbers: summaries by
// segment with time-weighted means, a part of each recording, transforms
// saved by other Vamp hosts as Turtle, skeletons to start from.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "ExtractorFixture.h"
#include "MadeResult.h"
#include "NumberText.h"
#include "SummaryRows.h"
#include "SummarySettings.h"

using namespace orvanta::extract;

using namespace ExtractorFixture;
using MadeResultParts::feature;

namespace {

// The fields of a summary row from "start" on: start, end, count, mean,
// weighted mean, sd, min, median, max, the count below -120 dB (empty
// for an output that is no level in dB), mode, sum and variance.
std::vector<std::string> statistics(const std::string &row)
{
    const std::vector<std::string> fields = csvFields(row);
    // The four fields passed over are those a row opens with, as in "take,curve,values,0,", so the
    // indexes used below count from "start": [3] is the mean and [4] the weighted mean. The row
    // must have at least four fields, since the iterator is moved without a check.
    return std::vector<std::string>(fields.begin() + 4, fields.end());
}

// The column of the summary that a header name gives.
size_t column(const std::string &name) { return csvColumn(SummaryRows::header(), name); }

}

// A feature without a duration holds its value until the next feature, and the last one until the
// recording ends, so the weighted mean depends on the rate and frame count set here as well as on
// the features. The plain mean, median and mode ignore how long a value holds.
TEST(SummaryRows, SegmentsAndTimeWeightedMeansAsWorkedOutByHand)
{
    Transform t;
    t.name = "curve";
    RecordingResult result;
    result.rate = 10;
    result.frames = 40; // 4 s
    OutputResult o;
    // The output keeps a pointer, so the transform has to outlive the result that is summarised.
    o.transform = &t;
    o.descriptor.identifier = "values";
    o.descriptor.hasFixedBinCount = true;
    o.descriptor.binCount = 1;
    // Values 1, 2 and 10 at 0, 1 and 3 s: each holds until the next, the
    // last until the end.
    o.features = {feature(0, {1}), feature(1, {2}), feature(3, {10})};
    // The output is copied into the result: later changes to o count only once it is assigned to
    // result.outputs again, as is done below for the durations.
    result.outputs.push_back(o);

    struct Case {
        std::vector<Segment> segments;
        std::vector<std::vector<std::string>> expected;
    };
    // A segment owns the features that start in it; a value still holding from before is not
    // carried in. In the last case 0.5 to 0.9 s is therefore empty although the 1 from 0 s still
    // holds, and from 0.9 s the 2 weighs 2 s and the 10 weighs 1 s: (4 + 10) / 3 = 4.667. The mode
    // there is 2, the lesser of two values that occur once.
    const std::vector<Case> cases = {
        // Whole: mean 13/3; weights 1, 2, 1: (1 + 4 + 10) / 4 = 3.75;
        // sd sqrt(((1-13/3)^2 + (2-13/3)^2 + (10-13/3)^2) / 3) = sqrt(438/27).
        {{{0, 4}},
         {{"0", "4", "3", NumberText::shortest(13.0 / 3), "3.75", NumberText::shortest(std::sqrt(438.0 / 27)), "1", "2",
           "10", "", "1", "13", NumberText::shortest(438.0 / 27)}}},
        // Cut at 2 s: 1 and 2 weigh 1 each (the second up to the cut); 10 weighs 1.
        {{{0, 2}, {2, 4}},
         {{"0", "2", "2", "1.5", "1.5", "0.5", "1", "1.5", "2", "", "1", "3", "0.25"},
          {"2", "4", "1", "10", "10", "0", "10", "10", "10", "", "10", "10", "0"}}},
        // A segment without features: a count of 0 and no statistics.
        {{{0, 0.5}, {0.5, 0.9}, {0.9, 4}},
         {{"0", "0.5", "1", "1", "1", "0", "1", "1", "1", "", "1", "1", "0"},
          {"0.5", "0.9", "0", "", "", "", "", "", "", "", "", "", ""},
          {"0.9", "4", "2", "6", "4.666666666666667", "4", "2", "6", "10", "", "2", "12", "16"}}},
    };
    for (const Case &c : cases) {
        const auto rows = SummaryRows::of(result, "take", false, c.segments);
        // This has to stop the test when it fails, as the loop below indexes the expected rows by
        // the count of the actual ones.
        ASSERT_EQ(rows.size(), c.expected.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            // Searching backwards from position 0 can match at the very start and nowhere else, so
            // this asks whether the row begins with the prefix. With a single bin the bin field is
            // 0, although no rows per bin were asked for.
            EXPECT_EQ(rows[i].rfind("take,curve,values,0,", 0), 0u) << rows[i];
            EXPECT_EQ(statistics(rows[i]), c.expected[i]) << rows[i];
        }
    }

    // Durations weigh their own features: 2 for 1 s, 8 for 3 s.
    o.features = {feature(0, {2}, 1), feature(2, {8}, 3)};
    result.outputs = {o};
    // The segment reaches past the 4 s of the recording so that the second feature, from 2 to 5 s,
    // keeps its full 3 s. Cut at 4 s it would weigh 2 and the mean would be (2 + 16) / 3 = 6; held
    // from one feature to the next, the first would weigh 2 instead of 1.
    const auto rows = SummaryRows::of(result, "take", false, {{0, 10}});
    EXPECT_EQ(statistics(rows[0])[4], "6.5"); // (2 + 24) / 4
}

TEST(SummaryRows, GridsGiveOneRowForAllBinsUnlessAskedPerBin)
{
    Transform t;
    t.name = "grid";
    RecordingResult result;
    result.rate = 10;
    result.frames = 20;
    OutputResult o;
    o.transform = &t;
    o.descriptor.identifier = "bins";
    o.descriptor.hasFixedBinCount = true;
    o.descriptor.binCount = 3;
    o.features = {feature(0, {1, 2, 3}), feature(1, {4, 5, 6})};
    result.outputs.push_back(o);
    // All six values go into one row, whatever their bin: (1 + 2 + 3 + 4 + 5 + 6) / 6 = 3.5.
    const auto all = SummaryRows::of(result, "take", false, {{0, 2}});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].rfind("take,grid,bins,all,", 0), 0u);
    EXPECT_EQ(statistics(all[0])[3], "3.5");
    const auto perBin = SummaryRows::of(result, "take", true, {{0, 2}});
    ASSERT_EQ(perBin.size(), 3u);
    // The rows come in the order of the bins, so the last holds the third value of both features:
    // (3 + 6) / 2 = 4.5.
    EXPECT_EQ(statistics(perBin[2])[3], "4.5");
}

TEST(SummaryRows, DecibelOutputsCountTheirValuesBelowTheFloor)
{
    // The places are looked up by name in the header, and the checks that follow pin them down:
    // the count comes straight after max, and the variance closes the row.
    const size_t below = column("below_minus120db"), median = column("median");
    // Columns added later come after the earlier ones, which keep their places.
    ASSERT_EQ(below, column("max") + 1);
    ASSERT_EQ(column("variance"), csvFields(SummaryRows::header()).size() - 1);
    Transform t;
    t.name = "levels";
    RecordingResult result;
    result.rate = 10;
    result.frames = 80;
    OutputResult o;
    o.transform = &t;
    o.descriptor.identifier = "curve";
    // The unit is what makes the output a level: the same features with "Hz" at the end of this
    // test leave the count empty.
    o.descriptor.unit = "dB";
    o.descriptor.hasFixedBinCount = true;
    o.descriptor.binCount = 1;
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // -120 itself is the floor, not below it; -inf is below, NaN is no level.
    o.features = {feature(0, {-120}), feature(1, {-674}),      feature(2, {-inf}), feature(3, {nan}),
                  feature(4, {-6}),   feature(5, {-120.001f}), feature(6, {-3}),   feature(7, {-999})};
    result.outputs = {o};
    // The first half: -120, -674, -inf, NaN; the second: -6, -120.001, -3, -999.
    const auto rows = SummaryRows::of(result, "take", false, {{0, 4}, {4, 8}});
    ASSERT_EQ(rows.size(), 2u);
    // Two of the first four values lie below the floor, -674 and -inf.
    EXPECT_EQ(csvFields(rows[0])[below], "2");
    // The feature at 4 s, where the two segments meet, belongs to the second, so the end of a
    // segment is exclusive. Below the floor here are -120.001 and -999.
    EXPECT_EQ(csvFields(rows[1])[below], "2");
    // The finite values' median: of -674 and -120; of -999, -120.001, -6, -3.
    EXPECT_EQ(csvFields(rows[0])[median], "-397");
    // The expected text is worked out from the float widened to double, because -120.001 has no
    // exact float and the difference would show in the shortest text. The two middle values are
    // -120.001 and -6, so the median is close to -63.0005.
    EXPECT_EQ(csvFields(rows[1])[median], NumberText::shortest((double(-120.001f) - 6) / 2));

    // A grid: every value of every bin, one row or a row per bin.
    o.descriptor.binCount = 3;
    // By bin the values are -130 and -125, then -20 and -119, then -inf and -121: two, none and
    // two below the floor, four in all.
    o.features = {feature(0, {-130, -20, -inf}), feature(1, {-125, -119, -121})};
    result.outputs = {o};
    const auto all = SummaryRows::of(result, "take", false, {{0, 8}});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(csvFields(all[0])[below], "4");
    const auto perBin = SummaryRows::of(result, "take", true, {{0, 8}});
    ASSERT_EQ(perBin.size(), 3u);
    EXPECT_EQ(csvFields(perBin[0])[below], "2");
    EXPECT_EQ(csvFields(perBin[1])[below], "0");
    EXPECT_EQ(csvFields(perBin[2])[below], "2");

    // A segment without features still has none below; an output that is
    // no level has no count at all.
    EXPECT_EQ(csvFields(SummaryRows::of(result, "take", false, {{0, 1.5}, {1.5, 8}})[1])[below], "0");
    // Only the unit changes, and the output is copied into the result again for it to take effect.
    o.descriptor.unit = "Hz";
    result.outputs = {o};
    EXPECT_EQ(csvFields(SummaryRows::of(result, "take", false, {{0, 8}})[0])[below], "");
}

TEST(SummaryRows, MedianOfOddAndEvenCounts)
{
    // For an even count the median is the mean of the two middle values after sorting: 1, 2, 3, 4
    // gives (2 + 3) / 2 = 2.5, and -999, -674, -120, -6 gives (-674 - 120) / 2 = -397.
    const struct {
        std::vector<double> values;
        double median;
    } cases[] = {{{3}, 3}, {{5, 1, 3}, 3}, {{4, 1, 3, 2}, 2.5}, {{-999, -6, -120, -674}, -397}};
    // Each case is copied, so the call gets a vector that is not const and the table stays as
    // written.
    for (auto c : cases) EXPECT_EQ(SummaryRows::median(c.values), c.median);
    std::vector<double> none;
    // No values give NaN, which equals nothing, itself included, so it has to be asked for with
    // isnan.
    EXPECT_TRUE(std::isnan(SummaryRows::median(none)));
}

TEST(SummaryRows, ModeIsTheMostFrequentValueTheLeastOfATie)
{
    // In the third case 2 and 9 both occur twice and the lesser wins; in the fourth every value
    // occurs once, so the mode is simply the least, -1.
    const struct {
        std::vector<double> values;
        double mode;
    } cases[] = {{{3}, 3}, {{3, 5, 5, 3, 5}, 5}, {{2, 9, 9, 2}, 2}, {{7, -1, 4}, -1}, {{0.5, 0.25, 0.5}, 0.5}};
    for (auto c : cases) EXPECT_EQ(SummaryRows::mode(c.values), c.mode);
    std::vector<double> none;
    EXPECT_TRUE(std::isnan(SummaryRows::mode(none)));
}

TEST(SummarySettings, SegmentsFromTimesEveryDurationAndLabFiles)
{
    std::vector<Segment> s;
    std::string error;
    SummarySettings every;
    ASSERT_TRUE(SummarySettings::parseEvery("10s", every.every));
    // Cutting 25 s every 10 s gives 0-10, 10-20 and a shorter last segment, 20-25, that ends with
    // the recording.
    ASSERT_TRUE(every.segmentsOf({}, 25, s, error));
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[2].start, 20);
    EXPECT_EQ(s[2].end, 25);

    SummarySettings cuts;
    // The times may come in any order and with or without a unit: a bare number is in seconds, and
    // 500ms becomes 0.5 and sorts to the front. The start and the end of the recording need not be
    // given.
    ASSERT_TRUE(SummarySettings::parseBoundaries("10,30,500ms", cuts.boundaries));
    ASSERT_TRUE(cuts.segmentsOf({}, 20, s, error));
    ASSERT_EQ(s.size(), 3u); // 0-0.5, 0.5-10, 10-20: 30 lies past the end
    EXPECT_EQ(s[1].start, 0.5);
    // An empty entry between two commas makes the whole list invalid; it is not passed over.
    EXPECT_FALSE(SummarySettings::parseBoundaries("10,,30", cuts.boundaries));

    ScratchFolder scratch;
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // it is read. It mixes tabs and spaces between the fields and opens with a comment line, which
    // makes no segment.
    std::ofstream(scratch / "segments.lab") << "# verse and chorus\n0\t12.5\tverse\n12.5 30 chorus\n";
    ASSERT_TRUE(SummarySettings::readLab(scratch / "segments.lab", 20, s, error)) << error;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].start, 12.5);
    // The file says 30, but the recording ends at 20 s and the segment is cut there.
    EXPECT_EQ(s[1].end, 20);
    std::ofstream(scratch / "bad.lab") << "0 10 verse\nten twenty chorus\n";
    EXPECT_FALSE(SummarySettings::readLab(scratch / "bad.lab", 20, s, error));
    // Lines are counted from 1, and the message names the file as well as the line that cannot be
    // read.
    EXPECT_NE(error.find("bad.lab line 2"), std::string::npos) << error;
}

// GoogleTest makes a new fixture for each test, so every test writes its own 3 s mono recording at
// 44100 Hz and shares no results with the others.
class ResearchRuns : public testing::Test
{
protected:
    void SetUp() override
    {
        m_take = m_scratch / "take.wav";
        writeAudio(m_take, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, notes(3.0, 44100, 1));
    }
    ScratchFolder m_scratch;
    std::string m_take;
};

TEST_F(ResearchRuns, AnExcerptKeepsTheRecordingsTimes)
{
    // The power curve's blocks and steps are 441 samples: an excerpt from
    // 0.5 s (50 blocks in) sees the same blocks as the whole recording.
    ASSERT_EQ(
        extract({"-q", "--formats", "csv", "-t", "ovpowercurve:rawpower", "-o", m_scratch / "whole", m_take}).status,
        0);
    // The duration is one minute and half a second, far more than is left after the start, so the
    // excerpt ends with the recording. The JSON therefore gives 3 as its end and not 61.
    const Outcome part = extract({"-q", "--formats", "csv,json", "--start", "0.5", "--duration", "1:00.5", "-t",
                                  "ovpowercurve:rawpower", "-o", m_scratch / "part", m_take});
    ASSERT_EQ(part.status, 0) << part.output;
    const auto whole = lines(contents(m_scratch.path / "whole" / "take_ovpowercurve_rawpower.csv"));
    const auto excerpt = lines(contents(m_scratch.path / "part" / "take_ovpowercurve_rawpower.csv"));
    // 2.5 s are left of the 3 s: 250 blocks.
    ASSERT_EQ(excerpt.size(), 250u);
    // Whole lines are compared, times included, so the excerpt must count its times from the start
    // of the recording and not from its own. The offset is 0.5 s x 44100 / 441 = 50 blocks.
    for (size_t i = 0; i < excerpt.size(); ++i) EXPECT_EQ(excerpt[i], whole[50 + i]);
    EXPECT_NE(contents(m_scratch.path / "part" / "take.json").find("\"excerpt\": {\"start\": 0.5, \"end\": 3}"),
              std::string::npos);

    const Outcome late = extract({"-q", "--start", "5", "-t", "ovpowercurve", "-o", m_scratch / "late", m_take});
    // A start past the end can be told only from the recording's length, so the recording fails
    // with status 1. The malformed time below, with 75 seconds to the minute, is wrong for any
    // recording and gives 2.
    EXPECT_EQ(late.status, 1);
    EXPECT_NE(late.output.find("the recording is 3.000 s long: the excerpt starts after its end"), std::string::npos)
        << late.output;
    EXPECT_EQ(extract({"--start", "1:75", "-t", "ovpowercurve", m_take}).status, 2);
}

TEST_F(ResearchRuns, ATurtleTransformRunsAsItsJsonTwin)
{
    // The two transforms use the different ways Turtle has of naming things: the first names
    // plugin, output and parameter through a prefix, with typed values; the second has the
    // plugin's full address, outputs and parameters by vamp:identifier, and a plain string as
    // value.
    std::ofstream(m_scratch / "t.ttl")
        << "@prefix vamp: <http://purl.org/ontology/vamp/> .\n"
           "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n"
           "@prefix plug: <http://vamp-plugins.org/rdf/plugins/orvanta-plugins#> .\n"
           "<#flux> a vamp:Transform ;\n"
           "    vamp:plugin plug:ovspectralflux ;\n"
           "    vamp:output plug:ovspectralflux_output_spectralfluxonsets ;\n"
           "    vamp:step_size \"512\"^^xsd:int ;\n"
           "    vamp:parameter_binding [ vamp:parameter plug:ovspectralflux_param_delta ; vamp:value "
           "\"0.6\"^^xsd:float ] .\n"
           "<#power> a vamp:Transform ;\n"
           "    vamp:plugin <http://vamp-plugins.org/rdf/plugins/orvanta-plugins#ovpowercurve> ;\n"
           "    vamp:output [ vamp:identifier \"smoothpower\" ] ;\n"
           "    vamp:parameter_binding [ vamp:parameter [ vamp:identifier \"smoothingfactor\" ] ; vamp:value \"0.5\" ] "
           ".\n";
    std::ofstream(m_scratch / "t.json")
        << R"([{"plugin": "ovspectralflux", "output": "spectralfluxonsets", "step": 512, "parameters": {"delta": 0.6}},
               {"plugin": "orvanta-plugins:ovpowercurve", "output": "smoothpower", "parameters": {"smoothingfactor": 0.5}}])";
    const Outcome turtle =
        extract({"-q", "-T", m_scratch / "t.ttl", "--formats", "csv,json", "-o", m_scratch / "ttl", m_take});
    ASSERT_EQ(turtle.status, 0) << turtle.output;
    ASSERT_EQ(
        extract({"-q", "-T", m_scratch / "t.json", "--formats", "csv,json", "-o", m_scratch / "json", m_take}).status,
        0);
    const auto fromTurtle = tree(m_scratch.path / "ttl"), fromJson = tree(m_scratch.path / "json");
    // Both files must be there before the folders are compared, or two empty folders would pass as
    // equal.
    EXPECT_TRUE(fromTurtle.count("take_ovpowercurve_smoothpower.csv"));
    EXPECT_TRUE(fromTurtle.count("take_ovspectralflux_spectralfluxonsets.csv"));
    // Nothing is taken out before the comparison, unlike in the skeleton test below, as both files
    // set the same things.
    EXPECT_EQ(fromTurtle, fromJson);
}

TEST_F(ResearchRuns, ASkeletonReadBackRunsAsTheDefaults)
{
    for (const char *form : {"--skeleton", "--skeleton-turtle"}) {
        const Outcome skeleton = extract({form, "ovspectralreflux"});
        ASSERT_EQ(skeleton.status, 0) << skeleton.output;
        const std::string file = m_scratch / (std::string(form) == "--skeleton" ? "s.json" : "s.ttl");
        // The output is saved as it was printed, so anything the command printed besides the
        // skeleton would end up in the transforms file.
        std::ofstream(file) << skeleton.output;
        const std::string out = m_scratch / ("from" + std::string(form));
        const Outcome run = extract({"-q", "-T", file, "-o", out, m_take});
        ASSERT_EQ(run.status, 0) << run.output << skeleton.output;
        // Both forms share this folder, so the second pass runs over the results of the first, and
        // that must end with status 0 too.
        ASSERT_EQ(extract({"-q", "-t", "ovspectralreflux", "-o", m_scratch / "defaults", m_take}).status, 0);
        auto a = tree(out), b = tree(m_scratch.path / "defaults");
        // The same results; the records differ only in what the transforms file set.
        a.erase(".take.done");
        b.erase(".take.done");
        EXPECT_EQ(a, b) << form;
    }
}

TEST_F(ResearchRuns, BadTurtleAndSegmentsFilesAreNamedBeforeAnyAudioIsRead)
{
    std::ofstream(m_scratch / "unknown.ttl") << "@prefix vamp: <http://purl.org/ontology/vamp/> .\n"
                                                "<#t> a vamp:Transform ; vamp:plugin "
                                                "<http://vamp-plugins.org/rdf/plugins/orvanta-plugins#ovnosuch> .\n";
    std::ofstream(m_scratch / "broken.ttl")
        << "@prefix vamp: <http://purl.org/ontology/vamp/> .\n\n<#t> a vamp:Transform ;;; [\n";
    std::ofstream(m_scratch / "output.ttl") << "@prefix vamp: <http://purl.org/ontology/vamp/> .\n"
                                               "<#t> a vamp:Transform ; vamp:plugin "
                                               "<http://vamp-plugins.org/rdf/plugins/orvanta-plugins#ovpowercurve> ;"
                                               " vamp:output [ vamp:identifier \"nosuch\" ] .\n";
    std::ofstream(m_scratch / "noprefix.ttl")
        << "<#t> a vamp:Transform ; vamp:plugin "
           "<http://vamp-plugins.org/rdf/plugins/orvanta-plugins#ovpowercurve> .\n";
    std::ofstream(m_scratch / "bad.lab") << "0 10\n10 five\n";
    // The command line's own refusal of the unknown plugin is kept so that its first line can
    // serve as the expected text for the Turtle file: both ways in must word it alike.
    const Outcome cli = extract({"-t", "orvanta-plugins:ovnosuch", m_take});
    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"-T", m_scratch / "unknown.ttl"}, cli.output.substr(0, cli.output.find('\n'))},
        {{"-T", m_scratch / "broken.ttl"}, "broken.ttl is not valid Turtle: line 3"},
        {{"-T", m_scratch / "noprefix.ttl"},
         "noprefix.ttl is not valid Turtle: the prefix of vamp:Transform is not declared (an @prefix line is missing)"},
        {{"-T", m_scratch / "output.ttl"}, "has no output 'nosuch'; its outputs are: rawpower"},
        {{"-t", "ovpowercurve", "--summary", m_scratch / "s.csv", "--segments-from", m_scratch / "bad.lab"},
         "bad.lab line 2"},
        {{"-t", "ovpowercurve", "--segments", "0,1"}, "segments are for the summary"},
    };
    EXPECT_EQ(cli.status, 2);
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        // The output folder and the recording are added to a copy of the arguments, so every case
        // has a good recording and fails for its own reason alone.
        args.insert(args.end(), {"-o", m_scratch / "out", m_take});
        const Outcome run = extract(args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // Status 2 comes with no result for the recording, which shows that the run was refused
        // before it was analysed.
        EXPECT_FALSE(fs::exists(m_scratch.path / "out" / "take.json"));
    }
}
