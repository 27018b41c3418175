// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures against signals whose place is known: a sine sweep lands on
// the rows that the frequency axis gives its frequency, clicks on the
// columns that the time axis gives their times, and one outlier of -400 dB
// leaves every other cell's colour as it was.
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "CurveExtremes.h"
#include "FormatSet.h"
#include "GridPicture.h"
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

    Picture draw()
    {
        m_result.outputs = {m_output};
        const std::string version = "test", stem = "sweep", folder = ".";
        const std::vector<Transform> transforms = {m_transform};
        m_result.outputs[0].transform = &transforms[0];
        const ResultContext context{m_result, transforms, version, formats, stem, folder, folder};
        FILE *file = std::tmpfile();
        EXPECT_TRUE(GridPicture::write(file, context, m_result.outputs[0], Canvas::Kind::Png));
        m_layout = GridPicture::layoutOf(context, m_result.outputs[0]);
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
    FormatSet formats = FormatSet::defaults();
    GridPicture::Layout m_layout{};
};

}

TEST_F(Pictures, ASweepLiesOnTheRowsOfItsFrequencies)
{
    // An exponential sweep from 250 Hz to 8 kHz, one bin loud in each frame.
    auto hz = [](size_t frame) { return 250.0 * std::pow(32.0, double(frame) / frames); };
    fill([&](size_t frame, size_t bin) {
        return bin == size_t(std::lround(hz(frame) * block / rate)) ? 0.0f : -60.0f;
    });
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
