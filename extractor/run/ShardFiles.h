// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_SHARD_FILES_H
#define ORVANTA_SHARD_FILES_H

#include <string>
#include <vector>

namespace orvanta::extract {

// The names of corpus-level files that each shard of a run writes for
// itself, so that shards running at the same time never replace each
// other's: "summary.csv" of shard 0 of 2 is "summary.shard-0-of-2.csv".
// A run that is not split keeps the name as it is.
namespace ShardFiles {

std::string named(const std::string &path, int index, int count);

// The files of every shard of a run split count ways, in shard order.
std::vector<std::string> all(const std::string &path, int count);

}

} // namespace orvanta::extract

#endif
