// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_AUDIO_FILE_H
#define ORVANTA_AUDIO_FILE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sndfile.h>

namespace orvanta::extract {

class FfmpegAudioFile;

// One audio file read block by block as float samples: through libsndfile
// where it reads the file, otherwise through FFmpeg's libraries (MP4/M4A,
// the audio of video files, WMA, AAC, AC-3 ...).
class AudioFile
{
public:
    AudioFile();
    ~AudioFile();
    AudioFile(const AudioFile &) = delete;
    AudioFile &operator=(const AudioFile &) = delete;

    // Opens the file; on failure returns false and error() says why.
    bool open(const std::string &path);

    int channels() const;
    int rate() const;
    // The number of frames the file's header states exactly, or -1 when
    // only reading the whole file tells (some compressed formats).
    int64_t frames() const;
    // The duration as far as the header tells without decoding (exact,
    // stated or estimated), 0 when it tells nothing.
    double seconds() const;
    const std::string &error() const;

    // Reads up to count frames, interleaved, into out (resized to fit);
    // returns the number of frames read, 0 at the end, -1 on a read error.
    long read(std::vector<float> &out, long count);

    // True when the extensions of the files libsndfile or FFmpeg read
    // include the extension of this path (compared without case).
    static bool hasAudioExtension(const std::string &path);

private:
    void close();
    bool openWithSndfile(const std::string &path, std::string &refusal);
    bool openAddress(const std::string &address);

    SNDFILE *m_file = nullptr;
    SF_INFO m_info{};
    std::unique_ptr<FfmpegAudioFile> m_decoded; // set when FFmpeg reads the file
    std::string m_message;
};

} // namespace orvanta::extract

#endif
