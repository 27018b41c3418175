// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SKELETON_H
#define ORVANTA_SKELETON_H

#include <string>

#include "PluginCatalog.h"

namespace orvanta::extract {

// A transforms file to start from: a plugin with every output and every
// parameter at its default, as JSON or as Turtle (a transform per output,
// as other hosts run them); read back, it runs the plugin as its defaults do. It names no block or step size: the
// plugin's own preferences follow its parameters at every rate.
namespace Skeleton {

bool of(PluginCatalog &catalog, const std::string &plugin, bool turtle, std::string &text, std::string &error);

}

} // namespace orvanta::extract

#endif
