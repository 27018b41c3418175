// SPDX-License-Identifier: GPL-2.0-or-later
// Every plugin the library answers with, walked through its descriptor:
// the common conventions, determinism, the shape of what it returns, and a
// robustness sweep over parameters, sizes, rates, channels and inputs.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <cctype>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <regex>

#include "HostLibrary.h"
#include "HostRunSupport.h"
#include "PluginRunner.h"
#include "TestSignals.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

namespace {

using Plugin = Vamp::Plugin;

// Feeds the suite at the end of the file, so a plugin added to a library is tested without being
// named here. The order is that of the libraries and their descriptors.
std::vector<std::string> identifiers()
{
    std::vector<std::string> ids;
    for (const HostLibrary *library : HostLibrary::all()) {
        for (const VampPluginDescriptor *d : library->descriptors()) ids.push_back(d->identifier);
    }
    return ids;
}

// The version markers in the built libraries: class name to version digits.
const std::map<std::string, std::string> &markers()
{
    // The static is filled on the first call and kept, so the libraries are read from disk once
    // for the many tests that ask.
    static const std::map<std::string, std::string> found = [] {
        std::map<std::string, std::string> m;
        for (const HostLibrary *library : HostLibrary::all()) {
            // A library that cannot be opened gives an empty string and so adds no marker;
            // Conventions then fails when it looks for the class.
            std::ifstream file(library->path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            const std::string prefix = "@@VampPluginID@";
            // The text after the prefix must match whole: a class name, @, the version digits, @,
            // then month, day and year and a closing @@. A name Foo with digits 3 is stored as Foo
            // to 3. The day may start with a space, as the compiler's __DATE__ pads days below
            // ten.
            const std::regex form("([A-Za-z0-9]+)@([0-9]+)@[A-Z][a-z][a-z] [ 0-9][0-9] [0-9]{4}@@");
            for (size_t at = bytes.find(prefix); at != std::string::npos; at = bytes.find(prefix, at + 1)) {
                // The marker runs to its terminating zero byte. If there is none, the length wraps
                // to a huge number and substr stops at the end of the bytes.
                const size_t end = bytes.find('\0', at);
                const std::string marker = bytes.substr(at + prefix.size(), end - at - prefix.size());
                std::smatch match;
                if (std::regex_match(marker, match, form)) m[match[1]] = match[2];
            }
        }
        return m;
    }();
    return found;
}

// The years a library's copyright may name: the sixteen's, or this
// project's own plugins'.
std::string copyrightYears(const std::string &identifier)
{
    return HostLibrary::owner(identifier) == &HostLibrary::tracks() ? "20[2-9][0-9]" : "20[01][0-9]";
}

// The class behind an identifier, as its marker and messages name it.
std::string className(const std::string &identifier)
{
    // Identifiers are in lower case, so the marker names are lowered before the comparison. The
    // ovsummation marker is itself in lower case while messages spell the class OvSummation, hence
    // the exchange here, which Conventions undoes before it looks the marker up. An identifier
    // that matches nothing gives an empty string.
    for (const auto &entry : markers()) {
        std::string lower;
        for (char c : entry.first) lower += char(std::tolower(static_cast<unsigned char>(c)));
        if (lower == identifier) return entry.first == "ovsummation" ? "OvSummation" : entry.first;
    }
    // Its class name in lower case is not the identifier, so the search above cannot find it.
    if (identifier == "ovpowerspectrum") return "OvPowerSpectrogram";
    return "";
}

// The step comes first, as in initialise: {1024, 512} advances 1024 samples for blocks of 512 and
// skips half the signal, while {64, 70} overlaps by 6.
struct Sizes {
    size_t step, block;
};

// The sizes a host would pick: the preferred ones, or common defaults.
Sizes hostSizes(Plugin &plugin)
{
    const size_t block = PluginSizes::defaultBlock(plugin);
    return {PluginSizes::defaultStep(plugin, block), block};
}

std::vector<std::vector<float>> channelsOf(const std::vector<float> &signal, size_t count)
{
    return std::vector<std::vector<float>>(count, signal);
}

// The host-visible shape of a run: announced bin counts are met, and every
// variable-rate feature is placed in time.
void expectShape(const Plugin &plugin, const Plugin::FeatureSet &features, const std::string &context)
{
    const auto outputs = plugin.getOutputDescriptors();
    for (const auto &entry : features) {
        // The output number is checked before it indexes the descriptors. An ASSERT in a helper
        // leaves only the helper, so the calling test goes on after the failure is recorded.
        ASSERT_GE(entry.first, 0) << context;
        ASSERT_LT(size_t(entry.first), outputs.size()) << context;
        const auto &output = outputs[size_t(entry.first)];
        for (const auto &f : entry.second) {
            if (output.hasFixedBinCount) {
                ASSERT_EQ(f.values.size(), output.binCount) << context << " output " << output.identifier;
            }
            if (output.sampleType == Plugin::OutputDescriptor::VariableSampleRate) {
                ASSERT_TRUE(f.hasTimestamp) << context << " output " << output.identifier;
            }
        }
    }
}

// Runs each test once per plugin identifier, which GetParam returns. Tests take fresh instances
// from create, and the sweeps go through sweepRun, which makes its own for each setting so that
// nothing carries over from the setting before.
class Conformance : public testing::TestWithParam<std::string>
{
protected:
    std::unique_ptr<Plugin> create(float rate = 44100) const
    {
        auto plugin = HostLibrary::createAnywhere(GetParam(), rate);
        EXPECT_NE(plugin, nullptr);
        return plugin;
    }

    // One run: initialise (which may refuse), process, collect twice.
    // Tells whether initialise accepted the run, so that a sweep can tell a
    // plugin that refuses every setting from one that runs them.
    bool sweepRun(const std::string &context, float rate, size_t channels, Sizes sizes,
                  const std::vector<float> &signal, int blocks,
                  const std::function<void(Plugin &)> &configure = nullptr) const
    {
        auto plugin = create(rate);
        if (!plugin) return false;
        bool accepted = false;
        // The lambda hands its result out through accepted, since a return inside it leaves just
        // the lambda.
        capturedStderr([&] {
            if (configure) configure(*plugin);
            if (!plugin->initialise(channels, sizes.step, sizes.block)) {
                // After a refusal the descriptors are still asked for; the answer is dropped, so
                // this checks no more than that the call returns.
                plugin->getOutputDescriptors();
                return;
            }
            accepted = true;
            auto features = runPlugin(*plugin, channelsOf(signal, channels), sizes.step, sizes.block,
                                      unsigned(rate > 1 ? rate : 1), blocks, false);
            expectShape(*plugin, features, context);
            expectShape(*plugin, plugin->getRemainingFeatures(), context);
            expectShape(*plugin, plugin->getRemainingFeatures(), context + " (twice)");
        });
        return accepted;
    }
};

}

TEST_P(Conformance, Conventions)
{
    auto plugin = create();
    const std::string id = GetParam();
    EXPECT_TRUE(std::regex_match(id, std::regex("(ov|ru)[a-z0-9]+"))) << id;
    EXPECT_EQ(plugin->getMaker(), "The Orvanta Project");
    if (HostLibrary::owner(id) == &HostLibrary::tracks()) {
        // The project's own plugins say what they do.
        EXPECT_FALSE(plugin->getDescription().empty());
        EXPECT_NE(plugin->getName(), plugin->getDescription());
    } else {
        // The sixteen describe themselves by their names.
        EXPECT_EQ(plugin->getName(), plugin->getDescription());
    }
    EXPECT_TRUE(std::regex_match(plugin->getCopyright(), std::regex(copyrightYears(id) + " .+")))
        << plugin->getCopyright();

    const std::string cls = className(id);
    ASSERT_FALSE(cls.empty()) << id;
    // Turns the name from className back into the spelling of the marker.
    const std::string markerName = id == "ovsummation" ? "ovsummation" : cls;
    // Asserted because at() below throws for a missing name.
    ASSERT_EQ(markers().count(markerName), 1u) << markerName;
    EXPECT_EQ(std::to_string(plugin->getPluginVersion()), markers().at(markerName));

    EXPECT_EQ(plugin->getInputDomain(), id == "ovspectrogramhost" ? Plugin::FrequencyDomain : Plugin::TimeDomain);
    EXPECT_EQ(plugin->getMinChannelCount(), 1u);
    EXPECT_EQ(plugin->getMaxChannelCount(), id == "ovchronogram" ? 17u : 1u);
}

TEST_P(Conformance, ProcessBeforeInitialiseAndRefusedSizes)
{
    const std::string cls = className(GetParam());
    const std::string message = "ERROR: " + cls + "::process: " + cls + " has not been initialized\n";
    const std::vector<float> block(4096, 0.25f);
    const float *channels[] = {block.data()};
    // No channels, more channels than the 17 that Conventions allows at most, no step and no
    // block: one value is wrong in each case, so the refusal can be traced to it.
    const struct {
        size_t channels, step, block;
    } refused[] = {{0, 512, 1024}, {99, 512, 1024}, {1, 0, 1024}, {1, 512, 0}};
    for (const auto &r : refused) {
        auto plugin = create();
        // Called outside the capture, so what initialise prints about the refusal stays out of the
        // exact comparison with the message of process.
        EXPECT_FALSE(plugin->initialise(r.channels, r.step, r.block));
        Plugin::FeatureSet features;
        EXPECT_EQ(capturedStderr([&] { features = plugin->process(channels, Vamp::RealTime::zeroTime); }), message);
        // Features are counted, not outputs, so a set that has entries with empty lists also
        // passes.
        size_t count = 0;
        for (const auto &e : features) count += e.second.size();
        EXPECT_EQ(count, 0u);
    }
}

// Hosts read output descriptors before initialising (vamp-simple-host
// stamps features with the rate it read then): a fixed-rate output must
// give a usable rate at once, the one the preferred sizes will give.
TEST_P(Conformance, FixedRatesAreKnownBeforeInitialise)
{
    for (const float rate : {8000.0f, 44100.0f, 192000.0f}) {
        auto plugin = create(rate);
        const auto before = plugin->getOutputDescriptors();
        size_t step = plugin->getPreferredStepSize(), block = plugin->getPreferredBlockSize();
        // In the Vamp API a preferred size of 0 means no preference. A step of 512 with block 0
        // gives 512 for both; with both 0 the run uses 1024 for both.
        if (block == 0) block = step > 0 ? step : 1024;
        if (step == 0) step = block;
        bool accepted = false;
        capturedStderr([&] { accepted = plugin->initialise(1, step, block); });
        ASSERT_TRUE(accepted) << GetParam() << " at " << rate;
        const auto after = plugin->getOutputDescriptors();
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < before.size(); ++i) {
            if (before[i].sampleType != Plugin::OutputDescriptor::FixedSampleRate) continue;
            EXPECT_GT(before[i].sampleRate, 0.0f) << GetParam() << ":" << before[i].identifier << " at " << rate;
            EXPECT_EQ(before[i].sampleRate, after[i].sampleRate) << GetParam() << ":" << before[i].identifier;
        }
    }
}

TEST_P(Conformance, Determinism)
{
    auto probe = create();
    const Sizes sizes = hostSizes(*probe);
    // The last of the 12 blocks starts at 11 steps, so the signal holds a step more than is read:
    // for a step of 512 and a block of 1024, 7168 samples against 6656.
    const auto signal = TestSignals::noise(int(sizes.step * 12 + sizes.block), 0.8, 3);
    const int blocks = 12;
    auto runOnce = [&](Plugin &plugin) { return runPlugin(plugin, {signal}, sizes.step, sizes.block, 44100, blocks); };

    Plugin::FeatureSet first, second, again;
    std::unique_ptr<Plugin> a = create(), b = create();
    capturedStderr([&] {
        ASSERT_TRUE(a->initialise(1, sizes.step, sizes.block));
        ASSERT_TRUE(b->initialise(1, sizes.step, sizes.block));
        first = runOnce(*a);
        second = runOnce(*b);
        // After reset the instance runs again without a second initialise, so reset has to bring
        // back the state initialise left, or the third set differs from the first.
        a->reset();
        again = runOnce(*a);
    });
    EXPECT_EQ(HostRunSupport::difference(first, second), "");
    EXPECT_EQ(HostRunSupport::difference(first, again), "") << "after reset";

    // Two instances interleaved block by block on one thread.
    Plugin::FeatureSet left, right;
    capturedStderr([&] {
        auto one = create(), other = create();
        ASSERT_TRUE(one->initialise(1, sizes.step, sizes.block));
        ASSERT_TRUE(other->initialise(1, sizes.step, sizes.block));
        std::vector<float> buffer(sizes.block);
        const float *channels[] = {buffer.data()};
        auto merge = [](Plugin::FeatureSet &into, const Plugin::FeatureSet &from) {
            // Appends in block order, so the lists gathered call by call can be compared with the
            // lists of a whole run.
            for (const auto &e : from) into[e.first].insert(into[e.first].end(), e.second.begin(), e.second.end());
        };
        for (int n = 0; n < blocks; ++n) {
            for (size_t i = 0; i < sizes.block; ++i) buffer[i] = signal[n * sizes.step + i];
            const auto t = Vamp::RealTime::frame2RealTime(long(n * sizes.step), 44100);
            merge(left, one->process(channels, t));
            merge(right, other->process(channels, t));
        }
        merge(left, one->getRemainingFeatures());
        merge(right, other->getRemainingFeatures());
    });
    EXPECT_EQ(HostRunSupport::difference(first, left), "") << "interleaved";
    EXPECT_EQ(HostRunSupport::difference(first, right), "") << "interleaved";
    expectShape(*a, first, "default run");
}

TEST_P(Conformance, TimesFollowTheFirstBlock)
{
    // A host that starts at 10 s sees every output, per block or for the
    // whole signal, at the times of a run from 0 moved by exactly 10 s.
    auto probe = create();
    const Sizes sizes = hostSizes(*probe);
    const int blocks = 40;
    const auto signal = TestSignals::harmonicTone(int(sizes.step * blocks + sizes.block), 220, 44100, 5);
    const Vamp::RealTime shift(10, 0);
    Plugin::FeatureSet fromZero, fromTen;
    capturedStderr([&] {
        auto a = create(), b = create();
        ASSERT_TRUE(a->initialise(1, sizes.step, sizes.block));
        ASSERT_TRUE(b->initialise(1, sizes.step, sizes.block));
        fromZero = runPlugin(*a, {signal}, sizes.step, sizes.block, 44100, blocks);
        // Starting at frame 441000 with 44100 frames a second is the shift of exactly 10 s.
        fromTen = runPlugin(*b, {signal}, sizes.step, sizes.block, 44100, blocks, true, 441000);
    });
    for (auto &entry : fromZero) {
        for (auto &f : entry.second) {
            // Features without a timestamp stay as they are and must be equal in both runs.
            if (f.hasTimestamp) f.timestamp = f.timestamp + shift;
        }
    }
    EXPECT_EQ(HostRunSupport::difference(fromZero, fromTen), "");
}

TEST_P(Conformance, ParameterSweep)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto parameters = create()->getParameterDescriptors();
    const auto signal = TestSignals::noise(30000, 1.0, 5);
    // Counts the accepted runs. A plugin without parameters makes no run and leaves it at 0, so
    // the check at the end fails for it too.
    int accepted = 0;
    for (const auto &p : parameters) {
        const float values[] = {p.minValue, p.maxValue, p.defaultValue, p.minValue - 1, p.maxValue + 1, nan, inf, -inf};
        for (float value : values) {
            const std::string context = p.identifier + "=" + std::to_string(value);
            auto configure = [&](Plugin &plugin) { plugin.setParameter(p.identifier, value); };
            auto probe = create();
            // The sizes are asked of a probe with the same setting, since preferred sizes may
            // follow the parameter. sweepRun applies the setting again to the instance it makes.
            probe->setParameter(p.identifier, value);
            accepted += sweepRun(context, 44100, 1, hostSizes(*probe), signal, 3, configure);
        }
    }
    EXPECT_GT(accepted, 0) << "every parameter setting refused";
}

TEST_P(Conformance, SizeSweep)
{
    const auto signal = TestSignals::noise(2100000, 0.5, 9);
    const Sizes sizes[] = {{1, 1}, {2, 2},      {3, 3},       {1009, 1009}, {65536, 65536}, {1000000, 1000000},
                           {7, 1}, {1024, 512}, {4096, 1024}, {100, 4096},  {1, 2048}};
    int accepted = 0;
    for (const Sizes &s : sizes) {
        // Two blocks of 1000000 samples take 2000000 of the 2100000 in the signal; four would run
        // past its end.
        const int blocks = s.block >= 65536 ? 2 : 4;
        accepted += sweepRun("step " + std::to_string(s.step) + " block " + std::to_string(s.block), 44100, 1, s,
                             signal, blocks);
    }
    EXPECT_GT(accepted, 0) << "every size refused";
}

TEST_P(Conformance, RateSweep)
{
    int accepted = 0;
    for (float rate : {1.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        auto probe = create(rate);
        const Sizes s = hostSizes(*probe);
        const auto signal = TestSignals::noise(int(s.step * 3 + s.block), 0.5, 11);
        accepted += sweepRun("rate " + std::to_string(rate), rate, 1, s, signal, 3);
        accepted += sweepRun("rate " + std::to_string(rate) + " small blocks", rate, 1, {64, 70}, signal, 3);
    }
    EXPECT_GT(accepted, 0) << "every rate refused";
}

TEST_P(Conformance, ChannelSweep)
{
    auto probe = create();
    const Sizes s = hostSizes(*probe);
    const auto signal = TestSignals::noise(int(s.step * 2 + s.block), 0.5, 13);
    int accepted = 0;
    // The range passes both limits Conventions allows, 1 and 17, so sweepRun meets accepted and
    // refused counts. At least one has to be accepted.
    for (size_t channels = 0; channels <= 20; ++channels) {
        accepted += sweepRun(std::to_string(channels) + " channels", 44100, channels, s, signal, 2);
    }
    EXPECT_GT(accepted, 0) << "every channel count refused";
}

TEST_P(Conformance, InputSweep)
{
    auto probe = create();
    const Sizes s = hostSizes(*probe);
    const int length = int(s.step * 3 + s.block);
    const size_t count = static_cast<size_t>(length);
    std::vector<float> huge(count), nan(count), inf(count), mixed(count);
    for (int i = 0; i < length; ++i) {
        huge[size_t(i)] = i % 2 ? 1e6f : -1e6f;
        nan[size_t(i)] = std::numeric_limits<float>::quiet_NaN();
        // Samples 0, 3, 6 and so on are negative infinity and the two after each are positive, so
        // sums over a block meet infinities of both signs.
        inf[size_t(i)] = i % 3 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
        mixed[size_t(i)] = i % 5 == 0 ? std::numeric_limits<float>::quiet_NaN() : float(std::sin(0.01 * i));
    }
    // The last input has 0 blocks, so the plugin is asked for its remaining features without
    // having processed a sample.
    const struct {
        const char *name;
        std::vector<float> signal;
        int blocks;
    } inputs[] = {{"silence", TestSignals::constant(length, 0.0f), 3},
                  {"full-scale noise", TestSignals::noise(length, 1.0, 17), 3},
                  {"samples of 1e6", huge, 3},
                  {"NaN samples", nan, 3},
                  {"infinite samples", inf, 3},
                  {"NaN among samples", mixed, 3},
                  {"a single block", TestSignals::noise(length, 0.5, 19), 1},
                  {"no block", TestSignals::noise(length, 0.5, 19), 0}};
    int accepted = 0;
    for (const auto &input : inputs) accepted += sweepRun(input.name, 44100, 1, s, input.signal, input.blocks);
    // Initialise sees no samples: a plugin that refuses these runs refuses everything.
    EXPECT_EQ(accepted, int(std::size(inputs))) << "the host's own sizes refused";
}

TEST_P(Conformance, LifecycleOrders)
{
    const auto signal = TestSignals::noise(40000, 0.5, 23);
    capturedStderr([&] {
        // reset before any initialise, then a normal run.
        auto plugin = create();
        plugin->reset();
        const Sizes s = hostSizes(*plugin);
        ASSERT_TRUE(plugin->initialise(1, s.step, s.block));
        expectShape(*plugin, runPlugin(*plugin, {signal}, s.step, s.block, 44100, 3), "after early reset");

        // initialise again with other sizes, without reset.
        for (Sizes other : {Sizes{256, 512}, Sizes{2048, 4096}, Sizes{s.step, s.block}}) {
            // A refused size is passed over. The plugin's own sizes come last, so the run at these
            // follows whichever other sizes were accepted.
            if (!plugin->initialise(1, other.step, other.block)) continue;
            expectShape(*plugin, runPlugin(*plugin, {signal}, other.step, other.block, 44100, 3),
                        "reinitialised at " + std::to_string(other.block));
        }
    });
}

// GoogleTest builds test names from the returned text and takes just letters, digits and
// underscores, without duplicates. The form that Conventions requires of an identifier, lower-case
// letters and digits, fits this.
INSTANTIATE_TEST_SUITE_P(EveryPlugin, Conformance, testing::ValuesIn(identifiers()),
                         [](const testing::TestParamInfo<std::string> &test) { return test.param; });
