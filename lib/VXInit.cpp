#include "lib/VXInit.h"

#include "PrvVersion.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_LocConst.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Prompt.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vxlib {

double TicksPerMicrosecond = 1.0;
bool IdeRunning = false;
std::string ProgramName;
std::string ProgramFileName;
std::vector<std::string> ProgramParameters;
std::string AppPath;
std::string VXSOFTPath;
std::string ConfigPath;
std::string IniFileName;
int ScreenWorkAreaWidth = 0;
int ScreenWorkAreaHeight = 0;
TProgramVersion ProgramVersion;

namespace {

// A path below the program folder, found without regard to case; below a network path (the
// program started from a share) it stays as it is.
std::string StationPath(const std::string& path)
{
    return platform::IsNetworkPath(path) ? path : platform::ResolvePathIgnoreCase(path);
}

// The instance lock, one file per program name in the machine's lock folder, held until the
// program ends: a second copy is refused whichever folder it was started from, as it would use
// the same devices. A start takes the file's lock exclusively to learn whether another instance
// holds it, and then keeps a shared lock, so that an instance started with parameters beside a
// running one also counts as running. A process that ends in any way, a crash included,
// leaves its lock free.
platform::TFileHandle& InstanceMutex()
{
    static platform::TFileHandle lock;
    return lock;
}

// Opens the lock file, creating it readable and writable for every user of the machine. An
// existing file is opened without the create flag: in a shared folder for temporary files the
// system refuses to create over another user's file.
void OpenInstanceLock(platform::TFileHandle& lock, const std::string& fileName)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (lock.Open(fileName, platform::TFileAccess::ReadWrite, platform::TFileShare::ReadWrite,
                platform::TFileCreation::OpenExisting))
            return;
        if (lock.LastError() != ENOENT)
            break;
        if (lock.Open(fileName, platform::TFileAccess::ReadWrite, platform::TFileShare::ReadWrite,
                platform::TFileCreation::CreateNew)) {
            namespace fs = std::filesystem;
            std::error_code ignored;
            fs::permissions(fs::path(fileName),
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write
                    | fs::perms::others_read | fs::perms::others_write,
                ignored);
            return;
        }
        if (lock.LastError() != EEXIST)
            break;
    }
    throw platform::EOSError("Cannot open the instance lock " + fileName, lock.LastError());
}

// How long a start waits for another start that is checking the instance lock at the same
// moment; such a check holds the lock exclusively only between two calls.
constexpr std::uint64_t InstanceCheckWaitMs = 5'000;

// Opens the instance lock and holds it shared; true when another instance holds it. Raises when
// the lock file cannot be opened or locked.
bool TakeInstanceLock(const std::string& fileName)
{
    platform::TFileHandle& lock = InstanceMutex();
    OpenInstanceLock(lock, fileName);
    const auto failed = [&] {
        if (lock.LastError() != platform::FileSharingViolation)
            throw platform::EOSError("Cannot lock " + fileName, lock.LastError());
    };
    const std::uint64_t start = platform::GetTickCount64();
    for (;;) {
        // Nobody else holds it: exclusive turns shared in one step.
        if (lock.LockFile(true)) {
            if (!lock.LockFile(false))
                throw platform::EOSError("Cannot lock " + fileName, lock.LastError());
            return false;
        }
        failed();
        // Held by a running instance (shared) or by another start checking it (exclusive, for
        // a moment): a start without a lock of its own would not count as running, so it
        // waits for the check to end.
        if (lock.LockFile(false))
            return true;
        failed();
        if (platform::GetTickCount64() - start >= InstanceCheckWaitMs)
            throw platform::EOSError("The instance lock " + fileName + " stays held exclusively", lock.LastError());
        platform::Sleep(1);
    }
}

// Shows a start-up error in a message box; the program then ends.
bool Refuse(const std::string& text, platform::TMsgDlgType type = platform::mtConfirmation)
{
    platform::MessageDlg(text, type, platform::mbOK);
    return false;
}

// Drops characters from the end of the path up to and including the last folder delimiter.
std::string ParentFolder(const std::string& path)
{
    std::string parent = path;
    while (!parent.empty() && !platform::IsPathDelimiter(parent.back()))
        parent.pop_back();
    if (!parent.empty())
        parent.pop_back();
    return parent;
}

} // namespace

std::string MachineLockFolder()
{
    for (const char* folder : {"/run/lock", "/var/lock"})
        if (platform::DirectoryExists(folder))
            return folder;
    std::error_code error;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : temp.string();
}

TProgramVersion BuildVersion()
{
    TProgramVersion version;
    version.Major = PRV_VERSION_MAJOR;
    version.Minor = PRV_VERSION_MINOR;
    version.Release = PRV_VERSION_PATCH;
    version.Build = PRV_BUILD_NUMBER;
    return version;
}

TStartupParams CommandLineParams(int argc, const char* const* argv)
{
    TStartupParams params;
    for (int i = 1; i < argc; ++i)
        params.Parameters.emplace_back(argv[i]);
    return params;
}

bool VXInit(const TStartupParams& params)
{
    InitSettingsStore();

    // Timer, ending flag, development environment.
    TicksPerMicrosecond = static_cast<double>(platform::PerformanceFrequency()) / 1'000'000.0;
    platform::SetProgramEnding(false);
    IdeRunning = false;
    ProgramFileName = params.ProgramFile.empty() ? platform::ProgramFileName() : params.ProgramFile;
    ProgramParameters = params.Parameters;
    ScreenWorkAreaWidth = params.ScreenWorkAreaWidth;
    ScreenWorkAreaHeight = params.ScreenWorkAreaHeight;
    ProgramVersion = params.Version;

    // Program name.
    try {
        ProgramName = MakeIdentifier(platform::ChangeFileExt(platform::ExtractFileName(ProgramFileName), ""));
        if (ProgramName.empty())
            throw platform::EConvertError("No program name in " + ProgramFileName);
        SetVariable("PROGRAMM.AppName", ProgramFileName, true, 0);
    } catch (const std::exception&) {
        return Refuse(std::string(rsFehlerProgrammname));
    }

    // One instance on the machine unless started with parameters.
    bool alreadyRunning = false;
    try {
        const std::string folder
            = params.InstanceLockFolder.empty() ? MachineLockFolder() : params.InstanceLockFolder;
        alreadyRunning = TakeInstanceLock(platform::SafeJoinPath(folder, ProgramName + ".lock"));
    } catch (const std::exception&) {
        return Refuse(std::string(rsFehlerApphandle));
    }
    if (alreadyRunning && ProgramParameters.empty())
        return Refuse(ProgramName + std::string(rsLaeuftBereits), platform::mtCustom);

    // No digit grouping anywhere in the program.
    platform::FormatSettings().ThousandSeparator = '\0';

    // The program's base folder.
    try {
        AppPath.clear();
        if (!params.WorkingDir.empty() && !platform::SetCurrentDir(params.WorkingDir))
            throw platform::EInOutError("Cannot enter " + params.WorkingDir, errno);
        AppPath = platform::GetCurrentDir();
        if (AppPath.size() < 4)
            AppPath = platform::ExcludeTrailingPathDelimiter(platform::ExtractFilePath(ProgramFileName));
        if (AppPath.empty())
            throw platform::EInOutError("No program folder", 0);
    } catch (const std::exception&) {
        return Refuse(std::string(rsFehlerAppPath) + AppPath);
    }

    // Its parent folder.
    VXSOFTPath = ParentFolder(AppPath);
    if (VXSOFTPath.size() < 2)
        VXSOFTPath = AppPath;

    // No start from the desktop.
    if (AppPath.find("Desktop") != std::string::npos)
        return Refuse(std::string(rsStartpfadDesktop), platform::mtCustom);

    // The configuration folder (an existing one in another case is taken).
    try {
        ConfigPath = StationPath(AppPath + "/Config");
        if (IsCreatableFolder(ConfigPath))
            platform::ForceDirectories(ConfigPath);
        SetVariable("PATH.Configpath", ConfigPath, true, 0);
        SetVariable("PATH.AppPath", AppPath, true, 0);
        SetVariable("PATH.VXSOFTPath", VXSOFTPath, true, 0);
    } catch (const std::exception&) {
        return Refuse(std::string(rsFehlerConfigpath));
    }

    // The settings file.
    try {
        IniFileName = StationPath(ConfigPath + "/KORVELIN.INI");
        LoadMainIniFile();
    } catch (const std::exception&) {
        return Refuse(std::string(rsFehlerIniFile));
    }

    // Update merge (reports itself), folders and settings, write and drop the image.
    MergeUpdateIni();
    DeferSettingsWrites(true);
    try {
        InitPaths();
    } catch (const EStartupEnd&) {
        DeferSettingsWrites(false);
        return false;
    } catch (const std::exception& e) {
        DeferSettingsWrites(false);
        return Refuse(e.what());
    }
    // One write takes every default read, then the deferral ends with nothing waiting.
    FlushIni();
    DeferSettingsWrites(false);
    return true;
}

void VXDone()
{
    DoneLogging();
    InstanceMutex().Close();
    // Drops the settings image too.
    DoneSettingsStore();
    ProgramName.clear();
    ProgramFileName.clear();
    ProgramParameters.clear();
    AppPath.clear();
    VXSOFTPath.clear();
    ConfigPath.clear();
    IniFileName.clear();
}

} // namespace vxlib
