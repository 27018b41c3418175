// SPDX-License-Identifier: GPL-2.0-or-later
// Results as Turtle in the Audio Features ontology, read back by a Turtle
// parser of its own (raptor's rapper) as the statements they make.

#include <gtest/gtest.h>

#include <set>

#include "ExtractorFixture.h"
#include "MadeResult.h"
#include "RdfFeatures.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

const std::string tl = "http://purl.org/NET/c4dm/timeline.owl#", af = "http://purl.org/ontology/af/",
                  vamp = "http://purl.org/ontology/vamp/", xsd = "http://www.w3.org/2001/XMLSchema#";

struct Triple {
    std::string subject, predicate, object;
};

// The N-Triples rapper makes of a file; status: its exit status.
std::vector<Triple> parsed(const std::string &file, int &status, std::string &output)
{
    FILE *p = popen(("rapper -q -i turtle -o ntriples " + quoted(file) + " 2>&1").c_str(), "r");
    char buffer[4096];
    for (size_t n; p && (n = fread(buffer, 1, sizeof buffer, p)) > 0;) output.append(buffer, n);
    status = p ? pclose(p) : -1;
    std::vector<Triple> triples;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        const size_t a = line.find(' '), b = line.find(' ', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        triples.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1, line.size() - b - 3)});
    }
    return triples;
}

}

class RdfDocuments : public MadeResult
{};

TEST_F(RdfDocuments, ATurtleParserReadsEveryOutputBack)
{
    if (std::system("command -v rapper >/dev/null 2>&1") != 0)
        FAIL() << "missing: rapper (raptor2-utils; tools/setup.sh installs it)";
    m_transform.library = "made-plugins";
    m_transform.plugin = "maker";
    m_transform.pluginVersion = 3;
    m_result.parameters = {{{"threshold", 0.25f}}};
    const std::string file = m_scratch / "take.ttl";
    written(file, RdfFeatures::write);
    int status = 0;
    std::string output;
    const std::vector<Triple> triples = parsed(file, status, output);
    ASSERT_EQ(status, 0) << output;

    auto objects = [&](const std::string &predicate) {
        std::multiset<std::string> found;
        for (const Triple &t : triples)
            if (t.predicate == "<" + predicate + ">") found.insert(t.object);
        return found;
    };
    auto duration = [&](const std::string &text) { return "\"" + text + "\"^^<" + xsd + "duration>"; };
    // The onsets at 0.5 and 1.25 s, the magnitudes' two at 0 and 0.1 s: instants.
    EXPECT_EQ(objects(tl + "at"), (std::multiset<std::string>{duration("PT0.5S"), duration("PT1.25S"), duration("PT0S"),
                                                              duration("PT0.1S")}));
    // The notes over intervals: 1 s for 0.5 s, 2 s for 0.25 s (the signal's own: 0 s for 4 s).
    EXPECT_EQ(objects(tl + "beginsAt"),
              (std::multiset<std::string>{duration("PT0S"), duration("PT1S"), duration("PT2S"), duration("PT0S"),
                                          duration("PT0S")}));
    EXPECT_EQ(objects(tl + "duration"),
              (std::multiset<std::string>{duration("PT4S"), duration("PT0.5S"), duration("PT0.25S")}));
    EXPECT_EQ(objects(af + "feature"),
              (std::multiset<std::string>{"\"440\"", "\"220\"", "\"0 0.001 10\"", "\"1 2 3\""}));
    // The level and the levels a signal each, at 100 frames a value.
    EXPECT_EQ(objects(af + "value"), (std::multiset<std::string>{"\"-30 -20.5\"", "\"-10 -50 -150 -20 -30 -INF\""}));
    EXPECT_EQ(objects(af + "dimensions"), (std::multiset<std::string>{"\"1 2\"", "\"3 2\""}));
    EXPECT_EQ(objects(tl + "hopSize"),
              (std::multiset<std::string>{"\"100\"^^<" + xsd + "int>", "\"100\"^^<" + xsd + "int>"}));
    // Each output's transform, with the plugin's address and its parameter.
    const std::string plugin = "<http://vamp-plugins.org/rdf/plugins/made-plugins#maker>";
    EXPECT_EQ(objects(vamp + "plugin").size(), 5u);
    EXPECT_EQ(objects(vamp + "plugin").count(plugin), 5u);
    EXPECT_EQ(objects(vamp + "step_size").count("\"100\"^^<" + xsd + "int>"), 5u);
    EXPECT_EQ(
        objects(vamp + "parameter").count("<http://vamp-plugins.org/rdf/plugins/made-plugins#maker_param_threshold>"),
        5u);
    EXPECT_EQ(objects(vamp + "value").count("\"0.25\"^^<" + xsd + "float>"), 5u);
    EXPECT_EQ(objects(vamp + "computed_by").size(), 2u + 2 + 2 + 1 + 1); // events, and one per signal
    bool audio = false;
    for (const Triple &t : triples)
        audio = audio
                || (t.subject == "<file://" + m_audio + ">" && t.predicate == "<http://purl.org/ontology/mo/encodes>");
    EXPECT_TRUE(audio) << output;
}
