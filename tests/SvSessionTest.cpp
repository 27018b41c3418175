// SPDX-License-Identifier: GPL-2.0-or-later
// Sonic Visualiser sessions: every output as the layer that fits it, read
// back from the compressed session and opened in the program itself.

#include <bzlib.h>
#include <gtest/gtest.h>

#include <regex>

#include "ExtractorFixture.h"
#include "MadeResult.h"
#include "SvSession.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// Writes sessions, unpacks them and looks for the expected XML, then has Sonic Visualiser load
// one. The first and last tests write the fixture's prepared result through session, while the
// middle one goes through the command line. The XML is searched as text, so attribute order and
// spacing matter to these checks.
std::string decompressed(const std::string &bytes)
{
    // Zeroing the stream leaves its allocator pointers null, which makes bzip2 use its default
    // allocation.
    bz_stream s{};
    EXPECT_EQ(BZ2_bzDecompressInit(&s, 0, 0), BZ_OK);
    std::string out;
    std::vector<char> buffer(1 << 16);
    // The library's input pointer is not const, although it only reads from it.
    s.next_in = const_cast<char *>(bytes.data());
    s.avail_in = unsigned(bytes.size());
    int status = BZ_OK;
    while (status == BZ_OK) {
        s.next_out = buffer.data();
        s.avail_out = unsigned(buffer.size());
        status = BZ2_bzDecompress(&s);
        // avail_out is the space left over, so the difference is what this call produced; the last
        // piece usually fills only part of the buffer.
        out.append(buffer.data(), buffer.size() - s.avail_out);
    }
    // An error code also ends the loop, and it is told apart from a proper end of stream here.
    EXPECT_EQ(status, BZ_STREAM_END);
    BZ2_bzDecompressEnd(&s);
    return out;
}

class SvSessions : public MadeResult
{
protected:
    std::string session(const std::string &file) { return written(file, SvSession::write); }
};

// The attributes of the element that carries this one.
std::string element(const std::string &xml, const std::string &carrying)
{
    // Takes the first match, then widens it back to '<' and on to '>', so the text may start in
    // the middle of a tag. A missing match gives an empty string, in which any later search for an
    // attribute fails.
    const size_t at = xml.find(carrying);
    if (at == std::string::npos) return "";
    const size_t open = xml.rfind('<', at);
    return xml.substr(open, xml.find('>', at) - open + 1);
}

}

TEST_F(SvSessions, EveryOutputBecomesTheLayerThatFitsIt)
{
    const std::string bytes = session(m_scratch / "take.sv");
    ASSERT_EQ(bytes.substr(0, 3), "BZh"); // compressed as the program saves its sessions
    const std::string xml = decompressed(bytes);
    EXPECT_NE(xml.find("type=\"wavefile\" file=\"" + m_audio + "\" mainModel=\"true\""), std::string::npos);
    EXPECT_NE(element(xml, "type=\"wavefile\"").find("end=\"4000\""), std::string::npos);

    EXPECT_NE(element(xml, "type=\"timeinstants\" name=\"made: onsets\""), "");
    EXPECT_NE(xml.find("<point frame=\"500\" label=\"\"/>\n      <point frame=\"1250\" label=\"\"/>"),
              std::string::npos);
    EXPECT_NE(element(xml, "type=\"timevalues\" name=\"made: level\""), "");
    // A model and its layer share a name. The name followed by sampleRate picks the model's tag,
    // while the type followed by the name picks the layer's.
    EXPECT_NE(element(xml, "name=\"made: level\" sampleRate").find("units=\"dB\""), std::string::npos);
    EXPECT_NE(xml.find("<point frame=\"100\" value=\"-20.5\" label=\"\"/>"), std::string::npos);
    EXPECT_NE(element(xml, "type=\"notes\" name=\"made: notes\""), "");
    EXPECT_NE(element(xml, "name=\"made: notes\" sampleRate").find("subtype=\"note\""), std::string::npos);
    // The recording has 1000 frames a second, so this note starts at 1 s and lasts 0.5 s.
    EXPECT_NE(xml.find("<point frame=\"1000\" value=\"440\" duration=\"500\" level=\"1\" label=\"\"/>"),
              std::string::npos);

    // -10 dB the loudest: -110 dB the floor; rows 100 frames apart (10 a second).
    const std::string levels = element(xml, "name=\"made: levels\" sampleRate");
    for (const char *a :
         {"type=\"dense\"", "windowSize=\"100\"", "yBinCount=\"3\"", "minimum=\"-110\"", "maximum=\"-10\""})
        EXPECT_NE(levels.find(a), std::string::npos) << a << " in " << levels;
    EXPECT_NE(element(xml, "type=\"colour3dplot\" name=\"made: levels\"").find("scale=\"0\""), std::string::npos);
    // Below the floor (and -inf) is the floor.
    EXPECT_NE(xml.find("<row n=\"1\">-20 -30 -110</row>"), std::string::npos);
    const std::string magnitudes = element(xml, "name=\"made: magnitudes\" sampleRate");
    EXPECT_NE(magnitudes.find("minimum=\"0.001\" maximum=\"10\""), std::string::npos) << magnitudes;
    EXPECT_NE(element(xml, "type=\"colour3dplot\" name=\"made: magnitudes\"").find("scale=\"1\""), std::string::npos);

    // Panes: the waveform, the events, the notes, the curves, and one per grid.
    const std::regex view("<view ");
    // Four shared panes and one for each of the two grids make 6. The space in the pattern keeps
    // longer tag names out of the count.
    EXPECT_EQ(std::distance(std::sregex_iterator(xml.begin(), xml.end(), view), std::sregex_iterator()), 6);
}

TEST_F(SvSessions, ARunWritesOneThatNamesTheRecording)
{
    // The session takes the recording's base name, take.sv, and its layer is labelled with the
    // output's readable name, Raw Power, not the identifier rawpower given here.
    const Outcome run =
        extract({"-q", "--formats", "sv", "-t", "ovpowercurve:rawpower", "-o", m_scratch / "out", m_audio});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string xml = decompressed(contents(m_scratch / "out/take.sv"));
    EXPECT_NE(xml.find("file=\"" + m_audio + "\""), std::string::npos);
    EXPECT_NE(xml.find("type=\"timevalues\" name=\"ovpowercurve: Raw Power\""), std::string::npos);
}

TEST_F(SvSessions, SonicVisualiserOpensItWithEveryLayer)
{
    const std::string file = m_scratch / "take.sv";
    session(file);
    // Standard error is merged into the pipe, so the failure messages below can show it too.
    const std::string command = std::string(ORVANTA_SOURCE_DIR) + "/tests/sonic-visualiser-open.sh " + quoted(file)
                                + " " + quoted(m_scratch.path.string()) + " 2>&1";
    Outcome opened;
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[4096];
    // Reads to the end before pclose, so the script cannot stall on a full pipe.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) opened.output.append(buffer, n);
    // pclose returns a wait status, not a plain exit code, hence the macros. Exit code 3 fails
    // with the script's own output as the message.
    const int status = pclose(p);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) FAIL() << opened.output;
    ASSERT_EQ(status, 0) << opened.output;

    // No dialog: the main window alone, named after the session.
    std::vector<std::string> windows;
    const std::regex window("window: (.*)");
    for (std::sregex_iterator it(opened.output.begin(), opened.output.end(), window), end; it != end; ++it)
        windows.push_back((*it)[1]);
    // Comparing the whole list means that an extra window, such as a dialog, fails as surely as a
    // wrong title.
    EXPECT_EQ(windows, std::vector<std::string>{"Sonic Visualiser: take.sv"}) << opened.output;
    // Its own layer types: 3 time instants, 4 time values, 5 notes, 11 colour 3D plot.
    for (const char *layer : {"layer: made: onsets = 3", "layer: made: level = 4", "layer: made: notes = 5",
                              "layer: made: levels = 11", "layer: made: magnitudes = 11"})
        EXPECT_NE(opened.output.find(layer), std::string::npos) << layer << "\n" << opened.output;
}
