#pragma once
// The link between waits in non-window code and the application's message loop: a hook that
// processes pending window messages, and the program-ending flag that ends every wait.
namespace platform {

using TProcessMessagesHook = void (*)();

// Installs the hook that ProcessMessages calls (the window application installs one that runs
// its event loop once); nullptr removes it.
void SetProcessMessagesHook(TProcessMessagesHook hook);
// Lets the application process its pending messages; nothing without a hook.
void ProcessMessages();

// Set when the program is ending; every wait loop checks it and stops. Readable from any
// thread.
bool ProgramEnding();
void SetProgramEnding(bool ending);

} // namespace platform
