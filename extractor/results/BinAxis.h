// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_BIN_AXIS_H
#define ORVANTA_BIN_AXIS_H

#include <map>
#include <string>
#include <vector>

#include "AxisScale.h"
#include "RecordingResult.h"
#include "ResultContext.h"

namespace orvanta::extract {

// What the bins of a grid output stand for. This library's spectral
// outputs place their bins at frequencies that follow from the plugin's
// parameters, the block size and the rate; other grids have bin numbers
// or the output's bin names.
class BinAxis
{
public:
    enum class Labels { Hertz, Notes, Names, Numbers };

    // The output of the transform that ran with these parameters and block
    // size on a recording at this rate.
    static BinAxis of(const OutputResult &output, const std::map<std::string, float> &parameters, size_t block,
                      int rate);
    // The same for an output of the recording a writer is given.
    static BinAxis inContext(const ResultContext &context, const OutputResult &output);

    // The transform bins a spectrogram names its bins by ("bin:Hz", as
    // "12:1055"), in order; empty unless every bin has such a name. The
    // plugin's names say which bins its band kept, so a host need not redo
    // the band from the parameters.
    static std::vector<long> namedTransformBins(const Vamp::Plugin::OutputDescriptor &descriptor);

    size_t size() const { return m_centres.size(); }
    // Bin b's frequency in Hz where frequencies() holds, else its number.
    double centre(size_t bin) const { return m_centres[bin]; }
    bool frequencies() const { return m_labels == Labels::Hertz || m_labels == Labels::Notes; }
    // Evenly spaced in Hz: on a linear axis the music sits in the lowest part.
    bool linearBins() const { return m_evenlySpaced; }
    Labels labelling() const { return m_labels; }
    const std::vector<std::string> &names() const { return m_binNames; }
    // The values are decibels (the colour range then reaches 100 dB down).
    bool decibels() const { return m_inDecibels; }
    // The unit the colour bar names.
    const std::string &valueUnit() const { return m_unit; }

    // The span the bins cover, to their outer edges: logarithmic for
    // frequencies unless linear is asked (bins at 0 Hz are then left out).
    AxisScale scale(bool linear) const;
    // Where bin b's centre lies on that scale (below 0: not shown).
    double coordinate(size_t bin, const AxisScale &scale) const;

private:
    std::vector<double> m_centres;
    Labels m_labels = Labels::Numbers;
    bool m_evenlySpaced = false;
    std::vector<std::string> m_binNames;
    bool m_inDecibels = false;
    std::string m_unit;
};

} // namespace orvanta::extract

#endif
