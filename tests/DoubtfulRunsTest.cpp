// SPDX-License-Identifier: GPL-2.0-or-later
// Runs that used to give a wrong or misleading result without a word: each
// now ends in a correct result, or in a message that says what is wrong.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "ExtractorFixture.h"
#include "ProgressReport.h"

using namespace orvanta::extract;

using namespace ExtractorFixture;

namespace {

// Every test gets a new fixture object, so it has its own scratch folder and no results from
// another test. Inputs go under "in" and results go mostly beside it, so a search of the input
// folder meets results only where a test puts them there.
class DoubtfulRuns : public testing::Test
{
protected:
    // Only the path is set here. Nothing in this method creates the folder.
    void SetUp() override { m_input = m_scratch.path / "in"; }

    // The path comes back as the string that is passed to the tool, so a test can look for the
    // same text in the tool's messages.
    std::string recording(const std::string &name, double seconds = 1.0)
    {
        const std::string path = (m_input / name).string();
        writeAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, notes(seconds, 44100, 1));
        return path;
    }

    // The search does not go into subfolders: a folder such as .orvanta-report counts as one name.
    // Tests compare the whole set, so a file too many fails as surely as one missing, and the
    // order of the directory listing does not matter.
    std::set<std::string> filesIn(const fs::path &folder) const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        return names;
    }

    ScratchFolder m_scratch;
    fs::path m_input;
};

// The data of the corpus index that a run left in the folder.
nlohmann::json indexData(const fs::path &out)
{
    // A JavaScript string in single quotes, as the page's script reads it.
    const std::string start = "window.orvantaIndexData = JSON.parse('", end = "');";
    for (const std::string &line : lines(contents(out / "index-data.js"))) {
        // The length check comes before the loop below, whose bound is the line's size less that
        // of the ending. A line shorter than both marks together has no room for data and is
        // passed over.
        if (line.rfind(start, 0) != 0 || line.size() < start.size() + end.size()) continue;
        std::string text;
        for (size_t i = start.size(); i < line.size() - end.size(); ++i) {
            if (line[i] == '\\') ++i;
            text += line[i];
        }
        return nlohmann::json::parse(text);
    }
    // ADD_FAILURE notes the failure and goes on, which a function with a return value needs: the
    // ASSERT macros return nothing and would not compile here.
    ADD_FAILURE() << "no index data in " << out / "index-data.js";
    return nullptr;
}

// The field of every entry of a list in the index's data.
std::set<std::string> fieldOf(const nlohmann::json &entries, const std::string &field)
{
    // A set, so neither the order of the entries nor a repeated value shows in a comparison. A
    // missing field makes at() throw, which fails the test.
    std::set<std::string> values;
    for (const auto &e : entries) values.insert(e.at(field).get<std::string>());
    return values;
}

// The same run under a limit on the size of any file it writes.
Outcome extractWithFileSizeLimit(long bytes, const std::vector<std::string> &args)
{
    // The second argument is put in front of the tool's own command. A write past the limit raises
    // SIGXFSZ, which by default ends the process; where that signal is ignored, the write fails
    // with EFBIG instead. The tests below expect the second: "File too large" and an ordinary exit
    // status of 1.
    return extract(args, {"prlimit", "--fsize=" + std::to_string(bytes)});
}

}

TEST_F(DoubtfulRuns, NonFiniteSamplesAreRefusedWithWhereOrReadAsZero)
{
    std::vector<float> audio = notes(2.0, 44100, 1);
    // The three bad samples are at 55125, 66150 and 77175. The first gives the time in the
    // message: 55125 / 44100 = 1.250 s.
    audio[size_t(1.25 * 44100)] = std::numeric_limits<float>::quiet_NaN();
    audio[size_t(1.5 * 44100)] = std::numeric_limits<float>::infinity();
    audio[size_t(1.75 * 44100)] = -std::numeric_limits<float>::infinity();
    const std::string bad = (m_input / "bad.wav").string();
    // The file must hold float samples, as integer formats have no value for NaN or infinity.
    writeAudio(bad, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100, audio);
    const std::string good = recording("good.wav");

    // The bad recording is named first, so good.json below also shows that a refused recording
    // does not stop the ones after it. The run as a whole still ends with 1.
    const Outcome refused = extract({"-q", "-t", "ovspectralflux", "-o", m_scratch / "out", bad, good});
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_NE(refused.output.find(bad + ": 3 non-finite samples, the first at 1.250 s"), std::string::npos)
        << refused.output;
    EXPECT_FALSE(fs::exists(m_scratch.path / "out" / "bad.json"));
    EXPECT_TRUE(fs::exists(m_scratch.path / "out" / "good.json"));

    const Outcome zeroed = extract(
        {"-q", "--nonfinite", "zero", "-t", "ovspectralflux", "--formats", "csv,json", "-o", m_scratch / "zero", bad});
    // ASSERT and not EXPECT, as the lines below parse files that exist only if the run succeeded.
    ASSERT_EQ(zeroed.status, 0) << zeroed.output;
    const auto json = nlohmann::json::parse(contents(m_scratch.path / "zero" / "bad.json"));
    EXPECT_EQ(json["audio"]["nonfinite"]["samples"], 3);
    EXPECT_DOUBLE_EQ(json["audio"]["nonfinite"]["first"].get<double>(), 1.25);
    // Read as 0, the flux finds onsets again: the notes start every 0.25 s.
    const auto onsets = lines(contents(m_scratch.path / "zero" / "bad_ovspectralflux_spectralfluxonsets.csv"));
    // Two seconds with a note every 0.25 s make 8 starts. The bound of 6 asks for most of them and
    // does not tie the test to the detector's exact count.
    EXPECT_GE(onsets.size(), 6u);

    // An unknown value for the option is an error in the command line, which ends with status 2.
    // Status 1 is for a run that started and in which something failed.
    EXPECT_EQ(extract({"--nonfinite", "skip", "-t", "ovspectralflux", bad}).status, 2);
}

TEST_F(DoubtfulRuns, ARerunLeavesOnlyFilesThatItsRecordDescribes)
{
    const std::string take = recording("take.wav");
    const fs::path out = m_scratch.path / "out";
    // No formats are given, so this run writes the default ones, pages among them. That is where
    // .orvanta-report in the lists below comes from.
    ASSERT_EQ(extract({"-q", "-t", "ovpowercurve", "-t", "ovspectralflux", "-o", out.string(), take}).status, 0);
    // The name begins with "take_", as the tool's own outputs for this recording do. Removing
    // files by a name pattern would take it too; removing them by the record leaves it.
    std::ofstream(out / "take_notes.txt") << "the user's own file\n";

    // Other transforms and formats: what the first run wrote and this one
    // does not is gone, the user's file stays (and so does what the pages
    // loaded, which no recording's record lists; the corpus index went
    // with the last page).
    const Outcome second =
        extract({"-q", "--formats", "csv", "-t", "ovpowercurve:smoothpower", "-o", out.string(), take});
    ASSERT_EQ(second.status, 0) << second.output;
    // The numbered log is the first run's, kept under a new name when the second run began its
    // own. The third run below adds one more in the same way.
    EXPECT_EQ(filesIn(out),
              (std::set<std::string>{".orvanta-report", ".take.done", "orvanta-corpus.sqlite", "orvanta-extract.log",
                                     "orvanta-extract.log.1", "take_notes.txt", "take_ovpowercurve_smoothpower.csv"}));
    // The record holds one line for each result, the word "file" and a name relative to the output
    // folder. The next test writes such records by hand.
    const std::string record = contents(out / ".take.done");
    EXPECT_NE(record.find("file take_ovpowercurve_smoothpower.csv\n"), std::string::npos);

    // With JSON again, it names every output whose file is there.
    ASSERT_EQ(extract({"-q", "--formats", "csv,json", "-t", "ovpowercurve:rawpower", "-o", out.string(), take}).status,
              0);
    EXPECT_EQ(filesIn(out),
              (std::set<std::string>{".orvanta-report", ".take.done", "orvanta-corpus.sqlite", "orvanta-extract.log",
                                     "orvanta-extract.log.1", "orvanta-extract.log.2", "take_notes.txt", "take.json",
                                     "take_ovpowercurve_rawpower.csv"}));
    const auto json = nlohmann::json::parse(contents(out / "take.json"));
    // One entry, although the folder held smoothpower's CSV when this run began: the JSON tells of
    // this run's outputs and not of what earlier runs left.
    ASSERT_EQ(json["outputs"].size(), 1u);
    EXPECT_EQ(json["outputs"][0]["output"], "rawpower");
}

TEST_F(DoubtfulRuns, AnInterruptedRewriteLeavesItsFilesOnTheRecord)
{
    // A run stopped between its files and its record leaves the list of
    // both runs' files, and the record of the one before.
    const std::string take = recording("take.wav");
    const fs::path out = m_scratch.path / "out";
    fs::create_directories(out);
    // Each of these two files is listed in a different place, one in .take.changing and the other
    // in .take.done. Both must be gone at the end, so a run that reads only one of the lists fails
    // the test.
    std::ofstream(out / "take_ovspectralflux_rawspectralflux.csv") << "0,1\n";
    std::ofstream(out / "take_ovpowercurve_smoothpower.csv") << "0,1\n";
    std::ofstream(out / ".take.done") << "0123456789abcdef\nfile take_ovpowercurve_smoothpower.csv\n";
    // The second entry leads out of the output folder, to the file made on the next line. A name
    // on a list must not let the tool delete anything outside its own folder.
    std::ofstream(out / ".take.changing") << "file take_ovspectralflux_rawspectralflux.csv\nfile ../elsewhere\n";
    std::ofstream(m_scratch.path / "elsewhere") << "not the tool's\n";
    ASSERT_EQ(extract({"-q", "--formats", "csv", "-t", "ovpowercurve:rawpower", "-o", out.string(), take}).status, 0);
    // The list of changing files is gone as well, since the new record takes its place. There is
    // only one log, as this is the first run in the folder, and no page files, as the format is
    // CSV alone.
    EXPECT_EQ(filesIn(out), (std::set<std::string>{".take.done", "orvanta-corpus.sqlite", "orvanta-extract.log",
                                                   "take_ovpowercurve_rawpower.csv"}));
    EXPECT_TRUE(fs::exists(m_scratch.path / "elsewhere"));
}

TEST_F(DoubtfulRuns, ASizeGivenTwiceMustAgree)
{
    const std::string take = recording("take.wav");
    const Outcome twice =
        extract({"-t", "ovpowerspectrum", "--step", "512", "-p", "stepsamples=441", "-o", m_scratch / "out", take});
    EXPECT_EQ(twice.status, 2);
    EXPECT_NE(twice.output.find("the step size of orvanta-plugins:ovpowerspectrum is given twice and the two "
                                "disagree: --step gives 512 samples, -p stepsamples=441 gives 441"),
              std::string::npos)
        << twice.output;
    EXPECT_FALSE(fs::exists(m_scratch.path / "out" / "take.json"));

    // For this plugin, windowsamples sets the block size, so 1024 and 2048 contradict each other
    // just as the two steps did.
    const Outcome block = extract(
        {"-t", "ovpowerspectrum", "--block", "1024", "-p", "windowsamples=2048", "-o", m_scratch / "out", take});
    EXPECT_EQ(block.status, 2);
    EXPECT_NE(block.output.find("the block size"), std::string::npos) << block.output;

    // The same size twice, or a size and a parameter that sets another: fine.
    const Outcome agreeing =
        extract({"-q", "-t", "ovpowerspectrum", "--step", "441", "-p", "stepsamples=441", "-t", "ovpowerspectrum",
                 "--step", "300", "-p", "windowsamples=1024", "-o", m_scratch / "agree", take});
    // The sizes and parameters belong to the transform named before them. The first has its step
    // of 441 from both sides; the second has its step of 300 from the option and its block of 1024
    // from the parameter, which do not conflict.
    ASSERT_EQ(agreeing.status, 0) << agreeing.output;
    const auto json = nlohmann::json::parse(contents(m_scratch.path / "agree" / "take.json"));
    // The JSON lists the transforms in the order of the command line, even where the same plugin
    // is named twice.
    EXPECT_EQ(json["transforms"][0]["step"], 441);
    EXPECT_EQ(json["transforms"][1]["step"], 300);
    EXPECT_EQ(json["transforms"][1]["block"], 1024);
}

TEST_F(DoubtfulRuns, ARefusalSaysWhy)
{
    const std::string take = recording("take.wav");
    struct Case {
        std::vector<std::string> transform;
        std::string reason;
    };
    // The 13 GiB can be worked out: an hour at 44100 Hz with a step of 441 is 360000 frames, times
    // 10000 levels is 3.6e9 values, and at four bytes each that is 14.4e9 bytes, or 13.4 GiB. The
    // second reason stops after "it prefers block ", so the preferred size itself is not tested.
    const std::vector<Case> cases = {
        // The plugin's own reason.
        {{"-t", "ovpowerscape", "-p", "windowsize=0.01", "-p", "levels=10000"},
         "does not run at 44100 Hz with 1 channel, block 441 and step 441: ERROR: OvPowerscape::initialise: 10000 "
         "levels every 441 samples would need 13 GiB for an hour of audio; use fewer levels or a longer window"},
        // None given: what it was offered and what it prefers.
        {{"-t", "ovspectrogramclient", "--block", "1000"},
         "does not run at 44100 Hz with 1 channel, block 1000 and step 1000 (it prefers block "},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.transform;
        args.insert(args.end(), {"-o", m_scratch / "out", take});
        const Outcome run = extract(args);
        // Status 1 and not 2, because whether a plugin runs depends on the recording's rate and
        // channels. The refusal therefore counts as a failure of that recording and begins with
        // its path.
        EXPECT_EQ(run.status, 1) << run.output;
        // transform[1] is the plugin's name, which follows "-t" in each case. A new case must keep
        // that order.
        EXPECT_NE(run.output.find(take + ": orvanta-plugins:" + c.transform[1] + " " + c.reason), std::string::npos)
            << run.output;
    }
}

TEST_F(DoubtfulRuns, OutputPathsAreCheckedBeforeAnyAudioIsRead)
{
    const std::string take = recording("take.wav");
    const fs::path readOnly = m_scratch.path / "read-only";
    fs::create_directories(readOnly);
    // No folder can be made under a file, whoever runs the test and
    // whatever is mounted where.
    const fs::path aFile = m_scratch.path / "a-file";
    std::ofstream(aFile) << "not a folder\n";
    // The last two cases use the recording itself as the output folder or as its parent. Like
    // aFile, it is a regular file, so the system's answer is the same.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--summary", (m_scratch.path / "missing" / "x.csv").string(), "-o", m_scratch / "out"},
         "cannot write the summary"},
        {{"--summary", m_scratch.path.string(), "-o", m_scratch / "out"}, "is a folder"},
        {{"-o", (aFile / "out").string()},
         "cannot create the output folder " + (aFile / "out").string() + ": Not a directory"},
        {{"-o", take}, "cannot create the output folder " + take + ": Not a directory"},
        {{"-o", take + "/out"}, "cannot create the output folder " + take + "/out: Not a directory"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-t", "ovpowercurve"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(take);
        const Outcome run = extract(args);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(m_scratch.path / "out" / "take.json"));
    }
}

TEST_F(DoubtfulRuns, ASummaryLostAtTheEndFailsTheRun)
{
    // The summary's name is free when the run starts, and then the results
    // of the recordings in take/ make a folder of it: the summary cannot
    // be put in place, and the run says so and fails, as on a cluster.
    fs::create_directories(m_input / "take");
    // The subfolder is repeated under the output folder, so a.wav's results go to out/take/, which
    // is the very path given for the summary.
    recording("take/a.wav");
    const fs::path out = m_scratch.path / "out";
    const Outcome run = extract({"-t", "ovpowercurve", "--formats", "csv", "--summary", (out / "take").string(), "-o",
                                 out.string(), m_input.string()});
    // No recording failed, as the count below shows. The status of 1 comes from the summary alone.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot write the summary"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("1 done, 0 up to date, 0 failed"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_regular_file(out / "take" / "a_ovpowercurve_smoothpower.csv")) << run.output;
}

TEST_F(DoubtfulRuns, LogLinesAreWholeAndNameTheirRecordingAndTransform)
{
    std::vector<std::string> takes;
    for (int i = 0; i < 6; ++i) takes.push_back(recording("take" + std::to_string(i) + ".wav", 0.5));
    // Six jobs for six short recordings, so that many threads write to the one log at about the
    // same time. Each -p goes with the transform before it, which the expected counts below rely
    // on.
    std::vector<std::string> args = {"-q",
                                     "-j",
                                     "6",
                                     "-t",
                                     "ovspectralflux",
                                     "-p",
                                     "delta=0.6",
                                     "-p",
                                     "fluxtype=1",
                                     "-t",
                                     "ovpowercurve",
                                     "-p",
                                     "smoothingfactor=0.5",
                                     "-o",
                                     m_scratch / "out"};
    args.insert(args.end(), takes.begin(), takes.end());
    ASSERT_EQ(extract(args).status, 0);
    const auto log = lines(contents(m_scratch.path / "out" / "orvanta-extract.log"));
    // The groups are the recording's path, the plugin and the message. Every line of the log has
    // to match in full, so a broken or unlabelled line fails the test.
    const std::regex line("(.*/take[0-5]\\.wav): (ovspectralflux|ovpowercurve): (.*)");
    std::map<std::string, int> settings;
    for (const std::string &l : log) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        // The search starts at the second character, as a message may begin with this word.
        // Finding it further in means that two messages ran together on one line.
        EXPECT_EQ(m[3].str().find("Setting", 1), std::string::npos) << l;
        if (m[3].str().rfind("Setting ", 0) == 0) ++settings[m[1].str() + " " + m[2].str() + " " + m[3].str()];
    }
    for (const std::string &t : takes) {
        // Exactly one: a lost line gives 0, since operator[] adds a missing key with 0, and a
        // repeated line gives 2.
        EXPECT_EQ(settings[t + " ovspectralflux Setting delta to 0.6"], 1) << t;
        EXPECT_EQ(settings[t + " ovspectralflux Setting fluxtype to 1"], 1) << t;
        EXPECT_EQ(settings[t + " ovpowercurve Setting smoothingfactor to 0.5"], 1) << t;
    }
}

TEST_F(DoubtfulRuns, FilesThatAreNotAudioArePassedOverAndCounted)
{
    recording("a.wav");
    std::ofstream(m_input / "notes.txt") << "tempo 96, take 3 is the best\n";
    std::ofstream(m_input / ".hidden") << "not listed\n";
    // Results inside the folder searched are neither read nor counted.
    const std::string out = (m_input / "results").string();
    // The second run finds the first one's results inside the folder it searches. If it took them
    // in, the count of passed-over files would rise above 1. The count also shows that .hidden is
    // left out, as only notes.txt is in it.
    for (int run = 0; run < 2; ++run) {
        const Outcome o = extract({"-t", "ovpowercurve", "-o", out, m_input.string()});
        EXPECT_EQ(o.status, 0) << o.output;
        // A file passed over is counted but not named.
        EXPECT_EQ(o.output.find("notes.txt"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find(".hidden"), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("results/"), std::string::npos) << o.output;
        EXPECT_NE(o.output.find(run == 0 ? "1 done, 0 up to date, 0 failed, passed over 1 file that is not audio;"
                                         : "0 done, 1 up to date, 0 failed, passed over 1 file that is not audio;"),
                  std::string::npos)
            << o.output;
    }
}

TEST(ProgressLine, TimeLeftFollowsTheAudioStillToDo)
{
    // 100 s of audio in four recordings; one of 50 s is up to date and
    // takes no time, then 10 s of audio take 2 s: 40 s are left, 8 s.
    double now = 0;
    char *text = nullptr;
    size_t size = 0;
    // The stream writes to memory. The pointer and size are valid only after a flush or a close,
    // hence the fflush before the text is read, and the buffer has to be freed by the caller after
    // fclose.
    FILE *out = open_memstream(&text, &size);
    ASSERT_NE(out, nullptr);
    {
        // The clock is a lambda that reads now, so the test sets the time and never waits. The
        // inner block ends the report's life before the stream it writes to is closed.
        ProgressReport progress(out, ProgressReport::Mode::Live, 4, [&] { return now; });
        progress.expect(100);
        // Were these 50 s counted as work done, the speed would come out as 60 s of audio in 2 s,
        // and the 40 s left would show as about one second.
        progress.finished("a.wav", 0, true, 50);
        now = 2;
        progress.finished("b.wav", 10, false, 10);
        std::fflush(out);
        const std::string shown(text, size);
        EXPECT_NE(shown.rfind("2/4 recordings"), std::string::npos) << shown;
        // "0:08 left" is nine characters long. The text holds every state of the live line, so
        // only its end gives the latest one.
        EXPECT_EQ(shown.substr(shown.size() - 9), "0:08 left") << shown;
    }
    std::fclose(out);
    std::free(text);
}

TEST(ExtractorList, NamesOnePluginInLinesOfAtMostAHundredColumns)
{
    const Outcome one = extract({"--list", "ovharmonicspectrum"});
    ASSERT_EQ(one.status, 0) << one.output;
    const auto listed = lines(one.output);
    EXPECT_EQ(listed.front().rfind("orvanta-plugins:ovharmonicspectrum  ", 0), 0u) << listed.front();
    size_t plugins = 0;
    for (const std::string &l : listed) {
        EXPECT_LE(l.size(), 100u) << l;
        // A plugin's heading starts in the first column and its details are indented, so counting
        // the lines that do not begin with a space counts the plugins.
        plugins += !l.empty() && l[0] != ' ';
    }
    EXPECT_EQ(plugins, 1u);
    // The 128 note names are all still there, folded.
    EXPECT_NE(one.output.find("= G9"), std::string::npos);

    const Outcome unknown = extract({"--list", "ovnosuchplugin"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("unknown plugin 'ovnosuchplugin'"), std::string::npos) << unknown.output;
}

TEST_F(DoubtfulRuns, AFullDiskFailsTheRecordingAndKeepsEveryEarlierResultWhole)
{
    const std::string a = recording("a.wav"), b = recording("b.wav");
    const fs::path out = m_scratch.path / "out";
    const std::vector<std::string> transforms = {"-t", "ovpowercurve", "-t", "ovspectrogramfftw", "-o", out.string()};
    std::vector<std::string> args = {"-q", "-j", "2"};
    args.insert(args.end(), transforms.begin(), transforms.end());
    args.insert(args.end(), {a, b});
    ASSERT_EQ(extract(args).status, 0);
    // The tree maps each file's name to its text, so the comparison below is of contents and not
    // only of which files exist.
    const auto before = tree(out);

    // The spectrogram's CSV of one second is far larger than 64 KiB.
    args.insert(args.begin(), "--force");
    const Outcome full = extractWithFileSizeLimit(64 * 1024, args);
    EXPECT_EQ(full.status, 1) << full.output;
    EXPECT_NE(full.output.find(a + ": cannot write "), std::string::npos) << full.output;
    EXPECT_NE(full.output.find("File too large"), std::string::npos) << full.output;
    // Every result as it was; the corpus index now names the failure.
    auto after = tree(out);
    EXPECT_NE(after["index-data.js"].find("a.wav"), std::string::npos);
    auto earlier = before;
    // These two change because they now report the failure, so they are taken out of both maps
    // before the rest is compared.
    for (const char *index : {"index.html", "index-data.js"}) {
        after.erase(index);
        earlier.erase(index);
    }
    EXPECT_EQ(after, earlier);
    for (const auto &f : fs::directory_iterator(out)) {
        // A name with ".part-" in it belongs to a file that was not finished. A failed write must
        // not leave one behind.
        EXPECT_EQ(f.path().filename().string().find(".part-"), std::string::npos) << f.path();
    }
}

TEST_F(DoubtfulRuns, TheIndexListsOnlyPagesThatAreThereAndGoesWithTheLast)
{
    const std::string a = recording("a.wav"), b = recording("b.wav");
    const fs::path out = m_scratch.path / "out";
    ASSERT_EQ(extract({"-q", "-t", "ovpowercurve", "-o", out.string(), a, b}).status, 0);
    EXPECT_EQ(fieldOf(indexData(out)["rows"], "page"), (std::set<std::string>{"a.html", "b.html"}));

    // A run without pages removes a's: the index lists b's alone.
    ASSERT_EQ(extract({"-q", "--formats", "csv", "-t", "ovpowercurve", "-o", out.string(), a}).status, 0);
    ASSERT_FALSE(fs::exists(out / "a.html"));
    // The run was given a.wav alone, yet b's page stays listed: the index covers what earlier runs
    // left in the folder, not just the current run's recordings.
    EXPECT_EQ(fieldOf(indexData(out)["rows"], "page"), (std::set<std::string>{"b.html"}));

    // A page that no record lists (a copy the user made) is not listed.
    fs::copy_file(out / "b.html", out / "copy.html");
    ASSERT_EQ(extract({"-q", "-t", "ovpowercurve", "-o", out.string(), b}).status, 0);
    EXPECT_EQ(fieldOf(indexData(out)["rows"], "page"), (std::set<std::string>{"b.html"}));
    fs::remove(out / "copy.html");

    // With the last page, the index goes too.
    ASSERT_EQ(extract({"-q", "--formats", "csv", "-t", "ovpowercurve", "-o", out.string(), b}).status, 0);
    EXPECT_FALSE(fs::exists(out / "b.html"));
    EXPECT_FALSE(fs::exists(out / "index.html"));
    EXPECT_FALSE(fs::exists(out / "index-data.js"));
}

// The index's data file holds its JSON in a JavaScript string: names with
// the string's quote and escape character come back from it whole, for the
// other shard's index, and as the browser reads them.
TEST_F(DoubtfulRuns, TheIndexDataKeepsNamesWithQuotesAndBackslashes)
{
    // The name passes through two layers of escaping: its one backslash is two in the JSON and
    // four in the JavaScript string. indexData undoes the outer layer and the JSON parser the
    // inner one.
    recording("it's \\ fine.wav");
    // The next two files are empty, so they fail and their names reach the index's list of
    // failures instead of its rows.
    std::ofstream(m_input / "o'neil\\.wav").close();
    std::ofstream(m_input / "\"quoted\".wav").close();
    const fs::path out = m_scratch.path / "out";
    int failed = 0;
    // The second shard must read back the index data of the first and write it out again, so a
    // fault in either the writing or the reading of the escapes would show in the names.
    for (const char *which : {"0/2", "1/2"}) {
        failed +=
            extract({"-q", "--shard", which, "-t", "ovpowercurve:smoothpower", "-o", out.string(), m_input.string()})
                .status;
    }
    // Which shard gets which file is not fixed here. The two failures may fall to one shard or be
    // split, so the sum of the statuses is 1 or 2.
    ASSERT_GE(failed, 1);
    const auto data = indexData(out);
    EXPECT_EQ(fieldOf(data["rows"], "recording"), (std::set<std::string>{(m_input / "it's \\ fine.wav").string()}));
    EXPECT_EQ(fieldOf(data["failed"], "path"),
              (std::set<std::string>{(m_input / "o'neil\\.wav").string(), (m_input / "\"quoted\".wav").string()}));
}

TEST_F(DoubtfulRuns, ShardsKeepTheirOwnSummaryAndTheIndexListsEveryShard)
{
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav"}) recording(name);
    // Two recordings that fail: empty files.
    std::ofstream(m_input / "aa.wav").close();
    std::ofstream(m_input / "ab.wav").close();
    const fs::path out = m_scratch.path / "out";
    // Both shards are given the same summary path. The tool puts the shard into the name, so
    // neither overwrites the other's file.
    auto shard = [&](const std::string &which) {
        return extract({"-q", "--shard", which, "-t", "ovpowercurve:smoothpower", "--summary",
                        (out / "summary.csv").string(), "-o", out.string(), m_input.string()});
    };
    const int first = shard("0/2").status, second = shard("1/2").status;
    // Each status is 0 or 1, and at least one is 1, because the two empty files may both belong to
    // the same shard.
    ASSERT_TRUE((first == 1 || first == 0) && (second == 1 || second == 0) && first + second >= 1) << first << second;

    EXPECT_FALSE(fs::exists(out / "summary.csv"));
    std::map<std::string, int> rowsOf;
    std::set<std::string> summaryRows;
    for (const char *name : {"summary.shard-0-of-2.csv", "summary.shard-1-of-2.csv"}) {
        const auto rows = lines(contents(out / name));
        ASSERT_FALSE(rows.empty()) << name;
        EXPECT_EQ(
            rows[0],
            "recording,plugin,output,column,start,end,count,mean,weighted_mean,sd,min,median,max,below_minus120db,"
            "mode,sum,variance");
        for (size_t i = 1; i < rows.size(); ++i) {
            // The first field, up to the comma, is the recording's name without its extension.
            ++rowsOf[rows[i].substr(0, rows[i].find(','))];
            summaryRows.insert(rows[i]);
        }
    }
    // Each good recording once, in one shard's file: one output, one column.
    EXPECT_EQ(rowsOf, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}}));

    // Whichever shard ends last, the index lists every shard's pages,
    // failures and summary rows.
    for (const char *last : {"1/2", "0/2"}) {
        // The first turn looks at the index as left by shard 1/2, which ran last above. The second
        // runs 0/2 again and expects its earlier status, as a recording that failed must fail
        // again and not pass as up to date.
        if (std::string(last) == "0/2") {
            ASSERT_EQ(shard(last).status, first);
        }
        const auto data = indexData(out);
        EXPECT_EQ(fieldOf(data["rows"], "page"), (std::set<std::string>{"a.html", "b.html", "c.html", "d.html"}))
            << last;
        EXPECT_EQ(fieldOf(data["failed"], "path"),
                  (std::set<std::string>{(m_input / "aa.wav").string(), (m_input / "ab.wav").string()}))
            << last;
        const auto table = lines(data["summary"].get<std::string>());
        ASSERT_FALSE(table.empty());
        EXPECT_EQ(std::set<std::string>(table.begin() + 1, table.end()), summaryRows) << last;
        // The sets above hide repeated rows. The size shows that each row is there once, with a
        // single header line for both shards.
        EXPECT_EQ(table.size(), summaryRows.size() + 1) << last;
        const std::string page = contents(out / "index.html");
        EXPECT_NE(page.find("href=\"summary.shard-0-of-2.csv\""), std::string::npos);
        EXPECT_NE(page.find("href=\"summary.shard-1-of-2.csv\""), std::string::npos);
    }

    // The whole corpus in one run: its own summary, its own failures.
    ASSERT_EQ(extract({"-q", "-t", "ovpowercurve:smoothpower", "--summary", (out / "summary.csv").string(), "-o",
                       out.string(), (m_input / "a.wav").string()})
                  .status,
              0);
    // A header and the one row for a.wav. The failures that the shards listed are gone from the
    // index, as this run has none of its own.
    EXPECT_EQ(lines(contents(out / "summary.csv")).size(), 2u);
    EXPECT_TRUE(indexData(out)["failed"].empty());
}

TEST_F(DoubtfulRuns, AFailedWriteOfEveryFormatNamesTheSystemsReason)
{
    const std::string take = recording("take.wav", 3.0);
    const std::string grid = "ovspectrogramfftw", onsets = "ovspectralflux:spectralfluxonsets";
    // Each case names the file expected to break under the limit. It must be larger than twice any
    // file written before it, or another file would fail first.
    const struct {
        const char *format;
        std::string transform;
        const char *file;
    } cases[] = {
        {"csv", grid, "take_ovspectrogramfftw_magnitude.csv"},
        {"lab", onsets, "take_ovspectralflux_spectralfluxonsets.lab"},
        {"png", grid, "take_ovspectrogramfftw_magnitude.png"},
        {"svg", grid, "take_ovspectrogramfftw_magnitude.svg"},
        {"json", grid, "take.json"},
        {"jams", grid, "take.jams"},
        {"h5", grid, "take.h5"},
        {"overview", grid, "take_overview.png"},
        {"html", grid, "take.html"},
    };
    for (const auto &c : cases) {
        const fs::path out = m_scratch.path / c.format;
        // A single format and a single transform, in a folder of its own, keep the other files few
        // and small.
        const std::vector<std::string> args = {"-q",        "--formats", c.format,     "-t",
                                               c.transform, "-o",        out.string(), take};
        ASSERT_EQ(extract(args).status, 0) << c.format;
        // A limit of half the file's size: it is the first file to fail.
        const long limit = long(fs::file_size(out / c.file) / 2);
        std::vector<std::string> again = args;
        again.insert(again.begin(), "--force");
        const Outcome full = extractWithFileSizeLimit(limit, again);
        EXPECT_EQ(full.status, 1) << c.format;
        // The message gives the result's final path, the one the user knows, followed by the
        // system's text for the error.
        const std::string said = "cannot write " + (out / c.file).string() + ": File too large";
        EXPECT_NE(full.output.find(said), std::string::npos) << c.format << "\n" << full.output;
    }
}
