// SPDX-License-Identifier: GPL-2.0-or-later
#include "CsvFormat.h"

#include "NumberText.h"

namespace orvanta::extract {

namespace CsvFormat {

std::string field(const std::string &text)
{
    const bool plain = text.find_first_of(",\"\r\n") == std::string::npos
                       && (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

bool write(FILE *out, const ResultContext &context, const OutputResult *of, std::string &)
{
    const OutputResult &output = *of;
    const bool durations = output.descriptor.hasDuration;
    std::string line;
    for (const auto &f : output.features) {
        if (context.abandoned()) return true;
        line = NumberText::seconds(f.timestamp);
        if (durations) line += "," + NumberText::seconds(f.hasDuration ? f.duration : Vamp::RealTime::zeroTime);
        for (float v : f.values) {
            line += ',';
            NumberText::appendShortest(line, v);
        }
        if (!f.label.empty()) line += "," + field(f.label);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return true;
}

}

} // namespace orvanta::extract
