// SPDX-License-Identifier: GPL-2.0-or-later
#include "GridPicture.h"

#include <algorithm>

#include "GridRaster.h"
#include "PictureAxes.h"
#include "ResultView.h"

namespace orvanta::extract {

namespace GridPicture {

namespace {

const int left = 96, right = 130, top = 60, bottom = 64;

int plotHeight(const BinAxis &bins)
{
    if (bins.frequencies()) return 512;
    // Capped before the cast, so that a huge bin count cannot overflow int.
    const int count = int(std::min<size_t>(bins.size(), 1024));
    // Below 256 bins, each bin gets the same whole number of pixels: 12 bins take 21 each, 252 in
    // all, while 200 bins stay at one each.
    return count >= 256 ? count : count * std::max(1, 256 / std::max(1, count));
}

}

bool isGrid(const OutputResult &output) { return output.descriptor.hasFixedBinCount && output.descriptor.binCount > 1; }

Layout layoutOf(const ResultContext &c, const OutputResult &o)
{
    const BinAxis bins = ResultView::binsOf(c, o);
    // 300 features still get 800 columns and 5000 are cut to 4096; between the two limits there is
    // one column per feature.
    const int columns = int(std::clamp<size_t>(o.features.size(), size_t(minColumns), size_t(maxColumns)));
    const int rows = plotHeight(bins);
    return {left, top, columns, rows, left + columns + right, top + rows + bottom};
}

namespace {

bool draw(FILE *out, const ResultContext &c, const OutputResult &o, Canvas::Kind kind, std::string &error)
{
    const Layout layout = layoutOf(c, o);
    const BinAxis bins = ResultView::binsOf(c, o);
    // The raster, the ticks and the axis title share this scale, which keeps the labels beside the
    // bins they name.
    const AxisScale binScale = bins.scale(c.options.linearAxis);
    const AxisScale time = ResultView::timeSpan(c.result);
    Canvas canvas(kind, layout.width, layout.height);
    const PictureAxes::Box plot{double(layout.plotX), double(layout.plotY), double(layout.plotWidth),
                                double(layout.plotHeight)};

    // One cell per unit of the canvas, so the image is painted at the plot's corner without
    // scaling.
    const GridRaster raster = GridRaster::of(o, bins, binScale, time, layout.plotWidth, layout.plotHeight);
    const ValueRange range = GridRaster::rangeOf(o, bins.decibels());
    cairo_surface_t *image = raster.image(range);
    cairo_t *cr = canvas.context();
    // This dark ground shows wherever the raster is clear, that is, where no value falls.
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
    cairo_rectangle(cr, plot.x, plot.y, plot.width, plot.height);
    cairo_fill(cr);
    cairo_set_source_surface(cr, image, plot.x, plot.y);
    cairo_paint(cr);
    // Cairo's source pattern holds its own reference to the surface, so ours can go as soon as the
    // painting is done.
    cairo_surface_destroy(image);
    PictureAxes::frame(canvas, plot);

    PictureAxes::timeAxis(canvas, time, plot);
    PictureAxes::leftAxis(canvas, PictureAxes::binTicks(bins, binScale, PictureAxes::ticksFor(plot.height, 40)),
                          binScale, plot, PictureAxes::binTitle(bins, binScale));
    // The range is the one the image was coloured with, so the bar reads true for it. Its top is
    // lowered by 14 and its height cut by 14, which leaves its foot level with the plot's.
    PictureAxes::colourBar(canvas, range, {plot.x + plot.width + 24, plot.y + 14, 18, plot.height - 14},
                           bins.valueUnit());
    canvas.colour(0, 0, 0);
    canvas.text(plot.x, 18,
                ResultView::recordingName(c.result) + " \u2014 " + ResultView::outputName(o) + " (" + o.descriptor.name
                    + ")",
                15, 0, true);
    canvas.text(plot.x, 40, ResultView::givenSettings(c, o), 12);
    return canvas.finish(out, error);
}

}

bool writePng(FILE *out, const ResultContext &c, const OutputResult *o, std::string &error)
{
    // The output is dereferenced unchecked: callers must not pass null.
    return draw(out, c, *o, Canvas::Kind::Png, error);
}

bool writeSvg(FILE *out, const ResultContext &c, const OutputResult *o, std::string &error)
{
    return draw(out, c, *o, Canvas::Kind::Svg, error);
}

}

} // namespace orvanta::extract
