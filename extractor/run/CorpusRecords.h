// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CORPUS_RECORDS_H
#define ORVANTA_CORPUS_RECORDS_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RecordingReport.h"

namespace orvanta::extract {

// What the corpus index lists, so that the index of any run (of any shard)
// shows the whole corpus: the recording pages that completion records
// vouch for, and the failures of every shard.
namespace CorpusRecords {

// The index row of every page that a completion record below the folder
// lists and that is there, ordered by the pages' paths, with the page and
// its overview linked relative to the folder.
nlohmann::json pageRows(const std::string &top);

// The failures the index lists: the run's, in its order, with those that the
// earlier index lists for the other shards of a run split the same way
// (each entry of a split run names its shard, "1/4"), in shard order. An
// interrupted run keeps its shard's earlier failures of recordings it did
// not reach; whatever a run split another way left is dropped.
nlohmann::json failures(const nlohmann::json &earlier, int shardIndex, int shardCount,
                        const std::vector<RecordingReport> &reports);

}

} // namespace orvanta::extract

#endif
