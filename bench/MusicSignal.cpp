// SPDX-License-Identifier: GPL-2.0-or-later
#include "MusicSignal.h"

#include <cmath>
#include <complex>

namespace {

// One partial as a rotating phasor: two multiplications per sample, and
// the amplitude decays by a constant factor.
struct Partial {
    std::complex<double> phasor, step;
    double gain, decay;
};

}

std::vector<float> musicSignal(double seconds, int rate)
{
    const size_t length = size_t(seconds * rate);
    std::vector<float> out(length, 0.0f);
    // A repeating eight-bar pattern of single notes, repeated notes and
    // three-note chords, louder and softer, every quarter to half second.
    const int pattern[][3] = {{60, 0, 0}, {64, 0, 0},   {67, 0, 0}, {72, 72, 0},  {48, 55, 64}, {57, 60, 69},
                              {62, 0, 0}, {65, 69, 72}, {59, 0, 0}, {55, 59, 62}, {71, 0, 0},   {52, 0, 0}};
    const int patternLength = int(sizeof(pattern) / sizeof(pattern[0]));
    unsigned noise = 2463534242u;
    std::vector<Partial> partials;
    size_t nextNote = 0;
    int event = 0;
    for (size_t i = 0; i < length; ++i) {
        if (i == nextNote) {
            const int *notes = pattern[event % patternLength];
            const double loudness = 0.08 + 0.06 * ((event * 7) % 5);
            for (int k = 0; k < 3; ++k) {
                if (notes[k] == 0) continue;
                const double f = 440.0 * std::pow(2.0, (notes[k] - 69) / 12.0);
                for (int h = 1; h <= 6 && f * h < rate / 2; ++h) {
                    const double w = 2 * M_PI * f * h / rate;
                    partials.push_back(
                        {std::complex<double>(1, 0), std::polar(1.0, w), loudness / h, std::exp(-(2.0 + h) / rate)});
                }
            }
            ++event;
            nextNote = i + size_t(rate * (event % 3 == 0 ? 0.5 : 0.25));
        }
        double v = 0;
        for (Partial &p : partials) {
            v += p.gain * p.phasor.imag();
            p.phasor *= p.step;
            p.gain *= p.decay;
        }
        noise = noise * 1664525u + 1013904223u;
        v += 0.003 * (double(noise >> 8) / 8388608.0 - 1.0);
        out[i] = float(v);
        // Drop partials that have died away, now and then.
        if ((i & 4095) == 0) {
            size_t kept = 0;
            for (const Partial &p : partials) {
                if (p.gain > 1e-5) partials[kept++] = p;
            }
            partials.resize(kept);
            // Keep the phasors on the unit circle.
            for (Partial &p : partials) p.phasor /= std::abs(p.phasor);
        }
    }
    return out;
}
