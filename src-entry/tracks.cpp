// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>

#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "OrvantaMetadata.h"
#include "OvOnsetTimes.h"
#include "OvPitchTrack.h"

// The entry point of the project's own plugins beside the sixteen: it names
// every plugin class of the library, one adapter each, in index order.
using namespace orvanta::plugins;

static const char trackSetMarker[] ORVANTA_MARKER = "@@VampPluginSet@Dec 21 2026@OvOnsetTimes; OvPitchTrack@@";

static Vamp::PluginAdapter<OvOnsetTimes> ovOnsetTimesAdapter;
static Vamp::PluginAdapter<OvPitchTrack> ovPitchTrackAdapter;

static Vamp::PluginAdapterBase *const adapters[] = {
    &ovOnsetTimesAdapter,
    &ovPitchTrackAdapter,
};

extern "C" __attribute__((visibility("default"))) const VampPluginDescriptor *
vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1) return nullptr;
    if (trackSetMarker[0] != '@') std::cerr << trackSetMarker << std::endl;
    if (index >= sizeof(adapters) / sizeof(adapters[0])) return nullptr;
    return adapters[index]->getDescriptor();
}
