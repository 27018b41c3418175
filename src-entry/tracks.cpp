// SPDX-License-Identifier: GPL-2.0-or-later
#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "OvOnsetTimes.h"

// The entry point of the project's own plugins: it names every plugin
// class of the library.
using namespace orvanta::plugins;

// One adapter per plugin, in index order.
static Vamp::PluginAdapter<OvOnsetTimes> ovOnsetTimesAdapter;

static Vamp::PluginAdapterBase *const adapters[] = {
    &ovOnsetTimesAdapter,
};

extern "C" __attribute__((visibility("default"))) const VampPluginDescriptor *
vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    if (version < 1) return nullptr;
    if (index >= sizeof(adapters) / sizeof(adapters[0])) return nullptr;
    return adapters[index]->getDescriptor();
}
