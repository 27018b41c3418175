// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACT_OPTIONS_H
#define ORVANTA_EXTRACT_OPTIONS_H

#include <string>
#include <vector>

#include "RunOptions.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// Everything that decides a batch run, whichever front end starts it: the
// command line, the Python module's keyword arguments and the cluster
// runner all fill in this one description and hand it to the same code.
struct ExtractOptions {
    enum class Action {
        Run,
        Help,
        Version,
        List,
        ListPresets,
        Skeleton,
        SkeletonTurtle,
        RebuildDatabase,
        MergeDatabases
    };

    Action action = Action::Run;
    std::string listOnly; // --list PLUGIN, --skeleton PLUGIN
    std::vector<TransformRequest> requests;
    std::vector<std::string> inputs;
    // Glob patterns for the files that folder searches take (--include) and
    // leave (--exclude): a pattern with a '/' matches the path below the
    // folder searched, one without the file's name.
    std::vector<std::string> include;
    std::vector<std::string> exclude;
    bool dryRun = false;        // tell what a run would do, and do nothing
    bool pruneDatabase = false; // remove recordings no longer among the inputs
    std::string databaseFolder; // the output folder of --rebuild-database, --merge-databases
    RunOptions run;             // output folder, formats, jobs, force, summary, non-finite samples
    int shardIndex = 0;
    int shardCount = 1;
    bool quiet = false;
    bool verbose = false;
    // Only the corpus summary: no result files per recording beside the
    // record that keeps its rows.
    bool summaryOnly = false;
    // Plugins older than this version are refused (0: any version).
    int minVersion = 0;
    // Every CSV row of the run in one file (a file a shard), or on
    // standard output.
    std::string csvOneFile;
    bool csvStdout = false;

    // Where the work runs, for the cluster runner.
    std::string scheduler; // empty: a local cluster
    int workers = 0;       // local cluster's processes, 0: the cores
    double timeout = 30;   // seconds to reach the scheduler
    // The scheduler's TLS, as Dask's Security takes it: the authority that
    // signs the cluster's certificates, and the client's certificate and key
    // (empty: what Dask's configuration says).
    std::string tlsCaFile;
    std::string tlsCert;
    std::string tlsKey;

    ExtractOptions();
};

} // namespace orvanta::extract

#endif
