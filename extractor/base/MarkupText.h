// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_MARKUP_TEXT_H
#define ORVANTA_MARKUP_TEXT_H

#include <string>

namespace orvanta::extract {

// Text within HTML or XML, in an element or a quoted attribute.
namespace MarkupText {

// <, >, & and " escaped.
std::string escaped(const std::string &text);

}

} // namespace orvanta::extract

#endif
