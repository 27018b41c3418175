// SPDX-License-Identifier: GPL-2.0-or-later
// The one end of a run that every front end uses: what the closing line
// counts and the exit status for each mix of outcomes (an interrupted
// recording is no failure), the summary in the run's order whatever order
// the reports come in, a summary that cannot be written, the log lines of
// work done elsewhere; and the JSON forms a cluster's task travels in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ExtractOptions.h"
#include "ProgressReport.h"
#include "RecordingReport.h"
#include "RunEnd.h"
#include "RunOptions.h"
#include "SummaryRows.h"

using namespace orvanta::extract;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string fileText(const fs::path &path)
{
    // A file that cannot be opened gives an empty string and no error, so a missing file shows up
    // as a difference in the text that the caller compares.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A run's end over recordings a.wav, b.wav ... in a scratch output folder,
// its progress printed a line a recording into a string.
class RunEndFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp writes the folder's name over the X's in place, which takes a writable array and
        // not a string literal.
        char pattern[] = "/tmp/orvanta-run-end-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_scratch = pattern;
        m_settings.run.outputFolder = m_scratch.string();
        // The stream grows a buffer of its own and stores its address and length in m_text and
        // m_size when it is flushed or closed. The buffer then belongs to the test, which has to
        // free it.
        m_stream = open_memstream(&m_text, &m_size);
        ASSERT_NE(m_stream, nullptr);
    }
    void TearDown() override
    {
        // The order matters: the progress report goes before the stream it was made with, and the
        // buffer is freed after the stream is closed, since closing still writes to it. This runs
        // even when SetUp failed half way, hence the check on the stream.
        m_progress.reset();
        if (m_stream) std::fclose(m_stream);
        std::free(m_text);
        std::error_code ec;
        // With an error code given, a folder that cannot be removed raises no exception from the
        // teardown.
        fs::remove_all(m_scratch, ec);
    }

    // Sets up a new run of the given number of recordings and replaces the one before, so a
    // reference returned earlier no longer holds. Whatever a test changes in m_settings, such as
    // the summary's path, has to be set before this call, as the run's end is made from the
    // settings here.
    RunEnd &start(size_t count)
    {
        m_progress = std::make_unique<ProgressReport>(m_stream, ProgressReport::Mode::Lines, count);
        m_recordings.clear();
        for (size_t i = 0; i < count; ++i) {
            // The names run from a, so a count above 26 would leave the letters.
            const std::string name(1, char('a' + i));
            // Recordings at odd places lie in a subfolder: a.wav has none, b.wav has "sub", which
            // the test of the lost task relies on for its result folder.
            m_recordings.push_back({name + ".wav", i % 2 ? "sub" : "", name, ""});
        }
        m_end = std::make_unique<RunEnd>(m_settings, std::vector<std::string>{}, *m_progress);
        m_end->start(m_recordings, {}, 0);
        return *m_end;
    }

    // Needs a run started with more than index recordings, since the report takes its names from
    // m_recordings.
    RecordingReport report(size_t index, RecordingStatus status, const std::string &reason = "")
    {
        RecordingReport r = RecordingReport::of(m_recordings[index]);
        r.status = status;
        r.reason = reason;
        return r;
    }

    std::string printed()
    {
        // Without the flush, m_text and m_size may still describe an earlier state of the stream.
        std::fflush(m_stream);
        return std::string(m_text, m_size);
    }

    // The closing line's counts: "N done, N up to date, N failed".
    std::string closing()
    {
        const std::string all = printed();
        // The search starts one before the final newline, so it finds the newline that ends the
        // line above: in "x\ny\n" it starts at 2, finds 1, and the last line is "y\n". When there
        // is no such newline, the text is a single line and is taken from its start.
        const size_t line = all.rfind('\n', all.size() >= 2 ? all.size() - 2 : 0);
        const std::string last = all.substr(line == std::string::npos ? 0 : line + 1);
        // What follows the semicolon is cut off, so the tests compare the counts alone.
        return last.substr(0, last.find(';'));
    }

    fs::path m_scratch;
    ExtractOptions m_settings;
    std::vector<Recording> m_recordings;
    std::unique_ptr<ProgressReport> m_progress;
    std::unique_ptr<RunEnd> m_end;
    // The stream keeps the addresses of the two members below, so they have to stay in place until
    // it is closed.
    FILE *m_stream = nullptr;
    char *m_text = nullptr;
    size_t m_size = 0;
};

using S = RecordingStatus;

TEST_F(RunEndFixture, CountsAndExitStatusForEveryMixOfOutcomes)
{
    struct Case {
        const char *what;
        // The statuses belong to the recordings in order from the first; a shorter list than the
        // number of recordings leaves the rest without a report.
        std::vector<S> statuses; // of the recordings that end; the others are not started
        size_t recordings;
        bool stopped;
        int status;
        std::string closing;
    };
    // Stopping outranks failing: the last stopped case has a failure and still ends with 130, the
    // status a shell gives for an interrupt (128 + 2), and not with 1.
    const std::vector<Case> cases = {
        {"all done or up to date", {S::Done, S::UpToDate, S::Done}, 3, false, 0, "2 done, 1 up to date, 0 failed"},
        {"one failed", {S::Done, S::Failed}, 2, false, 1, "1 done, 0 up to date, 1 failed"},
        {"stopped: interrupted and not started are no failures",
         {S::Done, S::Interrupted},
         4,
         true,
         130,
         "interrupted: 1 done, 0 up to date, 0 failed"},
        {"stopped after a failure",
         {S::Failed, S::Interrupted},
         2,
         true,
         130,
         "interrupted: 0 done, 0 up to date, 1 failed"},
        {"no recording", {}, 0, false, 0, "0 done, 0 up to date, 0 failed"},
    };
    for (const Case &c : cases) {
        std::fflush(m_stream);
        RunEnd &end = start(c.recordings);
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            end.recordingFinished(i, report(i, c.statuses[i], c.statuses[i] == S::Failed ? "not an audio file" : ""));
        }
        // The closing line is printed by this call, so it must come before closing(). The printed
        // text runs on from case to case, which is why only its last line is looked at.
        EXPECT_EQ(end.finish(c.stopped), c.status) << c.what;
        EXPECT_EQ(closing(), c.closing) << c.what << "\n" << printed();
        const RunEnd::Counts counts = RunEnd::count(end.reports());
        // Unfinished are the recordings without a report plus the interrupted one that each
        // stopped case holds: with 4 recordings and 2 statuses, 4 - 2 + 1 = 3.
        EXPECT_EQ(counts.unfinished, c.recordings - c.statuses.size() + (c.stopped ? 1 : 0)) << c.what;
    }
}

TEST_F(RunEndFixture, TheSummaryHoldsTheRowsInTheRunsOrder)
{
    m_settings.run.summaryPath = (m_scratch / "summary.csv").string();
    RunEnd &end = start(3);
    // The reports arrive as c, b, a, the reverse of the run's order. The recording that is up to
    // date brings its rows as well, so the summary covers it without new work.
    RecordingReport c = report(2, S::Done), a = report(0, S::UpToDate);
    c.summaryRows = {"c,1", "c,2"};
    a.summaryRows = {"a,1"};
    end.recordingFinished(2, c);
    end.recordingFinished(1, report(1, S::Failed, "empty"));
    end.recordingFinished(0, a);
    // The failed recording makes the status 1 but does not hold back the summary, which has the
    // rows of the other two.
    EXPECT_EQ(end.finish(false), 1);
    EXPECT_EQ(fileText(m_settings.run.summaryPath), SummaryRows::header() + "\na,1\nc,1\nc,2\n");
}

TEST_F(RunEndFixture, ASummaryThatCannotBeWrittenFailsTheRunButNoRecording)
{
    // The folder "gone" does not exist, so the file cannot be created in it.
    m_settings.run.summaryPath = (m_scratch / "gone" / "summary.csv").string();
    RunEnd &end = start(1);
    end.recordingFinished(0, report(0, S::Done));
    EXPECT_EQ(end.finish(false), 1);
    EXPECT_NE(printed().find("cannot write the summary"), std::string::npos) << printed();
    // The recording still counts as done: the lost summary shows in the status and in its own
    // message, not in the counts.
    EXPECT_EQ(closing(), "1 done, 0 up to date, 0 failed");
}

TEST_F(RunEndFixture, AStoppedRunWritesNoSummary)
{
    m_settings.run.summaryPath = (m_scratch / "summary.csv").string();
    RunEnd &end = start(2);
    end.recordingFinished(0, report(0, S::Done));
    EXPECT_EQ(end.finish(true), 130);
    // One recording did finish, yet there is no file at all, not even one with the rows at hand.
    EXPECT_FALSE(fs::exists(m_settings.run.summaryPath));
}

TEST_F(RunEndFixture, TheLogGetsTheLinesOfWorkDoneElsewhereInTheRunsOrder)
{
    RunEnd &end = start(2);
    RecordingReport b = report(1, S::Done), a = report(0, S::Done);
    b.messages = "b says\n";
    a.messages = "a says\n";
    // The second recording reports first, so its lines have to wait for those of the first to keep
    // the log in order.
    end.recordingFinished(1, b);
    end.recordingFinished(0, a);
    EXPECT_EQ(end.finish(false), 0);
    EXPECT_EQ(fileText(m_scratch / "orvanta-extract.log"), "a says\nb says\n");
}

TEST_F(RunEndFixture, ATaskThatCouldNotRunFailsItsRecordingWithItsResultFolder)
{
    RunEnd &end = start(2);
    end.recordingFinished(0, report(0, S::Done));
    // No report came back from the task, so one is made from the recording that the run knows at
    // this index: path and result folder are filled in, with the given text as the reason.
    end.recordingFailed(1, "KilledWorker: lost");
    const RecordingReport &lost = end.reports()[1];
    EXPECT_EQ(lost.status, S::Failed);
    EXPECT_EQ(lost.reason, "KilledWorker: lost");
    EXPECT_EQ(lost.path, "b.wav");
    // The result folder is the output folder with the recording's own subfolder added.
    EXPECT_EQ(lost.resultFolder, (m_scratch / "sub").string());
    EXPECT_EQ(end.finish(false), 1);
    EXPECT_NE(printed().find("b.wav"), std::string::npos) << printed();
}

TEST(RecordingReportJson, EveryStatusTravelsAndComesBack)
{
    const std::vector<std::pair<S, std::string>> statuses = {{S::Done, "done"},
                                                             {S::UpToDate, "up to date"},
                                                             {S::Failed, "failed"},
                                                             {S::Interrupted, "interrupted"},
                                                             {S::NotStarted, "not started"}};
    for (const auto &[status, text] : statuses) {
        RecordingReport r = RecordingReport::of({"in/a.wav", "in", "a", "/data/in/a.wav"});
        r.status = status;
        r.reason = "why";
        r.resultFolder = "/out/in";
        r.audioSeconds = 2.5;
        r.summaryRows = {"row 1", "row 2"};
        r.messages = "said\n";
        const json j = r;
        // The status travels as words and not as a number, so the JSON does not depend on the
        // order of the enum.
        EXPECT_EQ(j.at("status"), text);
        const RecordingReport back = j.get<RecordingReport>();
        EXPECT_EQ(back.status, status) << text;
        // The tied tuples compare the five strings in one check; the number and the rows follow on
        // their own.
        EXPECT_EQ(std::tie(back.path, back.stem, back.reason, back.resultFolder, back.messages),
                  std::tie(r.path, r.stem, r.reason, r.resultFolder, r.messages));
        EXPECT_EQ(back.audioSeconds, 2.5);
        EXPECT_EQ(back.summaryRows, r.summaryRows);
    }
}

TEST(RunOptionsJson, EveryFieldTravelsAndComesBack)
{
    RunOptions o;
    o.outputFolder = "/out";
    std::string error;
    // The parser is handed the writer options too, so it runs before the test sets those options
    // by hand.
    ASSERT_TRUE(FormatTable::parse("csv,json", o.formats, o.writing, error)) << error;
    o.jobs = 3;
    o.force = true;
    o.summaryPath = "/out/summary.csv";
    o.summaryRows = true;
    o.nonFinite = NonFiniteSamples::Policy::Zero;
    o.summary.bins = true;
    o.summary.boundaries = {0, 10, 30};
    o.summary.every = 5;
    o.summary.segmentsFrom = "/labs";
    o.excerpt.start = 1.5;
    o.excerpt.duration = 20;
    o.writing.csvGrids = o.writing.linearAxis = true;
    o.writing.csvSeparator = '\t';
    o.writing.csvDigits = 6;
    o.writing.csvSampleTiming = o.writing.csvEndTimes = o.writing.csvFillEnds = o.writing.labValues = true;
    o.normalise = true;
    o.urlCache = "/cache";
    // 500 shifted by 20 bits is 500 x 1048576 = 524288000, the number of bytes expected below.
    o.urlCacheBytes = 500u << 20;

    const RunOptions back = json(o).get<RunOptions>();
    EXPECT_EQ(back.outputFolder, "/out");
    EXPECT_EQ(back.formats.names(), std::vector<std::string>({"csv", "json"}));
    EXPECT_EQ(back.jobs, 3);
    EXPECT_TRUE(back.force);
    EXPECT_EQ(back.summaryPath, "/out/summary.csv");
    EXPECT_TRUE(back.summaryRows);
    EXPECT_EQ(back.nonFinite, NonFiniteSamples::Policy::Zero);
    EXPECT_TRUE(back.summary.bins);
    EXPECT_EQ(back.summary.boundaries, std::vector<double>({0, 10, 30}));
    EXPECT_EQ(back.summary.every, 5);
    EXPECT_EQ(back.summary.segmentsFrom, "/labs");
    EXPECT_EQ(back.excerpt.start, 1.5);
    EXPECT_EQ(back.excerpt.duration, 20);
    const WriterOptions &w = back.writing;
    EXPECT_TRUE(w.csvGrids && w.linearAxis && w.csvSampleTiming && w.csvEndTimes && w.csvFillEnds && w.labValues);
    EXPECT_EQ(w.csvSeparator, '\t');
    EXPECT_EQ(w.csvDigits, 6);
    EXPECT_TRUE(back.normalise);
    EXPECT_EQ(back.urlCache, "/cache");
    EXPECT_EQ(back.urlCacheBytes, 524288000u);
    // The same JSON again: nothing lost, nothing added.
    EXPECT_EQ(json(back), json(o));
}

TEST(RunOptionsJson, NoFormatsAtAllTravelAsNone)
{
    // A run of the summary alone writes no result files.
    RunOptions o;
    // The set is emptied explicitly, and has to come back empty instead of being filled with some
    // choice of formats.
    o.formats = FormatSet();
    o.summaryRows = true;
    const RunOptions back = json(o).get<RunOptions>();
    EXPECT_TRUE(back.formats.names().empty());
    EXPECT_EQ(json(back), json(o));
}

TEST(RunOptionsJson, WhatTheJsonLacksStaysAndWhatIsWrongIsRefused)
{
    RunOptions kept;
    kept.outputFolder = "/kept";
    kept.jobs = 4;
    // Reading into existing options changes the fields that the JSON names and leaves the others,
    // so the folder and the jobs set above survive.
    json({{"force", true}}).get_to(kept);
    EXPECT_EQ(kept.outputFolder, "/kept");
    EXPECT_EQ(kept.jobs, 4);
    EXPECT_TRUE(kept.force);

    // One case each of text where a number belongs, a format name that does not exist and a wrong
    // type inside a nested object.
    const std::vector<json> wrong = {
        {{"jobs", "four"}}, {{"formats", {"csv", "nosuch"}}}, {{"summary", {{"every", "x"}}}}};
    for (const json &j : wrong) {
        RunOptions o;
        // json::exception is the base of the library's own exceptions, so a caller that catches it
        // also gets the refusal of an unknown format.
        EXPECT_THROW(j.get_to(o), json::exception) << j.dump();
    }
}

}
