// SPDX-License-Identifier: GPL-2.0-or-later
// The corpus database as runs leave it (clean, killed, resumed, rebuilt,
// merged), summaries and formats made from the stored results without a
// plugin, and the run's choices that come with it: --include, --exclude,
// --dry-run, the logs kept.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "ExtractorFixture.h"

using namespace ExtractorFixture;

namespace {

// The rows a query gives, each as its fields joined with '|' (blobs in hex).
std::vector<std::string> query(const fs::path &database, const std::string &sql)
{
    std::vector<std::string> rows;
    sqlite3 *db = nullptr;
    // Opened read-only, so a query neither creates a missing file nor changes one. A file that
    // cannot be opened is a recorded failure and gives no rows.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        // SQLite hands out a handle even when opening fails, and it has to be closed as well.
        sqlite3_close(db);
        return rows;
    }
    // A run may be writing to the database while it is read, as in the test that kills one; a lock
    // held by the writer is waited for up to 5 s.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    }
    // After a failed prepare s is null, so the loop is skipped. A result other than a row, an
    // error included, ends it.
    while (s && sqlite3_step(s) == SQLITE_ROW) {
        std::string row;
        for (int c = 0; c < sqlite3_column_count(s); ++c) {
            if (c) row += "|";
            if (sqlite3_column_type(s, c) == SQLITE_BLOB) {
                const auto *bytes = static_cast<const unsigned char *>(sqlite3_column_blob(s, c));
                // Two digits and the terminating zero: byte 10 becomes 0a, so blobs compare byte
                // for byte as text.
                char hex[3];
                for (int i = 0; i < sqlite3_column_bytes(s, c); ++i) {
                    std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
                    row += hex;
                }
            } else if (const unsigned char *t = sqlite3_column_text(s, c)) {
                row += reinterpret_cast<const char *>(t);
            } else {
                // A missing value is spelled out, which keeps it apart from an empty text, which
                // gives an empty field.
                row += "NULL";
            }
        }
        rows.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return rows;
}

// The order by folder and stem makes two databases comparable row by row, whatever order their
// recordings were stored in.
const char *recordingColumns =
    "SELECT folder, stem, path, rate, channels, frames, duration, start, checksum, status, reason, fingerprint "
    "FROM recordings ORDER BY folder, stem";

// Everything a database holds of its recordings, by their names (not the
// row ids, nor when the records were made).
std::vector<std::string> contentsOf(const fs::path &database)
{
    std::vector<std::string> all = query(database, recordingColumns);
    // Stands in for the row id: the tables refer to recordings by id, and the joins below turn
    // that into folder and stem.
    const std::string name = "r.folder || '/' || r.stem";
    // Each query orders by the name and then by the columns that tell the rows of a recording
    // apart. The summary rows are ordered by rowid within a recording, so there the order of
    // writing is compared too, and a rebuild or merge has to keep it.
    for (const std::string &sql :
         {"SELECT " + name
              + ", t.name, t.library, t.plugin, t.plugin_version, t.parameters, t.block, t.step "
                "FROM transforms t JOIN recordings r ON r.id = t.recording_id ORDER BY 1, 2",
          "SELECT " + name
              + ", o.transform, o.output, o.kind, o.bins, o.features, o.stored_in, o.file, o.hdf5_group "
                "FROM outputs o JOIN recordings r ON r.id = o.recording_id ORDER BY 1, 2, 3",
          "SELECT " + name
              + ", f.transform, f.output, f.n, f.time, f.duration, f.value, f.value_count, "
                "f.values_f32, f.label FROM features f JOIN recordings r ON r.id = f.recording_id "
                "ORDER BY 1, 2, 3, 4",
          "SELECT " + name
              + ", c.transform, c.output, c.count, c.start, c.step, c.times_f64, c.values_f32 "
                "FROM curves c JOIN recordings r ON r.id = c.recording_id ORDER BY 1, 2, 3",
          "SELECT " + name
              + ", s.plugin, s.output, s.\"column\", s.start, s.\"end\", s.count, s.mean, "
                "s.weighted_mean, s.sd, s.min, s.median, s.max, s.below_minus120db, s.mode, s.sum, s.variance "
                "FROM summary s "
                "JOIN recordings r ON r.id = s.recording_id ORDER BY 1, s.rowid"}) {
        for (std::string &row : query(database, sql)) all.push_back(std::move(row));
    }
    return all;
}

// The CRC-32 of samples as 32-bit floats, as eight hex digits.
std::string crcOf(const std::vector<float> &samples)
{
    // The inner call gives the starting value of the checksum. The bytes are taken as they lie in
    // memory, four to a sample.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(samples.data()),
                            uInt(samples.size() * sizeof(float)));
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", crc);
    return hex;
}

// How many lines of a text hold a phrase.
size_t linesWith(const std::string &text, const std::string &phrase)
{
    size_t n = 0;
    // A line counts once however often it holds the phrase.
    for (const std::string &line : lines(text)) n += line.find(phrase) != std::string::npos;
    return n;
}

// Gives each test a scratch folder of its own, with inputs and output folders side by side in it.
// corpus writes the inputs, runOver builds the arguments of a run over them, and databaseIn tells
// where that run leaves its database.
class CorpusDatabase : public testing::Test
{
protected:
    // Recordings setK/rNNN.wav of 0.25 s and more at 8 kHz, a note each;
    // returns their samples by result name.
    std::map<std::string, std::vector<float>> corpus(int count, const std::string &folder = "corpus")
    {
        std::map<std::string, std::vector<float>> made;
        for (int i = 0; i < count; ++i) {
            char name[32];
            // Recording 157 becomes set1/r157, as 157 % 3 = 1; the tests below name recordings by
            // this rule.
            std::snprintf(name, sizeof name, "set%d/r%03d", i % 3, i);
            // Lengths go through 0.25, 0.30, 0.35, 0.40 and 0.45 s, and the last argument differs
            // for each recording, so no two are made from the same arguments.
            std::vector<float> samples = notes(0.25 + 0.05 * (i % 5), 8000, 1, 200 + 5 * i);
            writeAudio(m_scratch / (folder + "/" + name + ".wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, samples);
            made[name] = std::move(samples);
        }
        return made;
    }

    // The extra options go before the input folder, which stays last. The number of jobs is the
    // third argument, and the killed run replaces it by that position, so new options belong after
    // it.
    std::vector<std::string> runOver(const std::string &out, std::vector<std::string> more = {},
                                     const std::string &folder = "corpus")
    {
        std::vector<std::string> args = {"-q",        "-j",     "4",  "-t",           "ovspectralflux",
                                         "--formats", "csv,h5", "-o", m_scratch / out};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(m_scratch / folder);
        return args;
    }

    // The name a whole run uses; runs with --shard write databases of other names.
    fs::path databaseIn(const std::string &out) const { return m_scratch.path / out / "orvanta-corpus.sqlite"; }

    ScratchFolder m_scratch;
};

TEST_F(CorpusDatabase, ACleanRunIndexesEveryRecordingAsItsFilesHoldIt)
{
    const auto made = corpus(300);
    const Outcome run = extract(runOver("out"));
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path db = databaseIn("out");

    // Each recording as it was written: 8000 frames a second, one channel,
    // the CRC-32 of its samples.
    const auto rows = query(db,
                            "SELECT folder || '/' || stem, rate, channels, frames, duration, checksum, status "
                            "FROM recordings ORDER BY 1");
    // Asserted, since the loop reads a row for each recording made.
    ASSERT_EQ(rows.size(), made.size());
    size_t i = 0;
    // The map iterates by name and the query orders by the same text, so the two lists can be
    // walked side by side.
    for (const auto &[name, samples] : made) {
        char expected[160];
        // The row is compared as text, so the duration has to be printed as SQLite prints a real:
        // 2000 samples give 0.25.
        std::snprintf(expected, sizeof expected, "%s|8000|1|%zu|%.15g|%s|done", name.c_str(), samples.size(),
                      double(samples.size()) / 8000, crcOf(samples).c_str());
        EXPECT_EQ(rows[i++], expected);
    }

    // The onsets as rows and a curve as one array hold the times and values
    // of the CSV files; the grids are named in the HDF5 files.
    for (const std::string name : {"set0/r000", "set1/r157", "set2/r299"}) {
        const fs::path base = m_scratch.path / "out" / (name + "_ovspectralflux_");
        const std::string where =
            "WHERE recording_id = (SELECT id FROM recordings WHERE folder || '/' || stem = '" + name + "')";
        // Ordered by n, so that row k stands against line k of the CSV file.
        const auto onsets =
            query(db, "SELECT time FROM features " + where + " AND output = 'spectralfluxonsets' ORDER BY n");
        const auto csv = lines(contents(base.string() + "spectralfluxonsets.csv"));
        ASSERT_EQ(onsets.size(), csv.size()) << name;
        ASSERT_FALSE(csv.empty()) << name;
        for (size_t k = 0; k < csv.size(); ++k) {
            EXPECT_NEAR(std::stod(onsets[k]), std::stod(csvFields(csv[k])[0]), 1e-9) << name;
        }
        const auto curve = query(db, "SELECT count, start, step, times_f64 IS NULL FROM curves " + where
                                         + " AND output = 'rawspectralflux'");
        const auto frames = lines(contents(base.string() + "rawspectralflux.csv"));
        ASSERT_EQ(curve.size(), 1u);
        const auto fields = csvFields(curve[0]);
        // Splits at the bar that query puts between fields; the four parts are the count, the
        // start, the step and whether the times are null.
        const auto parts = [&] {
            std::vector<std::string> p;
            std::stringstream in(curve[0]);
            for (std::string f; std::getline(in, f, '|');) p.push_back(f);
            return p;
        }();
        ASSERT_EQ(parts.size(), 4u);
        EXPECT_EQ(std::stoul(parts[0]), frames.size());
        EXPECT_EQ(parts[3], "1"); // a regular curve: its times are start + n × step
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_NEAR(std::stod(parts[1]) + double(k) * std::stod(parts[2]), std::stod(csvFields(frames[k])[0]),
                        1e-9);
        }
        // For a grid the outputs table names the HDF5 file, relative to the output folder, and the
        // group in it.
        EXPECT_EQ(query(db, "SELECT stored_in, file, hdf5_group FROM outputs " + where + " AND output = 'spectrum'"),
                  std::vector<std::string>{"grid|" + name + ".h5|/ovspectralflux/spectrum"});
    }
}

TEST_F(CorpusDatabase, AKilledRunLeavesOnlyCompleteRecordingsAndARerunFillsInTheRest)
{
    corpus(300);
    // The reference for the rows at the end; it has to succeed and cover the same corpus.
    ASSERT_EQ(extract(runOver("clean")).status, 0);

    std::vector<std::string> args = runOver("killed");
    // Replaces the number of jobs, 4 in runOver. The rerun goes back to 4, and the contents must
    // not depend on either.
    args[2] = "2";
    const pid_t child = fork();
    // The child becomes the extractor. Its argument pointers lead into the strings of args, which
    // last until execv replaces the process; the null pointer ends the list. If execv fails, _exit
    // leaves at once, so the child does not go on with the test or run the parent's exit handlers.
    if (child == 0) {
        std::vector<char *> argv{const_cast<char *>(ORVANTA_EXTRACT_PATH)};
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ORVANTA_EXTRACT_PATH, argv.data());
        _exit(127);
    }
    const fs::path db = databaseIn("killed");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t held = 0;
    // Waits for 30 of the 300 recordings, enough to examine while others are left to resume. The
    // deadline ends the wait if the run fails or stalls.
    while (held < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::error_code ec;
        // Until the run has made its tables, there is nothing to count.
        if (fs::exists(db, ec) && query(db, "SELECT name FROM sqlite_master WHERE name = 'recordings'").size() == 1) {
            held = std::stoul(query(db, "SELECT count(*) FROM recordings").at(0));
        }
    }
    // SIGKILL cannot be handled, so the run gets no chance to finish a write. waitpid returns once
    // the process is gone, and the database is examined after that.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    // Checked after the kill, so a failure here leaves no child running.
    ASSERT_GE(held, 30u);

    // It opens, whole, and every recording in it is complete: its record is
    // there and its onsets are all those of its file.
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const auto names = query(db, "SELECT folder || '/' || stem FROM recordings ORDER BY 1");
    // If all 300 were there, the kill came too late and the rerun would have nothing to fill in.
    EXPECT_LT(names.size(), 300u);
    for (const std::string &name : names) {
        const fs::path base = m_scratch.path / "killed" / name;
        // The record of set0/r000 is set0/.r000.done, beside its results.
        EXPECT_TRUE(fs::exists(base.parent_path() / ("." + base.filename().string() + ".done"))) << name;
        const auto count = query(db,
                                 "SELECT count(*) FROM features WHERE output = 'spectralfluxonsets' AND "
                                 "recording_id = (SELECT id FROM recordings WHERE folder || '/' || stem = '"
                                     + name + "')");
        EXPECT_EQ(std::stoul(count.at(0)),
                  lines(contents(base.string() + "_ovspectralflux_spectralfluxonsets.csv")).size())
            << name;
    }

    // The rerun fills in the rest: the rows of the clean run.
    const Outcome resumed = extract(runOver("killed"));
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    const auto clean = contentsOf(databaseIn("clean"));
    // A floor of five rows a recording on average, so two empty databases cannot pass as equal.
    EXPECT_GT(clean.size(), 300u * 5);
    // The paths differ only in the output folder's name where they name it.
    EXPECT_EQ(contentsOf(db), clean);
}

TEST_F(CorpusDatabase, SummariesAndFormatsFromTheStoredResultsEqualAFreshRunsWithoutAPlugin)
{
    // Mono and stereo take turns, and the lengths run from 0.8 to 1.9 s.
    for (int i = 0; i < 12; ++i) {
        writeAudio(m_scratch / ("in/take" + std::to_string(i) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1 + i % 2,
                   22050, notes(0.8 + 0.1 * i, 22050, 1 + i % 2, 150 + 20 * i));
    }
    // The second segment ends at 0.9 s, past the end of take0, which lasts 0.8 s.
    std::ofstream(m_scratch / "segments.lab") << "0 0.3 intro\n0.3 0.9 body\n";
    const std::vector<std::string> transforms = {"-t", "ovspectralflux", "-t", "ovpowercurve", "-t", "ovpowerscape"};
    auto run = [&](const std::string &out, std::vector<std::string> more) {
        std::vector<std::string> args = {"-q", "-o", m_scratch / out};
        args.insert(args.end(), transforms.begin(), transforms.end());
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(m_scratch / "in");
        return extract(args);
    };
    // The HDF5 files of this run are what the later calls on the same folder read instead of
    // analysing the audio again.
    ASSERT_EQ(run("stored", {"--formats", "csv,h5"}).status, 0);
    // S stands for the path of the summary file, put in when the options are built, so the stored
    // and the fresh run can each be given their own.
    const std::vector<std::vector<std::string>> cases = {
        {"--summary", "S"},
        {"--summary", "S", "--segments-every", "0.3s"},
        {"--summary", "S", "--segments", "0,0.25,0.6"},
        {"--summary", "S", "--segments-from", m_scratch / "segments.lab"},
        {"--summary", "S", "--summary-bins"},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<std::string> options = {"--formats", "csv,h5"};
        for (const std::string &o : cases[c]) options.push_back(o == "S" ? m_scratch / "stored.csv" : o);
        const Outcome fromStored = run("stored", options);
        ASSERT_EQ(fromStored.status, 0) << fromStored.output;
        const std::string log = contents(m_scratch.path / "stored" / "orvanta-extract.log");
        // One line for each of the 12 recordings, and none that tells of a plugin run; equal
        // output alone would not show that the plugins were left out.
        EXPECT_EQ(linesWith(log, ": from the stored results"), 12u) << c << "\n" << log;
        EXPECT_EQ(linesWith(log, "the plugins ran"), 0u) << c << "\n" << log;

        // Exchanges just the summary path; a segments file among the options stays the same for
        // both runs. The folder is new for each case, so this run has no stored results to use.
        for (std::string &o : options)
            o = o == m_scratch / "stored.csv" ? m_scratch / ("fresh" + std::to_string(c) + ".csv") : o;
        ASSERT_EQ(run("fresh" + std::to_string(c), options).status, 0);
        // Its first line is the header, so the database has to hold one row less than the file has
        // lines.
        const std::string summary = contents(m_scratch / "stored.csv");
        EXPECT_EQ(summary, contents(m_scratch / ("fresh" + std::to_string(c) + ".csv"))) << c;
        // The database holds the rows the summary lists.
        EXPECT_EQ(query(databaseIn("stored"), "SELECT count(*) FROM summary"),
                  std::vector<std::string>{std::to_string(lines(summary).size() - 1)})
            << c;
    }

    // A format added, and one no longer asked, from the same results.
    ASSERT_EQ(run("stored", {"--formats", "csv,h5,jams,json"}).status, 0);
    ASSERT_EQ(run("fresh", {"--formats", "csv,h5,jams,json"}).status, 0);
    EXPECT_EQ(linesWith(contents(m_scratch.path / "stored" / "orvanta-extract.log"), ": from the stored results"), 12u);
    auto stored = tree(m_scratch.path / "stored"), fresh = tree(m_scratch.path / "fresh");
    // The records differ in the rows the earlier runs left for a summary.
    for (auto *files : {&stored, &fresh}) {
        for (auto &[name, bytes] : *files) {
            // Files other than the records are compared byte for byte. In a record, lines that
            // begin with row or summary are dropped on both sides and the rest must agree.
            if (fs::path(name).extension() != ".done") continue;
            std::string kept;
            for (const std::string &line : lines(bytes)) {
                if (line.rfind("row ", 0) != 0 && line.rfind("summary", 0) != 0) kept += line + "\n";
            }
            bytes = kept;
        }
    }
    EXPECT_EQ(stored, fresh);
    EXPECT_TRUE(stored.count("take3.jams"));
}

TEST_F(CorpusDatabase, ThePluginsRunAgainOnlyWhenTheSettingsTheAudioOrTheStoredResultsAskAndTheRunSaysWhy)
{
    const std::string a = m_scratch / "in/a.wav", b = m_scratch / "in/b.wav";
    writeAudio(a, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, notes(1.0, 22050, 1, 220));
    writeAudio(b, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, notes(1.0, 22050, 1, 330));
    const std::string out = m_scratch / "out";
    const std::string log = m_scratch / "out/orvanta-extract.log";
    auto run = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"-q", "-t", "ovpowercurve", "-o", out};
        // Stored results are those of an HDF5 file, which the default
        // formats do not write.
        if (std::find(more.begin(), more.end(), "--formats") == more.end())
            more.insert(more.end(), {"--formats", "csv,h5"});
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {a, b});
        const Outcome o = extract(args);
        EXPECT_EQ(o.status, 0) << o.output;
        // The log holds the last run alone, so the phrases counted in it belong to this call.
        return contents(log);
    };
    // The cases below build on this run and on each other: each is judged against what the one
    // before left, so their order matters. The case with fewer formats leaves no HDF5 file, for
    // example, and that is why the next one has to run the plugins.
    run({});
    // Set 5 s ahead of the time found, so the change shows even where a file system keeps whole
    // seconds.
    const auto touched = fs::last_write_time(a) + std::chrono::seconds(5);
    struct Case {
        const char *what;
        std::function<void()> change;
        std::vector<std::string> options;
        std::vector<std::string> said; // a line each, in the log
    };
    const std::vector<Case> cases = {
        // The same samples in a file touched since: the checksum tells.
        {"touched", [&] { fs::last_write_time(a, touched); }, {}, {}},
        {"new samples",
         [&] { writeAudio(b, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, notes(1.0, 22050, 1, 440)); },
         {},
         {"b.wav: the plugins ran again: the audio changed"}},
        {"a parameter",
         [] {},
         {"-p", "windowsize=20"},
         {"a.wav: the plugins ran again: the settings changed", "b.wav: the plugins ran again: the settings changed"}},
        {"fewer formats",
         [] {},
         {"-p", "windowsize=20", "--formats", "csv"},
         {"a.wav: from the stored results", "b.wav: from the stored results"}},
        {"rows asked of results without one",
         [] {},
         {"-p", "windowsize=20", "--formats", "csv", "--summary", m_scratch / "s.csv"},
         {"a.wav: the plugins ran again: the stored results hold no HDF5 file",
          "b.wav: the plugins ran again: the stored results hold no HDF5 file"}},
        // The audio scaled to full scale is another analysis.
        {"normalised",
         [] {},
         {"-p", "windowsize=20", "--normalise"},
         {"a.wav: the plugins ran again: the settings changed", "b.wav: the plugins ran again: the settings changed"}},
        // A CSV option changes the CSV files' bytes, not the analysis.
        {"a CSV option",
         [] {},
         {"-p", "windowsize=20", "--normalise", "--formats", "csv,h5", "--csv-digits", "3"},
         {"a.wav: from the stored results", "b.wav: from the stored results"}},
        {"the same CSV option",
         [] {},
         {"-p", "windowsize=20", "--normalise", "--formats", "csv,h5", "--csv-digits", "3"},
         {}},
    };
    for (const Case &c : cases) {
        c.change();
        const std::string said = run(c.options);
        // Counts the lines about any recording, so a case with one expected line fails if the
        // other recording was worked on as well.
        const size_t told = linesWith(said, "the plugins ran") + linesWith(said, "from the stored results");
        for (const std::string &line : c.said) {
            EXPECT_EQ(linesWith(said, line), 1u) << c.what << ": " << line << "\n" << said;
        }
        // Nothing else is told: the other recordings were up to date.
        EXPECT_EQ(told, c.said.size()) << c.what << "\n" << said;
    }
}

TEST_F(CorpusDatabase, ARebuildAndAMergeOfTheShardsHoldWhatTheRunsDatabaseHolds)
{
    corpus(30);
    ASSERT_EQ(extract(runOver("whole", {"--summary", m_scratch / "whole.csv"})).status, 0);
    const auto whole = contentsOf(databaseIn("whole"));
    ASSERT_GT(whole.size(), 30u * 5);

    // Removed first, so the rows compared below come from the results on disk and not from the
    // database of the run.
    fs::remove(databaseIn("whole"));
    const Outcome rebuilt = extract({"--rebuild-database", m_scratch / "whole"});
    ASSERT_EQ(rebuilt.status, 0) << rebuilt.output;
    EXPECT_NE(rebuilt.output.find("30 recordings from their results"), std::string::npos) << rebuilt.output;
    EXPECT_EQ(contentsOf(databaseIn("whole")), whole);

    // Shards write a database each; merged, they are the whole run's.
    for (const char *shard : {"0/3", "1/3", "2/3"}) {
        // Shards are numbered from 0 on the command line and from 1 in the file names: 0/3 writes
        // orvanta-corpus-1-of-3.sqlite. The 30 recordings give 10 to each.
        ASSERT_EQ(extract(runOver("whole", {"--shard", shard, "--summary", m_scratch / "whole.csv"})).status, 0);
    }
    for (const char *name :
         {"orvanta-corpus-1-of-3.sqlite", "orvanta-corpus-2-of-3.sqlite", "orvanta-corpus-3-of-3.sqlite"}) {
        EXPECT_EQ(query(m_scratch.path / "whole" / name, "SELECT count(*) FROM recordings"),
                  std::vector<std::string>{"10"})
            << name;
    }
    fs::remove(databaseIn("whole"));
    const Outcome merged = extract({"--merge-databases", m_scratch / "whole"});
    ASSERT_EQ(merged.status, 0) << merged.output;
    EXPECT_NE(merged.output.find("30 recordings from 3 shard databases"), std::string::npos) << merged.output;
    EXPECT_EQ(contentsOf(databaseIn("whole")), whole);

    // The corpus folder holds audio and no databases, so there is nothing to merge and the command
    // fails with status 2.
    const Outcome none = extract({"--merge-databases", m_scratch / "corpus"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("no shard databases"), std::string::npos) << none.output;
}

TEST_F(CorpusDatabase, ADatabaseOfANewerSchemaOrOfNoneIsRefusedWithTheReasonAndTheResultsAreWritten)
{
    corpus(2);
    // Each case puts a file where the run expects its database and gives a phrase of the warning
    // it must cause.
    const struct {
        const char *what;
        std::function<void(const fs::path &)> make;
        const char *said;
    } cases[] = {
        {"newer",
         [](const fs::path &p) {
             sqlite3 *db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db,
                          "CREATE TABLE meta(key TEXT, value TEXT); INSERT INTO meta VALUES('schema_version', '99')",
                          nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "made by a newer orvanta-extract (schema 99; this one reads up to 1)"},
        {"another program's",
         [](const fs::path &p) {
             sqlite3 *db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "not a corpus database of orvanta-extract"},
        {"not SQLite",
         [](const fs::path &p) { std::ofstream(p) << "a text file, long enough to be a database's header\n"; },
         "orvanta-corpus.sqlite"},
    };
    for (const auto &c : cases) {
        const std::string out = std::string("out-") + c.what;
        fs::create_directories(m_scratch.path / out);
        c.make(databaseIn(out));
        // Kept to show that a refused file is left byte for byte as it was.
        const std::string before = contents(databaseIn(out));
        const Outcome run = extract(runOver(out));
        // The refusal is a warning: the run still succeeds and writes its results, without the
        // database.
        EXPECT_EQ(run.status, 0) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find("warning: the corpus database"), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.what << "\n" << run.output;
        EXPECT_TRUE(fs::exists(m_scratch.path / out / "set0/.r000.done")) << c.what;
        EXPECT_EQ(contents(databaseIn(out)), before) << c.what;
    }
}

TEST_F(CorpusDatabase, RecordingsThatLeftTheCorpusAreToldAndCanBePruned)
{
    corpus(3);
    ASSERT_EQ(extract(runOver("out")).status, 0);
    fs::remove(m_scratch / "corpus/set1/r001.wav");
    const Outcome told = extract(runOver("out"));
    ASSERT_EQ(told.status, 0) << told.output;
    EXPECT_NE(told.output.find("1 recording no longer among the inputs (--prune-database removes them)"),
              std::string::npos)
        << told.output;
    // Being told does not remove anything: all 3 rows stay until --prune-database is given.
    EXPECT_EQ(query(databaseIn("out"), "SELECT count(*) FROM recordings"), std::vector<std::string>{"3"});
    const Outcome pruned = extract(runOver("out", {"--prune-database"}));
    ASSERT_EQ(pruned.status, 0) << pruned.output;
    EXPECT_EQ(query(databaseIn("out"), "SELECT folder || '/' || stem FROM recordings ORDER BY 1"),
              (std::vector<std::string>{"set0/r000", "set2/r002"}));
    // Rows of the features table that refer to the recording have to go with it; none may be left
    // without their recording.
    EXPECT_EQ(
        query(databaseIn("out"), "SELECT count(*) FROM features WHERE recording_id NOT IN (SELECT id FROM recordings)"),
        std::vector<std::string>{"0"});
}

TEST_F(CorpusDatabase, IncludeAndExcludeChooseTheFilesOfFolderSearches)
{
    for (const char *name : {"a.wav", "sub/c.wav", "sub/deep/d.wav", "live/e.wav"}) {
        writeAudio(m_scratch / (std::string("in/") + name), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000,
                   notes(0.3, 8000, 1));
    }
    writeAudio(m_scratch / "in/b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, notes(0.3, 8000, 1));
    const struct {
        std::vector<std::string> patterns;
        const char *said;
    } cases[] = {
        {{}, "5 recordings: 5 to do"},
        {{"--include", "*.wav"}, "4 recordings: 4 to do"},
        {{"--exclude", "sub/*"}, "3 recordings: 3 to do"},
        {{"--include", "*.wav", "--exclude", "live/*"}, "3 recordings: 3 to do"},
        {{"--include", "*.flac", "--include", "e.*"}, "2 recordings: 2 to do"},
        {{"--include", "sub/*", "--exclude", "*/deep/*"}, "1 recordings: 1 to do"},
    };
    for (const auto &c : cases) {
        // As a dry run writes nothing, the cases can share one output folder and still find all
        // chosen files to do.
        std::vector<std::string> args = {"--dry-run", "-t", "ovpowercurve", "-o", m_scratch / "out"};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        args.push_back(m_scratch / "in");
        const Outcome run = extract(args);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        // What the patterns leave is passed over.
        const size_t chosen = size_t(std::stoi(c.said));
        EXPECT_NE(run.output.find(std::to_string(5 - chosen) + " files passed over"), std::string::npos) << run.output;
    }
    const Outcome none =
        extract({"-t", "ovpowercurve", "-o", m_scratch / "out", "--include", "*.mp3", m_scratch / "in"});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.output.find("match --include and --exclude (5 passed over)"), std::string::npos) << none.output;
}

TEST_F(CorpusDatabase, ADryRunTellsWhatARunWouldDoAndDoesNothing)
{
    // Two recordings of 36 s: 0.02 h of audio.
    writeAudio(m_scratch / "in/a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, notes(36, 8000, 1));
    writeAudio(m_scratch / "in/b.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, notes(36, 8000, 1));
    const std::string out = m_scratch / "out";
    // The dry runs and the real run share these settings; otherwise a.wav would not count as up to
    // date afterwards.
    const std::vector<std::string> base = {"-t", "ovpowercurve", "--formats", "csv,h5", "-o", out};
    auto dry = [&](std::vector<std::string> more) {
        std::vector<std::string> args = {"--dry-run"};
        args.insert(args.end(), base.begin(), base.end());
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(m_scratch / "in");
        const Outcome o = extract(args);
        EXPECT_EQ(o.status, 0) << o.output;
        return o.output;
    };
    const std::string first = dry({});
    EXPECT_NE(
        first.find("dry run: 2 recordings: 2 to do (0.02 h of audio, no estimate before a run here has been timed), "
                   "0 from the stored results, 0 up to date; 0 files passed over"),
        std::string::npos)
        << first;
    EXPECT_FALSE(fs::exists(m_scratch.path / "out" / ".a.done"));

    std::vector<std::string> args = base;
    // Just a.wav is done for real, which leaves the 36 s of b.wav, or 0.01 h, and gives later dry
    // runs a speed to estimate from.
    args.push_back(m_scratch / "in/a.wav");
    ASSERT_EQ(extract(args).status, 0);
    const auto before = tree(m_scratch.path / "out");
    const std::string after = dry({});
    EXPECT_NE(after.find("2 recordings: 1 to do (0.01 h of audio, about "), std::string::npos) << after;
    EXPECT_NE(after.find("at the speed of the last run), 0 from the stored results, 1 up to date"), std::string::npos)
        << after;
    // Rows for a summary are needed from a.wav as well, so it moves from up to date to the stored
    // results.
    const std::string summary = dry({"--summary", m_scratch / "s.csv"});
    EXPECT_NE(summary.find("1 to do (0.01 h of audio"), std::string::npos) << summary;
    EXPECT_NE(summary.find("1 from the stored results, 0 up to date"), std::string::npos) << summary;
    EXPECT_EQ(tree(m_scratch.path / "out"), before);
    EXPECT_FALSE(fs::exists(m_scratch / "s.csv"));
}

TEST_F(CorpusDatabase, TheLogHoldsTheLastRunAndTheThreeBeforeIt)
{
    writeAudio(m_scratch / "in/a.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 8000, notes(0.3, 8000, 1));
    const fs::path log = m_scratch.path / "out" / "orvanta-extract.log";
    // The mark added after a run travels with its log, which moves on by one number a run. After
    // run 5, mark 4 is in .1, mark 3 in .2 and mark 2 in .3; mark 1 has been dropped.
    for (int run = 1; run <= 5; ++run) {
        // A mark in the log of the run before.
        if (run > 1) std::ofstream(log, std::ios::app) << "mark " << run - 1 << "\n";
        ASSERT_EQ(extract({"-q", "-t", "ovpowercurve", "-o", m_scratch / "out", m_scratch / "in"}).status, 0);
    }
    EXPECT_EQ(contents(log).find("mark"), std::string::npos);
    EXPECT_NE(contents(log.string() + ".1").find("mark 4\n"), std::string::npos);
    EXPECT_NE(contents(log.string() + ".2").find("mark 3\n"), std::string::npos);
    EXPECT_NE(contents(log.string() + ".3").find("mark 2\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(log.string() + ".4"));
}

}
