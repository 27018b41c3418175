// SPDX-License-Identifier: GPL-2.0-or-later
#include "PresetLibrary.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "ProgramLocation.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace PresetLibrary {

namespace {

// Finds the presets folder and looks up or lists the JSON files in it by name. Both lookups ask
// for the folder afresh, so nothing is cached, and file errors show up as a missing preset or a
// shorter list.
fs::path folder()
{
    const fs::path binary = ProgramLocation::binary();
    if (ProgramLocation::inBuildTree(binary)) return ORVANTA_SOURCE_PRESETS;
    const fs::path installed = ProgramLocation::besidePrefix(binary, "share/orvanta-extract/presets");
    return installed.empty() ? fs::path(ORVANTA_INSTALLED_PRESETS) : installed;
}

}

std::string find(const std::string &name)
{
    // A slash or a leading dot is refused, so a name can only mean a file directly in the folder:
    // "../x" finds nothing.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return "";
    std::error_code ec;
    const fs::path file = folder() / (name + ".json");
    return fs::is_regular_file(file, ec) ? file.string() : "";
}

std::vector<std::pair<std::string, std::string>> list()
{
    std::vector<std::pair<std::string, std::string>> presets;
    std::error_code ec;
    for (fs::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".json") continue;
        std::string description;
        std::ifstream in(it->path());
        // With exceptions off, bad JSON gives a value that is not an object, so the preset is
        // still listed, with an empty description.
        const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
        if (document.is_object() && document.contains("description") && document["description"].is_string()) {
            description = document["description"].get<std::string>();
        }
        presets.emplace_back(it->path().stem().string(), description);
    }
    // Directory order is unspecified; sorting makes the list repeatable.
    std::sort(presets.begin(), presets.end());
    return presets;
}

}

} // namespace orvanta::extract
