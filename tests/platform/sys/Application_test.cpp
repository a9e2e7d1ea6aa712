/*
 * Tests the process-wide hook and flag: ProcessMessages calls whatever SetProcessMessagesHook last
 * installed, once per call, and does nothing when no hook or nullptr is set. The ending flag reads
 * back its last setting.
 */
#include "platform/sys/Application.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
int hookCalls = 0;
void CountingHook()
{
    ++hookCalls;
}
} // namespace

TEST(ApplicationTest, ProcessMessagesRunsTheInstalledHook)
{
    hookCalls = 0;
    ProcessMessages();
    EXPECT_EQ(hookCalls, 0) << "no hook, nothing happens";
    SetProcessMessagesHook(&CountingHook);
    ProcessMessages();
    ProcessMessages();
    EXPECT_EQ(hookCalls, 2);
    SetProcessMessagesHook(nullptr);
    ProcessMessages();
    EXPECT_EQ(hookCalls, 2);
}

TEST(ApplicationTest, ProgramEndingFlag)
{
    EXPECT_FALSE(ProgramEnding());
    SetProgramEnding(true);
    EXPECT_TRUE(ProgramEnding());
    SetProgramEnding(false);
    EXPECT_FALSE(ProgramEnding());
}
