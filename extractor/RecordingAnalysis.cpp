/*
 * Runs a set of transforms over one recording and gathers what they yield in a RecordingResult.
 * Audio is read once, in chunks, and each chunk goes to one TransformRunner per transform, so
 * another transform costs no further decoding. run reads from a file, runSamples from memory; both
 * start the runners, feed them, then let finishAll collect. Outputs are collected only once the
 * whole recording has been accepted.
 */
#include "RecordingAnalysis.h"

#include <cmath>
#include <memory>

#include <zlib.h>

#include "AudioFile.h"
#include "TransformRunner.h"

namespace {

// Bounds the memory for decoded audio: a stereo chunk is 16384 * 2 * 4 = 131072 bytes. It need not
// match any block size, as the runners keep what does not fill a block.
const long chunkFrames = 16384;

using Runners = std::vector<std::unique_ptr<TransformRunner>>;

// Stops at the first transform that will not start, with its reason in error; the runners are then
// a partial set, so the caller must give up.
bool startAll(PluginCatalog &catalog, const std::vector<Transform> &transforms, int rate, int channels,
              const std::string &name, Runners &runners, std::string &error)
{
    for (const Transform &t : transforms) {
        runners.push_back(std::make_unique<TransformRunner>(catalog, t, name));
        if (!runners.back()->start(rate, channels, error)) return false;
    }
    return true;
}

// Entry i of blocks, steps, parameters and adjustments belongs to transform i, while outputs is
// one flat list in transform order. The outputs are moved out, so the runners are spent
// afterwards.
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

// Continues the CRC from the previous chunk, so the outcome does not depend on where chunks are
// cut.
uint32_t addToChecksum(uint32_t crc, const std::vector<float> &samples)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(samples.data()), uInt(samples.size() * sizeof(float))));
}

}

RecordingAnalysis::RecordingAnalysis(PluginCatalog &c, const std::vector<Transform> &t, NonFiniteSamples::Policy n) :
    catalog(c), transforms(t), nonFinite(n)
{
}

// A file that cannot be opened leaves result untouched; later failures leave it reset, with rate
// and channels but no outputs.
bool RecordingAnalysis::run(const std::string &path, RecordingResult &result, std::string &error,
                            const std::atomic<bool> *stop, const std::string &shownAs)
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
    if (!startAll(catalog, transforms, file.rate(), file.channels(), name, runners, error)) return false;

    const bool zero = nonFinite == NonFiniteSamples::Policy::Zero;
    NonFiniteSamples bad;
    std::vector<float> chunk;
    int64_t frames = 0;
    uint32_t crc = uint32_t(crc32(0L, Z_NULL, 0));
    for (;;) {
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
        // Taken before scan, which may zero samples, so that it stands for the audio as decoded.
        crc = addToChecksum(crc, chunk);
        bad.scan(chunk.data(), got, file.channels(), frames, zero);
        // A recording to be refused is still read to the end, to count.
        if (zero || bad.count() == 0) {
            for (auto &r : runners) r->feed(chunk.data(), got);
        }
        // Advanced last: scan needs the position of the chunk's first frame.
        frames += got;
    }
    // Some compressed files state no exact length (frames() is -1): only
    // what their decoder delivers counts.
    if (file.frames() >= 0 && frames < file.frames()) {
        error = "truncated: the header promises " + std::to_string(file.frames()) + " frames, the file holds "
                + std::to_string(frames);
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
    result.frames = frames;
    result.checksum = crc;
    result.nonFiniteZeroed = bad.count();
    result.firstNonFinite = bad.firstFrame();
    finishAll(runners, frames, result);
    return true;
}

// Takes one array per channel and never alters it. Sets neither path nor checksum, and accepts
// zero frames, which run refuses.
bool RecordingAnalysis::runSamples(const float *const *channels, int channelCount, int64_t frames, int rate,
                                   RecordingResult &result, std::string &error, const std::string &name)
{
    result = RecordingResult();
    result.rate = rate;
    result.channels = channelCount;
    NonFiniteSamples bad;
    for (int c = 0; c < channelCount; ++c) bad.scan(channels[c], long(frames), 0);
    if (bad.count() > 0 && nonFinite == NonFiniteSamples::Policy::Refuse) {
        error = bad.describe(rate);
        return false;
    }
    Runners runners;
    if (!startAll(catalog, transforms, rate, channelCount, name, runners, error)) return false;
    std::vector<const float *> at(static_cast<size_t>(channelCount));
    // Channels with samples to read as 0 are fed from copies.
    std::vector<std::vector<float>> zeroed(bad.count() > 0 ? size_t(channelCount) : 0);
    // 40000 frames go out as 16384, 16384 and 7232.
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
    finishAll(runners, frames, result);
    return true;
}
