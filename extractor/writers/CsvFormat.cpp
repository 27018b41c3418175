// SPDX-License-Identifier: GPL-2.0-or-later
#include "CsvFormat.h"

#include <cstdio>

#include "NumberText.h"

namespace orvanta::extract {

namespace CsvFormat {

// Builds one line of text per feature and writes it before starting the next, so memory does not
// grow with the output. write decides once whether there is a second time column, then appends the
// time, that column, the values and the label, with the helpers choosing between seconds and
// frames and between shortest and fixed-precision numbers. Only labels pass through field, since
// the other columns are numbers.
std::string field(const std::string &text, char separator)
{
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    // Spaces at either end also force quotes, as some readers trim them from bare fields.
    const bool plain = text.find_first_of(special) == std::string::npos
                       && (text.empty() || (text.front() != ' ' && text.back() != ' '));
    if (plain) return text;
    std::string quoted = "\"";
    for (char c : text) {
        // A quote inside is doubled: 5" disc becomes "5"" disc".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

// A time or a duration: seconds, or frames at the recording's rate.
void appendTime(std::string &line, const Vamp::RealTime &t, const WriterOptions &w, int rate)
{
    if (!w.csvSampleTiming) {
        line += NumberText::seconds(t);
        return;
    }
    line += std::to_string(Vamp::RealTime::realTime2Frame(t, unsigned(rate)));
}

void appendValue(std::string &line, float v, const WriterOptions &w)
{
    if (w.csvDigits <= 0) {
        NumberText::appendShortest(line, v);
        return;
    }
    char text[64];
    // The digits are significant ones, not decimals: with 3, 0.012345 gives 0.0123.
    std::snprintf(text, sizeof text, "%.*g", w.csvDigits, double(v));
    line += text;
}

// How long feature i lasts: its duration, or with --csv-fill-ends, for one
// without, the time to the next feature (the last one's to the end).
Vamp::RealTime durationOf(const OutputResult &o, size_t i, const WriterOptions &w, const Vamp::RealTime &end)
{
    const auto &f = o.features[i];
    // A feature's own duration wins even when ends are filled in.
    if (f.hasDuration || !w.csvFillEnds) return f.hasDuration ? f.duration : Vamp::RealTime::zeroTime;
    const Vamp::RealTime until = i + 1 < o.features.size() ? o.features[i + 1].timestamp : end;
    // Features that share a time or run backwards get zero instead of a negative duration.
    return until > f.timestamp ? until - f.timestamp : Vamp::RealTime::zeroTime;
}

}

bool write(FILE *out, const ResultContext &context, const OutputResult *of, std::string &)
{
    const OutputResult &output = *of;
    const WriterOptions &w = context.options;
    // A missing rate becomes 1, so that the frame conversion has a positive rate to work with.
    const int rate = context.result.rate > 0 ? int(context.result.rate) : 1;
    const Vamp::RealTime end = Vamp::RealTime::fromSeconds(context.result.endSeconds());
    // Settled for the whole output, not per feature, so that the values start in the same column
    // on every line.
    const bool durations = output.descriptor.hasDuration || w.csvFillEnds || w.csvEndTimes;
    const char sep = w.csvSeparator;
    std::string line;
    for (size_t i = 0; i < output.features.size(); ++i) {
        // Abandoning is not a failure: the lines already written stay and no error is set.
        if (context.abandoned()) return true;
        const auto &f = output.features[i];
        line.clear();
        appendTime(line, f.timestamp, w, rate);
        if (durations) {
            line += sep;
            const Vamp::RealTime duration = durationOf(output, i, w, end);
            if (w.csvSampleTiming && !w.csvEndTimes) {
                // In frames a duration runs from the start's frame to the
                // end's, so that features that meet share a frame.
                const long first = Vamp::RealTime::realTime2Frame(f.timestamp, unsigned(rate));
                // At 10 frames a second, a start of 0.26 s and a duration of 0.28 s run from frame
                // 2 to frame 5, giving 3; the duration converted alone would give 2.
                line += std::to_string(Vamp::RealTime::realTime2Frame(f.timestamp + duration, unsigned(rate)) - first);
            } else {
                appendTime(line, w.csvEndTimes ? f.timestamp + duration : duration, w, rate);
            }
        }
        for (float v : f.values) {
            line += sep;
            appendValue(line, v, w);
        }
        // An unlabelled feature gets no trailing separator, so its line has one field fewer.
        if (!f.label.empty()) line += sep + field(f.label, sep);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), out);
    }
    return true;
}

}

} // namespace orvanta::extract
