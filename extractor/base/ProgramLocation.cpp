// SPDX-License-Identifier: GPL-2.0-or-later
#include "ProgramLocation.h"

#include <dlfcn.h>

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace ProgramLocation {

// Finds the file the running code was loaded from by asking dladdr for one of its own functions,
// so a Python module gives its own path; /proc/self/exe is the fallback. The other functions test
// such a path or climb from it.
fs::path binary()
{
    Dl_info info{};
    std::error_code ec;
    if (dladdr(reinterpret_cast<void *>(&binary), &info) && info.dli_fname) {
        const fs::path path = fs::canonical(info.dli_fname, ec);
        if (!ec) return path;
    }
    return fs::read_symlink("/proc/self/exe", ec);
}

bool inBuildTree(const fs::path &file)
{
#ifdef ORVANTA_BUILD_DIR
    std::error_code ec;
    const fs::path relative = file.lexically_relative(fs::weakly_canonical(ORVANTA_BUILD_DIR, ec));
    return !ec && !relative.empty() && *relative.begin() != "..";
#else
    (void)file;
    return false;
#endif
}

fs::path besidePrefix(const fs::path &file, const fs::path &relative)
{
    std::error_code ec;
    fs::path prefix = file.parent_path();
    for (int up = 0; up < 6 && !prefix.empty(); ++up, prefix = prefix.parent_path()) {
        if (fs::exists(prefix / relative, ec)) return prefix / relative;
        // The root is its own parent path, so the climb would test it again.
        if (prefix == prefix.root_path()) break;
    }
    return {};
}

}

} // namespace orvanta::extract
