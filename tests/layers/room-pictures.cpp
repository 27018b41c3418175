// SPDX-License-Identifier: GPL-2.0-or-later
// A header of the extractor's pictures room.
#include "Canvas.h"
