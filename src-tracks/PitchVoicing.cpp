// SPDX-License-Identifier: GPL-2.0-or-later
#include "PitchVoicing.h"

#include <algorithm>
#include <cmath>

namespace orvanta::plugins {

namespace PitchVoicing {

namespace {
double logistic(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double logit(double p)
{
    const double q = std::clamp(p, 1e-9, 1.0 - 1e-9);
    return std::log(q / (1.0 - q));
}
// 3 dB above the silence level is three to one, 6 dB nine to one.
constexpr double levelSlope = 1.0 / 2.7;
// 0.1 of periodicity above the midpoint is about three to one.
constexpr double periodicitySlope = 12.0;
// A fall of 5.5 dB within the recent frames is even odds of a released
// note; each 1.5 dB less or more moves the odds e times.
constexpr double releaseDb = 5.5;
constexpr double releaseSlope = 1.0 / 1.5;
// A fall this steep ends a note whatever its pace before.
constexpr double steepFallDb = 8.0;
// A fall this far over the decay span, 40 dB a second: a held note, even a
// struck one past its attack, decays more slowly than the tail of a room of
// 1.5 s reverberation time or less.
constexpr double decayingDb = 10.0;
}

double probability(double levelDb, double periodicity, double silenceDb)
{
    if (!std::isfinite(levelDb) || !std::isfinite(periodicity)) return 0.0;
    return logistic((levelDb - silenceDb) * levelSlope)
           * logistic((periodicity - periodicityMidpoint) * periodicitySlope);
}

double held(double fasterDb) { return logistic((fasterDb + releaseDb) * releaseSlope); }

double notFallen(double fallDb) { return logistic((fallDb + steepFallDb) * releaseSlope); }

double notDecaying(double decayDb) { return logistic((decayDb + decayingDb) * releaseSlope); }

double relativeTo(double probability, double threshold) { return logistic(logit(probability) - logit(threshold)); }

}

} // namespace orvanta::plugins
