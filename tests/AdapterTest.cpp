// SPDX-License-Identifier: GPL-2.0-or-later
// The plugins behind the Vamp host SDK's adapters, as GUI and batch hosts
// use them: buffering to other block and step sizes, and channel mixing.

#include <gtest/gtest.h>

#include <algorithm>

#include <vamp-hostsdk/PluginBufferingAdapter.h>
#include <vamp-hostsdk/PluginChannelAdapter.h>

#include "CapturedStderr.h"
#include "HostLibrary.h"
#include "HostRunSupport.h"
#include "PluginRunner.h"
#include "TestSignals.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

namespace {

using Vamp::HostExt::PluginBufferingAdapter;
using Vamp::HostExt::PluginChannelAdapter;

class Adapters : public testing::TestWithParam<std::string>
{};

std::vector<std::string> timeDomainPlugins()
{
    std::vector<std::string> ids;
    for (const HostLibrary *library : HostLibrary::all()) {
        for (const VampPluginDescriptor *d : library->descriptors()) {
            if (d->inputDomain == vampTimeDomain) ids.push_back(d->identifier);
        }
    }
    return ids;
}

struct Sizes {
    size_t step, block;
};

Sizes preferred(Vamp::Plugin &plugin)
{
    const size_t block = PluginSizes::defaultBlock(plugin);
    return {PluginSizes::defaultStep(plugin, block), block};
}

const std::vector<float> &music()
{
    // Eleven host blocks of 4096 samples: a silent quarter second, then a tone.
    static const std::vector<float> signal = [] {
        std::vector<float> v = TestSignals::harmonicTone(11 * 4096, 220, 44100, 6);
        const auto noise = TestSignals::noise(11 * 4096, 0.05, 37);
        for (size_t i = 0; i < v.size(); ++i) v[i] = 0.3f * v[i] * float(i > 11025) + noise[i];
        return v;
    }();
    return signal;
}

}

// The most features any output gives: one per processed block.
size_t blocksOf(const Vamp::Plugin::FeatureSet &features)
{
    size_t most = 0;
    for (const auto &entry : features) most = std::max(most, entry.second.size());
    return most;
}

TEST_P(Adapters, BufferingWithThePreferredSizesChangesNothing)
{
    capturedStderr([&] {
        // The host hands over consecutive 4096-sample blocks; the plugin
        // still sees its preferred framing.
        PluginBufferingAdapter buffered(HostLibrary::createAnywhere(GetParam(), 44100).release());
        const Sizes s = preferred(buffered);
        if (s.step > s.block) return; // the adapter frames without gaps
        buffered.setPluginBlockSize(s.block);
        buffered.setPluginStepSize(s.step);
        ASSERT_TRUE(buffered.initialise(1, 4096, 4096));
        const auto got = runPlugin(buffered, {music()}, 4096, 4096, 44100);

        // The same blocks fed directly: as many as the adapter processed.
        auto direct = HostLibrary::createAnywhere(GetParam(), 44100);
        ASSERT_TRUE(direct->initialise(1, s.step, s.block));
        const auto expected = runPlugin(*direct, {music()}, s.step, s.block, 44100, int(blocksOf(got)));
        // The adapter stamps one-sample-per-step features itself, so the
        // values and labels are compared.
        for (const auto &entry : expected) {
            const auto &other = featuresOf(got, entry.first);
            ASSERT_EQ(other.size(), entry.second.size()) << "output " << entry.first;
            for (size_t i = 0; i < other.size(); ++i) {
                ASSERT_EQ(other[i].values.size(), entry.second[i].values.size());
                for (size_t j = 0; j < other[i].values.size(); ++j) {
                    ASSERT_TRUE(HostRunSupport::sameFloat(other[i].values[j], entry.second[i].values[j]))
                        << "output " << entry.first << " feature " << i << " value " << j;
                }
                EXPECT_EQ(other[i].label, entry.second[i].label);
            }
        }
    });
}

TEST_P(Adapters, BufferingToOtherSizes)
{
    capturedStderr([&] {
        PluginBufferingAdapter buffered(HostLibrary::createAnywhere(GetParam(), 44100).release());
        // The host feeds 1000-sample blocks; the adapter re-frames them for the plugin.
        ASSERT_TRUE(buffered.initialise(1, 1000, 1000));
        const auto outputs = buffered.getOutputDescriptors();
        const auto features = runPlugin(buffered, {music()}, 1000, 1000, 44100);
        size_t count = 0;
        for (const auto &entry : features) {
            for (const auto &f : entry.second) {
                ++count;
                if (outputs[size_t(entry.first)].hasFixedBinCount) {
                    ASSERT_EQ(f.values.size(), outputs[size_t(entry.first)].binCount);
                }
            }
        }
        EXPECT_GT(count, 0u);
    });
}

TEST_P(Adapters, ChannelAdapterFeedsStereoToMonoPlugins)
{
    capturedStderr([&] {
        auto direct = HostLibrary::createAnywhere(GetParam(), 44100);
        const Sizes s = preferred(*direct);
        ASSERT_TRUE(direct->initialise(1, s.step, s.block));
        const auto expected = runPlugin(*direct, {music()}, s.step, s.block, 44100);

        // Mono input through the adapter is passed on unchanged.
        PluginChannelAdapter mono(HostLibrary::createAnywhere(GetParam(), 44100).release());
        ASSERT_TRUE(mono.initialise(1, s.step, s.block));
        EXPECT_EQ(HostRunSupport::difference(expected, runPlugin(mono, {music()}, s.step, s.block, 44100)), "");

        // Two identical channels are mixed down to the same mono signal.
        PluginChannelAdapter stereo(HostLibrary::createAnywhere(GetParam(), 44100).release());
        ASSERT_TRUE(stereo.initialise(2, s.step, s.block));
        const auto mixed = runPlugin(stereo, {music(), music()}, s.step, s.block, 44100);
        if (GetParam() == "ovchronogram") return; // takes the two channels as they are
        EXPECT_EQ(HostRunSupport::difference(expected, mixed), "");
    });
}

INSTANTIATE_TEST_SUITE_P(TimeDomainPlugins, Adapters, testing::ValuesIn(timeDomainPlugins()),
                         [](const testing::TestParamInfo<std::string> &test) { return test.param; });

TEST(Adapters, ChronogramStereoViewOfAStereoFile)
{
    const auto left = TestSignals::sine(300, 3, 100, 0.5);
    const auto right = TestSignals::constant(300, -0.25f);
    capturedStderr([&] {
        PluginChannelAdapter adapter(HostLibrary::instance().create("ovchronogram", 44100).release());
        ASSERT_TRUE(adapter.initialise(2, 100, 100));
        ASSERT_EQ(adapter.getOutputDescriptors()[0].binCount, 200u);
        const auto columns = featuresOf(runPlugin(adapter, {left, right}, 100, 100, 44100), 0);
        ASSERT_EQ(columns.size(), 3u);
        // Right channel first, each channel newest first (sensitivity 0: the
        // samples themselves, to 0.001).
        for (const auto &column : columns) {
            ASSERT_EQ(column.values.size(), 200u);
            for (int i = 0; i < 100; ++i) EXPECT_NEAR(column.values[size_t(i)], -0.25, 1.5e-3);
            EXPECT_NEAR(column.values[100], left[99], 1.5e-3);
            EXPECT_NEAR(column.values[199], left[0], 1.5e-3);
        }
    });
}
