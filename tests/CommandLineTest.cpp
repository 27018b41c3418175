// SPDX-License-Identifier: GPL-2.0-or-later
// What the command prints for an action other than a run, and its messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "CommandLine.h"
#include "ExtractorFixture.h"
#include "PluginListing.h"
#include "TransformSettings.h"

using namespace orvanta::extract;

// Names are padded to 24 characters and followed by one space, so "a" gets 23 + 1 spaces. A name
// of 30 characters overruns the column and keeps just the one space. The 3000-character
// description must come out uncut and on one line, its " end" showing that the tail is there.
TEST(ExtractorCommand, PresetListingKeepsEveryDescriptionWhole)
{
    // A description far longer than a terminal line, and names shorter and longer than the column.
    const std::string longText(3000, 'x');
    const std::string longName(30, 'n');
    const std::string listing =
        CommandLine::presetListing({{"a", "short"}, {"b", longText + " end"}, {longName, "after a long name"}});
    EXPECT_EQ(listing, "a" + std::string(23, ' ') + " short\n" + "b" + std::string(23, ' ') + " " + longText + " end\n"
                           + longName + " after a long name\n");
}

namespace {

using ExtractorFixture::extract;
using ExtractorFixture::lines;
using Output = Vamp::Plugin::OutputDescriptor;

// The identifiers in the outputs part of a listing, in order.
std::vector<std::string> listedOutputs(const std::string &listing)
{
    // The depth of indentation tells the lines apart: four spaces open a part of the entry, six an
    // output or parameter, eight the continuation of one.
    std::vector<std::string> outputs;
    bool within = false;
    for (const std::string &line : lines(listing)) {
        // Any heading at four spaces sets the flag anew, so the parameters that follow the outputs
        // are not collected. Reading line[4] of a line of exactly four characters gives the
        // terminating null, which is not a space.
        if (line.rfind("    ", 0) == 0 && line[4] != ' ') within = line == "    outputs:";
        else if (within && line.size() > 6 && line.rfind("      ", 0) == 0 && line[6] != ' ' && line[6] != '(') {
            // The identifier runs from column 6 to the next space. The condition above has dropped
            // continuation lines, which have a space at column 6, and the "(6 more outputs ...)"
            // line, which has a bracket there.
            outputs.push_back(line.substr(6, line.find(' ', 6) - 6));
        }
    }
    return outputs;
}

// The listing's line of that output or parameter (its lines folded into one).
std::string entryLine(const std::string &listing, const std::string &identifier)
{
    const std::vector<std::string> all = lines(listing);
    for (size_t i = 0; i < all.size(); ++i) {
        // The two spaces after the identifier keep one that merely begins another from matching:
        // "pitchpower" does not find "pitchpower2". In a listing of several plugins the first
        // match is taken.
        if (all[i].rfind("      " + identifier + "  ", 0) != 0) continue;
        std::string line = all[i];
        // Continuation lines lose their eight spaces and are joined by one, so the expected texts
        // do not depend on where the listing folds.
        for (size_t j = i + 1; j < all.size() && all[j].rfind("        ", 0) == 0; ++j) line += " " + all[j].substr(8);
        return line;
    }
    // An empty string matches no expected line, so a missing entry fails the comparison in the
    // calling test.
    return "";
}

// The parameter is always quantized, since value names belong to the steps: name i stands for low
// + i · step.
Vamp::Plugin::ParameterDescriptor parameter(float low, float high, float step, std::vector<std::string> names)
{
    Vamp::Plugin::ParameterDescriptor p;
    p.identifier = "p";
    p.minValue = low;
    p.maxValue = high;
    p.isQuantized = true;
    p.quantizeStep = step;
    p.valueNames = std::move(names);
    return p;
}

// A count that is not fixed is built with 0 bins, so only the flag separates it from a fixed count
// of none.
Output output(bool fixed, size_t bins)
{
    Output o;
    o.identifier = "o";
    o.hasFixedBinCount = fixed;
    o.binCount = bins;
    return o;
}

}

// A plugin can be named with or without its library, and with an output or without; the entry is
// always headed by the full key. Naming an output narrows the outputs to that one and counts the
// rest: ovspectralflux has seven, so 6 more remain, while the single one left by ovpitchpower
// takes the singular.
TEST(ExtractorList, TakesThePluginAsMinusTNamesIt)
{
    const std::vector<std::string> powerCurve = {"rawpower", "smoothpower", "smoothpowerslope", "powerslopeproduct"};
    const struct {
        const char *name;
        const char *plugin;               // the key at the head of the entry
        std::vector<std::string> outputs; // listed, in order
        const char *more;                 // the line that counts the others, if any
    } cases[] = {
        {"ovpowercurve", "orvanta-plugins:ovpowercurve", powerCurve, nullptr},
        {"orvanta-plugins:ovpowercurve", "orvanta-plugins:ovpowercurve", powerCurve, nullptr},
        {"ovspectralflux:spectralfluxonsets",
         "orvanta-plugins:ovspectralflux",
         {"spectralfluxonsets"},
         "      (6 more outputs: --list orvanta-plugins:ovspectralflux)"},
        {"orvanta-plugins:ovspectralflux:spectralfluxonsets",
         "orvanta-plugins:ovspectralflux",
         {"spectralfluxonsets"},
         "      (6 more outputs: --list orvanta-plugins:ovspectralflux)"},
        {"ovpitchpower:harmonicpowers",
         "orvanta-plugins:ovpitchpower",
         {"harmonicpowers"},
         "      (1 more output: --list orvanta-plugins:ovpitchpower)"},
    };
    for (const auto &c : cases) {
        const auto run = extract({"--list", c.name});
        ASSERT_EQ(run.status, 0) << c.name << "\n" << run.output;
        const auto listed = lines(run.output);
        EXPECT_EQ(listed.front().rfind(std::string(c.plugin) + "  ", 0), 0u) << c.name << "\n" << run.output;
        EXPECT_EQ(listedOutputs(run.output), c.outputs) << c.name;
        // All bracketed lines at this depth are gathered, so the comparison also catches a count
        // that is repeated, or shown where no output was left out.
        std::vector<std::string> counts;
        std::copy_if(listed.begin(), listed.end(), std::back_inserter(counts),
                     [](const std::string &l) { return l.rfind("      (", 0) == 0; });
        EXPECT_EQ(counts, c.more ? std::vector<std::string>{c.more} : std::vector<std::string>{}) << c.name;
        // The parameters are there whichever output is named.
        EXPECT_NE(run.output.find("\n    parameters:\n"), std::string::npos) << c.name;
    }
}

// A name that cannot be resolved ends the command with status 2 and a message that offers the
// choices. With an unknown plugin only the library and plugin are quoted back, not the output:
// "nolibrary:ovpowercurve:rawpower" is reported as 'nolibrary:ovpowercurve'.
TEST(ExtractorList, NamesTheValidChoicesForWhatIsNotThere)
{
    const struct {
        const char *name, *says;
    } cases[] = {
        {"ovspectralflux:nosuch",
         "plugin orvanta-plugins:ovspectralflux has no output 'nosuch'; its outputs are: "
         "spectrum, spectrumderivative, rawspectralflux, scaledspectralflux, "
         "thresholdfunction, meanfunction, spectralfluxonsets\n"},
        {"orvanta-plugins:ovspectralflux:nosuch", "plugin orvanta-plugins:ovspectralflux has no output 'nosuch'"},
        {"orvanta-plugins:nosuch",
         "unknown plugin 'orvanta-plugins:nosuch'; the plugins on the Vamp path are: "
         "orvanta-plugins:ovchronogram, "},
        {"nolibrary:ovpowercurve:rawpower", "unknown plugin 'nolibrary:ovpowercurve'"},
        {"ovpowercurve::rawpower", "'ovpowercurve::rawpower' is not of the form [LIBRARY:]PLUGIN[:OUTPUT]"},
    };
    for (const auto &c : cases) {
        const auto run = extract({"--list", c.name});
        EXPECT_EQ(run.status, 2) << c.name << "\n" << run.output;
        // Only the start of the message is compared, so a row may stop inside a long list. The
        // first row ends in a line break and thereby pins the complete list of outputs.
        EXPECT_EQ(run.output.rfind(std::string("orvanta-extract: ") + c.says, 0), 0u) << run.output;
    }
}

TEST(ExtractorList, GivesTheValueCountsOfARun)
{
    // Without a name, --list covers every plugin found, so one run serves all the cases.
    const auto run = extract({"--list"});
    ASSERT_EQ(run.status, 0) << run.output;
    const struct {
        const char *identifier, *line;
    } cases[] = {
        // The default period is 100 samples at 44100 Hz, one per value; the
        // default stereo view stacks the channels.
        {"chronogram", "      chronogram  Chronogram, 100 values by default on one channel, 200 on two"},
        // A value per level, 100 by default, known once started.
        {"powerscape", "      powerscape  Powerscape, 100 values by default"},
        // Events without values.
        {"spectralfluxonsets", "      spectralfluxonsets  Onset Times, times only"},
        {"spectralrefluxonsets", "      spectralrefluxonsets  Onset Times, times only"},
        // Counts that the start leaves as they were.
        {"harmonicpowers", "      harmonicpowers  Harmonic Powers [db], 5 values"},
        {"pitchpower2", "      pitchpower2  Pitch Power2 [db], 1 value"},
    };
    for (const auto &c : cases) EXPECT_EQ(entryLine(run.output, c.identifier), c.line);
    // The space before the 0 matters: "100 values" contains "0 values" but not " 0 values".
    EXPECT_EQ(run.output.find(" 0 values"), std::string::npos) << run.output;
}

TEST(ExtractorList, ShowsNoEmptyOrSelfEvidentValueNames)
{
    const auto run = extract({"--list", "ovchronogram"});
    ASSERT_EQ(run.status, 0) << run.output;
    // The range reaches 12 but the names end at 11: the default 12 has an empty name, which is
    // left out rather than printed as "12 = ".
    EXPECT_EQ(entryLine(run.output, "chroma"),
              "      chroma  or Chroma: 0 to 12 (0 = C, 1 = C#, 2 = D, 3 = D#, 4 = E, 5 = F, 6 = F#, 7 = G, 8 = G#, "
              "9 = A, 10 = A#, 11 = B), default 12");
    // The octave's value names are the numbers themselves, so the range alone is shown.
    EXPECT_EQ(entryLine(run.output, "octave"), "      octave  + Octave: -1 to 9, default 0");
    EXPECT_EQ(entryLine(run.output, "channelview"),
              "      channelview  Channel view: -2 to 1 (-2 = stereo, -1 = stereo difference, 0 = left channel, "
              "1 = right channel), default -2");
}

// A name is dropped when it is empty or equals its value as a number, so "0.0" at 0 goes and "2.5"
// at 2 stays. In the last case the values are 1, 1 + 0.5 and 1 + 2 · 0.5, so "1.5" falls on its
// own value and "high" on 2.
TEST(ExtractorList, RangesGiveTheValueNamesThatSaySomething)
{
    const struct {
        Vamp::Plugin::ParameterDescriptor p;
        const char *range;
    } cases[] = {
        {parameter(0, 1, 1, {}), "0 to 1"},
        {parameter(0, 1, 1, {"no", "yes"}), "0 to 1 (0 = no, 1 = yes)"},
        // An empty name, here the last, is left out.
        {parameter(0, 2, 1, {"C", "D", ""}), "0 to 2 (0 = C, 1 = D)"},
        {parameter(0, 1, 1, {"", ""}), "0 to 1"},
        // Names that are their own values add nothing; other numbers do.
        {parameter(-1, 1, 1, {"-1", "0", "1"}), "-1 to 1"},
        {parameter(0, 2, 1, {"0.0", "1", "2.5"}), "0 to 2 (2 = 2.5)"},
        {parameter(0, 2, 1, {"1", "2", "4"}), "0 to 2 (0 = 1, 1 = 2, 2 = 4)"},
        // Names count from the minimum in quantize steps.
        {parameter(1, 2, 0.5f, {"low", "1.5", "high"}), "1 to 2 (1 = low, 2 = high)"},
    };
    for (const auto &c : cases) EXPECT_EQ(TransformSettings::describeRange(c.p), c.range);
}

TEST(ExtractorList, CountsValuesAsARunFindsThem)
{
    // The cases below hold pointers to these outputs, so they must live as long as the table does.
    const Output none = output(true, 0), one = output(true, 1), five = output(true, 5), hundred = output(true, 100),
                 twoHundred = output(true, 200), varying = output(false, 0);
    // The count found by starting the plugin wins over the declared one. Where they differ, "by
    // default" is added, as other parameters may give another count; where one and two channels
    // differ, both are given. A start refused on two channels leaves the count of one. "Times
    // only" needs a start that confirms the 0, and a count that varies prints nothing.
    const struct {
        Output declared;
        const Output *mono, *stereo; // started on one channel and on two; null: refused
        const char *count;
    } cases[] = {
        {five, &five, &five, ", 5 values"},
        {one, &one, nullptr, ", 1 value"},
        {none, &none, &none, ", times only"},
        {none, &hundred, &hundred, ", 100 values by default"},
        {one, &hundred, &hundred, ", 100 values by default"},
        {none, &hundred, &twoHundred, ", 100 values by default on one channel, 200 on two"},
        {none, &none, &hundred, ", 0 values by default on one channel, 100 on two"},
        {varying, &varying, &varying, ""},
        {five, &varying, nullptr, ""},
        // A plugin that refuses its defaults: the count it declares, unless
        // that is none (which it may only not know yet).
        {five, nullptr, nullptr, ", 5 values"},
        {none, nullptr, nullptr, ""},
        {varying, nullptr, nullptr, ""},
    };
    for (const auto &c : cases) {
        // The failure message gives the declared count and the one on one channel, with -1 for a
        // refused start.
        EXPECT_EQ(PluginListing::valueCount(c.declared, c.mono, c.stereo), c.count)
            << c.declared.binCount << " " << (c.mono ? int(c.mono->binCount) : -1);
    }
}

// A value name must be given whole: "positive" does not select "Positive Flux". A duration such as
// 20ms is recognised as one and refused with its own wording, because fluxtype is no duration.
TEST(ExtractorCommand, AValueAParameterDoesNotTakeGetsItsNamesAndRange)
{
    const std::string chroma =
        "(0 = C, 1 = C#, 2 = D, 3 = D#, 4 = E, 5 = F, 6 = F#, 7 = G, 8 = G#, 9 = A, 10 = A#, "
        "11 = B)";
    const std::string flux =
        "(0 = Total Flux, 1 = Positive Flux, 2 = Negative Flux, 3 = Difference Flux, "
        "4 = Composite Flux, 5 = Product Flux, 6 = Angular Flux, 7 = Cosine Flux, 8 = Schwartz Flux)";
    const struct {
        const char *plugin, *value;
        std::string says;
    } cases[] = {
        {"ovchronogram", "chroma=H",
         "parameter 'chroma' of orvanta-plugins:ovchronogram takes a value name " + chroma
             + " or a number from 0 to 12, not 'H'"},
        {"ovspectralflux", "fluxtype=positive",
         "parameter 'fluxtype' of orvanta-plugins:ovspectralflux takes a value name " + flux
             + " or a number from 0 to 8, not 'positive'"},
        {"ovspectralflux", "fluxtype=20ms",
         "parameter 'fluxtype' of orvanta-plugins:ovspectralflux is no duration; it takes a value name " + flux
             + " or a number from 0 to 8"},
        // Names that are the numbers themselves: a number is all it takes.
        {"ovchronogram", "octave=high",
         "parameter 'octave' of orvanta-plugins:ovchronogram takes a number from -1 to 9, "
         "not 'high'"},
        {"ovspectralflux", "delta=high",
         "parameter 'delta' of orvanta-plugins:ovspectralflux takes a number from 0 to "
         "100, not 'high'"},
    };
    for (const auto &c : cases) {
        // Neither path exists. As the whole output is compared, the parameter must be refused
        // before the command complains of the input or the output folder.
        const auto run = extract({"-t", c.plugin, "-p", c.value, "-o", "/nonexistent/out", "/nonexistent/in.wav"});
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_EQ(run.output, "orvanta-extract: " + c.says + "\n");
    }
}
