// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_DATABASE_COMMANDS_H
#define ORVANTA_DATABASE_COMMANDS_H

#include <string>
#include <vector>

#include "CorpusDatabase.h"
#include "ExtractOptions.h"
#include "ProgressReport.h"
#include "Recording.h"

namespace orvanta::extract {

// What the command line does with the corpus database: a run's database
// opened, the recordings that left the corpus told (or pruned), the run's
// speed kept for the next dry run; --rebuild-database and
// --merge-databases.
namespace DatabaseCommands {

// The run's database (a shard's own); false with the reason.
bool open(const ExtractOptions &options, CorpusDatabase &database, std::string &error);

// After a whole (unsharded) run: the recordings the database holds that
// are no longer among the inputs, removed with --prune-database, else told.
void departed(const ExtractOptions &options, CorpusDatabase &database, const std::vector<Recording> &recordings,
              ProgressReport &progress);

// Seconds of wall time per second of audio that the plugins took, kept in
// the database's meta table for estimates ("" when nothing ran).
void keepSpeed(CorpusDatabase &database, double audioSeconds, double elapsedSeconds);
double keptSpeed(const std::string &outputFolder);

// --rebuild-database and --merge-databases: what they tell, or false with
// the reason.
bool answer(const ExtractOptions &options, std::string &text, std::string &error);

}

} // namespace orvanta::extract

#endif
