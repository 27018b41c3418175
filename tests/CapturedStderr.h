// SPDX-License-Identifier: GPL-2.0-or-later
#ifndef CAPTURED_STDERR_H
#define CAPTURED_STDERR_H

#include <functional>
#include <string>

#include <gtest/gtest.h>

// What an action writes to standard error.
inline std::string capturedStderr(const std::function<void()> &action)
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

#endif
