/*
 * Keeps the message-processing hook and the program-ending flag in atomics, so any thread may
 * install, call or read them.
 */
#include "platform/sys/Application.h"

#include <atomic>

namespace platform {

namespace {

std::atomic<TProcessMessagesHook> processMessagesHook {nullptr};
std::atomic<bool> programEnding {false};

} // namespace

void SetProcessMessagesHook(TProcessMessagesHook hook)
{
    processMessagesHook.store(hook);
}

void ProcessMessages()
{
    // The hook is loaded once, so the pointer tested is the one called.
    if (TProcessMessagesHook hook = processMessagesHook.load())
        hook();
}

bool ProgramEnding()
{
    return programEnding.load();
}

void SetProgramEnding(bool ending)
{
    programEnding.store(ending);
}

} // namespace platform
