// SPDX-License-Identifier: GPL-2.0-or-later
#include "Decibels.h"

#include <strings.h>

#include "BinAxis.h"

namespace orvanta::extract {

namespace Decibels {

namespace {

const std::string ownLibrary = "orvanta-plugins";

bool unitIsDecibels(const std::string &unit)
{
    for (const char *name : {"dB", "dBFS", "decibels"}) {
        if (strcasecmp(unit.c_str(), name) == 0) return true;
    }
    return false;
}

bool compressed(const std::map<std::string, float> &parameters)
{
    const auto found = parameters.find("compress");
    return found == parameters.end() || found->second != 0;
}

}

bool levels(const OutputResult &o, const std::map<std::string, float> &parameters)
{
    if (unitIsDecibels(o.descriptor.unit)) return true;
    if (!o.transform || o.transform->library != ownLibrary) return false;
    const std::string &plugin = o.transform->plugin;
    // Row j of the powerscape is the level of 2j+1 blocks' mean power.
    if (plugin == "ovpowerscape") return true;
    // A spectrogram of named transform bins gives their levels unless compressed.
    const bool binSpectrogram = !BinAxis::namedTransformBins(o.descriptor).empty();
    return binSpectrogram && o.descriptor.identifier == "spectrogram" && !compressed(parameters);
}

}

} // namespace orvanta::extract
