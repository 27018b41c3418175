// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_SETTINGS_H
#define ORVANTA_TRANSFORM_SETTINGS_H

#include <map>
#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

#include "Transform.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// What a request asks of the plugin it names, read against the plugin's
// own descriptors into the transform: the outputs, the parameters' values,
// and the sizes (block, step, and sample-count parameters given as
// durations, which become samples at each recording's rate). Each returns
// false with a message that names the valid choices.
class TransformSettings
{
public:
    // The outputs wanted by identifier, every output for none.
    static bool readOutputs(const Vamp::Plugin &plugin, const std::vector<std::string> &wanted, Transform &t,
                            std::string &error);

    // Every parameter's default, then the given values: numbers, value
    // names, or durations for a parameter in ms or seconds. A duration for a
    // parameter in samples is a size: it counts as given, and readSizes
    // reads it.
    static bool readParameters(const Vamp::Plugin &plugin, const std::map<std::string, std::string> &given,
                               Transform &t, std::string &error);

    // The block and step (a number of samples or a duration), the working
    // rate, the sample-count parameters given as durations, the window, the
    // part of the recording and the program.
    static bool readSizes(const Vamp::Plugin &plugin, const TransformRequest &request, Transform &t,
                          std::string &error);

    // The descriptor of the parameter with this identifier, or null.
    static const Vamp::Plugin::ParameterDescriptor *descriptorOf(const Vamp::Plugin::ParameterList &parameters,
                                                                 const std::string &id);

    // A parameter's range as messages and listings give it, with its value
    // names ("0 to 2 (0 = no, 1 = yes, 2 = auto)"), but for empty names and
    // names that are their own value.
    static std::string describeRange(const Vamp::Plugin::ParameterDescriptor &p);

    // Names as a message lists them: separated by commas, "(none)" for none.
    static std::string listed(const std::vector<std::string> &items);
};

} // namespace orvanta::extract

#endif
