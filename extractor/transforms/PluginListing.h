// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PLUGIN_LISTING_H
#define ORVANTA_PLUGIN_LISTING_H

#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

namespace orvanta::extract {

// One plugin's entry of --list, for a person to read: its name, maker and
// input, its outputs with their units and value counts, and its parameters
// with their ranges, defaults and value names, in lines of at most 100
// columns.
class PluginListing
{
public:
    using Output = Vamp::Plugin::OutputDescriptor;

    // The plugin as a default run starts it, on one channel and on two:
    // many plugins know their value counts only once started. Null where it
    // refuses to start.
    struct Started {
        const Vamp::Plugin *mono = nullptr;
        const Vamp::Plugin *stereo = nullptr;
    };

    // The entry of the plugin with that key. shown holds the indexes of the
    // outputs to list, in order; the others are counted in a line of their
    // own.
    static std::string of(const std::string &key, const Vamp::Plugin &plugin, Started started,
                          const std::vector<int> &shown);

    // How many values each feature of an output holds, as its line ends
    // (", 513 values"): "times only" for none; a count that only the start
    // set is a default run's, with the count on two channels where that
    // differs; nothing for a count that varies or is not known.
    static std::string valueCount(const Output &declared, const Output *mono, const Output *stereo);
};

} // namespace orvanta::extract

#endif
