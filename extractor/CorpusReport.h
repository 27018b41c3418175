// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CORPUS_REPORT_H
#define ORVANTA_CORPUS_REPORT_H

#include <string>
#include <vector>

#include "Extractor.h"

namespace orvanta::extract {

// The corpus's page, index.html at the top of the results, written at the
// end of every run that writes pages: one row per recording page found
// under the output folder (so recordings that were up to date, and other
// shards', are there too), sortable, with the overview as a thumbnail;
// the recordings that failed with their reasons; the summary when there
// is one. Beside it the report folder receives the plotting library and
// the pages' script, so that every page opens from the disk.
namespace CorpusReport {

// Nothing to do when the formats hold no html. False with a reason when
// the plotting library is missing or a file cannot be written.
bool write(const Extractor::Options &options, const std::vector<Extractor::Report> &reports, std::string &error);

// Where the plotting library is read from.
std::string libraryFolder();

}

} // namespace orvanta::extract

#endif
