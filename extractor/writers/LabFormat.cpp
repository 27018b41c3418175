// SPDX-License-Identifier: GPL-2.0-or-later
#include "LabFormat.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "NumberText.h"
#include "OutputKind.h"

namespace orvanta::extract {

namespace LabFormat {

namespace {

// Writes one output as lines of tab-separated columns, a line per feature. The column layout is
// settled before the loop: times alone, start, end and label, or the wider form with values. Label
// text is reduced to a single word so that it cannot break the columns.
std::string labelText(const std::string &label)
{
    std::string out;
    bool space = false;
    for (unsigned char c : label) {
        if (std::isspace(c)) {
            // A gap is only remembered here and written before the next visible character, so
            // leading and trailing space vanish: "  A  min " gives "A_min".
            space = !out.empty();
            continue;
        }
        if (space) out += '_';
        space = false;
        out += char(c);
    }
    return out.empty() ? "-" : out;
}

// One labelled feature is enough to give the whole file three columns, so its lines keep the same
// shape.
bool labelled(const OutputResult &o)
{
    if (OutputKinds::of(o) == OutputKind::Segments) return true;
    if (OutputKinds::isOnsets(o)) return false;
    return std::any_of(o.features.begin(), o.features.end(), [](const auto &f) { return !f.label.empty(); });
}

}

bool takes(const OutputResult &o)
{
    const OutputKind kind = OutputKinds::of(o);
    return kind == OutputKind::Events || kind == OutputKind::Segments;
}

bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &)
{
    const OutputResult &o = *output;
    const bool withLabels = labelled(o);
    std::string line;
    for (const auto &f : o.features) {
        // Abandoning does not count as an error, hence true.
        if (context.abandoned()) return true;
        line = NumberText::seconds(f.timestamp);
        if (context.options.labValues) {
            // Start, end, each value, the label: a column each.
            const Vamp::RealTime end = f.timestamp + (f.hasDuration ? f.duration : Vamp::RealTime::zeroTime);
            line += "\t" + NumberText::seconds(end);
            for (float v : f.values) {
                line += '\t';
                NumberText::appendShortest(line, v);
            }
            if (!f.label.empty()) line += "\t" + labelText(f.label);
        } else if (withLabels) {
            // Without a duration the end equals the start.
            const Vamp::RealTime end = f.timestamp + (f.hasDuration ? f.duration : Vamp::RealTime::zeroTime);
            line += "\t" + NumberText::seconds(end) + "\t" + labelText(f.label);
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return true;
}

}

} // namespace orvanta::extract
