#pragma once
// The window program's answers to the prompt service: the library's dialogs installed into the
// Qt prompt service of platform/ui.
#include "platform/ui/QtPromptService.h"

namespace vxlib {

// Installs the Qt prompt service (once; later calls only install it again) with the input
// dialog TFoEingabe for questions, warnings, notes and text entry, the message window for the
// message kinds and for hiding, and the formula editor as the formula error editor. Call after
// the QApplication exists.
platform::TQtPromptService& InstallQtPrompts();

} // namespace vxlib
