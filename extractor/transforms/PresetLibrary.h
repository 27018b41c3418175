// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PRESET_LIBRARY_H
#define ORVANTA_PRESET_LIBRARY_H

#include <string>
#include <utility>
#include <vector>

namespace orvanta::extract {

// Transforms files that come with the extractor, usable by name: the
// source tree's presets when the program runs from the build tree, else
// <prefix>/share/orvanta-extract/presets.
namespace PresetLibrary {

// The file of the preset with this name; empty when there is none.
std::string find(const std::string &name);

// Every preset's name and what it is for (its "description").
std::vector<std::pair<std::string, std::string>> list();

}

} // namespace orvanta::extract

#endif
