#pragma once
// The window program's answers to the prompt service: the library's dialogs installed into the
// Qt prompt service of platform/ui.
#include "platform/ui/QtPromptService.h"

namespace vxlib {

// Installs the Qt prompt service (once; later calls only install it again) with the input
// dialog TFoEingabe for questions, warnings, notes and text entry, the message window for the
// message kinds and for hiding, and the formula editor as the formula error editor. Call after
// the QApplication exists, before anything may show a message (start-up's refusals too).
platform::TQtPromptService& InstallQtPrompts();

// For tests that start the whole program: when the environment variable PRV_DIALOG_ECHO is set
// (to anything but empty), every modal dialog that opens writes a line to the standard output
// and is answered with its default button (a message box) or cancelled (any other dialog), and
// every message the message window shows writes a line as it shows, so that the test reads
// what the operator would read and nothing waits for a person. The lines (line breaks of a
// text as "<BR>"):
//   MessageDlg|<caption>|<text>      a message box
//   Dialog|<object name>|<caption>|<texts of its labels, joined by "<BR>">
//   Msg|<header without its blanks>|<text>   the message window ("Msg|Fehler|...")
// True when the echo was installed. Call after the QApplication exists.
bool InstallDialogEcho();

} // namespace vxlib
