// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_ONSET_PEAK_TIMING_H
#define ORVANTA_ONSET_PEAK_TIMING_H

namespace orvanta::plugins {

// When the sound began that made a peak of a spectral rise (the flux of
// Hann-windowed blocks of N samples every H samples).
//
// Let e be the time of the newest samples that frame i adds to its window
// (its block's end less half a step). A sound that begins at t enters the
// window at e = t; the rise of frame i is then a function of s = e - t:
//  - a click adds w(x) - w(x + H) to every magnitude, where x = N - H/2 - s is
//    its place in the window: sin(2 pi s / N) sin(pi H / N), peaking at s = N/4;
//  - a steady sound adds the integral of w over [x, x + H]:
//    H/2 - (N / 2 pi) sin(pi H / N) cos(2 pi s / N), peaking at s = N/2.
// Both are B + A cos(omega (k - delta)) in frames k about the peak, omega =
// 2 pi H / N, with B/A = 0 for the click and (pi H/N) / sin(pi H/N) for the
// steady sound. Three values at k = -m, 0, m give B, A and delta; B/A tells
// where between the two the attack lies, and so the latency from N/4 to N/2.
class OnsetPeakTiming
{
public:
    OnsetPeakTiming(int windowLength, int stepSize);

    // The frames between the three values (so that they span about an
    // eighth of the window, inside the rise of a click).
    int spacing() const { return m_spacing; }

    // The time from the newest samples of the peak frame back to the
    // beginning of its sound, in samples, from the frames at -spacing, 0
    // and +spacing about the peak.
    double onsetBeforeEdge(double before, double peak, double after) const;
    // The same for a rise known to be a click's (shape 0): a quarter window
    // before its peak.
    double clickOnsetBeforeEdge(double before, double peak, double after) const;

    // The fit itself: delta (frames from the middle value to the peak,
    // within one frame) and the shape, 0 for a click and 1 for a steady
    // sound. False (a parabola's peak and the middle shape) when the
    // values are no such peak.
    bool fit(double before, double peak, double after, double &delta, double &shape) const;

private:
    int m_window;
    int m_step;
    int m_spacing;
    double m_omega;
    double m_steadyRatio;
};

} // namespace orvanta::plugins

#endif
