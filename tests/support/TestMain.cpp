#include "tests/support/SettingsAnswerWait.h"

#include <gtest/gtest.h>

// main() of the test programs without a window.
int main(int argc, char** argv)
{
    WaitForSettingsWriter();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
