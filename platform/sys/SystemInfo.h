#pragma once
// Memory status and the process list of the machine.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TMemoryStatus {
    std::uint32_t MemoryLoad = 0; // percent of physical memory in use, 0 to 100
    std::uint64_t TotalPhys = 0; // bytes of physical memory
    std::uint64_t AvailPhys = 0; // bytes of physical memory available without swapping
};

// The memory status. Available memory counts what the system can hand out without swapping
// (free memory plus reclaimable caches), and is capped by the memory limit of the process's
// control group when one is set.
TMemoryStatus GetMemoryStatus();

struct TProcessEntry {
    int ProcessId = 0;
    std::string ExeFile; // full path of the program file, or the program as it was started
    std::string ExeName; // file name of the program, without folder
};

// Every process that runs a program (kernel threads are left out), by process id.
std::vector<TProcessEntry> EnumerateProcesses();

// True when the process runs the program file `path`: the same file, whatever link or name it
// was started through, or a script of that file in its interpreter. A file of the same name in
// another folder, or in another case, is another program.
bool ProcessRunsFile(int processId, const std::string& path);

// Ends a process at once (it cannot intercept this); false when it cannot be signalled.
bool TerminateProcess(int processId);

int GetCurrentProcessId();

} // namespace platform
