// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures against signals whose place is known: a sine sweep lands on
// the rows that the frequency axis gives its frequency, clicks on the
// columns that the time axis gives their times, and one outlier of -400 dB
// leaves every other cell's colour as it was.
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "AxisScale.h"
#include "ColourMap.h"
#include "CurveExtremes.h"
#include "FormatSet.h"
#include "FormatTable.h"
#include "GridDigest.h"
#include "GridPicture.h"
#include "HtmlReport.h"
#include "OverviewBands.h"
#include "OverviewPicture.h"
#include "ResultView.h"
#include "ValueRange.h"

using namespace orvanta::extract;

namespace {

const int rate = 44100;
const size_t block = 2048;
const size_t bins = block / 2;
const size_t frames = 200;
const double step = 512.0 / rate;

struct Picture {
    cairo_surface_t *surface = nullptr;
    Picture() = default;
    Picture(Picture &&other) noexcept : surface(other.surface) { other.surface = nullptr; }
    Picture(const Picture &) = delete;
    ~Picture() { cairo_surface_destroy(surface); }
    uint32_t at(int x, int y) const
    {
        const unsigned char *data = cairo_image_surface_get_data(surface);
        return reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(cairo_image_surface_get_stride(surface)))[x]
               & 0xffffff;
    }
    // The green channel: the colour map rises in it from low to high values.
    int level(int x, int y) const { return int(at(x, y) >> 8 & 0xff); }
};

// The PNG that write puts in a file, decoded.
Picture pictureOf(const std::function<bool(FILE *)> &write)
{
    FILE *file = std::tmpfile();
    EXPECT_TRUE(write(file));
    std::rewind(file);
    Picture p;
    p.surface = cairo_image_surface_create_from_png_stream(
        [](void *closure, unsigned char *data, unsigned int length) {
            return std::fread(data, 1, length, static_cast<FILE *>(closure)) == length ? CAIRO_STATUS_SUCCESS
                                                                                       : CAIRO_STATUS_READ_ERROR;
        },
        file);
    std::fclose(file);
    EXPECT_EQ(cairo_surface_status(p.surface), CAIRO_STATUS_SUCCESS);
    return p;
}

class Pictures : public ::testing::Test
{
protected:
    Pictures()
    {
        m_transform.library = "orvanta-plugins";
        m_transform.plugin = "ovspectrogramfftw";
        m_transform.name = "ovspectrogramfftw";
        m_transform.key = "orvanta-plugins:ovspectrogramfftw";
        m_result.path = "sweep.wav";
        m_result.rate = rate;
        m_result.channels = 1;
        m_result.frames = int64_t(double(frames) * step * rate);
        m_result.blocks = {block};
        m_result.steps = {512};
        m_result.parameters = {{{"minbin", 0.0f}, {"maxbin", -1.0f}}};
        m_output.transform = &m_transform;
        m_output.descriptor.identifier = "magnitude";
        m_output.descriptor.unit = "decibels";
        m_output.descriptor.hasFixedBinCount = true;
        m_output.descriptor.binCount = bins;
    }

    void fill(const std::function<float(size_t frame, size_t bin)> &level)
    {
        m_output.features.assign(frames, {});
        for (size_t i = 0; i < frames; ++i) {
            auto &f = m_output.features[i];
            f.hasTimestamp = true;
            f.timestamp = Vamp::RealTime::fromSeconds(double(i) * step);
            for (size_t b = 0; b < bins; ++b) f.values.push_back(level(i, b));
        }
    }

    // The picture of the grid, as the format of that kind, into a stream;
    // false with the reason.
    bool drawInto(FILE *file, Canvas::Kind kind, std::string &error)
    {
        m_result.outputs = {m_output};
        const std::string version = "test", stem = "sweep", folder = ".";
        const std::vector<Transform> transforms = {m_transform};
        m_result.outputs[0].transform = &transforms[0];
        const ResultContext context{m_result, transforms, version, formats, stem, folder, folder};
        m_layout = GridPicture::layoutOf(context, m_result.outputs[0]);
        const ResultWriter write = kind == Canvas::Kind::Png ? GridPicture::writePng : GridPicture::writeSvg;
        return write(file, context, &m_result.outputs[0], error);
    }

    Picture draw()
    {
        std::string error;
        return pictureOf([&](FILE *file) {
            const bool written = drawInto(file, Canvas::Kind::Png, error);
            EXPECT_TRUE(written) << error;
            return written;
        });
    }

    // The row of a frequency on the logarithmic axis: from the lower edge of
    // bin 1 (its centre over the square root of the next centre's ratio)
    // to the upper edge of the last bin.
    double rowOf(double hz) const
    {
        const double w = double(rate) / block;
        const double low = w / std::sqrt(2.0);
        const double last = double(bins - 1) * w;
        const double high = last * std::sqrt(last / (double(bins - 2) * w));
        return m_layout.plotY + (1 - std::log(hz / low) / std::log(high / low)) * m_layout.plotHeight;
    }

    // The column of a time on the axis from 0 to the end of the analysed audio.
    double columnOf(double seconds) const
    {
        return m_layout.plotX + seconds / (double(m_result.frames) / rate) * m_layout.plotWidth;
    }

    Transform m_transform;
    RecordingResult m_result;
    OutputResult m_output;
    FormatSet formats = FormatTable::defaults();
    GridPicture::Layout m_layout{};
};

}

TEST_F(Pictures, ASweepLiesOnTheRowsOfItsFrequencies)
{
    // An exponential sweep from 250 Hz to 8 kHz, one bin loud in each frame.
    auto hz = [](size_t frame) { return 250.0 * std::pow(32.0, double(frame) / frames); };
    fill(
        [&](size_t frame, size_t bin) { return bin == size_t(std::lround(hz(frame) * block / rate)) ? 0.0f : -60.0f; });
    const Picture p = draw();
    for (size_t frame : {10u, 60u, 110u, 160u, 190u}) {
        const int x = int(columnOf((double(frame) + 0.5) * step));
        int brightest = m_layout.plotY;
        for (int y = m_layout.plotY; y < m_layout.plotY + m_layout.plotHeight; ++y) {
            if (p.level(x, y) > p.level(x, brightest)) brightest = y;
        }
        // Within a bin's height at that frequency, plus a pixel.
        const double exact = double(std::lround(hz(frame) * block / rate)) * rate / block;
        const double binHeight = rowOf(exact - 0.5 * rate / block) - rowOf(exact + 0.5 * rate / block);
        EXPECT_NEAR(brightest, rowOf(exact), binHeight / 2 + 1.5) << frame;
    }
}

TEST_F(Pictures, ClicksLieOnTheColumnsOfTheirTimes)
{
    const std::vector<size_t> clicks = {20, 75, 150};
    fill([&](size_t frame, size_t) {
        return std::find(clicks.begin(), clicks.end(), frame) != clicks.end() ? 0.0f : -100.0f;
    });
    const Picture p = draw();
    const int y = int(rowOf(1000));
    for (size_t click : clicks) {
        const double t = double(click) * step;
        const int expected = int(columnOf(t));
        EXPECT_GT(p.level(expected + 1, y), 200) << click;
        // A frame's spacing to either side is dark again.
        const double spacing = columnOf(step) - columnOf(0);
        EXPECT_LT(p.level(int(expected - spacing - 1), y), 60) << click;
        EXPECT_LT(p.level(int(expected + 2 * spacing + 1), y), 60) << click;
    }
}

TEST_F(Pictures, AnOutlierOfMinus400DecibelsChangesNoOtherCell)
{
    auto level = [](size_t frame, size_t bin) { return float(-50.0 + 40.0 * std::sin(0.05 * double(frame + bin))); };
    fill(level);
    const Picture plain = draw();
    const size_t frame = 100, bin = 300;
    m_output.features[frame].values[bin] = -400.0f;
    const Picture outlier = draw();
    const double w = double(rate) / block;
    const int left = int(columnOf(double(frame) * step)) - 1, right = int(columnOf(double(frame + 1) * step)) + 1;
    const int top = int(rowOf((bin + 1) * w)) - 1, bottom = int(rowOf((double(bin) - 1) * w)) + 1;
    int changed = 0;
    for (int y = 0; y < m_layout.height; ++y) {
        for (int x = 0; x < m_layout.width; ++x) {
            if (plain.at(x, y) == outlier.at(x, y)) continue;
            ++changed;
            EXPECT_TRUE(x >= left && x <= right && y >= top && y <= bottom) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);
}

// Another host's linear power spectrum, bin numbers up, falling by 100 dB
// from bin 0 to the last: its colours follow the decibels, so bin b has the
// map's colour at 1 - b / 1023 (a linear map drew all but the lowest bins
// in its darkest colour), and the colour bar says so.
TEST_F(Pictures, ALinearPowerGridIsColouredByItsDecibels)
{
    m_transform.library = "vamp-example-plugins";
    m_transform.plugin = m_transform.name = "powerspectrum";
    m_output.descriptor.identifier = "powerspectrum";
    m_output.descriptor.unit = "";
    fill([](size_t, size_t bin) { return float(std::pow(10.0, -10.0 * double(bin) / double(bins - 1))); });
    const Picture p = draw();
    ASSERT_EQ(m_layout.plotHeight, int(bins));
    const int x = m_layout.plotX + m_layout.plotWidth / 2;
    std::set<uint32_t> colours;
    for (size_t bin = 0; bin < bins; ++bin) {
        const uint32_t c = p.at(x, m_layout.plotY + int(bins - 1 - bin));
        colours.insert(c);
        const ColourMap::Rgb expected = ColourMap::at(1.0 - double(bin) / double(bins - 1));
        EXPECT_NEAR(int(c >> 16 & 0xff), expected.r, 2) << bin;
        EXPECT_NEAR(int(c >> 8 & 0xff), expected.g, 2) << bin;
        EXPECT_NEAR(int(c & 0xff), expected.b, 2) << bin;
    }
    EXPECT_GT(colours.size(), 200u);
    const ValueRange range = ValueRange::forGrid(m_output.features[0].values, false);
    EXPECT_TRUE(range.powerDecibels);
    EXPECT_NEAR(range.high, 0, 1e-6);
    EXPECT_NEAR(range.low, -100, 1e-6);
    EXPECT_EQ(range.unit("value"), "dB (10\u00b7log10)");
}

// Which values are coloured by their decibels: none below 0 and over half
// below a hundredth of the 99.9th percentile.
TEST(ValueRanges, OnlyValuesSpanningDecadesAreColouredByTheirDecibels)
{
    auto ramp = [](double from, double to) {
        std::vector<float> v;
        for (int i = 0; i <= 1000; ++i) v.push_back(float(from * std::pow(to / from, i / 1000.0)));
        return v;
    };
    EXPECT_TRUE(ValueRange::spansDecades(ramp(1e-8, 1)));  // median 1e-4
    EXPECT_FALSE(ValueRange::spansDecades(ramp(1e-3, 1))); // median 0.0316 of the top
    EXPECT_TRUE(ValueRange::spansDecades(ramp(1e-5, 1)));  // median 0.00316
    std::vector<float> chroma = {0, 0, 0.1f, 0.2f, 0.3f, 1};
    EXPECT_FALSE(ValueRange::spansDecades(chroma));
    std::vector<float> signedValues = ramp(1e-8, 1);
    signedValues[3] = -1e-9f;
    EXPECT_FALSE(ValueRange::spansDecades(signedValues));
    EXPECT_FALSE(ValueRange::spansDecades(std::vector<float>(10, 0.0f))); // silence
    EXPECT_FALSE(ValueRange::forGrid(chroma, false).powerDecibels);
    EXPECT_EQ(ValueRange::forGrid(chroma, false).unit("value"), "value");
}

TEST_F(Pictures, AFullDiskIsNamedWithTheSystemsReason)
{
    // Unbuffered, so that the write itself meets the full device.
    const std::unique_ptr<FILE, int (*)(FILE *)> full(std::fopen("/dev/full", "wb"), std::fclose);
    ASSERT_TRUE(full) << "this test needs /dev/full";
    std::setvbuf(full.get(), nullptr, _IONBF, 0);
    fill([](size_t, size_t) { return 1.0f; });
    for (const Canvas::Kind kind : {Canvas::Kind::Png, Canvas::Kind::Svg}) {
        std::string error;
        EXPECT_FALSE(drawInto(full.get(), kind, error));
        EXPECT_EQ(error, std::strerror(ENOSPC));
    }
}

TEST(ValueRanges, DecibelsReachAHundredBelowTheTopOtherValuesThePercentiles)
{
    std::vector<float> decibels = {-412.0f, -80.0f, -20.0f, 10.0f};
    const ValueRange db = ValueRange::of(decibels, true);
    EXPECT_EQ(db.high, 10.0);
    EXPECT_EQ(db.low, -90.0);
    // 1 … 1001: the 1st percentile is 11, the 99.9th is 1000.
    std::vector<float> counts;
    for (int i = 1; i <= 1001; ++i) counts.push_back(float(i));
    counts.push_back(NAN);
    const ValueRange plain = ValueRange::of(counts, false);
    EXPECT_EQ(plain.low, 11.0);
    EXPECT_EQ(plain.high, 1000.0);
}

// Ticks from near one end of an axis to near the other, at steps of 1, 2,
// 2.5 or 5 times a power of ten, no more than most gaps apart (most + 1
// ticks). A decibel curve from -114 to -2 once had only -100 and -50.
TEST(AxisTicks, NumberTicksReachBothEndsOfTheSpan)
{
    struct Case {
        double low, high;
        int most;
        bool whole;
        std::vector<double> ticks;
    };
    const std::vector<Case> cases = {
        {-114, -2, 3, false, {-100, -75, -50, -25}}, // 20 would give 5 ticks
        {-1, 1, 4, false, {-1, -0.5, 0, 0.5, 1}},
        {-103.2, -3.2, 5, false, {-100, -80, -60, -40, -20}},
        {0, 10, 5, false, {0, 2, 4, 6, 8, 10}},
        {0.2, 4.9, 2, false, {2, 4}}, // 1 would give 4 ticks
        {-0.5, 9.5, 3, false, {0, 2.5, 5, 7.5}},
        {-0.5, 9.5, 3, true, {0, 5}}, // bins: no 2.5
        {1e-6, 3.1e-6, 4, false, {1e-6, 1.5e-6, 2e-6, 2.5e-6, 3e-6}},
    };
    for (const Case &c : cases) {
        const auto ticks = AxisScale(c.low, c.high).numberTicks(c.most, c.whole);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " … " << c.high;
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_NEAR(ticks[i].value, c.ticks[i], 1e-9 * std::fabs(c.ticks[i]) + 1e-15) << c.low << " … " << c.high;
        }
    }
    EXPECT_EQ(AxisScale(-114, -2).numberTicks(3)[1].label, "-75");
    EXPECT_EQ(AxisScale(-1, 1).numberTicks(4)[1].label, "-0.5");
    // A span that is not a number has no ticks (and does not loop).
    EXPECT_TRUE(AxisScale(NAN, 1).numberTicks(3).empty());
}

// The overview names each band outside its plot: a curve drawn along the
// top left corner of its band, where a name once stood on a white box,
// shows in its own colour over its whole length, and the name stands above.
TEST(OverviewPictures, BandNamesHideNoPartOfTheCurves)
{
    Transform transform;
    transform.library = "orvanta-plugins";
    transform.plugin = transform.name = "ovpowercurve";
    RecordingResult result;
    result.path = "falling.wav";
    result.rate = 1000;
    result.channels = 1;
    result.frames = 10000;
    OutputResult curve;
    curve.descriptor.identifier = "power";
    curve.descriptor.hasFixedBinCount = true;
    curve.descriptor.binCount = 1;
    // From the top of the value axis down to its foot over the 10 s.
    for (int i = 0; i <= 1000; ++i) {
        Vamp::Plugin::Feature f;
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::fromSeconds(i * 0.01);
        f.values = {float(1.0 - i / 1000.0)};
        curve.features.push_back(f);
    }
    result.outputs = {curve};
    const std::vector<Transform> transforms = {transform};
    result.outputs[0].transform = &transforms[0];
    const std::string version = "test", stem = "falling", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    const ResultContext context{result, transforms, version, formats, stem, folder, folder};
    std::string error;
    const Picture p = pictureOf([&](FILE *file) { return OverviewPicture::write(file, context, nullptr, error); });
    const auto layout = OverviewPicture::layoutOf(context);
    ASSERT_EQ(layout.bands.size(), 2u); // the waveform (empty here), the curve
    EXPECT_EQ(cairo_image_surface_get_height(p.surface), layout.height);
    const auto &band = layout.bands[1];
    auto rgb = [&](int x, int y) {
        const uint32_t c = p.at(x, y);
        return std::array<int, 3>{int(c >> 16 & 0xff), int(c >> 8 & 0xff), int(c & 0xff)};
    };
    // The curve's colour is a dark green; in each column of the band's top
    // fifth (where it runs at first) its darkest pixel must be that green.
    for (int x = int(band.x) + 4; x < int(band.x) + 160; ++x) {
        int darkest = int(band.y) + 1;
        for (int y = int(band.y) + 1; y < int(band.y + band.height / 5); ++y) {
            const auto c = rgb(x, y), d = rgb(x, darkest);
            if (c[0] + c[1] + c[2] < d[0] + d[1] + d[2]) darkest = y;
        }
        const auto c = rgb(x, darkest);
        EXPECT_LT(c[0], 120) << "column " << x;
        EXPECT_GT(c[1] - c[0], 40) << "column " << x;
    }
    // The name is there, in dark grey in the gap above the band.
    int dark = 0;
    for (int y = int(band.y) - 20; y < int(band.y) - 1; ++y) {
        for (int x = int(band.x); x < int(band.x) + 150; ++x) {
            const auto c = rgb(x, y);
            dark += c[0] < 100 && c[1] < 100 && c[2] < 100;
        }
    }
    EXPECT_GT(dark, 50);
}

TEST(CurveExtremesOf, ALongCurveKeepsEachStretchsLowestAndHighestInTimeOrder)
{
    auto curve = [](const std::vector<float> &firsts) {
        OutputResult o;
        for (float v : firsts) {
            Vamp::Plugin::Feature f;
            f.values = {v};
            o.features.push_back(f);
        }
        return o;
    };
    const float nan = std::nanf("");
    const OutputResult ten = curve({3, 1, 4, 1, 5, 9, 2, 6, nan, 3});
    // Four points at most: two stretches of five. The first's lowest is
    // the first 1 (index 1), its highest the 5 (4); the second's highest
    // comes first, the 9 (5), then its lowest, the 2 (6).
    EXPECT_EQ(CurveExtremes::of(ten, 4), (std::vector<size_t>{1, 4, 5, 6}));
    // As many points as features, or more: all of them.
    EXPECT_EQ(CurveExtremes::of(ten, 10), (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // A stretch of no finite value gives its first feature; one of a
    // single value gives that value once.
    const OutputResult gaps = curve({nan, nan, nan, 7, 7, 7});
    EXPECT_EQ(CurveExtremes::of(gaps, 4), (std::vector<size_t>{0, 3}));
    EXPECT_TRUE(CurveExtremes::of(curve({}), 4).empty());
}

// Of several grids the overview shows a spectrogram in Hz, evenly spaced
// bins before others, then a spectrum of notes, then any grid; the first of
// equals. Which plugin made it does not matter.
TEST(OverviewPictures, TheGridShownIsTheOneWhoseBinsReadBest)
{
    auto grid = [](const char *identifier, std::vector<std::string> names, size_t bins) {
        OutputResult o;
        o.descriptor.identifier = identifier;
        o.descriptor.hasFixedBinCount = true;
        o.descriptor.binCount = bins;
        o.descriptor.binNames = std::move(names);
        Vamp::Plugin::Feature f;
        f.hasTimestamp = true;
        f.values.assign(bins, 1.0f);
        o.features = {f};
        return o;
    };
    auto own = [](const char *plugin, std::map<std::string, float> parameters) {
        Transform t;
        t.library = "orvanta-plugins";
        t.plugin = t.name = plugin;
        t.parameters = std::move(parameters);
        return t;
    };
    Transform foreign;
    foreign.library = "vamp-example-plugins";
    foreign.plugin = foreign.name = "powerspectrum";
    const Transform client = own("ovspectrogramclient", {}), fftw = own("ovspectrogramfftw", {}),
                    host = own("ovspectrogramhost", {}), harmonic = own("ovharmonicspectrum", {}),
                    scape = own("ovpowerscape", {}),
                    interval = own("ovpowerspectrum", {{"scale", 1}, {"minbin", 10}, {"maxbin", 20}});
    const struct {
        std::vector<std::pair<const Transform *, OutputResult>> grids;
        size_t shown;
    } cases[] = {
        {{{&harmonic, grid("spectrogram", {"400:1078", "401:1080"}, 2)}, {&fftw, grid("magnitude", {}, 4)}}, 1},
        {{{&client, grid("magnitude", {}, 4)}, {&fftw, grid("magnitude", {}, 4)}}, 0},
        {{{&interval, grid("spectrogram", {}, 3)}, {&host, grid("magnitude", {}, 4)}}, 1},
        {{{&scape, grid("powerscape", {}, 3)}, {&interval, grid("spectrogram", {}, 3)}}, 1},
        {{{&scape, grid("powerscape", {}, 3)}, {&harmonic, grid("spectrogram", {"400:1078", "401:1080"}, 2)}}, 1},
        {{{&foreign, grid("powerspectrum", {}, 5)}, {&scape, grid("powerscape", {}, 3)}}, 0},
    };
    for (const auto &c : cases) {
        std::vector<Transform> transforms;
        for (const auto &g : c.grids) transforms.push_back(*g.first);
        RecordingResult result;
        result.rate = 44100;
        result.channels = 1;
        result.frames = 44100;
        for (size_t i = 0; i < c.grids.size(); ++i) {
            result.outputs.push_back(c.grids[i].second);
            result.outputs.back().transform = &transforms[i];
            result.blocks.push_back(8);
            result.parameters.push_back(transforms[i].parameters);
        }
        const std::string version = "test", stem = "take", folder = ".";
        const FormatSet formats = FormatTable::defaults();
        const ResultContext context{result, transforms, version, formats, stem, folder, folder};
        const OverviewBands view = OverviewBands::of(context);
        ASSERT_GE(view.bands.size(), 2u);
        EXPECT_EQ(view.bands[1].kind, OverviewBands::Kind::Grid);
        EXPECT_EQ(view.bands[1].output, &result.outputs[c.shown])
            << transforms[0].plugin << " and " << transforms[1].plugin;
    }
}

// Cairo's surface and image numbers count up across the process: a
// picture drawn a second time, or after others, is still the same file.
TEST_F(Pictures, AnSvgDrawnAgainIsTheSameFile)
{
    fill([](size_t frame, size_t bin) { return float(frame + bin); });
    auto svg = [&] {
        char *data = nullptr;
        size_t size = 0;
        FILE *memory = open_memstream(&data, &size);
        std::string error;
        EXPECT_TRUE(drawInto(memory, Canvas::Kind::Svg, error)) << error;
        std::fclose(memory);
        const std::string bytes(data, size);
        std::free(data);
        return bytes;
    };
    const std::string first = svg();
    EXPECT_NE(first.find("id=\"surface1\""), std::string::npos);
    EXPECT_NE(first.find("id=\"image1\""), std::string::npos);
    EXPECT_EQ(svg(), first);
}

namespace {

// A grid reduced as a run reduces it: over the recording's span, in the
// columns of every picture that draws it.
std::shared_ptr<GridDigest> digestOf(const RecordingResult &result, const OutputResult &o)
{
    const std::vector<int> widths{GridPicture::maxColumns, OverviewPicture::plotWidth};
    auto digest = std::make_shared<GridDigest>(o.descriptor.binCount,
                                               ResultView::analysedSpan(result.rate, result.startFrame, result.frames),
                                               widths, uint64_t(o.features.size() * o.descriptor.binCount));
    for (const auto &f : o.features) digest->add(f);
    return digest;
}

std::string bytesOf(const std::function<bool(FILE *)> &write)
{
    FILE *file = std::tmpfile();
    EXPECT_TRUE(write(file));
    std::string bytes;
    std::rewind(file);
    char buffer[65536];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

}

// Feature i of 4 × 4096 is i in every bin, at the middle of its step: each
// of 4096 columns holds four features, 4k … 4k + 3, whose mean is 4k + 1.5;
// of 1384, column k holds those whose index i has floor((i + 0.5) · 1384 /
// 16384) = k. Until the 4097th feature, the features are held as they came.
TEST(GridDigests, EachColumnHoldsTheMeanOfItsFeatures)
{
    const size_t count = 4 * 4096, binCount = 3;
    GridDigest digest(binCount, AxisScale(0, double(count)), {4096, 1384}, count * binCount);
    for (size_t i = 0; i < count; ++i) {
        Vamp::Plugin::Feature f;
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::fromSeconds(double(i) + 0.5);
        f.values = {float(i), float(i), i % 2 ? NAN : float(i)};
        digest.add(f);
        if (i + 1 == 4096) {
            ASSERT_EQ(digest.held().size(), 4096u);
            EXPECT_EQ(digest.held()[4095].values[0], 4095.0f);
            EXPECT_EQ(digest.columns(4096), nullptr);
        }
    }
    EXPECT_TRUE(digest.held().empty());
    EXPECT_EQ(digest.featureCount(), count);
    EXPECT_EQ(digest.columns(800), nullptr);
    const GridDigest::Columns *wide = digest.columns(4096);
    ASSERT_NE(wide, nullptr);
    for (size_t k : {size_t(0), size_t(1), size_t(2000), size_t(4095)}) {
        EXPECT_EQ(wide->features[k], 4u) << k;
        EXPECT_EQ(wide->sums[k * binCount] / wide->count(k, 0), 4.0 * double(k) + 1.5) << k;
        // NaN in every odd feature: the even two remain, 4k and 4k + 2.
        EXPECT_EQ(wide->count(k, 2), 2u) << k;
        EXPECT_EQ(wide->sums[k * binCount + 2], 8.0 * double(k) + 2) << k;
    }
    const GridDigest::Columns *narrow = digest.columns(1384);
    ASSERT_NE(narrow, nullptr);
    for (size_t k : {size_t(0), size_t(700), size_t(1383)}) {
        double sum = 0;
        uint32_t n = 0;
        for (size_t i = 0; i < count; ++i) {
            if (size_t(std::floor((double(i) + 0.5) * 1384 / double(count))) != k) continue;
            sum += double(i);
            ++n;
        }
        EXPECT_EQ(narrow->features[k], n) << k;
        EXPECT_EQ(narrow->sums[k * binCount], sum) << k;
    }
    // 49152 values: a stride of 1, every value and then the greatest.
    const std::vector<float> sample = digest.rangeSample();
    ASSERT_EQ(sample.size(), count * binCount + 1);
    EXPECT_EQ(sample.back(), float(count - 1));
}

// A grid of more features than the pictures have columns is drawn from its
// digest: with values whose sums are exact in any order (small integers),
// the picture, the overview, the page and their colour ranges are the very
// ones the whole grid gives.
TEST_F(Pictures, ALongGridDrawnFromItsDigestIsTheWholeGridsPicture)
{
    const size_t count = 3 * size_t(GridPicture::maxColumns) + 123;
    m_result.frames = int64_t(double(count) * 512);
    m_output.features.assign(count, {});
    for (size_t i = 0; i < count; ++i) {
        auto &f = m_output.features[i];
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::frame2RealTime(long(i * 512), rate);
        for (size_t b = 0; b < bins; ++b) f.values.push_back(float(int((i * 7 + b * 3) % 97) - 120));
    }
    // Three times 2^22 values: the range is taken from every third one.
    ASSERT_EQ(GridDigest::sampleStride(count * bins), 3u);
    const std::string version = "test", stem = "long", folder = ".";
    const std::vector<Transform> transforms = {m_transform};
    auto pictures = [&](const std::shared_ptr<GridDigest> &digest) {
        m_result.outputs = {m_output};
        m_result.outputs[0].transform = &transforms[0];
        m_result.outputs[0].digest = digest;
        const ResultContext context{m_result, transforms, version, formats, stem, folder, folder};
        std::string error;
        const OutputResult *grid = &m_result.outputs[0];
        return std::vector<std::string>{
            bytesOf([&](FILE *f) { return GridPicture::writePng(f, context, grid, error); }),
            bytesOf([&](FILE *f) { return OverviewPicture::write(f, context, nullptr, error); }),
            bytesOf([&](FILE *f) { return HtmlReport::write(f, context, nullptr, error); })};
    };
    const std::vector<std::string> whole = pictures(nullptr);
    const std::shared_ptr<GridDigest> digest = digestOf(m_result, m_output);
    const std::vector<std::string> reduced = pictures(digest);
    // The colour range was made once, by the first picture, and kept: -120 dB
    // to -24, the greatest of (7i + 3b) mod 97 - 120, and 100 dB below it.
    const GridDigest::Range kept = digest->range(true, [] { return GridDigest::Range{0, 1, false}; });
    EXPECT_EQ(kept.high, -24.0);
    EXPECT_EQ(kept.low, -124.0);
    EXPECT_TRUE(whole[0] == reduced[0]) << "the grid's picture differs";
    EXPECT_TRUE(whole[1] == reduced[1]) << "the overview differs";
    // The page's 2048 columns are drawn from pairs of the picture's.
    EXPECT_TRUE(whole[2] == reduced[2]) << "the page differs";
    // The digest is what drew them: a digest of other values changes both.
    OutputResult other = m_output;
    for (auto &f : other.features) f.values.assign(bins, -50.0f);
    const std::vector<std::string> changed = pictures(digestOf(m_result, other));
    EXPECT_FALSE(whole[0] == changed[0]);
    EXPECT_FALSE(whole[1] == changed[1]);
    EXPECT_FALSE(whole[2] == changed[2]);
}
