#pragma once

// RUN_ALL_TESTS for the suite's main() programs: a run that selects no test fails, so that a
// --gtest_filter left behind by a rename cannot pass having checked nothing.

#include <gtest/gtest.h>

#include <cstdio>

namespace tarvell::test
{
inline int runSelectedTests()
{
    const int result = RUN_ALL_TESTS();
    if (GTEST_FLAG_GET(list_tests))
        return result;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 0)
    {
        std::fprintf(stderr, "no test selected (--gtest_filter=%s): failing\n",
                     GTEST_FLAG_GET(filter).c_str());
        return 1;
    }
    return result;
}
} // namespace tarvell::test
