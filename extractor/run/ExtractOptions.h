// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_EXTRACT_OPTIONS_H
#define ORVANTA_EXTRACT_OPTIONS_H

#include <string>
#include <vector>

#include "Extractor.h"
#include "TransformRequest.h"

namespace orvanta::extract {

// Everything that decides a batch run, whichever front end starts it: the
// command line, the Python module's keyword arguments and the cluster
// runner all fill in this one description and hand it to the same code.
struct ExtractOptions {
    enum class Action { Run, Help, Version, List, ListPresets, Skeleton, SkeletonTurtle };

    Action action = Action::Run;
    std::string listOnly; // --list PLUGIN, --skeleton PLUGIN
    std::vector<TransformRequest> requests;
    std::vector<std::string> inputs;
    Extractor::Options run; // output folder, formats, jobs, force, summary, non-finite samples
    int shardIndex = 0;
    int shardCount = 1;
    bool quiet = false;
    bool verbose = false;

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
