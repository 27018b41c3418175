// SPDX-License-Identifier: GPL-2.0-or-later
// A host that loads each library, runs every plugin and unloads it again:
// under LeakSanitizer, anything a library kept and did not release on
// unload is reported as a leak when the process ends.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vamp-hostsdk/PluginHostAdapter.h>

#include "PluginRunner.h"
#include "TestSignals.h"

TEST(Unload, EveryPluginRunsAndTheLibraryUnloads)
{
    const struct {
        const char *path;
        int plugins;
    } libraries[] = {
        {ORVANTA_LIBRARY_PATH, 16},
        {ORVANTA_TRACKS_LIBRARY_PATH, 2},
    };
    for (const auto &library : libraries) {
        for (int round = 0; round < 2; ++round) {
            void *handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
            ASSERT_NE(handle, nullptr) << dlerror();
            using Entry = const VampPluginDescriptor *(*)(unsigned int, unsigned int);
            auto entry = reinterpret_cast<Entry>(dlsym(handle, "vampGetPluginDescriptor"));
            ASSERT_NE(entry, nullptr);
            const auto signal = TestSignals::noise(20000, 0.5, 31);
            int plugins = 0;
            testing::internal::CaptureStderr();
            for (unsigned int i = 0; const VampPluginDescriptor *d = entry(2, i); ++i) {
                Vamp::PluginHostAdapter plugin(d, 22050);
                size_t block = plugin.getPreferredBlockSize();
                if (block == 0 || block > 8192) block = 1024;
                size_t step = plugin.getPreferredStepSize();
                if (step == 0 || step > 8192) step = block;
                if (plugin.initialise(1, step, block)) runPlugin(plugin, {signal}, step, block, 22050, 4);
                ++plugins;
            }
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(plugins, library.plugins) << library.path;
            EXPECT_EQ(dlclose(handle), 0) << library.path;
        }
    }
}
