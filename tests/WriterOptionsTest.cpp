// SPDX-License-Identifier: GPL-2.0-or-later
// The choices scripts make about CSV and lab files: the separator, digits,
// times in frames, end times, filled-in durations, lab lines with values.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "CsvFormat.h"
#include "FormatTable.h"
#include "LabFormat.h"
#include "WriterOptions.h"

using namespace orvanta::extract;

namespace {

// A negative duration, the default, means the feature has none, while 0 still sets hasDuration.
// The timestamp is always set.
Vamp::Plugin::Feature at(double seconds, std::vector<float> values, const std::string &label = "", double duration = -1)
{
    Vamp::Plugin::Feature f;
    f.hasTimestamp = true;
    f.timestamp = Vamp::RealTime::fromSeconds(seconds);
    f.values = std::move(values);
    f.label = label;
    if (duration >= 0) {
        f.hasDuration = true;
        f.duration = Vamp::RealTime::fromSeconds(duration);
    }
    return f;
}

using Writer = bool (*)(FILE *, const ResultContext &, const OutputResult *, std::string &);

// What a writer gives for one output of a 4 s recording at 10 Hz.
std::string written(Writer write, const OutputResult &output, const WriterOptions &options)
{
    RecordingResult result;
    // These two numbers fix the expected texts: a time in seconds times 10 is its frame, and a
    // last feature without a duration can be filled up to frame 40.
    result.rate = 10;
    result.frames = 40;
    const std::vector<Transform> transforms;
    const std::string version = "test", stem = "take", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    ResultContext context{result, transforms, version, formats, stem, folder, folder};
    // The options are set after the context is built, as the initialiser list does not name them.
    context.options = options;
    char *memory = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&memory, &size);
    std::string error;
    EXPECT_TRUE(write(stream, context, &output, error)) << error;
    // The stream must be closed before its buffer is read: only a flush or close brings memory and
    // size up to date. The buffer then belongs to the caller, who frees it below.
    std::fclose(stream);
    std::string text(memory, size);
    std::free(memory);
    return text;
}

}

TEST(WriterOptions, CsvLayoutsAsAskedFor)
{
    OutputResult o;
    o.descriptor.identifier = "curve";
    // 1/3 as a float is 0.3333333432674408; the label holds the separators.
    o.features = {at(0, {1.0f / 3}), at(1, {2}, "a;b,c"), at(3.5, {10, -0.25f})};
    // Builds options that differ from the defaults only in what the given setter changes, so each
    // case names just the choice it tests.
    const auto options = [](auto set) {
        WriterOptions w;
        set(w);
        return w;
    };
    const struct {
        const char *what;
        WriterOptions options;
        std::string expected;
    } cases[] = {
        {"as by default", WriterOptions(), "0.000000000,0.33333334\n1.000000000,2,\"a;b,c\"\n3.500000000,10,-0.25\n"},
        {"separator", options([](WriterOptions &w) { w.csvSeparator = ';'; }),
         "0.000000000;0.33333334\n1.000000000;2;\"a;b,c\"\n3.500000000;10;-0.25\n"},
        {"tab", options([](WriterOptions &w) { w.csvSeparator = '\t'; }),
         "0.000000000\t0.33333334\n1.000000000\t2\ta;b,c\n3.500000000\t10\t-0.25\n"},
        {"digits", options([](WriterOptions &w) { w.csvDigits = 3; }),
         "0.000000000,0.333\n1.000000000,2,\"a;b,c\"\n3.500000000,10,-0.25\n"},
        // 3.5 s at 10 Hz is frame 35.
        {"frames", options([](WriterOptions &w) { w.csvSampleTiming = true; }),
         "0,0.33333334\n10,2,\"a;b,c\"\n35,10,-0.25\n"},
        // Instants end where they start.
        {"end times", options([](WriterOptions &w) { w.csvEndTimes = true; }),
         "0.000000000,0.000000000,0.33333334\n1.000000000,1.000000000,2,\"a;b,c\"\n3.500000000,3.500000000,10,-0.25\n"},
        // Each lasts until the next; the last until the end at 4 s.
        {"filled", options([](WriterOptions &w) { w.csvFillEnds = true; }),
         "0.000000000,1.000000000,0.33333334\n1.000000000,2.500000000,2,\"a;b,c\"\n3.500000000,0.500000000,10,-0.25\n"},
        {"filled in frames", options([](WriterOptions &w) { w.csvFillEnds = w.csvSampleTiming = true; }),
         "0,10,0.33333334\n10,25,2,\"a;b,c\"\n35,5,10,-0.25\n"},
        {"filled end times in frames",
         options([](WriterOptions &w) { w.csvFillEnds = w.csvEndTimes = w.csvSampleTiming = true; }),
         "0,10,0.33333334\n10,35,2,\"a;b,c\"\n35,40,10,-0.25\n"},
    };
    // The label is quoted only where it holds the separator in use: with a comma or a semicolon it
    // is, with a tab it stands bare. Three digits shorten 0.33333334 to 0.333 but leave the times
    // at nine decimals. Filling gives a duration in the second column, 2.5 for the feature at 1 s
    // since the next starts at 3.5; asking for end times as well turns that column into the end,
    // so in frames 25 becomes 35.
    for (const auto &c : cases) EXPECT_EQ(written(CsvFormat::write, o, c.options), c.expected) << c.what;

    // A duration of its own is kept when durations are filled in.
    OutputResult notes;
    notes.descriptor.identifier = "notes";
    notes.descriptor.hasDuration = true;
    // The first note stops at 0.5 s though the next starts at 2 s, so filling over its own
    // duration would show as 2 instead of 0.5.
    notes.features = {at(0, {60}, "", 0.5), at(2, {62}, "", 1)};
    EXPECT_EQ(written(CsvFormat::write, notes, options([](WriterOptions &w) { w.csvFillEnds = true; })),
              "0.000000000,0.500000000,60\n2.000000000,1.000000000,62\n");
    // End times add the duration to the start: the second note runs from 2 s for 1 s and ends at
    // 3.
    EXPECT_EQ(written(CsvFormat::write, notes, options([](WriterOptions &w) { w.csvEndTimes = true; })),
              "0.000000000,0.500000000,60\n2.000000000,3.000000000,62\n");
}

TEST(WriterOptions, LabLinesWithValuesAndLabels)
{
    OutputResult o;
    o.descriptor.identifier = "notes";
    o.descriptor.hasDuration = true;
    // The first feature has a duration, a label and two values; the second has one value only.
    // Without a duration it ends where it starts, even though the descriptor announces durations.
    o.features = {at(0.5, {440, 0.5f}, "A 4", 0.25), at(1, {220})};
    WriterOptions w;
    // The space in "A 4" becomes an underscore, and a missing label is written as "-".
    EXPECT_EQ(written(LabFormat::write, o, w), "0.500000000\t0.750000000\tA_4\n1.000000000\t1.000000000\t-\n");
    // Values go between the end time and the label, one tab-separated field each. The line without
    // a label then ends after its value, with no "-".
    w.labValues = true;
    EXPECT_EQ(written(LabFormat::write, o, w),
              "0.500000000\t0.750000000\t440\t0.5\tA_4\n1.000000000\t1.000000000\t220\n");
}

TEST(WriterOptions, OnlyChosenOptionsEnterTheFingerprint)
{
    // Options left at their defaults add nothing, so the text is empty.
    EXPECT_EQ(WriterOptions().fingerprintText(), "");
    WriterOptions w;
    w.csvSeparator = ';';
    w.csvDigits = 6;
    w.labValues = true;
    // Each chosen option adds its name with a space in front, followed by its value if it has one;
    // the switch lab-values stands alone.
    EXPECT_EQ(w.fingerprintText(), " csv-separator ; csv-digits 6 lab-values");
}
