// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PLUGIN_SIZES_H
#define ORVANTA_PLUGIN_SIZES_H

#include <cstddef>

#include <vamp-hostsdk/Plugin.h>

namespace orvanta::extract {

// The block and step size a host gives a plugin when the user names none:
// the plugin's preferences, else a block of 1024 and a step of half the
// block for a plugin that takes spectra (the whole block otherwise).
namespace PluginSizes {

size_t defaultBlock(Vamp::Plugin &plugin);
size_t defaultStep(Vamp::Plugin &plugin, size_t block);

// Whether the plugin takes spectra, seen through the host SDK's input
// domain adapter too (which reports time-domain input for it).
bool takesSpectra(Vamp::Plugin &plugin);

}

} // namespace orvanta::extract

#endif
