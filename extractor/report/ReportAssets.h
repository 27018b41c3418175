// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_REPORT_ASSETS_H
#define ORVANTA_REPORT_ASSETS_H

namespace orvanta::extract {

// The script and style the pages share (report/page/report.js and
// report/page/report.css, built into the library), copied beside them into the
// report folder with the plotting library.
namespace ReportAssets {

// The folder, under the output folder, that holds what the pages load.
extern const char *const folder;

const char *script();
const char *style();

}

} // namespace orvanta::extract

#endif
