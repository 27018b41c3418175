// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformRunner.h"

#include <algorithm>
#include <sstream>

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginWrapper.h>

#include "PluginMessages.h"
#include "PluginSizes.h"
#include "SizeParameters.h"

namespace orvanta::extract {

using Vamp::Plugin;
using Vamp::RealTime;

TransformRunner::TransformRunner(PluginCatalog &c, const Transform &t, std::string recording) :
    catalog(c), transform(t), recordingName(std::move(recording))
{
}

// Must succeed before feed, feedPlanar, startAt or finish. The order matters: the rate is settled
// before the plugin is made at it, the parameters are set before the sizes are chosen because they
// can change what the plugin prefers, and adjustment and descriptors are read after initialise
// because they can depend on block and step.
bool TransformRunner::start(int sampleRate, int channelCount, std::string &error)
{
    channels = channelCount;
    if (!chooseRate(sampleRate, error)) return false;
    const std::string prefix = recordingName + ": " + transform.name + ": ";
    PluginMessages::forward(prefix, PluginMessages::capture([&] { plugin = catalog.create(transform.key, float(rate)); }));
    if (!plugin) {
        error = transform.key + " could not be loaded";
        return false;
    }
    bool parametersSet = false;
    PluginMessages::forward(prefix, PluginMessages::capture([&] { parametersSet = setParameters(error); }));
    if (!parametersSet) return false;
    if (converting) {
        const std::string working = std::to_string(rate) + " Hz";
        // Inserted only now, as setParameters clears the notes.
        sizeNotes.insert(sizeNotes.begin(), "converted from " + std::to_string(sampleRate) + " Hz to " + working
                                                    + ", the transform's working rate, before the transform: its "
                                                      "sizes are at " + working);
    }
    if (!chooseSizes(error)) return false;

    bool initialised = false;
    const std::string said =
        PluginMessages::capture([&] { initialised = plugin->initialise(size_t(channels), step, block); });
    PluginMessages::forward(prefix, said);
    if (!initialised) {
        error = refusal(PluginMessages::oneLine(said));
        return false;
    }
    auto *wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper *>(plugin.get());
    auto *domainAdapter = wrapper ? wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>() : nullptr;
    adjustment = domainAdapter ? domainAdapter->getTimestampAdjustment() : RealTime::zeroTime;
    // The adapter shifts times by half a block: added in frames, a
    // feature's time is rounded once, as the frame's own time is.
    const long frames = RealTime::realTime2Frame(adjustment, unsigned(rate));
    // A shift of 512 frames at 44100 Hz survives the round trip and is kept as 512. -1 marks one
    // that does not; shifted then adds the two times instead.
    adjustmentFrames = RealTime::frame2RealTime(frames, unsigned(rate)) == adjustment ? frames : -1;

    const Plugin::OutputList described = plugin->getOutputDescriptors();
    // Maps the plugin's output number to a place in outputs, -1 for unwanted. With three outputs
    // and outputIndices 2, 0 it becomes 1, -1, 0.
    outputSlot.assign(described.size(), -1);
    outputs.clear();
    for (int index : transform.outputIndices) {
        if (index < 0 || size_t(index) >= described.size()) continue;
        outputSlot[size_t(index)] = int(outputs.size());
        OutputResult r;
        r.transform = &transform;
        r.descriptor = described[size_t(index)];
        outputs.push_back(std::move(r));
    }
    seenFeature.assign(outputs.size(), false);
    lastTime.assign(outputs.size(), RealTime::zeroTime);
    pending.assign(size_t(channels), {});
    blockBuffers.assign(size_t(channels), std::vector<float>(block, 0.0f));
    blockPointers.clear();
    for (auto &b : blockBuffers) blockPointers.push_back(b.data());
    pendingStart = 0;
    nextBlockStart = 0;
    return true;
}

// Needs channels set first. At a working rate of 16000, a 48000 Hz recording is converted and an
// 8000 Hz one is not. From here on rate is the one the plugin runs at, and block positions count
// frames at it.
bool TransformRunner::chooseRate(int recordingRate, std::string &error)
{
    // A recording at the working rate or below runs at its own rate:
    // converting up would add nothing to analyse.
    converting = transform.workingRate > 0 && recordingRate > transform.workingRate;
    rate = converting ? transform.workingRate : recordingRate;
    return !converting || converter.start(channels, recordingRate, rate, error);
}

// Call after start, which settles converting and the rates. Frame 96000 of a 48000 Hz recording
// becomes 32000 at 16000 Hz. origin moves the times given to the plugin and to features, not the
// sample positions.
void TransformRunner::startAt(int64_t frame)
{
    origin = converting ? frame * converter.toRate() / converter.fromRate() : frame;
}

// Seconds win over samples, and samples over the plugin's default. Durations are taken at the rate
// the plugin runs at: 0.02 s is 320 samples at 16000 Hz and 882 at 44100. Block comes first, as
// the default step depends on it.
bool TransformRunner::chooseSizes(std::string &error)
{
    block = transform.blockSeconds > 0 ? Transform::samplesAt(transform.blockSeconds, rate)
            : transform.block         ? transform.block
                                      : PluginSizes::defaultBlock(*plugin);
    step = transform.stepSeconds > 0 ? Transform::samplesAt(transform.stepSeconds, rate)
           : transform.step         ? transform.step
                                    : PluginSizes::defaultStep(*plugin, block);
    // A parameter that sets a size the user also gave must agree with it.
    return SizeParameters::agree(transform, *plugin, block, step, rate, error);
}

std::string TransformRunner::refusal(const std::string &pluginSaid) const
{
    std::ostringstream why;
    why << transform.key << " does not run at " << rate << " Hz with " << channels
        << (channels == 1 ? " channel" : " channels") << ", block " << block << " and step " << step;
    if (!pluginSaid.empty()) {
        why << ": " << pluginSaid;
    } else {
        const size_t preferredBlock = plugin->getPreferredBlockSize(), preferredStep = plugin->getPreferredStepSize();
        why << " (it prefers block " << (preferredBlock ? std::to_string(preferredBlock) : "of the host's choice")
            << " and step " << (preferredStep ? std::to_string(preferredStep) : "of the host's choice")
            << ", and gives no reason)";
    }
    return why.str();
}

bool TransformRunner::setParameters(std::string &)
{
    values = transform.parameters;
    sizeNotes.clear();
    // Durations of parameters counted in samples become samples at this
    // recording's rate (a fast transform size), clamped into the parameter's
    // range so that every rate runs; the notes say what became of each.
    for (const auto &d : transform.sampleSeconds) {
        double samples = double(Transform::samplesAt(d.second, rate));
        std::ostringstream note;
        note << d.first << ": " << d.second * 1000 << " ms is " << samples << " samples at " << rate
             << " Hz, the nearest size with no prime factors but 2, 3 and 5";
        for (const auto &p : plugin->getParameterDescriptors()) {
            if (p.identifier != d.first) continue;
            // With a range of 64 to 4096, 8000 samples become 4096. The minimum must not exceed
            // the maximum, or std::clamp is undefined.
            const double clamped = std::clamp(samples, double(p.minValue), double(p.maxValue));
            if (clamped != samples) {
                note << "; clamped to " << clamped << ", the end of its range " << p.minValue << " to " << p.maxValue;
                samples = clamped;
            }
        }
        values[d.first] = float(samples);
        sizeNotes.push_back(note.str());
    }
    // The others keep the defaults they start with.
    for (const std::string &name : transform.given) plugin->setParameter(name, values.at(name));
    return true;
}

// stride is the distance between samples of one channel: 1 for planar audio, 2 for interleaved
// stereo, where channel 1 takes samples 1, 3, 5 and so on.
void TransformRunner::append(int c, const float *first, long frames, size_t stride)
{
    std::vector<float> &p = pending[size_t(c)];
    const size_t old = p.size();
    p.resize(old + size_t(frames));
    for (long i = 0; i < frames; ++i) p[old + size_t(i)] = first[size_t(i) * stride];
}

void TransformRunner::feed(const float *interleaved, long frames)
{
    if (converting) appendInterleaved(converter.convert(interleaved, frames));
    else for (int c = 0; c < channels; ++c) append(c, interleaved + c, frames, size_t(channels));
    runCompleteBlocks();
}

void TransformRunner::appendInterleaved(const std::vector<float> &samples)
{
    const long frames = long(samples.size() / size_t(channels));
    for (int c = 0; c < channels; ++c) append(c, samples.data() + c, frames, size_t(channels));
}

void TransformRunner::feedPlanar(const float *const *channelData, long frames)
{
    if (converting) appendInterleaved(converter.convertPlanar(channelData, frames));
    else for (int c = 0; c < channels; ++c) append(c, channelData[c], frames, 1);
    runCompleteBlocks();
}

// With block 1024, step 512 and 2500 frames arrived, blocks at 0, 512 and 1024 run; the one at
// 1536 would need 2560. The frames before 1536 are dropped and 964 kept. Channel 0 stands for all,
// as each channel is given the same number of frames.
void TransformRunner::runCompleteBlocks()
{
    const int64_t available = pendingStart + int64_t(pending[0].size());
    while (nextBlockStart + int64_t(block) <= available) processBlock();
    // Samples before the next block are needed no more.
    const int64_t drop = std::min<int64_t>(nextBlockStart, available) - pendingStart;
    // With a step longer than the block, the next block may start past what has arrived; the drop
    // then stops at available.
    if (drop > 0) {
        for (auto &p : pending) p.erase(p.begin(), p.begin() + drop);
        pendingStart += drop;
    }
}

void TransformRunner::processBlock()
{
    // The block's samples that have arrived, then zeros past the end.
    const int64_t offset = nextBlockStart - pendingStart;
    for (int c = 0; c < channels; ++c) {
        const std::vector<float> &p = pending[size_t(c)];
        float *out = blockBuffers[size_t(c)].data();
        // first and last bound the part of the block that pending covers. With offset 0, block
        // 1024 and 964 samples pending, 964 are copied and 60 zeros follow; with nothing left, the
        // block is all zeros.
        const int64_t first = std::max<int64_t>(0, -offset);
        const int64_t last = std::min<int64_t>(int64_t(block), int64_t(p.size()) - offset);
        std::fill(out, out + block, 0.0f);
        if (last > first) std::copy(p.begin() + (offset + first), p.begin() + (offset + last), out + first);
    }
    const RealTime t = RealTime::frame2RealTime(long(origin + nextBlockStart), unsigned(rate));
    // The plugin gets the frame's own time, since the adapter adds its shift itself; collect gets
    // the shifted time, for features without a stamp.
    collect(plugin->process(blockPointers.data(), t), shifted(origin + nextBlockStart));
    nextBlockStart += int64_t(step);
}

// total is in the recording's frames. Blocks that start before the end still run, padded with
// zeros: with 2500 frames, block 1024 and step 512, those at 1536 and 2048. Unstamped features
// that the plugin held back get the end time. No audio may be fed after this.
void TransformRunner::finish(int64_t total)
{
    if (converting) {
        appendInterleaved(converter.drain());
        // nextBlockStart counts frames at the working rate, so total must too.
        total = converter.framesAt(total);
    }
    while (nextBlockStart < total) processBlock();
    collect(plugin->getRemainingFeatures(), shifted(origin + total));
    // Swapping with an empty vector gives the memory back, which clear need not do.
    for (auto &p : pending) std::vector<float>().swap(p);
}

RealTime TransformRunner::shifted(int64_t frame) const
{
    if (adjustmentFrames >= 0) return RealTime::frame2RealTime(long(frame + adjustmentFrames), unsigned(rate));
    return RealTime::frame2RealTime(long(frame), unsigned(rate)) + adjustment;
}

// Features of outputs that were not asked for are dropped, and a feature's own stamp is kept. An
// unstamped one gets blockTime, unless it follows another at a fixed rate: at 10 per second the
// first takes blockTime and the next ones come 0.1 s apart, across blocks too.
void TransformRunner::collect(Plugin::FeatureSet features, RealTime blockTime)
{
    for (auto &entry : features) {
        if (entry.first < 0 || size_t(entry.first) >= outputSlot.size()) continue;
        const int slot = outputSlot[size_t(entry.first)];
        if (slot < 0) continue;
        OutputResult &out = outputs[size_t(slot)];
        const auto type = out.descriptor.sampleType;
        for (Plugin::Feature &f : entry.second) {
            Plugin::Feature placed = std::move(f);
            if (!placed.hasTimestamp) {
                // An unstamped fixed-rate feature follows the previous one.
                if (type == Plugin::OutputDescriptor::FixedSampleRate && seenFeature[size_t(slot)]
                    && out.descriptor.sampleRate > 0) {
                    placed.timestamp = lastTime[size_t(slot)]
                                       + RealTime::fromSeconds(1.0 / double(out.descriptor.sampleRate));
                } else {
                    placed.timestamp = blockTime;
                }
                placed.hasTimestamp = true;
            }
            seenFeature[size_t(slot)] = true;
            lastTime[size_t(slot)] = placed.timestamp;
            out.features.push_back(std::move(placed));
        }
    }
}

} // namespace orvanta::extract
