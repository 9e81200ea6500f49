// main() for test programs without framework code.

#include "run_selected_tests.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return tarvell::test::runSelectedTests();
}
