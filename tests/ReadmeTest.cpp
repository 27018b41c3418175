// SPDX-License-Identifier: GPL-2.0-or-later
// The user guide against the tool it describes: the formats a run writes
// when none are named, the table of the library's plugins, and the plugin
// reference beside it.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "ExtractorFixture.h"
#include "FormatSet.h"
#include "FormatTable.h"
#include "HostLibrary.h"

using namespace orvanta::extract;

namespace {

std::string readme() { return ExtractorFixture::contents(std::string(ORVANTA_SOURCE_DIR) + "/README.md"); }

std::string pluginReference()
{
    return ExtractorFixture::contents(std::string(ORVANTA_SOURCE_DIR) + "/doc/plugins.md");
}

// The text of a "## " section, up to the next one.
std::string section(const std::string &text, const std::string &heading)
{
    const size_t start = text.find("\n## " + heading + "\n");
    if (start == std::string::npos) return "";
    const size_t end = text.find("\n## ", start + 1);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}

TEST(Readme, GivesTheDefaultFormatsOfTheTool)
{
    const std::string text = readme();
    ASSERT_FALSE(text.empty()) << "README.md not found in " << ORVANTA_SOURCE_DIR;
    // "`--formats` chooses (default `csv,...`)", the list on the next line or not.
    const std::regex mention("`--formats` chooses \\(default\\s+`([^`]*)`\\)");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, mention)) << "README.md names no default formats";
    const FormatSet chosen = FormatTable::defaults();
    std::string defaults;
    for (const std::string &name : chosen.names()) defaults += (defaults.empty() ? "" : ",") + name;
    EXPECT_EQ(found[1].str(), defaults);
    // Said once: a second mention could say otherwise.
    const std::string rest = found.suffix();
    EXPECT_FALSE(std::regex_search(rest, mention)) << "README.md names the default formats twice";
}

TEST(Readme, TablesEveryPluginOfTheLibraryAtItsIndex)
{
    // Each library in a section of its own.
    const struct {
        const char *section;
        HostLibrary &library;
        size_t plugins;
    } libraries[] = {{"The plugins", HostLibrary::instance(), 16},
                     {"The project's own plugins", HostLibrary::tracks(), 2}};
    const std::string reference = pluginReference();
    ASSERT_FALSE(reference.empty()) << "doc/plugins.md not found in " << ORVANTA_SOURCE_DIR;
    for (const auto &l : libraries) {
        const std::string plugins = section(readme(), l.section);
        ASSERT_FALSE(plugins.empty()) << "README.md has no section \"" << l.section << "\"";
        std::vector<std::pair<int, std::string>> tabled;
        const std::regex row("\n\\| (\\d+) \\| `([a-z0-9]+)` \\|");
        for (std::sregex_iterator it(plugins.begin(), plugins.end(), row), end; it != end; ++it) {
            tabled.emplace_back(std::stoi((*it)[1].str()), (*it)[2].str());
        }
        std::vector<std::pair<int, std::string>> library;
        for (const VampPluginDescriptor *d : l.library.descriptors()) {
            library.emplace_back(int(library.size()), d->identifier);
        }
        ASSERT_EQ(library.size(), l.plugins);
        EXPECT_EQ(tabled, library) << l.section;
        // And a part of its own for each in the reference, headed by its
        // identifier and its name.
        for (const VampPluginDescriptor *d : l.library.descriptors()) {
            const std::string heading = std::string("\n### `") + d->identifier + "`: " + d->name + "\n";
            EXPECT_NE(reference.find(heading), std::string::npos) << "no heading in doc/plugins.md" << heading;
        }
    }
}
