// SPDX-License-Identifier: GPL-2.0-or-later
#include "ShardFiles.h"

#include <algorithm>
#include <filesystem>

namespace orvanta::extract {

namespace ShardFiles {

// Builds per-shard file names by putting the shard's zero-based index and the count before the
// last extension: shard 1 of 3 of "out/a.b.csv" is "out/a.b.shard-1-of-3.csv".
std::string named(const std::string &path, int index, int count)
{
    if (count <= 1) return path;
    const std::filesystem::path p(path);
    const std::string name =
        p.stem().string() + ".shard-" + std::to_string(index) + "-of-" + std::to_string(count) + p.extension().string();
    return (p.parent_path() / name).string();
}

std::vector<std::string> all(const std::string &path, int count)
{
    std::vector<std::string> names;
    // A count of 0 or less still gives one name, the unchanged path.
    for (int i = 0; i < std::max(1, count); ++i) names.push_back(named(path, i, count));
    return names;
}

}

} // namespace orvanta::extract
