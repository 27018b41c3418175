// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CORPUS_REPORT_H
#define ORVANTA_CORPUS_REPORT_H

#include <string>
#include <vector>

#include "ExtractOptions.h"
#include "RecordingReport.h"

namespace orvanta::extract {

// The corpus's page, index.html at the top of the results, rebuilt at the
// end of every run with its data in index-data.js beside it (a script, which
// opens from file:// too; the page shows its rows a page at a time, so that
// it opens at any size): one row per recording page that a completion record
// under the output folder lists (so recordings that were up to date, and
// other shards', are there too, and a page a later run removed is not),
// sortable, with the overview as a thumbnail; the recordings that failed
// with their reasons, each shard's as it kept them; the summary (every
// shard's) when there is one. Beside it the report folder receives the
// plotting library and the pages' script, so that every page opens from
// the disk. A run that writes no pages, over a folder that holds none,
// leaves no index (and removes one that an earlier run left).
namespace CorpusReport {

// summaryFiles: the run's summary, or every shard's in a split run;
// reports: the run's failures and outcomes, in its order. False with a
// reason when the plotting library is missing or a file cannot be written.
bool write(const ExtractOptions &settings, const std::vector<std::string> &summaryFiles,
           const std::vector<RecordingReport> &reports, std::string &error);

// Where the plotting library is read from.
std::string libraryFolder();

}

} // namespace orvanta::extract

#endif
