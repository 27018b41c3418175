// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_HDF5_CHUNK_WRITER_H
#define ORVANTA_HDF5_CHUNK_WRITER_H

#include <hdf5.h>

#include <cstddef>
#include <vector>

namespace orvanta::extract {

// The rows of a features × bins float32 dataset, given in batches of any
// size, written a chunk at a time. A dataset stored in chunks of rows,
// shuffled and deflated at level 1, gets chunks this writer shuffles and
// deflates itself with zlib's run-length strategy: on a spectrogram's
// floats about half the CPU of the library's level 1 (whose search for
// matches finds none in the low mantissa bytes' noise) and slightly fewer
// bytes. The chunks are the same plain shuffle and deflate any HDF5 reader
// inflates. Any other dataset is written through the library as it is.
class Hdf5ChunkWriter
{
public:
    Hdf5ChunkWriter(hid_t dataset, size_t rows, size_t bins);

    // The next count rows, count × bins values; false when the library
    // fails or they would run past the dataset's rows.
    bool append(const float *values, size_t count);
    // The rows held for the last chunk; false when the library fails.
    bool finish();

private:
    bool flush();
    bool deflatedChunk();

    hid_t m_dataset;
    size_t m_rows, m_bins;
    size_t m_chunkRows = 0; // 0: written through the library
    size_t m_written = 0;   // rows in the file
    std::vector<float> m_held;
    std::vector<unsigned char> m_shuffled, m_deflated;
};

} // namespace orvanta::extract

#endif
