// SPDX-License-Identifier: GPL-2.0-or-later
// Ordinary input and parameters give numbers: every plugin, each parameter
// in turn at its ends, its default and two values between, over silence, a
// constant level, a sine, noise and a few notes, at 44100 and 96000 Hz,
// returns finite values only. The one exception is the powerscape, whose
// level over a span of digital silence is minus infinity.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include <vamp-hostsdk/PluginInputDomainAdapter.h>

#include "CapturedStderr.h"
#include "HostLibrary.h"
#include "PluginRunner.h"
#include "TestSignals.h"
#include "PluginSizes.h"

using namespace orvanta::extract;

namespace {

using Plugin = Vamp::Plugin;

const size_t maxBlocks = 300;

std::vector<std::string> identifiers()
{
    std::vector<std::string> ids;
    for (const std::string &id : HostLibrary::everyIdentifier()) ids.push_back(id);
    return ids;
}

struct Signal {
    const char *name;
    std::vector<float> samples;
};

// A few decaying harmonic notes, one starting every 0.15 s.
std::vector<float> notes(int n, double rate)
{
    std::vector<float> out(size_t(n), 0.0f);
    const double pitches[] = {110.0, 330.0, 196.0, 523.25};
    for (int k = 0; k < 4; ++k) {
        const int start = int(0.15 * k * rate);
        if (start >= n) break;
        const auto tone = TestSignals::harmonicTone(n - start, pitches[k], rate, 6);
        for (size_t i = 0; i < tone.size(); ++i) {
            out[size_t(start) + i] += float(0.2 * tone[i] * std::exp(-6.0 * double(i) / rate));
        }
    }
    return out;
}

std::vector<Signal> signals(double rate)
{
    const int n = int(0.6 * rate);
    return {{"silence", TestSignals::constant(n, 0.0f)},
            {"constant", TestSignals::constant(n, 0.25f)},
            {"sine", TestSignals::sine(n, 440, int(rate), 0.5)},
            {"noise", TestSignals::noise(n, 0.5)},
            {"notes", notes(n, rate)}};
}

// The values a parameter is tried at: both ends, the default and the
// points a third and two thirds of the way, on the quantisation grid.
std::vector<float> trialValues(const Plugin::ParameterDescriptor &p)
{
    auto onGrid = [&p](float v) {
        if (!p.isQuantized || p.quantizeStep <= 0) return v;
        return p.minValue + std::round((v - p.minValue) / p.quantizeStep) * p.quantizeStep;
    };
    const float span = p.maxValue - p.minValue;
    return {p.minValue, onGrid(p.minValue + span / 3), p.defaultValue, onGrid(p.minValue + 2 * span / 3), p.maxValue};
}

// Empty when every value and label is a number; else the first that is not.
std::string firstNonNumeric(const Plugin &plugin, const Plugin::FeatureSet &features)
{
    const auto outputs = plugin.getOutputDescriptors();
    const bool minusInfinityAllowed = plugin.getIdentifier() == "ovpowerscape";
    for (const auto &entry : features) {
        const std::string output = outputs.at(size_t(entry.first)).identifier;
        for (size_t i = 0; i < entry.second.size(); ++i) {
            const auto &f = entry.second[i];
            for (size_t b = 0; b < f.values.size(); ++b) {
                const float v = f.values[b];
                if (std::isfinite(v) || (minusInfinityAllowed && v == -INFINITY)) continue;
                std::ostringstream where;
                where << output << " feature " << i << " bin " << b << " = " << v;
                return where.str();
            }
            if (f.label.find("nan") != std::string::npos || f.label.find("inf") != std::string::npos) {
                return output + " feature " + std::to_string(i) + " label '" + f.label + "'";
            }
        }
    }
    return "";
}

class FiniteOutput : public testing::TestWithParam<std::string>
{
protected:
    // One run of the plugin with one parameter set (or none, for "");
    // a configuration that initialise refuses is skipped.
    void expectFinite(float rate, const std::string &parameter, float value, const Signal &signal) const
    {
        std::unique_ptr<Plugin> created = HostLibrary::createAny(GetParam(), rate);
        ASSERT_NE(created, nullptr);
        // A frequency-domain plugin gets its spectra as a host's loader
        // gives them, through the input-domain adapter.
        if (created->getInputDomain() == Plugin::FrequencyDomain) {
            created = std::make_unique<Vamp::HostExt::PluginInputDomainAdapter>(created.release());
        }
        Plugin &plugin = *created;
        std::ostringstream context;
        context << GetParam() << " at " << rate << " Hz, " << signal.name;
        if (!parameter.empty()) context << ", " << parameter << " = " << value;
        capturedStderr([&] {
            if (!parameter.empty()) plugin.setParameter(parameter, value);
            const size_t block = PluginSizes::defaultBlock(plugin);
            const size_t step = PluginSizes::defaultStep(plugin, block);
            if (!plugin.initialise(1, step, block)) return;
            // Tiny steps would mean tens of thousands of blocks: the first
            // few hundred show the same arithmetic.
            const int blocks = int(std::min<size_t>(maxBlocks, (signal.samples.size() + step - 1) / step));
            const auto features = runPlugin(plugin, {signal.samples}, step, block, unsigned(rate), blocks);
            const std::string bad = firstNonNumeric(plugin, features);
            EXPECT_EQ(bad, "") << context.str();
        });
    }
};

}

TEST_P(FiniteOutput, EveryParameterOverOrdinarySignals)
{
    auto probe = HostLibrary::createAny(GetParam(), 44100);
    ASSERT_NE(probe, nullptr);
    const auto parameters = probe->getParameterDescriptors();
    for (float rate : {44100.0f, 96000.0f}) {
        for (const Signal &signal : signals(rate)) {
            expectFinite(rate, "", 0, signal);
            for (const auto &p : parameters) {
                for (float value : trialValues(p)) {
                    if (value == p.defaultValue) continue;
                    expectFinite(rate, p.identifier, value, signal);
                    if (HasFailure()) return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPlugin, FiniteOutput, testing::ValuesIn(identifiers()),
                         [](const testing::TestParamInfo<std::string> &test) { return test.param; });
