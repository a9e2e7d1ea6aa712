#pragma once
// Start-up of the library: the first of the program's own code that does real work. It leaves
// the process in a defined state: the timer calibrated, the program's name and folder known, a
// second instance refused, the configuration folder created, the settings file loaded with a
// waiting update merged, and the folders and program settings read (InitPaths).
//
// Every failure shows a message box and makes VXInit answer false: the program must then end
// at once. There is no degraded mode.
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace vxlib {

// The program's version as its build states it.
struct TProgramVersion {
    std::string FileVersion; // a text of its own; empty: the four numbers below
    std::string ProductName; // empty: ProgramName
    int Major = 0;
    int Minor = 0;
    int Release = 0;
    int Build = 0;
};

// The version of this build.
TProgramVersion BuildVersion();

struct TStartupParams {
    // Full path of the program file; empty: the running program's.
    std::string ProgramFile;
    // The command-line parameters after the program name.
    std::vector<std::string> Parameters;
    // The working folder the program is started in; empty: the current one. Start-up makes it
    // the current folder.
    std::string WorkingDir;
    // Size of the screen's work area in pixels (defaults of the settings Screen_*_Max).
    int ScreenWorkAreaWidth = 1024;
    int ScreenWorkAreaHeight = 768;
    // The folder of the instance lock; empty: the machine's lock folder (MachineLockFolder).
    std::string InstanceLockFolder;
    TProgramVersion Version = BuildVersion();
};

// The parameters of a start from the command line: the running program's file and the
// arguments after the program name (argv[1] ...).
TStartupParams CommandLineParams(int argc, const char* const* argv);

// Raised by start-up steps after they have shown their message, when the program must end.
class EStartupEnd : public platform::Exception {
public:
    using Exception::Exception;
};

// Performance-counter ticks per microsecond, for the busy waits.
extern double TicksPerMicrosecond;
// True when started under the development environment; never the case here.
extern bool IdeRunning;
// MakeIdentifier of the program file's name without folder and extension: PRV450.
extern std::string ProgramName;
// Full path of the program file.
extern std::string ProgramFileName;
// The command-line parameters of the start.
extern std::vector<std::string> ProgramParameters;
// The program's base folder: the working folder at start, or the program file's folder when
// that is shorter than 4 characters (the root).
extern std::string AppPath;
// The parent folder of AppPath (AppPath itself when that would be shorter than 2 characters).
extern std::string VXSOFTPath;
// AppPath + "/Config".
extern std::string ConfigPath;
// The settings file, ConfigPath + "/KORVELIN.INI" (an existing file of that name in another
// case is taken).
extern std::string IniFileName;
// Screen work area and version handed in at start.
extern int ScreenWorkAreaWidth;
extern int ScreenWorkAreaHeight;
extern TProgramVersion ProgramVersion;

// The folder in which every program on this machine finds the instance lock: the system's
// folder for lock files, else the temporary folder.
std::string MachineLockFolder();

// Runs the start-up; false when the program must end (the reason has been shown). The program
// ending flag is platform::ProgramEnding(), cleared here.
bool VXInit(const TStartupParams& params);
// Ends what start-up began, at program end: the debug log is flushed and closed, the instance
// lock released, the settings image dropped without writing and the store emptied. The window
// application calls it before its application object goes away.
void VXDone();

} // namespace vxlib
