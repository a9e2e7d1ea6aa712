#pragma once
// The settings store and what lives beside it: typed access to the settings file KORVELIN.INI,
// the store of named variables, the program's folders and general settings, the current user
// with the rights check, and the two busy waits.
//
// Settings file. Every read names a section, a key and a default and returns the stored value
// or the default; a default that is not yet in the file is written into it, so that after a
// first run the file lists every setting the program asked for. Section names are upper-cased
// (ASCII letters only) by every operation here; an existing section in another case is found
// and keeps its name. Every access first merges a waiting UPDATE.INI (MergeUpdateIni), which
// also loads the file when its image is not in memory, or afresh when the file has changed on
// the disk since it was loaded or last written (another station sharing the settings folder, a
// second start with a parameter, an editor); FlushIni drops the image so that the next access
// reads the file afresh.
//
// Several processes may share the file. A change (a write, a write-back, an update merge, a
// flush) reaches the file at once as a change of its own keys in the file as it is now: under
// a lock beside the file (KORVELIN.INI.lock), a file changed on the disk is loaded afresh, the
// process's changes not yet written are made on it, and the whole file is written (crash-safe,
// replacing a link in its place; a file without write permission stays as it is, and the write
// fails). So a write never takes back what another process wrote meanwhile; a write-back of a
// default is left out where another process has set the key since the read.
//
// Typed reads register what they return as the variable SECTION.Key in VariableStore. The text
// read (the default's text form standing in for a missing key) is written back when it equals
// the default's text form:
//   IniReadString          text not empty and equal to the default ignoring case
//   IniReadPath,
//   IniReadExpandedString  the same, comparing the expanded text
//   IniReadInteger,
//   IniReadColor           exactly; an unreadable text is replaced by the default
//   IniReadBool            exactly (the default's text is the word IniWriteBool writes for it);
//                          true words and the words for true of the moment read true, any
//                          other text reads false and stays
//   IniReadFloat           exactly (the default in the general format); an unreadable text
//                          gives the default and stays in the file
// A write-back that fails (read-only file, missing folder, a lock another program keeps: a
// write-back does not wait for it) is ignored: the image holds the value, the disk its old
// content, and the next write of the file takes it along where the key still holds what the
// read found. A write that fails is undone (see IniWriteString).
//
// Everything here runs on the main thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Variant.h"

namespace vxlib {

// ---------------------------------------------------------------------------------------------
// Settings file

// The image of the settings file (IniFileName of VXInit), loaded when needed (afresh when the
// file changed on the disk), for reading: every change goes through the writes below. The
// object stays the same for the whole run; only its content is loaded and dropped.
const platform::TMemIniFile& MainIniFile();
// True while the image is in memory.
bool MainIniFileLoaded();

std::string IniReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue, std::int16_t tag = 0);
// The value with its placeholders expanded (ExpandPath), as a path of ours ("\" read as "/",
// an existing file or folder found without regard to case). With createDir the folder is
// created with all missing parent folders; a failure is not reported.
std::string IniReadPath(std::string_view section, std::string_view key, std::string_view defaultValue,
    bool createDir, std::int16_t tag = 0);
std::string IniReadExpandedString(
    std::string_view section, std::string_view key, std::string_view defaultValue, std::int16_t tag = 0);
std::int32_t IniReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue, std::int16_t tag = 0);

// Colours: a 32-bit value, red in the low byte, or a system colour code (0xFF0000nn).
using TColor = std::int32_t;
// A number is first turned into its colour name where it has one ("255" reads as "clRed").
TColor IniReadColor(
    std::string_view section, std::string_view key, TColor defaultValue, std::int16_t tag = 0);
bool IniReadBool(std::string_view section, std::string_view key, bool defaultValue, std::int16_t tag = 0);
double IniReadFloat(std::string_view section, std::string_view key, std::int16_t tag, double defaultValue);

// The key's text as the settings file holds it at this moment, none when the key (or the file)
// is missing: after the update merge the file is read from the disk at this call, so that what
// another station wrote a moment ago is seen, and a write-back of this station's that has not
// reached the file does not count. No default, no write-back, nothing registered. Raises
// (platform::EStreamError) when the file exists but cannot be read.
std::optional<std::string> IniReadStoredString(std::string_view section, std::string_view key);

// Writes change the file as it is on the disk and the image; false when the file could not be
// written or the value cannot be stored in it: the write is then undone, the image holds what
// the file holds, and the value never reaches the file later. Nothing is registered in
// VariableStore.
bool IniWriteString(std::string_view section, std::string_view key, std::string_view value);
// Writes keys of one section (key, text) in one write of the file: all of them, or none.
bool IniWriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& keys);
bool IniWriteInteger(std::string_view section, std::string_view key, std::int32_t value);
// As BoolToText(value) where that word reads back as the value (IsTrueWord), else as the
// built-in word of the pair in use ("true"/"false", "ja"/"nein"): a word text such as "oui"
// would read false at the next start.
bool IniWriteBool(std::string_view section, std::string_view key, bool value);
// As FloatToStrDecimals(decimals, value).
bool IniWriteFloat(std::string_view section, std::string_view key, int decimals, double value);

// Reads on an INI file of the caller's: no update merge, no registration; the section name is
// upper-cased; without a file the result is the default. IniReadStringOf trims the text and,
// when the text read is not empty and equals the default ignoring case, writes the trimmed text
// back and has the file write itself (errors ignored). IniReadIntegerOf is IniReadInteger on
// the caller's file.
std::string IniReadStringOf(platform::TMemIniFile* iniFile, std::string_view section, std::string_view key,
    std::string_view defaultValue);
std::int32_t IniReadIntegerOf(platform::TMemIniFile* iniFile, std::string_view section, std::string_view key,
    std::int32_t defaultValue);

// Colour names of the settings files ("clRed", "clBtnFace" ...) and "$" with 8 hexadecimal digits.
std::string ColorToString(TColor color);
// A colour name (ignoring case) or an integer text (decimal, or hexadecimal after "$" or "0x").
bool TryStringToColor(std::string_view text, TColor& color);

// Merges a waiting <ConfigPath>/UPDATE.INI into the settings file: the image is loaded afresh,
// each name=value line of the update file is written under its section and the file is
// written; only then is the update file archived as UPDATES/Update_<NNN>.INI with the first
// free number from 001 to 999 and deleted. An update file that fails to merge, or cannot be
// archived or deleted, is tried once per run. Loads the image when it is not loaded. Errors
// are shown ("Fehler beim Öffnen von ..."), naming the file that failed: an update file that
// cannot be read, or a settings file that cannot be loaded, once for each version of it; the
// settings then go on as they are.
void MergeUpdateIni();
// Writes the image into the file as it is now (as every write does: a file changed on the
// disk is loaded afresh first, with the changes not yet written made on it) and drops it; an
// error is shown ("Fehler beim Schliessen von ...") and the image stays.
void FlushIni();
// Drops the image without writing it (every change has reached the disk already); at program end.
void FreeMainIniFile();

// The hook through which dialogs and reports pass every caption and message; returns the text.
std::string TranslateText(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Named variables

class TVarObject {
public:
    platform::Variant Value;
    bool FromIni = false; // came from a settings read, or registered with the flag
    std::int16_t Tag = 0;
};

// Names with their TVarObject, sorted ignoring case; a name differing only in case is the same
// variable and keeps the spelling it was first registered with.
platform::TStringList& VariableStore();
// The variable of that name, nullptr when there is none.
TVarObject* FindVariable(std::string_view name);
// Replaces value and tag of an existing variable (its flag stays) or adds one.
void SetVariable(std::string_view name, const platform::Variant& value, bool fromIni, std::int16_t tag);

// Replaces folder placeholders: for each variable whose upper-cased name contains "PATH.", the
// longest placeholder first (so $WindowsTemp is not taken for $Windows followed by TEMP) and in
// the store's order among those of one length, the text is upper-cased and every "$" + the part
// of the name after "PATH." is replaced by the variable's value, until no "$" is left. A text
// without "$" comes back unchanged; with one, it comes back upper-cased apart from the value
// inserted last. One pass per variable: the operation always ends.
std::string ExpandPath(std::string_view text);
// ExpandPath, then as a path of ours: "\" read as "/", the existing leading part of the path
// found without regard to case.
std::string ExpandSettingsPath(std::string_view text);

// ---------------------------------------------------------------------------------------------
// Folders and program settings, read by InitPaths at start

// Folders of section "PATH" (no trailing delimiter).
extern std::string DataPath;
extern std::string ExportPath;
extern std::string CommonFilePath;
extern std::string CommonAppPath; // the debug log's folder
extern std::string HelpPath;
extern std::string ReportsPath;
extern std::string ScriptsPath;
extern std::string TempPath;
extern std::string DefaultsPath;
extern std::string ResourcePath;
extern std::string RamdiskPath;
extern std::string ArchivPath;
// Empty at start; set by the data module's backup.
extern std::string SavePath;

// Section "PROGRAMM".
extern bool DebugMode; // the debug log is written only when true
extern bool FullScreen;
extern int ScreenHeightMax;
extern int ScreenWidthMax;
extern std::string CsvExtension; // "." + the extension
extern std::string DateTimeFormatText;
extern bool TestMode;
extern bool UseExternalPrograms;
extern std::unique_ptr<platform::TStringList> ExternalPrograms; // name=value lines, when used
extern std::string VersionText;
extern std::string CustomerInfo;
extern std::string ProjectName;
extern std::string OemLogo;
// Milliseconds a tool-tip stays visible; the window application applies it unless it is 2500.
extern int HintDuration;

// Product texts from the program's version.
extern std::string FileVersionText;
extern std::string ProductName;
extern std::string BuildInfo; // "build " + FileVersionText
extern std::string ProductInfo; // product name, build and maker, the main window's caption

// On-screen keyboard settings, reset at start.
extern bool KeyboardEnabled;
extern std::string KeyboardLayout;
extern std::string AlternateKeyboardLayout;

// Reads the folders (creating them), the program settings and the word texts, and registers
// the PROGRAMM and SystemPath variables. Called once by start-up.
void InitPaths();
// Reads one folder of section "PATH" into `variable` and creates it with all missing parent
// folders unless it is a network path or has no folder part. A folder that still holds its own
// placeholder after the expansion (Datapath=$Datapath\x) is refused with a message naming the
// setting, and the start ends (EStartupEnd).
void ReadPathSetting(std::string& variable, std::string_view key, std::string_view defaultValue);

// ---------------------------------------------------------------------------------------------
// Current user, rights and waits

struct TPersonal {
    std::string Name;
    std::string Fullname;
    std::string Profil = "STANDARD"; // selects the profile folder
    platform::TStringList Rights; // name=value lines such as Admin=1
};

extern TPersonal CurrentUser;
// The current user's rights.
platform::TStringList& RightsList();

// True in demo mode (PROGRAMM.Demobetrieb), when the right "Admin" is a true word, or when
// every named right's value is one ("TRUE", "JA", "WAHR", "YES", "1", upper-cased); names
// match ignoring case. Any error gives false.
bool HasRight(const std::vector<std::string>& names);
// Reads the demo switch; in demo mode the user becomes DEMO / STANDARDBENUTZER. Registers the
// USER variables in either case.
bool CheckDemoMode();
// <ConfigPath>/<MakeIdentifier(Profil)>, or <ConfigPath>/Standard without a profile or when
// the profile's name leaves no identifier; created when missing.
std::string GetProfilePath();

// Busy waits on the performance counter that let the application process its messages, at
// least once, and end early when the program is ending. DelayMs(0) returns at once.
void DelayMs(std::uint16_t ms);
void DelayMicroseconds(double microseconds);

// Module start and end of the store. The start begins with an empty store and image, an empty
// rights list, profile "STANDARD" and the USER variables; the end drops every variable, the
// rights and the image and returns the folder and program settings to their initial values.
void InitSettingsStore();
void DoneSettingsStore();

} // namespace vxlib
