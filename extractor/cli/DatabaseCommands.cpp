// SPDX-License-Identifier: GPL-2.0-or-later
#include "DatabaseCommands.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "NumberText.h"

namespace orvanta::extract {

namespace fs = std::filesystem;

namespace DatabaseCommands {

// Ties the command line to the corpus database of an output folder. With a run's database open,
// its recordings can be compared with the inputs and its speed stored as a meta row, which
// keptSpeed reads back from the unsharded file. The maintenance actions work on a folder instead:
// they make the one corpus file anew, from the result records or from the shard files found by
// name, and return a line to print. Failures come back as false with a text, except for the speed,
// whose loss is ignored.
bool open(const ExtractOptions &options, CorpusDatabase &database, std::string &error)
{
    const std::string path = CorpusDatabase::pathIn(options.run.outputFolder, options.shardIndex, options.shardCount);
    if (database.open(path, error)) return true;
    error = "the corpus database " + error;
    return false;
}

void departed(const ExtractOptions &options, CorpusDatabase &database, const std::vector<Recording> &recordings,
              ProgressReport &progress)
{
    // A shard's inputs are only part of the corpus, so absence from them does not show that a
    // recording is gone.
    if (options.shardCount > 1) return;
    std::set<std::string> present;
    for (const Recording &r : recordings) present.insert(CorpusDatabase::nameOf(r.relative, r.stem));
    std::vector<std::string> gone;
    for (const std::string &name : database.names()) {
        if (!present.count(name)) gone.push_back(name);
    }
    if (gone.empty()) return;
    const std::string path = CorpusDatabase::pathIn(options.run.outputFolder);
    const std::string count = std::to_string(gone.size()) + (gone.size() == 1 ? " recording" : " recordings");
    if (!options.pruneDatabase) {
        progress.notice(path, count + " no longer among the inputs (--prune-database removes them)");
        return;
    }
    std::string error;
    if (database.prune(gone, error)) progress.notice(path, count + " no longer among the inputs removed");
    else progress.notice(path, "cannot remove the recordings no longer among the inputs: " + error);
}

void keepSpeed(CorpusDatabase &database, double audioSeconds, double elapsedSeconds)
{
    // Leaves the speed of an earlier run in place when nothing was timed. Otherwise 90 s spent on
    // 1800 s of audio are kept as 0.05.
    if (!database.isOpen() || audioSeconds <= 0 || elapsedSeconds <= 0) return;
    std::string ignored;
    database.setMeta("seconds_per_audio_second", NumberText::shortest(elapsedSeconds / audioSeconds), ignored);
}

double keptSpeed(const std::string &outputFolder)
{
    const std::string path = CorpusDatabase::pathIn(outputFolder);
    std::error_code ec;
    // CorpusDatabase::open creates a missing file, so without this test asking for the speed would
    // leave an empty database behind.
    if (!fs::exists(path, ec)) return 0;
    CorpusDatabase database;
    std::string ignored;
    if (!database.open(path, ignored)) return 0;
    // A key that was never set reads as "", which atof turns into 0, the same answer as for a
    // missing database.
    return std::atof(database.meta("seconds_per_audio_second").c_str());
}

namespace {

// The shards' databases in a folder, in shard order.
std::vector<std::string> shardDatabases(const std::string &folder)
{
    const std::regex name("orvanta-corpus-([0-9]+)-of-([0-9]+)\\.sqlite");
    std::vector<std::pair<std::pair<int, int>, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::smatch m;
        const std::string file = it->path().filename().string();
        if (std::regex_match(file, m, name)) {
            // The shard count comes first in the key, then the index, both as numbers: 2-of-12
            // sorts before 10-of-12. The order matters to merge, where a later shard replaces a
            // recording that an earlier one also holds.
            found.push_back({{std::stoi(m[2]), std::stoi(m[1])}, it->path().string()});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (const auto &f : found) paths.push_back(f.second);
    return paths;
}

}

bool answer(const ExtractOptions &options, std::string &text, std::string &error)
{
    const std::string &folder = options.databaseFolder;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        error = "no output folder " + folder;
        return false;
    }
    const std::string into = CorpusDatabase::pathIn(folder);
    if (options.action == ExtractOptions::Action::RebuildDatabase) {
        size_t imported = 0;
        if (!CorpusDatabase::rebuild(folder, into, imported, error)) return false;
        text = into + ": " + std::to_string(imported) + " recordings from their results\n";
        return true;
    }
    const std::vector<std::string> shards = shardDatabases(folder);
    if (shards.empty()) {
        error = "no shard databases (orvanta-corpus-I-of-N.sqlite) in " + folder;
        return false;
    }
    if (!CorpusDatabase::merge(shards, into, error)) return false;
    // Counted from the finished file, since a recording held by two shards is there once.
    CorpusDatabase merged;
    if (!merged.open(into, error)) return false;
    text = into + ": " + std::to_string(merged.names().size()) + " recordings from " + std::to_string(shards.size())
           + " shard databases\n";
    return true;
}

}

} // namespace orvanta::extract
