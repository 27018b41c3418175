// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef EXTRACTOR_FIXTURE_H
#define EXTRACTOR_FIXTURE_H

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sndfile.h>

#include <gtest/gtest.h>

// Scratch folders, audio files written with libsndfile, and runs of the
// built orvanta-extract program.
namespace ExtractorFixture {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with it.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        const auto *info = testing::UnitTest::GetInstance()->current_test_info();
        path = fs::temp_directory_path()
               / ("orvanta-test-" + std::string(info->test_suite_name()) + "-" + info->name() + "-"
                  + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~ScratchFolder()
    {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    std::string operator/(const std::string &name) const { return (path / name).string(); }
    fs::path path;
};

// Interleaved frames into a file of the given libsndfile format.
inline void writeAudio(const std::string &path, int format, int channels, int rate, const std::vector<float> &frames)
{
    fs::create_directories(fs::path(path).parent_path());
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE *f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    sf_writef_float(f, frames.data(), sf_count_t(frames.size() / size_t(channels)));
    sf_close(f);
}

// Decaying harmonic notes, a new one every quarter second, in every channel
// (a little quieter in each further channel).
inline std::vector<float> notes(double seconds, int rate, int channels, double firstPitch = 220)
{
    const size_t n = size_t(seconds * rate);
    std::vector<float> out(n * size_t(channels));
    for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const int note = int(t / 0.25);
        const double f = firstPitch * std::pow(2.0, (note % 7) / 12.0);
        const double local = t - note * 0.25;
        double s = 0;
        for (int h = 1; h <= 4; ++h) s += std::sin(2 * M_PI * h * f * t) / h;
        const float v = float(0.3 * s * std::exp(-8 * local));
        for (int c = 0; c < channels; ++c) out[i * size_t(channels) + size_t(c)] = v * float(1.0 - 0.2 * c);
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string output; // standard output and error together
};

inline std::string quoted(const std::string &arg)
{
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs the ffmpeg command quietly; true when it succeeded.
inline bool ffmpeg(const std::string &arguments)
{
    const std::string command = "ffmpeg -nostdin -hide_banner -loglevel error -y " + arguments;
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << command;
    return status == 0;
}

// The program with its arguments, after a command that runs it (such as
// prlimit with its limits) where one is given. A run that has not ended
// after five minutes is stopped, so that a hang fails its test with what
// the run printed.
inline Outcome extract(const std::vector<std::string> &args, const std::vector<std::string> &runner = {})
{
    std::string command = "timeout -k 10 300 ";
    for (const std::string &r : runner) command += quoted(r) + " ";
    command += ORVANTA_EXTRACT_PATH;
    for (const std::string &a : args) command += " " + quoted(a);
    command += " 2>&1";
    Outcome run;
    FILE *p = popen(command.c_str(), "r");
    if (!p) return run;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) run.output.append(buffer, n);
    const int status = pclose(p);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

inline std::string contents(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Whether a file is a run's log (or an earlier run's) or the corpus
// database, which hold times and so differ from run to run.
inline bool logOrDatabase(const fs::path &file)
{
    const std::string name = file.filename().string();
    return name.rfind("orvanta-extract.log", 0) == 0 || name.rfind("orvanta-corpus", 0) == 0;
}

// Every file below a folder (but the logs and the database) with its
// bytes, by relative path.
inline std::map<std::string, std::string> tree(const fs::path &folder)
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file() || logOrDatabase(it->path())) continue;
        files[it->path().lexically_relative(folder).string()] = contents(it->path());
    }
    return files;
}

// The fields of a line of CSV without quoted fields, in order.
inline std::vector<std::string> csvFields(const std::string &line)
{
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == ',') out.emplace_back();
        else out.back() += c;
    }
    return out;
}

// Where a header line names a column (its number of fields when it names none).
inline size_t csvColumn(const std::string &header, const std::string &name)
{
    const auto names = csvFields(header);
    return size_t(std::find(names.begin(), names.end(), name) - names.begin());
}

inline std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

}

#endif
