// SPDX-License-Identifier: GPL-2.0-or-later
#include "RecordingAnalysis.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <zlib.h>

#include "AudioFile.h"
#include "PeakLevel.h"
#include "GridPicture.h"
#include "HtmlReport.h"
#include "OverviewPicture.h"
#include "ResultView.h"
#include "TransformRunner.h"
#include "WaveformEnvelope.h"

namespace orvanta::extract {

namespace {

const long chunkFrames = 16384;

using Runners = std::vector<std::unique_ptr<TransformRunner>>;

bool startAll(PluginCatalog &catalog, const std::vector<Transform> &transforms, int rate, int channels,
              const std::string &name, Runners &runners, std::string &error)
{
    for (const Transform &t : transforms) {
        runners.push_back(std::make_unique<TransformRunner>(catalog, t, name));
        if (!runners.back()->start(rate, channels, error)) return false;
    }
    return true;
}

// Grids are reduced for their pictures as they come, over the span the
// pictures will draw: known now when the length of the part is.
void digestGrids(Runners &runners, int rate, int64_t first, int64_t frames)
{
    if (frames <= 0) return;
    // The page's columns halve the picture's: each of these falls whole in one of them.
    static_assert(GridPicture::maxColumns % HtmlReport::gridColumns == 0);
    const std::vector<int> widths{GridPicture::maxColumns, OverviewPicture::plotWidth};
    const AxisScale time = ResultView::analysedSpan(rate, first, frames);
    for (auto &r : runners) r->digestGrids(time, frames, widths);
}

void finishAll(Runners &runners, int64_t frames, RecordingResult &result)
{
    for (auto &r : runners) {
        r->finish(frames);
        result.blocks.push_back(r->blockSize());
        result.steps.push_back(r->stepSize());
        result.parameters.push_back(r->parameterValues());
        result.adjustments.push_back(r->sizeAdjustments());
        for (OutputResult &o : r->results()) result.outputs.push_back(std::move(o));
    }
}

// The frames of the analysed part as far as the file's header tells (its
// exact length, else its estimate), -1 when it tells nothing.
int64_t expectedFrames(const AudioFile &file, int64_t first, int64_t end)
{
    const int64_t length = file.frames() >= 0 ? file.frames() : std::llround(file.seconds() * file.rate());
    if (length <= 0) return -1;
    const int64_t last = end < 0 ? length : std::min(end, length);
    return last > first ? last - first : -1;
}

// The waveform of frames [first, first + frames) of a file read a second
// time: its columns depend on the number of frames, which the header of
// this file did not tell. Empty when the file no longer reads the same.
Waveform waveformReadAgain(const std::string &path, int channels, int64_t first, int64_t frames,
                           const std::atomic<bool> *stop)
{
    AudioFile file;
    if (!file.open(path) || file.channels() != channels) return {};
    WaveformEnvelope envelope(channels, frames);
    std::vector<float> chunk;
    const int64_t end = first + frames;
    for (int64_t position = 0; position < end && !(stop && stop->load());) {
        const long got = file.read(chunk, long(std::min<int64_t>(chunkFrames, end - position)));
        if (got <= 0) break;
        const int64_t from = std::max(first, position);
        if (position + got > from) {
            envelope.add(chunk.data() + size_t(from - position) * size_t(channels), long(position + got - from));
        }
        position += got;
    }
    return envelope.waveform();
}

// The frames of a chunk that lie in the part analysed.
struct Part {
    float *samples = nullptr;
    long count = 0;
    int64_t from = 0; // the first one's frame in the file
};

// Reads the next chunk of the file at position (moved past it) and finds
// its frames in [first, end) (end < 0: to the end of the file), none when
// it lies outside. 1 for a chunk, 0 at the end of the file, -1 on a read
// error (error set).
int nextPart(AudioFile &file, std::vector<float> &chunk, int64_t &position, int64_t first, int64_t end, Part &part,
             std::string &error)
{
    const long got = file.read(chunk, chunkFrames);
    if (got < 0) {
        error = "read error: " + file.error();
        return -1;
    }
    if (got == 0) return 0;
    part.from = std::max<int64_t>(first, position);
    const int64_t to = end < 0 ? position + got : std::min<int64_t>(end, position + got);
    part.count = to > part.from ? long(to - part.from) : 0;
    part.samples = chunk.data() + (part.count ? size_t(part.from - position) * size_t(file.channels()) : 0);
    position += got;
    return 1;
}

uint32_t addToChecksum(uint32_t crc, const float *samples, size_t count)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(samples), uInt(count * sizeof(float))));
}

}

RecordingAnalysis::RecordingAnalysis(PluginCatalog &c, const std::vector<Transform> &t, NonFiniteSamples::Policy n,
                                     Excerpt e)
    : m_catalog(c), m_transforms(t), m_nonFinite(n), m_excerpt(e)
{
}

bool RecordingAnalysis::run(const std::string &path, RecordingResult &result, std::string &error,
                            const std::atomic<bool> *stop, const std::string &shownAs, const Progress &progress)
{
    const std::string &name = shownAs.empty() ? path : shownAs;
    AudioFile file;
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    result = RecordingResult();
    result.path = name;
    result.rate = file.rate();
    result.channels = file.channels();

    Runners runners;
    if (!startAll(m_catalog, m_transforms, file.rate(), file.channels(), name, runners, error)) return false;
    // An excerpt: the frames before it are read and passed over, and the
    // plugins are told where it starts, so that times stay the recording's.
    const int64_t first = m_excerpt.firstFrame(file.rate()), end = m_excerpt.endFrame(file.rate());
    // The frames around an excerpt fill the transforms' edge frames, as
    // they do for the whole recording.
    int64_t context = 0;
    for (auto &r : runners) context = std::max(context, r->contextFrames());
    const int64_t fedFrom = std::max<int64_t>(0, first - context), fedTo = end < 0 ? -1 : end + context;
    for (auto &r : runners) r->startAt(first, end, fedFrom);
    if (m_digestGrids && file.frames() >= 0) {
        const int64_t last = end < 0 ? file.frames() : std::min(end, file.frames());
        digestGrids(runners, file.rate(), first, last - first);
    }
    float peak = 1;
    if (m_normalise && !PeakLevel::ofFile(path, first, end, peak, error, stop)) return false;
    std::vector<float> around;
    auto feedAround = [&](const float *part, int64_t from, int64_t to) {
        if (to <= from) return;
        // Outside the excerpt no policy applies: a sample that is no number is 0.
        around.assign(part, part + size_t(to - from) * size_t(file.channels()));
        for (float &v : around) v = std::isfinite(v) ? v : 0.0f;
        if (m_normalise) PeakLevel::scale(around.data(), around.size(), peak);
        for (auto &r : runners) r->feed(around.data(), long(to - from));
    };

    const bool zero = m_nonFinite == NonFiniteSamples::Policy::Zero;
    NonFiniteSamples bad;
    WaveformEnvelope envelope(file.channels(), expectedFrames(file, first, end));
    std::vector<float> chunk;
    int64_t position = 0, frames = 0;
    uint32_t crc = uint32_t(crc32(0L, Z_NULL, 0));
    const int channels = file.channels();
    auto report = [&] {
        if (progress) progress(double(position) / file.rate());
    };
    while (fedTo < 0 || position < fedTo) {
        report();
        if (stop && stop->load()) {
            error = "interrupted";
            return false;
        }
        const long got = file.read(chunk, chunkFrames);
        if (got < 0) {
            error = "read error: " + file.error();
            return false;
        }
        if (got == 0) break;
        const int64_t chunkStart = position;
        position += got;
        auto at = [&](int64_t frame) { return chunk.data() + size_t(frame - chunkStart) * size_t(channels); };
        const int64_t from = std::max<int64_t>(first, chunkStart);
        const int64_t to = end < 0 ? position : std::min<int64_t>(end, position);
        feedAround(at(std::max(fedFrom, chunkStart)), std::max(fedFrom, chunkStart), std::min(first, position));
        if (to > from) {
            float *part = at(from);
            const long count = long(to - from);
            crc = addToChecksum(crc, part, size_t(count) * size_t(channels));
            // The waveform passes non-finite samples over: before they become 0.
            envelope.add(part, count);
            bad.scan(part, count, channels, from, zero);
            // A recording to be refused is still read to the end, to count.
            if (zero || bad.count() == 0) {
                if (m_normalise) PeakLevel::scale(part, size_t(count) * size_t(channels), peak);
                for (auto &r : runners) r->feed(part, count);
            }
            frames += count;
        }
        if (end >= 0) {
            const int64_t after = std::max(end, chunkStart);
            feedAround(at(after), after, std::min(fedTo, position));
        }
    }
    report();
    if (frames == 0 && position > 0 && first >= position) {
        char why[128];
        std::snprintf(why, sizeof why, "the recording is %.3f s long: the excerpt starts after its end",
                      double(position) / file.rate());
        error = why;
        return false;
    }
    if (end >= 0) position = -1; // not read to its end: no length to check
    // Some compressed files state no exact length (frames() is -1): only
    // what their decoder delivers counts.
    if (position >= 0 && file.frames() >= 0 && position < file.frames()) {
        error = "truncated: the header promises " + std::to_string(file.frames()) + " frames, the file holds "
                + std::to_string(position);
        return false;
    }
    if (frames == 0) {
        error = "the file holds no audio";
        return false;
    }
    if (bad.count() > 0 && !zero) {
        error = bad.describe(file.rate());
        return false;
    }
    // A stop during a second read leaves no waveform, and the writers abandon the results.
    result.waveform =
        envelope.complete() ? envelope.waveform() : waveformReadAgain(path, channels, first, frames, stop);
    result.frames = frames;
    result.startFrame = first;
    result.excerpt = !m_excerpt.whole();
    result.checksum = crc;
    result.nonFiniteZeroed = bad.count();
    result.firstNonFinite = bad.firstFrame();
    finishAll(runners, frames, result);
    return true;
}

bool RecordingAnalysis::reread(const std::string &path, int64_t frames, uint32_t &checksum, Waveform *waveform,
                               std::string &error) const
{
    AudioFile file;
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    const int channels = file.channels();
    const int64_t first = m_excerpt.firstFrame(file.rate()), end = m_excerpt.endFrame(file.rate());
    WaveformEnvelope envelope(channels, frames);
    uint32_t crc = uint32_t(crc32(0L, Z_NULL, 0));
    std::vector<float> chunk;
    for (int64_t position = 0; end < 0 || position < end;) {
        Part p;
        const int read = nextPart(file, chunk, position, first, end, p, error);
        if (read < 0) return false;
        if (read == 0) break;
        crc = addToChecksum(crc, p.samples, size_t(p.count) * size_t(channels));
        if (waveform) envelope.add(p.samples, p.count);
    }
    checksum = crc;
    if (waveform) *waveform = envelope.waveform();
    return true;
}

bool RecordingAnalysis::runSamples(const float *const *channels, int channelCount, int64_t frames, int rate,
                                   RecordingResult &result, std::string &error, const std::string &name)
{
    result = RecordingResult();
    result.rate = rate;
    result.channels = channelCount;
    NonFiniteSamples bad;
    for (int c = 0; c < channelCount; ++c) bad.scan(channels[c], long(frames), 0);
    if (bad.count() > 0 && m_nonFinite == NonFiniteSamples::Policy::Refuse) {
        error = bad.describe(rate);
        return false;
    }
    Runners runners;
    if (!startAll(m_catalog, m_transforms, rate, channelCount, name, runners, error)) return false;
    if (m_digestGrids) digestGrids(runners, rate, 0, frames);
    std::vector<const float *> at(static_cast<size_t>(channelCount));
    // Channels with samples to read as 0 are fed from copies.
    std::vector<std::vector<float>> zeroed(bad.count() > 0 ? size_t(channelCount) : 0);
    for (int64_t start = 0; start < frames; start += chunkFrames) {
        const long n = long(std::min<int64_t>(chunkFrames, frames - start));
        for (int c = 0; c < channelCount; ++c) {
            at[size_t(c)] = channels[c] + start;
            if (zeroed.empty()) continue;
            std::vector<float> &copy = zeroed[size_t(c)];
            copy.assign(at[size_t(c)], at[size_t(c)] + n);
            for (float &v : copy) v = std::isfinite(v) ? v : 0.0f;
            at[size_t(c)] = copy.data();
        }
        for (auto &r : runners) r->feedPlanar(at.data(), n);
    }
    result.nonFiniteZeroed = bad.count();
    result.firstNonFinite = bad.firstFrame();
    result.frames = frames;
    WaveformEnvelope envelope(channelCount, frames);
    envelope.addPlanar(channels, long(frames));
    result.waveform = envelope.waveform();
    finishAll(runners, frames, result);
    return true;
}

} // namespace orvanta::extract
