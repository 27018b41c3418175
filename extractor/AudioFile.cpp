/*
 * Reads audio through libsndfile as interleaved floats, turning away at opening the files that
 * would give no usable samples. open() fills the handle and the format by which read() sizes its
 * buffer, so it must succeed before read() is called. Both put the reason of a failure into the
 * same message. A file refused after sf_open keeps its handle until the destructor closes it.
 */
#include "AudioFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

AudioFile::~AudioFile()
{
    if (file) sf_close(file);
}

namespace {

// libsndfile reads what a cut-short file still holds and notes in its log
// that the audio chunk is shorter than its header says.
bool headerPromisesMore(SNDFILE *file)
{
    // The buffer is zeroed and libsndfile is told one byte less than its size, so the text ends in
    // a zero even when the log is longer and gets cut.
    std::vector<char> log(16384, '\0');
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()) - 1);
    std::istringstream lines(log.data());
    std::string line;
    while (std::getline(lines, line)) {
        const bool audioChunk = line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0;
        if (audioChunk && line.find("(should be") != std::string::npos) return true;
    }
    return false;
}

}

bool AudioFile::open(const std::string &path)
{
    info = SF_INFO{};
    FILE *probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        message = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const bool empty = std::fgetc(probe) == EOF;
    std::fclose(probe);
    if (empty) {
        message = "the file is empty";
        return false;
    }
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        // There is no handle to ask after a failed open; a null one makes sf_strerror give the
        // reason of that failure.
        message = std::string("not an audio file that can be read (") + sf_strerror(nullptr) + ")";
        return false;
    }
    if (headerPromisesMore(file)) {
        message = "truncated: the file holds less audio than its header says";
        return false;
    }
    if (info.channels < 1 || info.samplerate < 1) {
        message = "no audio channels or no sample rate";
        return false;
    }
    if (info.frames <= 0) {
        message = "the file holds no audio";
        return false;
    }
    return true;
}

long AudioFile::read(std::vector<float> &out, long count)
{
    // Room for the full count first, cut afterwards to what came: with 2 channels, a count of 4096
    // and 1000 frames left, out goes from 8192 floats to 2000.
    out.resize(size_t(count) * size_t(info.channels));
    const sf_count_t got = sf_readf_float(file, out.data(), count);
    if (got < 0 || sf_error(file) != SF_ERR_NO_ERROR) {
        message = sf_strerror(file);
        return -1;
    }
    out.resize(size_t(got) * size_t(info.channels));
    return long(got);
}

bool AudioFile::hasAudioExtension(const std::string &path)
{
    static const char *const known[] = {"wav", "wave", "aif", "aiff", "aifc", "flac", "ogg", "oga", "opus",
                                        "mp3", "au", "snd", "caf", "w64", "rf64", "wv"};
    const size_t dot = path.find_last_of('.');
    // A slash after the last dot means the dot belongs to a folder: "set.v1/kick" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find_if(std::begin(known), std::end(known), [&](const char *k) { return ext == k; })
           != std::end(known);
}
