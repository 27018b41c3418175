// SPDX-License-Identifier: GPL-2.0-or-later
// The HDF5 file of a recording's results goes to whatever stream it is
// given: into a file by its name as it is made, built in memory where the
// stream has no name in the file system (a stream in memory, a file
// already removed, no /proc mounted), with the same bytes either way.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// A grid large enough to be stored in compressed chunks, written into a
// named file as it goes, is the file built in memory byte for byte.
TEST(Hdf5Format, AFileWrittenAsItGoesIsTheFileBuiltInMemory)
{
    Transform transform;
    transform.library = "orvanta-plugins";
    transform.plugin = transform.name = "ovspectrogramfftw";
    const std::vector<Transform> transforms = {transform};
    RecordingResult result;
    result.path = "take.wav";
    result.rate = 44100;
    result.channels = 1;
    result.frames = 44100 * 60;
    result.blocks = {128};
    result.steps = {64};
    result.parameters = {{}};
    OutputResult grid;
    grid.transform = &transforms[0];
    grid.descriptor.identifier = "magnitude";
    grid.descriptor.hasFixedBinCount = true;
    grid.descriptor.binCount = 64;
    for (int i = 0; i < 3000; ++i) {
        Vamp::Plugin::Feature f;
        f.hasTimestamp = true;
        f.timestamp = Vamp::RealTime::frame2RealTime(i * 64, 44100);
        for (int b = 0; b < 64; ++b) f.values.push_back(float((i * 7 + b * 13) % 101) - 50.5f);
        grid.features.push_back(f);
    }
    result.outputs = {grid};
    const std::string version = "test", stem = "take", folder = ".";
    const FormatSet formats = FormatTable::defaults();
    const ResultContext context{result, transforms, version, formats, stem, folder, folder};
    std::string error;

    char *memory = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&memory, &size);
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(Hdf5Format::write(stream, context, nullptr, error)) << error;
    std::fclose(stream);
    const std::vector<unsigned char> inMemory(memory, memory + size);
    std::free(memory);

    char folderName[] = "/tmp/orvanta-hdf5-XXXXXX";
    ASSERT_NE(mkdtemp(folderName), nullptr);
    const std::string path = std::string(folderName) + "/take.h5";
    FILE *file = std::fopen(path.c_str(), "w+b");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(Hdf5Format::write(file, context, nullptr, error)) << error;
    const std::vector<unsigned char> named = contents(file);
    std::fclose(file);
    std::filesystem::remove_all(folderName);
    EXPECT_GT(inMemory.size(), 100000u);
    EXPECT_EQ(named.size(), inMemory.size());
    EXPECT_TRUE(named == inMemory);
}

}
