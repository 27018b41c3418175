// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FAST_PNG_H
#define ORVANTA_FAST_PNG_H

#include <string>

#include <cairo.h>

namespace orvanta::extract {

// An image surface as PNG bytes deflated at zlib's fastest level: for the
// pictures a page embeds, where Cairo's own writer (zlib's default level)
// spends five times as long for 6 % fewer bytes. The pixels are the same.
class FastPng
{
public:
    // An ARGB32 or RGB24 image surface; false with a reason otherwise.
    static bool encode(cairo_surface_t *image, std::string &bytes, std::string &error);
};

} // namespace orvanta::extract

#endif
