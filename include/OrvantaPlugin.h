// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PLUGIN_H
#define ORVANTA_PLUGIN_H

#include <string>

#include <vamp-sdk/Plugin.h>

#include "ParameterRecord.h"
#include "ParameterRegistry.h"

namespace orvanta {

// Common base of every plugin: the run sizes stored by initialise, the
// timestamp helpers and the per-instance parameter store.
class OrvantaPlugin : public Vamp::Plugin
{
public:
    explicit OrvantaPlugin(float inputSampleRate);
    ~OrvantaPlugin() override;

    OrvantaPlugin(const OrvantaPlugin &) = delete;
    OrvantaPlugin &operator=(const OrvantaPlugin &) = delete;

    float getSrate() const { return m_inputSampleRate; }
    int getBlockSize() const { return m_blockSize; }
    int getStepSize() const { return m_stepSize; }
    int getChannelCount() const { return m_channelCount; }

    int setBlockSize(int size);
    int setStepSize(int size);
    int setChannelCount(int count);
    void freezeInitialiseData() { m_initialiseFrozen = 1; }
    void unfreezeInitialiseData() { m_initialiseFrozen = 0; }

    Vamp::RealTime positionTimestampInBlock(Vamp::RealTime t, double fraction) const;
    Vamp::RealTime centerTimestampInBlock(Vamp::RealTime t) const;
    Vamp::RealTime positionTimestampInStep(Vamp::RealTime t, double fraction) const;
    Vamp::RealTime centerTimestampInStep(Vamp::RealTime t) const;

    // The time an onset detector gives the block starting at t: half a
    // block later and half a step earlier, each half converted on its own.
    Vamp::RealTime frameTime(Vamp::RealTime t) const;

    // Vamp parameter access, by identifier.
    float getParameter(std::string name) const override;
    void setParameter(std::string name, float value) override;

    float getParameterFloat(std::string name) const;
    double getParameterDouble(std::string name) const;
    int getParameterInt(std::string name) const;
    // Whether setParameter ever set the parameter, to any value.
    bool wasParameterChanged(std::string name) const;
    std::string getParameterString(std::string name) const;
    float getParameterMin(std::string name) const;
    float getParameterMax(std::string name) const;
    float getParameterDefault(std::string name) const;
    int getParameterDefaultInt(std::string name) const;
    bool isParameterAtDefault(std::string name) const;
    bool isParameterFrozen(std::string name) const;
    bool isValid(std::string name) const;
    void freezeParameter(std::string name);
    void unfreezeParameter(std::string name);
    void freezeAllParameters();
    void unfreezeAllParameters();

    int getParameterIndex() const { return m_paramIndex; }

    // The shared table of every instance's parameter record.
    static ParameterRegistry paramdata;

protected:
    // A parameter descriptor with an empty description; a quantised
    // parameter moves in steps of 1.
    static ParameterDescriptor describeParameter(const char *identifier, const std::string &name, const char *unit,
                                                 float minimum, float maximum, float defaultValue, bool quantized,
                                                 const std::vector<std::string> &valueNames = {});

    // The "spectrogram" output of one column a step with a value for each
    // named bin: in dB, or in 0 .. 1 once compressed by a logistic curve.
    static OutputDescriptor spectrogramOutput(std::vector<std::string> binNames, bool compressed);

    // A feature of one value, stamped with t or carrying no timestamp.
    static Feature timedFeature(Vamp::RealTime t, double value);
    static Feature singleValue(double value);

    // The "minbin", "minfreq", "maxbin" and "maxfreq" parameters of a band
    // of bins given by number or in hertz (up to half the sample rate).
    ParameterList bandParameters() const;
    // The band's bins for a transform of n points, before clamping: a
    // frequency above 0 overrides its bin, the bottom rounding down and the
    // top up (by 0.999), with the bin width in single precision.
    void bandBins(int n, int &minBin, int &maxBin) const;

    // A size in samples from an integer parameter; 0 (no preference) for
    // one that is not positive.
    size_t sizeParameter(const std::string &name) const;

    // The checks and size setters that every initialise starts with.
    bool storeInitialiseSizes(size_t channels, size_t stepSize, size_t blockSize);

    // Writes "ERROR: <cls>::process: <cls> has not been initialized".
    static void reportNotInitialised(const std::string &className);

    // Tells whether a version marker is well formed, and its version digits.
    static unsigned int versionFromMarker(const char *marker);

    void buildParameterRecord(const ParameterList &list) const;
    int getIndex(const std::string &name) const;
    // getIndex for the plugin's own reads: in a debug build an identifier
    // the plugin does not declare stops the program with a message.
    int readIndex(const std::string &name) const;

private:
    // The instance's record, built from the descriptors on first use.
    ParameterRecord &database() const;

    int m_paramIndex;
    ParameterRecord *m_record;
    int m_blockSize;
    int m_stepSize;
    int m_channelCount;
    int m_initialiseFrozen;
};

} // namespace orvanta

#endif
