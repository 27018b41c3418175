// SPDX-License-Identifier: GPL-2.0-or-later
// The plugin base class and its per-instance parameter database.

#include <gtest/gtest.h>

#include "CapturedStderr.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "OrvantaPlugin.h"
#include "OvPowerCurve.h"
#include "OvPowerscape.h"

using namespace orvanta;
using namespace orvanta::plugins;

namespace {

// A minimal plugin whose parameter list a test chooses.
class TestPlugin : public OrvantaPlugin
{
public:
    // The base is constructed before m_parameters, so its constructor cannot see the chosen list;
    // the record's values have to be read from getParameterDescriptors once the object is
    // complete.
    explicit TestPlugin(float rate, ParameterList chosen = standardParameters())
        : OrvantaPlugin(rate), m_parameters(std::move(chosen))
    {
    }

    // Four descriptors, each for one rule: a quantized one with value names, a plain range, a
    // default outside its range and a repeated identifier. Their order matters: a test reads
    // "outside" at index 2, and the repeated "plain" has to come after the first one.
    static ParameterList standardParameters()
    {
        ParameterList list;
        ParameterDescriptor d;
        d.identifier = "choice";
        d.minValue = 1;
        d.maxValue = 5;
        d.defaultValue = 1;
        d.isQuantized = true;
        d.quantizeStep = 1;
        d.valueNames = {"one", "two", "three", "four", "five"};
        list.push_back(d);

        // Clears the quantizing and the value names of "choice", which "plain" would otherwise
        // inherit. The descriptors below reuse d without clearing it, so they change only the
        // fields they set.
        d = ParameterDescriptor();
        d.identifier = "plain";
        d.minValue = -10;
        d.maxValue = 10;
        d.defaultValue = 0;
        list.push_back(d);

        d.identifier = "outside";
        d.minValue = 0;
        d.maxValue = 10;
        d.defaultValue = 20;
        list.push_back(d);

        d.identifier = "plain"; // a second descriptor with the same identifier
        // This range does not overlap the first one's -10 to 10, so a maximum of 200 or a default
        // of 150 would show that the second descriptor had been taken.
        d.minValue = 100;
        d.maxValue = 200;
        d.defaultValue = 150;
        list.push_back(d);
        return list;
    }

    // The debug-build test expects this identifier in its message, after "ERROR: ".
    std::string getIdentifier() const override { return "test"; }
    std::string getName() const override { return "Test"; }
    std::string getDescription() const override { return ""; }
    std::string getMaker() const override { return ""; }
    std::string getCopyright() const override { return ""; }
    int getPluginVersion() const override { return 1; }
    ParameterList getParameterDescriptors() const override { return m_parameters; }
    InputDomain getInputDomain() const override { return TimeDomain; }
    OutputList getOutputDescriptors() const override { return OutputList(); }
    bool initialise(size_t channels, size_t step, size_t block) override
    {
        // The base class alone decides on the channels and sizes, so the tests of initialise
        // exercise its checks and not code of this class.
        return storeInitialiseSizes(channels, step, block);
    }
    void reset() override {}
    FeatureSet process(const float *const *, Vamp::RealTime) override { return FeatureSet(); }
    FeatureSet getRemainingFeatures() override { return FeatureSet(); }

private:
    ParameterList m_parameters;
};

// The base class's band of bins, from its four band parameters.
class BandPlugin : public TestPlugin
{
public:
    explicit BandPlugin(float rate) : TestPlugin(rate, ParameterList()) {}
    // Replaces the list given to TestPlugin, which stays empty and is not read here.
    ParameterList getParameterDescriptors() const override { return bandParameters(); }
    using OrvantaPlugin::bandBins;
};

}

TEST(PluginBase, FreshInstanceHasNoSizes)
{
    TestPlugin plugin(44100);
    EXPECT_EQ(plugin.getBlockSize(), 0);
    EXPECT_EQ(plugin.getStepSize(), 0);
    EXPECT_EQ(plugin.getChannelCount(), 0);
    EXPECT_EQ(plugin.getSrate(), 44100.0f);
}

TEST(PluginBase, InitialiseChecksChannelsAndSizes)
{
    struct Case {
        size_t channels, step, block;
        bool accepted;
    };
    // The first four cases each have one argument wrong, and the last has none. Two channels are
    // refused as well as none.
    const Case cases[] = {
        {2, 512, 1024, false}, {0, 512, 1024, false}, {1, 0, 1024, false}, {1, 512, 0, false}, {1, 512, 1024, true}};
    for (const Case &c : cases) {
        // A new instance for each case, so that a refused call is seen to leave the sizes at 0 and
        // not at those of an earlier case.
        TestPlugin plugin(48000);
        EXPECT_EQ(plugin.initialise(c.channels, c.step, c.block), c.accepted) << c.channels << " " << c.step;
        EXPECT_EQ(plugin.getBlockSize(), c.accepted ? 1024 : 0);
        EXPECT_EQ(plugin.getStepSize(), c.accepted ? 512 : 0);
        EXPECT_EQ(plugin.getChannelCount(), c.accepted ? 1 : 0);
    }
}

TEST(PluginBase, ProcessBeforeInitialiseWritesTheMessage)
{
    // There is deliberately no initialise call: process has to report this under its class and
    // method name and return an empty feature set.
    OvPowerscape plugin(48000);
    const float zeros[16] = {};
    const float *channels[] = {zeros};
    Vamp::Plugin::FeatureSet result;
    const std::string text = capturedStderr([&] { result = plugin.process(channels, Vamp::RealTime::zeroTime); });
    EXPECT_EQ(text, "ERROR: OvPowerscape::process: OvPowerscape has not been initialized\n");
    EXPECT_TRUE(result.empty());
}

TEST(PluginBase, FrozenInitialiseDataRefusesSetters)
{
    TestPlugin plugin(48000);
    plugin.freezeInitialiseData();
    // The setter returns 0 when it is refused and 1 when it is obeyed; the getter confirms that a
    // refused value was not stored.
    EXPECT_EQ(plugin.setBlockSize(2048), 0);
    EXPECT_EQ(plugin.getBlockSize(), 0);
    plugin.unfreezeInitialiseData();
    EXPECT_EQ(plugin.setBlockSize(2048), 1);
    EXPECT_EQ(plugin.getBlockSize(), 2048);
}

TEST(PluginBase, TimestampHelpers)
{
    TestPlugin plugin(48000);
    ASSERT_TRUE(plugin.initialise(1, 480, 1024));
    // A step of 480 samples at 48000 Hz lasts 0.01 s, so its centre lies 0.005 s after the
    // timestamp.
    EXPECT_EQ(plugin.centerTimestampInStep(Vamp::RealTime::zeroTime), Vamp::RealTime::fromSeconds(0.005));
    EXPECT_EQ(plugin.positionTimestampInBlock(Vamp::RealTime(1, 0), 0.0), Vamp::RealTime(1, 0));
    // The second argument is a fraction of the block: 0 is its start, 1 its end, here 1024 / 48000
    // = 21.3 ms later. The centre below is at half of that, 512 samples.
    EXPECT_EQ(plugin.positionTimestampInBlock(Vamp::RealTime(1, 0), 1.0),
              Vamp::RealTime(1, 0) + Vamp::RealTime::fromSeconds(1024.0 / 48000));
    EXPECT_EQ(plugin.centerTimestampInBlock(Vamp::RealTime::zeroTime), Vamp::RealTime::fromSeconds(512.0 / 48000));
}

TEST(PluginBase, VersionComesFromTheMarkerSilently)
{
    OvPowerCurve plugin(48000);
    int version = 0;
    EXPECT_EQ(capturedStderr([&] { version = plugin.getPluginVersion(); }), "");
    EXPECT_EQ(version, 200607100);
}

TEST(ParameterRecord, HostsAskingForUnknownParametersGetNeutralResults)
{
    TestPlugin plugin(48000, {});
    EXPECT_EQ(plugin.getParameter("x"), 0.0f);
    // An unknown parameter counts as frozen although it does not exist, so a caller cannot take
    // "frozen" to mean "declared".
    EXPECT_TRUE(plugin.isParameterFrozen("x"));
    EXPECT_FALSE(plugin.isValid("x"));
    EXPECT_EQ(capturedStderr([&] { plugin.setParameter("x", 3); }), "");
}

#ifdef NDEBUG
// Built only with NDEBUG: without it the same reads end the process, which the death test in the
// other branch checks.
TEST(ParameterRecord, ReadingAnUndeclaredParameterGivesNeutralResults)
{
    TestPlugin plugin(48000, {});
    EXPECT_EQ(plugin.getParameterInt("x"), 0);
    EXPECT_EQ(plugin.getParameterDouble("x"), 0.0);
    EXPECT_FALSE(plugin.wasParameterChanged("x"));
    EXPECT_EQ(plugin.getParameterString("x"), "");
    EXPECT_EQ(plugin.getParameterMin("x"), 0.0f);
    EXPECT_EQ(plugin.getParameterMax("x"), 0.0f);
    EXPECT_EQ(plugin.getParameterDefault("x"), 0.0f);
    // False even though the value and the default both read as 0: the answer for an undeclared
    // parameter is fixed and not a comparison of the two.
    EXPECT_FALSE(plugin.isParameterAtDefault("x"));
}
#else
TEST(ParameterRecordDeathTest, ReadingAnUndeclaredParameterStopsADebugBuild)
{
    // In this style the child process starts the test program again and runs this test from its
    // beginning, instead of going on from a fork, which matters if other threads are running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestPlugin plugin(48000);
    // "plian" is a deliberate misspelling of "plain". EXPECT_DEATH takes this text as a regular
    // expression and looks for it in the child's stderr.
    const char *message = "ERROR: test reads the parameter \"plian\", which it does not declare";
    EXPECT_DEATH(plugin.getParameterInt("plian"), message);
    EXPECT_DEATH(plugin.getParameterFloat("plian"), message);
    EXPECT_DEATH(plugin.getParameterString("plian"), message);
    EXPECT_DEATH(plugin.isParameterAtDefault("plian"), message);
    // The declared identifier reads as before.
    plugin.setParameter("plain", 4);
    // Each death happened in a child process, so the plugin here is still whole and can be read.
    EXPECT_EQ(plugin.getParameterInt("plain"), 4);
}
#endif

TEST(ParameterRecord, DefaultOutsideTheRangeIsClamped)
{
    TestPlugin plugin(48000);
    EXPECT_EQ(plugin.getParameterDefault("outside"), 10.0f);
    EXPECT_EQ(plugin.getParameter("outside"), 10.0f);
    EXPECT_TRUE(plugin.isParameterAtDefault("outside"));
    // Index 2 is "outside". The clamping affects the stored record only: the descriptor handed to
    // hosts still says 20.
    EXPECT_EQ(plugin.getParameterDescriptors()[2].defaultValue, 20.0f);
}

TEST(ParameterRecord, SetClampsAndReportsPerInstance)
{
    TestPlugin first(48000), second(48000);
    // The message gives the value that was stored, 10, and not the 25 that was asked for.
    EXPECT_EQ(capturedStderr([&] { first.setParameter("plain", 25); }), "Setting plain to 10\n");
    EXPECT_EQ(first.getParameter("plain"), 10.0f);
    // Both instances have the same identifiers, so a record shared between them would show 10
    // here.
    EXPECT_EQ(second.getParameter("plain"), 0.0f);
    EXPECT_EQ(capturedStderr([&] { first.setParameter("plain", -2.5f); }), "Setting plain to -2.5\n");
}

TEST(ParameterRecord, DuplicateIdentifierKeepsTheFirst)
{
    TestPlugin plugin(48000);
    EXPECT_EQ(plugin.getParameterMax("plain"), 10.0f);
}

TEST(ParameterRecord, FrozenParameterIgnoresSet)
{
    TestPlugin plugin(48000);
    plugin.freezeParameter("plain");
    EXPECT_TRUE(plugin.isParameterFrozen("plain"));
    EXPECT_EQ(capturedStderr([&] { plugin.setParameter("plain", 5); }), "");
    EXPECT_EQ(plugin.getParameter("plain"), 0.0f);
    plugin.unfreezeParameter("plain");
    plugin.setParameter("plain", 5);
    EXPECT_EQ(plugin.getParameter("plain"), 5.0f);

    plugin.freezeAllParameters();
    EXPECT_TRUE(plugin.isParameterFrozen("choice"));
    plugin.unfreezeAllParameters();
    EXPECT_FALSE(plugin.isParameterFrozen("choice"));
}

TEST(ParameterRecord, NotANumberIsRefused)
{
    TestPlugin plugin(48000);
    plugin.setParameter("plain", 3);
    EXPECT_EQ(capturedStderr([&] { plugin.setParameter("plain", std::nanf("")); }), "");
    EXPECT_EQ(plugin.getParameter("plain"), 3.0f);
    // Unlike NaN, infinity is not refused: it has an order, so it is clamped to the maximum like
    // any other value that is too large.
    plugin.setParameter("plain", std::numeric_limits<float>::infinity());
    EXPECT_EQ(plugin.getParameter("plain"), 10.0f);
}

TEST(ParameterRecord, IntegerRoundsHalfAwayFromZero)
{
    const struct {
        // The halves tell the rounding rules apart: rounding to even would give 2, -2 and 0 for
        // 2.5, -2.5 and 0.5, and floor(x + 0.5) would give -2 for -2.5.
        float value;
        int expected;
    } cases[] = {{2.5f, 3}, {-2.5f, -3}, {2.49f, 2}, {-2.49f, -2}, {0.5f, 1}};
    for (const auto &c : cases) {
        TestPlugin plugin(48000);
        plugin.setParameter("plain", c.value);
        EXPECT_EQ(plugin.getParameterInt("plain"), c.expected) << c.value;
    }
}

TEST(ParameterRecord, ModifiedFlagStaysOnceSet)
{
    TestPlugin plugin(48000);
    EXPECT_FALSE(plugin.wasParameterChanged("plain"));
    // Setting the value the parameter already has does not count as a change.
    plugin.setParameter("plain", 0);
    EXPECT_FALSE(plugin.wasParameterChanged("plain"));
    plugin.setParameter("plain", 4);
    EXPECT_TRUE(plugin.wasParameterChanged("plain"));
    EXPECT_FALSE(plugin.isParameterAtDefault("plain"));
    // Going back to the default separates the two queries: wasParameterChanged remembers that the
    // value once moved, while isParameterAtDefault looks at the present value.
    plugin.setParameter("plain", 0);
    EXPECT_TRUE(plugin.wasParameterChanged("plain"));
    EXPECT_TRUE(plugin.isParameterAtDefault("plain"));
}

TEST(ParameterRecord, ValueNamesByPosition)
{
    const struct {
        // The value is rounded and its distance from the minimum of 1 picks the name: 3 gives
        // position 2, "three"; 1.6 and 2.4 both round to 2, position 1, "two".
        float value;
        const char *name;
    } cases[] = {{1, "one"}, {3, "three"}, {5, "five"}, {1.6f, "two"}, {2.4f, "two"}};
    for (const auto &c : cases) {
        TestPlugin plugin(48000);
        plugin.setParameter("choice", c.value);
        EXPECT_EQ(plugin.getParameterString("choice"), c.name) << c.value;
    }
    TestPlugin plugin(48000);
    EXPECT_EQ(plugin.getParameterString("plain"), "");
}

TEST(ParameterRegistry, SlotsStayAndRecordsAreReleased)
{
    // The registry is shared by all instances in the process, and earlier tests may have filled
    // slots, so the indexes are compared relative to its present size.
    const int before = OrvantaPlugin::paramdata.size();
    std::vector<int> indexes;
    for (int i = 0; i < 10; ++i) {
        // Destroyed at the end of each pass, before the next instance is made; a registry that
        // reused slots would give the same index ten times.
        TestPlugin plugin(48000);
        plugin.setParameter("plain", 1);
        indexes.push_back(plugin.getParameterIndex());
    }
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(indexes[size_t(i)], before + i);
        // The slot of a destroyed instance remains, but its record is gone, so code that looks up
        // an old index has to expect a null pointer.
        EXPECT_EQ(OrvantaPlugin::paramdata.record(indexes[size_t(i)]), nullptr);
    }
    EXPECT_EQ(OrvantaPlugin::paramdata.size(), before + 10);
    TestPlugin eleventh(48000);
    EXPECT_EQ(eleventh.getParameterIndex(), before + 10);
    EXPECT_NE(OrvantaPlugin::paramdata.record(before + 10), nullptr);
}

namespace {
// Constant-initialised, so destroyed after the library's registry at exit,
// as a host's own static can be.
std::unique_ptr<OvPowerscape> survivor;
}

TEST(ParameterRegistry, InstanceDestroyedAfterTheRegistry)
{
    // Held outside the test body, so the destructor runs only at exit, when the registry it was
    // recorded in has already been destroyed.
    survivor = std::make_unique<OvPowerscape>(48000);
    survivor->setParameter("levels", 7);
    EXPECT_EQ(survivor->getParameterInt("levels"), 7);
    // The check is the clean exit of this test's process.
}

TEST(PluginBase, BandBins)
{
    // 1000 Hz in 100 points: bins 10 Hz apart.
    struct Case {
        // Applied in this order. A frequency becomes a bin position as frequency * 100 / 1000: 25
        // Hz is 2.5, 30.005 Hz is 3.0005 and still bin 3 at the top, 30.02 Hz is 3.002 and reaches
        // bin 4.
        std::vector<std::pair<const char *, float>> settings;
        int minBin, maxBin;
    };
    const std::vector<Case> cases = {
        {{}, 0, 2048},                               // the defaults
        {{{"minbin", 3}, {"maxbin", 40}}, 3, 40},    // bins by number
        {{{"minfreq", 25}, {"maxfreq", 25}}, 2, 3},  // 2.5: down at the bottom, up at the top
        {{{"minfreq", 30}, {"maxfreq", 30}}, 3, 3},  // on a bin: that bin at both ends
        {{{"maxfreq", 30.005f}}, 0, 3},              // within a thousandth of a bin above it
        {{{"maxfreq", 30.02f}}, 0, 4},               // beyond: the next bin
        {{{"minbin", 7}, {"minfreq", 25}}, 2, 2048}, // a frequency overrides its bin
        {{{"maxbin", 9}, {"maxfreq", 500}}, 0, 50},  // up to half the rate
    };
    for (const Case &c : cases) {
        BandPlugin plugin(1000);
        for (const auto &setting : c.settings) plugin.setParameter(setting.first, setting.second);
        // Neither -1 is an expected result, so an output that bandBins left unwritten would fail
        // the checks.
        int minBin = -1, maxBin = -1;
        plugin.bandBins(100, minBin, maxBin);
        EXPECT_EQ(minBin, c.minBin) << c.settings.size() << " settings, first "
                                    << (c.settings.empty() ? "" : c.settings[0].first);
        EXPECT_EQ(maxBin, c.maxBin) << c.settings.size() << " settings, first "
                                    << (c.settings.empty() ? "" : c.settings[0].first);
    }
}
