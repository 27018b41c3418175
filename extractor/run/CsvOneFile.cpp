// SPDX-License-Identifier: GPL-2.0-or-later
#include "CsvOneFile.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "AtomicFile.h"
#include "CsvFormat.h"
#include "ResultFiles.h"

namespace orvanta::extract {

// Gathers the rows of CSV files already on disk into one stream. The stream form of write goes
// through recordings, then transforms, then outputs, and has copyRows put the same three leading
// fields before each line; the path form does this into an AtomicFile. The transforms are held by
// reference, so the caller's vector must outlive this object.
CsvOneFile::CsvOneFile(std::string outputFolder, const std::vector<Transform> &transforms, char separator)
    : m_outputFolder(std::move(outputFolder)), m_transforms(transforms), m_separator(separator)
{
}

bool CsvOneFile::write(FILE *out, const std::vector<Recording> &recordings, std::string &error) const
{
    for (const Recording &r : recordings) {
        const ResultFiles files(m_outputFolder, r.relative, r.stem);
        for (const Transform &t : m_transforms) {
            for (const auto &o : t.outputs) {
                const std::string lead = CsvFormat::field(r.path, m_separator) + m_separator
                                         + CsvFormat::field(t.name, m_separator) + m_separator
                                         + CsvFormat::field(o.identifier, m_separator) + m_separator;
                const std::string csv = files.outputFileStem(t, o.identifier) + ".csv";
                if (!copyRows(out, csv, lead, error)) return false;
            }
        }
    }
    // The last rows may still sit in the stream's buffer, so a full disk can show here first.
    if (std::fflush(out) != 0) {
        error = std::string("cannot write the rows: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool CsvOneFile::write(const std::string &path, const std::vector<Recording> &recordings, std::string &error) const
{
    AtomicFile file(path);
    if (!file.open()) {
        error = "cannot write " + path + ": " + file.failure();
        return false;
    }
    // A failure returns before commit, so an incomplete set of rows is never committed.
    if (!write(file.stream(), recordings, error)) return false;
    if (!file.close() || !file.commit()) {
        error = "cannot write " + path + ": " + file.failure();
        return false;
    }
    return true;
}

bool CsvOneFile::copyRows(FILE *out, const std::string &csvPath, const std::string &lead, std::string &error) const
{
    const std::unique_ptr<FILE, int (*)(FILE *)> in(std::fopen(csvPath.c_str(), "rb"), std::fclose);
    if (!in) return true; // no CSV for this output
    char *line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    bool written = true;
    // getline keeps the newline, returns -1 at the end, and reuses one buffer that is freed once
    // after the loop.
    while (written && (length = getline(&line, &capacity, in.get())) > 0) {
        written = std::fwrite(lead.data(), 1, lead.size(), out) == lead.size()
                  && std::fwrite(line, 1, size_t(length), out) == size_t(length);
    }
    std::free(line);
    if (!written) error = std::string("cannot write the rows: ") + std::strerror(errno);
    return written;
}

} // namespace orvanta::extract
