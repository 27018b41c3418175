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

std::set<std::string> reportedPlugins(const HostLibrary &library)
{
    std::set<std::string> ids;
    for (const VampPluginDescriptor *d : library.descriptors()) ids.insert(d->identifier);
    return ids;
}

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

// Each library's category file and RDF description, beside each other in rdf/.
std::string rdfFile(const HostLibrary &library, const char *extension)
{
    return std::string(ORVANTA_RDF_FOLDER) + "/" + library.name() + extension;
}

}

TEST(Metadata, CategoryFileListsEveryPluginOnce)
{
    for (const HostLibrary *library : HostLibrary::libraries()) {
        std::istringstream lines(fileText(rdfFile(*library, ".cat").c_str()));
        const std::regex form("vamp:" + library->name() + ":([a-z0-9]+)::([A-Z][A-Za-z ]*( > [A-Z][A-Za-z ]*)*)");
        std::set<std::string> listed;
        std::string line;
        size_t count = 0;
        while (std::getline(lines, line)) {
            std::smatch match;
            ASSERT_TRUE(std::regex_match(line, match, form)) << line;
            listed.insert(match[1]);
            ++count;
        }
        EXPECT_EQ(count, library->descriptors().size()) << library->name();
        EXPECT_EQ(listed, reportedPlugins(*library)) << library->name();
    }
    EXPECT_EQ(HostLibrary::instance().descriptors().size(), 16u);
}

TEST(Metadata, RdfDescribesEveryPluginAndOutput)
{
    for (const HostLibrary *library : HostLibrary::libraries()) {
        const std::string rdf = fileText(rdfFile(*library, ".n3").c_str());
        ASSERT_FALSE(rdf.empty()) << library->name();

        std::set<std::string> plugins, available, outputs;
        const std::regex plugin("\nplugbase:([a-z0-9]+) a vamp:Plugin ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), plugin), end; it != end; ++it) plugins.insert((*it)[1]);
        const std::regex listedPlugin("vamp:available_plugin +plugbase:([a-z0-9]+) ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), listedPlugin), end; it != end; ++it)
            available.insert((*it)[1]);
        const std::regex output("\nplugbase:([a-z0-9]+_output_[a-z0-9]+) a +vamp:(Dense|Sparse)Output ;");
        for (std::sregex_iterator it(rdf.begin(), rdf.end(), output), end; it != end; ++it) outputs.insert((*it)[1]);

        EXPECT_EQ(plugins, reportedPlugins(*library)) << library->name();
        EXPECT_EQ(available, reportedPlugins(*library)) << library->name();
        EXPECT_EQ(outputs, reportedOutputs(*library)) << library->name();
        // Every plugin and output has a description of its own.
        EXPECT_EQ(rdf.find("\"\"\"\"\"\""), std::string::npos);
        EXPECT_EQ(rdf.find("Place "), std::string::npos);
        EXPECT_NE(rdf.find("vamp:identifier        \"" + library->name() + "\""), std::string::npos);
    }
}
