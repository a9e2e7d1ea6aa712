#pragma once
// What the settings and the station's language ask of the window application: the time a
// tool-tip stays visible (Hintdauer) and Qt's own German texts for the dialogs Qt draws (file
// dialogs, standard buttons). Call after the QApplication exists and the library has started.
#include <string>

namespace vxlib {

// Every control shows its tool-tip for HintDuration milliseconds, unless that is 2500 (then
// Qt's own time stays) or the control has a time of its own.
void ApplyHintDuration();

// Loads Qt's German translations from `folder` (empty: where Qt keeps its translations) into
// the application; false when they are not there (the Debian package qt6-translations-l10n):
// Qt's dialogs then speak English, nothing else changes.
bool LoadQtTranslations(const std::string& folder = {});

} // namespace vxlib
