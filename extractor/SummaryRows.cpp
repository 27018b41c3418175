/*
 * Turns the outputs of one recording into CSV rows of statistics, in the column order header
 * gives. of walks the outputs and, for each value column, hands the finite values to statistics,
 * which fills the last five fields; the count field is the number of features, whatever values
 * they hold.
 */
#include "SummaryRows.h"

#include <algorithm>
#include <cmath>

#include "CsvFormat.h"
#include "NumberText.h"

namespace SummaryRows {

std::string header()
{
    return "recording,plugin,output,column,count,mean,sd,min,median,max";
}

namespace {

// Reorders v, which of refills for each column. The deviation divides by n, not n - 1. With no
// finite value the five fields are left empty.
std::string statistics(std::vector<double> &v)
{
    if (v.empty()) return ",,,,";
    double sum = 0.0;
    for (double x : v) sum += x;
    const double mean = sum / double(v.size());
    double squares = 0.0;
    for (double x : v) squares += (x - mean) * (x - mean);
    const double sd = std::sqrt(squares / double(v.size()));
    // A selection, not a sort: a grid output gives millions of values.
    const size_t n = v.size();
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    // Copied now: nth_element moves the values under the iterators.
    const double smallest = *low, largest = *high;
    std::nth_element(v.begin(), v.begin() + n / 2, v.end());
    const double upper = v[n / 2];
    // For 4, 1, 3, 2 the upper middle is 3 and the largest below it 2, so the median is 2.5.
    const double median = n % 2 ? upper : (*std::max_element(v.begin(), v.begin() + n / 2) + upper) / 2;
    // The extremes are values of the output itself, single precision.
    return NumberText::shortest(mean) + "," + NumberText::shortest(sd) + "," + NumberText::shortest(float(smallest))
           + "," + NumberText::shortest(median) + "," + NumberText::shortest(float(largest));
}

}

std::vector<std::string> of(const RecordingResult &result, const std::string &recording)
{
    std::vector<std::string> rows;
    for (const OutputResult &o : result.outputs) {
        size_t columns = 0;
        for (const auto &f : o.features) columns = std::max(columns, f.values.size());
        const std::string prefix = CsvFormat::field(recording) + "," + CsvFormat::field(o.transform->name) + ","
                                   + CsvFormat::field(o.descriptor.identifier) + ",";
        if (columns == 0) {
            // An output without values still gets one row, with column and statistics empty.
            rows.push_back(prefix + "," + std::to_string(o.features.size()) + ",,,,,");
            continue;
        }
        std::vector<double> values;
        for (size_t c = 0; c < columns; ++c) {
            values.clear();
            for (const auto &f : o.features) {
                if (c < f.values.size() && std::isfinite(f.values[c])) values.push_back(f.values[c]);
            }
            rows.push_back(prefix + std::to_string(c) + "," + std::to_string(o.features.size()) + ","
                           + statistics(values));
        }
    }
    return rows;
}

}
