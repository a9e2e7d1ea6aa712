// Entry point of the unit test executables.
#include <gtest/gtest.h>

#include "support/SanitizerOptions.h"
#include "support/ScriptedPrompts.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::InstallScriptedPrompts();
    return RUN_ALL_TESTS();
}
