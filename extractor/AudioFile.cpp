#include "AudioFile.h"

#include <algorithm>
#include <cctype>

AudioFile::~AudioFile()
{
    if (file) sf_close(file);
}

bool AudioFile::open(const std::string &path)
{
    info = SF_INFO{};
    file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        message = sf_strerror(nullptr);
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
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return std::find_if(std::begin(known), std::end(known), [&](const char *k) { return ext == k; })
           != std::end(known);
}
