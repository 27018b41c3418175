// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_METADATA_H
#define ORVANTA_METADATA_H

#include <string>

namespace orvanta {

// Maker and copyright texts shared by every plugin of the library.
namespace OrvantaMetadata {

inline std::string maker() { return "The Orvanta Project"; }

inline std::string copyright(const char *year) { return std::string(year) + " The Orvanta Project"; }

}

// Marks a version marker so that it is kept, verbatim, in the built library.
#define ORVANTA_MARKER __attribute__((used))

} // namespace orvanta

#endif
