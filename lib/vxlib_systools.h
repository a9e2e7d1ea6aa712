#pragma once
// Starting another program, telling whether it runs and ending it: the component TAEXE, and
// beneath it the operating-system version and a snapshot of the programs that run.
//
// The snapshot (ProcessInfos) lists what the station can see of other programs. The windows of
// other programs are not visible here, so every process that runs a program stands in the
// snapshot as one row: its handle is the process id, its thread the process's main thread, and
// it has no title, no class and is not visible.
//
// Programs are started with an argument list, never through a shell: the parameter text is
// split into arguments at blanks, with double quotes grouping, and nothing in it is interpreted
// further. Ending a program by its name (KillProcessByExe) matches the whole program file name
// (with or without folder, ignoring case), never a part of it, and never ends the station
// itself. TAEXE tells and ends the program of its folder and name only: the very file, whatever
// link or script it was started through, never a namesake in another folder or another case.
//
// Main thread only. Waits process the application's messages and end when the program is
// ending.
#include <QObject>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace vxlib {

// One row of the snapshot.
struct TProcessInfo {
    std::string ExeName; // program file name without folder, upper-cased
    std::string WindowText; // window title, at most 255 characters
    bool Visible = false;
    std::int32_t Handle = 0; // window handle; the process id where windows cannot be seen
    std::string ClassName; // window class name, at most 255 characters
    std::int32_t ThreadId = 0;
    std::int32_t ProcessId = 0;
};

// The snapshot, rebuilt by every EnumerateWindows.
extern std::vector<TProcessInfo> ProcessInfos;

// How long KillProcessById waits for a terminated process to vanish.
inline constexpr unsigned KillWaitMs = 5000;

// Version codes of GetWindowsVersion; every system but the ones named gives 0.
enum : int {
    wvUnknown = 0,
    wv95 = 1,
    wv95OSR2 = 2,
    wv98 = 3,
    wv98SE = 4,
    wvMe = 5,
    wvNT3 = 6,
    wvNT4 = 7,
    wv2000 = 8,
    wvXP = 9,
};

// The version code of the operating system; `text` gets "Version <major>.<minor>, Build " (the
// build number follows only on the systems that have one).
int GetWindowsVersion(std::string& text);
// Rebuilds ProcessInfos.
void EnumerateWindows();
// Index into ProcessInfos (after a fresh EnumerateWindows) of the first row whose ExeName
// contains the upper-cased file name of `exeName`; -1 for an empty name or when none does.
int FindWindowIndexByExe(const std::string& exeName);
// File name (no folder) of the program whose window this is; empty when it cannot be told.
std::string GetWindowExeName(std::int32_t window);
// Terminates the process, waits at most KillWaitMs for it to vanish, rebuilds ProcessInfos;
// true when no row of the process is left.
bool KillProcessById(std::int32_t processId);
// Terminates the first process (with `all`: every process, one after the other) whose
// program file name equals the file name of `exeName`, ignoring case. False for an empty name
// and when a kill fails; true when no matching process is left to end.
bool KillProcessByExe(const std::string& exeName, bool all);
// Turns a clock time typed in any form into "HH:MM": "." "/" "\" count as ":", a bare number
// is the hour, surplus characters are dropped, hours from 25 and minutes above 60 become 0.
// "7" gives "07:00", "7.5" "07:05", "123:456" "23:45", "25:00" "00:00".
void NormalizeTimeText(std::string& text);

// The text shown when a program folder is set without a program name.
inline constexpr const char* ExeNameUnknownText = "  EXEname unknown !  ";

// Component that starts and ends one external program. Paths use '/' and accept '\'.
class TAEXE : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Startzeit READ StartzeitProp WRITE SetStartzeitProp)
    Q_PROPERTY(QString Stopzeit READ StopzeitProp WRITE SetStopzeitProp)
    Q_PROPERTY(bool Laeuft READ Laeuft WRITE SetLaeuft)
    Q_PROPERTY(QString CMDLine READ CMDLineProp WRITE SetCMDLineProp)
    Q_PROPERTY(QString EXEName READ EXENameProp WRITE SetEXENameProp)
    Q_PROPERTY(QString EXEPath READ EXEPathProp WRITE SetEXEPathProp)
    Q_PROPERTY(QString WorkDir READ WorkDirProp WRITE SetWorkDirProp)
    Q_PROPERTY(QString Parameter READ ParameterProp WRITE SetParameterProp)
    Q_PROPERTY(int Showmode READ Showmode WRITE SetShowmode)

public:
    explicit TAEXE(QObject* owner = nullptr);
    ~TAEXE() override;

    // Clock times "HH:MM", normalised (NormalizeTimeText) on every write and read.
    std::string Startzeit() const;
    void SetStartzeit(const std::string& value);
    std::string Stopzeit() const;
    void SetStopzeit(const std::string& value);

    // True when a process (other than this one) runs the program KillEXE would end. Writing it
    // changes nothing.
    bool Laeuft() const;
    void SetLaeuft(bool) { }

    // The full program file name; writing it sets EXEName to its file part, EXEPath to its
    // folder part, and WorkDir to that folder when WorkDir is empty.
    const std::string& CMDLine() const noexcept { return FCMDLine; }
    void SetCMDLine(const std::string& value);
    const std::string& EXEName() const noexcept { return FEXEName; }
    // Also sets CMDLine to EXEPath + the name.
    void SetEXEName(const std::string& value);
    // Ends in a path delimiter when not empty. Also sets CMDLine to the folder + EXEName, and
    // WorkDir to the folder when WorkDir is empty.
    const std::string& EXEPath() const noexcept { return FEXEPath; }
    void SetEXEPath(const std::string& value);
    const std::string& WorkDir() const noexcept { return FWorkDir; }
    void SetWorkDir(const std::string& value) { FWorkDir = value; }
    // The parameter text of the command line (split into arguments as the header says).
    const std::string& Parameter() const noexcept { return FParameter; }
    void SetParameter(const std::string& value) { FParameter = value; }
    // Window show mode asked for the started program (1 = normal); the programs started here
    // place their windows themselves.
    int Showmode() const noexcept { return FShowmode; }
    void SetShowmode(int value) noexcept { FShowmode = value; }

    // Starts the program: EXEPath + EXEName, or this program's folder + EXEName when no folder
    // is set, or this program itself when neither is set; with the parameter text as its
    // arguments and WorkDir (when not blank) as its working folder. Returns once the program
    // runs (or could not be started); true when it was started. A folder without a name shows
    // ExeNameUnknownText and answers false.
    Q_INVOKABLE bool StartEXE();
    // Ends the program StartEXE starts (the same file, folder and name): the process this
    // component started when it still runs it, else the first other process (not this one) that
    // runs that file; waits at most KillWaitMs for it to end. False when none was ended (none
    // runs, or it could not be ended). A folder without a name shows ExeNameUnknownText.
    Q_INVOKABLE bool KillEXE();

private:
    // The program file StartEXE starts and KillEXE ends; false when a folder is set without a
    // name (after showing ExeNameUnknownText when asked to).
    bool TargetProgram(std::string& program, bool showUnknown) const;
    // The id of a process that runs the program file, 0 when none does.
    int RunningProcess(const std::string& program) const;

    QString StartzeitProp() const { return QString::fromStdString(Startzeit()); }
    void SetStartzeitProp(const QString& v) { SetStartzeit(v.toStdString()); }
    QString StopzeitProp() const { return QString::fromStdString(Stopzeit()); }
    void SetStopzeitProp(const QString& v) { SetStopzeit(v.toStdString()); }
    QString CMDLineProp() const { return QString::fromStdString(FCMDLine); }
    void SetCMDLineProp(const QString& v) { SetCMDLine(v.toStdString()); }
    QString EXENameProp() const { return QString::fromStdString(FEXEName); }
    void SetEXENameProp(const QString& v) { SetEXEName(v.toStdString()); }
    QString EXEPathProp() const { return QString::fromStdString(FEXEPath); }
    void SetEXEPathProp(const QString& v) { SetEXEPath(v.toStdString()); }
    QString WorkDirProp() const { return QString::fromStdString(FWorkDir); }
    void SetWorkDirProp(const QString& v) { FWorkDir = v.toStdString(); }
    QString ParameterProp() const { return QString::fromStdString(FParameter); }
    void SetParameterProp(const QString& v) { FParameter = v.toStdString(); }

    std::string FStartzeit;
    std::string FStopzeit;
    std::string FCMDLine;
    std::string FEXEName;
    std::string FEXEPath;
    std::string FWorkDir;
    std::string FParameter;
    int FShowmode = 0;
    int FStartedProcess = 0; // the process StartEXE started last
};

} // namespace vxlib
