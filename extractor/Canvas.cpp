// SPDX-License-Identifier: GPL-2.0-or-later
#include "Canvas.h"

#include <cstdlib>
#include <mutex>

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

namespace orvanta::extract {

namespace {

// The closure is the string that grows: the member svg for a vector surface, the caller's bytes
// for a PNG.
cairo_status_t append(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's fonts keep Fontconfig's patterns for the process's life: they
// are released at its exit, after the last picture.
void releaseFontsAtExit()
{
    // Each canvas's constructor comes here, but the exit handler must be registered once. Within
    // it cairo goes first, since its fonts must let go of their patterns before Fontconfig shuts
    // down.
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

}

Canvas::Canvas(Kind k, int width, int height) : kind(k), w(width), h(height)
{
    releaseFontsAtExit();
    // The SVG surface keeps the address of svg and writes to it as it pleases, so the canvas must
    // not move in memory while the surface lives.
    surface = kind == Kind::Png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h)
                                : cairo_svg_surface_create_for_stream(append, &svg, w, h);
    cr = cairo_create(surface);
    // Without this fill the background would be black in a PNG and transparent in an SVG.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
}

Canvas::~Canvas()
{
    // An SVG surface that was not finished still writes its end through append when it is
    // destroyed; svg is there to take it, as members outlive the destructor's body.
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}

void Canvas::font(double size, bool bold)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// The line turns about (x, y), because the translation comes before the rotation. align is the
// share of the line's advance that lies before that point: 0 starts there, 0.5 centres, 1 ends
// there. With an advance of 40, align 0.5 and size 10, the pen starts 20 back and 3.6 down in the
// turned frame.
void Canvas::text(double x, double y, const std::string &line, double size, double align, bool bold, double angle)
{
    cairo_save(cr);
    font(size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, angle);
    // The digits' height centres the line whatever glyphs it holds.
    cairo_move_to(cr, -align * extents.x_advance, size * 0.36);
    cairo_show_text(cr, line.c_str());
    cairo_restore(cr);
}

double Canvas::textWidth(const std::string &line, double size, bool bold)
{
    // Gives the advance, the same measure text() aligns by, not the width of the ink. The save and
    // restore keep the caller's font.
    cairo_save(cr);
    font(size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, line.c_str(), &extents);
    cairo_restore(cr);
    return extents.x_advance;
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, double grey)
{
    cairo_save(cr);
    cairo_set_source_rgb(cr, grey, grey, grey);
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_restore(cr);
}

bool Canvas::finishInto(std::string &bytes)
{
    if (kind == Kind::Png) {
        cairo_surface_flush(surface);
        // The PNG is added to whatever bytes holds, whereas the SVG below replaces it; callers
        // should pass an empty string.
        return cairo_surface_write_to_png_stream(surface, append, &bytes) == CAIRO_STATUS_SUCCESS;
    }
    // The SVG is complete only once its surface is finished, so this must come before svg is
    // copied, and nothing can be drawn afterwards.
    cairo_surface_finish(surface);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    bytes = svg;
    return true;
}

bool Canvas::finish(FILE *out)
{
    std::string bytes;
    if (!finishInto(bytes)) return false;
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
}

} // namespace orvanta::extract
