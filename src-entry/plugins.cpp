// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>

#include <vamp-sdk/PluginAdapter.h>
#include <vamp/vamp.h>

#include "OrvantaMetadata.h"
#include "OvPowerCurve.h"
#include "OvChronogram.h"
#include "OvHarmonicSpectrum.h"
#include "RuZazizovev.h"
#include "OvPitchPower.h"
#include "OvPitchPower2.h"
#include "OvPowerSpectrogram.h"
#include "OvPowerscape.h"
#include "OvSilenceFinder.h"
#include "OvSpectralFlatness.h"
#include "OvSpectralFlux.h"
#include "OvSpectralReflux.h"
#include "OvSpectrogramClient.h"
#include "OvSpectrogramFFTW.h"
#include "OvSpectrogramHost.h"
#include "OvSummation.h"

// The entry point is the one place that names every plugin class.
using namespace orvanta::plugins;

// Names the plugin classes in the same order as the adapter table below. The first character has
// to stay '@', because vampGetPluginDescriptor tests it on each call that gets past the version
// check.
static const char pluginSetMarker[] ORVANTA_MARKER =
    "@@VampPluginSet@Apr 21 2016@OvPowerCurve; OvChronogram; OvHarmonicSpectrum; RuZazizovev; "
    "OvPitchPower; OvPitchPower2; OvPowerSpectrogram; OvPowerscape; OvSilenceFinder; "
    "OvSpectralFlatness; OvSpectralFlux; OvSpectralReflux; OvSpectrogramClient; "
    "OvSpectrogramFFTW; OvSpectrogramHost; OvSummation@@";

// One adapter per plugin, in index order: constructed at load in this
// order, destroyed at unload in the reverse order.
static Vamp::PluginAdapter<OvPowerCurve> ovPowerCurveAdapter;
static Vamp::PluginAdapter<OvChronogram> ovChronogramAdapter;
static Vamp::PluginAdapter<OvHarmonicSpectrum> ovHarmonicSpectrumAdapter;
static Vamp::PluginAdapter<RuZazizovev> ruZazizovevAdapter;
static Vamp::PluginAdapter<OvPitchPower> ovPitchPowerAdapter;
static Vamp::PluginAdapter<OvPitchPower2> ovPitchPower2Adapter;
static Vamp::PluginAdapter<OvPowerSpectrogram> ovPowerSpectrogramAdapter;
static Vamp::PluginAdapter<OvPowerscape> ovPowerscapeAdapter;
static Vamp::PluginAdapter<OvSilenceFinder> ovSilenceFinderAdapter;
static Vamp::PluginAdapter<OvSpectralFlatness> ovSpectralFlatnessAdapter;
static Vamp::PluginAdapter<OvSpectralFlux> ovSpectralFluxAdapter;
static Vamp::PluginAdapter<OvSpectralReflux> ovSpectralRefluxAdapter;
static Vamp::PluginAdapter<OvSpectrogramClient> ovSpectrogramClientAdapter;
static Vamp::PluginAdapter<OvSpectrogramFFTW> ovSpectrogramFFTWAdapter;
static Vamp::PluginAdapter<OvSpectrogramHost> ovSpectrogramHostAdapter;
static Vamp::PluginAdapter<OvSummation> ovSummationAdapter;

// The position in this table is the index the host asks for: 0 gives OvPowerCurve, 15 gives
// OvSummation. The pointers own nothing; they refer to the static adapters above, so a new plugin
// needs both an adapter there and an entry here.
static Vamp::PluginAdapterBase *const adapters[] = {
    &ovPowerCurveAdapter,        &ovChronogramAdapter,       &ovHarmonicSpectrumAdapter, &ruZazizovevAdapter,
    &ovPitchPowerAdapter,        &ovPitchPower2Adapter,      &ovPowerSpectrogramAdapter, &ovPowerscapeAdapter,
    &ovSilenceFinderAdapter,     &ovSpectralFlatnessAdapter, &ovSpectralFluxAdapter,     &ovSpectralRefluxAdapter,
    &ovSpectrogramClientAdapter, &ovSpectrogramFFTWAdapter,  &ovSpectrogramHostAdapter,  &ovSummationAdapter,
};

// A Vamp host finds this function by its unmangled name and calls it with rising indexes until it
// gets null. C linkage and default visibility keep that name exported.
extern "C" __attribute__((visibility("default"))) const VampPluginDescriptor *
vampGetPluginDescriptor(unsigned int version, unsigned int index)
{
    // The host passes the Vamp API version it supports; 0 is refused whatever the index.
    if (version < 1) return nullptr;
    // With the marker text as it stands this is false, so nothing is printed.
    if (pluginSetMarker[0] != '@') {
        std::cerr << "This is a dummy statment: " << pluginSetMarker << std::endl;
    }
    // The bound follows the table's length: with sixteen entries, index 16 returns null and ends
    // the host's enumeration.
    if (index >= sizeof(adapters) / sizeof(adapters[0])) return nullptr;
    // The descriptor belongs to the static adapter, so the caller must not free it.
    return adapters[index]->getDescriptor();
}
