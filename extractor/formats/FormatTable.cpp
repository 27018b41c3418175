// SPDX-License-Identifier: GPL-2.0-or-later
#include "FormatTable.h"

#include <algorithm>

#include "CsvFormat.h"
#include "GridPicture.h"
#include "Hdf5Format.h"
#include "HtmlReport.h"
#include "JamsFormat.h"
#include "JsonFormat.h"
#include "LabFormat.h"
#include "OutputKind.h"
#include "OverviewPicture.h"

namespace orvanta::extract {

namespace {

bool always(const OutputResult &, const FormatSet &) { return true; }

bool drawsGrid(const OutputResult &o, const FormatSet &) { return GridPicture::isGrid(o) && !o.features.empty(); }

std::vector<ResultFormat> makeTable()
{
    using Scope = ResultFormat::Scope;
    // By default a recording gets two files whatever its outputs: its data
    // (json) and its page (html), which a corpus of any size affords; the
    // other formats are there when named.
    return {
        // Grids go to the HDF5 file when there is one, unless csv-grids asks.
        {"csv", ".csv", Scope::Output, false,
         [](const OutputResult &o, const FormatSet &f) {
             return OutputKinds::of(o) != OutputKind::Grid || !f.has("h5") || f.has("csv-grids");
         },
         [](FILE *out, const ResultContext &c, const OutputResult *o, std::string &) {
             CsvFormat::write(out, c, *o);
             return true;
         }},
        // A choice about csv, no file of its own.
        {"csv-grids", "", Scope::Output, false, [](const OutputResult &, const FormatSet &) { return false; },
         [](FILE *, const ResultContext &, const OutputResult *, std::string &) { return true; }},
        {"lab", ".lab", Scope::Output, false,
         [](const OutputResult &o, const FormatSet &) { return LabFormat::takes(o); },
         [](FILE *out, const ResultContext &c, const OutputResult *o, std::string &) {
             LabFormat::write(out, c, *o);
             return true;
         }},
        {"png", ".png", Scope::Output, false, drawsGrid,
         [](FILE *out, const ResultContext &c, const OutputResult *o, std::string &error) {
             return GridPicture::write(out, c, *o, Canvas::Kind::Png, error);
         }},
        {"svg", ".svg", Scope::Output, false, drawsGrid,
         [](FILE *out, const ResultContext &c, const OutputResult *o, std::string &error) {
             return GridPicture::write(out, c, *o, Canvas::Kind::Svg, error);
         }},
        // A choice about the pictures: frequencies on a linear axis.
        {"linear-axis", "", Scope::Output, false, [](const OutputResult &, const FormatSet &) { return false; },
         [](FILE *, const ResultContext &, const OutputResult *, std::string &) { return true; }},
        {"json", ".json", Scope::Recording, true, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &) {
             JsonFormat::write(out, c);
             return true;
         }},
        {"jams", ".jams", Scope::Recording, false, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &) {
             JamsFormat::write(out, c);
             return true;
         }},
        {"h5", ".h5", Scope::Recording, false, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &error) {
             return Hdf5Format::write(out, c, error);
         }},
        {"overview", "_overview.png", Scope::Recording, false, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &error) {
             return OverviewPicture::write(out, c, error);
         }},
        {"html", ".html", Scope::Recording, true, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &error) {
             return HtmlReport::write(out, c, error);
         }},
    };
}

}

const std::vector<ResultFormat> &FormatTable::all()
{
    static const std::vector<ResultFormat> table = makeTable();
    return table;
}

const ResultFormat *FormatTable::named(const std::string &name)
{
    for (const ResultFormat &f : all()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

FormatSet FormatTable::defaults()
{
    std::vector<std::string> chosen;
    for (const ResultFormat &f : all()) {
        if (f.byDefault) chosen.push_back(f.name);
    }
    return FormatSet(std::move(chosen));
}

bool FormatTable::parse(const std::string &text, FormatSet &set, std::string &error)
{
    std::vector<std::string> wanted;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = text.find(',', start);
        wanted.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    std::string known;
    for (const ResultFormat &f : all()) known += (known.empty() ? "" : ", ") + f.name;
    for (const std::string &w : wanted) {
        if (!named(w)) {
            error = "--formats takes a list of " + known + " (such as csv,png); not '" + w + "'";
            return false;
        }
    }
    std::vector<std::string> chosen;
    for (const ResultFormat &f : all()) {
        if (std::find(wanted.begin(), wanted.end(), f.name) != wanted.end()) chosen.push_back(f.name);
    }
    set = FormatSet(std::move(chosen));
    return true;
}

} // namespace orvanta::extract
