// SPDX-License-Identifier: GPL-2.0-or-later
// The HDF5 file of a recording's results goes to whatever stream it is
// given: the extractor needs no name for it in the file system (such as
// /proc/self/fd/N, absent where /proc is not mounted).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FormatSet.h"
#include "FormatTable.h"
#include "Hdf5Format.h"
#include "RecordingResult.h"
#include "Transform.h"

namespace {

using namespace orvanta::extract;

std::vector<unsigned char> contents(FILE *file)
{
    std::vector<unsigned char> bytes;
    std::rewind(file);
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) bytes.push_back(static_cast<unsigned char>(c));
    return bytes;
}

TEST(Hdf5Format, AStreamWithNoFileBehindItGetsTheBytesThatAFileGets)
{
    RecordingResult result;
    result.path = "take.wav";
    result.rate = 44100;
    result.channels = 1;
    result.frames = 44100;
    const std::vector<Transform> transforms;
    const std::string version = "test", stem = "take", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    const ResultContext context{result, transforms, version, formats, stem, folder, folder};

    // A stream in memory has no file descriptor at all.
    char *memory = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&memory, &size);
    ASSERT_NE(stream, nullptr);
    std::string error;
    const bool toMemory = Hdf5Format::write(stream, context, nullptr, error);
    std::fclose(stream);
    const std::vector<unsigned char> inMemory(memory, memory + size);
    std::free(memory);
    ASSERT_TRUE(toMemory) << error;

    FILE *file = std::tmpfile();
    ASSERT_TRUE(Hdf5Format::write(file, context, nullptr, error)) << error;
    const std::vector<unsigned char> onDisk = contents(file);
    std::fclose(file);

    // The signature that opens an HDF5 file without a user block.
    const std::vector<unsigned char> signature = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    ASSERT_GE(inMemory.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), inMemory.begin()));
    EXPECT_EQ(inMemory, onDisk);
}

}
