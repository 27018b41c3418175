// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_FFMPEG_AUDIO_FILE_H
#define ORVANTA_FFMPEG_AUDIO_FILE_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

namespace orvanta::extract {

// The best audio stream of any file FFmpeg's libraries read (MP4/M4A,
// video files, WMA, raw AAC or AC-3 ...), decoded to interleaved float
// frames at the stream's own rate and channel layout. What the container
// says of priming and padding (encoder delay, edit lists) is honoured as
// FFmpeg reports it: the decoder drops the priming, and where the
// container states the stream's exact length the frames stop there.
class FfmpegAudioFile
{
public:
    FfmpegAudioFile() = default;
    ~FfmpegAudioFile();
    FfmpegAudioFile(const FfmpegAudioFile &) = delete;
    FfmpegAudioFile &operator=(const FfmpegAudioFile &) = delete;

    // Opens the file and its decoder; on failure returns false and
    // error() says why.
    bool open(const std::string &path);
    // After a failed open: true when FFmpeg knew the container (and the
    // failure lies in its streams), false when it knows no such file.
    bool recognised() const { return m_format != nullptr; }

    int channels() const { return m_channelCount; }
    int rate() const { return m_sampleRate; }
    // The exact number of frames the container states, or -1 when only
    // decoding the whole stream would tell.
    int64_t frames() const { return m_exactFrames; }
    // The duration the container states or estimates, 0 when it says none.
    double seconds() const { return m_duration; }
    const std::string &error() const { return m_message; }

    // Reads up to count frames, interleaved, into out (resized to fit);
    // returns the number of frames read, 0 at the end, -1 on a read or
    // decoding error.
    long read(std::vector<float> &out, long count);

    // The file name extensions (lower case) of the containers this build
    // of FFmpeg reads that can hold audio.
    static const std::set<std::string> &extensions();

private:
    void close();
    bool openDecoder();
    void measureLength();
    double taggedDuration() const;
    bool decodeMore();
    bool receiveFrames();
    bool sendNextPacket();
    bool convert();
    bool endsEarly() const;
    bool fail(const std::string &what, int code);

    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    SwrContext *m_converter = nullptr;
    int m_converterFormat = -1;
    int m_streamIndex = -1;
    int m_channelCount = 0;
    int m_sampleRate = 0;
    int64_t m_exactFrames = -1;
    int64_t m_delivered = 0;
    double m_duration = 0;
    bool m_flushed = false;
    bool m_ended = false;
    std::vector<float> m_pending; // decoded frames not yet read, interleaved
    size_t m_pendingStart = 0;    // first unread sample in pending
    std::string m_message;
};

} // namespace orvanta::extract

#endif
