// SPDX-License-Identifier: GPL-2.0-or-later
#include "SummaryRows.h"

#include <algorithm>
#include <cmath>

#include "CsvFormat.h"
#include "Decibels.h"
#include "NumberText.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace SummaryRows {

std::string header()
{
    return "recording,plugin,output,column,start,end,count,mean,weighted_mean,sd,min,median,max,below_minus120db,mode,"
           "sum,variance";
}

double median(std::vector<double> &v)
{
    // A selection, not a sort: a grid output gives millions of values.
    const size_t n = v.size();
    if (n == 0) return std::nan("");
    std::nth_element(v.begin(), v.begin() + long(n / 2), v.end());
    const double upper = v[n / 2];
    return n % 2 ? upper : (*std::max_element(v.begin(), v.begin() + long(n / 2)) + upper) / 2;
}

double mode(std::vector<double> &v)
{
    if (v.empty()) return std::nan("");
    std::sort(v.begin(), v.end());
    double best = v[0];
    size_t bestRun = 0;
    for (size_t i = 0; i < v.size();) {
        size_t j = i;
        while (j < v.size() && v[j] == v[i]) ++j;
        if (j - i > bestRun) {
            best = v[i];
            bestRun = j - i;
        }
        i = j;
    }
    return best;
}

namespace {

double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec / 1e9; }

// The finite values of a row with their weights, and how many of all its
// values lie below the decibel floor.
struct Weighted {
    std::vector<double> values;
    std::vector<double> weights;
    size_t belowFloor = 0;
};

// The count below the floor for an output in decibels, else nothing.
std::string belowFloorField(const Weighted &w, bool levels)
{
    return levels ? "," + std::to_string(w.belowFloor) : ",";
}

std::string statistics(Weighted &w, bool levels)
{
    std::vector<double> &v = w.values;
    if (v.empty()) return ",,,,," + belowFloorField(w, levels) + ",,,";
    double sum = 0.0, weightedSum = 0.0, weights = 0.0;
    for (size_t i = 0; i < v.size(); ++i) {
        sum += v[i];
        weightedSum += w.weights[i] * v[i];
        weights += w.weights[i];
    }
    const double mean = sum / double(v.size());
    double squares = 0.0;
    for (double x : v) squares += (x - mean) * (x - mean);
    const double sd = std::sqrt(squares / double(v.size()));
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    const double smallest = *low, largest = *high;
    const double middle = median(v);
    // The extremes and the mode are values of the output itself, single precision.
    return NumberText::shortest(mean) + "," + (weights > 0 ? NumberText::shortest(weightedSum / weights) : "") + ","
           + NumberText::shortest(sd) + "," + NumberText::shortest(float(smallest)) + "," + NumberText::shortest(middle)
           + "," + NumberText::shortest(float(largest)) + belowFloorField(w, levels) + ","
           + NumberText::shortest(float(mode(v))) + "," + NumberText::shortest(sum) + ","
           + NumberText::shortest(squares / double(v.size()));
}

// Each feature's weight within the segment: its duration, or the time to
// the next feature, cut at the segment's end.
double weightOf(const OutputResult &o, size_t i, const Segment &s)
{
    const auto &f = o.features[i];
    const double t = seconds(f.timestamp);
    double until = s.end;
    if (f.hasDuration) until = std::min(until, t + seconds(f.duration));
    else if (i + 1 < o.features.size()) until = std::min(until, seconds(o.features[i + 1].timestamp));
    return std::max(0.0, until - t);
}

// Features before the first segment's start belong to it, those at or
// after the last one's end to the last.
bool inside(double t, const Segment &s, bool first, bool last)
{
    return (first || t >= s.start) && (last || t < s.end);
}

}

std::vector<std::string> of(const RecordingResult &result, const std::string &recording, bool perBin,
                            const std::vector<Segment> &segments)
{
    std::vector<std::string> rows;
    for (const OutputResult &o : result.outputs) {
        size_t columns = 0;
        for (const auto &f : o.features) columns = std::max(columns, f.values.size());
        const bool allBins = OutputKinds::of(o) == OutputKind::Grid && !perBin;
        // The transform's parameters as given: the decibel outputs are told
        // apart by ones (their compression) that no recording's rate changes.
        const bool levels = Decibels::levels(o, o.transform->parameters);
        const std::string prefix = CsvFormat::field(recording) + "," + CsvFormat::field(o.transform->name) + ","
                                   + CsvFormat::field(o.descriptor.identifier) + ",";
        for (size_t s = 0; s < segments.size(); ++s) {
            const Segment &segment = segments[s];
            const bool last = s + 1 == segments.size();
            std::vector<size_t> members;
            for (size_t i = 0; i < o.features.size(); ++i) {
                if (inside(seconds(o.features[i].timestamp), segment, s == 0, last)) members.push_back(i);
            }
            const std::string where = NumberText::shortest(segment.start) + "," + NumberText::shortest(segment.end)
                                      + "," + std::to_string(members.size()) + ",";
            Weighted values;
            if (columns == 0) {
                rows.push_back(prefix + "," + where + statistics(values, levels));
                continue;
            }
            auto add = [&](size_t i, size_t c) {
                const auto &f = o.features[i];
                if (c >= f.values.size()) return;
                if (levels && Decibels::belowFloor(f.values[c])) ++values.belowFloor;
                if (std::isfinite(f.values[c])) {
                    values.values.push_back(f.values[c]);
                    values.weights.push_back(weightOf(o, i, segment));
                }
            };
            if (allBins) {
                for (size_t i : members) {
                    for (size_t c = 0; c < o.features[i].values.size(); ++c) add(i, c);
                }
                rows.push_back(prefix + "all," + where + statistics(values, levels));
                continue;
            }
            for (size_t c = 0; c < columns; ++c) {
                values.values.clear();
                values.weights.clear();
                values.belowFloor = 0;
                for (size_t i : members) add(i, c);
                rows.push_back(prefix + std::to_string(c) + "," + where + statistics(values, levels));
            }
        }
    }
    return rows;
}

}

} // namespace orvanta::extract
