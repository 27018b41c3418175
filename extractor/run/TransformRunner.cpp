// SPDX-License-Identifier: GPL-2.0-or-later
#include "TransformRunner.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include <vamp-hostsdk/PluginInputDomainAdapter.h>
#include <vamp-hostsdk/PluginWrapper.h>

#include "GridPicture.h"
#include "PluginMessages.h"
#include "PluginSizes.h"
#include "SizeParameters.h"
#include "TransformSettings.h"
#include "WindowShape.h"

namespace orvanta::extract {

using Vamp::Plugin;
using Vamp::RealTime;

TransformRunner::TransformRunner(PluginCatalog &c, const Transform &t, std::string recording)
    : m_catalog(c), m_transform(t), m_recordingName(std::move(recording))
{
}

bool TransformRunner::start(int sampleRate, int channelCount, std::string &error)
{
    m_channels = channelCount;
    if (!chooseRate(sampleRate, error)) return false;
    const std::string prefix = m_recordingName + ": " + m_transform.name + ": ";
    PluginMessages::forward(
        prefix, PluginMessages::capture([&] { m_plugin = m_catalog.create(m_transform.key, float(m_rate)); }));
    if (!m_plugin) {
        error = m_transform.key + " could not be loaded";
        return false;
    }
    bool parametersSet = false;
    PluginMessages::forward(prefix, PluginMessages::capture([&] { parametersSet = setParameters(error); }));
    if (!parametersSet) return false;
    if (m_converting) {
        const std::string working = std::to_string(m_rate) + " Hz";
        m_sizeNotes.insert(m_sizeNotes.begin(), "converted from " + std::to_string(sampleRate) + " Hz to " + working
                                                    + ", the transform's working rate, before the transform: its "
                                                      "sizes are at " + working);
    }
    if (!chooseSizes(error)) return false;

    bool initialised = false;
    const std::string said =
        PluginMessages::capture([&] { initialised = m_plugin->initialise(size_t(m_channels), m_step, m_block); });
    PluginMessages::forward(prefix, said);
    if (!initialised) {
        error = refusal(PluginMessages::oneLine(said));
        return false;
    }
    auto *wrapper = dynamic_cast<Vamp::HostExt::PluginWrapper *>(m_plugin.get());
    auto *domainAdapter = wrapper ? wrapper->getWrapper<Vamp::HostExt::PluginInputDomainAdapter>() : nullptr;
    if (domainAdapter) domainAdapter->setWindowType(WindowShape::typeOf(m_transform.window));
    // A plugin that takes spectra has its frames centred on the steps from
    // the part's start: each block begins half a block before its step,
    // which the adapter makes the centre of the spectrum's frame, so that
    // the first frame's window peaks on the first sample. A plugin that
    // takes the samples themselves has its blocks from the first sample,
    // and places its features within them as it sees fit.
    m_lead = domainAdapter ? int64_t(m_block / 2) : 0;

    const Plugin::OutputList described = m_plugin->getOutputDescriptors();
    m_outputSlot.assign(described.size(), -1);
    m_outputs.clear();
    for (int index : m_transform.outputIndices) {
        if (index < 0 || size_t(index) >= described.size()) continue;
        m_outputSlot[size_t(index)] = int(m_outputs.size());
        OutputResult r;
        r.transform = &m_transform;
        r.descriptor = described[size_t(index)];
        m_outputs.push_back(std::move(r));
    }
    m_digests.assign(m_outputs.size(), nullptr);
    m_seenFeature.assign(m_outputs.size(), false);
    m_lastTime.assign(m_outputs.size(), RealTime::zeroTime);
    m_pending.assign(size_t(m_channels), {});
    m_blockBuffers.assign(size_t(m_channels), std::vector<float>(m_block, 0.0f));
    m_blockPointers.clear();
    for (auto &b : m_blockBuffers) m_blockPointers.push_back(b.data());
    m_partFirst = int64_t(std::llround(m_transform.start * m_recordingRate));
    m_partEnd =
        m_transform.duration > 0 ? m_partFirst + int64_t(std::llround(m_transform.duration * m_recordingRate)) : -1;
    // The recording's own samples fill the frames past the part's edges
    // where it has them; converted or repaired ones would need their own
    // past, and take zeros.
    m_context = m_transform.declick || m_converting ? 0 : m_lead;
    startAt(0, -1, 0);
    return true;
}

bool TransformRunner::chooseRate(int recordingRate, std::string &error)
{
    m_recordingRate = recordingRate;
    if (m_transform.declick) m_declicker.start(m_channels, recordingRate);
    // A recording at the working rate or below runs at its own rate:
    // m_converting up would add nothing to analyse.
    m_converting = m_transform.workingRate > 0 && recordingRate > m_transform.workingRate;
    m_rate = m_converting ? m_transform.workingRate : recordingRate;
    return !m_converting || m_converter.start(m_channels, recordingRate, m_rate, error);
}

void TransformRunner::startAt(int64_t first, int64_t end, int64_t fedFrom)
{
    m_feedPosition = fedFrom;
    // The transform's own part, where it names one, within the excerpt.
    m_first = std::max(first, m_partFirst);
    m_end = end < 0 ? m_partEnd : m_partEnd < 0 ? end : std::min(end, m_partEnd);
    m_origin = m_converting ? m_first * m_converter.toRate() / m_converter.fromRate() : m_first;
    m_passed = 0;
    m_pendingStarted = false;
    m_pendingStart = 0;
    m_nextBlockStart = -m_lead;
}

int64_t TransformRunner::contextFrames() const { return m_context; }

void TransformRunner::digestGrids(const AxisScale &time, int64_t frames, const std::vector<int> &widths)
{
    // A grid gives about one feature a step, which sets its range sample.
    const double steps = double(frames) * m_rate / std::max(1, m_recordingRate) / double(std::max<size_t>(1, m_step));
    for (size_t slot = 0; slot < m_outputs.size(); ++slot) {
        OutputResult &out = m_outputs[slot];
        if (!GridPicture::isGrid(out)) continue;
        const uint64_t expected = uint64_t(steps + 1) * uint64_t(out.descriptor.binCount);
        m_digests[slot] = std::make_shared<GridDigest>(size_t(out.descriptor.binCount), time, widths, expected);
        out.digest = m_digests[slot];
    }
}

bool TransformRunner::chooseSizes(std::string &error)
{
    const size_t givenBlock = m_transform.givenBlockAt(m_rate);
    m_block = givenBlock ? givenBlock : PluginSizes::defaultBlock(*m_plugin);
    const size_t givenStep = m_transform.givenStepAt(m_rate);
    m_step = givenStep ? givenStep : PluginSizes::defaultStep(*m_plugin, m_block);
    if (m_transform.blockSeconds > 0)
        m_sizeNotes.push_back(
            SizeParameters::durationNote("block", m_transform.blockSeconds, double(m_block), m_rate, true));
    if (m_transform.stepSeconds > 0)
        m_sizeNotes.push_back(
            SizeParameters::durationNote("step", m_transform.stepSeconds, double(m_step), m_rate, false));
    // A parameter that sets a size the user also gave must agree with it.
    if (!SizeParameters::agree(m_transform, *m_plugin, m_block, m_step, m_rate, error)) return false;
    // The parameters record the plugin's preference, which a size given
    // instead replaces: the notes say so, as the record would not.
    notePreferenceReplaced("block", givenBlock, m_plugin->getPreferredBlockSize());
    notePreferenceReplaced("step", givenStep, m_plugin->getPreferredStepSize());
    return true;
}

void TransformRunner::notePreferenceReplaced(const char *size, size_t given, size_t preferred)
{
    if (!given || !preferred || given == preferred) return;
    m_sizeNotes.push_back(std::string(size) + ": " + std::to_string(given) + " samples as given, not the "
                          + std::to_string(preferred) + " the plugin prefers");
}

std::string TransformRunner::refusal(const std::string &pluginSaid) const
{
    std::ostringstream why;
    why << m_transform.key << " does not run at " << m_rate << " Hz with " << m_channels
        << (m_channels == 1 ? " channel" : " channels") << ", block " << m_block << " and step " << m_step;
    if (!pluginSaid.empty()) {
        why << ": " << pluginSaid;
    } else {
        const size_t preferredBlock = m_plugin->getPreferredBlockSize(),
                     preferredStep = m_plugin->getPreferredStepSize();
        why << " (it prefers block " << (preferredBlock ? std::to_string(preferredBlock) : "of the host's choice")
            << " and step " << (preferredStep ? std::to_string(preferredStep) : "of the host's choice")
            << ", and gives no reason)";
    }
    return why.str();
}

bool TransformRunner::setParameters(std::string &)
{
    m_values = m_transform.parameters;
    m_sizeNotes.clear();
    // Durations of parameters counted in samples become samples at this
    // recording's rate; the notes say what became of each.
    const Plugin::ParameterList parameters = m_plugin->getParameterDescriptors();
    for (const auto &duration : m_transform.sampleSeconds) {
        const Plugin::ParameterDescriptor *p = TransformSettings::descriptorOf(parameters, duration.first);
        if (!p) continue;
        std::string note;
        m_values[p->identifier] = SizeParameters::valueAt(m_transform, *p, m_rate, &note);
        m_sizeNotes.push_back(note);
    }
    // A program sets parameters of its own, which those given then override.
    if (!m_transform.program.empty()) {
        m_plugin->selectProgram(m_transform.program);
        for (auto &value : m_values) {
            const auto &given = m_transform.given;
            if (std::find(given.begin(), given.end(), value.first) == given.end())
                value.second = m_plugin->getParameter(value.first);
        }
    }
    // The others keep the defaults they start with.
    for (const std::string &name : m_transform.given) m_plugin->setParameter(name, m_values.at(name));
    return true;
}

void TransformRunner::append(int c, const float *first, long frames, size_t stride)
{
    std::vector<float> &p = m_pending[size_t(c)];
    const size_t old = p.size();
    p.resize(old + size_t(frames));
    for (long i = 0; i < frames; ++i) p[old + size_t(i)] = first[size_t(i) * stride];
}

void TransformRunner::feed(const float *interleaved, long frames)
{
    long skip = 0, count = 0;
    if (!withinPart(frames, skip, count)) return;
    const float *first = interleaved + size_t(skip) * size_t(m_channels);
    if (m_transform.declick) appendRepaired(m_declicker.convert(first, count));
    else if (m_converting) appendInterleaved(m_converter.convert(first, count));
    else
        for (int c = 0; c < m_channels; ++c) append(c, first + c, count, size_t(m_channels));
    runCompleteBlocks();
}

bool TransformRunner::withinPart(long frames, long &skip, long &count)
{
    const int64_t from = m_feedPosition, to = m_feedPosition + frames;
    m_feedPosition = to;
    const int64_t first = std::max(from, m_first - m_context);
    const int64_t last = m_end < 0 ? to : std::min(to, m_end + m_context);
    if (last <= first) return false;
    if (!m_pendingStarted) {
        // Samples before the part's start stand before its origin.
        m_pendingStarted = true;
        m_pendingStart = first - m_first;
    }
    skip = long(first - from);
    count = long(last - first);
    const int64_t partLast = m_end < 0 ? last : std::min(last, m_end);
    m_passed += std::max<int64_t>(0, partLast - std::max(first, m_first));
    return true;
}

void TransformRunner::appendInterleaved(const std::vector<float> &samples)
{
    const long frames = long(samples.size() / size_t(m_channels));
    for (int c = 0; c < m_channels; ++c) append(c, samples.data() + c, frames, size_t(m_channels));
}

void TransformRunner::appendRepaired(const std::vector<float> &samples)
{
    const long frames = long(samples.size() / size_t(m_channels));
    appendInterleaved(m_converting ? m_converter.convert(samples.data(), frames) : samples);
}

void TransformRunner::feedPlanar(const float *const *channelData, long frames)
{
    long skip = 0, count = 0;
    if (!withinPart(frames, skip, count)) return;
    std::vector<const float *> first(static_cast<size_t>(m_channels));
    for (int c = 0; c < m_channels; ++c) first[size_t(c)] = channelData[c] + skip;
    if (m_transform.declick) appendRepaired(m_declicker.convertPlanar(first.data(), count));
    else if (m_converting) appendInterleaved(m_converter.convertPlanar(first.data(), count));
    else
        for (int c = 0; c < m_channels; ++c) append(c, first[size_t(c)], count, 1);
    runCompleteBlocks();
}

bool TransformRunner::wanted(int64_t start, int64_t total) const
{
    // Every frame centred within the part, and one that starts within it
    // where the one before ends short of its last sample (steps above
    // half a block).
    const bool centred = start + m_lead < total;
    const bool coversTheEnd = start < total && start - int64_t(m_step) + int64_t(m_block) < total;
    return centred || coversTheEnd;
}

void TransformRunner::runCompleteBlocks()
{
    const int64_t available = m_pendingStart + int64_t(m_pending[0].size());
    // With the part's end known, the frames past it are only those it wants.
    const int64_t total = m_end < 0 ? -1 : m_end - m_first;
    while (m_nextBlockStart + int64_t(m_block) <= available && (total < 0 || wanted(m_nextBlockStart, total)))
        processBlock();
    // Samples before the next block are needed no more.
    const int64_t drop = std::min<int64_t>(m_nextBlockStart, available) - m_pendingStart;
    if (drop > 0) {
        for (auto &p : m_pending) p.erase(p.begin(), p.begin() + drop);
        m_pendingStart += drop;
    }
}

void TransformRunner::processBlock()
{
    // The block's samples that have arrived, zeros where there are none.
    const int64_t offset = m_nextBlockStart - m_pendingStart;
    for (int c = 0; c < m_channels; ++c) {
        const std::vector<float> &p = m_pending[size_t(c)];
        float *out = m_blockBuffers[size_t(c)].data();
        const int64_t first = std::max<int64_t>(0, -offset);
        const int64_t last = std::min<int64_t>(int64_t(m_block), int64_t(p.size()) - offset);
        std::fill(out, out + m_block, 0.0f);
        if (last > first) std::copy(p.begin() + (offset + first), p.begin() + (offset + last), out + first);
    }
    // The plugin is given the time of the block's first sample, as Vamp
    // has it (before 0 for the first frames); a feature it does not place
    // itself is at the frame's centre.
    const int64_t start = m_origin + m_nextBlockStart;
    const RealTime t = RealTime::frame2RealTime(long(start), unsigned(m_rate));
    collect(m_plugin->process(m_blockPointers.data(), t), frameTime(start + m_lead));
    m_nextBlockStart += int64_t(m_step);
}

void TransformRunner::finish(int64_t)
{
    // What was fed of the transform's part (which is all that was fed,
    // but for the samples around it).
    int64_t total = m_passed;
    if (m_transform.declick) {
        appendRepaired(m_declicker.drain());
        m_sizeNotes.push_back(repairNote());
    }
    if (m_converting) {
        appendInterleaved(m_converter.drain());
        total = m_converter.framesAt(total);
    }
    while (wanted(m_nextBlockStart, total)) processBlock();
    collect(m_plugin->getRemainingFeatures(), frameTime(m_origin + total));
    for (auto &p : m_pending) std::vector<float>().swap(p);
}

std::string TransformRunner::repairNote() const
{
    if (m_declicker.spansRepaired() == 0) return "no clicks found";
    // Counted from the recording's start, at its own rate.
    const int64_t first = m_declicker.firstSpanFrame() + m_origin * m_recordingRate / m_rate;
    std::ostringstream note;
    note.setf(std::ios::fixed);
    note.precision(3);
    note << "clicks repaired: " << m_declicker.spansRepaired() << " spans, the first at "
         << double(first) / m_recordingRate << " s";
    return note.str();
}

RealTime TransformRunner::frameTime(int64_t frame) const
{
    return RealTime::frame2RealTime(long(frame), unsigned(m_rate));
}

void TransformRunner::collect(Plugin::FeatureSet features, RealTime blockTime)
{
    for (auto &entry : features) {
        if (entry.first < 0 || size_t(entry.first) >= m_outputSlot.size()) continue;
        const int slot = m_outputSlot[size_t(entry.first)];
        if (slot < 0) continue;
        OutputResult &out = m_outputs[size_t(slot)];
        const auto type = out.descriptor.sampleType;
        for (Plugin::Feature &f : entry.second) {
            Plugin::Feature placed = std::move(f);
            if (!placed.hasTimestamp) {
                // An unstamped fixed-rate feature follows the previous one.
                if (type == Plugin::OutputDescriptor::FixedSampleRate && m_seenFeature[size_t(slot)]
                    && out.descriptor.sampleRate > 0) {
                    placed.timestamp =
                        m_lastTime[size_t(slot)] + RealTime::fromSeconds(1.0 / double(out.descriptor.sampleRate));
                } else {
                    placed.timestamp = blockTime;
                }
                placed.hasTimestamp = true;
            }
            m_seenFeature[size_t(slot)] = true;
            m_lastTime[size_t(slot)] = placed.timestamp;
            if (m_digests[size_t(slot)]) m_digests[size_t(slot)]->add(placed);
            out.features.push_back(std::move(placed));
        }
    }
}

} // namespace orvanta::extract
