// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_MADE_RESULT_H
#define ORVANTA_MADE_RESULT_H

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ExtractorFixture.h"
#include "RecordingResult.h"
#include "ResultContext.h"
#include "ResultWriter.h"

// A recording's result made by hand, with an output of each kind, for the
// writers whose files other programs read.
namespace MadeResultParts {

inline Vamp::Plugin::Feature feature(double seconds, std::vector<float> values, double duration = -1)
{
    Vamp::Plugin::Feature f;
    f.hasTimestamp = true;
    f.timestamp = Vamp::RealTime::fromSeconds(seconds);
    f.values = std::move(values);
    if (duration >= 0) {
        f.hasDuration = true;
        f.duration = Vamp::RealTime::fromSeconds(duration);
    }
    return f;
}

inline Vamp::Plugin::OutputDescriptor described(const std::string &id, int bins, const std::string &unit,
                                                bool durations = false)
{
    Vamp::Plugin::OutputDescriptor d;
    d.identifier = id;
    d.name = id;
    d.unit = unit;
    d.hasFixedBinCount = true;
    d.binCount = size_t(bins);
    d.hasDuration = durations;
    d.sampleType = Vamp::Plugin::OutputDescriptor::VariableSampleRate;
    return d;
}

}

// A recording of 4 s at 1000 Hz with an output of each kind.
class MadeResult : public testing::Test
{
protected:
    void SetUp() override
    {
        using namespace MadeResultParts;
        using namespace ExtractorFixture;
        m_audio = m_scratch / "take.wav";
        writeAudio(m_audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1000, notes(4.0, 1000, 1, 110));
        m_transform.name = "made";
        m_result.path = m_audio;
        m_result.source = m_audio;
        m_result.rate = 1000;
        m_result.channels = 1;
        m_result.frames = 4000;
        m_result.steps = {100};
        m_result.blocks = {200};
        m_result.parameters = {{}};
        add(described("onsets", 0, ""), {feature(0.5, {}), feature(1.25, {})});
        // A level a step, 100 frames apart.
        auto level = described("level", 1, "dB");
        level.sampleType = Vamp::Plugin::OutputDescriptor::OneSamplePerStep;
        add(level, {feature(0, {-30}), feature(0.1, {-20.5f})});
        add(described("notes", 1, "Hz", true), {feature(1.0, {440}, 0.5), feature(2.0, {220}, 0.25)});
        // Levels down to -150 dB and -inf: the colours span the 100 dB below the loudest.
        auto levels = described("levels", 3, "dB");
        levels.sampleType = Vamp::Plugin::OutputDescriptor::FixedSampleRate;
        levels.sampleRate = 10;
        add(levels, {feature(0, {-10, -50, -150}), feature(0.1, {-20, -30, -INFINITY})});
        // Magnitudes from 0: a log scale from the least above 0.
        add(described("magnitudes", 3, ""), {feature(0, {0, 0.001f, 10}), feature(0.1, {1, 2, 3})});
    }

    using Writer = orvanta::extract::ResultWriter;

    // The file a writer writes of the result, as its bytes.
    std::string written(const std::string &file, const Writer &writer)
    {
        using namespace orvanta::extract;
        const std::vector<Transform> transforms = {m_transform};
        const std::string version = "test", stem = "take", folder = m_scratch.path.string();
        const FormatSet formats(std::vector<std::string>{});
        // The outputs name their transform in the run's list, as a run's do.
        RecordingResult result = m_result;
        for (OutputResult &o : result.outputs) o.transform = &transforms[0];
        const ResultContext context{result, transforms, version, formats, stem, folder, folder};
        FILE *out = std::fopen(file.c_str(), "wb");
        std::string error;
        EXPECT_TRUE(writer(out, context, nullptr, error)) << error;
        std::fclose(out);
        return ExtractorFixture::contents(file);
    }

    void add(Vamp::Plugin::OutputDescriptor d, std::vector<Vamp::Plugin::Feature> features)
    {
        orvanta::extract::OutputResult o;
        o.transform = &m_transform;
        o.descriptor = std::move(d);
        o.features = std::move(features);
        m_result.outputs.push_back(std::move(o));
    }

    ExtractorFixture::ScratchFolder m_scratch;
    std::string m_audio;
    orvanta::extract::Transform m_transform;
    orvanta::extract::RecordingResult m_result;
};

#endif
