// main() for tests that need real windows (run under Xvfb). CTest runs each such program as one
// entry: a run in which something was skipped and nothing failed ends with
// TARVELL_SKIPPED_EXIT_CODE, which the entry's SKIP_RETURN_CODE shows as skipped, not passed.

#include "run_selected_tests.h"
#include "x11_support.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main(int argc, char** argv)
{
    tarvell::test::prepareXlibForTests();
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    const int result = tarvell::test::runSelectedTests();
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result == 0 && skipped > 0)
    {
        std::printf("%d test(s) skipped, none failed: exit code %d (skipped)\n", skipped,
                    TARVELL_SKIPPED_EXIT_CODE);
        return TARVELL_SKIPPED_EXIT_CODE;
    }
    return result;
}
