// SPDX-License-Identifier: GPL-2.0-or-later
// orvanta-extract as a user runs it: results against the host SDK in
// process, over files of several formats; identical results whatever the
// parallelism or interruptions; every kind of bad input.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <tuple>

#include <vamp-hostsdk/PluginLoader.h>

#include <nlohmann/json.hpp>

#include "ExtractorFixture.h"
#include "InputCollector.h"
#include "PluginRunner.h"
#include "Transform.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

using namespace ExtractorFixture;
using Vamp::HostExt::PluginLoader;

namespace {

// Decoded as the extractor decodes: every channel of every frame.
std::vector<std::vector<float>> decode(const std::string &path, int &rate)
{
    // Zeroed because libsndfile wants the format field to be 0 when it opens a file for reading.
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    // ASSERT_NE cannot stand in a function that returns a value, so the failure is recorded here
    // and the next line returns no channels, leaving rate as the caller set it.
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::vector<float> frames(size_t(info.frames) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    // Sized by the frames really read, not by the header's count, so a short read leaves no tail
    // of zeros that would pass for silence.
    std::vector<std::vector<float>> channels(size_t(info.channels), std::vector<float>(size_t(got)));
    // Takes the interleaved samples apart: in a stereo file, channel 1 of frame 2 is sample 2 * 2
    // + 1 = 5.
    for (sf_count_t i = 0; i < got; ++i) {
        for (int c = 0; c < info.channels; ++c)
            channels[size_t(c)][size_t(i)] = frames[size_t(i) * size_t(info.channels) + size_t(c)];
    }
    rate = info.samplerate;
    return channels;
}

// Splits a line whose fields may be quoted, which the fixture's function of the same name does not
// handle. Inside this unnamed namespace this one hides the other; a call from the tests outside it
// would be ambiguous.
std::vector<std::string> csvFields(const std::string &line)
{
    // One field stands from the start, so an empty line gives one empty field and a trailing comma
    // gives an empty last one.
    std::vector<std::string> fields(1);
    bool inQuotes = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inQuotes) {
            // Two quotes within a quoted field mean one quote character, and the increment skips
            // the second. The text "a""b,c" in its outer quotes is therefore the single field
            // a"b,c.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') fields.back() += line[++i];
            else if (c == '"') inQuotes = false;
            else fields.back() += c;
        } else if (c == '"') {
            inQuotes = true;
        } else if (c == ',') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

// The digits after the dot are read as a whole count of nanoseconds, so the text must carry all
// nine: 1.500000000 is 1 s and 500000000 ns, while 1.5 would be read as 5 ns.
Vamp::RealTime parseTime(const std::string &text)
{
    const size_t dot = text.find('.');
    return Vamp::RealTime(std::atoi(text.substr(0, dot).c_str()), std::atoi(text.substr(dot + 1).c_str()));
}

// The CSV the extractor wrote for one output equals the features that the
// host SDK gives for the same plugin over the same decoded samples.
void expectCsvMatchesHostRun(const std::string &csvPath, const std::string &audioPath, const std::string &key,
                             const std::string &output, const std::map<std::string, float> &parameters)
{
    // Set before the loader is asked for the plugin, since the Vamp host SDK searches the folders
    // this variable names; the 1 replaces a value from the user's environment.
    setenv("VAMP_PATH", ORVANTA_PLUGIN_DIR, 1);
    int rate = 0;
    const auto channels = decode(audioPath, rate);
    // The adapters let a plugin that wants spectra take plain samples and reconcile the channel
    // counts. Buffer sizes are not adapted, so the step and block chosen below reach the plugin as
    // they are.
    std::unique_ptr<Vamp::Plugin> plugin(PluginLoader::getInstance()->loadPlugin(
        key, float(rate), PluginLoader::ADAPT_INPUT_DOMAIN | PluginLoader::ADAPT_CHANNEL_COUNT));
    ASSERT_NE(plugin, nullptr) << key;
    // Parameters go in before the sizes are chosen and before initialise: a plugin's preferred
    // sizes may depend on them, and Vamp expects them to be set by then.
    for (const auto &p : parameters) plugin->setParameter(p.first, p.second);
    const size_t block = PluginSizes::defaultBlock(*plugin), step = PluginSizes::defaultStep(*plugin, block);
    ASSERT_TRUE(plugin->initialise(channels.size(), step, block));
    const auto outputs = plugin->getOutputDescriptors();
    // Ends as the position of the named output, or as the number of outputs when none has that
    // name, which the assertion stops before the index is used.
    int index = 0;
    while (size_t(index) < outputs.size() && outputs[size_t(index)].identifier != output) ++index;
    ASSERT_LT(size_t(index), outputs.size());
    const auto features = featuresOf(runPlugin(*plugin, channels, step, block, unsigned(rate)), index);

    const auto rows = lines(contents(csvPath));
    // One row for one feature, with no header row. The check for emptiness that follows keeps two
    // empty results from passing as equal.
    ASSERT_EQ(rows.size(), features.size()) << csvPath;
    ASSERT_FALSE(rows.empty()) << csvPath;
    for (size_t k = 0; k < rows.size(); ++k) {
        const auto &f = features[k];
        const auto fields = csvFields(rows[k]);
        const bool labelled = !f.label.empty();
        // A row holds the time, the values and, only where the feature has one, a label: three
        // values with a label make five fields.
        ASSERT_EQ(fields.size(), 1 + f.values.size() + (labelled ? 1 : 0)) << csvPath << " row " << k;
        // A feature without a time of its own is placed by its position, one feature to a step:
        // with a step of 512 at 44100 Hz, row 2 stands at frame 1024, about 23 ms.
        const Vamp::RealTime expectedTime =
            f.hasTimestamp ? f.timestamp : Vamp::RealTime::frame2RealTime(long(k * step), unsigned(rate));
        EXPECT_EQ(parseTime(fields[0]), expectedTime) << csvPath << " row " << k;
        for (size_t b = 0; b < f.values.size(); ++b) {
            // Compared exactly, without a tolerance, so the text must carry enough digits to give
            // back the same float. NaN needs its own case because it never equals itself.
            const float written = std::strtof(fields[1 + b].c_str(), nullptr);
            ASSERT_TRUE(written == f.values[b] || (std::isnan(written) && std::isnan(f.values[b])))
                << csvPath << " row " << k << " value " << b << ": " << fields[1 + b] << " vs " << f.values[b];
        }
        if (labelled) {
            EXPECT_EQ(fields.back(), f.label) << csvPath << " row " << k;
        }
    }
}

// GoogleTest builds a new object for each test, so a test starts with its own empty folder, and
// the folder goes when the test ends.
class Extractor : public testing::Test
{
protected:
    ScratchFolder m_scratch;
};

}

TEST_F(Extractor, ResultsEqualTheHostSdkOverEveryFormat)
{
    // Results are named after the stem alone, so the stems must differ or the lookups below would
    // miss. The rate and channel count are also what the JSON of that recording must state.
    const struct {
        const char *name;
        int format;
        int channels;
        int rate;
    } files[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100},
        {"lossless.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 44100},
        {"stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100},
        {"high.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 96000},
        {"pcm24.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 48000},
        {"voice.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 2, 48000},
        {"lossy.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100},
    };
    for (const auto &f : files)
        writeAudio(m_scratch / ("in/" + std::string(f.name)), f.format, f.channels, f.rate,
                   notes(1.5, f.rate, f.channels));

    // The -p applies to the -t before it, so delta reaches the flux alone. Without csv-grids the
    // spectrogram would have no CSV file to compare.
    const Outcome run = extract({"-t", "ovpowercurve", "-t", "ovspectralflux:spectralfluxonsets", "-p", "delta=0.3",
                                 "-t", "ovspectrogramfftw", "--formats", "csv,csv-grids,png,json", "-o",
                                 m_scratch / "out", "-j", "2", m_scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto &f : files) {
        const std::string stem = fs::path(f.name).stem().string();
        const std::string audio = m_scratch / ("in/" + std::string(f.name));
        // The plugin was named without an output, so all three of these must have been written.
        for (const char *output : {"rawpower", "smoothpower", "powerslopeproduct"}) {
            expectCsvMatchesHostRun(m_scratch / ("out/" + stem + "_ovpowercurve_" + output + ".csv"), audio,
                                    "orvanta-plugins:ovpowercurve", output, {});
        }
        // The reference run needs the same delta as the command line, or the two would pick
        // different onsets.
        expectCsvMatchesHostRun(m_scratch / ("out/" + stem + "_ovspectralflux_spectralfluxonsets.csv"), audio,
                                "orvanta-plugins:ovspectralflux", "spectralfluxonsets", {{"delta", 0.3f}});
        expectCsvMatchesHostRun(m_scratch / ("out/" + stem + "_ovspectrogramfftw_magnitude.csv"), audio,
                                "orvanta-plugins:ovspectrogramfftw", "magnitude", {});
        EXPECT_TRUE(fs::is_regular_file(m_scratch / ("out/" + stem + "_ovspectrogramfftw_magnitude.png")));
        const std::string json = contents(m_scratch / ("out/" + stem + ".json"));
        // Found as text, so the space after the colon is part of what is checked.
        EXPECT_NE(json.find("\"rate\": " + std::to_string(f.rate)), std::string::npos);
        EXPECT_NE(json.find("\"channels\": " + std::to_string(f.channels)), std::string::npos);
        EXPECT_NE(json.find("\"delta\": 0.3"), std::string::npos);
    }
}

// --csv-grids and --linear-axis are options of the run; --formats still
// names them, and results made either way are current for the other.
TEST_F(Extractor, WriterOptionsByNameOrByFormatsMakeTheSameRun)
{
    writeAudio(m_scratch / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
    // Builds the same command with another choice of writer options and another output folder;
    // nothing else differs between the runs compared below.
    auto with = [&](std::vector<std::string> choice, const std::string &folder) {
        std::vector<std::string> args = {"-t", "ovspectrogramfftw", "-o", m_scratch / folder};
        args.insert(args.end(), choice.begin(), choice.end());
        args.push_back(m_scratch / "take.wav");
        return args;
    };
    const std::vector<std::string> named = {"--formats", "csv,csv-grids,png,linear-axis,h5"};
    const std::vector<std::string> options = {"--formats", "csv,png,h5", "--csv-grids", "--linear-axis"};
    ASSERT_EQ(extract(with(named, "named")).status, 0);
    ASSERT_EQ(extract(with(options, "options")).status, 0);
    ASSERT_EQ(extract(with({"--formats", "csv,png,h5"}, "plain")).status, 0);
    // tree leaves out only logs and the database, so the completion records are compared too: they
    // must not depend on how the options were spelt.
    EXPECT_EQ(tree(m_scratch / "named"), tree(m_scratch / "options"));
    EXPECT_TRUE(fs::is_regular_file(m_scratch / "options/take_ovspectrogramfftw_magnitude.csv"));
    // The plain run is the control. Had both spellings been ignored, the trees above would still
    // be equal; here the grid CSV must be absent and the picture must differ.
    EXPECT_FALSE(fs::exists(m_scratch / "plain/take_ovspectrogramfftw_magnitude.csv"));
    EXPECT_NE(contents(m_scratch / "options/take_ovspectrogramfftw_magnitude.png"),
              contents(m_scratch / "plain/take_ovspectrogramfftw_magnitude.png"));
    // Runs the --formats spelling over the folder made with the separate options. The recording
    // must count as up to date, not be made again.
    const Outcome again = extract(with(named, "options"));
    EXPECT_NE(again.output.find("0 done, 1 up to date"), std::string::npos) << again.output;
}

TEST_F(Extractor, KilledRunLeavesOnlyWholeResultsAndResumes)
{
    // Twelve recordings with first pitches from 100 to 320 Hz, so their results differ and a
    // mix-up between them would show. There must be enough work that a kill after three finds the
    // run unfinished.
    for (int i = 0; i < 12; ++i) {
        writeAudio(m_scratch / ("in/take" + std::to_string(i) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 44100,
                   notes(3.0, 44100, 1, 100 + 20 * i));
    }
    // The test's last step inserts a parameter at position 2, right after the first plugin's name,
    // so that -t pair must stay in front.
    const std::vector<std::string> transforms = {
        "-t", "ovharmonicspectrum", "-t", "ovspectralflux", "-t", "ovpitchpower", "-j", "2", m_scratch / "in"};
    auto with = [&](const std::string &out) {
        std::vector<std::string> args = transforms;
        args.insert(args.end(), {"-o", out});
        return args;
    };
    // The uninterrupted run is the reference for the bytes of both the killed and the resumed run.
    ASSERT_EQ(extract(with(m_scratch / "whole")).status, 0);
    const auto whole = tree(m_scratch / "whole");

    // Kill a second run once a few recordings are complete.
    const pid_t child = fork();
    // Started by hand because the test needs the program's own process id to kill; the fixture's
    // extract goes through a shell and timeout. The pointers in argv lead into args, which must
    // live until execv. If execv fails, _exit leaves at once without running the test program's
    // own clean-up a second time.
    if (child == 0) {
        std::vector<std::string> args = with(m_scratch / "killed");
        std::vector<char *> argv{const_cast<char *>(ORVANTA_EXTRACT_PATH)};
        for (auto &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ORVANTA_EXTRACT_PATH, argv.data());
        _exit(127);
    }
    // Bounds the wait, so a run that never completes three recordings fails the assertion below
    // instead of hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    size_t complete = 0;
    while (complete < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Counted afresh on each pass. Until the program has made its folder, the iterator reports
        // an error and the count stays 0.
        complete = 0;
        std::error_code ec;
        for (fs::directory_iterator it(m_scratch / "killed", ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() == ".done") ++complete;
        }
    }
    // SIGKILL cannot be caught, so the program has no chance to tidy up. Waiting for the child
    // before reading the folder makes sure that nothing writes to it any more, and the assertion
    // comes last so that its failure leaves no child running.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_GE(complete, 3u);

    // Whatever stands under a final name is whole: the same bytes as in
    // the uninterrupted run.
    const auto partial = tree(m_scratch / "killed");
    size_t finals = 0;
    for (const auto &file : partial) {
        // Temporary files may hold half a result; their names mark them as such, so their bytes
        // are not compared.
        if (file.first.find(".part-") != std::string::npos) continue;
        // The list of files a recording being written replaces: only names
        // of that recording's results.
        if (fs::path(file.first).extension() == ".changing") {
            for (const std::string &line : lines(file.second)) {
                // The prefix is five characters long, which is why the next line takes the name
                // from position 5.
                EXPECT_EQ(line.rfind("file ", 0), 0u) << line;
                EXPECT_TRUE(whole.count(line.substr(5))) << line;
            }
            continue;
        }
        ++finals;
        ASSERT_TRUE(whole.count(file.first)) << file.first;
        EXPECT_EQ(file.second, whole.at(file.first)) << file.first;
    }
    // Shows that the kill came in the middle of the work. With a full set of results the resumed
    // run would prove nothing.
    EXPECT_LT(finals, whole.size());

    const Outcome resumed = extract(with(m_scratch / "killed"));
    ASSERT_EQ(resumed.status, 0) << resumed.output;
    EXPECT_NE(resumed.output.find("up to date"), std::string::npos) << resumed.output;
    // Equality of the whole trees also means that no temporary file and no list of changing files
    // is left over.
    EXPECT_EQ(tree(m_scratch / "killed"), whole);

    // A third run has nothing to do; other transforms make it all again.
    const Outcome again = extract(with(m_scratch / "killed"));
    EXPECT_NE(again.output.find("0 done, 12 up to date, 0 failed"), std::string::npos) << again.output;
    std::vector<std::string> changed = with(m_scratch / "killed");
    // Lands directly behind the first plugin's name, so harmonics belongs to that transform. A
    // change to one of the three transforms must redo all 12 recordings.
    changed.insert(changed.begin() + 2, {"-p", "harmonics=4"});
    const Outcome redo = extract(changed);
    EXPECT_NE(redo.output.find("12 done, 0 up to date"), std::string::npos) << redo.output;
}

TEST_F(Extractor, BadRecordingsAreReportedAndTheRestGoOn)
{
    writeAudio(m_scratch / "in/good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
    // A readable file at a rate the plugin refuses, so this failure comes from the plugin's side
    // and not from decoding.
    writeAudio(m_scratch / "in/slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100, notes(2.0, 100, 1, 20));
    std::ofstream(m_scratch / "in/empty.wav").close();
    std::ofstream(m_scratch / "in/text.wav") << "this is not audio\n";
    // A WAV file cut short: its header promises a second of audio.
    const std::string good = contents(m_scratch / "in/good.wav");
    // A second of 16-bit mono is 88200 bytes of samples. The first third of the file keeps the
    // header and loses most of what it promises.
    std::ofstream(m_scratch / "in/cut.wav", std::ios::binary) << good.substr(0, good.size() / 3);

    const Outcome run = extract({"-t", "ovspectralreflux", "--formats", "csv,json,html", "-o", m_scratch / "out",
                                 m_scratch / "in", m_scratch / "missing.wav"});
    // Status 1 means that the run went through but some recordings failed; a command that cannot
    // run at all gives 2, as the next test expects.
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char *name : {"slow.wav", "empty.wav", "text.wav", "cut.wav", "missing.wav"}) {
        EXPECT_NE(run.output.find(std::string(name) + ": "), std::string::npos) << name << "\n" << run.output;
    }
    EXPECT_NE(run.output.find("does not run at 100 Hz"), std::string::npos) << run.output;
    // The five are slow, empty, text, cut and missing; the last was named on the command line and
    // does not exist.
    EXPECT_NE(run.output.find("1 done, 0 up to date, 5 failed"), std::string::npos) << run.output;
    const auto written = tree(m_scratch / "out");
    // Besides the good recording's files, the corpus index and what its pages load.
    for (const auto &file : written) {
        // Anything else in the folder would be a trace of a failed recording, which must leave
        // neither results nor a completion record.
        const bool corpus =
            file.first == "index.html" || file.first == "index-data.js" || file.first.rfind(".orvanta-report/", 0) == 0;
        EXPECT_EQ(file.first.rfind("good", 0) == 0 || file.first == ".good.done" || corpus, true) << file.first;
    }
    EXPECT_TRUE(written.count("good_ovspectralreflux_spectralrefluxonsets.csv"));
}

TEST_F(Extractor, BadTransformsStopBeforeAnyAudioIsRead)
{
    writeAudio(m_scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    // The text expected is what helps the user on: a wrong plugin, output or parameter name is
    // answered with names that do exist, a wrong value with its range or kind. Shards count from
    // 0, so 3/3 is out of range and 2/3 would be the last of three.
    const struct {
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"-t", "ovnosuchplugin"}, "orvanta-plugins:ovspectralflux"},
        {{"-t", "ovspectralflux:nosuchoutput"}, "spectralfluxonsets"},
        {{"-t", "ovspectralflux", "-p", "nosuch=1"}, "windowsamples"},
        {{"-t", "ovspectralflux", "-p", "delta=1000"}, "0 to 100"},
        {{"-t", "ovspectralflux", "-p", "delta=high"}, "takes a number"},
        {{"-t", "ovspectralflux", "--step", "-3"}, "whole number"},
        {{"-p", "delta=1"}, "must follow the -t"},
        {{"-t", "ovpowercurve", "--formats", "csv,xml"},
         "takes a list of csv, csv-grids, lab, png, svg, linear-axis, json, jams, h5, sv, rdf, overview, html (such as "
         "csv,png); not 'xml'"},
        {{"-t", "ovpowercurve", "--shard", "3/3"}, "0 <= I < N"},
        {{"-T", m_scratch / "missing.json"}, "cannot read the transforms file"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", m_scratch / "out", m_scratch / "in.wav"});
        const Outcome run = extract(args);
        EXPECT_EQ(run.status, 2) << c.says << "\n" << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        // All cases share this folder name, so its absence shows each time that the command was
        // refused before anything was created.
        EXPECT_FALSE(fs::exists(m_scratch / "out")) << c.says;
    }
    // An output folder that cannot be made.
    std::ofstream(m_scratch / "file").close();
    // A regular file stands where a parent folder is needed. That stops the whole run with 2,
    // since no recording could be written.
    const Outcome blocked = extract({"-t", "ovpowercurve", "-o", m_scratch / "file/out", m_scratch / "in.wav"});
    EXPECT_EQ(blocked.status, 2) << blocked.output;
    EXPECT_NE(blocked.output.find("output folder"), std::string::npos) << blocked.output;
}

TEST_F(Extractor, TransformsFileAndTheCommandLineAgree)
{
    writeAudio(m_scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
    // Uses the forms the command line below does not: several outputs under one plugin, a
    // parameter value by its name where the command line gives 2, and a plugin without its library
    // prefix.
    std::ofstream(m_scratch / "t.json") << R"({"transforms": [
        {"plugin": "ovspectralflux", "outputs": ["spectralfluxonsets", "rawspectralflux"],
         "parameters": {"delta": 0.6, "fluxtype": "Negative Flux"}, "step": 512},
        {"plugin": "orvanta-plugins:ovpowercurve:smoothpower"}]})";
    ASSERT_EQ(
        extract({"-T", m_scratch / "t.json", "-o", m_scratch / "a", "--formats", "csv", m_scratch / "in.wav"}).status,
        0);
    // The same transforms on the command line, a transform a line.
    // clang-format off
    const std::vector<std::string> args = {
        "-t", "ovspectralflux:spectralfluxonsets", "-p", "delta=0.6", "-p", "fluxtype=2", "--step", "512",
        "-t", "ovspectralflux:rawspectralflux", "-p", "delta=0.6", "-p", "fluxtype=2", "--step", "512",
        "-t", "orvanta-plugins:ovpowercurve:smoothpower",
        "-o", m_scratch / "b", "--formats", "csv", m_scratch / "in.wav"};
    // clang-format on
    ASSERT_EQ(extract(args).status, 0);
    // The trees are not compared whole, because the names differ. One entry with two outputs in
    // the file is one transform, while the command line names the plugin twice, and the second
    // gets -2 in its file names.
    auto a = tree(m_scratch / "a"), b = tree(m_scratch / "b");
    EXPECT_EQ(a.at("in_ovspectralflux_rawspectralflux.csv"), b.at("in_ovspectralflux-2_rawspectralflux.csv"));
    EXPECT_EQ(a.at("in_ovspectralflux_spectralfluxonsets.csv"), b.at("in_ovspectralflux_spectralfluxonsets.csv"));
    EXPECT_EQ(a.at("in_ovpowercurve_smoothpower.csv"), b.at("in_ovpowercurve_smoothpower.csv"));
    EXPECT_EQ(a.size(), 4u); // three CSV files and the completion record
}

TEST_F(Extractor, NothingIsWrittenOutsideTheOutputFolder)
{
    writeAudio(m_scratch / "in/live/take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    writeAudio(m_scratch / "in/x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    // Names both recordings a second time, one by a path relative to the list's own folder and one
    // by its full path. The comment line and the list file itself must not be taken for audio.
    std::ofstream(m_scratch / "in/list.txt") << "../in/x.wav\n"
                                             << (m_scratch / "in/live/take.wav") << "\n# a comment\n";
    // A link inside the output folder that leads elsewhere.
    fs::create_directories(m_scratch / "out");
    fs::create_directories(m_scratch / "elsewhere");
    // Results for in/live/take.wav belong in out/live, which now leads to the other folder; the
    // run has to notice this rather than follow the link.
    fs::create_symlink(m_scratch / "elsewhere", m_scratch / "out/live");

    // The folder is spelt with a detour through its parent, so x.wav arrives by two different
    // spellings of one path and must still be recognised as one file.
    const Outcome run = extract({"-t", "ovpowercurve:rawpower", "--formats", "csv", "-o", m_scratch / "out",
                                 m_scratch / "in/../in", m_scratch / "in/list.txt"});
    // Only the recording behind the link fails, so the status is 1, and the result of x.wav is
    // still expected below.
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("leads outside the output folder"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::is_empty(m_scratch / "elsewhere"));
    // Files named in a list land at the top, once each however often named.
    EXPECT_TRUE(fs::exists(m_scratch / "out/x_ovpowercurve_rawpower.csv"));
    // A -2 name would mean that the second mention of x.wav was taken for another recording.
    EXPECT_FALSE(fs::exists(m_scratch / "out/x-2_ovpowercurve_rawpower.csv"));
}

TEST(InputCollector, NamesAreDistinctAndShardsSplitTheCorpus)
{
    ScratchFolder scratch;
    for (const char *name :
         {"a/x.wav", "a/x.flac", "a/x-2.wav", "b/x.wav", "a/sub/y.ogg", "a/.hidden.wav", "a/notes.txt"}) {
        fs::create_directories((scratch.path / name).parent_path());
        // Empty files are enough, since collecting goes by names and reads no audio. The hidden
        // file and the text file must not appear, which leaves five of the seven.
        std::ofstream(scratch / name).close();
    }
    InputCollector collector;
    collector.add(scratch / "a");
    collector.add(scratch / "b/x.wav");
    collector.add(scratch / "a/x.wav"); // named twice: taken once
    const auto all = collector.collect().recordings;
    std::vector<std::string> names;
    // The folder and the stem together decide where results go, so these pairs must be distinct or
    // one recording would overwrite another's files.
    for (const auto &r : all) names.push_back(r.relative + "|" + r.stem);
    // b/x.wav, given by name, lands at the top, a/'s files keep their
    // folders below a: a's two x differ in their extension alone and take
    // it, which leaves b's x its own name; never a number, nor another's.
    EXPECT_EQ(names, (std::vector<std::string>{"|x", "|x-2", "|x.flac", "|x.wav", "sub|y"}));

    // Joins shards 0, 1 and 2 of 3 and compares sorted paths: a recording in no shard, or in two,
    // would make the lists differ. Sorting is needed because the joined order need not be that of
    // the collection.
    std::vector<std::string> shards;
    for (int i = 0; i < 3; ++i) {
        for (const auto &r : InputCollector::shard(all, i, 3)) shards.push_back(r.path);
    }
    std::sort(shards.begin(), shards.end());
    std::vector<std::string> paths;
    for (const auto &r : all) paths.push_back(r.path);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(shards, paths);
}

TEST(ExtractorCommand, ListsPluginsWithOutputsAndParameters)
{
    // Needs neither an input nor an output folder. The fragments below cover a plugin with its key
    // and name, and parameters with their range and the names of their values.
    const Outcome run = extract({"--list"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("orvanta-plugins:ovspectralflux  Spectral Flux"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("fluxtype  Flux Type: 0 to 8 (0 = Total Flux"), std::string::npos);
    EXPECT_NE(run.output.find("window  Weighting window: 1 to 5 (1 = Rectangular"), std::string::npos);
}

TEST(Transform, DurationsBecomeTheNearestSizeWithFactorsTwoThreeAndFive)
{
    // 2029 is prime; 2025 = 3^4 5^2 is 4 below, 2048 = 2^11 19 above. 4101 = 3 1367;
    // 4096 = 2^12 is 5 below. 441 = 3^2 7^2 lies 9 from 432 = 2^4 3^3 and from
    // 450 = 2 3^2 5^2: the larger. 960 = 2^6 3 5 and 1 stay.
    for (const auto &[samples, fast] : std::vector<std::pair<size_t, size_t>>{
             {2029, 2025}, {4101, 4096}, {441, 450}, {960, 960}, {1, 1}, {7, 8}, {4416, 4374}}) {
        // 7 lies one away from both 6 and 8, and the larger wins here as it does for 441.
        EXPECT_EQ(Transform::nearestFastSize(samples), fast) << samples;
    }
    // 46 ms at 44.1 kHz: 2028.6 + 0.5 truncated is 2029, then 2025.
    EXPECT_EQ(Transform::fastSamplesAt(0.046, 44100), 2025u);
    // 0.093 x 44100 = 4101.3, rounded to 4101, and the nearest fast size is 4096.
    EXPECT_EQ(Transform::fastSamplesAt(0.093, 44100), 4096u);
}

TEST(Transform, DurationsAreRoundedOnceToSamples)
{
    // seconds x rate + 0.5, truncated: 441 at 44.1 kHz is 10 ms exactly, 220.5 -> 221
    // at 22.05 kHz, 2028.6 -> 2029 (no fast size); never below one sample.
    for (const auto &[seconds, rate, samples] : std::vector<std::tuple<double, double, size_t>>{{0.010, 44100, 441},
                                                                                                {0.010, 48000, 480},
                                                                                                {0.010, 22050, 221},
                                                                                                {0.020, 44100, 882},
                                                                                                {0.046, 44100, 2029},
                                                                                                {1e-6, 8000, 1}}) {
        // The last row is the lower limit: 1e-6 x 8000 + 0.5 = 0.508 truncates to 0 and is raised
        // to 1, since a step or block of no samples could not run.
        EXPECT_EQ(Transform::samplesAt(seconds, rate), samples) << seconds << " s at " << rate;
    }
    // A step keeps its duration, a block becomes a fast transform size.
    Transform t;
    // Both get the same 10 ms, so the different results come from the treatment alone: the step
    // stays at 441 samples although that has a factor 7, and the block moves to 450.
    t.stepSeconds = 0.010;
    t.blockSeconds = 0.010;
    EXPECT_EQ(t.givenStepAt(44100), 441u);
    EXPECT_EQ(t.givenBlockAt(44100), 450u);
}

TEST_F(Extractor, DurationsBecomeSamplesAtEachRecordingsRate)
{
    // Two rates in one run, so that a duration turned into samples once for the whole run, rather
    // than for each recording, would fail for one of them.
    writeAudio(m_scratch / "in/cd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(1.0, 44100, 1));
    writeAudio(m_scratch / "in/hd.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 96000, notes(1.0, 96000, 1));
    const Outcome run = extract({"-t", "ovspectralflux:spectralfluxonsets", "-p", "windowsamples=46ms", "--step",
                                 "0.01s", "--formats", "json", "-o", m_scratch / "out", m_scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    // seconds x rate + 0.5, truncated, then for the window the nearest size with no prime factors but
    // 2, 3 and 5: 46 ms is 2029 -> 2025 at 44.1 kHz and 4416 = 2^6 3 23 -> 4374 = 2 3^7 at 96 kHz (4500
    // is 84 above); the step keeps its 10 ms: 441 and 960 samples.
    for (const auto &[name, block, step] :
         {std::tuple<const char *, size_t, size_t>{"cd", 2025, 441}, {"hd", 4374, 960}}) {
        const auto doc = nlohmann::json::parse(contents(m_scratch / ("out/" + std::string(name) + ".json")));
        const auto &t = doc["transforms"][0];
        EXPECT_EQ(t["block"].get<size_t>(), block) << name;
        EXPECT_EQ(t["step"].get<size_t>(), step) << name;
        // No block was given, so it must follow the window: the parameter and the block are
        // expected to be the same number.
        EXPECT_EQ(t["parameters"]["windowsamples"].get<double>(), double(block)) << name;
        // The table has no rate of its own; the step identifies the row.
        const std::string rate = step == 441 ? "44100" : "96000";
        // The order of the notes is fixed: the window's comes first, the step's second and the
        // replaced preference third.
        EXPECT_EQ(t["adjustments"][1].get<std::string>(),
                  "step: 10 ms is " + std::to_string(step) + " samples at " + rate + " Hz")
            << name;
        // The flux prefers its stepsamples, 441 samples, at every rate: at 96 kHz the step given replaces it.
        if (step == 441) {
            // At 44.1 kHz the given step equals the preferred 441, so nothing is replaced and
            // there is no third note.
            EXPECT_EQ(t["adjustments"].size(), 2u) << name;
        } else {
            // Asserted because the next check reads the third entry.
            ASSERT_EQ(t["adjustments"].size(), 3u) << name;
            EXPECT_EQ(t["adjustments"][2].get<std::string>(),
                      "step: 960 samples as given, not the 441 the plugin prefers");
        }
    }
    // 150 ms is inside the window's range (2 to 10000 samples) at 44.1 kHz (6615 -> 6561 = 3^8), not at
    // 96 kHz (14400): there it is clamped to 10000, and the result says so.
    const Outcome wide = extract({"-t", "ovspectralflux:spectralfluxonsets", "-p", "windowsamples=150ms", "--formats",
                                  "json", "-o", m_scratch / "wide", m_scratch / "in"});
    ASSERT_EQ(wide.status, 0) << wide.output;
    const auto cd = nlohmann::json::parse(contents(m_scratch / "wide/cd.json"))["transforms"][0];
    const auto hd = nlohmann::json::parse(contents(m_scratch / "wide/hd.json"))["transforms"][0];
    EXPECT_EQ(cd["parameters"]["windowsamples"].get<double>(), 6561.0);
    EXPECT_EQ(hd["parameters"]["windowsamples"].get<double>(), 10000.0);
    EXPECT_EQ(cd["adjustments"][0].get<std::string>().find("clamped"), std::string::npos);
    // 14400 = 2^6 3^2 5^2 is already a fast size, so the clamp alone changes the value. The note
    // must give both the size before the clamp and the range.
    EXPECT_EQ(hd["adjustments"][0].get<std::string>(),
              "windowsamples: 150 ms is 14400 samples at 96000 Hz, the nearest size with no prime factors but 2, 3 "
              "and 5; clamped to 10000, the end of its range 2 to 10000");
    // A unit of time is accepted only for a parameter that counts time. Delta is none, so the
    // command is refused with 2 like other bad transforms.
    const Outcome notDuration =
        extract({"-t", "ovspectralflux", "-p", "delta=20ms", "-o", m_scratch / "x", m_scratch / "in"});
    EXPECT_EQ(notDuration.status, 2);
    EXPECT_NE(notDuration.output.find("'delta' of orvanta-plugins:ovspectralflux is no duration"), std::string::npos);
}

TEST(ExtractorCommand, PresetsAreListedAndUsableByName)
{
    const Outcome list = extract({"--list-presets"});
    ASSERT_EQ(list.status, 0);
    const auto rows = lines(list.output);
    std::vector<std::string> names;
    for (const auto &row : rows) {
        // A row is a name, then spaces, then the description. Requiring more than 20 further
        // characters catches a preset listed without one.
        names.push_back(row.substr(0, row.find(' ')));
        EXPECT_GT(row.size(), names.back().size() + 20) << "no description: " << row;
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"first-look", "onsets", "onsets-fast", "onsets-old-recordings",
                                        "onsets-percussive", "onsets-soft-attacks", "pitch-melody", "pitch-wide"}));

    // Every preset runs at every rate: at 192 kHz 93 ms is 17856 samples, 18000 = 2^4 3^2 5^3,
    // clamped to the pitch track's largest window, 15000.
    ScratchFolder scratch;
    // The stems differ because files given by name land together at the top of the output folder,
    // where equal stems would need other names.
    writeAudio(scratch / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 48000, notes(1.0, 48000, 1));
    writeAudio(scratch / "low/in8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, notes(1.0, 8000, 1));
    writeAudio(scratch / "high/in192.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 192000, notes(1.0, 192000, 1));
    for (const std::string &preset : names) {
        // The -T option takes a preset's name where other tests give it a path to a transforms
        // file.
        const Outcome run = extract({"-T", preset, "--formats", "csv,png,json", "-o", scratch / preset,
                                     scratch / "in.wav", scratch / "low/in8.wav", scratch / "high/in192.wav"});
        EXPECT_EQ(run.status, 0) << preset << "\n" << run.output;
    }
    const auto high = nlohmann::json::parse(contents(scratch / "pitch-wide/in192.json"))["transforms"][0];
    EXPECT_EQ(high["parameters"]["windowsamples"].get<double>(), 15000.0);
    // Searched in the text of the whole list, so the check does not depend on where the note
    // stands in it.
    EXPECT_NE(high["adjustments"].dump().find("93 ms is 18000 samples at 192000 Hz"), std::string::npos);
    EXPECT_NE(high["adjustments"].dump().find("clamped to 15000"), std::string::npos);
    // The reflux presets convert 192 kHz to 48 kHz first, where 93 ms is 4464 samples, then 4500.
    const auto reflux = nlohmann::json::parse(contents(scratch / "onsets-soft-attacks/in192.json"))["transforms"][0];
    // 0.093 x 48000 = 4464, which is 36 below 4500 and 90 above 4374. Without the conversion the
    // size would be worked out from 192 kHz.
    EXPECT_EQ(reflux["parameters"]["windowsamples"].get<double>(), 4500.0);
    EXPECT_NE(reflux["adjustments"].dump().find("converted from 192000 Hz to 48000 Hz"), std::string::npos);
    EXPECT_TRUE(fs::exists(scratch / "onsets-soft-attacks/in_ovonsettimes_onsets.csv"));
    // The former specialist presets are aliases of onsets: the same results.
    for (const char *alias : {"onsets-old-recordings", "onsets-percussive", "onsets-soft-attacks"}) {
        // Compares the bytes of the CSV for the 48 kHz recording, so an alias that came to differ
        // in a parameter could show up here.
        EXPECT_EQ(contents(scratch / (std::string(alias) + "/in_ovonsettimes_onsets.csv")),
                  contents(scratch / "onsets/in_ovonsettimes_onsets.csv"))
            << alias;
    }
    EXPECT_TRUE(fs::exists(scratch / "first-look/in_ovspectrogramfftw_magnitude.png"));
    EXPECT_TRUE(fs::exists(scratch / "pitch-wide/in_ovpitchtrack_pitch.csv"));
    // An unknown name must be answered with the list of presets, so that the user can correct it.
    const Outcome unknown = extract({"-T", "onsets-nosuch", "-o", scratch / "never", scratch / "in.wav"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_NE(unknown.output.find("the presets are: first-look, onsets, onsets-fast, onsets-old-recordings"),
              std::string::npos);
}

TEST_F(Extractor, WhatAKilledRunLeftIsClearedWhenTheRecordingIsRedone)
{
    writeAudio(m_scratch / "in/x.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    // Temporary files of a process that is gone, one of them its record's.
    const pid_t gone = fork();
    // The child ends at once and is waited for, which leaves a process id that was real but
    // belongs to no running process. The program can thus tell these files from those of a run
    // still at work.
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    fs::create_directories(m_scratch / "out");
    const std::string suffix = ".part-" + std::to_string(gone) + "-1";
    // A temporary file is the final name with a dot in front and the suffix behind, so the record
    // .x.done becomes ..x.done with two dots.
    for (const std::string name : {".x_ovpowercurve_rawpower.csv", "..x.done", ".x.json"}) {
        std::ofstream(m_scratch / ("out/" + name + suffix)) << "half";
    }
    const Outcome run = extract({"-q", "-t", "ovpowercurve:rawpower", "-o", m_scratch / "out", m_scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    // Looks at the names in the whole output folder, so a leftover of any kind, the record's
    // included, fails the test.
    for (const auto &file : tree(m_scratch / "out"))
        EXPECT_EQ(file.first.find(".part-"), std::string::npos) << file.first;
}
