// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_TURTLE_TRANSFORMS_H
#define ORVANTA_TURTLE_TRANSFORMS_H

#include <string>
#include <vector>

#include "TransformRequest.h"

namespace orvanta::extract {

// Transforms in the Vamp transform vocabulary (http://purl.org/ontology/vamp/)
// as Turtle or N3, the RDF form in which Vamp hosts save transforms: each
// vamp:Transform with its vamp:plugin (a URI ending in LIBRARY#PLUGIN, or
// a node with a vamp:identifier, its library the vamp:identifier of the
// vamp:PluginLibrary whose vamp:available_plugin it is, else any library
// that has it), optionally a vamp:output (a URI ending in PLUGIN_output_ID, or a node
// with a vamp:identifier), vamp:step_size, vamp:block_size and
// vamp:parameter_binding nodes (a vamp:parameter, as a URI ending in
// PLUGIN_param_ID or a node with a vamp:identifier, and a vamp:value),
// vamp:window_type, vamp:start and vamp:duration (seconds or xsd:duration)
// and vamp:program. Transforms of one plugin that differ only in their
// output run as one.
namespace TurtleTransforms {

// Files ending in .ttl or .n3.
bool isTurtle(const std::string &path);

// The file's transforms in the order they stand there; false with a
// message naming the file and the line otherwise.
bool read(const std::string &path, std::vector<TransformRequest> &requests, std::string &error);

// A file's path as the file: URI Turtle names it by.
std::string fileUri(const std::string &path);

// Transforms as such a file's text, one vamp:Transform per output (one
// for all outputs when it names none), the plugins and outputs by the
// addresses of their descriptions, each with its vamp:identifier: read
// takes it back as it is, and other hosts run every output of it.
std::string write(const std::vector<TransformRequest> &requests);

}

} // namespace orvanta::extract

#endif
