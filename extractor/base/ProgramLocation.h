// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PROGRAM_LOCATION_H
#define ORVANTA_PROGRAM_LOCATION_H

#include <filesystem>

namespace orvanta::extract {

// Where the running code lives, to find what was built or installed with
// it: the program, or the Python module that links this library.
namespace ProgramLocation {

// The file this code was loaded from.
std::filesystem::path binary();

// Whether that file lies in the build tree it was built in.
bool inBuildTree(const std::filesystem::path &binary);

// The first of binary's folders and their parents (a prefix) that holds
// relative (bin/PROGRAM and lib/.../MODULE both reach <prefix>/relative);
// empty when none does.
std::filesystem::path besidePrefix(const std::filesystem::path &binary, const std::filesystem::path &relative);

}

} // namespace orvanta::extract

#endif
