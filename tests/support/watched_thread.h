#pragma once

// Runs a piece of a test on a thread of its own whose system calls a SystemCallWatch counts.

#include "support/realtime_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace tarvell::test
{
template <class Work> void onWatchedThread(SystemCallWatch& watch, Work&& work)
{
    std::string why;
    bool watching = false;
    std::thread audio(
        [&]
        {
            watching = watch.watchThisThread(&why);
            if (watching)
                work();
        });
    audio.join();
    ASSERT_TRUE(watching) << "this machine does not let a test watch a thread's system calls: " << why;
}
} // namespace tarvell::test
