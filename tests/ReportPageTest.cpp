// SPDX-License-Identifier: GPL-2.0-or-later
// A recording's page as the extractor writes it: the lengths a reader
// sees, rounded to the hundredth of a second, the colour scale beside its
// grid and the value axes of its curves, worked out by hand; and the
// script and style a run puts beside its pages; the pictures it embeds.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ColourMap.h"
#include "DurationText.h"
#include "FastPng.h"
#include "ExtractorFixture.h"
#include "FormatSet.h"
#include "FormatTable.h"
#include "HtmlReport.h"

using namespace orvanta::extract;
using nlohmann::json;

TEST(DurationTexts, LengthsReadToTheHundredthOfASecond)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {26.901768707482994, "26.90 s"}, // 1186368 frames at 44100 Hz
        {0, "0.00 s"},
        {0.004, "0.00 s"},
        {10, "10.00 s"},
        {59.994, "59.99 s"},
        {59.996, "1:00.00"}, // rounded before it is split
        {266.9, "4:26.90"},
        {3599.999, "1:00:00.00"},
        {3723.456, "1:02:03.46"},
        {36000, "10:00:00.00"},
    };
    for (const auto &[seconds, text] : cases) EXPECT_EQ(DurationText::of(seconds), text) << seconds;
    EXPECT_EQ(DurationText::of(NAN), "nan s");
}

namespace {

Vamp::Plugin::Feature feature(double seconds, std::vector<float> values)
{
    Vamp::Plugin::Feature f;
    f.hasTimestamp = true;
    f.timestamp = Vamp::RealTime::fromSeconds(seconds);
    f.values = std::move(values);
    return f;
}

// The page's text, and the data its script draws.
struct Page {
    std::string html;
    json data;
};

Page pageOf(const RecordingResult &result, const std::vector<Transform> &transforms)
{
    const std::string version = "test", stem = "take", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    const ResultContext context{result, transforms, version, formats, stem, folder, folder};
    FILE *file = std::tmpfile();
    std::string error;
    EXPECT_TRUE(HtmlReport::write(file, context, nullptr, error)) << error;
    Page page;
    std::rewind(file);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) page.html.append(buffer, n);
    std::fclose(file);
    const std::string open = "<script type=\"application/json\" id=\"report-data\">";
    const size_t from = page.html.find(open) + open.size();
    page.data = json::parse(page.html.substr(from, page.html.find("</script>", from) - from));
    return page;
}

std::vector<double> tickValues(const json &ticks)
{
    std::vector<double> values;
    for (const auto &t : ticks) values.push_back(t[0].get<double>());
    return values;
}

class ReportPages : public ::testing::Test
{
protected:
    ReportPages()
    {
        m_transforms.resize(2);
        m_transforms[0].library = m_transforms[1].library = "orvanta-plugins";
        m_transforms[0].plugin = m_transforms[0].name = "ovspectrogramfftw";
        m_transforms[1].plugin = m_transforms[1].name = "ovpowercurve";
        for (Transform &t : m_transforms) t.key = t.library + ":" + t.plugin;
        m_result.path = "take.wav";
        m_result.rate = 44100;
        m_result.channels = 2;
        m_result.frames = 1186368;
        m_result.blocks = {32, 1024};
        m_result.steps = {32, 512};
        m_result.parameters = {{{"minbin", 0.0f}, {"maxbin", -1.0f}}, {}};
        // A spectrogram whose greatest value is 0 dB, and a power curve that
        // rises from -60 to -10 dB.
        OutputResult grid;
        grid.descriptor.identifier = "magnitude";
        grid.descriptor.unit = "decibels";
        grid.descriptor.hasFixedBinCount = true;
        grid.descriptor.binCount = 16;
        OutputResult curve;
        curve.descriptor.identifier = "smoothpower";
        curve.descriptor.unit = "dB";
        curve.descriptor.hasFixedBinCount = true;
        curve.descriptor.binCount = 1;
        for (int i = 0; i <= 100; ++i) {
            std::vector<float> bins;
            for (int b = 0; b < 16; ++b) bins.push_back(-float((b + i) % 50));
            grid.features.push_back(feature(i * 0.25, bins));
            curve.features.push_back(feature(i * 0.25, {float(-60 + i * 0.5)}));
        }
        m_result.outputs = {grid, curve};
        m_result.outputs[0].transform = &m_transforms[0];
        m_result.outputs[1].transform = &m_transforms[1];
    }

    const json &band(const json &data, const std::string &kind)
    {
        for (const auto &b : data["bands"]) {
            if (b["kind"] == kind) return b;
        }
        ADD_FAILURE() << "no " << kind << " band";
        return data;
    }

    std::vector<Transform> m_transforms;
    RecordingResult m_result;
};

}

TEST_F(ReportPages, TheLengthIsRoundedWhereAReaderSeesIt)
{
    const Page page = pageOf(m_result, m_transforms);
    EXPECT_NE(page.html.find("take.wav, 44100 Hz, 2 channels, 26.90 s. "), std::string::npos);
    EXPECT_NE(page.html.find("<tr><th>duration</th><td>26.90 s</td></tr>"), std::string::npos);
    // The index's row keeps the exact length.
    EXPECT_NE(page.html.find("\"duration\":26.901768707482994"), std::string::npos);
    // Nor anywhere else a reader sees (the plots' data holds times to the
    // microsecond).
    const size_t html = page.html.find("<html"), data = page.html.find("id=\"report-data\"");
    EXPECT_EQ(page.html.substr(html, data - html).find("26.9017"), std::string::npos);
}

// The colour scale spans the 100 dB below the greatest value, ticked at
// steps of 25 (20 would give six ticks where five fit), in the map's
// colours from its foot up.
TEST_F(ReportPages, TheGridHasAColourScale)
{
    const Page page = pageOf(m_result, m_transforms);
    const json &colours = band(page.data, "grid")["colours"];
    ASSERT_TRUE(colours.is_object());
    EXPECT_EQ(colours["low"], -100.0);
    EXPECT_EQ(colours["high"], 0.0);
    EXPECT_EQ(colours["unit"], "dB");
    EXPECT_EQ(tickValues(colours["ticks"]), (std::vector<double>{-100, -75, -50, -25, 0}));
    const ColourMap::Rgb foot = ColourMap::at(0), top = ColourMap::at(1);
    char first[16], last[16];
    std::snprintf(first, sizeof first, "#%02x%02x%02x 0%%", foot.r, foot.g, foot.b);
    std::snprintf(last, sizeof last, "#%02x%02x%02x 100%%", top.r, top.g, top.b);
    const std::string gradient = colours["gradient"];
    EXPECT_EQ(gradient.rfind("linear-gradient(to top, ", 0), 0u);
    EXPECT_NE(gradient.find(first), std::string::npos) << gradient;
    EXPECT_NE(gradient.find(last), std::string::npos) << gradient;
}

// The curve's axis as the overview draws it: from -60 to -10 dB, 6% of the
// span beyond each end (-63 … -7), ticked at -60, -40 and -20 (10 would give
// six ticks where four fit).
TEST_F(ReportPages, ACurvesAxisTicksAcrossItsRange)
{
    const Page page = pageOf(m_result, m_transforms);
    const json &axis = band(page.data, "curve")["axis"];
    ASSERT_TRUE(axis.is_object());
    EXPECT_NEAR(axis["low"].get<double>(), -63, 1e-9);
    EXPECT_NEAR(axis["high"].get<double>(), -7, 1e-9);
    EXPECT_EQ(axis["log"], false);
    EXPECT_EQ(tickValues(axis["ticks"]), (std::vector<double>{-60, -40, -20}));
    EXPECT_EQ(axis["ticks"][0][1], "-60");
}

// What the pages load from the report folder is extractor/report/page/ as it is
// in the source tree, every file of it, byte for byte.
TEST(ReportFolder, HoldsTheReportFilesAsTheSourceHasThem)
{
    using namespace ExtractorFixture;
    ScratchFolder scratch;
    writeAudio(scratch / "take.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(0.5, 44100, 1));
    const Outcome run = extract(
        {"-q", "-t", "ovpowercurve:smoothpower", "--formats", "html", "-o", scratch / "out", scratch / "take.wav"},
        {"env", std::string("VAMP_PATH=") + ORVANTA_PLUGIN_DIR});
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path source = fs::path(ORVANTA_SOURCE_DIR) / "extractor" / "report" / "page";
    const fs::path written = scratch.path / "out" / ".orvanta-report";
    std::set<std::string> names;
    for (const auto &entry : fs::directory_iterator(source)) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"report.css", "report.js"}));
    for (const std::string &name : names) {
        const std::string bytes = contents(source / name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_EQ(contents(written / name), bytes) << name;
    }
    const std::string page = contents(scratch.path / "out" / "take.html");
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\".orvanta-report/report.css\">"), std::string::npos) << page;
    EXPECT_NE(page.find("<script src=\".orvanta-report/report.js\"></script>"), std::string::npos) << page;
}

namespace {

// A picture's pixels as Cairo reads them back: premultiplied ARGB words.
std::vector<uint32_t> pixelsOf(cairo_surface_t *image)
{
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    const int stride = cairo_image_surface_get_stride(image);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = 0;
            std::memcpy(&p, cairo_image_surface_get_data(image) + y * stride + x * 4, sizeof p);
            pixels.push_back(p);
        }
    }
    return pixels;
}

cairo_surface_t *decoded(const std::string &png)
{
    struct Reader {
        const std::string &bytes;
        size_t at;
    } reader{png, 0};
    return cairo_image_surface_create_from_png_stream(
        [](void *closure, unsigned char *data, unsigned int length) {
            auto *r = static_cast<Reader *>(closure);
            if (r->at + length > r->bytes.size()) return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes.data() + r->at, length);
            r->at += length;
            return CAIRO_STATUS_SUCCESS;
        },
        &reader);
}

}

// The page's pictures, deflated fast, read back as the very pixels drawn:
// opaque ones as RGB, and with a clear pixel (a grid's NaN) as RGBA.
TEST(FastPngs, ReadBackAsThePixelsDrawn)
{
    for (const bool withClear : {false, true}) {
        cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 37, 5);
        const int stride = cairo_image_surface_get_stride(image);
        unsigned char *data = cairo_image_surface_get_data(image);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 37; ++x) {
                const uint32_t p = 0xff000000u | uint32_t(x * 7) << 16 | uint32_t(y * 50) << 8 | uint32_t(x ^ y);
                std::memcpy(data + y * stride + x * 4, &p, sizeof p);
            }
        }
        if (withClear) std::memset(data + 2 * stride + 3 * 4, 0, 4);
        cairo_surface_mark_dirty(image);
        std::string png, error;
        ASSERT_TRUE(FastPng::encode(image, png, error)) << error;
        // Colour type at byte 25 of the header: 2 is RGB, 6 RGBA.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(int(png[25]), withClear ? 6 : 2);
        cairo_surface_t *back = decoded(png);
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(pixelsOf(back), pixelsOf(image)) << withClear;
        cairo_surface_destroy(back);
        cairo_surface_destroy(image);
    }
    cairo_surface_t *grey = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
    std::string png, error;
    EXPECT_FALSE(FastPng::encode(grey, png, error));
    EXPECT_EQ(error, "the picture is not 32-bit colour");
    cairo_surface_destroy(grey);
}
