// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef ORVANTA_PLUGIN_MESSAGES_H
#define ORVANTA_PLUGIN_MESSAGES_H

#include <functional>
#include <string>

namespace orvanta::extract {

// What plugins print on the standard error, caught for the call that made
// it. Plugins explain a refused setting there, and report each parameter
// they take; caught per call, those lines can be attributed to their
// recording and transform even when several run at once, and a refusal's
// reason can be handed to the user with the refusal.
class PluginMessages
{
public:
    // Runs call with the process's standard error sent to a buffer, and
    // returns what was written there. Calls are taken one at a time across
    // the process, so a capture holds only its own call's text.
    static std::string capture(const std::function<void()> &call);

    // Writes text to the standard error a line at a time, each line with
    // the prefix before it and written at once, so that lines of different
    // runs never mix, and never while a capture is under way.
    static void forward(const std::string &prefix, const std::string &text);

    // The text as one line: its lines joined by "; ", blank ones dropped.
    static std::string oneLine(const std::string &text);

    // While one lives, what forward writes from this thread is added to a
    // string instead (a cluster's task hands its log lines back this way).
    class Collector
    {
    public:
        explicit Collector(std::string &into);
        ~Collector();
        Collector(const Collector &) = delete;
        Collector &operator=(const Collector &) = delete;

    private:
        std::string *m_previous;
    };
};

} // namespace orvanta::extract

#endif
