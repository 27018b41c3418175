// SPDX-License-Identifier: GPL-2.0-or-later
#include "FastPng.h"

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include <png.h>

namespace orvanta::extract {

namespace {

void append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

void flush(png_structp) {}

// Cairo's pixels are native-endian 32-bit words, premultiplied by alpha:
// PNG wants straight RGB(A) bytes, the alpha only when some pixel is not
// opaque.
std::vector<png_byte> straightRows(cairo_surface_t *image, int width, int height, bool alpha, int &channels)
{
    const int stride = cairo_image_surface_get_stride(image);
    const unsigned char *data = cairo_image_surface_get_data(image);
    auto pixelAt = [&](int x, int y) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, data + size_t(y) * size_t(stride) + size_t(x) * 4, sizeof pixel);
        return pixel;
    };
    bool clear = false;
    for (int y = 0; alpha && !clear && y < height; ++y) {
        for (int x = 0; !clear && x < width; ++x) clear = pixelAt(x, y) >> 24 != 255u;
    }
    channels = clear ? 4 : 3;
    std::vector<png_byte> rows(size_t(width) * size_t(height) * size_t(channels));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = pixelAt(x, y);
            const unsigned a = alpha ? pixel >> 24 : 255u;
            png_byte *out = &rows[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels)];
            for (int c = 0; c < 3; ++c) {
                const unsigned v = (pixel >> (16 - 8 * c)) & 0xffu;
                out[c] = png_byte(a == 0 ? 0 : a == 255 ? v : (v * 255 + a / 2) / a);
            }
            if (clear) out[3] = png_byte(a);
        }
    }
    return rows;
}

// Apart, so that nothing with a destructor lives where libpng may jump.
bool deflated(std::vector<png_bytep> &rows, int width, int height, int channels, std::string &bytes)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &bytes, append, flush);
    // Level 1 without row filters: a colour-mapped grid repeats its
    // colours along a row, which deflate finds as they are; the filters'
    // differences hide them. A fifth smaller and half the CPU of level 1
    // with adaptive filters on a spectrogram's picture.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}

bool FastPng::encode(cairo_surface_t *image, std::string &bytes, std::string &error)
{
    const cairo_format_t format = cairo_image_surface_get_format(image);
    if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) {
        error = "the picture is not 32-bit colour";
        return false;
    }
    cairo_surface_flush(image);
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    int channels = 4;
    std::vector<png_byte> pixels = straightRows(image, width, height, format == CAIRO_FORMAT_ARGB32, channels);
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = &pixels[size_t(y) * size_t(width) * size_t(channels)];
    bytes.clear();
    if (!deflated(rows, width, height, channels, bytes)) {
        error = "cannot encode the picture as PNG";
        return false;
    }
    return true;
}

} // namespace orvanta::extract
