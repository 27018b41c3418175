// SPDX-License-Identifier: GPL-2.0-or-later
#include "ReportAssets.h"

// The files of report/, built into the library as character arrays.
#include "ReportFiles.h"

namespace orvanta::extract {

namespace ReportAssets {

const char *const folder = ".orvanta-report";

const char *script() { return ReportFiles::reportJs; }

const char *style() { return ReportFiles::reportCss; }

}

} // namespace orvanta::extract
