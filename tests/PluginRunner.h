// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PLUGIN_RUNNER_H
#define PLUGIN_RUNNER_H

#include <cmath>
#include <cstring>
#include <vector>

// Drives a plugin (a class of the library, or a host-side plugin object)
// through one run: consecutive blocks of the given channels, each block
// starting one step after the previous, zero-padded past the end, then the
// remaining features. The first block is stamped at startFrame. Works with
// the plugin SDK's and the host SDK's types.
template <typename P>
typename P::FeatureSet runPlugin(P &plugin, const std::vector<std::vector<float>> &channels, size_t step, size_t block,
                                 unsigned int rate, int blockCount = -1, bool remaining = true, long startFrame = 0)
{
    using RealTimeType = decltype(typename P::Feature().timestamp);
    typename P::FeatureSet all;
    const size_t length = channels.empty() ? 0 : channels[0].size();
    if (blockCount < 0) blockCount = int((length + step - 1) / step);
    std::vector<std::vector<float>> buffers(channels.size(), std::vector<float>(block, 0.0f));
    std::vector<const float *> pointers;
    for (auto &b : buffers) pointers.push_back(b.data());
    for (int n = 0; n < blockCount; ++n) {
        const size_t start = size_t(n) * step;
        for (size_t c = 0; c < channels.size(); ++c) {
            for (size_t i = 0; i < block; ++i) {
                const size_t j = start + i;
                buffers[c][i] = j < channels[c].size() ? channels[c][j] : 0.0f;
            }
        }
        auto features = plugin.process(pointers.data(), RealTimeType::frame2RealTime(startFrame + long(start), rate));
        for (auto &entry : features) {
            auto &list = all[entry.first];
            list.insert(list.end(), entry.second.begin(), entry.second.end());
        }
    }
    if (remaining) {
        auto features = plugin.getRemainingFeatures();
        for (auto &entry : features) {
            auto &list = all[entry.first];
            list.insert(list.end(), entry.second.begin(), entry.second.end());
        }
    }
    return all;
}

// The values of output 0 for one mono block processed at time zero.
template <typename P>
std::vector<float> oneBlock(P &plugin, const std::vector<float> &block)
{
    using RealTimeType = decltype(typename P::Feature().timestamp);
    const float *channels[] = {block.data()};
    auto result = plugin.process(channels, RealTimeType::zeroTime);
    return result[0].at(0).values;
}

// Features of one output of a run, empty when the output has none.
template <typename FS>
const typename FS::mapped_type &featuresOf(const FS &set, int output)
{
    static const typename FS::mapped_type none;
    auto it = set.find(output);
    return it == set.end() ? none : it->second;
}

#endif
