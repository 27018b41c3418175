#ifndef ORVANTA_JSON_FORMAT_H
#define ORVANTA_JSON_FORMAT_H

#include <cstdio>
#include <string>
#include <vector>

#include "RecordingResult.h"
#include "Transform.h"

// One recording's document: every output's features and what makes the
// result reproducible (the audio, each plugin and its settings, the
// extractor's version).
namespace JsonFormat {

void write(FILE *out, const RecordingResult &result, const std::vector<Transform> &transforms,
           const std::string &extractorVersion);

// A JSON string literal.
std::string quoted(const std::string &text);

}

#endif
