// SPDX-License-Identifier: GPL-2.0-or-later
// Options of a batch run that scripts written for other Vamp hosts rely
// on: a summary alone, plugins of a least version.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "ExtractorFixture.h"
#include "LocalHttpServer.h"

using namespace ExtractorFixture;

namespace {

// Drives the extractor over two short generated recordings and judges each run by its exit status,
// its printed output and the files it leaves. The fixture is built anew for each test, so no test
// sees another's results. Within a test the runs often share an output folder on purpose, because
// a later run has to find what an earlier one recorded there. Tests on the two takes get their
// command line from args(); those that need other inputs, folders or a server build their own.
class BatchOptions : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char *name : {"a.wav", "b.wav"}) {
            const std::string path = (m_scratch.path / name).string();
            writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
            m_takes.push_back(path);
        }
    }

    // The caller's options go first and the recordings last, after the fixed transform and output
    // folder. The vector is taken by value, so a test's own list, such as one in a table of cases,
    // stays unchanged.
    std::vector<std::string> args(std::vector<std::string> options) const
    {
        options.insert(options.end(),
                       {"-q", "-t", "ovpowercurve:smoothpower", "-o", ((m_scratch.path / "out")).string()});
        options.insert(options.end(), m_takes.begin(), m_takes.end());
        return options;
    }

    ScratchFolder m_scratch;
    // Filled in the order a, b, which the tests rely on when they index it or expect the summary's
    // rows in that order.
    std::vector<std::string> m_takes;
};

}

TEST_F(BatchOptions, SummaryOnlyWritesTheSummaryAndNoResultFiles)
{
    const fs::path summary = (m_scratch.path / "out") / "summary.csv";
    const Outcome run = extract(args({"--summary-only", "--summary", summary.string()}));
    ASSERT_EQ(run.status, 0) << run.output;
    // A set sorts the names, so the unspecified order of directory iteration cannot affect the
    // comparison. Hidden files and the run's log are left out of it.
    std::set<std::string> visible;
    for (const auto &e : fs::directory_iterator((m_scratch.path / "out"))) {
        const std::string name = e.path().filename().string();
        if (name[0] != '.' && name != "orvanta-extract.log") visible.insert(name);
    }
    // The corpus database is the corpus's, as the summary is: no recording's file.
    EXPECT_EQ(visible, (std::set<std::string>{"orvanta-corpus.sqlite", "summary.csv"}));
    const auto rows = lines(contents(summary));
    ASSERT_EQ(rows.size(), 3u) << contents(summary); // the header, a row per recording
    // rfind with position 0 matches only at the start of the row, so this is a prefix test: the
    // fields after the 1 are not compared here.
    EXPECT_EQ(rows[1].rfind("a,ovpowercurve,smoothpower,0,0,1,", 0), 0u) << rows[1];
    EXPECT_EQ(rows[2].rfind("b,ovpowercurve,smoothpower,0,0,1,", 0), 0u) << rows[2];

    // Up to date the second time: the rows come from the records.
    const Outcome again = extract(args({"--summary-only", "--summary", summary.string()}));
    ASSERT_EQ(again.status, 0) << again.output;
    // Unlike the first run's check, this one compares whole rows, header included, so the measured
    // values must come back as exactly the same text.
    EXPECT_EQ(lines(contents(summary)), rows);
}

TEST_F(BatchOptions, RefusalsOfTheNewOptionsSayWhy)
{
    const std::string summary = (m_scratch.path / "s.csv").string();
    const struct {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        {{"--summary-only"}, "--summary-only needs --summary FILE"},
        {{"--summary-only", "--summary", summary, "--formats", "csv"},
         "--summary-only writes no result files: it takes no --formats"},
        {{"--csv-one-file", "rows.csv", "--formats", "json"},
         "--csv-one-file gathers the CSV files: it needs the csv format"},
        {{"--csv-stdout", "--formats", "json"}, "--csv-stdout gathers the CSV files: it needs the csv format"},
        {{"--minversion", "two"}, "--minversion takes a plugin version, such as 2"},
        {{"--minversion", "-1"}, "--minversion takes a plugin version, such as 2"},
        // The power curve's version is 200607100.
        {{"--minversion", "200607101"},
         "the plugin orvanta-plugins:ovpowercurve is version 200607100, below --minversion 200607101"},
    };
    // Each refusal must end with status 2 and name its reason in the output.
    for (const auto &c : cases) {
        const Outcome run = extract(args(c.options));
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists((m_scratch.path / "out") / "a.csv"));
    }
    // The limit is inclusive: 200607100 equals the plugin's version and is accepted, while
    // 200607101 in the table above is one too high.
    const Outcome run = extract(args({"--minversion", "200607100", "--formats", "csv"}));
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(fs::exists((m_scratch.path / "out") / "a_ovpowercurve_smoothpower.csv")) << run.output;
}

TEST_F(BatchOptions, NormaliseBringsEveryRecordingToFullScale)
{
    // A tone, and the same tone a quarter as loud: scaling by a power of
    // two is exact, so both reach full scale as the same samples.
    std::vector<float> loud(44100), quiet(44100);
    for (size_t i = 0; i < loud.size(); ++i) {
        loud[i] = float(std::sin(2 * M_PI * 440.0 * double(i) / 44100.0));
        quiet[i] = loud[i] / 4;
    }
    const fs::path in = m_scratch.path / "levels";
    fs::create_directories(in);
    // Float samples keep the exact ratio of 4 between the two files; rounding to 16 bits would
    // break it, and the scaled results could then differ.
    writeAudio((in / "loud.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, loud);
    writeAudio((in / "quiet.wav").string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, quiet);
    // Runs both levels into the named folder and returns the two CSV texts, loud first. Reusing a
    // folder name reruns over the results already there.
    auto run = [&](const std::string &folder, bool normalise) {
        std::vector<std::string> a = {"-q",  "-t", "ovpowercurve:smoothpower",        "--formats",
                                      "csv", "-o", (m_scratch.path / folder).string()};
        if (normalise) a.push_back("--normalise");
        a.push_back(in.string());
        const Outcome o = extract(a);
        // EXPECT rather than ASSERT, since a failing ASSERT returns without a value, which a
        // lambda that returns a pair does not allow.
        EXPECT_EQ(o.status, 0) << o.output;
        return std::make_pair(contents(m_scratch.path / folder / "loud_ovpowercurve_smoothpower.csv"),
                              contents(m_scratch.path / folder / "quiet_ovpowercurve_smoothpower.csv"));
    };
    const auto [loudAsIs, quietAsIs] = run("asis", false);
    const auto [loudScaled, quietScaled] = run("scaled", true);
    // Without this, two empty texts would pass as equal below.
    ASSERT_FALSE(quietScaled.empty());
    EXPECT_EQ(quietScaled, loudScaled);
    EXPECT_NE(quietAsIs, loudAsIs);

    // As they are, the quiet tone lies 20 log10(4) = 12.04 dB below the loud
    // one in every frame the smoothing has filled.
    const auto loudRows = lines(loudAsIs), quietRows = lines(quietAsIs);
    ASSERT_EQ(loudRows.size(), quietRows.size());
    // Only the middle half is compared: of 80 lines, those with index 20 to 59. That leaves out
    // the header line and both ends of the recording.
    for (size_t i = loudRows.size() / 4; i < loudRows.size() * 3 / 4; ++i) {
        const double difference = std::stod(csvFields(loudRows[i]).back()) - std::stod(csvFields(quietRows[i]).back());
        EXPECT_NEAR(difference, 20 * std::log10(4.0), 1e-3) << loudRows[i] << " / " << quietRows[i];
    }
    // The setting is part of what makes results current: a rerun over the
    // results made without it redoes them.
    run("asis", true);
    // Had the rerun taken the old results as current, this file would still hold the unscaled
    // values.
    EXPECT_EQ(contents(m_scratch.path / "asis" / "quiet_ovpowercurve_smoothpower.csv"), loudScaled);
}

TEST_F(BatchOptions, AddressesAreReadAsFilesAndCurrentWhileTheServerSaysSo)
{
    const fs::path served = m_scratch.path / "served";
    fs::create_directories(served);
    // The server gets copies, so changing a served file's time below leaves the fixture's own
    // takes alone.
    fs::copy_file(m_takes[0], served / "a.wav");
    fs::copy_file(m_takes[1], served / "b.wav");
    LocalHttpServer server(served.string());
    ASSERT_EQ(server.missing(), "");
    const std::string a = server.address("a.wav"), b = server.address("b.wav");
    // All these runs write to the same folder, so each one meets the records of those before it.
    // There is no -q here, as the checks read the done and up-to-date counts from the output.
    auto run = [&](const std::vector<std::string> &options) {
        std::vector<std::string> args = {"-t", "ovpowercurve:smoothpower",       "--formats", "csv",
                                         "-o", (m_scratch.path / "web").string()};
        args.insert(args.end(), options.begin(), options.end());
        return extract(args);
    };
    const Outcome local = extract({"-q", "-t", "ovpowercurve:smoothpower", "--formats", "csv", "-o",
                                   (m_scratch.path / "local").string(), m_takes[0]});
    ASSERT_EQ(local.status, 0) << local.output;

    const Outcome first = run({a});
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_EQ(contents(m_scratch.path / "web" / "a_ovpowercurve_smoothpower.csv"),
              contents(m_scratch.path / "local" / "a_ovpowercurve_smoothpower.csv"));
    EXPECT_NE(run({a}).output.find("0 done, 1 up to date"), std::string::npos);
    // A new Last-Modified is a new recording.
    fs::last_write_time(served / "a.wav", fs::last_write_time(served / "a.wav") + std::chrono::seconds(5));
    // HTTP gives Last-Modified in whole seconds, so the shift of 5 s is sure to show; one of a
    // fraction of a second might not.
    EXPECT_NE(run({a}).output.find("1 done, 0 up to date"), std::string::npos);

    const struct {
        std::string address;
        std::string reason;
    } refusals[] = {
        {server.address("missing.wav"), ": the server answers 404"},
        {"http://127.0.0.1:" + std::to_string(LocalHttpServer::freePort()) + "/a.wav", ": cannot reach the server: "},
    };
    for (const auto &r : refusals) {
        const Outcome o = run({r.address});
        // Status 1 marks a recording that failed in a run that went ahead; refused options give 2.
        EXPECT_EQ(o.status, 1) << o.output;
        EXPECT_NE(o.output.find(r.address + r.reason), std::string::npos) << o.output;
    }

    // The cache keeps whole copies and no more than its size: the copy just
    // fetched stays, the one used before it goes.
    const fs::path cache = m_scratch.path / "cache";
    // Room for one copy but not two: a second of 16-bit mono is 88200 bytes of samples plus the
    // header, and the limit is only 100 bytes more than that file.
    const std::string size = std::to_string(fs::file_size(served / "a.wav") + 100);
    // The results for this address are already current from the run above, so --force has the
    // recording processed again.
    ASSERT_EQ(run({"--force", "--url-cache", cache.string(), "--url-cache-size", size, a}).status, 0);
    ASSERT_EQ(std::distance(fs::directory_iterator(cache), fs::directory_iterator()), 1);
    ASSERT_EQ(run({"--force", "--url-cache", cache.string(), "--url-cache-size", size, b}).status, 0);
    const std::vector<fs::path> copies{fs::directory_iterator(cache), fs::directory_iterator()};
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(contents(copies[0]), contents(served / "b.wav"));
    // The lambda is called on the spot: it makes the reference from the take on disk, then returns
    // its text.
    EXPECT_EQ(contents(m_scratch.path / "web" / "b_ovpowercurve_smoothpower.csv"), [&] {
        extract({"-q", "-t", "ovpowercurve:smoothpower", "--formats", "csv", "-o", (m_scratch.path / "local").string(),
                 m_takes[1]});
        return contents(m_scratch.path / "local" / "b_ovpowercurve_smoothpower.csv");
    }());
}

// A server that takes the connection and then sends nothing: the recording
// fails with that reason instead of holding the run for ever.
TEST_F(BatchOptions, AnAddressWhoseServerNeverAnswersFailsAndTheRunEnds)
{
    // The socket listens but nothing calls accept. The kernel still completes the connection from
    // its backlog, so the client connects, sends its request and waits for an answer that never
    // comes. No server thread is needed.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // Zeroed, so the port is 0 and bind picks a free one; getsockname then writes the chosen port
    // back for the address.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&a), &size), 0);
    const std::string address = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/a.wav";

    const Outcome o = extract(
        {"-t", "ovpowercurve:smoothpower", "--formats", "csv", "-o", (m_scratch.path / "silent").string(), address});
    // Closed only after the extractor has returned: closing earlier would end the connection and
    // produce another failure than the silence under test.
    close(listener);
    EXPECT_EQ(o.status, 1) << o.output;
    EXPECT_NE(o.output.find(address + ": the server sent nothing for 30 s"), std::string::npos) << o.output;
}
