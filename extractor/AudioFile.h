#ifndef ORVANTA_AUDIO_FILE_H
#define ORVANTA_AUDIO_FILE_H

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

// One audio file read through libsndfile, block by block, as float samples.
class AudioFile
{
public:
    AudioFile() = default;
    ~AudioFile();
    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;

    // Opens the file; on failure returns false and error() says why.
    bool open(const std::string &path);

    int channels() const { return info.channels; }
    int rate() const { return info.samplerate; }
    int64_t frames() const { return int64_t(info.frames); }
    const std::string &error() const { return message; }

    // Reads up to count frames, interleaved, into out (resized to fit);
    // returns the number of frames read, 0 at the end, -1 on a read error.
    long read(std::vector<float> &out, long count);

    // True when the audio file extensions libsndfile reads include the
    // extension of this path (compared without case).
    static bool hasAudioExtension(const std::string &path);

private:
    SNDFILE *file = nullptr;
    SF_INFO info{};
    std::string message;
};

#endif
