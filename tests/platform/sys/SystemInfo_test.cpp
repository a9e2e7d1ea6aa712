/*
 * Checks that the memory figures are non-zero and within range, that the process list holds this
 * process with its executable path and name, and that TerminateProcess kills a forked child but
 * returns false for a reaped pid or 0.
 */
#include "platform/sys/SystemInfo.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/sys/Paths.h"

using namespace platform;

TEST(SystemInfoTest, MemoryStatusIsConsistent)
{
    const TMemoryStatus status = GetMemoryStatus();
    EXPECT_GT(status.TotalPhys, 0u);
    EXPECT_GT(status.AvailPhys, 0u);
    EXPECT_LE(status.AvailPhys, status.TotalPhys);
    EXPECT_LE(status.MemoryLoad, 100u);
}

TEST(SystemInfoTest, ProcessListAndTermination)
{
    const std::vector<TProcessEntry> processes = EnumerateProcesses();
    const auto self = std::find_if(processes.begin(), processes.end(),
        [](const TProcessEntry& p) { return p.ProcessId == GetCurrentProcessId(); });
    ASSERT_NE(self, processes.end());
    EXPECT_EQ(self->ExeFile, ProgramFileName());
    EXPECT_EQ(self->ExeName, "test_platform_unit");

    // The child only waits for signals, so it dies only from the signal that TerminateProcess
    // sends.
    const pid_t child = ::fork();
    if (child == 0) {
        for (;;)
            ::pause();
    }
    const bool terminated = TerminateProcess(child);
    if (!terminated)
        ::kill(child, SIGKILL); // never leave the child behind
    EXPECT_TRUE(terminated);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // waitpid has reaped the child, so no process with that id is left to end.
    EXPECT_FALSE(TerminateProcess(child)) << "the process is gone";
    EXPECT_FALSE(TerminateProcess(0));
}
