// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef HOST_RUN_SUPPORT_H
#define HOST_RUN_SUPPORT_H

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <vamp-hostsdk/Plugin.h>

// Comparison and description of host-side feature sets.
namespace HostRunSupport {

// Compares the feature sets of two plugin runs and reports where they first part, by output number
// and feature index. The comparison of sets rests on the one of features, and that on the one of
// floats. Floats count as equal when their bits match or both are NaN, so 0.0 and -0.0 differ
// while two NaNs of different bits do not.
inline bool sameFloat(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

inline bool sameFeature(const Vamp::Plugin::Feature &a, const Vamp::Plugin::Feature &b)
{
    if (a.hasTimestamp != b.hasTimestamp || a.hasDuration != b.hasDuration || a.label != b.label) return false;
    // The flags are known to be equal here, so a's flag speaks for both; a time whose flag is
    // unset is ignored.
    if (a.hasTimestamp && a.timestamp != b.timestamp) return false;
    if (a.hasDuration && a.duration != b.duration) return false;
    if (a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        if (!sameFloat(a.values[i], b.values[i])) return false;
    }
    return true;
}

// Empty where the two sets are identical, else where they first differ.
inline std::string difference(const Vamp::Plugin::FeatureSet &a, const Vamp::Plugin::FeatureSet &b)
{
    auto nonEmpty = [](const Vamp::Plugin::FeatureSet &s) {
        size_t n = 0;
        for (const auto &e : s) n += e.second.empty() ? 0 : 1;
        return n;
    };
    // An output with an empty list counts as absent, so {0: [], 1: [f]} equals {1: [f]}. Equal
    // counts here let the loop walk a alone: b cannot hold a further non-empty output unnoticed.
    if (nonEmpty(a) != nonEmpty(b)) return "different outputs";
    for (const auto &entry : a) {
        if (entry.second.empty()) continue;
        auto it = b.find(entry.first);
        if (it == b.end()) return "output " + std::to_string(entry.first) + " missing";
        if (it->second.size() != entry.second.size()) return "output " + std::to_string(entry.first) + " count";
        for (size_t i = 0; i < entry.second.size(); ++i) {
            if (!sameFeature(entry.second[i], it->second[i])) {
                return "output " + std::to_string(entry.first) + " feature " + std::to_string(i);
            }
        }
    }
    return "";
}

}

#endif
