// SPDX-License-Identifier: GPL-2.0-or-later
// A grid's rows, given in batches of any size, reach the HDF5 file whole:
// a dataset in shuffled and deflated chunks gets chunks holding each byte
// of the floats side by side, deflated as runs of equal bytes only (noise
// stored as it is), in a plain zlib stream; any other dataset is written
// through the library.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>
#include <hdf5.h>
#include <zlib.h>

#include "Hdf5ChunkWriter.h"
#include "Hdf5Format.h"
#include "Hdf5Handle.h"

namespace {

using namespace orvanta::extract;
using Handle = Hdf5Handle;

// A file in memory holding one rows × bins float32 dataset: in chunks of
// chunkRows rows, shuffled and deflated at a level, or (chunkRows 0)
// contiguous.
class InMemoryGrid
{
public:
    InMemoryGrid(hsize_t rows, hsize_t bins, hsize_t chunkRows, int level = 1)
        : m_lock(Hdf5Format::libraryMutex()), m_rows(rows), m_bins(bins), m_access(memoryAccess(), H5Pclose),
          m_file(H5Fcreate("chunk-writer-test.h5", H5F_ACC_TRUNC, H5P_DEFAULT, m_access), H5Fclose),
          m_create(layout(bins, chunkRows, level), H5Pclose), m_space(space(rows, bins), H5Sclose),
          m_dataset(H5Dcreate2(m_file, "values", H5T_IEEE_F32LE, m_space, H5P_DEFAULT, m_create, H5P_DEFAULT), H5Dclose)
    {
    }

    hid_t dataset() const { return m_dataset; }

    std::vector<float> read() const
    {
        std::vector<float> values(size_t(m_rows * m_bins));
        if (H5Dread(m_dataset, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0) return {};
        return values;
    }

    // The chunk at a row as stored: its bytes after the filters.
    std::vector<unsigned char> stored(hsize_t row) const
    {
        const hsize_t offset[2] = {row, 0};
        hsize_t storedSize = 0;
        if (H5Dget_chunk_storage_size(m_dataset, offset, &storedSize) < 0) return {};
        std::vector<unsigned char> bytes(static_cast<size_t>(storedSize));
        uint32_t mask = 0;
        if (H5Dread_chunk(m_dataset, H5P_DEFAULT, offset, &mask, bytes.data()) < 0 || mask != 0) return {};
        return bytes;
    }

private:
    static hid_t memoryAccess()
    {
        const hid_t access = H5Pcreate(H5P_FILE_ACCESS);
        H5Pset_fapl_core(access, 1 << 20, false);
        return access;
    }
    static hid_t layout(hsize_t bins, hsize_t chunkRows, int level)
    {
        const hid_t create = H5Pcreate(H5P_DATASET_CREATE);
        if (chunkRows == 0) return create;
        const hsize_t chunk[2] = {chunkRows, bins};
        H5Pset_chunk(create, 2, chunk);
        H5Pset_shuffle(create);
        H5Pset_deflate(create, unsigned(level));
        return create;
    }
    static hid_t space(hsize_t rows, hsize_t bins)
    {
        const hsize_t dims[2] = {rows, bins};
        return H5Screate_simple(2, dims, nullptr);
    }

    std::lock_guard<std::mutex> m_lock;
    hsize_t m_rows, m_bins;
    Handle m_access, m_file, m_create, m_space, m_dataset;
};

std::vector<unsigned char> inflated(const std::vector<unsigned char> &stored, size_t size)
{
    std::vector<unsigned char> bytes(size + 1);
    uLongf length = uLongf(bytes.size());
    if (stored.empty() || uncompress(bytes.data(), &length, stored.data(), uLong(stored.size())) != Z_OK) return {};
    bytes.resize(length);
    return bytes;
}

// Value i of the grid: i + 0.5, every one a different float.
std::vector<float> grid(size_t rows, size_t bins)
{
    std::vector<float> values(rows * bins);
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i) + 0.5f;
    return values;
}

bool appendInBatches(Hdf5ChunkWriter &writer, const std::vector<float> &values, size_t bins,
                     const std::vector<size_t> &batches)
{
    size_t row = 0;
    for (size_t count : batches) {
        if (!writer.append(values.data() + row * bins, count)) return false;
        row += count;
    }
    return writer.finish();
}

TEST(Hdf5ChunkWriter, RowsInBatchesOfAnySizeReadBackAsGiven)
{
    // Ten rows of three bins in chunks of four rows: the batches cross the
    // chunks' edges, and the last chunk holds two rows of four.
    const size_t rows = 10, bins = 3;
    const std::vector<float> values = grid(rows, bins);
    struct Case {
        hsize_t chunkRows;
        int level;
        std::vector<size_t> batches;
    };
    const Case cases[] = {
        {4, 1, {3, 5, 2}}, {4, 1, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {4, 1, {10}},      {4, 6, {3, 7}}, // deflated by the library at its level
        {0, 1, {6, 4}},                    // contiguous
    };
    for (const Case &c : cases) {
        const InMemoryGrid file(rows, bins, c.chunkRows, c.level);
        Hdf5ChunkWriter writer(file.dataset(), rows, bins);
        EXPECT_TRUE(appendInBatches(writer, values, bins, c.batches)) << "chunks of " << c.chunkRows;
        EXPECT_EQ(file.read(), values) << "chunks of " << c.chunkRows << ", level " << c.level;
    }
}

TEST(Hdf5ChunkWriter, AChunkHoldsEachByteOfItsFloatsSideBySideAndZerosPastTheEnd)
{
    // The second chunk of rows 4 to 7 holds rows 4 and 5 of a six-row
    // grid and two rows of zeros: first byte 0 of its eight floats, then
    // byte 1 of them, and so on, a plain zlib stream.
    const size_t rows = 6, bins = 2, chunkRows = 4;
    const std::vector<float> values = grid(rows, bins);
    const InMemoryGrid file(rows, bins, chunkRows);
    Hdf5ChunkWriter writer(file.dataset(), rows, bins);
    ASSERT_TRUE(appendInBatches(writer, values, bins, {6}));
    std::vector<float> chunk(values.begin() + 4 * bins, values.end());
    chunk.resize(chunkRows * bins, 0.0f);
    std::vector<unsigned char> shuffled(chunk.size() * 4);
    for (size_t i = 0; i < chunk.size(); ++i) {
        uint32_t bits = 0;
        std::memcpy(&bits, &chunk[i], 4);
        for (size_t k = 0; k < 4; ++k) shuffled[k * chunk.size() + i] = static_cast<unsigned char>(bits >> (8 * k));
    }
    EXPECT_EQ(inflated(file.stored(4), shuffled.size()), shuffled);
}

TEST(Hdf5ChunkWriter, OnlyRunsOfEqualBytesAreDeflated)
{
    // Floats whose four bytes are all b = i % 64: each shuffled byte plane
    // counts 0 to 63 over and over, no two equal bytes side by side. Runs
    // alone find nothing to shorten: 64 equally common bytes take six bits
    // each, three quarters of the chunk. Level 1 of the library would
    // find the repeats 64 bytes back and store a few hundred bytes.
    const size_t rows = 64, bins = 256, size = rows * bins * 4;
    std::vector<float> values(rows * bins);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t bits = uint32_t(i % 64) * 0x01010101u;
        std::memcpy(&values[i], &bits, 4);
    }
    const InMemoryGrid file(rows, bins, rows);
    Hdf5ChunkWriter writer(file.dataset(), rows, bins);
    ASSERT_TRUE(appendInBatches(writer, values, bins, {rows}));
    const std::vector<unsigned char> stored = file.stored(0);
    EXPECT_GT(stored.size(), size * 74 / 100);
    EXPECT_LT(stored.size(), size * 77 / 100);
    EXPECT_EQ(file.read(), values);
}

TEST(Hdf5ChunkWriter, PlanesOfNoiseAreStoredAndTheRestDeflated)
{
    // Floats whose first byte counts 0 to 255 and whose second byte steps
    // by 7 (each byte value equally common, no two alike side by side:
    // noise to deflate) and whose other bytes are 0: the chunk is the two
    // noisy planes as they are, a few bytes before each block of them,
    // and two planes of zeros in a few hundred bytes; one zlib stream.
    const size_t rows = 64, bins = 256, values = rows * bins;
    std::vector<float> grid(values);
    std::vector<unsigned char> shuffled(4 * values, 0);
    for (size_t i = 0; i < values; ++i) {
        const uint32_t low = uint32_t(i % 256), next = uint32_t((i * 7 + 3) % 256), bits = low | next << 8;
        std::memcpy(&grid[i], &bits, 4);
        shuffled[i] = static_cast<unsigned char>(low);
        shuffled[values + i] = static_cast<unsigned char>(next);
    }
    const InMemoryGrid file(rows, bins, rows);
    Hdf5ChunkWriter writer(file.dataset(), rows, bins);
    ASSERT_TRUE(appendInBatches(writer, grid, bins, {rows}));
    const std::vector<unsigned char> stored = file.stored(0);
    EXPECT_GE(stored.size(), 2 * values);
    EXPECT_LT(stored.size(), 2 * values + 512);
    EXPECT_EQ(inflated(stored, shuffled.size()), shuffled);
    EXPECT_EQ(file.read(), grid);
}

TEST(Hdf5ChunkWriter, MoreRowsThanTheDatasetHoldsFail)
{
    const size_t rows = 4, bins = 2;
    const std::vector<float> values = grid(rows + 4, bins);
    for (const hsize_t chunkRows : {4, 0}) {
        const InMemoryGrid file(rows, bins, chunkRows);
        Hdf5ChunkWriter writer(file.dataset(), rows, bins);
        EXPECT_TRUE(writer.append(values.data(), rows - 1)) << "chunks of " << chunkRows;
        EXPECT_FALSE(writer.append(values.data() + (rows - 1) * bins, 2)) << "chunks of " << chunkRows;
    }
}

}
