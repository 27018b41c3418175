// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_WINDOW_SHAPE_H
#define ORVANTA_WINDOW_SHAPE_H

#include <string>

#include <vamp-hostsdk/PluginInputDomainAdapter.h>

namespace orvanta::extract {

// The windows a host can give the frames of a plugin that takes spectra,
// by the names Vamp hosts save them with ("hanning", "blackman-harris").
namespace WindowShape {

using Type = Vamp::HostExt::PluginInputDomainAdapter::WindowType;

// The shape a name stands for, as the canonical name ("hann" and "hanning"
// are one); false for a name no shape has.
bool canonical(const std::string &name, std::string &shape);

// The adapter's type for a canonical name; Hann for an empty one.
Type typeOf(const std::string &shape);

// Every name, for messages.
std::string names();

}

} // namespace orvanta::extract

#endif
