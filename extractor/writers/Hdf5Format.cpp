// SPDX-License-Identifier: GPL-2.0-or-later
#include "Hdf5Format.h"
#include "Hdf5Handle.h"

#include <hdf5.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "BinAxis.h"
#include "Decibels.h"
#include "Hdf5ChunkWriter.h"
#include "JsonFormat.h"
#include "NumberText.h"

namespace orvanta::extract {

namespace Hdf5Format {

namespace {

using Handle = Hdf5Handle;

double seconds(const Vamp::RealTime &t) { return t.sec + t.nsec / 1e9; }

// Groups and datasets without modification times, so that the same results
// make the same bytes.
hid_t untimed(hid_t propertyClass)
{
    const hid_t p = H5Pcreate(propertyClass);
    H5Pset_obj_track_times(p, false);
    return p;
}

bool attribute(hid_t on, const char *name, const std::string &text)
{
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, type, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    const char *value = text.c_str();
    return a.ok() && H5Awrite(a, type, &value) >= 0;
}

bool attribute(hid_t on, const char *name, double value)
{
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, H5T_IEEE_F64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return a.ok() && H5Awrite(a, H5T_NATIVE_DOUBLE, &value) >= 0;
}

// Counts and sizes as integers, as readers compare and index with them.
bool integerAttribute(hid_t on, const char *name, int64_t value)
{
    Handle space(H5Screate(H5S_SCALAR), H5Sclose);
    Handle a(H5Acreate2(on, name, H5T_STD_I64LE, space, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    return a.ok() && H5Awrite(a, H5T_NATIVE_INT64, &value) >= 0;
}

// A dataset's unit, as its "unit" attribute.
bool unit(hid_t in, const char *dataset, const std::string &name)
{
    Handle d(H5Dopen2(in, dataset, H5P_DEFAULT), H5Dclose);
    return d.ok() && attribute(d, "unit", name);
}

// Datasets larger than this are stored compressed, in chunks of rows.
const size_t compressFrom = 16384;

hid_t createDataset(hid_t in, const char *name, hid_t fileType, const std::vector<hsize_t> &dims)
{
    Handle space(H5Screate_simple(int(dims.size()), dims.data(), nullptr), H5Sclose);
    Handle create(untimed(H5P_DATASET_CREATE), H5Pclose);
    size_t elements = 1;
    for (hsize_t n : dims) elements *= size_t(n);
    if (elements >= compressFrom) {
        // The bytes of each value side by side, then deflated: three
        // quarters of the size of a spectrogram's floats, read by any HDF5
        // reader (see Hdf5ChunkWriter for the grids' values).
        std::vector<hsize_t> chunk = dims;
        const size_t rowSize = dims.size() > 1 ? size_t(dims[1]) : 1;
        chunk[0] = std::max<hsize_t>(1, std::min<hsize_t>(dims[0], hsize_t(std::max<size_t>(1, 65536 / rowSize))));
        H5Pset_chunk(create, int(chunk.size()), chunk.data());
        H5Pset_shuffle(create);
        H5Pset_deflate(create, 1);
    }
    return H5Dcreate2(in, name, fileType, space, H5P_DEFAULT, create, H5P_DEFAULT);
}

bool dataset(hid_t in, const char *name, hid_t fileType, hid_t memoryType, const std::vector<hsize_t> &dims,
             const void *data)
{
    Handle d(createDataset(in, name, fileType, dims), H5Dclose);
    if (!d.ok()) return false;
    size_t count = 1;
    for (hsize_t n : dims) count *= size_t(n);
    return count == 0 || H5Dwrite(d, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, data) >= 0;
}

// The features' values as rows of a features × bins dataset, a chunk of
// rows at a time: a long grid is never copied whole. An abandoned context
// stops it between them.
bool rows(hid_t in, const ResultContext &c, const OutputResult &o, size_t bins)
{
    const hsize_t n = o.features.size();
    Handle d(createDataset(in, "values", H5T_IEEE_F32LE, {n, hsize_t(bins)}), H5Dclose);
    if (!d.ok()) return false;
    if (n == 0 || bins == 0) return true;
    Hdf5ChunkWriter writer(d, size_t(n), bins);
    for (const auto &f : o.features) {
        if (c.abandoned() || f.values.size() != bins || !writer.append(f.values.data(), 1)) return false;
    }
    return writer.finish();
}

bool strings(hid_t in, const char *name, const std::vector<std::string> &texts)
{
    Handle type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(type, H5T_VARIABLE);
    H5Tset_cset(type, H5T_CSET_UTF8);
    std::vector<const char *> pointers;
    for (const std::string &t : texts) pointers.push_back(t.c_str());
    return dataset(in, name, type, type, {hsize_t(texts.size())}, pointers.data());
}

hid_t group(hid_t in, const std::string &name)
{
    Handle create(untimed(H5P_GROUP_CREATE), H5Pclose);
    return H5Gcreate2(in, name.c_str(), H5P_DEFAULT, create, H5P_DEFAULT);
}

bool writeOutput(hid_t in, const ResultContext &c, const OutputResult &o)
{
    Handle g(group(in, o.descriptor.identifier), H5Gclose);
    if (!g.ok()) return false;
    const auto &d = o.descriptor;
    bool ok =
        attribute(g, "name", d.name) && attribute(g, "unit", d.unit) && attribute(g, "description", d.description);
    const size_t n = o.features.size();
    std::vector<double> times(n), durations(n);
    std::vector<std::string> labels(n);
    bool fixed = d.hasFixedBinCount;
    for (size_t i = 0; i < n; ++i) {
        const auto &f = o.features[i];
        times[i] = seconds(f.timestamp);
        durations[i] = f.hasDuration ? seconds(f.duration) : 0.0;
        labels[i] = f.label;
        fixed = fixed && f.values.size() == d.binCount;
    }
    ok = ok && dataset(g, "times", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {hsize_t(n)}, times.data());
    if (d.hasDuration)
        ok = ok && dataset(g, "durations", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {hsize_t(n)}, durations.data());
    if (fixed) {
        ok = ok && rows(g, c, o, d.binCount);
    } else {
        std::vector<float> values;
        std::vector<uint64_t> counts;
        for (const auto &f : o.features) {
            values.insert(values.end(), f.values.begin(), f.values.end());
            counts.push_back(f.values.size());
        }
        ok = ok && dataset(g, "values", H5T_IEEE_F32LE, H5T_NATIVE_FLOAT, {hsize_t(values.size())}, values.data())
             && dataset(g, "value_counts", H5T_STD_U64LE, H5T_NATIVE_UINT64, {hsize_t(n)}, counts.data());
    }
    ok = ok && strings(g, "labels", labels);
    // Every time and value says its unit: the values' is the output's, dB
    // for levels that name no unit.
    const BinAxis bins = BinAxis::inContext(c, o);
    const bool levels = Decibels::levels(o, c.parameters(c.transformIndex(o)));
    ok = ok && unit(g, "times", "s") && (!d.hasDuration || unit(g, "durations", "s"))
         && unit(g, "values", levels && d.unit.empty() ? "dB" : d.unit);
    if (fixed && bins.frequencies() && bins.size() == d.binCount) {
        // Bins at frequencies: each bin's centre in Hz, and a name (the
        // plugin's own where it gives them, else its frequency).
        std::vector<double> hz(bins.size());
        std::vector<std::string> names = d.binNames;
        const bool named =
            names.size() == d.binCount
            && std::any_of(names.begin(), names.end(), [](const std::string &text) { return !text.empty(); });
        if (!named) names.clear();
        for (size_t b = 0; b < bins.size(); ++b) {
            hz[b] = bins.centre(b);
            if (!named) names.push_back(NumberText::shortest(hz[b]) + " Hz");
        }
        ok = ok && dataset(g, "bin_frequencies", H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, {hsize_t(hz.size())}, hz.data())
             && unit(g, "bin_frequencies", "Hz") && strings(g, "bin_names", names);
    } else if (!d.binNames.empty()) {
        ok = ok && strings(g, "bin_names", d.binNames);
    }
    return ok;
}

bool writeTransform(hid_t file, const ResultContext &c, size_t index)
{
    const Transform &t = c.transforms[index];
    Handle g(group(file, t.name), H5Gclose);
    if (!g.ok()) return false;
    std::string parameters = "{";
    bool first = true;
    for (const auto &p : index < c.result.parameters.size() ? c.result.parameters[index] : t.parameters) {
        parameters +=
            std::string(first ? "" : ", ") + JsonFormat::quoted(p.first) + ": " + NumberText::shortest(p.second);
        first = false;
    }
    parameters += "}";
    bool ok = attribute(g, "library", t.library) && attribute(g, "plugin", t.plugin)
              && attribute(g, "plugin_name", t.pluginName) && integerAttribute(g, "plugin_version", t.pluginVersion)
              && attribute(g, "library_path", t.libraryPath) && attribute(g, "parameters", parameters)
              && integerAttribute(g, "block", int64_t(c.blockOf(index)))
              && integerAttribute(g, "step", int64_t(index < c.result.steps.size() ? c.result.steps[index] : 0));
    for (const OutputResult &o : c.result.outputs) {
        if (o.transform == &t) ok = ok && !c.abandoned() && writeOutput(g, c, o);
    }
    return ok;
}

bool writeFile(hid_t file, const ResultContext &c)
{
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", unsigned(c.result.checksum));
    bool ok = attribute(file, "extractor", "orvanta-extract " + c.extractorVersion)
              && attribute(file, "audio_path", c.result.path) && integerAttribute(file, "rate", c.result.rate)
              && integerAttribute(file, "channels", c.result.channels)
              && integerAttribute(file, "frames", c.result.frames) && attribute(file, "duration", c.result.seconds())
              && attribute(file, "crc32", crc);
    for (size_t i = 0; i < c.transforms.size(); ++i) ok = ok && writeTransform(file, c, i);
    return ok;
}

// Why the library failed: the system's reason where there is one.
std::string failure(int why)
{
    return std::string("the HDF5 library failed") + (why ? std::string(" (") + std::strerror(why) + ")" : "");
}

// The file as the library built it in memory, empty when it failed.
std::vector<unsigned char> image(const ResultContext &c, std::string &error)
{
    // The core driver without a backing store touches no file: the name
    // only tells this file from others the library has open.
    Handle access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_fapl_core(access, 4 << 20, false);
    const hid_t file = H5Fcreate("orvanta-result.h5", H5F_ACC_TRUNC, H5P_DEFAULT, access);
    std::vector<unsigned char> bytes;
    bool ok = file >= 0 && writeFile(file, c);
    // Flushed, the image holds all the library still keeps in its caches.
    ok = ok && H5Fflush(file, H5F_SCOPE_GLOBAL) >= 0;
    const ssize_t size = ok ? H5Fget_file_image(file, nullptr, 0) : -1;
    ok = size > 0;
    if (ok) {
        bytes.resize(size_t(size));
        ok = H5Fget_file_image(file, bytes.data(), bytes.size()) == size;
    }
    const int why = errno;
    const bool closed = file >= 0 && H5Fclose(file) >= 0;
    if (!ok || !closed) {
        error = failure(why);
        bytes.clear();
    }
    return bytes;
}

// The file written by the library into the file open as out, by its
// descriptor's name, as it goes: no copy of it in memory. False with the
// system's reason.
bool writeInto(FILE *out, const ResultContext &c, std::string &error)
{
    std::fflush(out);
    const std::string name = "/proc/self/fd/" + std::to_string(fileno(out));
    errno = 0;
    const hid_t file = H5Fcreate(name.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (file < 0) {
        error = failure(errno);
        return false;
    }
    int *descriptor = nullptr;
    H5Fget_vfd_handle(file, H5P_DEFAULT, reinterpret_cast<void **>(&descriptor));
    const int own = descriptor ? *descriptor : -1;
    bool ok = writeFile(file, c);
    int why = errno;
    ok = H5Fclose(file) >= 0 && ok;
    if (ok) return true;
    if (why == 0) why = errno;
    // The system's reason, as for every other file.
    error = why ? std::strerror(why) : failure(0);
    // A file the library failed to close stays open in it, with what it
    // could not write: its descriptor is pointed at /dev/null, so that the
    // disk space goes with the temporary file and nothing writes it again.
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (own >= 0 && nothing >= 0) dup2(nothing, own);
    if (nothing >= 0) close(nothing);
    return false;
}

// Whether out is a file the library can open by its descriptor's name: a
// stream in memory has no descriptor at all, and the library follows the
// name to the file's own, which a file already removed no longer has.
bool openByName(FILE *out)
{
    const int descriptor = fileno(out);
    struct stat opened {
    }, named{};
    if (descriptor < 0 || fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) return false;
    char *real = realpath(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), nullptr);
    const bool same = real && stat(real, &named) == 0 && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino
                      && access(real, W_OK) == 0;
    std::free(real);
    return same;
}

}

std::mutex &libraryMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool write(FILE *out, const ResultContext &c, const OutputResult *, std::string &error)
{
    // Written by the library into the caller's file (a temporary one,
    // renamed when complete) as the datasets are made, so that a long
    // recording's file is never held in memory; a failed write (a full
    // disk) is reported like that of any other format instead of bringing
    // the library down. A stream with no file behind it gets the same bytes
    // built in memory.
    std::lock_guard<std::mutex> lock(libraryMutex());
    // A file the library failed to close would bring it down where it
    // closes what is open at the program's exit: the library is left to
    // end with the process.
    static const bool noCloseAtExit = H5dont_atexit() >= 0;
    (void)noCloseAtExit;
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); // failures are reported, not printed
    if (openByName(out)) return writeInto(out, c, error);
    const std::vector<unsigned char> bytes = image(c, error);
    if (bytes.empty()) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
        error = std::strerror(errno); // the system's reason, as for every other file
        return false;
    }
    return true;
}

}

} // namespace orvanta::extract
