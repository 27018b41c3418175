// SPDX-License-Identifier: GPL-2.0-or-later
#include "Canvas.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <cairo-svg.h>
#include <fontconfig/fontconfig.h>

namespace orvanta::extract {

namespace {

cairo_status_t append(void *closure, const unsigned char *data, unsigned int length)
{
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Cairo's fonts keep Fontconfig's patterns for the process's life: they
// are released at its exit, after the last picture.
void releaseFontsAtExit()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            cairo_debug_reset_static_data();
            FcFini();
        });
    });
}

// The length of a reference to a numbered surface or image at svg[at]
// ("id=\"surface12" and the like), with its parts; 0 where there is none.
size_t numberedReference(const std::string &svg, size_t at, std::string &reference, std::string &kind,
                         std::string &number)
{
    static const char *const references[] = {"id=\"", "href=\"#", "url(#"};
    static const char *const kinds[] = {"surface", "image"};
    for (const char *r : references) {
        const size_t rl = std::strlen(r);
        if (svg.compare(at, rl, r) != 0) continue;
        for (const char *k : kinds) {
            const size_t kl = std::strlen(k);
            if (svg.compare(at + rl, kl, k) != 0) continue;
            size_t end = at + rl + kl;
            while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
            if (end == at + rl + kl) continue;
            reference = r;
            kind = k;
            number = svg.substr(at + rl + kl, end - at - rl - kl);
            return end - at;
        }
    }
    return 0;
}

// Cairo numbers the surfaces and images of an SVG document from counters
// shared by the whole process, so the same picture drawn after others, or
// on another thread, would name them differently. Each such name is
// renumbered in the order it first appears in the document.
std::string numberedInOrder(const std::string &svg)
{
    std::map<std::string, std::string> renamed; // "surface12" -> "surface1"
    std::map<std::string, int> counts;          // per kind
    std::string out, reference, kind, number;
    out.reserve(svg.size());
    for (size_t i = 0; i < svg.size();) {
        const size_t length =
            svg[i] == 'i' || svg[i] == 'h' || svg[i] == 'u' ? numberedReference(svg, i, reference, kind, number) : 0;
        if (length == 0) {
            out += svg[i++];
            continue;
        }
        auto found = renamed.find(kind + number);
        if (found == renamed.end()) found = renamed.emplace(kind + number, kind + std::to_string(++counts[kind])).first;
        out.append(reference).append(found->second);
        i += length;
    }
    return out;
}

}

Canvas::Canvas(Kind k, int width, int height) : m_kind(k), w(width), m_h(height)
{
    releaseFontsAtExit();
    m_surface = m_kind == Kind::Png ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, m_h)
                                    : cairo_svg_surface_create_for_stream(append, &m_svg, w, m_h);
    m_cr = cairo_create(m_surface);
    cairo_set_source_rgb(m_cr, 1, 1, 1);
    cairo_paint(m_cr);
}

Canvas::~Canvas()
{
    cairo_destroy(m_cr);
    cairo_surface_destroy(m_surface);
}

void Canvas::font(double size, bool bold)
{
    cairo_select_font_face(m_cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(m_cr, size);
}

void Canvas::text(double x, double y, const std::string &line, double size, double align, bool bold, double angle)
{
    cairo_save(m_cr);
    font(size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, line.c_str(), &extents);
    cairo_translate(m_cr, x, y);
    cairo_rotate(m_cr, angle);
    // The digits' height centres the line whatever glyphs it holds.
    cairo_move_to(m_cr, -align * extents.x_advance, size * 0.36);
    cairo_show_text(m_cr, line.c_str());
    cairo_restore(m_cr);
}

double Canvas::textWidth(const std::string &line, double size, bool bold)
{
    cairo_save(m_cr);
    font(size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(m_cr, line.c_str(), &extents);
    cairo_restore(m_cr);
    return extents.x_advance;
}

void Canvas::line(double x0, double y0, double x1, double y1, double width, double grey)
{
    cairo_save(m_cr);
    cairo_set_source_rgb(m_cr, grey, grey, grey);
    cairo_set_line_width(m_cr, width);
    cairo_move_to(m_cr, x0, y0);
    cairo_line_to(m_cr, x1, y1);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

bool Canvas::finishInto(std::string &bytes, std::string &error)
{
    cairo_status_t status;
    if (m_kind == Kind::Png) {
        cairo_surface_flush(m_surface);
        status = cairo_surface_write_to_png_stream(m_surface, append, &bytes);
    } else {
        cairo_surface_finish(m_surface);
        status = cairo_surface_status(m_surface);
        if (status == CAIRO_STATUS_SUCCESS) bytes = numberedInOrder(m_svg);
    }
    if (status != CAIRO_STATUS_SUCCESS)
        error = std::string("cannot encode the picture: ") + cairo_status_to_string(status);
    return status == CAIRO_STATUS_SUCCESS;
}

bool Canvas::finish(FILE *out, std::string &error)
{
    std::string bytes;
    if (!finishInto(bytes, error)) return false;
    // Encoded in memory first, so that a failed write is the stream's,
    // with the system's reason in errno.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size()) return true;
    error = errno ? std::strerror(errno) : "a write failed";
    return false;
}

} // namespace orvanta::extract
