// SPDX-License-Identifier: GPL-2.0-or-later
#include "BinAxis.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Decibels.h"
#include "OrvantaBinRules.h"

namespace orvanta::extract {

namespace {

// Works out what each bin of a grid output stands for, as a centre frequency in Hz or a plain bin
// number, and turns those centres into a drawable axis. BinAxis::of settles decibels and unit
// first, then uses the plugin's identifier to choose a helper that rebuilds the frequencies from
// parameters, block size and rate. If no helper yields frequencies, the centres fall back to bin
// numbers, with the output's names where it has them. The stored centres then feed scale(), whose
// result coordinate() needs to place a bin.
const std::string ownLibrary = "orvanta-plugins";

// The fallback applies only when the id is absent; a stored 0 is returned as 0.
double parameter(const std::map<std::string, float> &p, const std::string &id, double otherwise = 0)
{
    const auto found = p.find(id);
    return found == p.end() ? otherwise : double(found->second);
}

std::vector<double> evenBins(long first, size_t count, double width)
{
    std::vector<double> hz(count);
    for (size_t i = 0; i < count; ++i) hz[i] = double(first + long(i)) * width;
    return hz;
}

// Transform bins placed at their frequencies, k · width.
std::vector<double> binsAt(const std::vector<long> &bins, double width)
{
    std::vector<double> hz(bins.size());
    for (size_t i = 0; i < bins.size(); ++i) hz[i] = double(bins[i]) * width;
    return hz;
}

// The client, FFTW and host spectrograms: bins minbin … maxbin clamped below
// limit (half the block, a quarter for the host's spectrum).
std::vector<double> spectrogramBins(const std::map<std::string, float> &p, long n, long limit, size_t count, int rate)
{
    // A missing or negative maxbin means the last bin below limit. With a block of 1024 and limit
    // 512, minbin 600 becomes 511 and maxbin -1 becomes 511.
    long low = long(parameter(p, "minbin")), high = long(parameter(p, "maxbin", -1));
    if (low >= limit) low = limit - 1;
    if (high >= limit || high < 0) high = limit - 1;
    // The smaller bound comes first, so reversed limits still start at the low bin. The number of
    // centres comes from count, not from high - low.
    return evenBins(std::min(low, high), count, double(rate) / double(n));
}

// The power spectrogram and its twin: bins or frequency limits over a
// zero-padded transform, on a linear axis (the bins it names) or a
// logarithmic one (spaced between the band's edges).
std::vector<double> powerSpectrumBins(const std::map<std::string, float> &p, const std::vector<long> &named,
                                      size_t count, int rate, bool &even)
{
    const long n = long(parameter(p, "transformsamples", 2048));
    // Set before any return, because the caller passes its evenly-spaced flag here by reference.
    even = parameter(p, "scale") == 0;
    if (even && !named.empty()) return binsAt(named, double(rate) / double(n));
    int minBin = int(parameter(p, "minbin")), maxBin = int(parameter(p, "maxbin", 2048));
    OrvantaBinRules::bandBins(float(rate), int(n), float(parameter(p, "minfreq")), float(parameter(p, "maxfreq")),
                              minBin, maxBin);
    long low = minBin, high = maxBin;
    if (high >= n) high = n / 2 - 1;
    if (low >= n) low = n / 2 - 1;
    if (low > high) std::swap(low, high);
    low = std::max(0L, low);
    high = std::max(0L, high);
    if (even) return evenBins(low, count, double(rate) / double(n));
    // Both edges are held at 1 Hz or more, since a band starting at bin 0 would otherwise divide
    // by zero in the ratio.
    const double from = std::max(1.0f, float(double(low) * rate / double(n)));
    const double to = std::max(1.0f, float(double(high) * rate / double(n)));
    // The root is over count, not count - 1, so the last centre lies one step below the upper
    // edge: 100 to 1600 Hz in 4 bins gives ratio 2 and centres 100, 200, 400 and 800.
    const double ratio = std::pow(to / from, 1.0 / double(count));
    std::vector<double> hz(count);
    for (size_t i = 0; i < count; ++i) hz[i] = from * std::pow(ratio, double(i));
    return hz;
}

// The harmonic spectrum: the transform bins it names, else those of its
// MIDI pitch range.
std::vector<double> harmonicBins(const std::map<std::string, float> &p, const std::vector<long> &named, size_t count,
                                 int rate)
{
    const int n = OrvantaBinRules::pitchTransformLength;
    if (!named.empty()) return binsAt(named, rate / double(n));
    int low = 0, high = 0;
    OrvantaBinRules::noteBins(parameter(p, "minpitch", 36), parameter(p, "maxpitch", 84), rate, n, low, high);
    return evenBins(std::min(low, high), count, rate / double(n));
}

// The spectral flux's working spectra: the magnitude spectrum, its halves,
// or bins up to 33 kept and the rest summed by semitone.
std::vector<double> fluxBins(const std::map<std::string, float> &p, size_t block, size_t count, int rate, bool &midi)
{
    const int type = int(parameter(p, "spectrum", 3));
    const double width = double(OrvantaBinRules::binWidth(float(rate), int(block)));
    midi = type == 3;
    // Type 2 starts at the upper half: a block of 2048 has 1025 bins, so its first is 512. The
    // other types here start at 0.
    if (!midi) return evenBins(type == 2 ? long((block / 2 + 1) / 2) : 0, count, width);
    // Gives 33, about where a semitone grows as wide as two transform bins. Reference is the note
    // nearest that bin: at a width of 21.53 Hz, bin 33 lies near 710.6 Hz and gives 77, so index
    // 34 is note 78, about 740 Hz.
    const int linear = int(2.0 / (std::pow(2.0, 1.0 / 12) - 1));
    const int reference = int(12 * std::log(linear * width / 440) / std::log(2.0) + 69 + 0.5);
    std::vector<double> hz(count);
    for (size_t m = 0; m < count; ++m) {
        hz[m] =
            int(m) <= linear ? double(m) * width : OrvantaBinRules::noteFrequency(double(int(m) - linear + reference));
    }
    return hz;
}

}

// One name that does not parse empties the whole list, so callers get either a bin for every name
// or nothing. Decibels::levels relies on the same test, so a change to the accepted form also
// changes which outputs count as decibels.
std::vector<long> BinAxis::namedTransformBins(const Vamp::Plugin::OutputDescriptor &d)
{
    std::vector<long> bins;
    if (d.binNames.size() != d.binCount) return {};
    for (const std::string &name : d.binNames) {
        const char *const end = name.data() + name.size();
        long bin = 0, hertz = 0;
        const auto first = std::from_chars(name.data(), end, bin);
        // The end is checked before the separator is read, as a name of digits alone leaves the
        // pointer there.
        if (first.ec != std::errc() || first.ptr == end || *first.ptr != ':') return {};
        const auto second = std::from_chars(first.ptr + 1, end, hertz);
        // The hertz part is parsed only to validate the form and is then dropped; trailing text
        // such as in "12:1055.5" rejects the name.
        if (second.ec != std::errc() || second.ptr != end || bin < 0) return {};
        bins.push_back(bin);
    }
    return bins;
}

BinAxis BinAxis::of(const OutputResult &o, const std::map<std::string, float> &p, size_t block, int rate)
{
    BinAxis axis;
    const auto &d = o.descriptor;
    const size_t count = d.binCount;
    const std::string plugin = o.transform ? o.transform->plugin : "";
    // The helpers divide by block or rate-derived widths, so a zero or negative rate or an empty
    // block goes to plain bin numbers instead.
    const bool own = o.transform && o.transform->library == ownLibrary && rate > 0 && block > 0;
    axis.m_inDecibels = Decibels::levels(o, p);
    axis.m_unit = axis.m_inDecibels ? "dB" : d.unit;
    std::vector<double> hz;
    bool midi = false;
    if (own && (plugin == "ovspectrogramclient" || plugin == "ovspectrogramfftw")) {
        hz = spectrogramBins(p, long(block), long(block / 2), count, rate);
        axis.m_evenlySpaced = true;
    } else if (own && plugin == "ovspectrogramhost") {
        hz = spectrogramBins(p, long(block), long(block / 4), count, rate);
        axis.m_evenlySpaced = true;
    } else if (own && (plugin == "ovpowerspectrum" || plugin == "ruzazizovev") && d.identifier == "spectrogram") {
        hz = powerSpectrumBins(p, namedTransformBins(d), count, rate, axis.m_evenlySpaced);
    } else if (own && plugin == "ovharmonicspectrum" && d.identifier == "spectrogram") {
        hz = harmonicBins(p, namedTransformBins(d), count, rate);
        midi = true;
    } else if (own && plugin == "ovspectralflux"
               && (d.identifier == "spectrum" || d.identifier == "spectrumderivative")) {
        hz = fluxBins(p, block, count, rate, midi);
        axis.m_evenlySpaced = !midi;
    }
    if (axis.m_unit.empty()) axis.m_unit = "value";
    // Still empty when no branch matched or the output has no bins.
    if (!hz.empty()) {
        axis.m_centres = hz;
        axis.m_labels = midi ? Labels::Notes : Labels::Hertz;
        return axis;
    }
    // Reset because a branch above may have set it and yet returned no centres.
    axis.m_evenlySpaced = false;
    axis.m_centres.resize(count);
    for (size_t b = 0; b < count; ++b) axis.m_centres[b] = double(b);
    // A full list of empty names does not count as named, so such an output keeps number labels.
    const bool named =
        std::any_of(d.binNames.begin(), d.binNames.end(), [](const std::string &n) { return !n.empty(); });
    if (d.binNames.size() == count && named) {
        axis.m_binNames = d.binNames;
        axis.m_labels = Labels::Names;
    }
    return axis;
}

BinAxis BinAxis::inContext(const ResultContext &c, const OutputResult &o)
{
    const size_t t = c.transformIndex(o);
    return of(o, c.parameters(t), c.blockOf(t), c.result.rate);
}

// Expects centres in ascending order, since the first and last are taken as the ends.
AxisScale BinAxis::scale(bool linear) const
{
    const bool logarithmic = frequencies() && !linear;
    std::vector<double> at; // the centres as the axis spaces them
    for (double c : m_centres) {
        // A centre at 0 Hz has no logarithm, so it is left out of the span.
        if (!logarithmic) at.push_back(c);
        else if (c > 0) at.push_back(std::log(c));
    }
    if (at.empty()) return AxisScale(0, 1);
    // The outer edges lie half a step beyond the end centres, measured in the axis's own spacing:
    // 0, 1, 2, 3 spans -0.5 to 3.5, while 100, 200, 400 Hz on a logarithmic axis spans about 71 to
    // 566. A lone bin gets half a unit each side.
    const double first = at.size() > 1 ? (at[1] - at[0]) / 2 : 0.5;
    const double last = at.size() > 1 ? (at[at.size() - 1] - at[at.size() - 2]) / 2 : 0.5;
    double low = at.front() - first, high = at.back() + last;
    if (logarithmic) return AxisScale(std::exp(low), std::exp(high), true);
    // Half a step below a first bin at 0 Hz would be a negative frequency.
    if (frequencies()) low = std::max(0.0, low);
    return AxisScale(low, high, false);
}

// The bin must be below size(), as the index is not checked. A centre at 0 Hz gives -1 on a
// logarithmic scale, which callers read as not shown.
double BinAxis::coordinate(size_t bin, const AxisScale &s) const { return s.position(m_centres[bin]); }

} // namespace orvanta::extract
