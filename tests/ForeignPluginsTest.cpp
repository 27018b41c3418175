// SPDX-License-Identifier: GPL-2.0-or-later
// Plugins from outside the project, Debian's Vamp example plugins, run
// through orvanta-extract and through vamp-simple-host, a separate real
// host, on the same file: the same times and the same values, for an
// output of the audio itself, one of spectra through the input-domain
// adapter, a spectrum of many bins, and a fixed-rate output without
// timestamps. Spectra are taken here of frames centred from time 0, the
// host's from its first block: the frame that holds the host's first block
// is this program's frame half a block in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <sstream>

#include <cairo.h>
#include <vamp-hostsdk/PluginLoader.h>

#include "ColourMap.h"
#include "ExtractorFixture.h"
#include "PluginSizes.h"

using namespace ExtractorFixture;
using namespace orvanta::extract;

namespace {

const char examples[] = "/usr/lib/" ORVANTA_LIBRARY_ARCHITECTURE "/vamp/vamp-example-plugins.so";

struct Row {
    std::string time;
    std::vector<double> values;
};

// vamp-simple-host's lines: " TIME: v1 v2 ..." (values with six digits).
std::vector<Row> hostRows(const std::string &text)
{
    std::vector<Row> rows;
    for (const std::string &line : lines(text)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        Row r;
        r.time = line.substr(line.find_first_not_of(' '), colon - line.find_first_not_of(' '));
        std::istringstream values(line.substr(colon + 1));
        for (double v; values >> v;) r.values.push_back(v);
        rows.push_back(r);
    }
    return rows;
}

// How many frames this program takes before the one that holds a host's
// first block: half a block in steps for a plugin that takes spectra.
size_t framesBefore(const std::string &key)
{
    std::unique_ptr<Vamp::Plugin> p(Vamp::HostExt::PluginLoader::getInstance()->loadPlugin(key, 44100));
    EXPECT_TRUE(p) << key;
    if (!p || p->getInputDomain() == Vamp::Plugin::TimeDomain) return 0;
    const size_t block = PluginSizes::defaultBlock(*p), step = PluginSizes::defaultStep(*p, block);
    EXPECT_EQ(block / 2 % step, 0u) << key << ": the frames line up only for a step that divides half the block";
    return block / 2 / step;
}

std::vector<Row> csvRows(const std::string &text)
{
    std::vector<Row> rows;
    for (const std::string &line : lines(text)) {
        Row r;
        std::stringstream fields(line);
        std::string f;
        std::getline(fields, r.time, ',');
        while (std::getline(fields, f, ',')) r.values.push_back(std::strtod(f.c_str(), nullptr));
        rows.push_back(r);
    }
    return rows;
}

}

TEST(ForeignPlugins, DebiansExamplePluginsGiveWhatVampSimpleHostGives)
{
    if (!fs::exists(examples)) GTEST_SKIP() << "Debian's vamp-examples are not installed";
    ScratchFolder scratch;
    const std::string take = scratch / "take.wav";
    writeAudio(take, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(3.0, 44100, 1));
    const std::vector<std::string> outputs = {"zerocrossing:counts", "spectralcentroid:linearcentroid",
                                              "powerspectrum:powerspectrum"};
    std::vector<std::string> args = {"-q", "--formats", "csv,csv-grids", "-o", scratch / "out"};
    for (const std::string &o : outputs) args.insert(args.end(), {"-t", "vamp-example-plugins:" + o});
    args.push_back(take);
    // Whatever Vamp path an earlier test left: the examples' folder (the
    // extractor puts its own plugins first).
    const Outcome run = extract(args, {"env", "VAMP_PATH=" + fs::path(examples).parent_path().string()});
    ASSERT_EQ(run.status, 0) << run.output;

    setenv("VAMP_PATH", fs::path(examples).parent_path().string().c_str(), 1);
    for (const std::string &o : outputs) {
        const std::string file = scratch / ("host-" + o.substr(0, o.find(':')) + ".txt");
        const std::string command = "VAMP_PATH=" + fs::path(examples).parent_path().string() + " " + ORVANTA_SIMPLE_HOST
                                    + " " + quoted("vamp-example-plugins:" + o) + " " + quoted(take) + " -o "
                                    + quoted(file) + " > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const auto host = hostRows(contents(file));
        const std::string plugin = o.substr(0, o.find(':')), output = o.substr(o.find(':') + 1);
        const auto ours = csvRows(contents(scratch.path / "out" / ("take_" + plugin + "_" + output + ".csv")));
        ASSERT_GT(host.size(), 100u) << o;
        // Spectra: the frames centred before the host's first block come
        // first, at times 0, a step ... (the spectral centroid, 0.0116 s
        // here, is the host's first); the host's last block starts before
        // the end, this program's last frame is centred before it.
        const size_t before = framesBefore("vamp-example-plugins:" + plugin);
        EXPECT_EQ(before, plugin == "zerocrossing" ? 0u : 1u) << o;
        for (size_t i = 0; i < before; ++i) EXPECT_EQ(ours[i].time, i == 0 ? "0.000000000" : ours[i].time) << o;
        ASSERT_GE(ours.size(), host.size()) << o;
        EXPECT_LE(ours.size(), host.size() + 1) << o;
        for (size_t i = 0; i + before < ours.size() && i < host.size(); ++i) {
            const Row &mine = ours[i + before];
            ASSERT_EQ(mine.time, host[i].time) << o << " feature " << i;
            ASSERT_EQ(mine.values.size(), host[i].values.size()) << o << " feature " << i;
            for (size_t k = 0; k < host[i].values.size(); ++k) {
                const double a = mine.values[k], b = host[i].values[k];
                EXPECT_LE(std::fabs(a - b), 1e-5 * std::fabs(a) + 1e-30) << o << " feature " << i << " value " << k;
            }
        }
    }
}

// A fixed-rate output whose features carry no timestamps (the tempo
// estimator's detection function): the features are evenly spaced at the
// output's own rate (as the plugin describes it once initialised), from the
// first one's time on. vamp-simple-host prints such features in pairs at one
// time (0.0029, 0.0058, 0.0058, 0.0087 ...), which no even spacing gives, so
// only its first time and its values are compared; the times follow from
// the output's rate.
TEST(ForeignPlugins, UnstampedFixedRateFeaturesAreEvenlySpacedAtTheOutputsRate)
{
    if (!fs::exists(examples)) GTEST_SKIP() << "Debian's vamp-examples are not installed";
    const std::string folder = fs::path(examples).parent_path().string();
    setenv("VAMP_PATH", folder.c_str(), 1);
    std::unique_ptr<Vamp::Plugin> tempo(
        Vamp::HostExt::PluginLoader::getInstance()->loadPlugin("vamp-example-plugins:fixedtempo", 44100));
    ASSERT_TRUE(tempo);
    // The output's rate as it stands after initialise, at the sizes the
    // extractor gives the plugin.
    const size_t block = PluginSizes::defaultBlock(*tempo);
    ASSERT_TRUE(tempo->initialise(1, PluginSizes::defaultStep(*tempo, block), block));
    float outputRate = 0;
    for (const auto &d : tempo->getOutputDescriptors()) {
        if (d.identifier != "detectionfunction") continue;
        ASSERT_EQ(d.sampleType, Vamp::Plugin::OutputDescriptor::FixedSampleRate);
        outputRate = d.sampleRate;
    }
    ASSERT_GT(outputRate, 0.0f);

    ScratchFolder scratch;
    const std::string take = scratch / "take.wav";
    writeAudio(take, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, notes(3.0, 44100, 1));
    const Outcome run = extract({"-q", "--formats", "csv", "-o", scratch / "out", "-t",
                                 "vamp-example-plugins:fixedtempo:detectionfunction", take},
                                {"env", "VAMP_PATH=" + folder});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string file = scratch / "host.txt";
    const std::string command = "VAMP_PATH=" + folder + " " + ORVANTA_SIMPLE_HOST
                                + " vamp-example-plugins:fixedtempo:detectionfunction " + quoted(take) + " -o "
                                + quoted(file) + " > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const auto host = hostRows(contents(file));
    const auto ours = csvRows(contents(scratch.path / "out" / "take_fixedtempo_detectionfunction.csv"));
    ASSERT_GT(host.size(), 100u);
    const size_t before = framesBefore("vamp-example-plugins:fixedtempo");
    ASSERT_GE(ours.size(), host.size());
    EXPECT_LE(ours.size(), host.size() + before + 1);
    EXPECT_EQ(ours[0].time, "0.000000000");
    for (size_t i = 0; i < ours.size(); ++i) {
        // Times are printed to the nanosecond.
        EXPECT_NEAR(std::strtod(ours[i].time.c_str(), nullptr), double(i) / outputRate, 1.5e-9) << i;
        ASSERT_EQ(ours[i].values.size(), 1u);
        // The plugin's last values take in the block the host leaves out;
        // its value is a change from the frame before, which the host's
        // first frame has none of.
        if (i <= before || i - before + 2 >= host.size()) continue;
        EXPECT_LE(std::fabs(ours[i].values[0] - host[i - before].values[0]),
                  1e-5 * std::fabs(host[i - before].values[0]) + 1e-30)
            << i;
    }
}

// The example power spectrum is linear power: drawn on a linear colour map,
// all but its strongest harmonics fell in the map's darkest tenth. Drawn by
// its decibels, a hiss 70 dB below the notes' peaks lies above that tenth.
TEST(ForeignPlugins, ALinearPowerSpectrumIsDrawnInMoreThanTheDarkestColours)
{
    if (!fs::exists(examples)) GTEST_SKIP() << "Debian's vamp-examples are not installed";
    ScratchFolder scratch;
    const std::string take = scratch / "take.wav";
    std::vector<float> audio = notes(3.0, 44100, 1);
    uint32_t state = 1;
    for (float &v : audio) {
        state = state * 1664525u + 1013904223u; // even noise of amplitude 0.002
        v += float((double(state) / 4294967296.0 - 0.5) * 0.004);
    }
    writeAudio(take, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, audio);
    const Outcome run = extract({"-q", "--formats", "png", "-o", scratch / "out", "-t",
                                 "vamp-example-plugins:powerspectrum:powerspectrum", take},
                                {"env", "VAMP_PATH=" + fs::path(examples).parent_path().string()});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string png = scratch.path / "out" / "take_powerspectrum_powerspectrum.png";
    cairo_surface_t *picture = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS) << png;
    // The plot: 512 bins on 512 rows, 800 columns wide (few features), at
    // (96, 60) as grid pictures place it.
    const unsigned char *data = cairo_image_surface_get_data(picture);
    const int stride = cairo_image_surface_get_stride(picture);
    const int darkestTenth = ColourMap::at(0.1).g;
    long dark = 0, all = 0;
    for (int y = 60; y < 60 + 512; ++y) {
        for (int x = 96; x < 96 + 800; ++x) {
            const uint32_t pixel = reinterpret_cast<const uint32_t *>(data + size_t(y) * size_t(stride))[x];
            dark += int(pixel >> 8 & 0xff) < darkestTenth;
            ++all;
        }
    }
    cairo_surface_destroy(picture);
    EXPECT_LT(double(dark) / double(all), 0.5) << dark << " of " << all << " pixels";
}
