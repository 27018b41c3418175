// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TRANSFORM_FILE_H
#define ORVANTA_TRANSFORM_FILE_H

#include <string>
#include <vector>

#include "TransformRequest.h"

namespace orvanta::extract {

// Transforms from a JSON file: a list of objects (or an object whose
// "transforms" member is one), each with "plugin" ("[LIBRARY:]PLUGIN"),
// and optionally "library", "output" or "outputs", "parameters" (an object
// of identifier to number or value name), "block" and "step", "window"
// (the frames' shape for a plugin that takes spectra), "start" and
// "duration" (the part of each recording, in seconds) and "program". Files
// ending in .ttl or .n3 are read as Turtle (TurtleTransforms), and those
// ending in .xml or starting as XML does as Sonic Visualiser's transforms
// (TransformXml).
namespace TransformFile {

bool read(const std::string &path, std::vector<TransformRequest> &requests, std::string &error);
// The requests as such a file's text, which parse reads back as they are.
std::string toJson(const std::vector<TransformRequest> &requests);
bool parse(const std::string &text, const std::string &source, std::vector<TransformRequest> &requests,
           std::string &error);

}

} // namespace orvanta::extract

#endif
