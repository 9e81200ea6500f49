#pragma once

// Names parameterised test cases after their `name` field, or, for cases without one, after what
// gtest prints for them, so a failing row says which it is and `ctest -R` can pick it out.
// Characters a test name may not hold become '_'.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <type_traits>

namespace tarvell::test
{
struct CaseName
{
    template <typename Case> std::string operator()(const ::testing::TestParamInfo<Case>& info) const
    {
        std::string name = nameOf(info.param, 0);
        for (auto& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    }

private:
    template <typename Case> static auto nameOf(const Case& c, int) -> decltype(std::string(c.name))
    {
        return std::string(c.name);
    }

    template <typename Case> static std::string nameOf(const Case& c, long)
    {
        return ::testing::PrintToString(c);
    }
};
} // namespace tarvell::test
