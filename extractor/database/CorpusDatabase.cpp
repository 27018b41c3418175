// SPDX-License-Identifier: GPL-2.0-or-later
#include "CorpusDatabase.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "CompletionRecord.h"
#include "NumberText.h"
#include "OutputKind.h"
#include "StoredResult.h"

namespace orvanta::extract {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The tables, as README.md describes them. A curve's times are
// start + i × step unless times_f64 holds them; the arrays are
// little-endian IEEE floats.
const char *schemaSql = R"(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE recordings(
  id INTEGER PRIMARY KEY, path TEXT NOT NULL, folder TEXT NOT NULL, stem TEXT NOT NULL,
  rate INTEGER, channels INTEGER, frames INTEGER, duration REAL, start REAL, checksum TEXT,
  status TEXT NOT NULL, reason TEXT, fingerprint TEXT, made TEXT, record TEXT, results TEXT, UNIQUE(folder, stem));
CREATE TABLE transforms(
  recording_id INTEGER NOT NULL, name TEXT NOT NULL, library TEXT, plugin TEXT, plugin_name TEXT,
  plugin_version INTEGER, library_path TEXT, parameters TEXT, block INTEGER, step INTEGER, adjustments TEXT,
  PRIMARY KEY(recording_id, name));
CREATE TABLE outputs(
  recording_id INTEGER NOT NULL, transform TEXT NOT NULL, output TEXT NOT NULL, name TEXT, unit TEXT,
  kind TEXT, bins INTEGER, features INTEGER, labelled INTEGER, stored_in TEXT, file TEXT, hdf5_group TEXT,
  PRIMARY KEY(recording_id, transform, output));
CREATE TABLE features(
  recording_id INTEGER NOT NULL, transform TEXT NOT NULL, output TEXT NOT NULL, n INTEGER NOT NULL,
  time REAL, duration REAL, value REAL, value_count INTEGER, values_f32 BLOB, label TEXT);
CREATE INDEX features_by_output ON features(transform, output, recording_id, n);
CREATE INDEX features_by_recording ON features(recording_id);
CREATE TABLE curves(
  recording_id INTEGER NOT NULL, transform TEXT NOT NULL, output TEXT NOT NULL, count INTEGER,
  start REAL, step REAL, times_f64 BLOB, values_f32 BLOB, PRIMARY KEY(recording_id, transform, output));
CREATE TABLE summary(
  recording_id INTEGER NOT NULL, plugin TEXT, output TEXT, "column" TEXT, start REAL, "end" REAL,
  count INTEGER, mean REAL, weighted_mean REAL, sd REAL, min REAL, median REAL, max REAL,
  below_minus120db INTEGER, mode REAL, sum REAL, variance REAL);
CREATE INDEX summary_by_output ON summary(plugin, output, recording_id);
CREATE INDEX summary_by_recording ON summary(recording_id);
)";

// Keeps the results of a corpus in one SQLite file: a row for each recording and, under its id,
// rows for its transforms, outputs, features, curves and summary. A completion record and the HDF5
// file it lists are turned into these rows, replacing what the recording had before. importRecord,
// recordFailure and prune take m_mutex and begin the transaction that the helpers beneath them
// rely on. rebuild and merge fill a temporary database instead and rename it over the final one at
// the end.
const char *childTables[] = {"transforms", "outputs", "features", "curves", "summary"};

// A prepared statement finalized at the end of its scope.
class Statement
{
public:
    // SQL that cannot be prepared leaves m_s null. The constructor reports nothing, so a caller
    // learns of it from ok() or from a step() that returns false.
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_s, nullptr); }
    ~Statement() { sqlite3_finalize(m_s); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    bool ok() const { return m_s != nullptr; }
    // Parameters count from 1, like ?1, while column() counts from 0. SQLITE_TRANSIENT makes
    // SQLite copy the bytes during the call, so a temporary such as the result of parametersText
    // may be passed.
    Statement &text(int i, const std::string &t)
    {
        sqlite3_bind_text(m_s, i, t.c_str(), int(t.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement &integer(int i, long long v)
    {
        sqlite3_bind_int64(m_s, i, v);
        return *this;
    }
    // NaN and the empty text of a summary field are NULL.
    Statement &real(int i, double v)
    {
        if (std::isnan(v)) sqlite3_bind_null(m_s, i);
        else sqlite3_bind_double(m_s, i, v);
        return *this;
    }
    Statement &null(int i)
    {
        sqlite3_bind_null(m_s, i);
        return *this;
    }
    Statement &blob(int i, const std::vector<unsigned char> &b)
    {
        sqlite3_bind_blob(m_s, i, b.data(), int(b.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // Runs it once; true when it is done or gave a row.
    bool step()
    {
        // A SELECT that finds nothing still returns true here, so a query needs row() as well;
        // false is left for errors such as a broken constraint or a database that stays locked.
        const int rc = sqlite3_step(m_s);
        m_row = rc == SQLITE_ROW;
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }
    bool row() const { return m_row; }
    // NULL and the empty text both read as "", and a number reads as its decimal text.
    std::string column(int i) const
    {
        const unsigned char *t = sqlite3_column_text(m_s, i);
        return t ? reinterpret_cast<const char *>(t) : "";
    }
    // Has to come between a step and the next bindings, which SQLite refuses on a statement still
    // in use. sqlite3_reset alone keeps the old values; clearing them makes a parameter that is
    // left unbound NULL, so that a feature without a label does not take the label of the one
    // before.
    void reset()
    {
        sqlite3_reset(m_s);
        sqlite3_clear_bindings(m_s);
    }

private:
    sqlite3_stmt *m_s = nullptr;
    bool m_row = false;
};

// Little-endian bytes of floats, whatever the machine's order.
template <typename Float, typename Bits>
void appendLittleEndian(std::vector<unsigned char> &out, Float value)
{
    // Bits must be an unsigned type as wide as Float, since that many bytes are copied. 1.0f has
    // the bits 0x3F800000 and is appended as 00 00 80 3F.
    Bits bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t b = 0; b < sizeof bits; ++b) out.push_back(static_cast<unsigned char>(bits >> (8 * b)));
}

double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec / 1e9; }

// Parameter values as JSON, each the shortest text of its single-precision
// value (0.9, not 0.8999999761581421), as the JSON results write them.
std::string parametersText(const std::map<std::string, float> &parameters)
{
    std::string text = "{";
    for (const auto &p : parameters) {
        // A text longer than the opening brace already holds an entry, so a comma is due. The key
        // goes through json to be quoted and escaped, and the map's sorted order gives equal
        // parameters equal text.
        text += (text.size() > 1 ? ", " : "") + json(p.first).dump() + ": " + NumberText::shortest(p.second);
    }
    return text + "}";
}

// The fields of one CSV row as the summary writes it.
std::vector<std::string> csvFields(const std::string &row)
{
    // Begins with one empty field, so an empty row gives one field and a comma at the end gives an
    // empty last one. The row "a,""b""",2 gives the two fields a,"b" and 2.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            // Two quotes inside a quoted field stand for one; ++i steps over the second, which
            // would otherwise end the field.
            if (c == '"' && i + 1 < row.size() && row[i + 1] == '"') fields.back() += row[++i];
            else if (c == '"') quoted = false;
            else fields.back() += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

double number(const std::string &field)
{
    if (field.empty()) return std::nan("");
    char *end = nullptr;
    const double v = std::strtod(field.c_str(), &end);
    // The whole field has to be a number: "12.5" gives 12.5, but "12.5x" gives NaN, which
    // Statement::real stores as NULL.
    return end && *end == '\0' ? v : std::nan("");
}

std::string kindName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Events:
        return "events";
    case OutputKind::Segments:
        return "segments";
    case OutputKind::Curve:
        return "curve";
    case OutputKind::Pitch:
        return "pitch";
    case OutputKind::Values:
        return "values";
    case OutputKind::Grid:
        return "grid";
    }
    return "values";
}

// When a file was last changed, as ISO 8601 UTC, and a stamp that changes
// with every rewrite of it.
bool stampOf(const std::string &path, std::string &made, std::string &stamp)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    char text[32];
    std::tm utc{};
    gmtime_r(&info.st_mtim.tv_sec, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    made = text;
    // 1200 bytes changed at 5 s and 7 ns give "1200 5.7". The nanoseconds are not padded, so
    // stamps can be compared for equality but not for order.
    stamp = std::to_string(static_cast<long long>(info.st_size)) + " "
            + std::to_string(static_cast<long long>(info.st_mtim.tv_sec)) + "."
            + std::to_string(static_cast<long long>(info.st_mtim.tv_nsec));
    return true;
}

// A regular curve's times are start + i × step to the nanosecond.
bool regularTimes(const OutputResult &o, double &start, double &step)
{
    const size_t n = o.features.size();
    start = n ? seconds(o.features[0].timestamp) : 0;
    // Taken from the first and last times, so that rounding does not add up along the curve: five
    // features from 0 to 0.04 s give 0.04 / 4 = 0.01. A single feature has step 0 and no feature
    // has start 0 too; both count as regular.
    step = n > 1 ? (seconds(o.features[n - 1].timestamp) - start) / double(n - 1) : 0;
    for (size_t i = 0; i < n; ++i) {
        // Timestamps are whole nanoseconds, so a rebuilt time within half of one rounds back to
        // the original. A single feature further off makes the caller store the times of the whole
        // curve.
        if (std::fabs(seconds(o.features[i].timestamp) - (start + double(i) * step)) > 0.5e-9) return false;
    }
    return true;
}

}

CorpusDatabase::~CorpusDatabase() { close(); }

// The index counts from 0 and the name from 1: index 0 of 4 gives orvanta-corpus-1-of-4.sqlite.
// DatabaseCommands finds shard files by this pattern, so the two have to change together.
std::string CorpusDatabase::pathIn(const std::string &outputFolder, int shardIndex, int shardCount)
{
    const std::string name = shardCount > 1 ? "orvanta-corpus-" + std::to_string(shardIndex + 1) + "-of-"
                                                  + std::to_string(shardCount) + ".sqlite"
                                            : "orvanta-corpus.sqlite";
    return (fs::path(outputFolder) / name).string();
}

void CorpusDatabase::close()
{
    if (m_db) sqlite3_close(m_db);
    // Makes a second call do nothing, as when the destructor follows an explicit close.
    m_db = nullptr;
}

bool CorpusDatabase::execute(const std::string &sql, std::string &error)
{
    char *message = nullptr;
    // sqlite3_exec runs the statements in turn and stops at the first that fails, which can leave
    // a BEGIN in force; the caller then has to roll back or close. No lock is taken here, since
    // callers may hold m_mutex already.
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(m_db);
    sqlite3_free(message);
    return false;
}

bool CorpusDatabase::open(const std::string &path, std::string &error)
{
    close();
    // A missing file is created, so a caller that only wants to look has to test for it first.
    if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        error = "cannot open the database " + path + ": " + (m_db ? sqlite3_errmsg(m_db) : "out of memory");
        // SQLite can hand back a connection even when opening fails; it holds the message read
        // above and still has to be closed.
        close();
        return false;
    }
    // A statement that meets another connection's lock is tried again for up to 10 seconds before
    // it fails.
    sqlite3_busy_timeout(m_db, 10000);
    // Readers (pandas, sqlite3) see the last complete recording while a run
    // writes; a kill leaves a log that the next open rolls back or forward.
    std::string why;
    // The schema first: a file that is refused is left as it was.
    if (!checkSchema(why) || !execute("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", why)) {
        error = path + ": " + why;
        close();
        return false;
    }
    return true;
}

bool CorpusDatabase::createSchema(std::string &error)
{
    // One transaction for the tables and their version: if it is cut short, the file still has no
    // tables and the next open makes them from the start.
    return execute(std::string("BEGIN;") + schemaSql + "INSERT INTO meta VALUES('schema_version', '"
                       + std::to_string(schemaVersion) + "'); INSERT INTO meta VALUES('made_by', 'orvanta-extract');"
                       + "COMMIT;",
                   error);
}

bool CorpusDatabase::checkSchema(std::string &error)
{
    // Opening does not read the file's content, so this first query is what finds out that a file
    // is no database.
    Statement tables(m_db, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    if (!tables.ok() || !tables.step()) {
        error = std::string("not an SQLite database: ") + sqlite3_errmsg(m_db);
        return false;
    }
    // A file without tables is new. One with tables but no version belongs to something else and
    // is refused below, not filled.
    if (tables.column(0) == "0") return createSchema(error);
    Statement version(m_db, "SELECT value FROM meta WHERE key = 'schema_version'");
    // ok() is false when there is no meta table, row() when the table has no version in it.
    if (!version.ok() || !version.step() || !version.row()) {
        error = "not a corpus database of orvanta-extract (no schema version)";
        return false;
    }
    // Text that is no number becomes 0 and is refused below along with versions under 1.
    const int found = std::atoi(version.column(0).c_str());
    if (found > schemaVersion) {
        error = "made by a newer orvanta-extract (schema " + std::to_string(found) + "; this one reads up to "
                + std::to_string(schemaVersion) + ")";
        return false;
    }
    // An older schema is migrated here, a step a version, in one
    // transaction; version 1 is the first.
    if (found < 1) {
        error = "schema version " + version.column(0) + " is unknown: rebuild it with --rebuild-database";
        return false;
    }
    return true;
}

bool CorpusDatabase::importRecord(const std::string &outputFolder, const std::string &recordPath, std::string &error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) {
        error = "the database is not open";
        return false;
    }
    // IMMEDIATE takes the write lock now, so any wait for another writer happens here and not
    // halfway through the rows.
    if (!execute("BEGIN IMMEDIATE", error)) return false;
    if (!importLocked(outputFolder, recordPath, error)) {
        // A text of its own for the rollback keeps the reason for the failed import in error.
        std::string ignored;
        execute("ROLLBACK", ignored);
        return false;
    }
    return execute("COMMIT", error);
}

// Expects importRecord's lock and transaction, and relies on its rollback when it returns false
// after some rows are written. An unchanged record ends it early, a record whose results are the
// same replaces the summary alone, and anything else removes the recording and inserts it again
// from the stored result.
bool CorpusDatabase::importLocked(const std::string &outputFolder, const std::string &recordPath, std::string &error)
{
    CompletionRecord record;
    std::string made, stamp;
    if (!CompletionRecord::read(recordPath, record) || !stampOf(recordPath, made, stamp)) {
        error = "cannot read " + recordPath;
        return false;
    }
    const fs::path recordFile(recordPath);
    const std::string name = recordFile.filename().string();
    // Takes off the leading dot and the ending: ".take1.done" has 11 characters, and 11 - 5 - 1 =
    // 5 of them from position 1 give "take1". The caller has to pass a name of this form.
    const std::string stem = name.substr(1, name.size() - std::strlen(".done") - 1);
    const std::string folder = recordFile.parent_path().lexically_relative(outputFolder).generic_string();
    const std::string hdf5Name = stem + ".h5";
    // The record's own list decides, not what happens to lie in the folder.
    const bool withHdf5 = std::find(record.files.begin(), record.files.end(), hdf5Name) != record.files.end();
    const std::string hdf5Path = (recordFile.parent_path() / hdf5Name).string();
    std::string results, ignored;
    // Stays empty without an HDF5 file, which also rules out the shortcut below that replaces only
    // the summary.
    if (withHdf5) stampOf(hdf5Path, ignored, results);
    // A record directly in the output folder has the relative path "."; the tables keep that as
    // the empty text, the form nameOf expects.
    const std::string folderName = folder == "." ? "" : folder;
    Statement held(m_db,
                   "SELECT record, id, fingerprint, results FROM recordings WHERE folder = ?1 AND stem = ?2 "
                   "AND status = 'done'");
    // Only rows with status 'done' are looked up, so a recording that last failed is imported in
    // full.
    if (held.text(1, folderName).text(2, stem).step() && held.row()) {
        // The record file has the same size and modification time as when it was imported, so its
        // rows are current.
        if (held.column(0) == stamp) return true;
        // The same results with other summary rows (or the audio's new
        // time): the rows alone are replaced.
        if (!results.empty() && held.column(2) == record.fingerprint && held.column(3) == results) {
            const long long id = std::atoll(held.column(1).c_str());
            Statement update(m_db, "UPDATE recordings SET made = ?1, record = ?2 WHERE id = ?3");
            Statement remove(m_db, "DELETE FROM summary WHERE recording_id = ?1");
            return update.text(1, made).text(2, stamp).integer(3, id).step() && remove.integer(1, id).step()
                   && insertSummary(id, record.rows);
        }
    }
    StoredResult stored;
    if (!stored.load(withHdf5 ? hdf5Path : "", record, nullptr, error)) {
        error = recordPath + ": " + error;
        return false;
    }
    const RecordingResult &r = stored.result();
    if (r.path.empty()) {
        error = recordPath + " names no recording";
        return false;
    }
    // Done after the stored result has loaded. The old row, done or failed, has to go first,
    // because UNIQUE(folder, stem) would refuse the new one beside it.
    if (!removeRows({nameOf(folderName, stem)}, error)) return false;

    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(r.checksum));
    Statement add(m_db,
                  "INSERT INTO recordings(path, folder, stem, rate, channels, frames, duration, start, "
                  "checksum, status, reason, fingerprint, made, record, results) "
                  "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'done', NULL, ?10, ?11, ?12, ?13)");
    add.text(1, r.path).text(2, folderName).text(3, stem).integer(4, r.rate).integer(5, r.channels);
    // The start is kept in seconds: frame 88200 at a rate of 44100 gives 2.0. A rate of 0 gives 0
    // and avoids the division.
    add.integer(6, r.frames).real(7, r.seconds()).real(8, r.rate > 0 ? double(r.startFrame) / r.rate : 0.0);
    add.text(9, crc).text(10, record.fingerprint).text(11, made).text(12, stamp).text(13, results);
    if (!add.step()) return false;
    // Read before the inserts that follow, since it gives the latest row inserted on this
    // connection. The child rows below are all tied to this id.
    const long long id = sqlite3_last_insert_rowid(m_db);

    Statement transform(m_db, "INSERT INTO transforms VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    const std::vector<const Transform *> transforms = stored.transforms();
    for (size_t i = 0; i < transforms.size(); ++i) {
        const Transform &t = *transforms[i];
        transform.integer(1, id).text(2, t.name).text(3, t.library).text(4, t.plugin).text(5, t.pluginName);
        transform.integer(6, t.pluginVersion).text(7, t.libraryPath);
        // Parameters, blocks, steps and adjustments are matched to the transforms by position.
        // Where one of these lists is shorter, the row gets an empty value or 0 and is still
        // written.
        transform.text(8, parametersText(i < r.parameters.size() ? r.parameters[i] : std::map<std::string, float>()));
        transform.integer(9, i < r.blocks.size() ? static_cast<long long>(r.blocks[i]) : 0);
        transform.integer(10, i < r.steps.size() ? static_cast<long long>(r.steps[i]) : 0);
        transform.text(11, json(i < r.adjustments.size() ? r.adjustments[i] : std::vector<std::string>()).dump());
        if (!transform.step()) return false;
        transform.reset();
    }

    Statement output(m_db, "INSERT INTO outputs VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    Statement feature(m_db, "INSERT INTO features VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    Statement curve(m_db, "INSERT INTO curves VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    const std::string hdf5File = (fs::path(folderName) / hdf5Name).generic_string();
    for (const OutputResult &o : r.outputs) {
        const OutputKind kind = OutputKinds::of(o);
        // Decides which table gets the data: curves and pitch go into one row of arrays, events,
        // segments and values into a row for each feature, and a grid gets only its outputs row.
        const std::string where = kind == OutputKind::Grid                                 ? "grid"
                                  : kind == OutputKind::Curve || kind == OutputKind::Pitch ? "curves"
                                                                                           : "features";
        size_t bins = 0;
        // The largest number of values in one feature, since features of an output may differ in
        // length.
        for (const auto &f : o.features) bins = std::max(bins, f.values.size());
        output.integer(1, id).text(2, o.transform->name).text(3, o.descriptor.identifier).text(4, o.descriptor.name);
        output.text(5, o.descriptor.unit).text(6, kindName(kind)).integer(7, (long long)bins);
        size_t labelled = 0;
        for (const auto &f : o.features) labelled += f.label.empty() ? 0 : 1;
        output.integer(8, (long long)o.features.size()).integer(9, (long long)labelled).text(10, where);
        // Grids stay in the HDF5 file: the row names the file and group.
        if (where == "grid" && withHdf5) {
            // For other outputs the file and group stay unbound and so are NULL.
            output.text(11, hdf5File).text(12, "/" + o.transform->name + "/" + o.descriptor.identifier);
        }
        if (!output.step()) return false;
        output.reset();
        if (where == "curves") {
            double start = 0, step = 0;
            std::vector<unsigned char> times, values;
            const bool regular = regularTimes(o, start, step);
            for (const auto &f : o.features) {
                // Only the first value of a feature is kept in a curve. A feature without values
                // adds a NaN, so that value i still belongs to time i and the array has 4 bytes
                // for each feature.
                appendLittleEndian<float, uint32_t>(values, f.values.empty() ? std::nanf("") : f.values[0]);
                if (!regular) appendLittleEndian<double, uint64_t>(times, seconds(f.timestamp));
            }
            curve.integer(1, id).text(2, o.transform->name).text(3, o.descriptor.identifier);
            curve.integer(4, (long long)o.features.size()).real(5, start).real(6, step);
            // NULL here tells a reader to work the times out from start and step.
            if (regular) curve.null(7);
            else curve.blob(7, times);
            curve.blob(8, values);
            if (!curve.step()) return false;
            curve.reset();
        } else if (where == "features") {
            for (size_t i = 0; i < o.features.size(); ++i) {
                const auto &f = o.features[i];
                feature.integer(1, id).text(2, o.transform->name).text(3, o.descriptor.identifier);
                feature.integer(4, (long long)i).real(5, seconds(f.timestamp));
                // Duration, value and label are bound only when the feature has them; otherwise
                // the column is NULL, which keeps a missing duration apart from one of 0.
                if (f.hasDuration) feature.real(6, seconds(f.duration));
                if (!f.values.empty()) feature.real(7, f.values[0]);
                feature.integer(8, (long long)f.values.size());
                // A single value is already in the value column. A feature with three values has
                // the first there, a value_count of 3 and all three in a blob of 12 bytes.
                if (f.values.size() > 1) {
                    std::vector<unsigned char> values;
                    for (float v : f.values) appendLittleEndian<float, uint32_t>(values, v);
                    feature.blob(9, values);
                }
                if (!f.label.empty()) feature.text(10, f.label);
                if (!feature.step()) return false;
                feature.reset();
            }
        }
    }

    return insertSummary(id, record.rows);
}

bool CorpusDatabase::insertSummary(long long id, const std::vector<std::string> &rows)
{
    Statement row(m_db,
                  "INSERT INTO summary VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                  "?15, ?16, ?17)");
    for (const std::string &text : rows) {
        const std::vector<std::string> f = csvFields(text);
        // Rows that are too short are passed over without an error.
        if (f.size() < 14) continue;
        row.integer(1, id).text(2, f[1]).text(3, f[2]).text(4, f[3]);
        // The mode, sum and variance follow in rows that have them.
        const int fields = f.size() >= 17 ? 17 : 14;
        // Field c goes to parameter c + 1; field 0 is not stored, as the recording's id stands in
        // its place. Rows of 14 fields leave the last three columns NULL.
        for (int c = 4; c < fields; ++c) {
            // These are count and below_minus120db, the integer columns in this range. An empty
            // field is left unbound and becomes NULL.
            if (c == 6 || c == 13) {
                if (!f[size_t(c)].empty()) row.integer(c + 1, std::atoll(f[size_t(c)].c_str()));
            } else {
                row.real(c + 1, number(f[size_t(c)]));
            }
        }
        if (!row.step()) return false;
        row.reset();
    }
    return true;
}

std::string CorpusDatabase::nameOf(const std::string &folder, const std::string &stem)
{
    // The form in which names() gives recordings and removeRows takes them; comparing names
    // elsewhere relies on building them here.
    return folder.empty() ? stem : folder + "/" + stem;
}

// Runs in the caller's transaction and under its lock, and works by name because ids differ from
// one database to another. The tables declare no foreign keys, so nothing is deleted along with a
// recording by itself: a new table with a recording_id has to be added to childTables, or its rows
// would outlive their recording.
bool CorpusDatabase::removeRows(const std::vector<std::string> &names, std::string &error)
{
    Statement find(m_db, "SELECT id FROM recordings WHERE folder = ?1 AND stem = ?2");
    std::vector<std::unique_ptr<Statement>> removals;
    for (const char *table : childTables) {
        removals.push_back(std::make_unique<Statement>(
            m_db, (std::string("DELETE FROM ") + table + " WHERE recording_id = ?1").c_str()));
    }
    removals.push_back(std::make_unique<Statement>(m_db, "DELETE FROM recordings WHERE id = ?1"));
    for (const std::string &name : names) {
        // nameOf's "FOLDER/STEM", "STEM" at the top.
        const size_t slash = name.rfind('/');
        // Splits at the last slash, as a folder may hold slashes itself: "a/b/x" is the stem "x"
        // in the folder "a/b".
        const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash);
        const std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
        find.reset();
        if (!find.text(1, folder).text(2, stem).step()) {
            error = sqlite3_errmsg(m_db);
            return false;
        }
        // A name without a row is no error, which lets importLocked and recordFailure call this
        // for recordings that are new.
        if (!find.row()) continue;
        const long long id = std::atoll(find.column(0).c_str());
        for (auto &remove : removals) {
            // The statements are prepared once and used for each name, so the binding of the
            // previous id has to be released first.
            remove->reset();
            if (!remove->ok() || !remove->integer(1, id).step()) {
                error = sqlite3_errmsg(m_db);
                return false;
            }
        }
    }
    return true;
}

// One row with the reason takes the place of whatever the recording had, results of an earlier
// success included. Its record and fingerprint stay NULL, and a later success replaces it through
// importLocked.
bool CorpusDatabase::recordFailure(const std::string &folder, const std::string &stem, const std::string &path,
                                   const std::string &reason, std::string &error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db || !execute("BEGIN IMMEDIATE", error)) return false;
    Statement add(m_db, "INSERT INTO recordings(path, folder, stem, status, reason) VALUES(?1, ?2, ?3, 'failed', ?4)");
    if (!removeRows({nameOf(folder, stem)}, error)
        || !add.text(1, path).text(2, folder).text(3, stem).text(4, reason).step()) {
        if (error.empty()) error = sqlite3_errmsg(m_db);
        std::string ignored;
        execute("ROLLBACK", ignored);
        return false;
    }
    return execute("COMMIT", error);
}

std::string CorpusDatabase::meta(const std::string &key)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db) return "";
    Statement get(m_db, "SELECT value FROM meta WHERE key = ?1");
    // A missing key, a failed query and an empty value all give "", so a caller cannot tell them
    // apart.
    return get.text(1, key).step() && get.row() ? get.column(0) : "";
}

bool CorpusDatabase::setMeta(const std::string &key, const std::string &value, std::string &error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The key is the table's primary key, so an earlier value is replaced and not kept beside the
    // new one.
    Statement set(m_db, "INSERT OR REPLACE INTO meta VALUES(?1, ?2)");
    if (!m_db || !set.text(1, key).text(2, value).step()) {
        error = m_db ? sqlite3_errmsg(m_db) : "the database is not open";
        return false;
    }
    return true;
}

std::vector<std::string> CorpusDatabase::names()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> all;
    if (!m_db) return all;
    // Status is not asked for, so recordings that failed are named as well as those that are done.
    Statement list(m_db, "SELECT folder, stem FROM recordings ORDER BY folder, stem");
    while (list.step() && list.row()) all.push_back(nameOf(list.column(0), list.column(1)));
    return all;
}

bool CorpusDatabase::prune(const std::vector<std::string> &names, std::string &error)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_db || !execute("BEGIN IMMEDIATE", error)) return false;
    // One transaction covers the whole list: either all the names are removed or, on an error,
    // none.
    if (!removeRows(names, error)) {
        std::string ignored;
        execute("ROLLBACK", ignored);
        return false;
    }
    return execute("COMMIT", error);
}

namespace {

// A file made under a temporary name beside its final one, renamed when
// complete, and removed (with SQLite's files beside it) otherwise.
struct TemporaryDatabase {
    std::string path;
    // The path follows from the final name and the process id alone. closeInto relies on this to
    // find the file that rebuild or merge opened, and two processes working towards the same file
    // do not share one.
    explicit TemporaryDatabase(const std::string &final) : path(final + ".part-" + std::to_string(getpid())) {}
    void removeAll() const
    {
        // The empty suffix is the database itself; the others are the files SQLite may keep beside
        // it.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
    }
};

}

bool CorpusDatabase::closeInto(const std::string &final, std::string &error)
{
    // One file, without a log beside it, renamed into place.
    std::string ignored;
    // Moves what is still in the log into the database file and gives up WAL mode, because the
    // rename below takes along only that one file.
    execute("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;", ignored);
    // The connection has to be closed before the file it works on is renamed.
    close();
    const TemporaryDatabase part(final);
    // A log left by the previous database of this name would otherwise lie beside the new file, to
    // which it does not belong.
    for (const char *suffix : {"-wal", "-shm"}) std::remove((final + suffix).c_str());
    // Replaces an existing database in one step, so a reader opening the name finds either the old
    // file or the new one.
    if (std::rename(part.path.c_str(), final.c_str()) == 0) return true;
    error = "cannot rename into " + final + ": " + std::strerror(errno);
    part.removeAll();
    return false;
}

bool CorpusDatabase::rebuild(const std::string &outputFolder, const std::string &databasePath, size_t &imported,
                             std::string &error)
{
    imported = 0;
    const TemporaryDatabase part(databasePath);
    // Clears what an earlier process with the same id may have left, which open would otherwise
    // take up as an existing database.
    part.removeAll();
    CorpusDatabase db;
    if (!db.open(part.path, error)) return false;
    std::vector<std::string> records;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(outputFolder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->is_directory(ec)) {
            // Hidden folders are not entered, so records inside them are not imported.
            if (!name.empty() && name[0] == '.') it.disable_recursion_pending();
            continue;
        }
        const std::string suffix = ".done";
        // Accepts ".x.done" but not ".done", which has no stem, nor a name that begins with two
        // dots. importLocked relies on this form when it cuts the stem out.
        const bool record = name.size() > suffix.size() + 1 && name[0] == '.' && name[1] != '.'
                            && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        if (record && it->is_regular_file(ec)) records.push_back(it->path().string());
    }
    if (ec) {
        error = "cannot read " + outputFolder + ": " + ec.message();
        part.removeAll();
        return false;
    }
    // A folder is listed in no fixed order; sorting makes the order of import, and with it the
    // ids, the same each time.
    std::sort(records.begin(), records.end());
    for (const std::string &record : records) {
        // A stopped run's list of changes beside it: that record vouches for nothing.
        const std::string changes = record.substr(0, record.size() - 5) + ".changing";
        if (fs::exists(changes, ec)) continue;
        // One record that cannot be imported ends the whole rebuild; the database under the final
        // name has not been touched at this point.
        if (!db.importRecord(outputFolder, record, error)) {
            part.removeAll();
            return false;
        }
        ++imported;
    }
    return db.closeInto(databasePath, error);
}

// Starts from an empty database, so what the target held before is replaced and not added to.
// Where two shards hold the same recording, the later one in the list wins. Only recordings and
// their child tables are copied; the shards' meta rows are not.
bool CorpusDatabase::merge(const std::vector<std::string> &shards, const std::string &into, std::string &error)
{
    const TemporaryDatabase part(into);
    part.removeAll();
    CorpusDatabase db;
    if (!db.open(part.path, error)) return false;
    auto fail = [&](const std::string &why) {
        error = why;
        db.close();
        part.removeAll();
        return false;
    };
    // The id is left out because each shard numbers its recordings by itself; new ids are given on
    // insertion.
    const std::string columns =
        "path, folder, stem, rate, channels, frames, duration, start, checksum, status, "
        "reason, fingerprint, made, record, results";
    for (const std::string &shard : shards) {
        {
            // Checked (and brought up to date) as any database is opened.
            CorpusDatabase check;
            // The inner scope closes this connection again before the shard is attached. The
            // version check matters for the copy below, which matches columns by position.
            if (!check.open(shard, error)) return fail(error);
        }
        Statement attach(db.m_db, "ATTACH DATABASE ?1 AS shard");
        if (!attach.text(1, shard).step()) return fail(shard + ": " + sqlite3_errmsg(db.m_db));
        std::string sql =
            "BEGIN; DELETE FROM recordings WHERE (folder, stem) IN (SELECT folder, stem FROM shard.recordings);";
        for (const char *table : childTables) {
            // With the overlapping recordings deleted, child rows whose id is no longer there
            // belonged to them. They have to go before new recordings are inserted, as SQLite may
            // give a freed id out again.
            sql += std::string("DELETE FROM ") + table + " WHERE recording_id NOT IN (SELECT id FROM recordings);";
        }
        sql += "INSERT INTO recordings(" + columns + ") SELECT " + columns + " FROM shard.recordings;";
        for (const char *table : childTables) {
            // The rows pass through a temporary table so that their ids can be changed without
            // writing to the shard. If recording 1 of the shard became 7 here, folder and stem
            // lead from 1 to 7, and its rows get 7 before they are inserted.
            sql += std::string("CREATE TEMP TABLE moved AS SELECT * FROM shard.") + table + " LIMIT 0;";
            sql += std::string("INSERT INTO moved SELECT * FROM shard.") + table + ";";
            sql +=
                "UPDATE moved SET recording_id = (SELECT m.id FROM recordings m JOIN shard.recordings s "
                "ON m.folder = s.folder AND m.stem = s.stem WHERE s.id = moved.recording_id);";
            sql += std::string("INSERT INTO main.") + table + " SELECT * FROM moved; DROP TABLE moved;";
        }
        // DETACH comes after COMMIT because SQLite does not detach a database within a
        // transaction. It also frees the name shard for the next round.
        sql += "COMMIT; DETACH DATABASE shard;";
        if (!db.execute(sql, error)) return fail(shard + ": " + error);
    }
    return db.closeInto(into, error);
}

} // namespace orvanta::extract
