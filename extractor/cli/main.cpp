// SPDX-License-Identifier: GPL-2.0-or-later
// orvanta-extract: Vamp plugins over a whole corpus of recordings.

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "CommandLine.h"
#include "Extractor.h"
#include "PluginCatalog.h"

using namespace orvanta::extract;

namespace {

std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

int fail(const std::string &message)
{
    std::fprintf(stderr, "orvanta-extract: %s\n", message.c_str());
    return 2;
}

int execute(const ExtractOptions &options, PluginCatalog &catalog)
{
    std::string error;
    if (options.action != ExtractOptions::Action::Run) {
        std::string text;
        if (!CommandLine::answer(options, CommandLine::Front::Extract, catalog, text, error)) return fail(error);
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    BatchRun run(catalog, options);
    if (!run.prepare(error)) return fail(error);

    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_RESETHAND; // a second Ctrl-C ends the program at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A file that reaches the size limit fails its write (and so its
    // recording) instead of ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    return run.run(stderr, &stopRequested);
}

}

int main(int argc, char **argv)
{
    ExtractOptions options;
    std::string error;
    if (!CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc), CommandLine::Front::Extract, options,
                            error)) {
        return fail(error);
    }
    PluginCatalog &catalog = PluginCatalog::instance();
    const int status = execute(options, catalog);
    catalog.release();
    return status;
}
