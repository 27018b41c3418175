// SPDX-License-Identifier: GPL-2.0-or-later
// A header of the extractor's database room.
#include "CorpusDatabase.h"
