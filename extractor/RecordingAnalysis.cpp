#include "RecordingAnalysis.h"

#include <memory>

#include <zlib.h>

#include "AudioFile.h"
#include "TransformRunner.h"

namespace {

const long chunkFrames = 16384;

using Runners = std::vector<std::unique_ptr<TransformRunner>>;

bool startAll(PluginCatalog &catalog, const std::vector<Transform> &transforms, int rate, int channels,
              Runners &runners, std::string &error)
{
    for (const Transform &t : transforms) {
        runners.push_back(std::make_unique<TransformRunner>(catalog, t));
        if (!runners.back()->start(rate, channels, error)) return false;
    }
    return true;
}

void finishAll(Runners &runners, int64_t frames, RecordingResult &result)
{
    for (auto &r : runners) {
        r->finish(frames);
        result.blocks.push_back(r->blockSize());
        result.steps.push_back(r->stepSize());
        result.parameters.push_back(r->parameterValues());
        for (OutputResult &o : r->results()) result.outputs.push_back(std::move(o));
    }
}

uint32_t addToChecksum(uint32_t crc, const std::vector<float> &samples)
{
    return uint32_t(crc32(crc, reinterpret_cast<const Bytef *>(samples.data()), uInt(samples.size() * sizeof(float))));
}

}

RecordingAnalysis::RecordingAnalysis(PluginCatalog &c, const std::vector<Transform> &t) : catalog(c), transforms(t) {}

bool RecordingAnalysis::run(const std::string &path, RecordingResult &result, std::string &error,
                            const std::atomic<bool> *stop)
{
    AudioFile file;
    if (!file.open(path)) {
        error = file.error();
        return false;
    }
    result = RecordingResult();
    result.path = path;
    result.rate = file.rate();
    result.channels = file.channels();

    Runners runners;
    if (!startAll(catalog, transforms, file.rate(), file.channels(), runners, error)) return false;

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
        crc = addToChecksum(crc, chunk);
        for (auto &r : runners) r->feed(chunk.data(), got);
        frames += got;
    }
    if (frames < file.frames()) {
        error = "truncated: the header promises " + std::to_string(file.frames()) + " frames, the file holds "
                + std::to_string(frames);
        return false;
    }
    result.frames = frames;
    result.checksum = crc;
    finishAll(runners, frames, result);
    return true;
}

bool RecordingAnalysis::runSamples(const float *const *channels, int channelCount, int64_t frames, int rate,
                                   RecordingResult &result, std::string &error)
{
    result = RecordingResult();
    result.rate = rate;
    result.channels = channelCount;
    Runners runners;
    if (!startAll(catalog, transforms, rate, channelCount, runners, error)) return false;
    std::vector<const float *> at(static_cast<size_t>(channelCount));
    for (int64_t start = 0; start < frames; start += chunkFrames) {
        const long n = long(std::min<int64_t>(chunkFrames, frames - start));
        for (int c = 0; c < channelCount; ++c) at[size_t(c)] = channels[c] + start;
        for (auto &r : runners) r->feedPlanar(at.data(), n);
    }
    result.frames = frames;
    finishAll(runners, frames, result);
    return true;
}
