// SPDX-License-Identifier: GPL-2.0-or-later
// Whole runs of plugins through the C interface, as a host drives them.

#include <gtest/gtest.h>

#include <cmath>

#include <vamp-hostsdk/PluginInputDomainAdapter.h>

#include "HostLibrary.h"
#include "PluginRunner.h"
#include "TestSignals.h"

// Drives plugins from creation through parameters, initialise and a whole run, and checks the
// numbers a host would see. The power plugin is fed a constant with a silent end, then asked for
// its output rate at two window lengths. The spectrogram plugin, which wants frequency input, is
// fed samples through the SDK's adapter. Parameters are set before initialise, and the output
// descriptors are read after it.
TEST(HostRun, PowerscapeOfAConstantSignal)
{
    auto plugin = HostLibrary::instance().create("ovpowerscape", 1000);
    ASSERT_NE(plugin, nullptr);
    plugin->setParameter("levels", 3);
    EXPECT_EQ(plugin->getParameter("levels"), 3.0f);
    EXPECT_EQ(plugin->getPreferredBlockSize(), 1000u);
    ASSERT_TRUE(plugin->initialise(1, 100, 100));
    const auto outputs = plugin->getOutputDescriptors();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].binCount, 3u);
    // 1000 samples a second in steps of 100 give 10 columns a second.
    EXPECT_EQ(outputs[0].sampleRate, 10.0f);

    std::vector<float> signal = TestSignals::constant(500, 1.0f);
    signal.resize(600, 0.0f); // a silent last block
    auto result = runPlugin(*plugin, {signal}, 100, 100, 1000);
    const auto columns = featuresOf(result, 0);
    // 600 samples in steps of 100 give 6 columns, the last of them silent.
    ASSERT_EQ(columns.size(), 6u);
    // Measured cells of the constant part read 0 dB; cells whose span is
    // cut by either end read -120.
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Level j needs j columns on either side: level 2 is measured at columns 2 and 3, so
            // columns 0, 1 and 4 of it must read -120.
            const bool measured = i >= j && i <= 5 - j;
            if (!measured) {
                EXPECT_EQ(columns[size_t(i)].values[size_t(j)], -120.0f) << i << "," << j;
            }
        }
    }
    EXPECT_EQ(columns[1].values[1], 0.0f);
    EXPECT_EQ(columns[2].values[2], 0.0f);
    EXPECT_EQ(columns[0].values[0], 0.0f);
    // Measured silence is minus infinity, which keeps it apart from the -120 of a cell not
    // measured.
    EXPECT_EQ(columns[5].values[0], -HUGE_VALF);
    EXPECT_EQ(columns[3].timestamp, Vamp::RealTime::fromSeconds(0.3f));
}

TEST(HostRun, PowerscapeOutputRateFollowsTheWindow)
{
    const struct {
        float seconds;
        size_t step;
        float rate;
    } cases[] = {{1, 48000, 1}, {0.5f, 24000, 2}};
    for (const auto &c : cases) {
        auto plugin = HostLibrary::instance().create("ovpowerscape", 48000);
        plugin->setParameter("windowsize", c.seconds);
        // The step is the window in samples: 0.5 s at 48000 Hz is 24000, which gives 48000 / 24000
        // = 2 columns a second.
        EXPECT_EQ(plugin->getPreferredStepSize(), c.step);
        ASSERT_TRUE(plugin->initialise(1, c.step, c.step));
        EXPECT_EQ(plugin->getOutputDescriptors()[0].sampleRate, c.rate);
    }
}

TEST(HostRun, HostSpectrogramThroughTheInputDomainAdapter)
{
    auto plugin = HostLibrary::instance().create("ovspectrogramhost", 8000);
    ASSERT_EQ(plugin->getInputDomain(), Vamp::Plugin::FrequencyDomain);
    // The adapter takes ownership and deletes the plugin, hence release(); plugin is null from
    // here on.
    Vamp::HostExt::PluginInputDomainAdapter adapter(plugin.release());
    EXPECT_EQ(adapter.getInputDomain(), Vamp::Plugin::TimeDomain);
    ASSERT_TRUE(adapter.initialise(1, 1024, 1024));
    ASSERT_EQ(adapter.getOutputDescriptors()[0].binCount, 256u);
    // 100 cycles in 1024 samples: bin 100.
    auto result = runPlugin(adapter, {TestSignals::sine(4096, 100, 1024)}, 1024, 1024, 8000);
    const auto frames = featuresOf(result, 0);
    // 4096 samples in blocks of 1024 that do not overlap give 4 frames.
    ASSERT_EQ(frames.size(), 4u);
    for (const auto &frame : frames) {
        ASSERT_EQ(frame.values.size(), 256u);
        const auto peak = std::max_element(frame.values.begin(), frame.values.end()) - frame.values.begin();
        EXPECT_EQ(peak, 100);
    }
}
