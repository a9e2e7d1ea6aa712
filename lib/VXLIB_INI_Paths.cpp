// Folder paths and program settings read at start-up.
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_LocConst.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace vxlib {

// The folders stay empty until InitPaths reads them; only SavePath is never read here.
// ResetProgramSettings clears all thirteen.
std::string DataPath;
std::string ExportPath;
std::string CommonFilePath;
std::string CommonAppPath;
std::string HelpPath;
std::string ReportsPath;
std::string ScriptsPath;
std::string TempPath;
std::string DefaultsPath;
std::string ResourcePath;
std::string RamdiskPath;
std::string ArchivPath;
std::string SavePath;

// These initial values must match those ResetProgramSettings restores. HintDuration's 5000 is also
// the default of the Hintdauer read.
bool DebugMode = false;
bool FullScreen = true;
int ScreenHeightMax = 0;
int ScreenWidthMax = 0;
std::string CsvExtension = ".csv";
std::string DateTimeFormatText = "DD.MM.YYYY hh:mm:ss";
bool TestMode = false;
bool UseExternalPrograms = false;
std::unique_ptr<platform::TStringList> ExternalPrograms;
std::string VersionText;
std::string CustomerInfo;
std::string ProjectName;
std::string OemLogo;
int HintDuration = 5000;

std::string FileVersionText;
std::string ProductName;
std::string BuildInfo;
std::string ProductInfo;

// InitPaths clears these at every start, whatever an earlier run left.
bool KeyboardEnabled = false;
std::string KeyboardLayout;
std::string AlternateKeyboardLayout;

namespace {

// The folder keys of [PATH], in the order in which start-up reads them.
constexpr std::array<std::string_view, 12> PathKeys {"Datapath", "Exportpath", "CommonfilePath", "CommonAppPath",
    "Helppath", "Reportspath", "Scriptspath", "Temppath", "Defaultspath", "Resourcepath", "Ramdiskpath",
    "Archivpath"};

// Takes a separator from a settings value holding its character code; a code outside ASCII
// (or NUL) leaves the separator as it is.
void SetSeparator(char& separator, std::int32_t code)
{
    // Example: code 44 gives ','. Codes 0, -1 and 200 leave the separator unchanged.
    if (code >= 1 && code <= 127)
        separator = static_cast<char>(code);
}

// An unset HOME gives an empty text, which every caller here treats as "no folder".
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    return home ? std::string(home) : std::string();
}

// A folder below the home folder when it exists.
std::string HomeSubfolder(const char* name)
{
    // Example: with HOME=/home/a and name "Desktop", gives /home/a/Desktop when that folder
    // exists, else empty.
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    const std::string folder = platform::JoinPath(home, name);
    return platform::DirectoryExists(folder) ? folder : std::string();
}

std::string ConfigHome()
{
    // A set, non-empty XDG_CONFIG_HOME wins. Otherwise it is HOME/.config, and empty when HOME is
    // unset too.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config)
        return config;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : platform::JoinPath(home, ".config");
}

// The system folders, in the order in which they are registered. Folders this system does not
// have are empty.
std::vector<std::pair<const char*, std::string>> SystemFolders()
{
    // Called for every folder read (NamesLaterFolder) and once for registration, so the home
    // lookups repeat. The names serve both as $ placeholders and as SystemPath. variables.
    const std::string desktop = HomeSubfolder("Desktop");
    return {
        {"CommonFiles", ""},
        {"Current", platform::GetCurrentDir()},
        {"ProgramFiles", ""},
        {"Windows", ""},
        {"WindowsSystem", ""},
        {"WindowsTemp", platform::GetTempFolder()},
        {"DesktopFolder", desktop},
        {"ProgramsFolder", ""},
        {"PersonalFolder", HomeFolder()},
        {"FavoritesFolder", ""},
        {"StartupFolder", ""},
        {"RecentFolder", ""},
        {"SendToFolder", ""},
        {"StartmenuFolder", ""},
        {"DesktopDirectoryFolder", desktop},
        {"NethoodFolder", ""},
        {"FontsFolder", platform::DirectoryExists("/usr/share/fonts") ? "/usr/share/fonts" : ""},
        {"CommonStartmenuFolder", ""},
        {"CommonProgramsFolder", ""},
        {"CommonStartupFolder", ""},
        {"CommonDesktopdirectoryFolder", ""},
        {"CommonAppdataFolder", platform::DirectoryExists("/var/lib") ? "/var/lib" : ""},
        {"AppdataFolder", ConfigHome()},
        {"PrinthoodFolder", ""},
        {"CommonFavoritesFolder", ""},
        {"TemplatesFolder", HomeSubfolder("Templates")},
        {"InternetCacheFolder", ""},
        {"CookiesFolder", ""},
        {"HistoryFolder", ""},
        {"ProfileFolder", HomeFolder()},
    };
}

// The extension of CSV files for the setting's text, which may be given with its dot or
// without; an empty text gives none.
std::string CsvExtensionOf(std::string_view text)
{
    // Every leading dot is dropped before one is added back. "csv" and "..csv" both give ".csv";
    // "." gives "".
    std::string_view name = text;
    while (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    return name.empty() ? std::string() : "." + std::string(name);
}

// "_" stands for "none".
std::string UnlessUnderscore(std::string text)
{
    // A "_" default is not empty, so IniReadString writes it into the file and the key appears
    // there. An empty default never would be written.
    return text == "_" ? std::string() : text;
}

void ReadWordPair(TWordPair& pair, const char* falseKey, const char* trueKey)
{
    // Each pair's built-in words serve as defaults, so a missing key is written with them and the
    // pair keeps them.
    pair.False = IniReadString("String_Constants", falseKey, pair.False, 0);
    pair.True = IniReadString("String_Constants", trueKey, pair.True, 0);
}

} // namespace

// Examples: "/opt/x" is creatable. "Data" has no delimiter and is not. A text holding two
// backslashes in a row is refused even in the middle.
bool IsCreatableFolder(const std::string& path)
{
    if (platform::IsNetworkPath(path) || path.find("\\\\") != std::string::npos)
        return false;
    return path.find_first_of("/\\") != std::string::npos;
}

namespace {

// Ends the start with a message naming the folder setting.
[[noreturn]] void RefusePathSetting(std::string_view reason, std::string_view key, std::string_view defaultValue)
{
    // Shows the text as the image holds it, unexpanded, so the user sees what to edit. ReadString
    // writes nothing back and registers nothing.
    const std::string text = std::string(reason) + ":<BR>[PATH] " + std::string(key) + "="
        + MainIniFile().ReadString("PATH", key, defaultValue);
    platform::MessageDlg(text, platform::mtError, platform::mbOK);
    // The message is shown before the throw. ReadPathSetting and InitPaths both rethrow
    // EStartupEnd untouched, so this text ends the start.
    throw EStartupEnd(text);
}

// True when the text names a folder that has no value yet when the folder `key` is read: a
// folder key read after it, or a system folder (registered later).
bool NamesLaterFolder(std::string_view key, const std::string& text)
{
    // For "Datapath" the list holds Exportpath through Archivpath plus every system folder. A key
    // outside PathKeys gets only the system folders.
    std::vector<std::string> later;
    const auto own = std::find_if(PathKeys.begin(), PathKeys.end(),
        [&](std::string_view pathKey) { return platform::AnsiSameText(pathKey, key); });
    if (own != PathKeys.end())
        later.assign(std::next(own), PathKeys.end());
    for (const auto& folder : SystemFolders())
        later.emplace_back(folder.first);
    return std::any_of(later.begin(), later.end(),
        [&](const std::string& name) { return platform::ContainsText(text, "$" + name); });
}

} // namespace

void ReadPathSetting(std::string& variable, std::string_view key, std::string_view defaultValue)
{
    try {
        // A folder named by a placeholder that has no value yet would be taken as a folder of
        // that literal name below the working folder, while later expansions of the text
        // (the database's name) find the folder: the start ends instead.
        if (NamesLaterFolder(key, MainIniFile().ReadString("PATH", key, defaultValue)))
            RefusePathSetting("Pfadeinstellung verweist auf einen erst danach gelesenen Ordner", key, defaultValue);
        // Creation is left to the check below rather than IniReadPath, so network paths and bare
        // names are never created. The read registers PATH.<key>, which lets later folders use
        // $<key>.
        variable = IniReadPath("PATH", key, defaultValue, false, 0);
        // A folder that holds its own placeholder (Datapath=$Datapath\x) has no value: every
        // later expansion of it would go on without end.
        if (platform::ContainsText(variable, "$" + std::string(key)))
            RefusePathSetting("Pfadeinstellung verweist auf sich selbst", key, defaultValue);
        // A failing ForceDirectories throws into the handler below, which ends the start with the
        // general folder message.
        if (IsCreatableFolder(variable))
            platform::ForceDirectories(variable);
    } catch (const EStartupEnd&) {
        // Rethrown as is, so the specific message already shown is not followed by the general
        // one.
        throw;
    } catch (const std::exception&) {
        platform::MessageDlg(rsFehlerVerzeichnis, platform::mtConfirmation, platform::mbOK);
        throw EStartupEnd(std::string(rsFehlerVerzeichnis));
    }
}

void InitPaths()
{
    // A reference, so the separators below change the program-wide format settings in place.
    platform::TFormatSettings& format = platform::FormatSettings();
    try {
        // Order matches PathKeys: a folder may name only folders read before it. CommonAppPath's
        // default is built from CommonFilePath, so it must follow it.
        ReadPathSetting(DataPath, "Datapath", AppPath + "/Data");
        ReadPathSetting(ExportPath, "Exportpath", AppPath + "/Export");
        ReadPathSetting(CommonFilePath, "CommonfilePath", VXSOFTPath + "/Gemeinsame Dateien");
        ReadPathSetting(CommonAppPath, "CommonAppPath", CommonFilePath + "/" + ProgramName);
        ReadPathSetting(HelpPath, "Helppath", AppPath + "/Help");
        ReadPathSetting(ReportsPath, "Reportspath", AppPath + "/Reports");
        ReadPathSetting(ScriptsPath, "Scriptspath", AppPath + "/Scripts");
        ReadPathSetting(TempPath, "Temppath", AppPath + "/Temp");
        ReadPathSetting(DefaultsPath, "Defaultspath", AppPath + "/Defaults");
        ReadPathSetting(ResourcePath, "Resourcepath", AppPath + "/Resource");
        ReadPathSetting(RamdiskPath, "Ramdiskpath", AppPath + "/Data");
        ReadPathSetting(ArchivPath, "Archivpath", AppPath + "/Archiv");

        DebugMode = IniReadBool("PROGRAMM", "DebugModus", false, 0);
        DefaultDecimals = IniReadInteger("PROGRAMM", "Default_NKStellen", 4, 0);
        FullScreen = IniReadBool("PROGRAMM", "Fullscreen", true, 0);
        // Each Screen_*_Max default is the current work area, so a first start writes the screen's
        // own size into the file.
        ScreenHeightMax = IniReadInteger("PROGRAMM", "Screen_Height_Max", ScreenWorkAreaHeight, 0);
        ScreenWidthMax = IniReadInteger("PROGRAMM", "Screen_Width_Max", ScreenWorkAreaWidth, 0);
        // The default is the separator's current code, cast through unsigned char so a code above
        // 127 is not negative. With ',' a missing key is written as 44.
        SetSeparator(format.DecimalSeparator,
            IniReadInteger(
                "PROGRAMM", "CSV_Kommazeichen_Wert", static_cast<unsigned char>(format.DecimalSeparator), 0));
        SetSeparator(format.ListSeparator,
            IniReadInteger(
                "PROGRAMM", "CSV_Trennzeichen_Wert", static_cast<unsigned char>(format.ListSeparator), 0));
        // Curve files and stored values are written with these two and read back: separators
        // that would make them read as other numbers, or not at all, end the start.
        if (const std::string fehler = SeparatorError(format.DecimalSeparator, format.ListSeparator);
            !fehler.empty()) {
            // Both separators are reported as character codes, the form the settings use.
            const std::string text = "Unzulässige Trennzeichen in [Programm]:<BR>CSV_Trennzeichen_Wert="
                + std::to_string(static_cast<unsigned char>(format.ListSeparator))
                + ", CSV_Kommazeichen_Wert=" + std::to_string(static_cast<unsigned char>(format.DecimalSeparator))
                + "<BR>" + fehler;
            platform::MessageDlg(text, platform::mtError, platform::mbOK);
            throw EStartupEnd(text);
        }
        // The default "csv" yields ".csv", the initial value.
        CsvExtension = CsvExtensionOf(IniReadString("PROGRAMM", "CSV_Dateierweiterung", "csv", 0));
        DateTimeFormatText = IniReadString("PROGRAMM", "MyDatetimeFormat", "DD.MM.YYYY hh:mm:ss", 0);
        TestMode = IniReadBool("PROGRAMM", "Testmodus", false, 0);
        UseExternalPrograms = IniReadBool("PROGRAMM", "UseExterneProgramme", false, 0);

        // Reads under "ExterneProgramme" land in the upper-cased section checked here. The four
        // defaults are written only when the section is missing. An existing section is copied as
        // it stands.
        if (UseExternalPrograms) {
            ExternalPrograms = std::make_unique<platform::TStringList>();
            if (!MainIniFile().SectionExists("EXTERNEPROGRAMME")) {
                IniReadExpandedString(
                    "ExterneProgramme", "MS-Word", "C:\\Programme\\Microsoft Office\\Office\\WINWORD.exe", 0);
                IniReadExpandedString(
                    "ExterneProgramme", "MS-Word_PATH", "C:\\Programme\\Microsoft Office\\Office", 0);
                IniReadExpandedString(
                    "ExterneProgramme", "MS-EXCEL", "C:\\Programme\\Microsoft Office\\Office\\EXCEL.exe", 0);
                IniReadExpandedString(
                    "ExterneProgramme", "MS-EXCEL_PATH", "C:\\Programme\\Microsoft Office\\Office", 0);
            }
            MainIniFile().ReadSectionValues("EXTERNEPROGRAMME", *ExternalPrograms);
        }

        KeyboardEnabled = false;
        KeyboardLayout.clear();
        AlternateKeyboardLayout.clear();
    } catch (const EStartupEnd&) {
        throw;
    } catch (const std::exception&) {
        // Any other error shows the general message and the start goes on. Settings read before
        // the error keep their values; the rest keep their initial ones.
        platform::MessageDlg(rsFehlerPathInit, platform::mtConfirmation, platform::mbOK);
    }

    // Outside the try, so these run even after the general error above.
    VersionText = IniReadString("Programm", "Version", "", 0);
    CustomerInfo = UnlessUnderscore(IniReadString("Programm", "KundenProgrammHeader", "_", 0));
    FileVersionText = ProgramVersion.FileVersion;
    if (FileVersionText.empty())
        FileVersionText = std::to_string(ProgramVersion.Major) + "." + std::to_string(ProgramVersion.Minor)
            + "." + std::to_string(ProgramVersion.Release) + "." + std::to_string(ProgramVersion.Build);
    ProductName = platform::Trim(ProgramVersion.ProductName);
    if (ProductName.empty())
        ProductName = ProgramName;
    BuildInfo = "build " + FileVersionText;
    ProductInfo = ProductName + " (build " + FileVersionText + " © PRV-450-Entwicklung)";
    ProjectName = UnlessUnderscore(IniReadString("Programm", "Projekt", "_", 0));
    OemLogo = IniReadExpandedString("Programm", "OemLogo", "", 0);
    HintDuration = IniReadInteger("Programm", "Hintdauer", 5000, 0);

    // Registered with the settings flag under these exact names, which other code looks up as they
    // stand.
    SetVariable("PROGRAMM.Buildinfo", BuildInfo, true, 0);
    SetVariable("PROGRAMM.Produkinfo", ProductInfo, true, 0);
    SetVariable("PROGRAMM.produkname", ProductName, true, 0);
    SetVariable("PROGRAMM.KundenInfo", CustomerInfo, true, 0);
    // Every system folder is registered, empty ones too, so each $ placeholder of a system folder
    // is known.
    for (const auto& [name, folder] : SystemFolders())
        SetVariable(std::string("SystemPath.") + name, folder, true, 0);

    ReadWordPair(FailPassWords, "fail_String", "Pass_String");
    ReadWordPair(InactiveActiveWords, "Inaktiv_String", "Aktiv_String");
    ReadWordPair(FalseTrueWords, "False_String", "True_String");
    ReadWordPair(FalschWahrWords, "Falsch_String", "Wahr_String");
    ReadWordPair(AusEinWords, "aus_String", "ein_String");
    // Read after the five word pairs, so this setting's text is judged with the words just read.
    LocalizedBoolean = IniReadBool("PROGRAMM", "Localized_Boolean", true, 0);
}

// Restores exactly the initial values of the definitions above, SavePath included.
// DefaultDecimals, the separators, the word pairs and LocalizedBoolean are left as they are. A new
// program setting needs its initial value in both places.
void ResetProgramSettings()
{
    for (std::string* folder :
        {&DataPath, &ExportPath, &CommonFilePath, &CommonAppPath, &HelpPath, &ReportsPath, &ScriptsPath,
            &TempPath, &DefaultsPath, &ResourcePath, &RamdiskPath, &ArchivPath, &SavePath})
        folder->clear();
    DebugMode = false;
    FullScreen = true;
    ScreenHeightMax = 0;
    ScreenWidthMax = 0;
    CsvExtension = ".csv";
    DateTimeFormatText = "DD.MM.YYYY hh:mm:ss";
    TestMode = false;
    UseExternalPrograms = false;
    // The list of external programs is freed, so it stays null until InitPaths runs with
    // UseExternalPrograms set.
    ExternalPrograms.reset();
    for (std::string* text : {&VersionText, &CustomerInfo, &ProjectName, &OemLogo, &FileVersionText,
             &ProductName, &BuildInfo, &ProductInfo, &KeyboardLayout, &AlternateKeyboardLayout})
        text->clear();
    HintDuration = 5000;
    KeyboardEnabled = false;
}

} // namespace vxlib
