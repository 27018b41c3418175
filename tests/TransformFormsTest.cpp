// SPDX-License-Identifier: GPL-2.0-or-later
// Transforms saved by other Vamp hosts, in each form they save them, run
// as this program's own JSON does; and the Turtle it writes names every
// output so that other hosts run them all.

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

// Runs the extractor on transform files in several syntaxes and compares the complete set of files
// each run leaves behind. The fixture makes a recording for each test, and run turns a transform
// file into a map from file name to contents, so one equality covers names and bytes together. The
// remaining tests read the Turtle the program prints and the messages it gives for faulty XML.
const std::string fixtures = std::string(ORVANTA_SOURCE_DIR) + "/tests/transforms/";

// The first column of a CSV file: the rows' times.
std::vector<double> times(const std::string &csv)
{
    std::vector<double> out;
    std::istringstream in(csv);
    // Each line has to begin with a number, as std::stod throws on a heading or an empty line. A
    // line without a comma is read whole.
    for (std::string line; std::getline(in, line);) out.push_back(std::stod(line.substr(0, line.find(','))));
    return out;
}

}

class TransformForms : public testing::Test
{
protected:
    void SetUp() override
    {
        m_take = m_scratch / "take.wav";
        writeAudio(m_take, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, notes(3.0, 44100, 1));
    }
    // Each caller names its own folder, so files of one run cannot turn up in the result of
    // another. The log is dropped from the map because only the extracted results are to be
    // compared.
    std::map<std::string, std::string> run(const std::string &transforms, const std::string &folder)
    {
        const Outcome o = extract({"-q", "--formats", "csv,json", "-T", transforms, "-o", m_scratch / folder, m_take});
        EXPECT_EQ(o.status, 0) << transforms << ": " << o.output;
        auto files = tree(m_scratch.path / folder);
        files.erase("orvanta-extract.log");
        return files;
    }
    ScratchFolder m_scratch;
    std::string m_take;
};

TEST_F(TransformForms, EveryFormGivesTheBytesOfTheJson)
{
    const auto json = run(fixtures + "forms.json", "json");
    // Fixing the count first also rules out that the comparisons below succeed on empty maps.
    ASSERT_EQ(json.size(), 5u); // three outputs, the recording's JSON and its record
    for (const char *form : {"forms-address.ttl", "forms-local.n3", "forms.xml"})
        EXPECT_EQ(run(fixtures + form, form), json) << form;

    // The spectrogram's part, 0.5 s for 1.5 s: its frames start within it,
    // 256 samples apart, and cover it.
    const std::vector<double> t = times(json.at("take_ovspectrogramhost_magnitude.csv"));
    // Stops here if there are no rows, since front and back of an empty vector are undefined.
    ASSERT_FALSE(t.empty());
    EXPECT_GE(t.front(), 0.5 - 512.0 / 44100);
    EXPECT_LT(t.front(), 0.5 + 1024.0 / 44100);
    // 66150 / 256 is about 258.4, so steps 0 .. 258 start inside the part: 258 * 256 = 66048 is
    // still below 66150, and the next would be 66304.
    EXPECT_EQ(t.size(), 259u); // 66150 samples in steps of 256, the last frame starting within them
    EXPECT_LE(t.back(), 2.0 + 512.0 / 44100);
    // Its Hamming window is no Hann window.
    std::ofstream(m_scratch / "hann.json")
        << R"([{"plugin": "ovspectrogramhost", "block": 1024, "step": 256, "start": 0.5, "duration": 1.5}])";
    // Block, step and span equal those of the first run, so the window is what makes the values
    // differ.
    EXPECT_NE(run(m_scratch / "hann.json", "hann").at("take_ovspectrogramhost_magnitude.csv"),
              json.at("take_ovspectrogramhost_magnitude.csv"));
    EXPECT_NE(json.at("take.json").find("\"window\": \"hamming\", \"start\": 0.5, \"duration\": 1.5"),
              std::string::npos);
}

TEST_F(TransformForms, APluginNamedByALocalNodeIsFoundWithoutItsLibrary)
{
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the extractor reads it.
    std::ofstream(m_scratch / "bare.n3") << "@prefix vamp: <http://purl.org/ontology/vamp/> .\n"
                                            "@prefix : <#> .\n"
                                            ":p a vamp:Plugin ; vamp:identifier \"ovpowercurve\" .\n"
                                            ":t a vamp:Transform ; vamp:plugin :p ;\n"
                                            "    vamp:output [ vamp:identifier \"rawpower\" ] .\n";
    const auto bare = run(m_scratch / "bare.n3", "bare");
    EXPECT_TRUE(bare.count("take_ovpowercurve_rawpower.csv"));
    std::ofstream(m_scratch / "cli.json") << R"([{"plugin": "ovpowercurve", "output": "rawpower"}])";
    // Comparing whole maps shows that the local node leads to the same plugin, output and settings
    // as the plain JSON name.
    EXPECT_EQ(bare, run(m_scratch / "cli.json", "cli"));
}

TEST_F(TransformForms, TheTurtleSkeletonNamesEveryOutputAsTheDescriptionDoes)
{
    const Outcome skeleton = extract({"--skeleton-turtle", "ovspectralflux"});
    ASSERT_EQ(skeleton.status, 0) << skeleton.output;
    const std::string description = contents(std::string(ORVANTA_SOURCE_DIR) + "/rdf/orvanta-plugins.n3");
    const std::string base = "http://vamp-plugins.org/rdf/plugins/orvanta-plugins#";
    std::set<std::string> described;
    // The leading newline ties the match to the start of a line, where an output is declared, and
    // so skips mentions inside other statements. The captured part is joined to the full base
    // address, since the skeleton writes addresses without the prefix.
    const std::regex declared("\nplugbase:(ovspectralflux_output_[a-z]+) a");
    for (std::sregex_iterator it(description.begin(), description.end(), declared), end; it != end; ++it)
        described.insert(base + (*it)[1].str());
    ASSERT_EQ(described.size(), 7u);

    // A transform an output, each naming one of the seven by its address.
    std::multiset<std::string> named;
    const std::regex output("vamp:output <([^>]+)>");
    // The regex iterators point into this text, so it has to outlive them; it belongs to skeleton,
    // which lasts to the end of the test.
    const std::string &text = skeleton.output;
    for (std::sregex_iterator it(text.begin(), text.end(), output), end; it != end; ++it) named.insert((*it)[1]);
    EXPECT_EQ(std::set<std::string>(named.begin(), named.end()), described);
    EXPECT_EQ(named.size(), 7u);
    const std::regex transform(" a vamp:Transform ;\n    vamp:plugin <" + base + "ovspectralflux>");
    EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), transform), std::sregex_iterator()), 7);
    EXPECT_NE(text.find("vamp:identifier \"orvanta-plugins\""), std::string::npos);
}

TEST_F(TransformForms, FaultsInTransformXmlAndItsSettingsAreNamed)
{
    // The tag is left open so that each case can add its own attributes and ending.
    const std::string header = "<transform id=\"vamp:orvanta-plugins:ovpowercurve:rawpower\" ";
    const struct {
        std::string text;
        std::string says;
    } cases[] = {
        {"<transform id=\"ovpowercurve\"/>", "line 1: the transform's id must be vamp:LIBRARY:PLUGIN:OUTPUT"},
        {header + "windowType=\"gaussian\"/>", "window of orvanta-plugins:ovpowercurve must be one of rectangular"},
        {header + "startTime=\"-1.0\"/>", "line 1: the transform's startTime must be a time in seconds from 0"},
        {"\n" + header + "stepSize=\"512\"", "t.xml is not valid XML: line 2: the tag <transform does not end"},
        {header + "program=\"loud\"/>", "has no program 'loud'; its programs are: (none)"},
        {"<transforms/>", "t.xml holds no <transform>"},
        {header + "><parameter name=\"nosuch\" value=\"1\"/></transform>", "nosuch"},
    };
    for (const auto &c : cases) {
        std::ofstream(m_scratch / "t.xml") << c.text;
        const Outcome o = extract({"-q", "-T", m_scratch / "t.xml", "-o", m_scratch / "out", m_take});
        // Each fault must end the run with status 2 and a message containing the given words.
        EXPECT_EQ(o.status, 2) << c.text << ": " << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << c.text << ": " << o.output;
    }
}
