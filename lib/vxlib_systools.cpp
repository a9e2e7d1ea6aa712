/*
 * Lists running processes into ProcessInfos, ends processes by id or by file name, reports the
 * kernel version, normalises clock times and backs the TAEXE component. EnumerateWindows rebuilds
 * the shared snapshot from the platform process list, and FindWindowIndexByExe, KillProcessById
 * and KillProcessByExe each rebuild it before reading, so an index they hand out refers to the
 * snapshot as it stood after that call. StartEXE, KillEXE and Laeuft all resolve their file
 * through TargetProgram, and RunningProcess checks the process StartEXE remembered before scanning
 * the others. Waits handle the application's events and stop when the program is ending.
 */
#include "lib/vxlib_systools.h"

#include "lib/VXLIB_STR.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Paths.h"
#include "platform/sys/SystemInfo.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <sys/utsname.h>

namespace vxlib {

// Every rebuild clears it first, so an index taken from an earlier rebuild may now point at
// another row or past the end.
std::vector<TProcessInfo> ProcessInfos;

namespace {

// Pause between two looks at the process list while waiting for a process to vanish.
constexpr unsigned KillPollMs = 5;

// Reads a fresh process list on each call and leaves ProcessInfos alone, so polling does not
// disturb the snapshot until the final rebuild.
bool ProcessListed(std::int32_t processId)
{
    const auto processes = platform::EnumerateProcesses();
    return std::any_of(processes.begin(), processes.end(),
        [processId](const platform::TProcessEntry& p) { return p.ProcessId == processId; });
}

// Index of the first row of another process whose ExeName is exactly `upperName`; -1 if none.
int FindRowByExactExe(const std::string& upperName)
{
    // The station's own process is skipped, so ending by name never ends the caller.
    const int self = platform::GetCurrentProcessId();
    for (std::size_t i = 0; i < ProcessInfos.size(); ++i)
        if (ProcessInfos[i].ProcessId != self && ProcessInfos[i].ExeName == upperName)
            return static_cast<int>(i);
    return -1;
}

// Leading decimal number of a kernel release text ("6.1.0-18-amd64"), moving `pos` behind it.
int ReleaseNumber(const std::string& text, std::size_t& pos)
{
    int value = 0;
    // The bound value < 100000 stops a long digit run before the int overflows; "6.1.0" yields 6
    // and leaves pos on the dot.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && value < 100000)
        value = value * 10 + (text[pos++] - '0');
    return value;
}

// Takes a copy, so the const getters can normalise without changing the stored field.
std::string NormalizedTime(std::string text)
{
    NormalizeTimeText(text);
    return text;
}

void ShowExeNameUnknown()
{
    platform::TPromptRequest request;
    request.Kind = platform::TPromptKind::MessageBox;
    request.Text = ExeNameUnknownText;
    request.DlgType = platform::mtInformation;
    request.Buttons = platform::mbClose; // nothing to choose: the box is only closed
    platform::PromptService().Prompt(request);
}

} // namespace

int GetWindowsVersion(std::string& text)
{
    // Only the named Windows systems have codes; this system reports its kernel version and
    // belongs to no family with a build number.
    struct utsname name { };
    int major = 0;
    int minor = 0;
    // When uname fails both numbers stay 0 and the text is "Version 0.0, Build ".
    if (::uname(&name) == 0) {
        const std::string release = name.release;
        std::size_t pos = 0;
        major = ReleaseNumber(release, pos);
        // For "6.1.0-18-amd64" major is 6, the dot is skipped and minor is 1; everything after it
        // is ignored.
        if (pos < release.size() && release[pos] == '.') {
            ++pos;
            minor = ReleaseNumber(release, pos);
        }
    }
    text = "Version " + platform::IntToStr(major) + "." + platform::IntToStr(minor) + ", Build ";
    return wvUnknown;
}

void EnumerateWindows()
{
    ProcessInfos.clear();
    for (const platform::TProcessEntry& process : platform::EnumerateProcesses()) {
        TProcessInfo info;
        info.ExeName = platform::UpperCase(process.ExeName);
        info.Handle = process.ProcessId;
        info.ThreadId = process.ProcessId;
        info.ProcessId = process.ProcessId;
        ProcessInfos.push_back(std::move(info));
    }
}

int FindWindowIndexByExe(const std::string& exeName)
{
    if (exeName.empty())
        return -1;
    // The fresh snapshot keeps the returned index valid until the next rebuild.
    EnumerateWindows();
    const std::string upperName = platform::UpperCase(platform::ExtractFileName(exeName));
    for (std::size_t i = 0; i < ProcessInfos.size(); ++i)
        if (platform::Pos(upperName, ProcessInfos[i].ExeName) > 0)
            return static_cast<int>(i);
    return -1;
}

std::string GetWindowExeName(std::int32_t window)
{
    for (const platform::TProcessEntry& process : platform::EnumerateProcesses())
        if (process.ProcessId == window)
            return process.ExeName;
    return {};
}

bool KillProcessById(std::int32_t processId)
{
    if (platform::TerminateProcess(processId)) {
        const std::uint64_t start = platform::GetTickCount64();
        // The loop ends when the process vanishes, when the program is ending or when KillWaitMs
        // has passed; unsigned subtraction keeps the elapsed time right across a tick wrap.
        while (ProcessListed(processId) && !platform::ProgramEnding()
            && platform::GetTickCount64() - start < KillWaitMs) {
            platform::ProcessMessages();
            platform::Sleep(KillPollMs);
        }
    }
    // The answer comes from a rebuilt snapshot, so it is true when the process is gone even if
    // TerminateProcess reported failure.
    EnumerateWindows();
    return std::none_of(ProcessInfos.begin(), ProcessInfos.end(),
        [processId](const TProcessInfo& info) { return info.ProcessId == processId; });
}

bool KillProcessByExe(const std::string& exeName, bool all)
{
    if (exeName.empty())
        return false;
    const std::string upperName = platform::UpperCase(platform::ExtractFileName(exeName));
    // Each pass rebuilds because KillProcessById has rebuilt the snapshot and indexes shift; with
    // all, the loop ends only when no match is left or a kill fails.
    for (;;) {
        EnumerateWindows();
        const int index = FindRowByExactExe(upperName);
        if (index < 0)
            return true;
        if (!KillProcessById(ProcessInfos[static_cast<std::size_t>(index)].ProcessId))
            return false;
        if (!all)
            return true;
    }
}

void NormalizeTimeText(std::string& text)
{
    std::u32string t = platform::ToUtf32(text);
    for (char32_t& ch : t)
        if (ch == U'.' || ch == U'/' || ch == U'\\')
            ch = U':';
    // Without a colon the text is a bare hour: "7" becomes "07:00", and a non-number counts as 0,
    // giving "00:00".
    if (t.find(U':') == std::u32string::npos)
        t = platform::ToUtf32(IntToStrZero(platform::StrToIntDef(platform::FromUtf32(t), 0), 2) + ":00");
    // A colon at index 0 or 1 gets leading zeros: "7:5" becomes "07:5".
    while (t.find(U':') < 2) // at position 1 or 2
        t.insert(t.begin(), U'0');
    // A colon beyond index 2 drops leading characters: "123:456" becomes "23:456".
    while (t.find(U':') > 2) // after position 3
        t.erase(t.begin());
    // Then only the first five characters stay: "23:456" becomes "23:45".
    while (t.size() > 5)
        t.erase(5, 1);
    int hours = platform::StrToIntDef(platform::FromUtf32(t.substr(0, 2)), 0);
    // "07:5" is five characters long, so substr(3, 2) reads "5" and the minutes are 5.
    int minutes = t.size() > 3 ? platform::StrToIntDef(platform::FromUtf32(t.substr(3, 2)), 0) : 0;
    // Hour 24 and minute 60 pass unchanged; only larger values become 0.
    if (hours >= 25)
        hours = 0;
    if (minutes > 60)
        minutes = 0;
    text = IntToStrZero(hours, 2) + ":" + IntToStrZero(minutes, 2);
}

TAEXE::TAEXE(QObject* owner)
    : QObject(owner)
{
}

TAEXE::~TAEXE() = default;

std::string TAEXE::Startzeit() const
{
    return NormalizedTime(FStartzeit);
}

void TAEXE::SetStartzeit(const std::string& value)
{
    FStartzeit = NormalizedTime(value);
}

std::string TAEXE::Stopzeit() const
{
    return NormalizedTime(FStopzeit);
}

void TAEXE::SetStopzeit(const std::string& value)
{
    FStopzeit = NormalizedTime(value);
}

bool TAEXE::Laeuft() const
{
    std::string program;
    // Passes false, so reading the property never opens the message box.
    return TargetProgram(program, false) && RunningProcess(program) != 0;
}

int TAEXE::RunningProcess(const std::string& program) const
{
    const std::string file = platform::FromSettingsPath(program);
    // The process StartEXE remembered comes first, so it wins over another process that runs the
    // same file.
    if (platform::ProcessRunsFile(FStartedProcess, file))
        return FStartedProcess;
    const int self = platform::GetCurrentProcessId();
    for (const platform::TProcessEntry& process : platform::EnumerateProcesses())
        if (process.ProcessId != self && platform::ProcessRunsFile(process.ProcessId, file))
            return process.ProcessId;
    return 0;
}

void TAEXE::SetCMDLine(const std::string& value)
{
    FCMDLine = value;
    FEXEName = platform::ExtractFileName(value);
    FEXEPath = platform::ExtractFilePath(value);
    // WorkDir is filled only when it is empty, so a working folder set before survives later
    // CMDLine and EXEPath writes.
    if (FWorkDir.empty())
        FWorkDir = FEXEPath;
}

void TAEXE::SetEXEName(const std::string& value)
{
    FEXEName = value;
    FCMDLine = FEXEPath + value;
}

void TAEXE::SetEXEPath(const std::string& value)
{
    FEXEPath = platform::IncludeTrailingPathDelimiter(value);
    FCMDLine = FEXEPath + FEXEName;
    if (FWorkDir.empty())
        FWorkDir = FEXEPath;
}

bool TAEXE::TargetProgram(std::string& program, bool showUnknown) const
{
    // EXEPath "/opt/x/" with EXEName "a" gives "/opt/x/a"; an empty EXEPath uses the station's own
    // folder instead.
    if (!FEXEName.empty())
        program = (FEXEPath.empty() ? platform::ExtractFilePath(platform::ProgramFileName()) : FEXEPath) + FEXEName;
    else if (FEXEPath.empty())
        program = platform::ProgramFileName();
    else {
        if (showUnknown)
            ShowExeNameUnknown();
        return false;
    }
    return true;
}

bool TAEXE::StartEXE()
{
    std::string program;
    if (!TargetProgram(program, true))
        return false;

    QProcess process;
    process.setProgram(QString::fromStdString(platform::FromSettingsPath(program)));
    process.setArguments(QProcess::splitCommand(QString::fromStdString(FParameter)));
    if (!platform::Trim(FWorkDir).empty())
        process.setWorkingDirectory(QString::fromStdString(platform::FromSettingsPath(FWorkDir)));
    // Standard input comes from the null device, so the started program reads nothing from the
    // station.
    process.setStandardInputFile(QProcess::nullDevice());
    // Returns once the program has been executed or has failed to start; the program then runs
    // on its own and outlives the station.
    qint64 processId = 0;
    // When the start fails, FStartedProcess keeps the id it held before.
    if (!process.startDetached(&processId))
        return false;
    FStartedProcess = static_cast<int>(processId);
    return true;
}

bool TAEXE::KillEXE()
{
    std::string program;
    if (!TargetProgram(program, true))
        return false;
    const int processId = RunningProcess(program);
    // 0 means no process runs the file, so nothing is ended and the answer is false.
    return processId != 0 && KillProcessById(processId);
}

} // namespace vxlib
