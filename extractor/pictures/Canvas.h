// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CANVAS_H
#define ORVANTA_CANVAS_H

#include <cstdio>
#include <string>

#include <cairo.h>

namespace orvanta::extract {

// A picture drawn with Cairo, encoded as PNG or SVG when finished. Text is
// set in DejaVu Sans.
class Canvas
{
public:
    enum class Kind { Png, Svg };

    Canvas(Kind kind, int width, int height);
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    cairo_t *context() { return m_cr; }
    int width() const { return w; }
    int height() const { return m_h; }

    // Text at (x, y): align 0 puts its left end there, 0.5 its middle,
    // 1 its right end; y is the middle of the text's height. Angle in
    // radians, counter-clockwise (-pi/2 reads upwards).
    void text(double x, double y, const std::string &line, double size, double align = 0, bool bold = false,
              double angle = 0);
    double textWidth(const std::string &line, double size, bool bold = false);
    void line(double x0, double y0, double x1, double y1, double width, double grey);
    void colour(double r, double g, double b) { cairo_set_source_rgb(m_cr, r, g, b); }

    // Encodes the picture into out; false with the reason when Cairo or
    // the stream failed (the system's words for a failed write).
    bool finish(FILE *out, std::string &error);
    // The PNG encoding of a picture as bytes (for pages that embed it);
    // false with Cairo's reason.
    bool finishInto(std::string &bytes, std::string &error);

private:
    void font(double size, bool bold);

    Kind m_kind;
    int w, m_h;
    std::string m_svg;
    cairo_surface_t *m_surface = nullptr;
    cairo_t *m_cr = nullptr;
};

} // namespace orvanta::extract

#endif
