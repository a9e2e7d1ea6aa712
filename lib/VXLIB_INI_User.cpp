// Current user, rights check, busy waits, and the start and end of the settings store.
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/Clock.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <array>

namespace vxlib {

TPersonal CurrentUser;

namespace {

void RegisterUserVariables()
{
    SetVariable("USER.Name", CurrentUser.Name, true, 0);
    SetVariable("USER.Fullname", CurrentUser.Fullname, true, 0);
    SetVariable("USER.Profil", CurrentUser.Profil, true, 0);
}

// No user logged on: no rights, no names, the standard profile.
void ResetCurrentUser()
{
    CurrentUser.Rights.Clear();
    CurrentUser.Name.clear();
    CurrentUser.Fullname.clear();
    CurrentUser.Profil = "STANDARD";
}

// The true words of the rights check.
bool IsRightGranted(const std::string& value)
{
    static constexpr std::array<std::string_view, 5> words {"TRUE", "JA", "WAHR", "YES", "1"};
    const std::string upper = platform::UpperCase(value);
    for (std::string_view word : words)
        if (upper == word)
            return true;
    return false;
}

} // namespace

platform::TStringList& RightsList()
{
    return CurrentUser.Rights;
}

bool CheckDemoMode()
{
    const bool demo = IniReadBool("PROGRAMM", "Demobetrieb", false, 0);
    if (demo) {
        if (CurrentUser.Profil.empty())
            CurrentUser.Profil = "STANDARD";
        CurrentUser.Fullname = "STANDARDBENUTZER";
        CurrentUser.Name = "DEMO";
    }
    RegisterUserVariables();
    return demo;
}

bool HasRight(const std::vector<std::string>& names)
{
    try {
        if (CheckDemoMode())
            return true;
        const platform::TStringList& rights = CurrentUser.Rights;
        if (IsRightGranted(rights.Values("Admin")))
            return true;
        for (const std::string& name : names)
            if (!IsRightGranted(rights.Values(name)))
                return false;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string GetProfilePath()
{
    // A name without a letter or digit to keep ("***", "<alt>") has the standard profile, as no
    // name has: an empty folder name would make the configuration folder the profile's.
    std::string name = MakeIdentifier(CurrentUser.Profil);
    if (name.empty())
        name = "Standard";
    const std::string folder = platform::ResolvePathIgnoreCase(platform::JoinPath(ConfigPath, name));
    if (!platform::DirectoryExists(folder))
        platform::ForceDirectories(folder);
    return folder;
}

void DelayMicroseconds(double microseconds)
{
    const double ticksPerMicrosecond = TicksPerMicrosecond > 0 ? TicksPerMicrosecond : 1.0;
    const std::int64_t start = platform::PerformanceCounter();
    // Runs its full time also while the program is ending: waits that must end with the
    // program wait in short steps and look at the flag between them.
    do {
        platform::ProcessMessages();
    } while (
        static_cast<double>(platform::PerformanceCounter() - start) / ticksPerMicrosecond <= microseconds);
}

void DelayMs(std::uint16_t ms)
{
    if (ms == 0)
        return;
    DelayMicroseconds(ms * 1000.0);
}

void InitSettingsStore()
{
    FreeMainIniFile();
    ClearVariableStore();
    ResetCurrentUser();
    RegisterUserVariables();
}

void DoneSettingsStore()
{
    FreeMainIniFile();
    ResetCurrentUser();
    ClearVariableStore();
    ResetProgramSettings();
}

} // namespace vxlib
