// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_CSV_ONE_FILE_H
#define ORVANTA_CSV_ONE_FILE_H

#include <cstdio>
#include <string>
#include <vector>

#include "Recording.h"
#include "Transform.h"

namespace orvanta::extract {

// The CSV rows of a whole run in one stream, recordings in the order they
// were given, each row led by the recording, the transform and the output:
// gathered from each recording's CSV files once the run is over, so that
// recordings that were up to date give their stored rows. Outputs without
// a CSV file (grids the HDF5 file holds, failed recordings) give none.
class CsvOneFile
{
public:
    CsvOneFile(std::string outputFolder, const std::vector<Transform> &transforms, char separator);

    // To a stream (standard output); false with a reason.
    bool write(FILE *out, const std::vector<Recording> &recordings, std::string &error) const;
    // To a file, written whole.
    bool write(const std::string &path, const std::vector<Recording> &recordings, std::string &error) const;

private:
    bool copyRows(FILE *out, const std::string &csvPath, const std::string &lead, std::string &error) const;

    std::string m_outputFolder;
    const std::vector<Transform> &m_transforms;
    char m_separator;
};

} // namespace orvanta::extract

#endif
