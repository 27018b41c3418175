// SPDX-License-Identifier: GPL-2.0-or-later
#include "FfmpegAudioFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

namespace orvanta::extract {

namespace {

// FFmpeg reports why a file cannot be read through its log, not through
// its return codes ("moov atom not found"). The last error logged on this
// thread becomes the reason given; nothing goes to standard error, where it
// would mix with the tools' own output.
thread_local std::string lastLoggedError;

void keepLastError(void *context, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR) return;
    char line[1024];
    int printPrefix = 0; // the prefix names a memory address: left out
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '.')) text.pop_back();
    if (!text.empty()) lastLoggedError = text;
}

void captureLibraryLog()
{
    static std::once_flag installed;
    std::call_once(installed, [] { av_log_set_callback(keepLastError); });
    lastLoggedError.clear();
}

std::string describe(int code)
{
    if (!lastLoggedError.empty()) return lastLoggedError;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Demuxers that list file extensions but never carry audio: subtitles,
// text art, raw video and still images.
bool carriesNoAudio(const char *demuxer)
{
    static const std::set<std::string> names = {
        "adf",       "aqtitle",   "av1",        "avs2",       "avs3",        "bitpacked", "cavsvideo", "cdg",
        "filmstrip", "h261",      "h264",       "hevc",       "idf",         "ingenient", "ipu",       "luodat",
        "m4v",       "mcc",       "mjpeg",      "mjpeg_2000", "mpjpeg",      "mpl2",      "mpsub",     "mvi",
        "nc",        "obu",       "pjs",        "rawvideo",   "realtext",    "sami",      "scc",       "ser",
        "stl",       "subviewer", "subviewer1", "sup",        "tty",         "v210",      "v210x",     "vc1",
        "vc1test",   "vobsub",    "vplayer",    "webvtt",     "yuv4mpegpipe"};
    return names.count(demuxer) > 0;
}

// Audio-bearing demuxers that recognise files by their content only and
// name no extension of their own.
const std::vector<std::pair<const char *, std::vector<const char *>>> &extensionsOfUnnamedDemuxers()
{
    static const std::vector<std::pair<const char *, std::vector<const char *>>> table = {
        {"asf", {"asf", "wma", "wmv"}},
        {"mpeg", {"mpg", "mpeg", "vob", "m2p"}},
        {"mpegts", {"ts", "m2ts", "mts"}},
        {"rm", {"rm", "ra", "rmvb"}},
        {"amr", {"amr", "3ga"}},
        {"wv", {"wv"}},
        {"dsf", {"dsf"}},
        {"mxf", {"mxf"}},
        {"xwma", {"xwma"}},
        {"wtv", {"wtv"}},
        {"caf", {"caf"}},
        {"w64", {"w64"}},
        {"wav", {"wav", "wave"}},
        {"aiff", {"aif", "aiff", "aifc"}},
        {"au", {"au", "snd"}}};
    return table;
}

}

FfmpegAudioFile::~FfmpegAudioFile() { close(); }

void FfmpegAudioFile::close()
{
    swr_free(&m_converter);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
    m_converterFormat = -1;
    m_streamIndex = -1;
    m_channelCount = m_sampleRate = 0;
    m_exactFrames = -1;
    m_delivered = 0;
    m_duration = 0;
    m_flushed = m_ended = false;
    m_pending.clear();
    m_pendingStart = 0;
}

bool FfmpegAudioFile::fail(const std::string &what, int code)
{
    m_message = what + " (" + describe(code) + ")";
    return false;
}

bool FfmpegAudioFile::open(const std::string &path)
{
    close();
    m_message.clear();
    captureLibraryLog();
    int code = avformat_open_input(&m_format, path.c_str(), nullptr, nullptr);
    if (code < 0) {
        m_message = describe(code);
        return false;
    }
    code = avformat_find_stream_info(m_format, nullptr);
    if (code < 0) return fail("cannot read the file's streams", code);
    m_streamIndex = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (m_streamIndex < 0) {
        m_message = "the file holds no audio stream";
        return false;
    }
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (int(i) != m_streamIndex) m_format->streams[i]->discard = AVDISCARD_ALL;
    }
    if (!openDecoder()) return false;
    measureLength();
    return true;
}

bool FfmpegAudioFile::openDecoder()
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) {
        m_message = std::string("no decoder in this build for the file's audio (")
                    + avcodec_get_name(stream->codecpar->codec_id) + ")";
        return false;
    }
    m_decoder = avcodec_alloc_context3(codec);
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_decoder || !m_packet || !m_frame) {
        m_message = "out of memory";
        return false;
    }
    int code = avcodec_parameters_to_context(m_decoder, stream->codecpar);
    if (code < 0) return fail("cannot set up the audio decoder", code);
    m_decoder->pkt_timebase = stream->time_base; // needed to honour skipped priming
    m_decoder->thread_count = 1;                 // the extractor runs recordings in parallel itself
    code = avcodec_open2(m_decoder, codec, nullptr);
    if (code < 0) return fail(std::string("cannot open the ") + codec->name + " decoder", code);
    m_channelCount = m_decoder->ch_layout.nb_channels;
    m_sampleRate = m_decoder->sample_rate;
    if (m_channelCount < 1 || m_sampleRate < 1) {
        m_message = "no audio channels or no sample rate";
        return false;
    }
    return true;
}

// The length is exact only where the container indexes every sample at
// the audio's own rate and FFmpeg has applied its edit list to the
// stream's duration; elsewhere (durations in milliseconds, estimates from
// the bit rate) the decoder alone knows it.
void FfmpegAudioFile::measureLength()
{
    const AVStream *stream = m_format->streams[m_streamIndex];
    const bool ownRate = stream->time_base.num == 1 && stream->time_base.den == m_sampleRate;
    const bool indexed = m_format->duration_estimation_method == AVFMT_DURATION_FROM_STREAM
                         && std::strncmp(m_format->iformat->name, "mov,", 4) == 0;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        m_duration = double(stream->duration) * av_q2d(stream->time_base);
        if (ownRate && indexed) m_exactFrames = stream->duration;
    } else if (const double tagged = taggedDuration(); tagged > 0) {
        m_duration = tagged;
    } else if (m_format->duration != AV_NOPTS_VALUE && m_format->duration > 0) {
        m_duration = double(m_format->duration) / AV_TIME_BASE; // of the longest stream, maybe not the audio
    }
}

// Matroska and WebM give each track's duration only as a tag,
// "HH:MM:SS.fraction"; 0 when there is none.
double FfmpegAudioFile::taggedDuration() const
{
    const AVDictionaryEntry *tag = av_dict_get(m_format->streams[m_streamIndex]->metadata, "DURATION", nullptr, 0);
    int hours = 0, minutes = 0;
    double secondsPart = 0;
    if (!tag || std::sscanf(tag->value, "%d:%d:%lf", &hours, &minutes, &secondsPart) != 3) return 0;
    return hours * 3600.0 + minutes * 60.0 + secondsPart;
}

long FfmpegAudioFile::read(std::vector<float> &out, long count)
{
    const size_t width = size_t(m_channelCount);
    int64_t wanted = count;
    // The container's stated end: what the last packet holds past it is padding.
    if (m_exactFrames >= 0) wanted = std::max<int64_t>(0, std::min(wanted, m_exactFrames - m_delivered));
    while (!m_ended && m_pending.size() - m_pendingStart < size_t(wanted) * width) {
        if (!decodeMore()) return -1;
    }
    const int64_t frames = std::min<int64_t>(wanted, int64_t((m_pending.size() - m_pendingStart) / width));
    const auto first = m_pending.begin() + std::ptrdiff_t(m_pendingStart);
    out.assign(first, first + std::ptrdiff_t(size_t(frames) * width));
    m_pendingStart += size_t(frames) * width;
    m_delivered += frames;
    if (m_pendingStart == m_pending.size() || m_pendingStart > (1u << 20)) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(m_pendingStart));
        m_pendingStart = 0;
    }
    return long(frames);
}

// Decodes what the next packet holds (or, at the end, what the decoder
// still keeps), appending it to pending; false on an error.
bool FfmpegAudioFile::decodeMore()
{
    captureLibraryLog();
    const int code = avcodec_receive_frame(m_decoder, m_frame);
    if (code == 0) return convert();
    if (code == AVERROR_EOF) {
        m_ended = true;
        return true;
    }
    if (code != AVERROR(EAGAIN)) return fail("the audio cannot be decoded", code);
    return sendNextPacket();
}

bool FfmpegAudioFile::sendNextPacket()
{
    if (m_flushed) {
        m_ended = true;
        return true;
    }
    for (;;) {
        int code = av_read_frame(m_format, m_packet);
        if (code == AVERROR_EOF) {
            m_flushed = true;
            avcodec_send_packet(m_decoder, nullptr);
            return true;
        }
        if (code < 0) return fail(endsEarly() ? "truncated: the file ends inside its audio" : "read error", code);
        if (m_packet->stream_index != m_streamIndex) {
            av_packet_unref(m_packet);
            continue;
        }
        const double at = m_packet->pts == AV_NOPTS_VALUE
                              ? 0
                              : double(m_packet->pts) * av_q2d(m_format->streams[m_streamIndex]->time_base);
        code = avcodec_send_packet(m_decoder, m_packet);
        av_packet_unref(m_packet);
        if (code < 0) {
            std::ostringstream what;
            what << (endsEarly() ? "truncated: the file ends inside its audio, at " : "a corrupt audio packet at ")
                 << at << " s";
            return fail(what.str(), code);
        }
        return true;
    }
}

// A packet that fails once the reader has met the end of the file is one
// that the file was cut inside.
bool FfmpegAudioFile::endsEarly() const { return m_format->pb && avio_feof(m_format->pb); }

bool FfmpegAudioFile::convert()
{
    if (m_frame->ch_layout.nb_channels != m_channelCount || m_frame->sample_rate != m_sampleRate) {
        av_frame_unref(m_frame);
        m_message = "the audio changes its channels or its rate within the file";
        return false;
    }
    if (m_frame->format != m_converterFormat) {
        swr_free(&m_converter);
        // The same layout and rate on both sides: a change of sample format
        // only, with no resampling, no remixing and no dither.
        int code = swr_alloc_set_opts2(&m_converter, &m_frame->ch_layout, AV_SAMPLE_FMT_FLT, m_sampleRate,
                                       &m_frame->ch_layout, AVSampleFormat(m_frame->format), m_sampleRate, 0, nullptr);
        if (code >= 0) code = swr_init(m_converter);
        if (code < 0) {
            av_frame_unref(m_frame);
            return fail("cannot convert the decoded samples", code);
        }
        m_converterFormat = m_frame->format;
    }
    const size_t start = m_pending.size();
    m_pending.resize(start + size_t(m_frame->nb_samples) * size_t(m_channelCount));
    uint8_t *target = reinterpret_cast<uint8_t *>(m_pending.data() + start);
    const int got = swr_convert(m_converter, &target, m_frame->nb_samples,
                                const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
    av_frame_unref(m_frame);
    if (got < 0) return fail("cannot convert the decoded samples", got);
    m_pending.resize(start + size_t(got) * size_t(m_channelCount));
    return true;
}

const std::set<std::string> &FfmpegAudioFile::extensions()
{
    static const std::set<std::string> all = [] {
        std::set<std::string> found;
        void *at = nullptr;
        while (const AVInputFormat *demuxer = av_demuxer_iterate(&at)) {
            if (!demuxer->extensions || carriesNoAudio(demuxer->name)) continue;
            std::istringstream list(demuxer->extensions); // lower case, comma-separated
            std::string ext;
            while (std::getline(list, ext, ',')) found.insert(ext);
        }
        for (const auto &[name, exts] : extensionsOfUnnamedDemuxers()) {
            if (av_find_input_format(name)) found.insert(exts.begin(), exts.end());
        }
        // Still images and subtitle-only Matroska share containers with audio.
        for (const char *picture : {"avif", "mks"}) found.erase(picture);
        return found;
    }();
    return all;
}

} // namespace orvanta::extract
