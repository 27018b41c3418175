// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmark of orvanta-extract over a generated corpus: the run at one and
// at several recordings at once against the plugins' own processing time
// plus decoding, and the peak memory of one recording as it grows longer.
//
//   orvanta-extract-bench [--recordings N] [--seconds S] [--jobs 1,2,4,8]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>
#include <vamp-hostsdk/PluginLoader.h>

#include "AudioFile.h"
#include "PluginSizes.h"
#include "MusicSignal.h"

using namespace orvanta::extract;

namespace fs = std::filesystem;
using Vamp::HostExt::PluginLoader;

namespace {

// Generates a corpus of WAV files, times decoding and the plugins inside this process, then times
// whole runs of the extractor program on the same files and prints the two side by side. The
// extractor is started through Launcher, a helper process that main creates before anything else
// and that answers requests over two pipes. Times are wall-clock and the best of three runs,
// except in the last table, which runs once per length and reports memory. All files live in one
// temporary directory, removed at the end.
const int rate = 44100;
// Each pair is a plugin key and an output identifier. runPlugin takes the key alone, while
// transformArgs joins the two for the command line. The tables print the key from its 17th
// character, past the 16 of \"orvanta-plugins:\", so a key with another prefix would print wrongly
// cut.
const char *const transforms[][2] = {
    {"orvanta-plugins:ovspectralflux", "spectralfluxonsets"},
    {"orvanta-plugins:ovpowercurve", "smoothpower"},
    {"orvanta-plugins:ovharmonicspectrum", "rawpitch"},
};

// A monotonic clock, so setting the system time does not disturb a measurement. Wall time is what
// shows the gain from several jobs, which CPU time would hide.
double wallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// The content depends only on the length, so recordings of equal length hold the same samples. A
// file that cannot be created ends the benchmark.
void writeRecording(const std::string &path, double seconds)
{
    const std::vector<float> samples = musicSignal(seconds, rate);
    SF_INFO info{};
    info.channels = 1;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    // Counts frames, which equal samples here because the file is mono.
    sf_writef_float(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
}

// Gathers the whole recording in memory, reading up to 16384 at a time until read returns nothing
// more.
std::vector<float> decode(const std::string &path)
{
    AudioFile file;
    if (!file.open(path)) std::exit(1);
    std::vector<float> all, chunk;
    while (file.read(chunk, 16384) > 0) all.insert(all.end(), chunk.begin(), chunk.end());
    return all;
}

// One plugin over samples in memory, framed as a host frames them.
void runPlugin(const std::string &key, const std::vector<float> &samples)
{
    std::unique_ptr<Vamp::Plugin> plugin(
        PluginLoader::getInstance()->loadPlugin(key, rate, PluginLoader::ADAPT_ALL_SAFE));
    const size_t block = PluginSizes::defaultBlock(*plugin), step = PluginSizes::defaultStep(*plugin, block);
    plugin->initialise(1, step, block);
    std::vector<float> buffer(block);
    // Points into the buffer, which must therefore keep its size for the whole loop.
    const float *channels[] = {buffer.data()};
    for (size_t start = 0; start < samples.size(); start += step) {
        // Blocks that run past the end are filled up with zeros.
        for (size_t i = 0; i < block; ++i) buffer[i] = start + i < samples.size() ? samples[start + i] : 0.0f;
        plugin->process(channels, Vamp::RealTime::frame2RealTime(long(start), rate));
    }
    plugin->getRemainingFeatures();
}

// The wall time of one extractor run and its peak resident memory, in kilobytes on Linux.
struct ChildRun {
    double seconds;
    long peakKilobytes;
};

// A child's peak memory counts what it held before it started the
// program, so the runs are started by a small process forked before the
// benchmark held anything: it reads argument lists from a pipe and answers
// with each run's time and peak.
class Launcher
{
public:
    // One pipe carries requests down to the helper, the other its answers back. Each side closes
    // the ends it does not use, so the helper sees end of file and leaves serve once this process
    // is gone. It ends with _exit and never returns into main.
    Launcher()
    {
        int up[2], down[2];
        if (pipe(up) != 0 || pipe(down) != 0) std::exit(1);
        m_pid = fork();
        if (m_pid == 0) {
            close(up[1]);
            close(down[0]);
            serve(up[0], down[1]);
            _exit(0);
        }
        close(up[0]);
        close(down[1]);
        m_toLauncher = up[1];
        m_fromLauncher = down[0];
    }

    // Sends the length in bytes, then the arguments, each closed by a NUL: {\"-j\", \"1\"} travels
    // as 5 bytes. The reply is a success flag followed by the result, read in the order serve
    // writes them. A broken pipe or a failed run ends the benchmark, so callers get only
    // successful results.
    ChildRun run(const std::vector<std::string> &args)
    {
        std::string message;
        for (const auto &a : args) message += a + '\0';
        const size_t size = message.size();
        if (write(m_toLauncher, &size, sizeof size) != ssize_t(sizeof size)
            || write(m_toLauncher, message.data(), size) != ssize_t(size))
            std::exit(1);
        ChildRun result{};
        int ok = 0;
        if (read(m_fromLauncher, &ok, sizeof ok) != ssize_t(sizeof ok) || !ok
            || read(m_fromLauncher, &result, sizeof result) != ssize_t(sizeof result)) {
            std::fprintf(stderr, "orvanta-extract failed\n");
            std::exit(1);
        }
        return result;
    }

private:
    static void serve(int in, int out)
    {
        for (;;) {
            size_t size = 0;
            // A short read means the other end has closed, which is the helper's normal way to
            // finish.
            if (read(in, &size, sizeof size) != ssize_t(sizeof size)) return;
            std::string message(size, '\0');
            if (read(in, message.data(), size) != ssize_t(size)) return;
            std::vector<char *> argv{const_cast<char *>(ORVANTA_EXTRACT_PATH)};
            // The pointers lead into message, which must stay unchanged until execv has run. For
            // the 5 bytes of \"-j\" and \"1\", at takes the values 0 and 3; the next is 5, equal
            // to size, and ends the loop.
            for (size_t at = 0; at < size; at = message.find('\0', at) + 1) argv.push_back(&message[at]);
            // execv requires a null pointer after the last argument.
            argv.push_back(nullptr);
            // Taken before fork, so the time includes starting the program.
            const double start = wallSeconds();
            const pid_t child = fork();
            if (child == 0) {
                execv(ORVANTA_EXTRACT_PATH, argv.data());
                // Reached only if execv fails; the non-zero status then turns into a failed run.
                _exit(127);
            }
            int status = 0;
            rusage usage{};
            // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the
            // largest peak among all runs so far.
            wait4(child, &status, 0, &usage);
            const int ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const ChildRun result{wallSeconds() - start, usage.ru_maxrss};
            // The result follows the flag even after a failure, which keeps the reply the same
            // length in both cases.
            if (write(out, &ok, sizeof ok) < 0 || write(out, &result, sizeof result) < 0) return;
        }
    }

    pid_t m_pid = 0;
    int m_toLauncher = -1;
    int m_fromLauncher = -1;
};

// Set at the start of main to its local Launcher; runExtractor must not be called before that.
Launcher *launcher = nullptr;

ChildRun runExtractor(const std::vector<std::string> &args) { return launcher->run(args); }

// Builds one -t option for each transform, such as -t orvanta-plugins:ovpowercurve:smoothpower.
std::vector<std::string> transformArgs()
{
    std::vector<std::string> args;
    for (const auto &t : transforms) {
        args.push_back("-t");
        args.push_back(std::string(t[0]) + ":" + t[1]);
    }
    return args;
}

}

int main(int argc, char **argv)
{
    Launcher runs;
    launcher = &runs;
    int recordings = 32;
    double seconds = 60;
    std::vector<int> jobs = {1, 2, 4, 8};
    // Options are read in pairs of name and value. Pairs with an unknown name are skipped, and so
    // is a lone last argument.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--recordings") recordings = std::atoi(argv[i + 1]);
        else if (a == "--seconds") seconds = std::atof(argv[i + 1]);
        else if (a == "--jobs") {
            jobs.clear();
            std::stringstream list(argv[i + 1]);
            for (std::string j; std::getline(list, j, ',');) jobs.push_back(std::atoi(j.c_str()));
        }
    }
    // Has to come before the first plugin is loaded, since the loader takes its search path from
    // this variable; the 1 replaces a value already set.
    setenv("VAMP_PATH", ORVANTA_PLUGIN_DIR, 1);
    // The process id keeps benchmarks running at the same time out of each other's files.
    const fs::path work = fs::temp_directory_path() / ("orvanta-extract-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "corpus");
    std::printf("writing %d recordings of %.0f s ...\n", recordings, seconds);
    for (int r = 0; r < recordings; ++r) {
        writeRecording((work / "corpus" / ("take" + std::to_string(r) + ".wav")).string(), seconds);
    }

    // The plugins' own time and decoding, measured alone, one recording
    // after another; every figure is the best of three runs.
    const int reps = 3;
    // The two minima are kept separately, so they may come from different rounds; each is a sum
    // over all recordings.
    double decoding = 1e30, plugins = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        double decodingNow = 0, pluginsNow = 0;
        for (int r = 0; r < recordings; ++r) {
            double t = wallSeconds();
            const std::vector<float> samples =
                decode((work / "corpus" / ("take" + std::to_string(r) + ".wav")).string());
            decodingNow += wallSeconds() - t;
            t = wallSeconds();
            for (const auto &transform : transforms) runPlugin(transform[0], samples);
            pluginsNow += wallSeconds() - t;
        }
        decoding = std::min(decoding, decodingNow);
        plugins = std::min(plugins, pluginsNow);
    }
    std::printf("\n%d recordings x %.0f s, best of 3 runs, 3 transforms (%s, %s, %s)\n", recordings, seconds,
                transforms[0][0] + 16, transforms[1][0] + 16, transforms[2][0] + 16);
    std::printf("decoding alone %.2f s, the plugins alone %.2f s, together %.2f s\n\n", decoding, plugins,
                decoding + plugins);
    std::printf("%-6s %10s %14s %12s %10s\n", "jobs", "wall s", "vs plugins+dec", "speed-up", "peak MiB");
    // Stays 0 until the row for one job has run, and rows before it show \"-\" as speed-up. With
    // jobs given as 4,1 the first row has none.
    double oneJobSeconds = 0;
    for (int j : jobs) {
        std::vector<std::string> args = transformArgs();
        for (const char *a : {"-q", "--force", "-j"}) args.push_back(a);
        args.push_back(std::to_string(j));
        args.push_back("-o");
        args.push_back((work / ("out-" + std::to_string(j))).string());
        args.push_back((work / "corpus").string());
        ChildRun run = runExtractor(args);
        // Starts at 1 because the run above was the first. The fastest run is kept whole, so the
        // peak memory printed belongs to the same run as the time.
        for (int rep = 1; rep < reps; ++rep) {
            const ChildRun again = runExtractor(args);
            if (again.seconds < run.seconds) run = again;
        }
        if (j == 1) oneJobSeconds = run.seconds;
        // A ratio below 1 means the extractor beat decoding and plugins run one after another. For
        // the speed-up, 40 s at one job and 12.5 s at this one give 3.200x.
        std::printf("%-6d %10.2f %14.3f %12s %10.1f\n", j, run.seconds, run.seconds / (decoding + plugins),
                    oneJobSeconds > 0 ? (std::to_string(oneJobSeconds / run.seconds).substr(0, 5) + "x").c_str() : "-",
                    run.peakKilobytes / 1024.0);
    }

    // A grid output written as CSV text, every bin of every block: the
    // FFTW spectrogram over the first eight recordings at -j 1, against its
    // own time and decoding.
    const int gridRecordings = std::min(recordings, 8);
    const char *grid = "orvanta-plugins:ovspectrogramfftw";
    double gridAlone = 1e30;
    for (int rep = 0; rep < reps; ++rep) {
        double now = 0;
        for (int r = 0; r < gridRecordings; ++r) {
            const double t = wallSeconds();
            // Decoding happens inside the timed span, so this figure already holds both parts.
            runPlugin(grid, decode((work / "corpus" / ("take" + std::to_string(r) + ".wav")).string()));
            now += wallSeconds() - t;
        }
        gridAlone = std::min(gridAlone, now);
    }
    fs::create_directories(work / "grid");
    for (int r = 0; r < gridRecordings; ++r) {
        const std::string name = "take" + std::to_string(r) + ".wav";
        // Links select the recordings without copying their audio. Hard links need one file
        // system, which both directories share under the work directory.
        fs::create_hard_link(work / "corpus" / name, work / "grid" / name);
    }
    std::vector<std::string> gridArgs = {"-t",
                                         grid,
                                         "-q",
                                         "--force",
                                         "-j",
                                         "1",
                                         "--formats",
                                         "csv",
                                         "-o",
                                         (work / "grid-out").string(),
                                         (work / "grid").string()};
    ChildRun gridRun = runExtractor(gridArgs);
    for (int rep = 1; rep < reps; ++rep) {
        const ChildRun again = runExtractor(gridArgs);
        if (again.seconds < gridRun.seconds) gridRun = again;
    }
    std::printf(
        "\n%s, CSV, -j 1, %d recordings: the plugin and decoding alone %.2f s, orvanta-extract %.2f s "
        "(%.2f times)\n",
        grid + 16, gridRecordings, gridAlone, gridRun.seconds, gridRun.seconds / gridAlone);
    // Frees the disk space of the CSV text before the long recordings are written.
    fs::remove_all(work / "grid-out");

    // Memory as one recording grows, for a transform with one small feature
    // a block: the audio is read block by block, so what grows is the
    // features held for writing (and what the plugin and the Vamp SDK hold
    // of them).
    std::printf("\npeak memory of one recording, ovharmonicspectrum:rawpitch, -j 1:\n%-10s %10s %12s\n", "minutes",
                "peak MiB", "features");
    // Each length is four times the one before, so memory that grows with the recording stands out
    // from the fixed part.
    for (int minutes : {1, 4, 16}) {
        const fs::path one = work / ("long-" + std::to_string(minutes) + ".wav");
        writeRecording(one.string(), 60.0 * minutes);
        std::vector<std::string> args = {"-t", "orvanta-plugins:ovharmonicspectrum:rawpitch"};
        for (const char *a : {"-q", "--force", "-j", "1", "--formats", "csv", "-o"}) args.push_back(a);
        args.push_back((work / "long-out").string());
        args.push_back(one.string());
        const ChildRun run = runExtractor(args);
        // The feature count is worked out from the length at one per 512 samples, not read from
        // the output: one minute gives 5167.
        std::printf("%-10d %10.1f %12ld\n", minutes, run.peakKilobytes / 1024.0, long(60.0 * minutes * rate / 512));
        fs::remove(one);
    }
    fs::remove_all(work);
    return 0;
}
