// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled with one layer's include folders: a framework header, which the
// framework, the plugins and the entry point may include, the extractor not.
#include "OrvantaFft.h"
