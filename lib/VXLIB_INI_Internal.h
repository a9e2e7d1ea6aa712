#pragma once
// Helpers shared by the parts of the settings store and start-up.
#include <string>

namespace vxlib {

// A folder the program may create: not a network path (beginning with two delimiters, or
// holding two backslashes), and with a folder part.
bool IsCreatableFolder(const std::string& path);

// Drops the image and loads the settings file IniFileName afresh; raises when the file exists
// but cannot be read.
void LoadMainIniFile();
// With `defer` set, the write-backs of defaults change only the image until the next write of
// the file (a write, FlushIni, an update merge, or the end of the deferral, which writes what
// is waiting), which takes them all at once; writes still reach the file at once. Start-up
// reads its settings so: a first start writes the file once instead of once per default.
void DeferSettingsWrites(bool defer);
// Frees every named variable.
void ClearVariableStore();
// Returns the folders and program settings of InitPaths to their initial values.
void ResetProgramSettings();

} // namespace vxlib
