// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CORPUS_DATABASE_H
#define ORVANTA_CORPUS_DATABASE_H

#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

namespace orvanta::extract {

// One SQLite file per output folder that indexes the recordings' results:
// the recordings, the transforms with their provenance, every output that
// is not a grid (events, segments, labels and values as a row per feature;
// a curve as one float32 array per recording and output), where each
// grid lies in the HDF5 files, and the summary rows. The completion
// records and result files stay the source of truth: the database is
// imported from them, a recording at a time in one transaction, so that
// however a run ends it opens and holds only complete recordings; it can
// always be rebuilt from them. One process writes it (the front end).
class CorpusDatabase
{
public:
    static const int schemaVersion = 1;
    // "orvanta-corpus.sqlite" in the output folder; a shard's
    // "orvanta-corpus-2-of-4.sqlite".
    static std::string pathIn(const std::string &outputFolder, int shardIndex = 0, int shardCount = 1);

    CorpusDatabase() = default;
    ~CorpusDatabase();
    CorpusDatabase(const CorpusDatabase &) = delete;
    CorpusDatabase &operator=(const CorpusDatabase &) = delete;

    // Opens the file, creating it with the current schema; one of an older
    // schema is brought up to date, one of a newer schema or none is
    // refused with the reason.
    bool open(const std::string &path, std::string &error);
    void close();
    bool isOpen() const { return m_db != nullptr; }

    // Imports the recording whose completion record this is (in the output
    // folder the database indexes), replacing what it held of it, unless it
    // holds this record already. False with the reason when the record or
    // its results cannot be read; the database is then as it was.
    bool importRecord(const std::string &outputFolder, const std::string &recordPath, std::string &error);
    // A recording that gave no result, with the reason.
    // Folder and stem name its results as they would be.
    bool recordFailure(const std::string &folder, const std::string &stem, const std::string &path,
                       const std::string &reason, std::string &error);

    // A value of the meta table ("" when absent), and setting one.
    std::string meta(const std::string &key);
    bool setMeta(const std::string &key, const std::string &value, std::string &error);

    // The recordings by their results' names ("FOLDER/STEM", "STEM" at
    // the top), which are one per recording in an output folder, in order.
    std::vector<std::string> names();
    // The name of the results of a recording in the folder below the
    // output folder ("" for the top).
    static std::string nameOf(const std::string &folder, const std::string &stem);
    // Removes recordings (and all they hold) by name.
    bool prune(const std::vector<std::string> &names, std::string &error);

    // A database made afresh from every completion record below the folder,
    // written under a temporary name and renamed over databasePath.
    static bool rebuild(const std::string &outputFolder, const std::string &databasePath, size_t &imported,
                        std::string &error);
    // The recordings of the shards' databases in one, written whole.
    static bool merge(const std::vector<std::string> &shards, const std::string &into, std::string &error);

private:
    bool execute(const std::string &sql, std::string &error);
    bool createSchema(std::string &error);
    bool checkSchema(std::string &error);
    bool removeRows(const std::vector<std::string> &names, std::string &error);
    // Closes a database made under the temporary name of final and renames
    // it over final; false with the reason (the temporary file removed).
    bool closeInto(const std::string &final, std::string &error);
    // The summary rows of the recording of this id, as a record holds them.
    bool insertSummary(long long id, const std::vector<std::string> &rows);
    bool importLocked(const std::string &outputFolder, const std::string &recordPath, std::string &error);

    sqlite3 *m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace orvanta::extract

#endif
