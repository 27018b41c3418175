/*
 * Draws a grid output as an 8-bit RGB PNG. write() chooses the picture's size from the numbers of
 * features and bins, averages the values into cells, scales the cells' range to 0..1, turns each
 * into a colour and passes the rows to libpng from the top down. A cell without a finite value
 * travels as NaN and ends up black.
 */
#include "PngPicture.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <png.h>

namespace PngPicture {

namespace {

struct Rgb {
    unsigned char r, g, b;
};

// Eleven evenly spaced stops of a perceptually uniform map.
const Rgb stops[] = {{68, 1, 84},    {72, 40, 120},  {62, 74, 137},  {49, 104, 142}, {38, 130, 142}, {31, 158, 137},
                     {53, 183, 121}, {109, 205, 89}, {180, 222, 44}, {216, 226, 25}, {253, 231, 37}};

Rgb colour(double t)
{
    // Written as a negation so that NaN also becomes 0; converting NaN to int below would be
    // undefined.
    if (!(t >= 0)) t = 0;
    if (t > 1) t = 1;
    const double at = t * 10;
    // At t = 1 the index would be 10 and stops[i + 1] would lie past the end. Held at 9, it gives
    // f = 1 and so the last stop. For t = 0.25, at is 2.5, halfway between stops 2 and 3.
    const int i = std::min(9, int(at));
    const double f = at - i;
    auto mix = [f](unsigned char a, unsigned char b) { return (unsigned char)(std::lround(a + (b - a) * f)); };
    return {mix(stops[i].r, stops[i + 1].r), mix(stops[i].g, stops[i + 1].g), mix(stops[i].b, stops[i + 1].b)};
}

// The grid averaged into width × height cells (row 0 at the top).
std::vector<double> cells(const OutputResult &o, int width, int height, int bins)
{
    const size_t count = o.features.size();
    std::vector<double> sum(size_t(width) * size_t(height), 0.0);
    std::vector<int> n(sum.size(), 0);
    for (size_t x = 0; x < count; ++x) {
        // With 10000 features and 4096 columns, feature 9999 falls in column 4095, the last. When
        // no shrinking is needed, width equals count and each feature has its own column.
        const int column = int(x * size_t(width) / count);
        const auto &values = o.features[x].values;
        // A feature may hold fewer values than the descriptor says; the cells it does not reach
        // get nothing from it.
        for (int b = 0; b < bins && b < int(values.size()); ++b) {
            const float v = values[size_t(b)];
            if (!std::isfinite(v)) continue;
            // Counted from the bottom: with 4096 bins in 2048 rows, bins 0 and 1 share row 2047.
            const int row = height - 1 - int(long(b) * height / bins);
            const size_t cell = size_t(row) * size_t(width) + size_t(column);
            sum[cell] += v;
            ++n[cell];
        }
    }
    for (size_t i = 0; i < sum.size(); ++i) sum[i] = n[i] ? sum[i] / n[i] : NAN;
    return sum;
}

// libpng reports errors by longjmp: only plain data lives in this frame.
bool encode(FILE *out, int width, int height, const unsigned char *pixels)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // An error in any libpng call below jumps back here, with setjmp returning nonzero, so this
    // branch frees the structs for both kinds of failure.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) png_write_row(png, pixels + size_t(y) * size_t(width) * 3);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}

bool isGrid(const OutputResult &output)
{
    return output.descriptor.hasFixedBinCount && output.descriptor.binCount > 1;
}

bool write(FILE *out, const OutputResult &o)
{
    // The cap keeps the count within an int; bins beyond it are not drawn.
    const int bins = int(std::min<size_t>(o.descriptor.binCount, 1u << 20));
    // At least one column, so an output without features still gives a valid picture, all black.
    const int width = int(std::max<size_t>(1, std::min<size_t>(o.features.size(), size_t(maxColumns))));
    const int height = std::max(1, std::min(bins, maxRows));
    const std::vector<double> grid = cells(o, width, height, bins);
    double low = INFINITY, high = -INFINITY;
    for (double v : grid) {
        if (std::isnan(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A grid of equal values would divide by zero; with a span of 1 its cells all get the first
    // colour. With no finite value at all, low stays infinite but is not used.
    const double span = high > low ? high - low : 1.0;
    std::vector<unsigned char> pixels(grid.size() * 3, 0);
    for (size_t i = 0; i < grid.size(); ++i) {
        const Rgb c = std::isnan(grid[i]) ? Rgb{0, 0, 0} : colour((grid[i] - low) / span);
        pixels[3 * i] = c.r;
        pixels[3 * i + 1] = c.g;
        pixels[3 * i + 2] = c.b;
    }
    return encode(out, width, height, pixels.data());
}

}
