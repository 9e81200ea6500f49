/*
 * Parses gtest's flags, then runs the selected tests while JUCE's GUI framework is initialised.
 */
#include <juce_events/juce_events.h>

#include "run_selected_tests.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return tarvell::test::runSelectedTests();
}
