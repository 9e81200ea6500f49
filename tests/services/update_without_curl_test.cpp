// A machine without libcurl: the plug-in loads and checks without it, and simply never finds a
// newer version. Runs with hide_libcurl.cpp preloaded.

#include "services/about_and_update.h"
#include "support/loopback_http_server.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>

using tarvell::test::LoopbackHttpServer;
using namespace std::chrono_literals;

TEST(WithoutLibcurl, TheLibraryIsReallyMissingHere)
{
    // Without this the test below would prove nothing.
    for (const auto* name : {"libcurl.so", "libcurl.so.4", "libcurl.so.3"})
        EXPECT_EQ(::dlopen(name, RTLD_NOW | RTLD_LOCAL), nullptr) << name;
}

TEST(WithoutLibcurl, ACheckFindsNoNewerVersionAndAsksNothing)
{
    LoopbackHttpServer server(202);
    tarvell::setUpdateServerForTesting(juce::String(server.baseAddress()));
    const auto result = tarvell::startUpdateCheck();
    ASSERT_NE(result, nullptr);
    tarvell::waitForUpdateChecks();
    EXPECT_TRUE(result->finished);
    EXPECT_FALSE(result->newerVersion);
    EXPECT_TRUE(server.requestLines().empty());
    tarvell::setUpdateServerForTesting(std::nullopt);
}
