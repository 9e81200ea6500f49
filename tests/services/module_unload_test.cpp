// A host that unloads the plug-in must get its memory back: after the last dlclose the
// module is unmapped, so no thread of ours can still be running in it.

#include "host/vst3_host.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
bool moduleIsMapped()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("/Tarvell.so") != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST(ModuleUnload, TheModuleIsUnmappedAfterTheLastClose)
{
    using namespace tarvell::vst3host;
    ASSERT_FALSE(moduleIsMapped());
    for (int round = 0; round < 3; ++round)
    {
        {
            std::string error;
            auto module = Module::load(TARVELL_VST3_BUNDLE, &error);
            ASSERT_NE(module, nullptr) << error;
            ASSERT_TRUE(moduleIsMapped());
            auto instance = PluginInstance::create(*module, &error);
            ASSERT_NE(instance, nullptr) << error;
            EXPECT_FALSE(instance->getState().empty());
        }
        EXPECT_FALSE(moduleIsMapped()) << "round " << round;
    }
}
