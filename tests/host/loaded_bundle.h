#pragma once

// A GoogleTest suite that sees the built bundle through the dlopen host: the module is loaded
// once for the suite and unloaded after it, in programs that link `vst3_host`.

#include "host/vst3_host.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvell::test
{
class LoadedBundle : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::string error;
        module = vst3host::Module::load(TARVELL_VST3_BUNDLE, &error).release();
        ASSERT_NE(module, nullptr) << error;
    }

    static void TearDownTestSuite()
    {
        delete module;
        module = nullptr;
    }

    void SetUp() override { ASSERT_NE(module, nullptr) << "the bundle did not load"; }

    static inline vst3host::Module* module = nullptr;
};
} // namespace tarvell::test
