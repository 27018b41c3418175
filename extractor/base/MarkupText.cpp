// SPDX-License-Identifier: GPL-2.0-or-later
#include "MarkupText.h"

namespace orvanta::extract {

namespace MarkupText {

// Replaces the four characters in a single pass, so an ampersand it has just written is not
// escaped again, but text escaped beforehand is. A single quote passes unchanged, so attributes
// need double quotes.
std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

}

} // namespace orvanta::extract
