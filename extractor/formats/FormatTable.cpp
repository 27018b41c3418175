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
#include "RdfFeatures.h"
#include "SvSession.h"

namespace orvanta::extract {

namespace {

bool always(const OutputResult &, const ResultContext &) { return true; }

bool drawsGrid(const OutputResult &o, const ResultContext &) { return GridPicture::isGrid(o) && !o.features.empty(); }

// Grids go to the HDF5 file when there is one, unless --csv-grids asks.
bool csvTakes(const OutputResult &o, const ResultContext &c)
{
    return OutputKinds::of(o) != OutputKind::Grid || !c.gridsInHdf5();
}

// With their values, curves and values per frame go to lab files too.
bool labTakes(const OutputResult &o, const ResultContext &c)
{
    return LabFormat::takes(o) || (c.options.labValues && OutputKinds::of(o) != OutputKind::Grid);
}

std::vector<ResultFormat> makeTable()
{
    using Scope = ResultFormat::Scope;
    // By default a recording gets three files whatever its outputs: its
    // data (json), its stored result (h5: the grids, and what later
    // summaries and formats are made from without the plugins) and its
    // page (html), which a corpus of any size affords; the other formats
    // are there when named.
    return {
        {"csv", ".csv", Scope::Output, false, csvTakes, CsvFormat::write},
        {"lab", ".lab", Scope::Output, false, labTakes, LabFormat::write},
        {"png", ".png", Scope::Output, false, drawsGrid, GridPicture::writePng},
        {"svg", ".svg", Scope::Output, false, drawsGrid, GridPicture::writeSvg},
        {"json", ".json", Scope::Recording, true, always, JsonFormat::write},
        {"jams", ".jams", Scope::Recording, false, always, JamsFormat::write},
        {"h5", ".h5", Scope::Recording, true, always, Hdf5Format::write},
        {"sv", ".sv", Scope::Recording, false, always, SvSession::write},
        {"rdf", ".ttl", Scope::Recording, false, always, RdfFeatures::write},
        {"overview", "_overview.png", Scope::Recording, false, always, OverviewPicture::write},
        {"html", ".html", Scope::Recording, true, always, HtmlReport::write},
    };
}

// The options that --formats also takes by name, as it did when they were
// formats: each stands after the format it follows in the list of names
// (and so in the completion record's fingerprint).
struct OptionName {
    const char *name;
    const char *after;
    bool WriterOptions::*flag;
};

const OptionName optionNames[] = {
    {"csv-grids", "csv", &WriterOptions::csvGrids},
    {"linear-axis", "svg", &WriterOptions::linearAxis},
};

const OptionName *optionNamed(const std::string &name)
{
    for (const OptionName &o : optionNames) {
        if (name == o.name) return &o;
    }
    return nullptr;
}

// Every name --formats takes, formats and options, in their order.
std::vector<std::string> everyName()
{
    std::vector<std::string> names;
    for (const ResultFormat &f : FormatTable::all()) {
        names.push_back(f.name);
        for (const OptionName &o : optionNames) {
            if (f.name == o.after) names.push_back(o.name);
        }
    }
    return names;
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

bool FormatTable::parse(const std::string &text, FormatSet &set, WriterOptions &options, std::string &error)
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
    for (const std::string &n : everyName()) known += (known.empty() ? "" : ", ") + n;
    for (const std::string &w : wanted) {
        if (!named(w) && !optionNamed(w)) {
            error = "--formats takes a list of " + known + " (such as csv,png); not '" + w + "'";
            return false;
        }
    }
    std::vector<std::string> chosen;
    for (const ResultFormat &f : all()) {
        if (std::find(wanted.begin(), wanted.end(), f.name) != wanted.end()) chosen.push_back(f.name);
    }
    set = FormatSet(std::move(chosen));
    for (const OptionName &o : optionNames) {
        if (std::find(wanted.begin(), wanted.end(), o.name) != wanted.end()) options.*o.flag = true;
    }
    return true;
}

std::vector<std::string> FormatTable::names(const FormatSet &set, const WriterOptions &options)
{
    std::vector<std::string> chosen;
    for (const std::string &n : everyName()) {
        const OptionName *option = optionNamed(n);
        if (option ? options.*option->flag : set.has(n)) chosen.push_back(n);
    }
    return chosen;
}

std::string FormatTable::text(const FormatSet &set, const WriterOptions &options)
{
    std::string text;
    for (const std::string &n : names(set, options)) text += (text.empty() ? "" : " ") + n;
    return text;
}

} // namespace orvanta::extract
