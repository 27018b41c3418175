// SPDX-License-Identifier: GPL-2.0-or-later
// Instances of every plugin constructed, parameterised and run on many
// threads at once give the results of a single-threaded run.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "HostLibrary.h"
#include "OvPowerscape.h"
#include "HostRunSupport.h"
#include "PluginRunner.h"
#include "TestSignals.h"
#include "PluginSizes.h"

using namespace orvanta::extract;
using orvanta::plugins::OvPowerscape;

namespace {

// Pairs a plugin with the features its single-threaded run gave. The jobs are filled before the
// first thread starts and are read without change afterwards, so the threads share them without a
// lock.
struct Job {
    const VampPluginDescriptor *descriptor;
    Vamp::Plugin::FeatureSet expected;
};

// Builds a plugin of its own on each call, so callers on different threads share no instance. A
// refused initialise gives an empty set, which is then compared like any other result.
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
    // The block is settled before the step is asked for, as the step is derived from it: a default
    // block of 16384 becomes 1024, and the step is the one that goes with 1024.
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
    // Captured once around the whole run: GoogleTest redirects the stderr of the process and
    // allows one capture at a time, so the threads cannot each have their own.
    testing::internal::CaptureStderr();
    for (const HostLibrary *library : HostLibrary::all()) {
        for (const VampPluginDescriptor *d : library->descriptors()) jobs.push_back({d, runOne(d, signal)});
    }

    std::atomic<int> mismatches(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        // The thread number is copied while the rest is taken by reference, because t goes on
        // changing as the loop starts further threads.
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

TEST(Concurrency, PowerscapeInstancesOnManyThreads)
{
    // Constructors append to the shared parameter registry, and every
    // instance builds and reads its own record, all at once.
    const auto signal = [] {
        std::vector<float> v;
        // The division is between integers, so the amplitude rises in steps: sample 2500 is scaled
        // by 1 + 2 = 3.
        for (int i = 0; i < 4000; ++i) v.push_back(float(std::sin(0.01 * i) * (1 + i / 1000)));
        return v;
    }();
    auto runOnce = [&](int levels) {
        OvPowerscape plugin(1000);
        plugin.setParameter("levels", float(levels));
        plugin.setParameter("filtermethod", 1);
        plugin.initialise(1, 100, 100);
        return featuresOf(runPlugin(plugin, {signal}, 100, 100, 1000), 0);
    };
    std::vector<Vamp::Plugin::FeatureList> expected;
    for (int levels = 1; levels <= 8; ++levels) expected.push_back(runOnce(levels));

    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // One counter a thread, allocated before the threads start, so no two threads write the same
    // element and no atomic is needed.
    std::vector<int> mismatches(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // Thread 7 runs 8 levels in round 0 and 1 + 8 % 8 = 1 in round 1; in a given round
                // the eight threads use eight different settings.
                const int levels = 1 + (t + round) % 8;
                const auto columns = runOnce(levels);
                if (columns.size() != expected[size_t(levels - 1)].size()) {
                    ++mismatches[size_t(t)];
                    continue;
                }
                for (size_t i = 0; i < columns.size(); ++i) {
                    if (columns[i].values != expected[size_t(levels - 1)][i].values) ++mismatches[size_t(t)];
                }
            }
        });
    }
    for (auto &thread : threads) thread.join();
    testing::internal::GetCapturedStderr();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[size_t(t)], 0) << "thread " << t;
}
