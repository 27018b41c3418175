// SPDX-License-Identifier: GPL-2.0-or-later
// What a run shows while it works: the live line moving within a long
// recording, its time left from the audio done, the rate it is drawn at;
// and an interrupt while a long recording's results are written.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <regex>

#include "ExtractorFixture.h"
#include "Extractor.h"
#include "FormatTable.h"
#include "ProgressReport.h"
#include "RecordingAnalysis.h"
#include "RunEnd.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// A progress report drawn into memory, on a clock the test sets.
class DrawnProgress
{
public:
    DrawnProgress() : m_stream(open_memstream(&m_text, &m_size)) {}
    ~DrawnProgress()
    {
        if (m_stream) std::fclose(m_stream);
        std::free(m_text);
    }
    FILE *stream() const { return m_stream; }
    // Everything drawn so far.
    std::string text()
    {
        std::fflush(m_stream);
        return std::string(m_text, m_size);
    }
    // The last line drawn.
    std::string last()
    {
        const std::string all = text();
        const size_t at = all.rfind("\r\033[K");
        return at == std::string::npos ? all : all.substr(at + 4);
    }

private:
    char *m_text = nullptr;
    size_t m_size = 0;
    FILE *m_stream;
};

std::vector<Transform> powerCurve()
{
    setenv("VAMP_PATH", ORVANTA_PLUGIN_DIR, 1);
    TransformRequest request;
    std::string error;
    EXPECT_TRUE(TransformRequest::parseTarget("ovpowercurve:rawpower", request, error)) << error;
    std::vector<Transform> transforms;
    EXPECT_TRUE(Extractor::resolve(PluginCatalog::instance(), {request}, transforms, error)) << error;
    return transforms;
}

// The percentages the line showed for one recording, in order.
std::vector<int> sharesShown(const std::string &text, const std::string &name)
{
    std::vector<int> shares;
    const std::regex share(name + " ([0-9]+)%");
    for (std::sregex_iterator it(text.begin(), text.end(), share), end; it != end; ++it) {
        shares.push_back(std::stoi((*it)[1]));
    }
    return shares;
}

}

TEST(ProgressLine, TimeLeftCountsTheAudioReadOfTheRecordingInProgress)
{
    // Four recordings of 60 s take 2 s; a fifth of 45 minutes then has
    // 1200 s read at 12 s. 1440 s of 2940 s took 12 s, 120 s of audio a
    // second: the 1500 s left take 12.5 s. The recordings' count alone
    // would say 4 of 5 in 12 s, 3 s left; their finished audio alone, 240 s
    // in 12 s, 2:15.
    double now = 0;
    DrawnProgress drawn;
    ProgressReport progress(drawn.stream(), ProgressReport::Mode::Live, 5, [&] { return now; });
    progress.expect(4 * 60 + 2700);
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        progress.started(name, 60);
        progress.finished(name, 60, false, 60);
    }
    now = 2;
    progress.started("corpus/long.wav", 2700);
    now = 12;
    progress.advanced("corpus/long.wav", 1200);
    // The recording by its file name, with its share read: 1200 of 2700 s.
    EXPECT_EQ(drawn.last(),
              "4/5 recordings: 4 done, 0 failed, 0.07 h of audio, 120x real time, 0:12 left; long.wav 44%");
    now = 13;
    progress.writing("corpus/long.wav");
    EXPECT_EQ(drawn.last(), "4/5 recordings: 4 done, 0 failed, 0.07 h of audio, 226x real time; long.wav writing");
}

TEST(ProgressLine, IsDrawnAgainAtMostFourTimesASecondAsAudioIsRead)
{
    double now = 0;
    DrawnProgress drawn;
    ProgressReport progress(drawn.stream(), ProgressReport::Mode::Live, 1, [&] { return now; });
    progress.expect(100);
    progress.started("long.wav", 100);
    progress.advanced("long.wav", 1); // the first is drawn at once
    EXPECT_EQ(drawn.last().substr(drawn.last().size() - 6), "wav 1%");
    const size_t drawnOnce = drawn.text().size();
    for (int i = 2; i <= 10; ++i) {
        now = 0.02 * i; // 0.2 s at the last
        progress.advanced("long.wav", i);
    }
    EXPECT_EQ(drawn.text().size(), drawnOnce);
    progress.tick(); // not yet due
    EXPECT_EQ(drawn.text().size(), drawnOnce);
    now = 0.25;
    progress.tick(); // due, and what changed is drawn
    EXPECT_EQ(drawn.last().substr(drawn.last().size() - 7), "wav 10%");
    const size_t drawnTwice = drawn.text().size();
    now = 1;
    progress.tick(); // nothing changed
    EXPECT_EQ(drawn.text().size(), drawnTwice);
    progress.advanced("long.wav", 11);
    EXPECT_EQ(drawn.last().substr(drawn.last().size() - 7), "wav 11%");
}

TEST(ProgressLine, NamesEveryRecordingInProgressAndCountsTheRestPastThree)
{
    double now = 1;
    DrawnProgress drawn;
    ProgressReport progress(drawn.stream(), ProgressReport::Mode::Live, 6, [&] { return now; });
    progress.expect(600);
    const std::vector<std::string> names = {"a/1.wav", "a/2.wav", "b/3.wav", "b/4.wav", "b/5.wav"};
    for (const std::string &n : names) progress.started(n, 100);
    progress.advanced("a/1.wav", 25);
    progress.writing("a/2.wav");
    now = 2;
    progress.advanced("b/3.wav", 50);
    EXPECT_EQ(drawn.last(),
              "0/6 recordings: 0 done, 0 failed, 0.00 h of audio, 88x real time, 0:04 left; "
              "1.wav 25%, 2.wav writing, 3.wav 50%, 2 more");
    // A recording that ends leaves the line; a length not known is shown
    // as the seconds read.
    progress.finished("a/2.wav", 100, false, 100);
    progress.failed("b/4.wav", "truncated", 100);
    progress.finished("b/5.wav", 0, true, 100);
    progress.started("c/6.wav", 0);
    progress.advanced("c/6.wav", 30);
    now = 3;
    progress.tick();
    EXPECT_EQ(drawn.last().substr(drawn.last().find(';')), "; 1.wav 25%, 3.wav 50%, 6.wav 30 s");
}

TEST(ProgressLine, AnInterruptNamesWhatBecomesOfEachRecordingInProgressOnce)
{
    DrawnProgress drawn;
    ProgressReport progress(drawn.stream(), ProgressReport::Mode::Lines, 3, [] { return 1.0; });
    progress.started("in/long.wav", 0);
    progress.started("in/other.wav", 0);
    progress.writing("in/long.wav");
    progress.interruptAll();
    progress.interrupted("in/long.wav");
    progress.interrupted("in/other.wav");
    EXPECT_EQ(drawn.text(),
              "interrupted: abandoning the results of in/long.wav being written; the next run redoes it\n"
              "interrupted: stopping the analysis of in/other.wav; the next run redoes it\n");
}

class LongRecording : public testing::Test
{
protected:
    // 120 s at 8 kHz: 960000 frames, read 16384 at a time.
    void SetUp() override
    {
        m_path = m_scratch / "in/long.wav";
        writeAudio(m_path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, notes(120, 8000, 1));
    }
    // The instances the catalogue keeps go before the plugins' libraries.
    void TearDown() override { PluginCatalog::instance().release(); }

    ScratchFolder m_scratch;
    std::string m_path;
};

TEST_F(LongRecording, AnalysisTellsTheSecondsReadAfterEveryPart)
{
    const std::vector<Transform> transforms = powerCurve();
    RecordingAnalysis analysis(PluginCatalog::instance(), transforms);
    std::vector<double> told;
    RecordingResult result;
    std::string error;
    ASSERT_TRUE(analysis.run(m_path, result, error, nullptr, "", [&](double s) { told.push_back(s); })) << error;
    // 0, 16384 / 8000 s, 2 × 16384 / 8000 s ... 58 × 16384 / 8000 s, then
    // the last 9728 frames: 120 s.
    ASSERT_GE(told.size(), 60u);
    for (size_t k = 0; k <= 58; ++k) EXPECT_DOUBLE_EQ(told[k], double(k * 16384) / 8000) << k;
    for (size_t k = 59; k < told.size(); ++k) EXPECT_DOUBLE_EQ(told[k], 120.0) << k;
}

TEST_F(LongRecording, TheLiveLineMovesWithinTheRecording)
{
    // Every reading of the clock a tenth of a second on: the line is due
    // whenever it is asked.
    std::atomic<int> readings{0};
    DrawnProgress drawn;
    ProgressReport progress(drawn.stream(), ProgressReport::Mode::Live, 1, [&] { return 0.3 * ++readings; });
    ExtractOptions settings;
    settings.run.outputFolder = m_scratch / "out";
    settings.run.jobs = 1;
    std::string error;
    ASSERT_TRUE(FormatTable::parse("csv", settings.run.formats, settings.run.writing, error)) << error;
    Extractor extractor(PluginCatalog::instance(), powerCurve(), settings.run);
    const std::vector<Recording> recordings = {{m_path, "", "long", ""}};
    RunEnd end(settings, {}, progress);
    end.start(recordings, {}, 0);
    extractor.run(recordings, end, nullptr);
    const std::vector<RecordingReport> &reports = end.reports();
    ASSERT_EQ(reports.size(), 1u);
    ASSERT_EQ(reports[0].status, RecordingStatus::Done) << reports[0].reason;

    const std::string text = drawn.text();
    const std::vector<int> shares = sharesShown(text, "long.wav");
    ASSERT_GE(shares.size(), 30u) << text;
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end())) << text;
    EXPECT_EQ(shares.front(), 0) << text;
    EXPECT_EQ(shares.back(), 100) << text;
    // The share of 58 × 16384 of 960000 frames is shown on the way, and
    // then that the recording is written, before it is done.
    EXPECT_NE(std::find(shares.begin(), shares.end(), 99), shares.end()) << text;
    const size_t writing = text.find("long.wav writing");
    ASSERT_NE(writing, std::string::npos) << text;
    EXPECT_LT(text.rfind("long.wav 100%"), writing);
    EXPECT_NE(text.find("1/1 recordings: 1 done", writing), std::string::npos) << text;
}

// Until the given name appears in the folder, for at most a minute: true
// when it did.
bool awaitCreated(const fs::path &folder, const std::regex &name)
{
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0) return false;
    if (inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
        close(watch);
        return false;
    }
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    alignas(inotify_event) char buffer[4096];
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && std::regex_search(event->name, name)) seen = true;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    return seen;
}

TEST_F(LongRecording, AnInterruptWhileItsResultsAreWrittenEndsPromptlyAndLeavesNoPart)
{
    // A spectrogram every 64 samples: 15000 rows of 513 bins, written to
    // an HDF5 file for a good while after the audio is read. It is to
    // replace the results of an earlier run, every 128 samples.
    const fs::path out = m_scratch.path / "out";
    std::vector<std::string> args = {"-t", "ovspectrogramfftw", "--step", "128", "--formats", "h5,json",
                                     "-o", out.string(),        m_path};
    ASSERT_EQ(extract(args).status, 0);
    const auto earlier = tree(out);
    args[3] = "64";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        std::vector<std::string> copy = args;
        std::vector<char *> argv{const_cast<char *>(ORVANTA_EXTRACT_PATH)};
        for (auto &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ORVANTA_EXTRACT_PATH, argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    // The recording's first temporary file: its results are being written.
    const bool writing = awaitCreated(out, std::regex("^\\.long.*\\.part-"));
    kill(child, SIGINT);
    const auto signalled = std::chrono::steady_clock::now();
    int status = 0;
    pid_t ended = 0;
    while ((ended = waitpid(child, &status, WNOHANG)) == 0
           && std::chrono::steady_clock::now() - signalled < std::chrono::seconds(60)) {
        usleep(10000);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
    // Still running after a minute: ended here, so that the pipe closes.
    if (ended != child) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
    close(pipeEnds[0]);
    ASSERT_TRUE(writing) << "no temporary result file appeared: " << said;

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << said;
    EXPECT_LT(took, 2.0) << said;
    EXPECT_NE(said.find("interrupted: abandoning the results of " + m_path + " being written; the next run redoes it"),
              std::string::npos)
        << said;
    // Nothing of the abandoned write is left, whole or in part: the
    // earlier results stand as they were.
    const auto after = tree(out);
    for (const auto &file : after) {
        if (!earlier.count(file.first)) ADD_FAILURE() << "left behind: " << file.first;
    }
    EXPECT_TRUE(after == earlier);

    const Outcome again = extract(args);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("1 done, 0 up to date, 0 failed"), std::string::npos) << again.output;
    EXPECT_TRUE(fs::exists(out / "long.h5"));
    EXPECT_TRUE(fs::exists(out / ".long.done"));
}
