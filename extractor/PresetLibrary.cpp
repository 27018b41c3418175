/*
 * Finds the preset files that belong to this program and reads their descriptions. Both find() and
 * list() ask folder(), which works out the place from where the running binary lies, so an
 * installation can be moved as a whole. Nothing is cached: each call looks at the disk again.
 */
#include "PresetLibrary.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace PresetLibrary {

namespace {

fs::path ownBinary()
{
    Dl_info info{};
    std::error_code ec;
    // dladdr names the file that holds this function, which is the shared library when the code
    // was loaded as one; /proc/self/exe would name the host program instead.
    if (dladdr(reinterpret_cast<void *>(&ownBinary), &info) && info.dli_fname) {
        const fs::path path = fs::canonical(info.dli_fname, ec);
        if (!ec) return path;
    }
    return fs::read_symlink("/proc/self/exe", ec);
}

fs::path folder()
{
    std::error_code ec;
    const fs::path binary = ownBinary();
#ifdef ORVANTA_BUILD_DIR
    const fs::path relative = binary.lexically_relative(fs::weakly_canonical(ORVANTA_BUILD_DIR, ec));
    // A relative path that does not start with ".." means the binary lies inside the build folder.
    if (!relative.empty() && *relative.begin() != "..") return ORVANTA_SOURCE_PRESETS;
#endif
    // Climbs from the binary's folder: /opt/x/bin/prog tries /opt/x/bin/share and then
    // /opt/x/share.
    for (fs::path prefix = binary.parent_path(); !prefix.empty(); prefix = prefix.parent_path()) {
        const fs::path candidate = prefix / "share" / "orvanta-extract" / "presets";
        if (fs::is_directory(candidate, ec)) return candidate;
        // The root is its own parent, so without this the loop would not end.
        if (prefix == prefix.root_path()) break;
    }
    return ORVANTA_INSTALLED_PRESETS;
}

}

std::string find(const std::string &name)
{
    // A slash or a leading dot could lead out of the presets folder, so such names count as not
    // found.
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
        // Parsing without exceptions gives a discarded value for a malformed file. That is no
        // object, so the preset is still listed, with an empty description.
        const nlohmann::json document = nlohmann::json::parse(in, nullptr, false);
        if (document.is_object() && document.contains("description") && document["description"].is_string()) {
            description = document["description"].get<std::string>();
        }
        presets.emplace_back(it->path().stem().string(), description);
    }
    std::sort(presets.begin(), presets.end());
    return presets;
}

}
