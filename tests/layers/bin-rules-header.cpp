// SPDX-License-Identifier: GPL-2.0-or-later
// Compiled with the bin rules' include folder alone: the rules stand below
// the framework and the extractor and need neither.
#include "OrvantaBinRules.h"
