// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_COMMAND_LINE_H
#define ORVANTA_COMMAND_LINE_H

#include <string>
#include <utility>
#include <vector>

#include "ExtractOptions.h"
#include "PluginCatalog.h"

namespace orvanta::extract {

// The options of orvanta-extract and of orvanta-dask, read into one
// description of a run. Both programs take the same options, but for the
// few that belong to one place of work: -j for recordings on one machine,
// --scheduler, --workers and --timeout for a cluster.
namespace CommandLine {

enum class Front { Extract, Cluster };

// The program's name as its messages give it.
const char *program(Front front);

// Reads the arguments (without the program's name) into options; false with
// a message when one is wrong.
bool parse(const std::vector<std::string> &args, Front front, ExtractOptions &options, std::string &error);

// Transforms named one way or another: a transforms file, a preset by name,
// else "[LIBRARY:]PLUGIN[:OUTPUT]". False with a message when it is none.
bool addTransforms(const std::string &name, ExtractOptions &options, std::string &error);

// The help text.
std::string usage(Front front);

// The list of presets, a line each: the name padded to 24 columns, a space,
// the description whole, however long.
std::string presetListing(const std::vector<std::pair<std::string, std::string>> &presets);

// What the program prints for an action other than a run (help, version,
// lists, skeletons); false with a message for an unknown plugin.
bool answer(const ExtractOptions &options, Front front, PluginCatalog &catalog, std::string &text, std::string &error);

}

} // namespace orvanta::extract

#endif
