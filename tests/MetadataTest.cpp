// SPDX-License-Identifier: GPL-2.0-or-later
// The category file and the RDF description name exactly the plugins and
// outputs that the library reports.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "HostLibrary.h"

namespace {

// Checks the category file and RDF description of both libraries against what the loaded libraries
// report. The tests walk one table that pairs a library with its files. Identifiers are pulled
// from the text with regular expressions into sets, and those are compared with sets built from
// the library's descriptors and plugin instances. A file that cannot be opened reads as empty
// text, which fails the line count in one test and the check for empty text in the other.
std::string fileText(const char *path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Each library the project builds, with its category file and RDF description.
struct LibraryFiles {
    HostLibrary &library;
    const char *name;
    const char *categories;
    const char *rdf;
    // Kept by hand, so a plugin added to a library needs its number raised in the table below.
    int plugins;
};

std::vector<LibraryFiles> libraries()
{
    return {{HostLibrary::instance(), "orvanta-plugins", ORVANTA_CATEGORY_FILE, ORVANTA_RDF_FILE, 16},
            {HostLibrary::tracks(), "orvanta-tracks", ORVANTA_TRACKS_CATEGORY_FILE, ORVANTA_TRACKS_RDF_FILE, 2}};
}

std::set<std::string> reportedPlugins(const HostLibrary &library)
{
    std::set<std::string> ids;
    for (const VampPluginDescriptor *d : library.descriptors()) ids.insert(d->identifier);
    return ids;
}

// Builds names in the form the RDF uses, the plugin's identifier, "_output_" and the output's
// identifier. Outputs are known to an instance and not to the C descriptor's identifier, so each
// plugin is created, but not initialised, to ask for them.
std::set<std::string> reportedOutputs(const HostLibrary &library)
{
    std::set<std::string> outputs;
    for (const VampPluginDescriptor *d : library.descriptors()) {
        auto plugin = library.create(d, 44100);
        for (const auto &o : plugin->getOutputDescriptors())
            outputs.insert(std::string(d->identifier) + "_output_" + o.identifier);
    }
    return outputs;
}

}

TEST(Metadata, CategoryFileListsEveryPluginOnce)
{
    for (const LibraryFiles &files : libraries()) {
        std::istringstream lines(fileText(files.categories));
        // The whole line has to match: the library's name, a plugin identifier, two colons, then
        // categories that start with a capital and are joined by " > ". A blank line fails.
        const std::regex form(std::string("vamp:") + files.name
                              + ":([a-z0-9]+)::([A-Z][A-Za-z ]*( > [A-Z][A-Za-z ]*)*)");
        std::set<std::string> listed;
        std::string line;
        int count = 0;
        while (std::getline(lines, line)) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, form)) << line;
            listed.insert(match[1]);
            ++count;
        }
        // The set hides repeats, so lines are counted as well: a plugin listed twice would leave
        // the set right but make 17 lines of 16.
        EXPECT_EQ(count, files.plugins) << files.name;
        EXPECT_EQ(listed, reportedPlugins(files.library)) << files.name;
    }
}

TEST(Metadata, RdfDescribesEveryPluginAndOutput)
{
    for (const LibraryFiles &files : libraries()) {
        const std::string rdf = fileText(files.rdf);
        ASSERT_FALSE(rdf.empty()) << files.name;

        std::set<std::string> plugins, available, outputs;
        // The leading newline ties the match to the start of a line, so a mention of a plugin
        // further along a line is not taken for its description.
        const std::regex plugin("\nplugbase:([a-z0-9]+) a vamp:Plugin ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), plugin), end; it != end; ++it) plugins.insert((*it)[1]);
        const std::regex listedPlugin("vamp:available_plugin +plugbase:([a-z0-9]+) ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), listedPlugin), end; it != end; ++it)
            available.insert((*it)[1]);
        const std::regex output("\nplugbase:([a-z0-9]+_output_[a-z0-9]+) a +vamp:(Dense|Sparse)Output ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), output), end; it != end; ++it) outputs.insert((*it)[1]);

        // The plugins' addresses are those Vamp hosts know them by, whichever
        // folder the file is read from.
        const std::string address = std::string("http://vamp-plugins.org/rdf/plugins/") + files.name;
        EXPECT_NE(rdf.find("\n@prefix plugbase: <" + address + "#> .\n"), std::string::npos) << files.name;
        EXPECT_NE(rdf.find("foaf:primaryTopic  <" + address + "> ."), std::string::npos) << files.name;
        // Comparing sets for equality catches both a plugin left undescribed and a description
        // whose plugin is gone.
        EXPECT_EQ(plugins, reportedPlugins(files.library)) << files.name;
        EXPECT_EQ(available, reportedPlugins(files.library)) << files.name;
        EXPECT_EQ(outputs, reportedOutputs(files.library)) << files.name;
        // Every plugin and output has a description of its own.
        EXPECT_EQ(rdf.find("\"\"\"\"\"\""), std::string::npos) << files.name;
        EXPECT_EQ(rdf.find("Place "), std::string::npos) << files.name;
    }
}
