#pragma once

// Names parameterised test cases after their `name` field, so a failing row says which it is.
// Characters a test name may not hold become '_'.

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace tarvell::test
{
struct CaseName
{
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name = info.param.name;
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }
};
} // namespace tarvell::test
