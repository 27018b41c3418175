// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ONSET_DETECTION_FUNCTION_H
#define ORVANTA_ONSET_DETECTION_FUNCTION_H

#include <vector>

#include "OrvantaZeroPhaseFrame.h"
#include "OvSpectralFlux.h"

namespace orvanta::plugins {

// One value a block of a detection function of the plugin set: the
// positive spectral flux of the DFT magnitudes or of the MIDI bins, or the
// spectral reflux, computed block by block by those plugins' own functions;
// with it the level of the spectrum that rose, against which a rise is
// judged. Memory does not grow with the recording.
class OnsetDetectionFunction
{
public:
    enum Kind { Flux = 0, MidiFlux = 1, Reflux = 2 };

    struct Value {
        double rise = 0;  // the detection function
        double level = 0; // the size of the block's spectrum, in the same norm
        double power = 0; // the block's power in dB
    };

    explicit OnsetDetectionFunction(float sampleRate);

    // False when the function cannot run at this rate and window.
    bool configure(Kind kind, int windowLength, double pNorm);
    void reset();

    // The value of the next block of windowLength samples.
    Value next(const float *block);

private:
    Value nextFlux(const float *block);
    Value nextReflux(const float *block);

    float m_rate;
    Kind m_kind = Flux;
    int m_windowLength = 0;
    double m_pNorm = 1;
    // Its working spectra (MIDI bins, their map) come from the flux plugin.
    OvSpectralFlux m_flux;
    OrvantaZeroPhaseFrame m_frame;
    std::vector<double> m_current;
    std::vector<double> m_previous;
    std::vector<double> m_difference;
};

} // namespace orvanta::plugins

#endif
