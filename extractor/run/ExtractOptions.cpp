// SPDX-License-Identifier: GPL-2.0-or-later
#include "ExtractOptions.h"

#include <algorithm>
#include <thread>

namespace orvanta::extract {

// Sets the run defaults that need code: the results folder, and one job per hardware thread, at
// least 1 because hardware_concurrency may return 0.
ExtractOptions::ExtractOptions()
{
    run.outputFolder = "orvanta-results";
    run.jobs = int(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace orvanta::extract
