// Entry point of the GUI and end-to-end test executables: one QApplication for the whole run,
// on the offscreen platform unless the caller chose another.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "support/SanitizerOptions.h"
#include "support/ScriptedPrompts.h"

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::InstallScriptedPrompts();
    return RUN_ALL_TESTS();
}
