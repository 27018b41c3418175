#ifndef ORVANTA_TRANSFORM_RUNNER_H
#define ORVANTA_TRANSFORM_RUNNER_H

#include <map>
#include <string>
#include <vector>

#include "PluginCatalog.h"
#include "RecordingResult.h"
#include "Transform.h"

// One transform's plugin instance over one recording: frames the incoming
// samples into its own blocks and collects the features of its outputs,
// each with its time made explicit.
class TransformRunner
{
public:
    TransformRunner(PluginCatalog &catalog, const Transform &transform);

    // Makes and initialises the instance; false with a reason on refusal.
    bool start(int rate, int channels, std::string &error);

    // Takes the next frames, interleaved, and runs every block they complete.
    void feed(const float *interleaved, long frames);
    // The same from one array per channel.
    void feedPlanar(const float *const *channelData, long frames);

    // Runs the blocks that remain (zero-padded past the end) and collects
    // the remaining features; total is the number of frames fed.
    void finish(int64_t total);

    size_t blockSize() const { return block; }
    // Every parameter's value as this run set it (durations converted).
    const std::map<std::string, float> &parameterValues() const { return values; }
    size_t stepSize() const { return step; }
    std::vector<OutputResult> &results() { return outputs; }

private:
    bool setParameters(std::string &error);
    // Appends frames of channel c, stride floats apart.
    void append(int c, const float *first, long frames, size_t stride);
    void runCompleteBlocks();
    void processBlock();
    void collect(const Vamp::Plugin::FeatureSet &features, Vamp::RealTime blockTime);

    PluginCatalog &catalog;
    const Transform &transform;
    PluginCatalog::Instance plugin;
    int rate = 0;
    int channels = 0;
    size_t block = 0;
    size_t step = 0;
    std::map<std::string, float> values;
    Vamp::RealTime adjustment;
    std::vector<std::vector<float>> pending;   // samples from frame pendingStart on
    int64_t pendingStart = 0;
    int64_t nextBlockStart = 0;
    std::vector<std::vector<float>> blockBuffers;
    std::vector<const float *> blockPointers;
    std::vector<OutputResult> outputs;
    std::vector<int> outputSlot;               // plugin output index to slot, -1 unused
    std::vector<bool> seenFeature;
    std::vector<Vamp::RealTime> lastTime;
};

#endif
