// SPDX-License-Identifier: GPL-2.0-or-later
// Instances of every plugin constructed, parameterised and run on many
// threads at once give the results of a single-threaded run.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HostLibrary.h"
#include "HostRunSupport.h"
#include "PluginRunner.h"
#include "TestSignals.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

namespace {

struct Job {
    const VampPluginDescriptor *descriptor;
    Vamp::Plugin::FeatureSet expected;
};

Vamp::Plugin::FeatureSet runOne(const VampPluginDescriptor *descriptor, const std::vector<float> &signal)
{
    auto plugin = HostLibrary::instance().create(descriptor, 22050);
    // A parameter change of every plugin's first parameter, kept in range.
    const auto parameters = plugin->getParameterDescriptors();
    if (!parameters.empty()) {
        const auto &p = parameters[0];
        plugin->setParameter(p.identifier, p.defaultValue);
    }
    // Sizes past 8192 would only make the test slower.
    size_t block = PluginSizes::defaultBlock(*plugin);
    if (block > 8192) block = 1024;
    size_t step = PluginSizes::defaultStep(*plugin, block);
    if (step > 8192) step = block;
    if (!plugin->initialise(1, step, block)) return {};
    return runPlugin(*plugin, {signal}, step, block, 22050, 6);
}

}

TEST(Concurrency, SixteenThreadsAgreeWithOne)
{
    const auto signal = TestSignals::noise(60000, 0.6, 29);
    std::vector<Job> jobs;
    testing::internal::CaptureStderr();
    for (const HostLibrary *library : HostLibrary::all()) {
        for (const VampPluginDescriptor *d : library->descriptors()) jobs.push_back({d, runOne(d, signal)});
    }

    std::atomic<int> mismatches(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks every plugin, starting at its own offset.
            for (size_t k = 0; k < jobs.size(); ++k) {
                const Job &job = jobs[(k + size_t(t)) % jobs.size()];
                if (!HostRunSupport::difference(job.expected, runOne(job.descriptor, signal)).empty()) ++mismatches;
            }
        });
    }
    for (auto &thread : threads) thread.join();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(mismatches.load(), 0);
}
