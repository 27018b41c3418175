// SPDX-License-Identifier: GPL-2.0-or-later
// A header of the extractor's report room.
#include "HtmlReport.h"
