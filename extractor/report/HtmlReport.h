// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_HTML_REPORT_H
#define ORVANTA_HTML_REPORT_H

#include <cstdio>
#include <string>

#include "ResultContext.h"

namespace orvanta::extract {

// A recording's page: the overview's bands as plots that zoom and pan in
// time together and show values on hover, onsets as markers, the audio
// with a cursor that follows it and seeks where the plot is clicked, and
// the settings and provenance of the result. It loads its plotting
// library and script from the report folder at the top of the results and
// embeds only its own recording's data, thinned to what a screen shows.
// Its second line is a comment with the corpus index's row for it.
namespace HtmlReport {

// Curves longer than this keep each stretch's lowest and highest value.
const size_t mostPoints = 20000;
// The waveform's columns on the page: enough for a wide screen's plot.
const size_t waveformColumns = 2000;
// A grid's picture on the page is at most this many columns wide.
const int gridColumns = 2048;
// The line the index reads: "<!-- orvanta-row {...} -->".
extern const char *const rowMark;

// The recording's page (a ResultWriter).
bool write(FILE *out, const ResultContext &context, const OutputResult *output, std::string &error);

// A path as a URL's path: each byte outside the unreserved set escaped.
std::string urlPath(const std::string &path);
// Text as HTML shows it (<, >, & and " escaped).
std::string escaped(const std::string &text);
// JSON that may stand inside a <script> element or a comment.
std::string embeddable(const std::string &json);

}

} // namespace orvanta::extract

#endif
