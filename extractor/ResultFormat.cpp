/*
 * Holds the table of result formats and looks entries up by name. In an entry, takes says whether
 * an output gets a file and write fills the stream; the writers of Output scope dereference the
 * output, so it must not be null for them, while json ignores it.
 */
#include "ResultFormat.h"

#include "CsvFormat.h"
#include "JsonFormat.h"
#include "PngPicture.h"

namespace {

bool always(const OutputResult &, const FormatSet &)
{
    return true;
}

std::vector<ResultFormat> makeTable()
{
    using Scope = ResultFormat::Scope;
    return {
        {"csv", ".csv", Scope::Output, true, always,
         [](FILE *out, const ResultContext &, const OutputResult *o, std::string &) {
             CsvFormat::write(out, *o);
             return true;
         }},
        {"png", ".png", Scope::Output, true,
         [](const OutputResult &o, const FormatSet &) { return PngPicture::isGrid(o) && !o.features.empty(); },
         [](FILE *out, const ResultContext &, const OutputResult *o, std::string &error) {
             if (PngPicture::write(out, *o)) return true;
             error = "cannot encode the picture";
             return false;
         }},
        {"json", ".json", Scope::Recording, true, always,
         [](FILE *out, const ResultContext &c, const OutputResult *, std::string &) {
             JsonFormat::write(out, c.result, c.transforms, c.extractorVersion);
             return true;
         }},
    };
}

}

const std::vector<ResultFormat> &ResultFormat::all()
{
    // Built on the first call and kept to the end of the program, so pointers from named stay
    // valid.
    static const std::vector<ResultFormat> table = makeTable();
    return table;
}

// Exact match, case included; null for an unknown name.
const ResultFormat *ResultFormat::named(const std::string &name)
{
    for (const ResultFormat &f : all()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}
