// orvanta-extract: Vamp plugins over a whole corpus of recordings.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "DiagnosticLog.h"
#include "Extractor.h"
#include "InputCollector.h"
#include "PluginCatalog.h"
#include "PresetLibrary.h"
#include "ProgressReport.h"
#include "TransformFile.h"
#include "TransformRequest.h"

namespace {

// Global because a signal handler gets no argument of the program's own. onSignal sets it, the
// extractor polls it through the pointer run passes, and run reads it once at the end; it is never
// set back to false.
std::atomic<bool> stopRequested{false};

// Does no more than store the flag, as little else is allowed inside a signal handler. The
// signal's number is dropped, so SIGINT and SIGTERM end the same way.
void onSignal(int)
{
    stopRequested = true;
}

// Printed as it stands by --help. The options, defaults and exit statuses it states are set by
// code in parse and run, so a change there needs one here too.
const char usage[] =
    "usage: orvanta-extract [options] INPUT...\n"
    "\n"
    "Runs Vamp plugins over recordings (audio files, folders searched recursively,\n"
    "list files of paths) and writes CSV, JSON and PNG results into a folder.\n"
    "\n"
    "transforms:\n"
    "  -t [LIBRARY:]PLUGIN[:OUTPUT]  run a plugin (all its outputs unless one is named);\n"
    "                                the options below apply to the last -t\n"
    "  -p ID=VALUE                   a parameter value (a number or a value name; a\n"
    "                                duration such as 46ms for one counted in samples)\n"
    "  --block N, --step N           block and step size in samples, or a duration\n"
    "                                (10ms, 0.5s: samples at each recording's rate)\n"
    "  -T FILE|PRESET                transforms from a JSON file, or a preset by name\n"
    "  --list-presets                the presets, a line each on what they are for\n"
    "  --list [PLUGIN]               every plugin, or the one named, with its outputs\n"
    "                                and parameters\n"
    "\n"
    "results:\n"
    "  -o DIR                        output folder (default: orvanta-results)\n"
    "  --formats LIST                any of csv,json,png (default: all three)\n"
    "  --summary FILE                one CSV of statistics for the whole corpus\n"
    "  --force                       redo results that are already current\n"
    "  --nonfinite refuse|zero       a recording with NaN or infinite samples is refused\n"
    "                                (default), or read with those samples as 0\n"
    "\n"
    "running:\n"
    "  -j N                          recordings at once (default: the machine's cores)\n"
    "  --shard I/N                   only recordings I, I+N, I+2N ... (0 <= I < N)\n"
    "  --quiet                       no progress\n"
    "  --verbose                     plugins' own messages on the terminal too\n"
    "                                (they always go to DIR/orvanta-extract.log)\n"
    "  --version, --help\n"
    "\n"
    "exit status: 0 all done, 1 a recording failed, 2 bad options, 130 interrupted\n";

struct CommandLine {
    // In command-line order: -p, --block and --step change the last entry.
    std::vector<TransformRequest> requests;
    std::vector<std::string> inputs;
    Extractor::Options options;
    bool list = false;
    std::string listOnly;   // --list PLUGIN
    bool quiet = false;
    bool verbose = false;
    // The defaults, shard 0 of 1, stand for the whole corpus.
    int shardIndex = 0;
    int shardCount = 1;
};

// Returns the status for bad options, so that a caller can report and leave in one step with
// return fail(...).
int fail(const std::string &message)
{
    std::fprintf(stderr, "orvanta-extract: %s\n", message.c_str());
    return 2;
}

// Takes a whole decimal number from low to 1000000 and leaves value alone otherwise. Text with no
// digits leaves end at the start, and "8x" leaves it at the x; both are refused. A number too big
// for long comes back from strtol as its limit, which the range check refuses.
bool parseCount(const std::string &text, int low, int &value)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < low || v > 1000000) return false;
    value = int(v);
    return true;
}

// Clears all three formats first, so the list replaces the default: "csv,png" leaves json off.
// Naming a format twice does no harm. On false, formats may be partly set.
bool parseFormats(const std::string &text, ResultFiles::Formats &formats)
{
    formats = {false, false, false};
    size_t start = 0;
    // The <= lets the empty piece after a last comma be seen: "csv," has size 4 and start becomes
    // 4, so the piece is "" and the list is refused, as is an empty text.
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        const std::string f = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (f == "csv") formats.csv = true;
        else if (f == "json") formats.json = true;
        else if (f == "png") formats.png = true;
        else return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

// Returns -1 when the command line is good, else the exit status.
int parse(int argc, char **argv, CommandLine &cl)
{
    cl.options.outputFolder = "orvanta-results";
    // hardware_concurrency may return 0 when the number of cores is unknown; max turns that into
    // one job.
    cl.options.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as an option or input. A value may itself begin with a dash.
        auto value = [&](std::string &out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v, error;
        // Prints its own message, so callers return 2 directly instead of calling fail again.
        auto needsTransform = [&]() {
            if (cl.requests.empty()) {
                fail(a + " must follow the -t it applies to");
                return false;
            }
            return true;
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("orvanta-extract %s\n", Extractor::version());
            return 0;
        } else if (a == "--list") {
            cl.list = true;
            // The plugin's name is optional: the next argument is taken unless it begins with a
            // dash, so an input placed right after --list would be read as the name.
            if (i + 1 < argc && argv[i + 1][0] != '-') cl.listOnly = argv[++i];
        } else if (a == "-t") {
            TransformRequest request;
            if (!value(v)) return fail("-t needs [LIBRARY:]PLUGIN[:OUTPUT]");
            if (!TransformRequest::parseTarget(v, request, error)) return fail(error);
            cl.requests.push_back(request);
        } else if (a == "-p") {
            if (!value(v)) return fail("-p needs ID=VALUE");
            if (!needsTransform()) return 2;
            if (!cl.requests.back().addParameter(v, error)) return fail(error);
        } else if (a == "--block" || a == "--step") {
            // The size stays text here, since a duration such as 10ms has no count of samples
            // until a recording's rate is known.
            if (!value(v)) return fail(a + " needs a size");
            if (!needsTransform()) return 2;
            (a == "--block" ? cl.requests.back().block : cl.requests.back().step) = v;
        } else if (a == "-T") {
            if (!value(v)) return fail("-T needs a transforms file or a preset name");
            // A file of that name, else a preset.
            std::error_code ec;
            const std::string preset = std::filesystem::exists(v, ec) ? "" : PresetLibrary::find(v);
            // A missing name gets the list of presets only when it looks like one. With a slash or
            // ".json" in it, it is taken for a path and goes on to TransformFile::read, which
            // reports the error.
            if (!std::filesystem::exists(v, ec) && preset.empty() && v.find('/') == std::string::npos
                && v.find(".json") == std::string::npos) {
                std::string names;
                for (const auto &p : PresetLibrary::list()) names += (names.empty() ? "" : ", ") + p.first;
                return fail("no transforms file or preset '" + v + "'; the presets are: " + names);
            }
            if (!TransformFile::read(preset.empty() ? v : preset, cl.requests, error)) return fail(error);
        } else if (a == "--list-presets") {
            for (const auto &p : PresetLibrary::list()) std::printf("%-24s %s\n", p.first.c_str(), p.second.c_str());
            return 0;
        } else if (a == "-o") {
            if (!value(cl.options.outputFolder) || cl.options.outputFolder.empty()) return fail("-o needs a folder");
        } else if (a == "--formats") {
            if (!value(v) || !parseFormats(v, cl.options.formats)) {
                return fail("--formats takes a list of csv, json and png, such as csv,png");
            }
        } else if (a == "--summary") {
            if (!value(cl.options.summaryPath) || cl.options.summaryPath.empty()) return fail("--summary needs a file");
        } else if (a == "-j") {
            if (!value(v) || !parseCount(v, 1, cl.options.jobs)) return fail("-j takes a number of recordings from 1");
        } else if (a == "--shard") {
            // For "3/8" the count 8 is read first, then the index 3, and last the two are
            // compared; "8/8" fails there. A missing value gives npos and so the same message as a
            // missing slash.
            const size_t slash = value(v) ? v.find('/') : std::string::npos;
            if (slash == std::string::npos || !parseCount(v.substr(slash + 1), 1, cl.shardCount)
                || !parseCount(v.substr(0, slash), 0, cl.shardIndex) || cl.shardIndex >= cl.shardCount) {
                return fail("--shard takes I/N with 0 <= I < N, such as 0/8");
            }
        } else if (a == "--force") {
            cl.options.force = true;
        } else if (a == "--nonfinite") {
            if (!value(v) || (v != "refuse" && v != "zero")) return fail("--nonfinite takes refuse or zero");
            cl.options.nonFinite = v == "zero" ? NonFiniteSamples::Policy::Zero : NonFiniteSamples::Policy::Refuse;
        } else if (a == "--quiet" || a == "-q") {
            cl.quiet = true;
        } else if (a == "--verbose" || a == "-v") {
            cl.verbose = true;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is too short to count as an option and falls through to the inputs.
            return fail("unknown option " + a + " (see --help)");
        } else {
            cl.inputs.push_back(a);
        }
    }
    // Cannot be 0, which --help, --version and --list-presets return to end the program with
    // success.
    return -1;
}

int run(const CommandLine &cl, PluginCatalog &catalog)
{
    if (cl.list) {
        std::string error;
        // Listing comes before the check for inputs, as it needs none.
        return catalog.list(std::cout, cl.listOnly, error) ? 0 : fail(error);
    }
    if (cl.inputs.empty()) return fail("no input given (see --help)");
    std::vector<Transform> transforms;
    std::string error;
    if (!Extractor::resolve(catalog, cl.requests, transforms, error)) return fail(error);

    InputCollector collector;
    // The output folder may lie inside a folder searched for recordings, so it is named before any
    // input is added.
    collector.exclude(cl.options.outputFolder);
    for (const std::string &input : cl.inputs) collector.add(input);
    const std::vector<Recording> recordings =
        InputCollector::shard(collector.recordings(), cl.shardIndex, cl.shardCount);
    // Files that are no recordings are named once, by the first shard.
    const std::vector<InputCollector::Rejected> rejected =
        cl.shardIndex == 0 ? collector.rejected() : std::vector<InputCollector::Rejected>();

    Extractor extractor(catalog, transforms, cl.options);
    // Must come before the log is started, because the log file is written into this folder.
    if (!extractor.checkOutputFolder(error)) return fail(error);

    DiagnosticLog log;
    const std::string logPath = (std::filesystem::path(cl.options.outputFolder) / "orvanta-extract.log").string();
    // The last early return: from here on control reaches log.stop below.
    if (!log.start(logPath, cl.verbose)) return fail("cannot write " + logPath);

    struct sigaction action {};
    action.sa_handler = onSignal;
    // The reset is per signal: after a first SIGINT, a first SIGTERM still reaches onSignal.
    action.sa_flags = SA_RESETHAND;   // a second Ctrl-C ends the program at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file that reaches the size limit fails its write (and so its
    // recording) instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);

    // Rejected files are part of the total because each is reported as failed just below.
    ProgressReport progress(log.terminal(), ProgressReport::modeFor(log.terminal(), cl.quiet),
                            recordings.size() + rejected.size());
    for (const auto &r : rejected) progress.failed(r.path, r.reason);
    const auto reports = extractor.run(recordings, progress, &stopRequested);
    size_t done = 0, current = 0, failed = rejected.size();
    // A report that is neither done nor current counts as failed only if it gives a reason other
    // than "interrupted". That text is compared exactly, so it must match what the extractor
    // writes. With 2 files rejected, 1 recording failed and 3 interrupted, failed is 3.
    for (const auto &r : reports) {
        if (r.status == Extractor::Status::Done) ++done;
        else if (r.status == Extractor::Status::UpToDate) ++current;
        else if (!r.reason.empty() && r.reason != "interrupted") ++failed;
    }
    // Read once, so that the closing report and the exit status agree even if a signal arrives
    // between them.
    const bool interrupted = stopRequested.load();
    // Closed before the log stops, since progress writes to the terminal stream the log provides.
    progress.close(done, current, failed, interrupted);
    log.stop();
    // An interruption outranks failures. 130 is the shell's convention for SIGINT, 128 + 2, and is
    // returned after SIGTERM too.
    if (interrupted) return 130;
    return failed ? 1 : 0;
}

}

int main(int argc, char **argv)
{
    CommandLine cl;
    const int parsed = parse(argc, argv, cl);
    if (parsed >= 0) return parsed;
    PluginCatalog &catalog = PluginCatalog::instance();
    const int status = run(cl, catalog);
    // Released after run has returned, when the extractor that was built on the catalog is gone.
    catalog.release();
    return status;
}
