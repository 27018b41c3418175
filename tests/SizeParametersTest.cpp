// SPDX-License-Identifier: GPL-2.0-or-later
// A block or step size given twice, as --block or --step (or "block" and
// "step" in a transforms file) and as a parameter of the plugin that sets
// the same size, must agree; and sizes given as durations become samples
// as what they size: a step keeps its duration, a window becomes a fast
// transform size.

#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "Extractor.h"
#include "ExtractorFixture.h"
#include "PluginCatalog.h"

using namespace orvanta::extract;
using namespace ExtractorFixture;

namespace {

// The catalogue's libraries are let go before the process ends.
class CatalogRelease : public testing::Environment
{
public:
    void TearDown() override { PluginCatalog::instance().release(); }
};

const testing::Environment *const catalogRelease = testing::AddGlobalTestEnvironment(new CatalogRelease);

TransformRequest request(const std::string &plugin, const std::vector<std::string> &parameters)
{
    TransformRequest r;
    std::string error;
    EXPECT_TRUE(TransformRequest::parseTarget(plugin, r, error)) << error;
    for (const std::string &p : parameters) EXPECT_TRUE(r.addParameter(p, error)) << error;
    return r;
}

// The transform resolved as every front end resolves it; the message when refused.
bool resolve(const TransformRequest &r, std::string &error, Transform *resolved = nullptr)
{
    std::vector<Transform> transforms;
    error.clear();
    const bool ok = Extractor::resolve(PluginCatalog::instance(), {r}, transforms, error);
    if (ok && resolved) *resolved = transforms.at(0);
    return ok;
}

std::string named(const std::vector<std::string> &parameters)
{
    std::string out;
    for (const std::string &p : parameters) out += (out.empty() ? "-p " : " and -p ") + p;
    return out;
}

struct SizeCase {
    const char *plugin;
    std::vector<std::string> parameters;
    // The block and step the parameters set at 44100 Hz, 0 where they set
    // none (then any --block or --step stands on its own).
    size_t block;
    size_t step;
};

// Every size parameter of the sixteen plugins, with the sizes worked out
// by hand from what each parameter means at 44100 Hz. A parameter given at
// its default sets its size as much as any other value.
const std::vector<SizeCase> sizeCases = {
    // The period is the block and the step; a frequency or a note sets the
    // period as the rate over it: 44100 / 441 = 100, 44100 / 440 = 100.2 -> 100.
    {"ovchronogram", {"verticalperiod=100"}, 100, 100},
    {"ovchronogram", {"frequency=441"}, 100, 100},
    {"ovchronogram", {"chroma=9", "octave=4"}, 100, 100},
    {"ovharmonicspectrum", {"windowsamples=1500"}, 1500, 0},
    {"ovharmonicspectrum", {"stepsamples=512"}, 0, 512},
    {"ovpitchpower", {"windowsamples=2048"}, 2048, 0},
    {"ovpitchpower", {"stepsamples=441"}, 0, 441},
    {"ovpitchpower2", {"windowsamples=2048"}, 2048, 0},
    {"ovpitchpower2", {"stepsamples=441"}, 0, 441},
    // Milliseconds: 10 ms x 44.1 samples/ms = 441; seconds: 1 s is 44100 both ways.
    {"ovpowercurve", {"windowsize=10"}, 441, 0},
    {"ovpowercurve", {"hopsize=10"}, 0, 441},
    {"ovpowerscape", {"windowsize=1"}, 44100, 44100},
    // The block is the smaller of the window and the transform: a transform
    // that holds the window sets no block.
    {"ovpowerspectrum", {"windowsamples=500"}, 500, 0},
    {"ovpowerspectrum", {"transformsamples=400"}, 400, 0},
    {"ovpowerspectrum", {"transformsamples=4096"}, 0, 0},
    {"ovpowerspectrum", {"stepsamples=512"}, 0, 512},
    {"ovsilencefinder", {"windowsize=10"}, 441, 0},
    {"ovsilencefinder", {"hopsize=10"}, 0, 441},
    {"ovspectralflatness", {"windowsamples=256"}, 256, 0},
    {"ovspectralflatness", {"transformsamples=300"}, 300, 0},
    {"ovspectralflatness", {"stepsamples=441"}, 0, 441},
    {"ovspectralflux", {"windowsamples=2048"}, 2048, 0},
    {"ovspectralflux", {"stepsamples=441"}, 0, 441},
    {"ovspectralreflux", {"windowsamples=2048"}, 2048, 0},
    {"ovspectralreflux", {"stepsamples=441"}, 0, 441},
    {"ovsummation", {"windowsize=2048"}, 2048, 0},
    {"ovsummation", {"hopsize=441"}, 0, 441},
    {"ruzazizovev", {"windowsamples=1500"}, 1500, 0},
    {"ruzazizovev", {"transformsamples=1000"}, 1000, 0},
    {"ruzazizovev", {"stepsamples=512"}, 0, 512},
    // The spectrograms have no size parameters.
    {"ovspectrogramclient", {"maxbin=100"}, 0, 0},
    {"ovspectrogramfftw", {"maxbin=100"}, 0, 0},
    {"ovspectrogramhost", {"maxbin=100"}, 0, 0},
};

}

TEST(SizeParameters, EveryPluginsSizeParametersMustAgreeWithTheBlockAndStepGiven)
{
    std::set<std::string> plugins;
    for (const SizeCase &c : sizeCases) {
        plugins.insert(c.plugin);
        for (const auto &[size, fromParameters] :
             {std::pair<std::string, size_t>{"block", c.block}, {"step", c.step}}) {
            const std::string what = std::string(c.plugin) + " " + named(c.parameters) + " --" + size;
            TransformRequest r = request(c.plugin, c.parameters);
            std::string &option = size == "block" ? r.block : r.step;
            std::string error;
            if (fromParameters == 0) {
                // Not a size these parameters set: any size stands.
                option = "300";
                EXPECT_TRUE(resolve(r, error)) << what << ": " << error;
                continue;
            }
            option = std::to_string(fromParameters);
            EXPECT_TRUE(resolve(r, error)) << what << ": " << error;
            option = std::to_string(fromParameters + 1);
            EXPECT_FALSE(resolve(r, error)) << what;
            EXPECT_EQ(error, "the " + size + " size of orvanta-plugins:" + c.plugin
                                 + " is given twice and the two disagree: --" + size + " gives "
                                 + std::to_string(fromParameters + 1) + " samples, " + named(c.parameters)
                                 + (c.parameters.size() == 1 ? " gives " : " give ") + std::to_string(fromParameters)
                                 + " (at 44100 Hz); give one of them, or the same size")
                << what;
        }
    }
    EXPECT_EQ(plugins.size(), 16u);
}

TEST(SizeParameters, ASizeAndAParameterGivenAsDurationsAgreeWhenTheDurationsDo)
{
    // 10 ms at 44.1 kHz is 441 samples as a step and as a step parameter;
    // 46 ms is 2028.6 -> 2029, a prime, and 2025 = 3^4 5^2 as a block and as
    // a window.
    TransformRequest r = request("ovspectralflux", {"stepsamples=10ms", "windowsamples=46ms"});
    r.step = "10ms";
    r.block = "46ms";
    Transform t;
    std::string error;
    ASSERT_TRUE(resolve(r, error, &t)) << error;
    EXPECT_EQ(t.givenStepAt(44100), 441u);
    EXPECT_EQ(t.givenBlockAt(44100), 2025u);
    EXPECT_EQ(t.durationParameterAt("stepsamples", 44100), 441u);
    EXPECT_EQ(t.durationParameterAt("windowsamples", 44100), 2025u);
    EXPECT_EQ(t.stepParameters, std::vector<std::string>{"stepsamples"});
    EXPECT_EQ(t.blockParameters, std::vector<std::string>{"windowsamples"});

    // 441 samples against 10 ms: the same size; 450 (what 10 ms used to
    // become) is another.
    r = request("ovspectralflux", {"stepsamples=441"});
    r.step = "10ms";
    EXPECT_TRUE(resolve(r, error)) << error;
    r.parameters["stepsamples"] = "450";
    EXPECT_FALSE(resolve(r, error));
    EXPECT_NE(error.find("--step gives 441 samples, -p stepsamples=450 gives 450"), std::string::npos) << error;
}

TEST(SizeParameters, AStepParameterGivenAtItsDefaultIsRefusedBesideAnotherStep)
{
    // The spectral flux steps 441 samples by default: given so beside
    // --step 512, the run would step 512 and record both.
    ScratchFolder scratch;
    writeAudio(scratch / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    const Outcome run = extract({"-t", "ovspectralflux", "-p", "stepsamples=441", "--step", "512", "-o",
                                 scratch / "out", scratch / "take.wav"});
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("the step size of orvanta-plugins:ovspectralflux is given twice and the two disagree: "
                              "--step gives 512 samples, -p stepsamples=441 gives 441 (at 44100 Hz)"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(scratch.path / "out" / "take.json"));

    // The step alone replaces the one the plugin prefers, which its
    // parameters still record: the adjustments say which one the run took.
    const Outcome alone = extract({"-q", "-t", "ovspectralflux", "--step", "512", "--formats", "json", "-o",
                                   scratch / "out", scratch / "take.wav"});
    ASSERT_EQ(alone.status, 0) << alone.output;
    const auto t = nlohmann::json::parse(contents(scratch.path / "out" / "take.json"))["transforms"][0];
    EXPECT_EQ(t["step"], 512);
    EXPECT_EQ(t["parameters"]["stepsamples"], 441);
    EXPECT_EQ(t["adjustments"], nlohmann::json::array({"step: 512 samples as given, not the 441 the plugin prefers"}));
}

TEST(SizeParameters, AStepGivenAsADurationKeepsItAtEveryRate)
{
    // 10 ms is 441 samples at 44.1 kHz, 480 at 48 kHz and 220.5 -> 221 at
    // 22.05 kHz; the power curve's hop of 10 ms is the same step, and every
    // frame falls on the grid the step gives.
    ScratchFolder scratch;
    for (int rate : {22050, 44100, 48000})
        writeAudio(scratch / ("in/r" + std::to_string(rate) + ".wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, rate,
                   notes(0.5, rate, 1));
    const Outcome run = extract({"-t", "ovpowercurve:rawpower", "-p", "hopsize=10", "--step", "10ms", "--formats",
                                 "json", "-o", scratch / "out", scratch / "in"});
    ASSERT_EQ(run.status, 0) << run.output;
    for (const auto &[rate, step] : {std::pair<int, size_t>{22050, 221}, {44100, 441}, {48000, 480}}) {
        const auto doc = nlohmann::json::parse(contents(scratch.path / "out" / ("r" + std::to_string(rate) + ".json")));
        const auto &t = doc["transforms"][0];
        EXPECT_EQ(t["step"].get<size_t>(), step) << rate;
        EXPECT_EQ(t["adjustments"], nlohmann::json::array({"step: 10 ms is " + std::to_string(step) + " samples at "
                                                           + std::to_string(rate) + " Hz"}))
            << rate;
        const auto &features = doc["outputs"][0]["features"];
        ASSERT_GT(features.size(), 10u) << rate;
        // The curve times each frame at its middle: the grid starts there.
        const double first = features[0]["time"].get<double>();
        for (size_t i = 1; i < 10; ++i)
            EXPECT_NEAR(features[i]["time"].get<double>() - first, double(i * step) / rate, 1e-9)
                << rate << " frame " << i;
    }
}
