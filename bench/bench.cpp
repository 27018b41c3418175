// SPDX-License-Identifier: GPL-2.0-or-later
// Benchmark of every plugin of the library, loaded as a host loads it
// (dlopen, the C entry point, the Vamp host SDK), on ten minutes of
// generated music at default parameters and preferred sizes.
//
// For each plugin it reports CPU seconds per second of audio, the
// real-time factor, the peak memory the run added, and the ratio to a bare
// loop doing only the plugin's FFTW work (same length and hop, FFTW_ESTIMATE,
// out-of-place real transform) or, without a transform, only the framing
// of the audio into blocks. A second table gives the cost of
// getRemainingFeatures for the whole-signal plugins at 1, 10 and 100
// minutes.
//
//   orvanta-bench [--library PATH] [--minutes M] [--reps R] [--only ID,ID]
//                 [--skip-remaining] [--powerscape] [--examples PATH]

#include <dlfcn.h>
#include <fftw3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <vamp-hostsdk/PluginHostAdapter.h>
#include <vamp-hostsdk/PluginInputDomainAdapter.h>

#include "MusicSignal.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

namespace {

// Loads a plugin library through its C entry point, times its plugins on one shared buffer of
// generated audio and prints the results as tables. For the main table, measure forks a child for
// each plugin; the child alternates runPluginOnce with a bare loop and sends a Measurement back
// through a pipe. The other tables run in the main process. A plugin is made by makePlugin, given
// its parameters, asked for its sizes, initialised, driven by feed and finally asked for its
// remaining features, in that order.
const int rate = 44100;

using Entry = const VampPluginDescriptor *(*)(unsigned int, unsigned int);

// The process clock adds up the CPU time of all threads and leaves out time spent waiting, so only
// the difference between two calls means anything.
double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

double wallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// On Linux ru_maxrss is in kilobytes and is a high-water mark that never falls. A difference
// between two calls therefore shows only growth beyond the earlier peak, not memory allocated and
// freed below it.
long peakKilobytes()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The FFTW work a plugin's transform schedule needs: the length of its
// transform for a given block size, or 0 for a plugin without one.
int transformLength(const std::string &id, size_t block)
{
    if (id == "ovspectrogramclient" || id == "ovspectrogramfftw" || id == "ovspectrogramhost") return int(block);
    if (id == "ovspectralflux" || id == "ovsummation") return int(block);
    if (id == "ovpowerspectrum" || id == "ruzazizovev") return 2048;
    if (id == "ovharmonicspectrum" || id == "ovspectralreflux") return 16384;
    // The block only matters here once it exceeds 16384: a block of 1024 gives 16384, one of 32768
    // gives 32768.
    if (id == "ovpitchpower") return std::max(16384, int(block));
    if (id == "ovspectralflatness") return 512;
    return 0;
}

// Both in samples: the length of a block and the distance between the starts of two blocks.
struct Sizes {
    size_t block, step;
};

// The caller owns the outermost adapter, and deleting that also deletes the plugin it wraps.
std::unique_ptr<Vamp::Plugin> makePlugin(const VampPluginDescriptor *d, float sampleRate)
{
    Vamp::Plugin *plugin = new Vamp::PluginHostAdapter(d, sampleRate);
    // With this adapter every plugin takes time-domain samples, so feed needs no second path. The
    // adapter's own window and transform then count towards the plugin's measured time.
    if (plugin->getInputDomain() == Vamp::Plugin::FrequencyDomain) {
        plugin = new Vamp::HostExt::PluginInputDomainAdapter(plugin);
    }
    return std::unique_ptr<Vamp::Plugin>(plugin);
}

Sizes sizesOf(Vamp::Plugin &plugin)
{
    // The step is derived from the block, so the block has to be settled first.
    const size_t block = PluginSizes::defaultBlock(plugin);
    return {block, PluginSizes::defaultStep(plugin, block)};
}

// Feeds blocks of the audio (looped when more is asked for than it holds)
// to the plugin; returns how many blocks were processed.
size_t feed(Vamp::Plugin &plugin, const std::vector<float> &audio, Sizes s, size_t samples)
{
    std::vector<float> buffer(s.block);
    size_t blocks = 0;
    // A block starts at every step below the requested length, so the last ones may run past it:
    // 1000 samples at a step of 512 give two blocks, at 0 and 512. The step must not be zero, or
    // the loop never ends.
    for (size_t start = 0; start < samples; start += s.step, ++blocks) {
        const float *data;
        const size_t at = start % audio.size();
        // The audio is passed in place when the block lies inside both the buffer and the
        // requested length; otherwise it is assembled in the copy. With 1000 samples of audio and
        // a block of 400, start 1800 maps to 800, and 800 + 400 passes the end, so the block is
        // copied.
        if (at + s.block <= audio.size() && start + s.block <= samples) {
            data = audio.data() + at;
        } else {
            for (size_t i = 0; i < s.block; ++i) {
                const size_t j = start + i;
                // Wraps round to the beginning of the audio up to the requested length and pads
                // with zeros after it.
                buffer[i] = j < samples ? audio[j % audio.size()] : 0.0f;
            }
            data = buffer.data();
        }
        // The timestamp follows start, not the wrapped position, so time keeps rising when the
        // audio repeats.
        const float *channels[] = {data};
        plugin.process(channels, Vamp::RealTime::frame2RealTime(long(start), rate));
    }
    return blocks;
}

// Each run gets a fresh plugin, so no state carries over. Construction and initialise come before
// the clock starts, and the plugin is destroyed after the result is computed, so only process and
// getRemainingFeatures are timed. Returns -1 when initialise refuses the sizes.
double runPluginOnce(const VampPluginDescriptor *d, const std::vector<float> &audio, Sizes s)
{
    auto plugin = makePlugin(d, rate);
    if (!plugin->initialise(1, s.step, s.block)) return -1;
    const double begin = cpuSeconds();
    feed(*plugin, audio, s, audio.size());
    plugin->getRemainingFeatures();
    return cpuSeconds() - begin;
}

double bareTransformLoop(const std::vector<float> &audio, Sizes s, int n)
{
    double *in = fftw_alloc_real(size_t(n));
    // A real transform of length n yields n / 2 + 1 complex bins.
    fftw_complex *out = fftw_alloc_complex(size_t(n / 2 + 1));
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    // The loop writes only the first part of the input when the transform is longer than the
    // block. With a block of 1024 and n of 2048, the upper 1024 values stay at the zero set here,
    // because an out-of-place real-to-complex transform leaves its input intact.
    std::fill(in, in + n, 0.0);
    // A block longer than the transform is cut to n samples, so the copy cannot run past the input
    // array.
    const size_t used = std::min(s.block, size_t(n));
    const double begin = cpuSeconds();
    for (size_t start = 0; start < audio.size(); start += s.step) {
        for (size_t i = 0; i < used; ++i) in[i] = start + i < audio.size() ? audio[start + i] : 0.0;
        fftw_execute(plan);
    }
    const double seconds = cpuSeconds() - begin;
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return seconds;
}

double bareFramingLoop(const std::vector<float> &audio, Sizes s)
{
    std::vector<float> buffer(s.block);
    // The volatile sink uses one sample of each block, which keeps the compiler from dropping the
    // copying as dead work.
    volatile float sink = 0;
    const double begin = cpuSeconds();
    for (size_t start = 0; start < audio.size(); start += s.step) {
        for (size_t i = 0; i < s.block; ++i) buffer[i] = start + i < audio.size() ? audio[start + i] : 0.0f;
        sink = sink + buffer[s.block / 2];
    }
    return cpuSeconds() - begin;
}

// Travels through the pipe as raw bytes, so it may hold only plain values, no pointers or strings.
// A transform of 0 means the bare loop did framing only.
struct Measurement {
    double pluginSeconds, bareSeconds, wallSeconds;
    long peakKilobytes;
    size_t block, step;
    int transform;
};

// Runs one plugin in a child process of its own, so that its peak memory
// is its own; the plugin and the bare loop alternate and the fastest of
// each is kept.
bool measure(const VampPluginDescriptor *d, const std::vector<float> &audio, int reps, Measurement &m)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        // Volatile, so that the reads of the audio are not optimised away.
        volatile float touch = 0;
        for (float v : audio) touch = touch + v; // the audio's pages count before the baseline
        Measurement r = {};
        // A throwaway plugin supplies the sizes and is gone before the baseline is taken, so
        // whatever peak it caused is already part of the baseline.
        auto probe = makePlugin(d, rate);
        const Sizes s = sizesOf(*probe);
        probe.reset();
        r.block = s.block;
        r.step = s.step;
        r.transform = transformLength(d->identifier, s.block);
        const long baseline = peakKilobytes();
        // Larger than any real time, so the first run replaces it.
        r.pluginSeconds = r.bareSeconds = 1e30;
        const double wallBegin = wallSeconds();
        for (int i = 0; i < reps; ++i) {
            const double wallStart = wallSeconds();
            r.pluginSeconds = std::min(r.pluginSeconds, runPluginOnce(d, audio, s));
            // The field starts at zero, which would win every minimum, so the first run is stored
            // directly. Unlike the CPU figure, this span includes making and initialising the
            // plugin.
            r.wallSeconds = i == 0 ? wallSeconds() - wallStart : std::min(r.wallSeconds, wallSeconds() - wallStart);
            r.bareSeconds = std::min(r.bareSeconds, r.transform > 0 ? bareTransformLoop(audio, s, r.transform)
                                                                    : bareFramingLoop(audio, s));
        }
        (void)wallBegin;
        r.peakKilobytes = peakKilobytes() - baseline;
        const ssize_t written = write(fds[1], &r, sizeof r);
        // _exit skips the flushing of stdio, so table text still buffered when the parent forked
        // is not printed a second time.
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    // The parent must give up its write end: otherwise, if the child died without answering, read
    // would wait for ever instead of reporting end of file.
    close(fds[1]);
    const ssize_t got = read(fds[0], &m, sizeof m);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A result counts only if it arrived whole and the child exited normally with 0; a crashing
    // plugin fails its own row and leaves the benchmark running.
    return got == ssize_t(sizeof m) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool selected(const std::string &only, const std::string &id)
{
    // The added commas make the match cover whole identifiers: \"ovpower\" does not select
    // \"ovpowercurve\". An empty list selects everything, and spaces after commas are not
    // stripped.
    return only.empty() || ("," + only + ",").find("," + id + ",") != std::string::npos;
}

void remainingTable(Entry entry, const std::vector<float> &audio, const std::string &only)
{
    const char *const wholeSignal[] = {"ovpowercurve",   "ovsilencefinder",  "ovpowerscape",
                                       "ovspectralflux", "ovspectralreflux", "ovspectralflatness"};
    std::printf("\ngetRemainingFeatures, CPU seconds (and microseconds per block):\n");
    std::printf("%-26s %22s %22s %22s\n", "plugin", "1 min", "10 min", "100 min");
    for (const char *id : wholeSignal) {
        if (!selected(only, id)) continue;
        // A level of 0 stands for leaving the parameter alone; only ovpowerscape is run at
        // explicit levels, one row for each.
        std::vector<int> levelsList = {0};
        if (std::string(id) == "ovpowerscape") levelsList = {100, 1000};
        for (int levels : levelsList) {
            std::string name = id;
            if (levels) name += " (" + std::to_string(levels) + " levels)";
            std::printf("%-26s", name.c_str());
            for (int minutes : {1, 10, 100}) {
                const VampPluginDescriptor *d = nullptr;
                for (unsigned int i = 0; (d = entry(2, i)); ++i) {
                    if (std::string(d->identifier) == id) break;
                }
                auto plugin = makePlugin(d, rate);
                // Parameters are set before the sizes are asked for and before initialise, since a
                // plugin may base both on them.
                if (levels) plugin->setParameter("levels", float(levels));
                const Sizes s = sizesOf(*plugin);
                plugin->initialise(1, s.step, s.block);
                // feed repeats the audio as needed, so 100 minutes take no larger buffer. Its time
                // is not part of the figure, as the clock starts afterwards.
                const size_t blocks = feed(*plugin, audio, s, size_t(minutes) * 60 * rate);
                const double begin = cpuSeconds();
                plugin->getRemainingFeatures();
                const double seconds = cpuSeconds() - begin;
                // The total is spread over the blocks fed: 0.02 s over 10000 blocks prints as 2
                // us.
                std::printf(" %10.4f (%8.3f us)", seconds, 1e6 * seconds / double(blocks));
                std::fflush(stdout);
            }
            std::printf("\n");
        }
    }
}

// The FFTW spectrogram beside the Vamp SDK's example power spectrum
// (through the host SDK's input-domain adapter), both at 1024/512.
void exampleComparison(Entry entry, const std::vector<float> &audio, int reps, const std::string &examples)
{
    // RTLD_LOCAL keeps the symbols of the two plugin libraries apart; both export an entry point
    // of the same name, which dlsym then finds by handle.
    void *handle = dlopen(examples.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::printf("\n(no example plugins at %s)\n", examples.c_str());
        return;
    }
    auto exampleEntry = reinterpret_cast<Entry>(dlsym(handle, "vampGetPluginDescriptor"));
    // Walks the descriptors until the entry point returns null. A null entry point also yields
    // null, so a library without one ends in the quiet return below.
    auto find = [](Entry e, const char *id) -> const VampPluginDescriptor * {
        const VampPluginDescriptor *d = nullptr;
        for (unsigned int i = 0; e && (d = e(2, i)); ++i) {
            if (std::string(d->identifier) == id) return d;
        }
        return nullptr;
    };
    const VampPluginDescriptor *ours = find(entry, "ovspectrogramfftw");
    const VampPluginDescriptor *theirs = find(exampleEntry, "powerspectrum");
    if (!ours || !theirs) return;
    // Fixed sizes instead of each plugin's preferred ones, so that both process the same number of
    // blocks of the same length.
    const Sizes s{1024, 512};
    auto best = [&](const VampPluginDescriptor *d) {
        double t = 1e30;
        for (int i = 0; i < reps; ++i) t = std::min(t, runPluginOnce(d, audio, s));
        return t;
    };
    const double a = best(ours), b = best(theirs);
    const double seconds = double(audio.size()) / rate;
    std::printf("\nat 1024/512, CPU seconds per second of audio:\n");
    std::printf("%-34s %10.5f\n%-34s %10.5f\n%-34s %10.2f\n", "ovspectrogramfftw", a / seconds,
                "vamp-example-plugins:powerspectrum", b / seconds, "ratio (below 1: ours is faster)", a / b);
}

// The powerscape's image over an hour of 0.01 s windows, at 100 to 1000
// levels: its cost should grow linearly with the levels.
void powerscapeTable(Entry entry, const std::vector<float> &audio)
{
    const VampPluginDescriptor *d = nullptr;
    for (unsigned int i = 0; (d = entry(2, i)); ++i) {
        if (std::string(d->identifier) == "ovpowerscape") break;
    }
    // The search leaves d null when the list ends without a match.
    if (!d) return;
    std::printf("\npowerscape over 60 min in 0.01 s windows: getRemainingFeatures, CPU seconds\n");
    std::printf("%8s %12s %22s\n", "levels", "seconds", "ns per column-level");
    for (int levels : {100, 200, 500, 1000}) {
        auto plugin = makePlugin(d, rate);
        plugin->setParameter("windowsize", 0.01f);
        plugin->setParameter("levels", float(levels));
        const Sizes s = sizesOf(*plugin);
        plugin->initialise(1, s.step, s.block);
        // An hour is 158760000 samples, which feed makes by repeating the audio.
        const size_t blocks = feed(*plugin, audio, s, size_t(60) * 60 * rate);
        const double begin = cpuSeconds();
        plugin->getRemainingFeatures();
        const double seconds = cpuSeconds() - begin;
        // Dividing by blocks times levels makes linear growth show as a constant column: 3.6 s for
        // 360000 blocks at 100 levels is 100 ns.
        std::printf("%8d %12.3f %22.2f\n", levels, seconds, 1e9 * seconds / (double(blocks) * levels));
        std::fflush(stdout);
    }
}

}

int main(int argc, char **argv)
{
    std::string library = ORVANTA_LIBRARY_PATH;
    double minutes = 10;
    int reps = 3;
    std::string only;
    bool remaining = true;
    bool powerscapeOnly = false;
    std::string examples = "/usr/lib/x86_64-linux-gnu/vamp/vamp-example-plugins.so";
    // An option that needs a value but stands last fails its test and falls through to the usage
    // message, as does any unknown argument.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--library" && i + 1 < argc) library = argv[++i];
        else if (arg == "--minutes" && i + 1 < argc) minutes = std::atof(argv[++i]);
        else if (arg == "--reps" && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--only" && i + 1 < argc) only = argv[++i];
        else if (arg == "--skip-remaining") remaining = false;
        else if (arg == "--powerscape") powerscapeOnly = true;
        else if (arg == "--examples" && i + 1 < argc) examples = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: %s [--library PATH] [--minutes M] [--reps R] [--only ID,ID] [--skip-remaining] "
                         "[--powerscape] [--examples PATH]\n",
                         argv[0]);
            return 2;
        }
    }
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        std::fprintf(stderr, "cannot load %s: %s\n", library.c_str(), dlerror());
        return 1;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, "vampGetPluginDescriptor"));
    if (!entry) return 1;

    // Diagnostics of the plugins go nowhere: only the tables are printed.
    if (!std::freopen("/dev/null", "w", stderr)) return 1;

    // Generated once before any fork, so the children share its pages instead of each making their
    // own.
    const std::vector<float> audio = musicSignal(minutes * 60, rate);
    // This mode prints its one table and returns, so --only and --skip-remaining have no effect on
    // it.
    if (powerscapeOnly) {
        powerscapeTable(entry, audio);
        return 0;
    }
    std::printf("%.0f s of generated music at %d Hz, best of %d runs, default parameters\n\n",
                double(audio.size()) / rate, rate, reps);
    std::printf("%-20s %6s %6s %6s %10s %9s %9s %12s %7s\n", "plugin", "block", "step", "fft", "cpu s/s", "realtime",
                "peak MiB", "bare loop", "ratio");
    // The entry point returns null past the last plugin, which ends the loop.
    for (unsigned int i = 0; const VampPluginDescriptor *d = entry(2, i); ++i) {
        if (!selected(only, d->identifier)) continue;
        Measurement m;
        if (!measure(d, audio, reps, m)) {
            std::printf("%-20s failed\n", d->identifier);
            continue;
        }
        const double audioSeconds = double(audio.size()) / rate;
        // For 600 s of audio, 3 s of CPU time prints as 0.00500, and 3 s of wall time as 200x. The
        // temporary string behind c_str() lives until the whole printf call is done.
        std::printf("%-20s %6zu %6zu %6s %10.5f %8.0fx %9.1f %12s %7.2f\n", d->identifier, m.block, m.step,
                    m.transform ? std::to_string(m.transform).c_str() : "-", m.pluginSeconds / audioSeconds,
                    audioSeconds / m.wallSeconds, double(m.peakKilobytes) / 1024, m.transform ? "fftw" : "framing",
                    m.pluginSeconds / m.bareSeconds);
        // Shows each row as it finishes and leaves nothing buffered for the next fork to copy.
        std::fflush(stdout);
    }
    if (selected(only, "ovspectrogramfftw")) exampleComparison(entry, audio, reps, examples);
    if (remaining) remainingTable(entry, audio, only);
    return 0;
}
