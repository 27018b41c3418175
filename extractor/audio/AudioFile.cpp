// SPDX-License-Identifier: GPL-2.0-or-later
#include "AudioFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "FfmpegAudioFile.h"
#include "RemoteSource.h"

namespace orvanta::extract {

// Reads audio through one of two backends and hides which is in use. open() gives network
// addresses straight to FFmpeg; a local file is tried with libsndfile first, and goes to FFmpeg
// only when libsndfile cannot open it at all. From then on m_decoded tells the backends apart:
// when set, the accessors and read() pass to it, otherwise they use m_file and m_info. Failures
// are reported through error(), and read() needs a successful open() before it.
AudioFile::AudioFile() = default;

// Defined here, where FfmpegAudioFile is a complete type, as the unique_ptr needs that to delete
// it.
AudioFile::~AudioFile() { close(); }

// Returns to the unopened state, with both backends released and m_info zeroed. m_message is left
// alone; open() clears it itself.
void AudioFile::close()
{
    if (m_file) sf_close(m_file);
    m_file = nullptr;
    m_info = SF_INFO{};
    m_decoded.reset();
}

namespace {

// libsndfile reads what a cut-short file still holds and notes in its log
// that the audio chunk is shorter than its header says.
bool headerPromisesMore(SNDFILE *file)
{
    std::vector<char> log(16384, '\0');
    // One byte less than the buffer is offered, so the text stays zero-terminated when the log
    // fills it.
    sf_command(file, SFC_GET_LOG_INFO, log.data(), int(log.size()) - 1);
    std::istringstream lines(log.data());
    std::string line;
    while (std::getline(lines, line)) {
        // The audio chunk is named data in WAV and SSND in AIFF; a shortfall noted for another
        // chunk does not count.
        const bool audioChunk = line.rfind("data", 0) == 0 || line.rfind("SSND", 0) == 0;
        if (audioChunk && line.find("(should be") != std::string::npos) return true;
    }
    return false;
}

std::string lowerExtension(const std::string &path)
{
    const size_t dot = path.find_last_of('.');
    // A dot followed by a slash belongs to a directory: "/takes.old/one" has no extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    // The unsigned char parameter matters, as tolower is undefined for negative values, which
    // bytes outside ASCII can be in a plain char.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Asks libsndfile for the number of formats in one of its lists, then for each by index. No open
// file is involved, hence the null handle.
void addSndfileExtensions(std::set<std::string> &known, int countCommand, int formatCommand)
{
    int count = 0;
    sf_command(nullptr, countCommand, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO format{};
        // The field carries the index in and is overwritten with the format's code by the call.
        format.format = i;
        if (sf_command(nullptr, formatCommand, &format, sizeof format) == 0 && format.extension) {
            known.insert(format.extension);
        }
    }
}

// libsndfile's own formats (less the headerless ones it cannot open by
// itself), the usual other spellings of their extensions, and FFmpeg's.
const std::set<std::string> &audioExtensions()
{
    static const std::set<std::string> all = [] {
        std::set<std::string> known = {"wav", "wave", "aif", "aiff", "aifc", "au", "snd", "ogg", "oga", "opus"};
        addSndfileExtensions(known, SFC_GET_FORMAT_MAJOR_COUNT, SFC_GET_FORMAT_MAJOR);
        addSndfileExtensions(known, SFC_GET_SIMPLE_FORMAT_COUNT, SFC_GET_SIMPLE_FORMAT);
        // Has to follow the two calls above, which could otherwise put these back.
        known.erase("raw");
        known.erase("vox");
        known.insert(FfmpegAudioFile::extensions().begin(), FfmpegAudioFile::extensions().end());
        return known;
    }();
    return all;
}

}

bool AudioFile::open(const std::string &path)
{
    // The object can be opened again: whatever an earlier open() left must go first, since a
    // remaining m_decoded would take over the accessors.
    close();
    m_message.clear();
    if (RemoteSource::isAddress(path)) return openAddress(path);
    FILE *probe = std::fopen(path.c_str(), "rb");
    if (!probe) {
        m_message = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    const bool empty = std::fgetc(probe) == EOF;
    std::fclose(probe);
    if (empty) {
        m_message = "the file is empty";
        return false;
    }
    std::string sndfileReason;
    if (openWithSndfile(path, sndfileReason)) return true;
    // A rejection inside openWithSndfile leaves m_file set and a message behind, while a plain
    // refusal leaves neither, and only the latter goes on to FFmpeg.
    if (m_file || !m_message.empty()) return false; // libsndfile read the file and found it wanting
    // The reason is placed in the middle of a sentence below, so its full stop is dropped.
    if (!sndfileReason.empty() && sndfileReason.back() == '.') sndfileReason.pop_back();
    m_decoded = std::make_unique<FfmpegAudioFile>();
    if (m_decoded->open(path)) return true;
    // When FFmpeg recognised the format its own error is the useful one; otherwise both libraries'
    // reasons are given.
    m_message = m_decoded->recognised() ? m_decoded->error()
                                        : "not an audio file that can be read (libsndfile: " + sndfileReason
                                              + "; FFmpeg: " + m_decoded->error() + ")";
    return false;
}

// An address is FFmpeg's to read, through its network protocols.
bool AudioFile::openAddress(const std::string &address)
{
    m_decoded = std::make_unique<FfmpegAudioFile>();
    if (m_decoded->open(address)) return true;
    m_message = "cannot read " + address + ": " + m_decoded->error();
    return false;
}

// False with no message, and libsndfile's reason in refusal, when libsndfile
// does not read the file at all.
bool AudioFile::openWithSndfile(const std::string &path, std::string &refusal)
{
    {
        // libsndfile keeps the reason an open failed in one place for the
        // whole process, which the next open in any thread overwrites.
        static std::mutex openMutex;
        std::lock_guard<std::mutex> lock(openMutex);
        m_file = sf_open(path.c_str(), SFM_READ, &m_info);
        // Copied into the caller's string while the lock is still held, before another open can
        // replace it.
        if (!m_file) refusal = sf_strerror(nullptr);
    }
    if (!m_file) return false;
    if (headerPromisesMore(m_file)) {
        m_message = "truncated: the file holds less audio than its header says";
        return false;
    }
    if (m_info.channels < 1 || m_info.samplerate < 1) {
        m_message = "no audio channels or no sample rate";
        return false;
    }
    if (m_info.frames <= 0) {
        m_message = "the file holds no audio";
        return false;
    }
    return true;
}

int AudioFile::channels() const { return m_decoded ? m_decoded->channels() : m_info.channels; }

int AudioFile::rate() const { return m_decoded ? m_decoded->rate() : m_info.samplerate; }

int64_t AudioFile::frames() const { return m_decoded ? m_decoded->frames() : int64_t(m_info.frames); }

// Gives 0 for an unopened file too, as m_info is then zeroed and the rate test prevents a division
// by zero.
double AudioFile::seconds() const
{
    if (m_decoded) return m_decoded->seconds();
    return m_info.samplerate > 0 ? double(m_info.frames) / m_info.samplerate : 0.0;
}

// A message set here wins over the decoder's. When a read through FFmpeg fails after a good open,
// m_message is still empty and the decoder's error shows.
const std::string &AudioFile::error() const { return m_decoded && m_message.empty() ? m_decoded->error() : m_message; }

long AudioFile::read(std::vector<float> &out, long count)
{
    if (m_decoded) return m_decoded->read(out, count);
    // Sized for the full request, then cut to what arrived: 65536 stereo frames need 131072
    // floats, and if only 1000 frames come, 2000 remain.
    out.resize(size_t(count) * size_t(m_info.channels));
    const sf_count_t got = sf_readf_float(m_file, out.data(), count);
    // libsndfile can return a short count on an error instead of a negative one, so its error
    // state is checked as well; otherwise a failure would pass for the end of the file.
    if (got < 0 || sf_error(m_file) != SF_ERR_NO_ERROR) {
        m_message = sf_strerror(m_file);
        return -1;
    }
    out.resize(size_t(got) * size_t(m_info.channels));
    return long(got);
}

// Judges by the name alone, without opening the file, so open() can still fail on a path accepted
// here.
bool AudioFile::hasAudioExtension(const std::string &path) { return audioExtensions().count(lowerExtension(path)) > 0; }

} // namespace orvanta::extract
