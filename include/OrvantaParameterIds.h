// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PARAMETER_IDS_H
#define ORVANTA_PARAMETER_IDS_H

namespace orvanta {

// The parameter identifiers that several plugins declare. A plugin names
// its parameters through constants, in its descriptor list and in its
// reads alike, so that a mistyped identifier fails to compile.
namespace OrvantaParameterId {
inline constexpr char windowSamples[] = "windowsamples";
inline constexpr char stepSamples[] = "stepsamples";
inline constexpr char windowSize[] = "windowsize";
inline constexpr char hopSize[] = "hopsize";
inline constexpr char window[] = "window";
inline constexpr char windowType[] = "windowtype";
inline constexpr char transformSamples[] = "transformsamples";
inline constexpr char harmonics[] = "harmonics";
inline constexpr char method[] = "method";
inline constexpr char compress[] = "compress";
inline constexpr char smooth[] = "smooth";
inline constexpr char smoothingFactor[] = "smoothingfactor";
inline constexpr char filterMethod[] = "filtermethod";
inline constexpr char delta[] = "delta";
// The band of bins given by number or in hertz.
inline constexpr char minBin[] = "minbin";
inline constexpr char maxBin[] = "maxbin";
inline constexpr char minFreq[] = "minfreq";
inline constexpr char maxFreq[] = "maxfreq";
}

} // namespace orvanta

#endif
