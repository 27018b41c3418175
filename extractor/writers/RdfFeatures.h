// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RDF_FEATURES_H
#define ORVANTA_RDF_FEATURES_H

#include <cstdio>
#include <string>

#include "ResultContext.h"

namespace orvanta::extract {

// A recording's results as Turtle in the Audio Features ontology, as Vamp
// hosts write them: the audio file, the signal it encodes and the signal's
// timeline; for each output the transform that made it (plugin, output,
// sizes, rate, version and parameters by the addresses of the plugins'
// descriptions); outputs of one value set per step (curves, grids) as a
// signal feature on a timeline sampled at the step, its values in one
// af:value, every other output as events of a type of its own, each at its
// instant or over its interval, with its values (af:feature) and label.
namespace RdfFeatures {

bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

}

} // namespace orvanta::extract

#endif
