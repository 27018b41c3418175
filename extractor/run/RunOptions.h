// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_RUN_OPTIONS_H
#define ORVANTA_RUN_OPTIONS_H

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "Excerpt.h"
#include "FormatTable.h"
#include "NonFiniteSamples.h"
#include "SummarySettings.h"
#include "WriterOptions.h"

namespace orvanta::extract {

// What decides how a run's recordings are analysed and written: the
// output folder, formats, threads, resume rule, summary and samples read.
// Its JSON form is what a cluster's worker is sent with the transforms.
struct RunOptions {
    std::string outputFolder;
    FormatSet formats = FormatTable::defaults();
    int jobs = 1;
    bool force = false;      // redo what is current
    std::string summaryPath; // empty: no corpus summary
    // Summary rows for each recording even without a summary file (a
    // cluster's client writes the summary from its workers' rows).
    bool summaryRows = false;
    NonFiniteSamples::Policy nonFinite = NonFiniteSamples::Policy::Refuse;
    SummarySettings summary;
    Excerpt excerpt;        // --start, --duration
    WriterOptions writing;  // --csv-grids, --linear-axis, the CSV and lab choices
    bool normalise = false; // --normalise: each recording at full scale
    // Recordings given by address are fetched whole into this folder
    // (--url-cache), which keeps at most urlCacheBytes; empty: read as
    // they are served.
    std::string urlCache;
    uint64_t urlCacheBytes = uint64_t(1) << 30;

    bool wantsSummaryRows() const { return summaryRows || !summaryPath.empty(); }
};

// Every field; from_json leaves a field that the JSON lacks as it is and
// throws nlohmann::json::exception for one of the wrong type or an unknown
// format name.
void to_json(nlohmann::json &j, const RunOptions &options);
void from_json(const nlohmann::json &j, RunOptions &options);

} // namespace orvanta::extract

#endif
