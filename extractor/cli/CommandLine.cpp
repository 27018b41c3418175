// SPDX-License-Identifier: GPL-2.0-or-later
#include "CommandLine.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>

#include "Extractor.h"
#include "DatabaseCommands.h"
#include "FormatTable.h"
#include "PresetLibrary.h"
#include "Skeleton.h"
#include "ResultFormat.h"
#include "TransformFile.h"
#include "UrlCache.h"

namespace orvanta::extract {

namespace CommandLine {

namespace {

// Turns the arguments of either program into ExtractOptions, and answers the options that ask for
// something other than a run. parse walks the arguments once, from left to right, and leaves
// checks on combinations until the walk is over, so they do not depend on order. answer then acts
// on the stored action and gives empty text for a run. Transforms arrive as plugin targets, files
// or presets, the last two read by one helper. The help is joined from shared blocks and parts of
// each program's own, with its formats line taken from the table of formats.
const char transformsHelp[] =
    "transforms:\n"
    "  -t [LIBRARY:]PLUGIN[:OUTPUT]  run a plugin (all its outputs unless one is named);\n"
    "                                the options below apply to the last -t\n"
    "  -p ID=VALUE                   a parameter value (a number or a value name; a\n"
    "                                duration such as 46ms for one counted in samples)\n"
    "  --block N, --step N           block and step size in samples, or a duration\n"
    "                                (10ms, 0.5s: samples at each recording's rate, a\n"
    "                                block the nearest fast transform size); a plugin\n"
    "                                parameter that sets the same size must agree\n"
    "  -T FILE|PRESET                transforms from a JSON, Turtle (.ttl, .n3) or Sonic\n"
    "                                Visualiser transform (.xml) file, or a preset by name\n"
    "  --list-presets                the presets, a line each on what they are for\n"
    "  --skeleton PLUGIN             a transforms file with every parameter at its\n"
    "                                default (--skeleton-turtle PLUGIN: as Turtle RDF)\n"
    "  --minversion N                refuse a transform whose plugin's version is below N\n"
    "  --list [PLUGIN[:OUTPUT]]      every plugin, or the one named as -t names it, with\n"
    "                                its outputs (only the one named) and parameters\n"
    "\n"
    "results:\n"
    "  -o DIR                        output folder (default: orvanta-results)\n"
    "@formats"
    "  --csv-grids                   grid outputs as CSV too when the HDF5 file holds them\n"
    "  --linear-axis                 pictures of evenly spaced frequency bins on a linear\n"
    "                                axis (default: logarithmic)\n"
    "  --csv-one-file FILE           every CSV row of the run in FILE, led by the\n"
    "                                recording, transform and output (a file a shard)\n"
    "  --csv-stdout                  ... on standard output\n"
    "  --csv-separator C             CSV fields apart with C (a tab: $'\\t'; default ,)\n"
    "  --csv-digits N                CSV values with N significant digits (default: as\n"
    "                                many as give the value back)\n"
    "  --csv-sample-timing           CSV times and durations in sample frames\n"
    "  --csv-end-times               an end time after each CSV time, not a duration\n"
    "  --csv-fill-ends               CSV durations for features without: until the next\n"
    "  --lab-values                  lab lines with the values (and labels) of every\n"
    "                                output but grids\n"
    "  --summary FILE                one CSV of statistics for the whole corpus\n"
    "  --summary-only                the summary alone: no result files per recording\n"
    "  --summary-bins                a row per bin of grid outputs (default: one for all)\n"
    "  --segments T1,T2,...          summary rows per segment between these times\n"
    "  --segments-every DURATION     ... per segment of this length (10s)\n"
    "  --segments-from FILE          ... per segment of a lab file (start end [label], or a\n"
    "                                time a line), one for all or a folder of STEM.lab\n"
    "  --start TIME, --duration TIME analyse only this part of each recording (90, 1:30,\n"
    "                                500ms); times stay those of the whole recording\n"
    "  --force                       redo results that are already current\n"
    "  --url-cache DIR               fetch recordings given by address whole into DIR and\n"
    "                                read them from there (--url-cache-size: at most\n"
    "                                so much, 1G by default; the least used go first)\n"
    "  --normalise                   each recording divided by its peak before analysis\n"
    "                                (full scale; a pass over the audio of its own)\n"
    "  --dry-run                     tell how many recordings are to do, up to date and\n"
    "                                passed over, their hours of audio and the time\n"
    "                                expected, and do nothing\n"
    "  --prune-database              remove from the corpus database the recordings\n"
    "                                that are no longer among the inputs\n"
    "  --rebuild-database DIR        make DIR/orvanta-corpus.sqlite afresh from the\n"
    "                                results below DIR (no plugin runs)\n"
    "  --merge-databases DIR         merge the shards' databases in DIR into one\n"
    "  --nonfinite refuse|zero       a recording with NaN or infinite samples is refused\n"
    "                                (default), or read with those samples as 0\n"
    "\n"
    "running:\n";

// Follows each program's own running options, under the "running:" heading that ends
// transformsHelp, so that block must stay last before them.
const char commonRunningHelp[] =
    "  --shard I/N                   only recordings I, I+N, I+2N ... (0 <= I < N); the\n"
    "                                summary goes to FILE.shard-I-of-N.csv\n"
    "  --quiet                       no progress\n"
    "  --verbose                     plugins' own messages on the terminal too\n"
    "                                (they always go to DIR/orvanta-extract.log)\n"
    "  --version, --help\n"
    "\n";

const char inputsHelp[] =
    "inputs: recordings (read whatever their extension), folders (searched\n"
    "recursively, links followed; files that are not audio passed over and counted),\n"
    "list files (.txt, .list, .lst, .m3u: a path a line), http:// and https://\n"
    "addresses (current while the server gives the same ETag or Last-Modified)\n"
    "list files (.txt, .list, .lst, .m3u: a path a line)\n"
    "  --include GLOB                folder searches take only files that match (a\n"
    "                                pattern with a / matches the path below the folder,\n"
    "                                one without the file name; any of several)\n"
    "  --exclude GLOB                ... and pass over files that match\n"
    "\n";

// Takes a whole number from low to 1000000 and leaves value alone on failure. The entire text has
// to be the number: "12x" stops at the x and is refused, and empty text is refused because strtol
// has not moved. A number too large for long comes back as the largest long, which the upper limit
// refuses, so errno need not be asked.
bool parseCount(const std::string &text, int low, int &value)
{
    char *end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || v < low || v > 1000000) return false;
    value = int(v);
    return true;
}

// A plugin version: a whole number from 0 (plugins give dates such as 20160421 too).
bool parseVersion(const std::string &text, int &value)
{
    char *end = nullptr;
    // strtoll sets errno only on failure, so an old value has to be cleared first. It matters for
    // numbers beyond long long; one such as 3000000000 is read without error and then refused by
    // the limit of a 32-bit int.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || errno || v < 0 || v > std::numeric_limits<int>::max()) return false;
    value = int(v);
    return true;
}

bool parseSeconds(const std::string &text, double &value)
{
    char *end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Written as !(v > 0) so that "nan", which strtod accepts, is refused along with zero and
    // negatives. "inf" falls to the upper limit, while 86400 itself is still accepted.
    if (end == text.c_str() || *end != '\0' || !(v > 0) || v > 86400) return false;
    value = v;
    return true;
}

}

// Declared here because usage calls it ahead of its definition. This text still has the formats
// marker in it; usage is the one to print.
std::string usageText(Front front);

// The name both the help and the messages on the terminal use, so that they match the program that
// was started.
const char *program(Front front) { return front == Front::Cluster ? "orvanta-dask" : "orvanta-extract"; }

namespace {

// The formats' lines of the help, from the table of formats.
std::string formatsHelp()
{
    // Two comma-separated lists built in one pass in the table's order, so a format added to the
    // table shows up in the help without a change here.
    std::string all, defaults;
    for (const ResultFormat &f : FormatTable::all()) {
        all += (all.empty() ? "" : ",") + f.name;
        if (f.byDefault) defaults += (defaults.empty() ? "" : ",") + f.name;
    }
    return "  --formats LIST                any of " + all + "\n                                (default: " + defaults
           + ")\n";
}

std::string withFormats(std::string text)
{
    // The marker is 8 characters long, which is the length replaced. In transformsHelp no line
    // break follows it, because formatsHelp ends with its own. A text without the marker is
    // returned as it came.
    const size_t at = text.find("@formats");
    return at == std::string::npos ? text : text.replace(at, 8, formatsHelp());
}

}

std::string usage(Front front) { return withFormats(usageText(front)); }

std::string usageText(Front front)
{
    // Only the middle and the exit statuses differ in kind between the two programs: the cluster
    // has its scheduler, worker and TLS options where the other has -j. An option added to parse
    // for one program belongs in that program's part, one for both in a shared block.
    if (front == Front::Cluster) {
        return std::string("usage: orvanta-dask [options] INPUT...\n"
                           "\n"
                           "Runs orvanta-extract's transforms over recordings on a Dask cluster, one task\n"
                           "per recording, writing the same result files into a folder all workers see.\n"
                           "\n")
               + transformsHelp
               + "  --scheduler tcp://HOST:PORT   a running scheduler (default: a local cluster)\n"
                 "  --workers N                   processes of the local cluster (default: the cores)\n"
                 "  --timeout SECONDS             how long to try to reach the scheduler (default: 30)\n"
                 "  --tls-ca-file FILE            the authority that signs the cluster's certificates\n"
                 "  --tls-cert FILE               the client's certificate, for a tls:// scheduler\n"
                 "  --tls-key FILE                the certificate's private key (default: in --tls-cert)\n"
               + commonRunningHelp + inputsHelp
               + "exit status: 0 all done, 1 a recording or the summary failed, 2 bad options, an input\n"
                 "without recordings or the cluster\n";
    }
    return std::string("usage: orvanta-extract [options] INPUT...\n"
                       "\n"
                       "Runs Vamp plugins over recordings (audio files, folders searched recursively,\n"
                       "list files of paths) and writes the results into a folder: by default CSV,\n"
                       "JSON and HDF5 files, pictures and HTML reports (--formats chooses).\n"
                       "\n")
           + transformsHelp + "  -j N                          recordings at once (default: the machine's cores)\n"
           + commonRunningHelp + inputsHelp
           + "exit status: 0 all done, 1 a recording or the summary failed, 2 bad options or an\n"
             "input without recordings, 130 interrupted\n";
}

std::string presetListing(const std::vector<std::pair<std::string, std::string>> &presets)
{
    std::string text;
    for (const auto &preset : presets) {
        std::string name = preset.first;
        // Short names are padded to 24 characters, and one more space follows, so the descriptions
        // line up: a name of 6 letters gets 18 spaces and then that one. A longer name is kept
        // whole and pushes its own description to the right.
        if (name.size() < 24) name.resize(24, ' ');
        text += name + ' ' + preset.second + '\n';
    }
    return text;
}

// Returns true with the text to print, or false when the call behind the action failed, with error
// passed to that call to fill in. A run is not answered here: it gives true and empty text.
bool answer(const ExtractOptions &options, Front front, PluginCatalog &catalog, std::string &text, std::string &error)
{
    std::ostringstream out;
    switch (options.action) {
    case ExtractOptions::Action::Help:
        text = usage(front);
        return true;
    case ExtractOptions::Action::Version:
        text = std::string(program(front)) + " " + Extractor::version() + "\n";
        return true;
    case ExtractOptions::Action::ListPresets:
        text = presetListing(PresetLibrary::list());
        return true;
    case ExtractOptions::Action::List:
        // The listing is gathered in out first, so text is left as it was when the plugin named
        // cannot be listed.
        if (!catalog.list(out, options.listOnly, error)) return false;
        text = out.str();
        return true;
    case ExtractOptions::Action::Skeleton:
    case ExtractOptions::Action::SkeletonTurtle:
        return Skeleton::of(catalog, options.listOnly, options.action == ExtractOptions::Action::SkeletonTurtle, text,
                            error);
    case ExtractOptions::Action::RebuildDatabase:
    case ExtractOptions::Action::MergeDatabases:
        return DatabaseCommands::answer(options, text, error);
    case ExtractOptions::Action::Run:
        break;
    }
    text.clear();
    return true;
}

namespace {

// The transforms of a file or a preset by that name; Absent when there is
// neither, Failed (error set) when one cannot be read.
enum class Named { Read, Absent, Failed };

// The TLS files name a scheduler's (a local cluster talks over the loopback
// without them), and each is there to read before the run starts.
bool checkTls(const ExtractOptions &o, std::string &error)
{
    // Checked in this order, and the first problem is the one told.
    const std::pair<const char *, const std::string *> files[] = {
        {"--tls-ca-file", &o.tlsCaFile}, {"--tls-cert", &o.tlsCert}, {"--tls-key", &o.tlsKey}};
    for (const auto &[option, file] : files) {
        if (file->empty()) continue;
        // Tested before the file itself, so a TLS option without a scheduler gets this message
        // even if its file is missing too.
        if (o.scheduler.empty()) {
            error = std::string(option) + " is for a running scheduler's TLS: give --scheduler tls://HOST:PORT too";
            return false;
        }
        std::error_code ec;
        // The error_code form does not throw; a missing file and a folder both give false and so
        // the same message.
        if (!std::filesystem::is_regular_file(*file, ec)) {
            error = std::string(option) + " names " + *file + ", which is not a file that can be read";
            return false;
        }
    }
    // Only this direction is an error: a certificate without a key is accepted, since the key may
    // be in the certificate's file.
    if (!o.tlsKey.empty() && o.tlsCert.empty()) {
        error = "--tls-key is the key of a certificate: give --tls-cert too";
        return false;
    }
    return true;
}

// Looks for a path before a preset, so a file in the working folder with a preset's name is read
// in its place. Callers must tell Absent from Failed: with Absent, error has not been set here and
// they choose what to try or say next.
Named readNamed(const std::string &name, std::vector<TransformRequest> &requests, std::string &error)
{
    std::error_code ec;
    const std::string path = std::filesystem::exists(name, ec) ? name : PresetLibrary::find(name);
    if (path.empty()) return Named::Absent;
    return TransformFile::read(path, requests, error) ? Named::Read : Named::Failed;
}

// A name that can only mean a file.
bool looksLikeAFile(const std::string &name)
{
    return name.find(".json") != std::string::npos || name.find('/') != std::string::npos;
}

}

// Takes one name of any kind: a file, then a preset, then a plugin target as -t takes it. Requests
// are added to those already in options, and a false return comes with the reason in error.
bool addTransforms(const std::string &name, ExtractOptions &options, std::string &error)
{
    const Named named = readNamed(name, options.requests, error);
    if (named != Named::Absent) return named == Named::Read;
    // Without this test a mistyped path such as sets/onsets.json would go on to be parsed as a
    // plugin target, and the message would be about plugins and not about the file.
    if (looksLikeAFile(name)) {
        error = "cannot read the transforms file " + name;
        return false;
    }
    TransformRequest request;
    if (!TransformRequest::parseTarget(name, request, error)) return false;
    options.requests.push_back(request);
    return true;
}

namespace {

// --csv-one-file and --csv-stdout gather the CSV files: the csv format is
// added to the default ones, and must be among those named.
bool gatheredCsv(bool formatsGiven, ExtractOptions &o, std::string &error)
{
    // Nothing to do when no gathering was asked for or the csv format is already chosen, by
    // default or by name.
    if ((o.csvOneFile.empty() && !o.csvStdout) || o.run.formats.has("csv")) return true;
    if (o.action != ExtractOptions::Action::Run) return true;
    if (formatsGiven) {
        error = std::string(o.csvStdout ? "--csv-stdout" : "--csv-one-file")
                + " gathers the CSV files: it needs the csv format";
        return false;
    }
    // Rebuilds the set from names with csv in front: formats a and b become "csv,a,b". Any writer
    // options this parse finds go into a local that is dropped, because the caller has settled
    // o.run.writing by then.
    std::string names = "csv";
    for (const std::string &n : o.run.formats.names()) names += "," + n;
    WriterOptions named;
    return FormatTable::parse(names, o.run.formats, named, error);
}

// --summary-only: the summary, and no result files beside the records.
bool summaryOnly(bool formatsGiven, ExtractOptions &o, std::string &error)
{
    // The option is ignored for actions that are not a run, so asking for a list with it is no
    // error.
    if (!o.summaryOnly || o.action != ExtractOptions::Action::Run) return true;
    if (formatsGiven) {
        error = "--summary-only writes no result files: it takes no --formats";
        return false;
    }
    if (o.run.summaryPath.empty()) {
        error = "--summary-only needs --summary FILE";
        return false;
    }
    // An empty set is what turns the result files off. It comes after the checks, so a refused
    // command line keeps its formats.
    o.run.formats = FormatSet();
    return true;
}

}

// Fills o from the arguments and returns false with a message at the first one it cannot take; o
// may then be partly filled and should not be run. Options that hold one value keep the last one
// given, while transforms, inputs and glob patterns add up. Arguments that are not options become
// inputs, wherever they stand.
bool parse(const std::vector<std::string> &args, Front front, ExtractOptions &o, std::string &error)
{
    const bool cluster = front == Front::Cluster;
    bool formatsGiven = false;
    // The options --formats names (the last --formats counts, as for the
    // formats) and those given as options of their own.
    WriterOptions fromFormats, given;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        std::string v;
        // Takes the next argument as the option's value, whatever it begins with, and moves i past
        // it so that the loop does not read it as an option. It must be called once per option: a
        // second call would swallow another argument.
        auto value = [&]() {
            if (i + 1 >= args.size()) return false;
            v = args[++i];
            return true;
        };
        auto fail = [&](const std::string &message) {
            error = message;
            return false;
        };
        // Points into o.requests, so it is asked for afresh at each use: adding a request can move
        // the others in memory.
        auto lastTransform = [&]() -> TransformRequest * {
            if (o.requests.empty()) return nullptr;
            return &o.requests.back();
        };
        // Help and version end the walk at once: arguments after them are not looked at and the
        // combination checks are skipped. A bad argument before them is still reported first.
        if (a == "--help" || a == "-h") {
            o.action = ExtractOptions::Action::Help;
            return true;
        } else if (a == "--version") {
            o.action = ExtractOptions::Action::Version;
            return true;
        } else if (a == "--list") {
            // The name is optional, so the next argument is taken only if it is not empty and does
            // not begin with a dash: "--list -o out" lists every plugin. The action is a single
            // value, and a later option that sets another action replaces it.
            o.action = ExtractOptions::Action::List;
            if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') o.listOnly = args[++i];
        } else if (a == "--list-presets") {
            o.action = ExtractOptions::Action::ListPresets;
        } else if (a == "--skeleton" || a == "--skeleton-turtle") {
            // value() has to run before v is tested, as it is what fills v; the same order holds
            // in the conditions below.
            if (!value() || v.empty()) return fail(a + " needs a plugin");
            o.action = a == "--skeleton" ? ExtractOptions::Action::Skeleton : ExtractOptions::Action::SkeletonTurtle;
            o.listOnly = v;
        } else if (a == "-t") {
            TransformRequest request;
            if (!value()) return fail("-t needs [LIBRARY:]PLUGIN[:OUTPUT]");
            if (!TransformRequest::parseTarget(v, request, error)) return false;
            o.requests.push_back(request);
        } else if (a == "-p") {
            if (!value()) return fail("-p needs ID=VALUE");
            // Refused before any transform is there. The last request counts wherever it came
            // from, so these options also apply after a -T.
            if (!lastTransform()) return fail(a + " must follow the -t it applies to");
            if (!lastTransform()->addParameter(v, error)) return false;
        } else if (a == "--block" || a == "--step") {
            // The size is kept as text, because a duration such as 10ms turns into samples only at
            // each recording's rate.
            if (!value()) return fail(a + " needs a size");
            if (!lastTransform()) return fail(a + " must follow the -t it applies to");
            (a == "--block" ? lastTransform()->block : lastTransform()->step) = v;
        } else if (a == "-T") {
            if (!value()) return fail("-T needs a transforms file or a preset name");
            // Unlike addTransforms, -T does not fall back to a plugin target: a name that is
            // neither file nor preset is an error, and one that does not look like a path gets the
            // list of presets.
            const Named named = readNamed(v, o.requests, error);
            if (named == Named::Failed) return false;
            if (named == Named::Absent && looksLikeAFile(v)) return fail("cannot read the transforms file " + v);
            if (named == Named::Absent) {
                std::string names;
                for (const auto &p : PresetLibrary::list()) names += (names.empty() ? "" : ", ") + p.first;
                return fail("no transforms file or preset '" + v + "'; the presets are: " + names);
            }
        } else if (a == "-o") {
            if (!value() || v.empty()) return fail("-o needs a folder");
            o.run.outputFolder = v;
        } else if (a == "--formats") {
            formatsGiven = true;
            // A later --formats replaces an earlier one, the options it named included, since
            // fromFormats is emptied before the new list is parsed.
            if (!value()) return fail("--formats needs a list of formats, such as csv,png");
            fromFormats = WriterOptions();
            if (!FormatTable::parse(v, o.run.formats, fromFormats, error)) return false;
        } else if (a == "--csv-grids") {
            given.csvGrids = true;
        } else if (a == "--linear-axis") {
            given.linearAxis = true;
        } else if (a == "--csv-separator") {
            // The length is in bytes, so a character that takes several in UTF-8 is refused. A
            // quote or a line break would be read as CSV quoting or as the end of a row.
            if (!value() || v.size() != 1 || v == "\"" || v == "\n" || v == "\r") {
                return fail("--csv-separator takes one character, such as ';' or a tab");
            }
            given.csvSeparator = v[0];
        } else if (a == "--csv-digits") {
            // parseCount sets only the lower limit here, as its own upper limit is 1000000; the
            // limit of 17 is tested after it. Seventeen significant digits are enough to give any
            // double back.
            if (!value() || !parseCount(v, 1, given.csvDigits) || given.csvDigits > 17) {
                return fail("--csv-digits takes a number of significant digits from 1 to 17");
            }
        } else if (a == "--csv-one-file") {
            if (!value() || v.empty()) return fail("--csv-one-file needs a file");
            o.csvOneFile = v;
        } else if (a == "--csv-stdout") {
            o.csvStdout = true;
        } else if (a == "--csv-sample-timing") {
            given.csvSampleTiming = true;
        } else if (a == "--csv-end-times") {
            given.csvEndTimes = true;
        } else if (a == "--csv-fill-ends") {
            given.csvFillEnds = true;
        } else if (a == "--lab-values") {
            given.labValues = true;
        } else if (a == "--summary") {
            if (!value() || v.empty()) return fail("--summary needs a file");
            o.run.summaryPath = v;
        } else if (a == "-j" && !cluster) {
            // On the cluster this branch is passed over and the next one explains why, where the
            // last branch would only call -j unknown.
            if (!value() || !parseCount(v, 1, o.run.jobs)) return fail("-j takes a number of recordings from 1");
        } else if (a == "-j") {
            return fail(
                "-j is for one machine: on a cluster every recording is a task of its own, and the "
                "workers decide how many run at once (--workers N for a local cluster)");
        } else if (a == "--shard") {
            // A missing value and a value without a slash both end up as npos, so one test covers
            // them.
            const size_t slash = value() ? v.find('/') : std::string::npos;
            // The count is read before the index, so the last comparison sees the new count. For
            // "2/8" the slash is at 1, the count is 8 and the index 2; "8/8" fails because the
            // index must stay below the count.
            if (slash == std::string::npos || !parseCount(v.substr(slash + 1), 1, o.shardCount)
                || !parseCount(v.substr(0, slash), 0, o.shardIndex) || o.shardIndex >= o.shardCount) {
                return fail("--shard takes I/N with 0 <= I < N, such as 0/8");
            }
        } else if (a == "--summary-only") {
            o.summaryOnly = true;
        } else if (a == "--minversion") {
            if (!value() || !parseVersion(v, o.minVersion))
                return fail("--minversion takes a plugin version, such as 2");
        } else if (a == "--summary-bins") {
            o.run.summary.bins = true;
        } else if (a == "--segments") {
            if (!value() || !SummarySettings::parseBoundaries(v, o.run.summary.boundaries)) {
                return fail("--segments takes times in seconds, such as 0,10,30");
            }
        } else if (a == "--segments-every") {
            if (!value() || !SummarySettings::parseEvery(v, o.run.summary.every)) {
                return fail("--segments-every takes a duration, such as 10s");
            }
        } else if (a == "--segments-from") {
            if (!value() || v.empty()) return fail("--segments-from needs a lab file or a folder of them");
            o.run.summary.segmentsFrom = v;
        } else if (a == "--start" || a == "--duration") {
            // Both options go through a local first, so a refused time does not reach the excerpt.
            // Zero is refused for a duration only: a start of 0 is simply the beginning.
            double seconds = 0;
            if (!value() || !Excerpt::parseTime(v, seconds) || (a == "--duration" && seconds <= 0)) {
                return fail(a + " takes a time, such as 90, 90s, 500ms or 1:30");
            }
            (a == "--start" ? o.run.excerpt.start : o.run.excerpt.duration) = seconds;
        } else if (a == "--url-cache") {
            if (!value() || v.empty()) return fail("--url-cache needs a folder");
            o.run.urlCache = v;
        } else if (a == "--url-cache-size") {
            if (!value() || !UrlCache::parseSize(v, o.run.urlCacheBytes)) {
                return fail("--url-cache-size takes a size in bytes, such as 500M or 2G");
            }
        } else if (a == "--normalise") {
            o.run.normalise = true;
        } else if (a == "--include" || a == "--exclude") {
            // Patterns add up over repeated options, and their order is kept.
            if (!value() || v.empty()) return fail(a + " needs a glob pattern, such as '*.wav' or 'live/*'");
            (a == "--include" ? o.include : o.exclude).push_back(v);
        } else if (a == "--dry-run") {
            o.dryRun = true;
        } else if (a == "--prune-database") {
            o.pruneDatabase = true;
        } else if (a == "--rebuild-database" || a == "--merge-databases") {
            if (!value() || v.empty()) return fail(a + " needs the output folder");
            o.action = a == "--rebuild-database" ? ExtractOptions::Action::RebuildDatabase
                                                 : ExtractOptions::Action::MergeDatabases;
            o.databaseFolder = v;
        } else if (a == "--force") {
            o.run.force = true;
        } else if (a == "--nonfinite") {
            // The value is limited to the two words here, so the choice below needs no third case.
            if (!value() || (v != "refuse" && v != "zero")) return fail("--nonfinite takes refuse or zero");
            o.run.nonFinite = v == "zero" ? NonFiniteSamples::Policy::Zero : NonFiniteSamples::Policy::Refuse;
        } else if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (cluster && a == "--scheduler") {
            // The options from here to the TLS files are recognised for the cluster only; given to
            // the other program they reach the last test and are reported as unknown.
            if (!value() || v.empty()) return fail("--scheduler needs an address such as tcp://10.0.0.1:8786");
            o.scheduler = v;
        } else if (cluster && a == "--workers") {
            if (!value() || !parseCount(v, 1, o.workers)) return fail("--workers takes a number of processes from 1");
        } else if (cluster && a == "--timeout") {
            if (!value() || !parseSeconds(v, o.timeout)) return fail("--timeout takes seconds, such as 30");
        } else if (cluster && (a == "--tls-ca-file" || a == "--tls-cert" || a == "--tls-key")) {
            if (!value() || v.empty()) return fail(a + " needs a file");
            (a == "--tls-ca-file" ? o.tlsCaFile : a == "--tls-cert" ? o.tlsCert : o.tlsKey) = v;
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" is one character long, so it does not come here but counts as an input.
            return fail("unknown option " + a + " (see --help)");
        } else {
            o.inputs.push_back(a);
        }
    }
    // The writing options are settled after the walk, so it does not matter whether an option
    // stands before or after --formats. Grids and the linear axis are on if either source asks for
    // them; the other fields come from the options given on their own.
    WriterOptions &w = o.run.writing;
    w = given;
    w.csvGrids = fromFormats.csvGrids || given.csvGrids;
    w.linearAxis = fromFormats.linearAxis || given.linearAxis;
    // These need to know whether --formats was given anywhere, so they wait for the end of the
    // walk. gatheredCsv may add to the formats, and summaryOnly may empty them after it.
    if (!gatheredCsv(formatsGiven, o, error) || !summaryOnly(formatsGiven, o, error)) return false;
    return checkTls(o, error);
}

}

} // namespace orvanta::extract
