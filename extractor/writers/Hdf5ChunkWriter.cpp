// SPDX-License-Identifier: GPL-2.0-or-later
#include "Hdf5ChunkWriter.h"
#include "Hdf5Handle.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace orvanta::extract {

namespace {

// Rows a chunk holds when the dataset is stored as chunks of whole rows,
// shuffled then deflated at level 1, in little-endian floats as this
// machine's; 0 for any other dataset.
size_t chunkRowsOf(hid_t dataset, size_t bins)
{
    Hdf5Handle create(H5Dget_create_plist(dataset), H5Pclose);
    Hdf5Handle type(H5Dget_type(dataset), H5Tclose);
    if (!create.ok() || !type.ok() || H5Pget_layout(create) != H5D_CHUNKED || H5Pget_nfilters(create) != 2
        || H5Tequal(type, H5T_NATIVE_FLOAT) <= 0 || H5Tget_order(type) != H5T_ORDER_LE) {
        return 0;
    }
    hsize_t chunk[2] = {0, 0};
    if (H5Pget_chunk(create, 2, chunk) != 2 || chunk[1] != bins || chunk[0] == 0) return 0;
    unsigned flags = 0, level = 0;
    size_t count = 1;
    if (H5Pget_filter2(create, 0, &flags, nullptr, nullptr, 0, nullptr, nullptr) != H5Z_FILTER_SHUFFLE) return 0;
    if (H5Pget_filter2(create, 1, &flags, &count, &level, 0, nullptr, nullptr) != H5Z_FILTER_DEFLATE || count != 1
        || level != 1) {
        return 0;
    }
    return size_t(chunk[0]);
}

// Whether deflate gains next to nothing on a plane of bytes: all 256 values
// about equally common (their codes would save under 2 %) and hardly a run
// of three equal bytes (nothing for run-length matches) - a float's low
// mantissa bytes in a spectrogram. Such planes are stored as they are, for
// a tenth of the CPU. Eight stretches of 2 KiB spread over the plane tell,
// in a quarter of the time of them all.
bool noise(const unsigned char *plane, size_t size)
{
    const size_t stretches = 8, stretch = 2048;
    if (size < stretches * stretch) return false;
    size_t count[256] = {};
    size_t runs = 0;
    for (size_t s = 0; s < stretches; ++s) {
        const unsigned char *at = plane + s * (size - stretch) / (stretches - 1);
        for (size_t i = 0; i < stretch; ++i) ++count[at[i]];
        for (size_t i = 2; i < stretch; ++i) runs += size_t((at[i] == at[i - 1]) & (at[i] == at[i - 2]));
    }
    const double looked = double(stretches * stretch);
    double bits = 0;
    for (size_t c : count) {
        if (c == 0) continue;
        const double share = double(c) / looked;
        bits -= share * std::log2(share);
    }
    return bits > 7.85 && runs * 256 < stretches * stretch;
}

}

Hdf5ChunkWriter::Hdf5ChunkWriter(hid_t dataset, size_t rows, size_t bins)
    : m_dataset(dataset), m_rows(rows), m_bins(bins), m_chunkRows(bins ? chunkRowsOf(dataset, bins) : 0)
{
}

bool Hdf5ChunkWriter::append(const float *values, size_t count)
{
    if (m_bins == 0) return true;
    if (m_written + m_held.size() / m_bins + count > m_rows) return false;
    const size_t rowsAtOnce = m_chunkRows ? m_chunkRows : std::max<size_t>(1, (1 << 20) / std::max<size_t>(1, m_bins));
    while (count > 0) {
        const size_t held = m_held.size() / m_bins;
        const size_t taken = std::min(count, rowsAtOnce - held);
        m_held.insert(m_held.end(), values, values + taken * m_bins);
        values += taken * m_bins;
        count -= taken;
        if (held + taken == rowsAtOnce && !flush()) return false;
    }
    return true;
}

bool Hdf5ChunkWriter::finish() { return m_bins == 0 || m_held.empty() || flush(); }

bool Hdf5ChunkWriter::flush()
{
    const size_t count = m_held.size() / m_bins;
    if (m_written + count > m_rows) return false;
    bool ok = false;
    if (m_chunkRows) {
        ok = deflatedChunk();
    } else {
        Hdf5Handle file(H5Dget_space(m_dataset), H5Sclose);
        const hsize_t start[2] = {m_written, 0}, size[2] = {count, m_bins};
        Hdf5Handle memory(H5Screate_simple(2, size, nullptr), H5Sclose);
        ok = H5Sselect_hyperslab(file, H5S_SELECT_SET, start, nullptr, size, nullptr) >= 0
             && H5Dwrite(m_dataset, H5T_NATIVE_FLOAT, memory, file, H5P_DEFAULT, m_held.data()) >= 0;
    }
    m_written += count;
    m_held.clear();
    return ok;
}

// The held rows as one chunk: its floats' first bytes, then their second
// bytes, and so on (the library's shuffle), over the whole chunk, whose
// rows past the dataset's end are zeros; then deflated, a byte plane of
// noise as it is.
bool Hdf5ChunkWriter::deflatedChunk()
{
    const size_t values = m_chunkRows * m_bins, bytes = values * sizeof(float);
    if (bytes > UINT_MAX / 2) return false;
    m_held.resize(values, 0.0f);
    m_shuffled.resize(bytes);
    const auto *from = reinterpret_cast<const unsigned char *>(m_held.data());
    for (size_t k = 0; k < sizeof(float); ++k) {
        unsigned char *to = &m_shuffled[k * values];
        for (size_t i = 0; i < values; ++i) to[i] = from[i * sizeof(float) + k];
    }
    z_stream z{};
    int level = 1;
    if (deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK) return false;
    // Room for the planes stored as they are, each a few blocks of 64 KiB
    // with 5 bytes before each.
    m_deflated.resize(deflateBound(&z, uLong(bytes)) + bytes / 8192 + 256);
    z.next_out = m_deflated.data();
    z.avail_out = uInt(m_deflated.size());
    bool deflated = true;
    for (size_t k = 0; deflated && k < sizeof(float); ++k) {
        const unsigned char *plane = &m_shuffled[k * values];
        const int planeLevel = noise(plane, values) ? 0 : 1;
        if (planeLevel != level) deflated = deflateParams(&z, planeLevel, Z_RLE) == Z_OK;
        level = planeLevel;
        z.next_in = const_cast<unsigned char *>(plane);
        z.avail_in = uInt(values);
        const bool last = k + 1 == sizeof(float);
        const int status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        deflated = deflated && z.avail_in == 0 && status == (last ? Z_STREAM_END : Z_OK);
    }
    const size_t size = z.total_out;
    deflateEnd(&z);
    const hsize_t offset[2] = {m_written, 0};
    return deflated && H5Dwrite_chunk(m_dataset, H5P_DEFAULT, 0, offset, size, m_deflated.data()) >= 0;
}

} // namespace orvanta::extract
