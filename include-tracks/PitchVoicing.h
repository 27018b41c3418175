// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef PITCH_VOICING_H
#define PITCH_VOICING_H

namespace orvanta::plugins {

// How likely a frame holds a pitched sound: loud enough (a logistic step of
// a few dB at the silence level), periodic (a logistic step at the
// normalised autocorrelation that separates periodic sounds from noise) and
// held (not falling as a released or damped note does).
namespace PitchVoicing {

// The periodicity at which a frame is as likely voiced as not.
constexpr double periodicityMidpoint = 0.5;

double probability(double levelDb, double periodicity, double silenceDb);

// How likely a sound is still held, from how far its level fell below the
// highest of the last few frames (dB, 0 or less): a damped or released
// note falls by several dB in tens of milliseconds, a held one decays far
// more slowly.
double held(double dropDb);

// The probability moved so that `threshold` becomes the even odds: the
// log-odds of p less those of the threshold.
double relativeTo(double probability, double threshold);

}

} // namespace orvanta::plugins

#endif
