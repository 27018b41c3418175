// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SIZE_PARAMETERS_H
#define ORVANTA_SIZE_PARAMETERS_H

#include <string>

#include <vamp-hostsdk/Plugin.h>

#include "PluginCatalog.h"
#include "Transform.h"

namespace orvanta::extract {

// Parameters that set a plugin's block or step size (its preferred size
// follows them), given beside an explicit block or step size: the two must
// agree, or the user cannot tell which one made the result.
namespace SizeParameters {

// Finds which of the given parameters the plugin's preferred block or step
// size follows at the values given (one given at its default as much as
// any other), and records them in the transform; where the user gave that size too, checks that both agree at
// 44100 Hz. False with a message naming both when they do not.
bool find(PluginCatalog &catalog, Transform &transform, std::string &error);

// The same check at a recording's rate, on its instance with the
// parameters set, for the block and step it is about to run with.
bool agree(const Transform &transform, Vamp::Plugin &plugin, size_t block, size_t step, int rate, std::string &error);

// The value a given parameter is set to at a rate: a duration of a
// parameter counted in samples becomes samples (as a step or a transform
// size, by what the parameter sets), clamped into the parameter's range
// so that every rate runs. The note, when not null, says what became of
// the duration.
float valueAt(const Transform &transform, const Vamp::Plugin::ParameterDescriptor &parameter, int rate,
              std::string *note = nullptr);

// What a duration given for a size became at a rate, for the adjustments:
// "step: 10 ms is 441 samples at 44100 Hz", with the reason for a fast
// transform size.
std::string durationNote(const std::string &size, double seconds, double samples, int rate, bool fast);

}

} // namespace orvanta::extract

#endif
