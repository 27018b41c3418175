// SPDX-License-Identifier: GPL-2.0-or-later
#include "OverviewPicture.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "Canvas.h"
#include "CurveExtremes.h"
#include "DurationText.h"
#include "FeatureTime.h"
#include "GridRaster.h"
#include "OverviewBands.h"
#include "PictureAxes.h"
#include "ResultView.h"
#include "Waveform.h"

namespace orvanta::extract {

namespace OverviewPicture {

namespace {

using PictureAxes::Box;
using Kind = OverviewBands::Kind;

// Each band's name stands in the gap above it, outside the plot, so that
// it hides nothing drawn there.
const int left = 96, right = 120, top = 56, bottom = 60, gap = 24, labelAbove = 11;

// A band's plot height in pixels, without the gap above it. layoutOf adds these up, so a change
// here moves the bands below and the picture's height together. The switch has no default, which
// lets a compiler warn of a Kind without a case; the last return serves a value outside the enum.
int heightOf(Kind kind)
{
    switch (kind) {
    case Kind::Waveform:
        return 110;
    case Kind::Grid:
        return 280;
    case Kind::Onsets:
        return 44;
    case Kind::Pitch:
        return 140;
    case Kind::Curve:
        return 90;
    }
    return 90;
}

void label(Canvas &canvas, const Box &band, const std::string &text)
{
    canvas.colour(0.1, 0.1, 0.1);
    // The name sits 11 pixels above the plot, within the 24 pixel gap, or within the top margin
    // for the first band.
    canvas.text(band.x, band.y - labelAbove, text, 11);
}

// A message across an empty band.
void notice(Canvas &canvas, const Box &band, const std::string &text)
{
    canvas.colour(0.35, 0.35, 0.35);
    canvas.text(band.x + band.width / 2, band.y + band.height / 2, text, 11, 0.5);
}

void drawWaveform(Canvas &canvas, const ResultContext &c, const Box &band)
{
    // Asks for as many columns as the plot has pixels, 1384. Positions below are spread by the
    // count that comes back, so fewer columns still fill the band: of 692, the first lies at 0.5 *
    // 1384 / 692 = 1 pixel from the left edge.
    const Waveform w = c.result.waveform.reduced(size_t(band.width));
    const AxisScale amplitude(-1, 1);
    PictureAxes::leftAxis(canvas, amplitude.numberTicks(4), amplitude, band, "amplitude");
    cairo_t *cr = canvas.context();
    cairo_set_source_rgb(cr, 0.18, 0.35, 0.6);
    cairo_set_line_width(cr, 1);
    for (size_t i = 0; i < w.low.size(); ++i) {
        const double x = band.x + (double(i) + 0.5) * band.width / double(w.low.size());
        // Canvas y grows downwards, hence the 1 - position: amplitude 1 lands on the band's top
        // edge. The clamp keeps samples beyond full scale from drawing into the neighbouring
        // bands, as nothing is clipped here.
        const double y0 = band.y + (1 - amplitude.position(std::clamp(w.high[i], -1.0f, 1.0f))) * band.height;
        const double y1 = band.y + (1 - amplitude.position(std::clamp(w.low[i], -1.0f, 1.0f))) * band.height;
        cairo_move_to(cr, x, y0 - 0.5);
        cairo_line_to(cr, x, y1 + 0.5);
    }
    cairo_stroke(cr);
    // Only a file whose header did not tell its length is read twice, and
    // it may be gone by then.
    if (w.low.empty()) notice(canvas, band, "(the audio could not be read again)");
}

// The raster, the bin axis and the time axis must share one scale and one time span, or the labels
// would not match the cells; the colour bar likewise needs the range that coloured the image.
void drawGrid(Canvas &canvas, const ResultContext &c, const OutputResult &o, const AxisScale &time, const Box &band)
{
    const BinAxis bins = ResultView::binsOf(c, o);
    const AxisScale scale = bins.scale(c.options.linearAxis);
    // As many raster cells as the band has pixels, 1384 by 280, so the image is painted without
    // scaling.
    const GridRaster raster = GridRaster::of(o, bins, scale, time, int(band.width), int(band.height));
    const ValueRange range = GridRaster::rangeOf(o, bins.decibels());
    cairo_surface_t *image = raster.image(range);
    cairo_set_source_surface(canvas.context(), image, band.x, band.y);
    cairo_paint(canvas.context());
    // Drops this function's own reference. The cairo context holds another one while the surface
    // is its source, so releasing it after the paint leaves nothing dangling.
    cairo_surface_destroy(image);
    PictureAxes::leftAxis(canvas, PictureAxes::binTicks(bins, scale, PictureAxes::ticksFor(band.height, 36)), scale,
                          band, PictureAxes::binTitle(bins, scale));
    // The bar starts 14 pixels below the band's top, as colourBar writes the unit 12 pixels above
    // the bar. The bar, its ticks and labels lie in the right margin of 120 pixels.
    PictureAxes::colourBar(canvas, range, {band.x + band.width + 20, band.y + 14, 14, band.height - 14},
                           bins.valueUnit());
}

void drawOnsets(Canvas &canvas, const OutputResult &o, const AxisScale &time, const Box &band)
{
    cairo_t *cr = canvas.context();
    cairo_set_source_rgb(cr, 0.8, 0.1, 0.1);
    cairo_set_line_width(cr, 1.5);
    for (const auto &f : o.features) {
        const double x = band.x + time.position(featureSeconds(f.timestamp)) * band.width;
        // Without a clip, an onset outside the time span would be drawn into the margins. One
        // exactly on an edge is kept.
        if (x < band.x || x > band.x + band.width) continue;
        cairo_move_to(cr, x, band.y);
        cairo_line_to(cr, x, band.y + band.height);
    }
    cairo_stroke(cr);
}

// A curve or a pitch: a line, through each pixel column's lowest and
// highest value when there are more values than pixels (a long noisy
// curve drawn whole takes the vector library minutes); pitches as dots.
void drawCurve(Canvas &canvas, const OutputResult &o, const AxisScale &time, const Box &band, bool pitch)
{
    const std::optional<AxisScale> scale = PictureAxes::curveScale(o, pitch);
    // No value can be drawn. The band then keeps its background, time lines, frame and name, which
    // write draws itself.
    if (!scale) return;
    const std::string &unit = o.descriptor.unit;
    const auto ticks = PictureAxes::curveTicks(*scale, band.height);
    PictureAxes::leftAxis(canvas, ticks, *scale, band, unit.empty() ? "value" : unit);
    cairo_t *cr = canvas.context();
    // The clip must end with this band: without the restore below, the later bands, the time axis
    // and the title would be cut to this rectangle.
    cairo_save(cr);
    cairo_rectangle(cr, band.x, band.y, band.width, band.height);
    // The axis may not reach the extreme values, such as decibels far below the greatest, so the
    // line is cut at the band's edge.
    cairo_clip(cr);
    cairo_set_source_rgb(cr, pitch ? 0.55 : 0.1, pitch ? 0.1 : 0.45, pitch ? 0.6 : 0.3);
    cairo_set_line_width(cr, 1.2);
    bool drawing = false;
    std::vector<size_t> drawn(o.features.size());
    // Indices into o.features: 0, 1, 2 and so on for pitches, which takes them all. Curves are
    // limited to 2 * 1384 = 2768 points, a lowest and a highest per pixel column.
    if (pitch) std::iota(drawn.begin(), drawn.end(), size_t(0));
    else drawn = CurveExtremes::of(o, size_t(2 * band.width));
    for (size_t i : drawn) {
        const auto &f = o.features[i];
        // The same test as in PictureAxes::curveScale, so a value left out of the axis is not
        // drawn either. The empty check comes first, as it guards values[0]. Clearing drawing
        // makes the next good value start a new line instead of bridging the gap.
        if (f.values.empty() || !std::isfinite(f.values[0]) || (pitch && !(f.values[0] > 0))) {
            drawing = false;
            continue;
        }
        const double x = band.x + time.position(featureSeconds(f.timestamp)) * band.width;
        const double y = band.y + (1 - scale->position(f.values[0])) * band.height;
        if (pitch) {
            // A dot of 2 by 2 pixels around the point. The dots gather in one path, which is
            // filled after the loop.
            cairo_rectangle(cr, x - 1, y - 1, 2, 2);
        } else if (drawing) {
            cairo_line_to(cr, x, y);
        } else {
            cairo_move_to(cr, x, y);
        }
        drawing = !pitch;
    }
    if (pitch) cairo_fill(cr);
    else cairo_stroke(cr);
    cairo_restore(cr);
}

}

// 1600 - 96 - 120 = 1384. It is defined here because the margins are private to this file.
const int plotWidth = width - left - right;

// Stacks the bands from the top margin downwards. For a waveform and a grid: the waveform at y =
// 56, the grid at 56 + 110 + 24 = 190, and y ends at 190 + 280 + 24 = 494.
Layout layoutOf(const ResultContext &c)
{
    Layout layout;
    double y = top;
    for (const auto &b : OverviewBands::of(c).bands) {
        layout.bands.push_back({double(left), y, double(plotWidth), double(heightOf(b.kind))});
        y += heightOf(b.kind) + gap;
    }
    // The loop adds a gap after the last band too, which is taken back here: 494 - 24 + 60 = 530
    // pixels.
    layout.height = int(y - gap) + bottom;
    return layout;
}

// The unnamed parameter is there for the ResultWriter signature and has no effect. The drawing
// goes to the canvas in memory, and out is first used by finish, whose result and error are passed
// on.
bool write(FILE *out, const ResultContext &c, const OutputResult *, std::string &error)
{
    const OverviewBands view = OverviewBands::of(c);
    // Both lists come from OverviewBands::of on the same context, so index i means the same band
    // in each. Filtering one of them alone would draw bands into the wrong boxes.
    const Layout layout = layoutOf(c);
    Canvas canvas(Canvas::Kind::Png, width, layout.height);
    const AxisScale time = ResultView::timeSpan(c.result);
    for (size_t i = 0; i < view.bands.size(); ++i) {
        const OverviewBands::Band &b = view.bands[i];
        const Box &band = layout.bands[i];
        const double shade = b.kind == Kind::Grid ? 0.12 : 0.98;
        cairo_set_source_rgb(canvas.context(), shade, shade, shade);
        cairo_rectangle(canvas.context(), band.x, band.y, band.width, band.height);
        cairo_fill(canvas.context());
        // The lines go over the background and under the data. A grid band gets none, as drawGrid
        // paints its raster over the whole band afterwards.
        if (b.kind != Kind::Grid) PictureAxes::timeGrid(canvas, time, band);
        switch (b.kind) {
        case Kind::Waveform:
            drawWaveform(canvas, c, band);
            break;
        case Kind::Grid:
            // A band of a kind other than Waveform must carry an output, as it is dereferenced
            // without a check.
            drawGrid(canvas, c, *b.output, time, band);
            break;
        case Kind::Onsets:
            drawOnsets(canvas, *b.output, time, band);
            break;
        case Kind::Pitch:
            drawCurve(canvas, *b.output, time, band, true);
            break;
        case Kind::Curve:
            drawCurve(canvas, *b.output, time, band, false);
            break;
        }
        // Frame and name come after the data, so that lines reaching the band's edge do not cover
        // them.
        PictureAxes::frame(canvas, band);
        label(canvas, band, b.output ? ResultView::outputName(*b.output) : "waveform");
    }
    const Box &last = layout.bands.back();
    // One box around all bands, from the top margin to the last band's bottom. timeAxis takes the
    // bottom edge from y + height: with the waveform and grid above, 56 + 414 = 470.
    PictureAxes::timeAxis(canvas, time, {double(left), double(top), last.width, last.y + last.height - top});
    canvas.colour(0, 0, 0);
    canvas.text(left, 20,
                ResultView::recordingName(c.result) + " \u2014 " + std::to_string(c.result.rate) + " Hz, "
                    + std::to_string(c.result.channels) + (c.result.channels == 1 ? " channel, " : " channels, ")
                    + DurationText::of(c.result.seconds()),
                15, 0, true);
    return canvas.finish(out, error);
}

}

} // namespace orvanta::extract
