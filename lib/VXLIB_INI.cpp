// Settings file, typed reads and writes, update merge and the store of named variables.
#include "lib/VXLIB_INI.h"

#include "lib/VXInit.h"
#include "lib/VXLIB_FIL.h"
#include "lib/VXLIB_INI_Internal.h"
#include "lib/VXLIB_LocConst.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Prompt.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <array>
#include <optional>

namespace vxlib {

namespace {

// The image of the settings file. It remembers the bytes it last found on or wrote to the disk,
// so that a write-back that changes nothing does not rewrite the file, and it refuses to write
// over a file it could not read.
class TSettingsFile : public platform::TMemIniFile {
public:
    bool Loaded() const noexcept { return FLoaded; }

    // Drops the content and reads the file IniFileName. A file that exists but cannot be read
    // leaves an empty image that is never written to the disk, and raises.
    void Load()
    {
        Rename(IniFileName, false);
        if (IniFileName.empty()) {
            // No settings file (start-up has not run): the image lives in memory only.
            Clear();
            FLoaded = true;
            FWritable = true;
            FSavedBytes.reset();
            return;
        }
        FLoaded = true;
        FSavedBytes.reset();
        FWritable = false;
        try {
            Reload();
        } catch (...) {
            Clear();
            throw;
        }
        FWritable = true;
    }

    void Drop()
    {
        DeferWrites = false;
        Clear();
        FLoaded = false;
        FSavedBytes.reset();
    }

    // While set, unforced writes only change the image; the next forced write (FlushIni) takes
    // all of them to the disk at once.
    bool DeferWrites = false;

    // Writes the whole image to the file; unless forced, only when the bytes differ from those
    // the file was last written with. Raises on failure.
    void WriteToDisk(bool force)
    {
        if (DeferWrites && !force)
            return;
        if (!FWritable)
            throw platform::EWriteError(
                "The settings file " + FileName() + " could not be read; not overwritten");
        if (FileName().empty())
            return; // no settings file: the image lives in memory only
        platform::TStringList lines;
        GetStrings(lines);
        std::string bytes = platform::Utf8ToCp1252(lines.Text());
        if (!force && FSavedBytes && *FSavedBytes == bytes)
            return;
        platform::SaveFileBytes(FileName(), bytes);
        FSavedBytes = std::move(bytes);
    }

private:
    bool FLoaded = false;
    bool FWritable = true;
    std::optional<std::string> FSavedBytes;
};

TSettingsFile& Settings()
{
    static TSettingsFile file;
    return file;
}

// The content of an update file that could not be archived or deleted and has been merged
// already in this run.
std::optional<std::string>& MergedUpdateContent()
{
    static std::optional<std::string> content;
    return content;
}

// Preamble of every access of the settings file: the section name upper-cased, a waiting
// update merged and the image loaded.
std::string Prepare(std::string_view section)
{
    MergeUpdateIni();
    return platform::UpperCase(section);
}

// Writes a key to the image and the image to the disk; false on any failure.
bool WriteKey(const std::string& section, std::string_view key, std::string_view text)
{
    try {
        TSettingsFile& file = Settings();
        file.WriteString(section, key, text);
        file.WriteToDisk(false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RegisterRead(
    const std::string& section, std::string_view key, const platform::Variant& value, std::int16_t tag)
{
    const std::string name = section + "." + std::string(key);
    if (TVarObject* object = FindVariable(name)) {
        object->Value = value;
        object->Tag = tag;
        object->FromIni = true;
        return;
    }
    SetVariable(name, value, true, tag);
}

// The path of ours for a placeholder-expanded settings text.
std::string ToOwnPath(const std::string& expanded)
{
    if (expanded.empty())
        return {};
    if (platform::IsNetworkPath(expanded))
        return platform::FromSettingsPath(expanded); // no local folder stands for it
    return platform::ResolvePathIgnoreCase(platform::FromSettingsPath(expanded));
}

std::int32_t ReadIntegerFrom(const platform::TMemIniFile& file, const std::string& section,
    std::string_view key, std::int32_t defaultValue, bool& writeBack)
{
    const std::string defaultText = platform::IntToStr(defaultValue);
    std::string text = file.ReadString(section, key, defaultText);
    std::int32_t value;
    if (!platform::TryStrToInt(text, value)) {
        text = defaultText;
        value = defaultValue;
    }
    writeBack = text == defaultText;
    return value;
}

// Writes a value read from a caller's file back into it and has the file write itself;
// errors are ignored.
void WriteBackTo(
    platform::TMemIniFile& file, const std::string& section, std::string_view key, std::string_view text)
{
    try {
        file.WriteString(section, key, text);
        file.UpdateFile();
    } catch (const std::exception&) {
    }
}

// --- Colour names

struct TColorName {
    TColor Color;
    std::string_view Name;
};

constexpr TColor SystemColor(int index)
{
    return static_cast<TColor>(0xFF000000u | static_cast<unsigned>(index));
}

constexpr std::array<TColorName, 52> ColorNames {{
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {SystemColor(0), "clScrollBar"},
    {SystemColor(1), "clBackground"},
    {SystemColor(2), "clActiveCaption"},
    {SystemColor(3), "clInactiveCaption"},
    {SystemColor(4), "clMenu"},
    {SystemColor(5), "clWindow"},
    {SystemColor(6), "clWindowFrame"},
    {SystemColor(7), "clMenuText"},
    {SystemColor(8), "clWindowText"},
    {SystemColor(9), "clCaptionText"},
    {SystemColor(10), "clActiveBorder"},
    {SystemColor(11), "clInactiveBorder"},
    {SystemColor(12), "clAppWorkSpace"},
    {SystemColor(13), "clHighlight"},
    {SystemColor(14), "clHighlightText"},
    {SystemColor(15), "clBtnFace"},
    {SystemColor(16), "clBtnShadow"},
    {SystemColor(17), "clGrayText"},
    {SystemColor(18), "clBtnText"},
    {SystemColor(19), "clInactiveCaptionText"},
    {SystemColor(20), "clBtnHighlight"},
    {SystemColor(21), "cl3DDkShadow"},
    {SystemColor(22), "cl3DLight"},
    {SystemColor(23), "clInfoText"},
    {SystemColor(24), "clInfoBk"},
    {SystemColor(26), "clHotLight"},
    {SystemColor(27), "clGradientActiveCaption"},
    {SystemColor(28), "clGradientInactiveCaption"},
    {SystemColor(29), "clMenuHighlight"},
    {SystemColor(30), "clMenuBar"},
    {0x1FFFFFFF, "clNone"},
    {0x20000000, "clDefault"},
}};

} // namespace

// ---------------------------------------------------------------------------------------------
// Settings file

platform::TMemIniFile& MainIniFile()
{
    MergeUpdateIni();
    return Settings();
}

bool MainIniFileLoaded()
{
    return Settings().Loaded();
}

std::string IniReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    std::string text = Settings().ReadString(s, key, defaultValue);
    if (!text.empty() && platform::AnsiSameText(text, defaultValue))
        WriteKey(s, key, text);
    RegisterRead(s, key, text, tag);
    return text;
}

std::string IniReadPath(std::string_view section, std::string_view key, std::string_view defaultValue,
    bool createDir, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string text = Settings().ReadString(s, key, defaultValue);
    const std::string expanded = ExpandPath(text);
    if (!expanded.empty()
        && platform::AnsiSameText(
            platform::FromSettingsPath(expanded), platform::FromSettingsPath(defaultValue)))
        WriteKey(s, key, text);
    const std::string path = ToOwnPath(expanded);
    if (createDir && !path.empty())
        platform::ForceDirectories(path);
    RegisterRead(s, key, path, tag);
    return path;
}

std::string IniReadExpandedString(
    std::string_view section, std::string_view key, std::string_view defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string text = Settings().ReadString(s, key, defaultValue);
    std::string expanded = ExpandPath(text);
    if (!expanded.empty() && platform::AnsiSameText(expanded, defaultValue))
        WriteKey(s, key, text);
    RegisterRead(s, key, expanded, tag);
    return expanded;
}

std::int32_t IniReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    bool writeBack;
    const std::int32_t value = ReadIntegerFrom(Settings(), s, key, defaultValue, writeBack);
    if (writeBack)
        WriteKey(s, key, platform::IntToStr(value));
    RegisterRead(s, key, value, tag);
    return value;
}

TColor IniReadColor(std::string_view section, std::string_view key, TColor defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string defaultText = ColorToString(defaultValue);
    std::string text = Settings().ReadString(s, key, defaultText);
    if (IsNumericText(text)) {
        std::int32_t number;
        if (platform::TryStrToInt(text, number))
            text = ColorToString(number);
    }
    TColor color;
    if (!TryStringToColor(text, color)) {
        text = defaultText;
        color = defaultValue;
    }
    if (text == defaultText)
        WriteKey(s, key, text);
    RegisterRead(s, key, color, tag);
    return color;
}

bool IniReadBool(std::string_view section, std::string_view key, bool defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string defaultText = BoolToText(defaultValue);
    const std::string text = Settings().ReadString(s, key, defaultText);
    const bool value = IsTrueWord(text);
    if (text == defaultText)
        WriteKey(s, key, text);
    RegisterRead(s, key, value, tag);
    return value;
}

double IniReadFloat(std::string_view section, std::string_view key, std::int16_t tag, double defaultValue)
{
    const std::string s = Prepare(section);
    const std::string defaultText = FloatToStrPlain(defaultValue);
    const std::string text = Settings().ReadString(s, key, defaultText);
    double value;
    try {
        value = StrToFloatTolerant(text);
    } catch (const platform::EConvertError&) {
        value = defaultValue;
    }
    if (text == defaultText)
        WriteKey(s, key, text);
    RegisterRead(s, key, value, tag);
    return value;
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string s = Prepare(section);
    return WriteKey(s, key, value);
}

bool IniWriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    return IniWriteString(section, key, platform::IntToStr(value));
}

bool IniWriteBool(std::string_view section, std::string_view key, bool value)
{
    return IniWriteString(section, key, BoolToText(value));
}

bool IniWriteFloat(std::string_view section, std::string_view key, int decimals, double value)
{
    return IniWriteString(section, key, FloatToStrDecimals(decimals, value));
}

std::string IniReadStringOf(platform::TMemIniFile* iniFile, std::string_view section, std::string_view key,
    std::string_view defaultValue)
{
    if (!iniFile)
        return std::string(defaultValue);
    const std::string s = platform::UpperCase(section);
    const std::string text = iniFile->ReadString(s, key, defaultValue);
    std::string trimmed = platform::Trim(text);
    if (!text.empty() && platform::AnsiSameText(text, defaultValue))
        WriteBackTo(*iniFile, s, key, trimmed);
    return trimmed;
}

std::int32_t IniReadIntegerOf(
    platform::TMemIniFile* iniFile, std::string_view section, std::string_view key, std::int32_t defaultValue)
{
    if (!iniFile)
        return defaultValue;
    const std::string s = platform::UpperCase(section);
    bool writeBack;
    const std::int32_t value = ReadIntegerFrom(*iniFile, s, key, defaultValue, writeBack);
    if (writeBack)
        WriteBackTo(*iniFile, s, key, platform::IntToStr(value));
    return value;
}

std::string ColorToString(TColor color)
{
    for (const TColorName& entry : ColorNames)
        if (entry.Color == color)
            return std::string(entry.Name);
    return "$" + platform::IntToHex(color, 8);
}

bool TryStringToColor(std::string_view text, TColor& color)
{
    for (const TColorName& entry : ColorNames) {
        if (platform::SameText(entry.Name, text)) {
            color = entry.Color;
            return true;
        }
    }
    return platform::TryStrToInt(text, color);
}

namespace {

// Copies the update file to the first free UPDATES/Update_<NNN>.INI and deletes it; false when
// it is still there. The update file is deleted only once its copy exists.
bool ArchiveUpdateFile(const std::string& updateFile)
{
    try {
        const std::string folder = platform::ResolvePathIgnoreCase(platform::JoinPath(ConfigPath, "UPDATES"));
        platform::ForceDirectories(folder);
        for (int n = 1; n <= 999; ++n) {
            const std::string name = "Update_" + IntToStrZero(n, 3) + ".INI";
            if (platform::FindPathIgnoreCase(folder, name))
                continue;
            if (!LZCopyFile(updateFile, platform::JoinPath(folder, name)))
                return false;
            return DeleteFileRobust(updateFile);
        }
        platform::MessageDlg(
            std::string(rsKeineUpdateNummer) + updateFile, platform::mtInformation, platform::mbOK);
    } catch (const std::exception&) {
    }
    return false;
}

// Writes the name=value lines of an update file into the image, each under the section of the
// last section line before it.
void ApplyUpdateLines(const platform::TStringList& lines)
{
    TSettingsFile& file = Settings();
    std::string section;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string line = platform::Trim(lines[i]);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            const std::size_t end = line.find(']');
            section = end == std::string::npos ? std::string() : line.substr(1, end - 1);
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos && equals >= 1 && !section.empty())
            file.WriteLine(section, line.substr(0, equals), line.substr(equals + 1));
    }
}

} // namespace

void MergeUpdateIni()
{
    TSettingsFile& file = Settings();
    try {
        const std::optional<std::string> updateFile
            = ConfigPath.empty() ? std::nullopt : platform::FindPathIgnoreCase(ConfigPath, "UPDATE.INI");
        if (updateFile && platform::FileExists(*updateFile)) {
            const std::string bytes = platform::LoadFileBytes(*updateFile);
            std::optional<std::string>& merged = MergedUpdateContent();
            if (!merged || *merged != bytes) {
                // Tried once per run: an update that fails, or stays because it cannot be
                // archived, is not merged again until it changes or the program starts anew.
                merged = bytes;
                platform::TStringList lines;
                lines.SetText(platform::Cp1252ToUtf8(bytes));
                file.Load();
                ApplyUpdateLines(lines);
                // The merged settings reach the disk (also while start-up defers its writes)
                // before the update file goes, so that a failure or a crash loses neither.
                file.WriteToDisk(true);
                if (ArchiveUpdateFile(*updateFile))
                    merged.reset();
            }
        }
        if (!file.Loaded())
            file.Load();
    } catch (const std::exception&) {
        platform::MessageDlg(
            std::string(rsFehlerOeffnen) + IniFileName, platform::mtInformation, platform::mbOK);
    }
}

void FlushIni()
{
    TSettingsFile& file = Settings();
    if (!file.Loaded() || file.FileName().empty())
        return;
    try {
        file.WriteToDisk(true);
        file.Drop();
    } catch (const std::exception&) {
        platform::MessageDlg(
            std::string(rsFehlerSchliessen) + IniFileName, platform::mtConfirmation, platform::mbOK);
    }
}

std::string TranslateText(std::string_view text)
{
    return std::string(text);
}

void DeferSettingsWrites(bool defer)
{
    Settings().DeferWrites = defer;
}

void LoadMainIniFile()
{
    Settings().Load();
}

void FreeMainIniFile()
{
    Settings().Drop();
    MergedUpdateContent().reset();
}

// ---------------------------------------------------------------------------------------------
// Named variables

namespace {

std::unique_ptr<platform::TStringList>& Store()
{
    static std::unique_ptr<platform::TStringList> store;
    return store;
}

} // namespace

platform::TStringList& VariableStore()
{
    std::unique_ptr<platform::TStringList>& store = Store();
    if (!store) {
        store = std::make_unique<platform::TStringList>();
        store->SetSorted(true);
        store->SetDuplicates(platform::dupIgnore);
    }
    return *store;
}

void ClearVariableStore()
{
    Store().reset();
}

TVarObject* FindVariable(std::string_view name)
{
    platform::TStringList& store = VariableStore();
    int index;
    return store.Find(name, index) ? store.ObjectAs<TVarObject>(index) : nullptr;
}

void SetVariable(std::string_view name, const platform::Variant& value, bool fromIni, std::int16_t tag)
{
    if (TVarObject* object = FindVariable(name)) {
        object->Value = value;
        object->Tag = tag;
        return;
    }
    auto object = std::make_shared<TVarObject>();
    object->Value = value;
    object->FromIni = fromIni;
    object->Tag = tag;
    VariableStore().AddObject(std::string(name), std::move(object));
}

std::string ExpandPath(std::string_view text)
{
    if (text.find('$') == std::string_view::npos)
        return std::string(text);
    std::string work(text);
    const platform::TStringList& store = VariableStore();
    for (int i = 0; i < store.Count(); ++i) {
        const std::string name = platform::UpperCase(store[i]);
        const std::size_t at = name.find("PATH.");
        if (at == std::string::npos)
            continue;
        const std::string token = "$" + name.substr(at + 5, 256);
        work = ReplaceAllText(
            platform::UpperCase(work), token, platform::VarToStr(store.ObjectAs<TVarObject>(i)->Value));
        if (work.find('$') == std::string::npos)
            break;
    }
    return work;
}

std::string ExpandSettingsPath(std::string_view text)
{
    return ToOwnPath(ExpandPath(text));
}

} // namespace vxlib
