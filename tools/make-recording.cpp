// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the project's demo recording: a short, deterministic piece of
// decaying harmonic tones (single notes, a repeated note, chords, soft and
// loud), as 16-bit PCM WAV. With --score it prints the notes instead.
//
//   orvanta-make-recording OUT.wav [--stereo] [--rate HZ] [--seconds S]
//   orvanta-make-recording --score

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Note {
    double start;  // seconds
    double length; // seconds
    int midi;      // MIDI note number
    double level;  // peak amplitude of the note
};

// Onsets and pitches a listener would name; the demo compares against them.
const Note score[] = {
    {0.50, 0.9, 60, 0.30},                                               // C4
    {1.50, 0.9, 64, 0.30},                                               // E4
    {2.50, 0.9, 67, 0.30},                                               // G4
    {3.50, 0.4, 72, 0.45},                                               // C5, repeated
    {4.00, 0.4, 72, 0.45}, {4.50, 0.4, 72, 0.45}, {5.00, 1.4, 48, 0.20}, // C major chord, soft
    {5.00, 1.4, 55, 0.20}, {5.00, 1.4, 64, 0.20}, {6.50, 1.2, 57, 0.60}, // A minor chord, loud
    {6.50, 1.2, 60, 0.60}, {6.50, 1.2, 69, 0.60}, {8.00, 1.5, 69, 0.08}, // A4, very soft
};

const char *const noteNames[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

double frequencyOf(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

// A plucked, decaying tone with six harmonics of falling strength.
double noteSample(const Note &note, double t)
{
    if (t < 0 || t >= note.length) return 0.0;
    const double attack = 0.005;
    const double envelope = (t < attack ? t / attack : 1.0) * std::exp(-3.0 * t)
                            * (t > note.length - 0.05 ? (note.length - t) / 0.05 : 1.0);
    const double f = frequencyOf(note.midi);
    double v = 0.0;
    for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * M_PI * f * h * t) / (h * h);
    return note.level * envelope * v;
}

void put16(std::FILE *f, uint16_t v)
{
    std::fputc(v & 0xff, f);
    std::fputc(v >> 8, f);
}
void put32(std::FILE *f, uint32_t v)
{
    put16(f, uint16_t(v & 0xffff));
    put16(f, uint16_t(v >> 16));
}

int writeWav(const char *path, int rate, int channels, double duration)
{
    const uint32_t frames = uint32_t(duration * rate);
    std::FILE *f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return 1;
    }
    const uint32_t dataBytes = frames * uint32_t(channels) * 2;
    std::fwrite("RIFF", 1, 4, f);
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, uint16_t(channels));
    put32(f, uint32_t(rate));
    put32(f, uint32_t(rate * channels * 2));
    put16(f, uint16_t(channels * 2));
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        double v = 0.0;
        for (const Note &note : score) v += noteSample(note, t - note.start);
        noise = noise * 1664525u + 1013904223u; // a faint, fixed hiss
        v += 0.002 * (double(noise >> 8) / 8388608.0 - 1.0);
        for (int c = 0; c < channels; ++c) {
            // The second channel is a little quieter, so the two differ.
            const double s = c == 0 ? v : 0.8 * v;
            const long q = std::lround(std::fmax(-1.0, std::fmin(1.0, s)) * 32767.0);
            put16(f, uint16_t(int16_t(q)));
        }
    }
    std::fclose(f);
    return 0;
}

void printScore()
{
    std::printf("%-8s %-6s %-10s %s\n", "start/s", "note", "freq/Hz", "level");
    for (const Note &n : score) {
        std::printf("%-8.2f %s%-4d %-10.2f %.2f\n", n.start, noteNames[n.midi % 12], n.midi / 12 - 1,
                    frequencyOf(n.midi), n.level);
    }
}

}

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--score") == 0) {
        printScore();
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.wav [--stereo] [--rate HZ] [--seconds S] | --score\n", argv[0]);
        return 2;
    }
    int channels = 1;
    int rate = 44100;
    double seconds = 10.0; // the whole score; less cuts it short
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--stereo") == 0) channels = 2;
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) rate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
    }
    if (rate <= 0) rate = 44100;
    if (!(seconds > 0) || seconds > 10) seconds = 10.0;
    return writeWav(argv[1], rate, channels, seconds);
}
