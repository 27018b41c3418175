// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_XML_H
#define ORVANTA_TRANSFORM_XML_H

#include <string>
#include <vector>

#include "TransformRequest.h"

namespace orvanta::extract {

// Transforms as Sonic Visualiser saves them: a <transform> element whose id
// is "vamp:LIBRARY:PLUGIN:OUTPUT", with stepSize, blockSize (0: the
// plugin's choice), windowType, startTime, duration (0: to the end),
// program, pluginVersion and sampleRate (the rate of the recording it was
// saved with: each recording runs at its own), and a <parameter name value>
// element for each parameter set. A file may hold several, within any
// element; those of one plugin that differ only in the output run as one.
namespace TransformXml {

// Files ending in .xml, or text that starts as XML does.
bool isXml(const std::string &path, const std::string &text);

bool parse(const std::string &text, const std::string &source, std::vector<TransformRequest> &requests,
           std::string &error);

}

} // namespace orvanta::extract

#endif
