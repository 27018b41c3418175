// SPDX-License-Identifier: GPL-2.0-or-later
// Where a picture places the bins of this library's spectral outputs: at the
// transform bins the plugin names ("bin:Hz"), each at k · rate / n; by the
// band rule of its parameters when it names none.

#include <gtest/gtest.h>

#include "BinAxis.h"
#include "Transform.h"

using namespace orvanta::extract;

namespace {

OutputResult spectrogram(const Transform &t, const std::vector<std::string> &names)
{
    OutputResult o;
    o.transform = &t;
    o.descriptor.identifier = "spectrogram";
    o.descriptor.hasFixedBinCount = true;
    o.descriptor.binCount = names.size();
    o.descriptor.binNames = names;
    return o;
}

Transform own(const std::string &plugin)
{
    Transform t;
    t.library = "orvanta-plugins";
    t.plugin = plugin;
    return t;
}

} // namespace

TEST(BinAxis, TheBinsAPluginNamesAreTheBinsShown)
{
    // The parameters would make other bands (pitches 36 .. 84, bins
    // 0 .. 2048): the names win. 16384 and 4096 are powers of two, so every
    // centre below is exact.
    struct Case {
        std::string plugin;
        std::map<std::string, float> parameters;
        std::vector<std::string> names;
        std::vector<double> hz;
    };
    const std::vector<Case> cases = {
        {"ovharmonicspectrum",
         {{"minpitch", 36}, {"maxpitch", 84}},
         {"400:1078", "401:1080"},
         {400 * 44100 / 16384.0, 401 * 44100 / 16384.0}}, // 1076.66015625, 1079.351806640625
        {"ovpowerspectrum",
         {{"transformsamples", 4096}, {"minbin", 0}, {"maxbin", 2048}, {"scale", 0}},
         {"10:113", "11:124", "12:135"},
         {107.666015625, 118.4326171875, 129.19921875}},
        {"ruzazizovev", {{"transformsamples", 4096}, {"scale", 0}}, {"0:5"}, {0.0}},
    };
    for (const Case &c : cases) {
        const Transform t = own(c.plugin);
        const BinAxis axis = BinAxis::of(spectrogram(t, c.names), c.parameters, 4096, 44100);
        ASSERT_EQ(axis.size(), c.hz.size()) << c.plugin;
        EXPECT_TRUE(axis.frequencies()) << c.plugin;
        for (size_t b = 0; b < c.hz.size(); ++b) EXPECT_EQ(axis.centre(b), c.hz[b]) << c.plugin << " bin " << b;
    }
}

TEST(BinAxis, WithoutBinNamesTheBandComesFromTheParameters)
{
    // Names that are not "bin:Hz" say nothing of the transform's bins. A4 =
    // 440 Hz lies in bin 163.47 of the 16384-point transform, so the band
    // starts at bin 163: 163 · 44100 / 16384 = 438.739013671875 Hz.
    for (const std::vector<std::string> &names : std::vector<std::vector<std::string>>{
             {"", ""}, {"400:1078", "401"}, {"400:1078x", "401:1080"}, {"-1:0", "0:1"}, {":5", "1:5"}}) {
        const Transform t = own("ovharmonicspectrum");
        const BinAxis axis = BinAxis::of(spectrogram(t, names), {{"minpitch", 69}, {"maxpitch", 70}}, 4096, 44100);
        ASSERT_EQ(axis.size(), 2u) << names[0];
        EXPECT_EQ(axis.centre(0), 438.739013671875) << names[0];
        EXPECT_EQ(axis.centre(1), 164 * 44100 / 16384.0) << names[0];
    }
}
