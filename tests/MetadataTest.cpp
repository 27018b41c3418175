// SPDX-License-Identifier: GPL-2.0-or-later
// The category file and the RDF description name exactly the plugins and
// outputs that the library reports.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

#include "HostLibrary.h"

namespace {

std::string fileText(const char *path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::set<std::string> reportedPlugins()
{
    std::set<std::string> ids;
    for (const VampPluginDescriptor *d : HostLibrary::instance().descriptors()) ids.insert(d->identifier);
    return ids;
}

std::set<std::string> reportedOutputs()
{
    std::set<std::string> outputs;
    for (const VampPluginDescriptor *d : HostLibrary::instance().descriptors()) {
        auto plugin = HostLibrary::instance().create(d, 44100);
        for (const auto &o : plugin->getOutputDescriptors())
            outputs.insert(std::string(d->identifier) + "_output_" + o.identifier);
    }
    return outputs;
}

}

TEST(Metadata, CategoryFileListsEveryPluginOnce)
{
    std::istringstream lines(fileText(ORVANTA_CATEGORY_FILE));
    const std::regex form("vamp:orvanta-plugins:([a-z0-9]+)::([A-Z][A-Za-z ]*( > [A-Z][A-Za-z ]*)*)");
    std::set<std::string> listed;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, form)) << line;
        listed.insert(match[1]);
        ++count;
    }
    EXPECT_EQ(count, 16);
    EXPECT_EQ(listed, reportedPlugins());
}

TEST(Metadata, RdfDescribesEveryPluginAndOutput)
{
    const std::string rdf = fileText(ORVANTA_RDF_FILE);
    ASSERT_FALSE(rdf.empty());

    std::set<std::string> plugins, available, outputs;
    const std::regex plugin("\nplugbase:([a-z0-9]+) a vamp:Plugin ;");
    for (std::sregex_iterator it(rdf.begin(), rdf.end(), plugin), end; it != end; ++it) plugins.insert((*it)[1]);
    const std::regex listedPlugin("vamp:available_plugin +plugbase:([a-z0-9]+) ;");
    for (std::sregex_iterator it(rdf.begin(), rdf.end(), listedPlugin), end; it != end; ++it)
        available.insert((*it)[1]);
    const std::regex output("\nplugbase:([a-z0-9]+_output_[a-z0-9]+) a +vamp:(Dense|Sparse)Output ;");
    for (std::sregex_iterator it(rdf.begin(), rdf.end(), output), end; it != end; ++it) outputs.insert((*it)[1]);

    // The plugins' addresses are those Vamp hosts know them by, whichever
    // folder the file is read from.
    EXPECT_NE(rdf.find("\n@prefix plugbase: <http://vamp-plugins.org/rdf/plugins/orvanta-plugins#> .\n"),
              std::string::npos);
    EXPECT_NE(rdf.find("foaf:primaryTopic  <http://vamp-plugins.org/rdf/plugins/orvanta-plugins> ."),
              std::string::npos);
    EXPECT_EQ(plugins, reportedPlugins());
    EXPECT_EQ(available, reportedPlugins());
    EXPECT_EQ(outputs, reportedOutputs());
    // Every plugin and output has a description of its own.
    EXPECT_EQ(rdf.find("\"\"\"\"\"\""), std::string::npos);
    EXPECT_EQ(rdf.find("Place "), std::string::npos);
}
