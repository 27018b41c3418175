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

// How likely a sound is still held, from how much faster its level falls
// now than just before (dB over a span of frames, negative for a faster
// fall): a damped or released note falls several dB faster within tens of
// milliseconds; a held one, even a struck one, decays at a steady pace.
double held(double fasterDb);

// How likely a sound is still held, from how far its level fell over a
// span of frames (dB, negative for a fall): 8 dB is even odds.
double notFallen(double fallDb);

// How likely a sound is still held, from how far its level fell over the
// longer span of a sustained decay (dB, negative for a fall): 10 dB in a
// quarter of a second (a tail of 1.5 s reverberation time) is even odds.
double notDecaying(double decayDb);

// The probability moved so that `threshold` becomes the even odds: the
// log-odds of p less those of the threshold.
double relativeTo(double probability, double threshold);

}

} // namespace orvanta::plugins

#endif
