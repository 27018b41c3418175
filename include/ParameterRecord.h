// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PARAMETER_RECORD_H
#define ORVANTA_PARAMETER_RECORD_H

#include <map>
#include <string>
#include <vector>

#include <vamp-sdk/PluginBase.h>

namespace orvanta {

// The parameter values of one plugin instance, built lazily from the
// plugin's descriptors. A plain record: copying it copies every member.
struct ParameterRecord {
    bool initialised = false;
    std::vector<Vamp::PluginBase::ParameterDescriptor> descriptors;
    std::vector<double> values;
    std::map<std::string, int> names;
    std::vector<bool> modified;
    std::vector<bool> frozen;
};

} // namespace orvanta

#endif
