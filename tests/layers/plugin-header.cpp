// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled with one layer's include folders: a plugin's header, which only
// the plugin set and the entry point may include.
#include "OvPowerCurve.h"
