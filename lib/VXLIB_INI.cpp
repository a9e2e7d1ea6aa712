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
#include "platform/sys/Clock.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vxlib {

namespace {

// A change of the settings that this process made. The image holds it from the moment it is
// made; it is kept as well until it has reached the file, so that it can be made again on the
// file as another process left it.
struct TSettingsChange {
    enum class TKind {
        Key, // the key takes the value
        Line, // a line of an update file: key and value as they stand
        WriteBack // a read's write-back: only while the key still holds what the read found
    };
    TKind Kind = TKind::Key;
    std::string Section;
    std::string Key;
    std::string Value;
    // WriteBack: the key's text as the read found it; none for a missing key.
    std::optional<std::string> Found;
};

// The key's text in the file, none when the key is missing.
std::optional<std::string> StoredText(
    const platform::TMemIniFile& file, std::string_view section, std::string_view key)
{
    if (!file.ValueExists(section, key))
        return std::nullopt;
    return file.ReadString(section, key, "");
}

// How long a write waits for another writer's lock.
constexpr std::uint32_t SettingsLockWaitMs = 10'000;

// Raised when another writer still holds the settings lock after the wait.
class ESettingsLocked : public platform::EWriteError {
public:
    using platform::EWriteError::EWriteError;
};

// The lock that writers of one settings file take around reading, merging and writing it: a
// lock file beside it, which stays in the folder. Stations that share the file through a
// folder on a share take the same lock. Another writer holds it only for one write, so a
// write waits for it up to waitMs; one that is still held then fails (ESettingsLocked), like
// any write of the file. Where no lock file can be made (a folder without write permission, a
// file system without locks) the write goes ahead without, and fails itself if the folder
// refuses it; a lock file that is there but cannot be opened fails the write, since the others
// go on taking it. The lock file grants reading and writing to whoever may write the settings
// file, its owner always included, and never loses a permission again: a settings file that was
// read-only for a while leaves no lock behind that its writers cannot take. A lock file this
// user owns without write permission (so left by an earlier version) is given it back.
class TSettingsLock {
public:
    TSettingsLock(const std::string& fileName, std::uint32_t waitMs)
    {
        const std::string folder = platform::ExtractFileDir(fileName);
        const std::string name = platform::ExtractFileName(fileName) + ".lock";
        const std::string lockName = fileName + ".lock";
        const std::uint64_t start = platform::GetTickCount64();
        bool repaired = false;
        while (!FLock.TryAcquire(folder.empty() ? "." : folder, name)) {
            const int error = FLock.LastError();
            if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS)
                return; // no locks on this file system
            if (error != platform::FileSharingViolation) {
                struct stat st { };
                if (::lstat(lockName.c_str(), &st) != 0 && errno == ENOENT)
                    return; // none can be made here
                if (error == EACCES && !repaired) {
                    repaired = true;
                    if (GrantOwnerWrite(lockName))
                        continue;
                }
                throw platform::EWriteError(
                    "The settings lock " + lockName + " cannot be taken: " + std::strerror(error));
            }
            if (platform::GetTickCount64() - start >= waitMs)
                throw ESettingsLocked("The settings file " + fileName + " stays locked by another program");
            platform::Sleep(5);
        }
        struct stat settings { };
        if (::stat(fileName.c_str(), &settings) != 0)
            return;
        // Reading goes with writing: the lock is opened for both.
        mode_t wanted = S_IRUSR | S_IWUSR;
        if (settings.st_mode & S_IWGRP)
            wanted |= S_IRGRP | S_IWGRP;
        if (settings.st_mode & S_IWOTH)
            wanted |= S_IROTH | S_IWOTH;
        // Only the lock file itself is given them: through a link in its place the lock is taken
        // on the file the link points to, which keeps its mode.
        struct stat lock { };
        struct stat named { };
        if (::fstat(FLock.Descriptor(), &lock) == 0 && ::lstat(lockName.c_str(), &named) == 0
            && S_ISREG(named.st_mode) && named.st_dev == lock.st_dev && named.st_ino == lock.st_ino
            && (lock.st_mode & wanted) != wanted)
            ::fchmod(FLock.Descriptor(), (lock.st_mode & 07777) | wanted);
    }

private:
    // Gives the owner write permission on a regular lock file this user owns; true when done.
    static bool GrantOwnerWrite(const std::string& lockName)
    {
        const int fd = ::open(lockName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st { };
        const bool done = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
            && ::fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IWUSR) == 0;
        ::close(fd);
        return done;
    }

private:
    platform::TLockFile FLock;
};

// The image of the settings file. It knows the version of the file it was loaded from or last
// wrote, and a read loads the file afresh when another process (or an editor) has changed it
// since. Every write takes the lock, reads the file as it is now, loads it afresh when its bytes
// are not those it last found or wrote, makes this process's changes on it and writes it, so
// that what others wrote in between stays. A write that would give the file the bytes it has
// is left out, and a file that could not be read is never written over.
//
// A write that fails is undone: the image goes back to the file as last found, and the change
// never reaches the file later. Only a read's write-back of a default, which nobody is told
// about, waits in the image for the next write of the file when it cannot be written now; it
// is made again only where the key still holds what the read found.
class TSettingsFile : public platform::TMemIniFile {
public:
    bool Loaded() const noexcept { return FLoaded; }

    // Drops the content and reads the file IniFileName, then makes the changes not yet written
    // on it again. A file that exists but cannot be read raises; the image keeps what it held
    // (empty at the first load) and is not written until the file has been read.
    void Load()
    {
        Rename(IniFileName, false);
        FLoaded = true;
        if (IniFileName.empty()) {
            // No settings file (start-up has not run): the image lives in memory only.
            FStamp = {};
            TakeContent(std::nullopt);
            return;
        }
        // The version is taken before the file is read: a change while it is read shows at
        // the next look.
        FStamp = platform::FileStamp(FileName());
        TakeContent(ReadDisk());
    }

    // True when the file on the disk is another version than the one the image was loaded
    // from or last wrote. A file that is gone, or cannot be examined, leaves the image as it is.
    bool ChangedOnDisk() const
    {
        if (!FLoaded || FileName().empty())
            return false;
        const platform::TFileStamp now = platform::FileStamp(FileName());
        return now.Exists && now != FStamp;
    }

    // Loads the file when it is not loaded or has changed on the disk.
    void Refresh()
    {
        if (!FLoaded || ChangedOnDisk())
            Load();
    }

    // The key's text as the file holds it at this moment, none when the key or the file is
    // missing: the file is read now (and taken into the image). Changes waiting in the image
    // do not count. Raises when the file cannot be read.
    std::optional<std::string> StoredNow(std::string_view section, std::string_view key)
    {
        if (FileName().empty())
            return StoredText(*this, section, key);
        Load();
        platform::TMemIniFile disk;
        if (FDiskBytes) {
            platform::TStringList lines;
            lines.SetText(platform::Cp1252ToUtf8(*FDiskBytes));
            disk.SetStrings(lines);
        }
        return StoredText(disk, section, key);
    }

    // A read's write-back: made in the image and, unless writes are deferred, in the file,
    // without waiting for another writer's lock. Raises when it cannot be written now; it then
    // waits in the image for the next write.
    void WriteBack(TSettingsChange change)
    {
        if (!Apply(change))
            return;
        Remember(std::move(change));
        if (!DeferWrites)
            Commit(false, false);
    }

    // Makes the changes in the image and writes them into the file at once, also while writes
    // are deferred (forced: even when the file holds them already). Raises when they cannot be
    // written, or the file cannot hold one of them; the image is then as before, and the
    // changes are gone.
    void WriteNow(std::vector<TSettingsChange> changes, bool force)
    {
        std::vector<TSettingsChange> before = FPending;
        try {
            for (TSettingsChange& change : changes)
                if (Apply(change))
                    Remember(std::move(change));
            Commit(force, true);
        } catch (...) {
            FPending = std::move(before);
            Restore();
            throw;
        }
    }

    bool HasPending() const noexcept { return !FPending.empty(); }

    // Writes the changes not yet written into the file: under the lock, a file whose bytes
    // are not those last found or written is loaded afresh (with the changes made on it again)
    // before the image is written. Unless forced, a file that would get the bytes it has is
    // not written. Without `wait` another writer's lock is tried once. Raises on failure; the
    // changes are then kept.
    //
    // A lock still held after a whole wait counts as hanging: later writes try it once, so that
    // a writer that hangs does not hold up every write, until it is found free again.
    void Commit(bool force, bool wait)
    {
        if (FileName().empty()) {
            FPending.clear(); // no settings file: the image lives in memory only
            return;
        }
        // The file is as last found or written and holds what the image holds already (a
        // write-back of a value that is there): nothing to write.
        if (!force && FWritable && FDiskBytes && platform::FileStamp(FileName()) == FStamp
            && Rendered() == *FDiskBytes) {
            FPending.clear();
            return;
        }
        const std::uint32_t waitMs = wait && !FLockHangs ? SettingsLockWaitMs : 0;
        std::optional<TSettingsLock> lock;
        try {
            lock.emplace(FileName(), waitMs);
        } catch (const ESettingsLocked&) {
            if (waitMs > 0)
                FLockHangs = true;
            throw;
        }
        FLockHangs = false;
        const platform::TFileStamp stamp = platform::FileStamp(FileName());
        std::optional<std::string> disk = ReadDisk();
        if (disk) {
            FStamp = stamp;
            if (!FWritable || disk != FDiskBytes)
                TakeContent(std::move(disk));
        } else {
            // A file that has gone leaves the image as it is: the write brings it back.
            FWritable = true;
        }
        if (!FWritable)
            throw platform::EWriteError(
                "The settings file " + FileName() + " could not be read; not overwritten");
        std::string bytes = Rendered();
        if (force || FDiskBytes != bytes) {
            platform::SaveFileBytes(FileName(), bytes);
            FDiskBytes = std::move(bytes);
            FStamp = platform::FileStamp(FileName());
        }
        FPending.clear();
    }

    // Drops the image and the changes that have not reached the file.
    void Drop()
    {
        Clear();
        FLoaded = false;
        FDiskBytes.reset();
        FPending.clear();
        FStamp = {};
        FLockHangs = false;
    }

    // While set, write-backs only reach the image; the next write of the file takes all of them.
    bool DeferWrites = false;

private:
    // The file's bytes, none when it does not exist. A file that cannot be read raises, and
    // the image is not written until it has been read.
    std::optional<std::string> ReadDisk()
    {
        const platform::TFileStamp stamp = platform::FileStamp(FileName());
        if (!stamp.Exists && stamp.Error == ENOENT)
            return std::nullopt;
        try {
            return platform::LoadFileBytes(FileName());
        } catch (...) {
            FWritable = false;
            throw;
        }
    }

    // Takes the file's bytes (none: a missing file) as the content and makes the changes not
    // yet written on it again.
    void TakeContent(std::optional<std::string> bytes)
    {
        platform::TStringList lines;
        if (bytes)
            lines.SetText(platform::Cp1252ToUtf8(*bytes));
        try {
            SetStrings(lines);
        } catch (...) {
            FWritable = false;
            throw;
        }
        FWritable = true;
        FDiskBytes = std::move(bytes);
        Replay();
    }

    // Puts the image back to the file as last found or written, with the changes still
    // waiting made on it.
    void Restore()
    {
        const bool writable = FWritable;
        TakeContent(FDiskBytes);
        FWritable = writable;
    }

    std::string Rendered() const
    {
        platform::TStringList lines;
        GetStrings(lines);
        return platform::Utf8ToCp1252(lines.Text());
    }

    // False for a write-back whose key no longer holds what the read found.
    bool Apply(const TSettingsChange& change)
    {
        switch (change.Kind) {
        case TSettingsChange::TKind::Key:
            WriteString(change.Section, change.Key, change.Value);
            break;
        case TSettingsChange::TKind::Line:
            WriteLine(change.Section, change.Key, change.Value);
            break;
        case TSettingsChange::TKind::WriteBack:
            if (StoredText(*this, change.Section, change.Key) != change.Found)
                return false;
            WriteString(change.Section, change.Key, change.Value);
            break;
        }
        return true;
    }

    // Keeps a change until it is written; a later change of the same key takes the place of
    // an earlier one. A write-back after a change not yet written is a change of its own: it
    // found that change's value, which the file does not hold.
    void Remember(TSettingsChange change)
    {
        if (change.Kind != TSettingsChange::TKind::Line) {
            for (auto it = FPending.begin(); it != FPending.end(); ++it) {
                if (it->Kind == TSettingsChange::TKind::Line || !platform::AnsiSameText(it->Section, change.Section)
                    || !platform::AnsiSameText(it->Key, change.Key))
                    continue;
                if (change.Kind == TSettingsChange::TKind::WriteBack) {
                    if (it->Kind == TSettingsChange::TKind::Key)
                        change.Kind = TSettingsChange::TKind::Key;
                    else
                        change.Found = it->Found;
                }
                FPending.erase(it);
                break;
            }
        }
        FPending.push_back(std::move(change));
    }

    // Makes the changes not yet written on a freshly loaded image; a write-back whose key
    // another writer has changed meanwhile, or a change the file can no longer take, is
    // dropped.
    void Replay()
    {
        std::vector<TSettingsChange> kept;
        for (TSettingsChange& change : FPending) {
            try {
                if (Apply(change))
                    kept.push_back(std::move(change));
            } catch (const std::exception&) {
            }
        }
        FPending = std::move(kept);
    }

    bool FLoaded = false;
    bool FWritable = true;
    // The file's bytes as last read or written; none for a missing file.
    std::optional<std::string> FDiskBytes;
    platform::TFileStamp FStamp;
    std::vector<TSettingsChange> FPending;
    // The last wait for the lock ended with the lock still held.
    bool FLockHangs = false;
};

TSettingsFile& Settings()
{
    static TSettingsFile file;
    return file;
}

// The update file as last tried in this run: the content of one that could not be archived or
// deleted and has been merged already, or the version of one that could not be read.
struct TUpdateTried {
    std::optional<std::string> Merged;
    std::optional<platform::TFileStamp> Unreadable;
};

TUpdateTried& UpdateTried()
{
    static TUpdateTried tried;
    return tried;
}

// Preamble of every access of the settings file: the section name upper-cased, a waiting
// update merged and the image loaded.
std::string Prepare(std::string_view section)
{
    MergeUpdateIni();
    return platform::UpperCase(section);
}

// Writes keys of one section into the file as it is on the disk, and into the image, all in
// one write; false on any failure, which leaves both as they were.
bool WriteKeys(const std::string& section, const std::vector<std::pair<std::string, std::string>>& keys)
{
    std::vector<TSettingsChange> changes;
    for (const auto& [key, text] : keys)
        changes.push_back({TSettingsChange::TKind::Key, section, key, text, {}});
    try {
        Settings().WriteNow(std::move(changes), false);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A read's write-back: the key takes the text unless another writer has changed it since the
// read found `found` (none: the key was missing). Failures are ignored: it goes with the next
// write of the file.
void WriteBack(
    const std::string& section, std::string_view key, std::string_view text, const std::optional<std::string>& found)
{
    try {
        Settings().WriteBack(
            {TSettingsChange::TKind::WriteBack, section, std::string(key), std::string(text), found});
    } catch (const std::exception&) {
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

// The word a Boolean setting is written as: BoolToText, unless the word texts of the moment
// would not read back as the value (a word for true such as "oui" that is no true word, a word
// for false that is one); then the built-in word of the pair in use. So a switch reads back as
// it was written by every later read, at whatever point of the start-up it is read and whatever
// the word texts are then, and by another station sharing the file.
std::string BoolSettingText(bool value)
{
    std::string word = BoolToText(value);
    if (IsTrueWord(word) == value)
        return word;
    static const TWordPair builtIn[2] {{"false", "true"}, {"nein", "ja"}};
    return builtIn[LocalizedBoolean][value];
}

// A Boolean setting's text: a true word, or one of the words for true of the moment, which a
// settings file written by an earlier build may hold for a switch that is on.
bool BoolSettingValue(std::string_view text)
{
    if (IsTrueWord(text))
        return true;
    const std::string word = platform::Trim(text);
    return !word.empty()
        && (platform::SameText(word, FalschWahrWords.True) || platform::SameText(word, FalseTrueWords.True));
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

// `stored` is the key's text in the file, none when it is missing.
std::int32_t ReadIntegerFrom(const std::optional<std::string>& stored, std::int32_t defaultValue, bool& writeBack)
{
    const std::string defaultText = platform::IntToStr(defaultValue);
    std::string text = stored.value_or(defaultText);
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

const platform::TMemIniFile& MainIniFile()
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
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    std::string text = stored.value_or(std::string(defaultValue));
    if (!text.empty() && platform::AnsiSameText(text, defaultValue))
        WriteBack(s, key, text, stored);
    RegisterRead(s, key, text, tag);
    return text;
}

std::string IniReadPath(std::string_view section, std::string_view key, std::string_view defaultValue,
    bool createDir, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    const std::string text = stored.value_or(std::string(defaultValue));
    const std::string expanded = ExpandPath(text);
    if (!expanded.empty()
        && platform::AnsiSameText(
            platform::FromSettingsPath(expanded), platform::FromSettingsPath(defaultValue)))
        WriteBack(s, key, text, stored);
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
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    const std::string text = stored.value_or(std::string(defaultValue));
    std::string expanded = ExpandPath(text);
    if (!expanded.empty() && platform::AnsiSameText(expanded, defaultValue))
        WriteBack(s, key, text, stored);
    RegisterRead(s, key, expanded, tag);
    return expanded;
}

std::int32_t IniReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    bool writeBack;
    const std::int32_t value = ReadIntegerFrom(stored, defaultValue, writeBack);
    if (writeBack)
        WriteBack(s, key, platform::IntToStr(value), stored);
    RegisterRead(s, key, value, tag);
    return value;
}

TColor IniReadColor(std::string_view section, std::string_view key, TColor defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string defaultText = ColorToString(defaultValue);
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    std::string text = stored.value_or(defaultText);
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
        WriteBack(s, key, text, stored);
    RegisterRead(s, key, color, tag);
    return color;
}

bool IniReadBool(std::string_view section, std::string_view key, bool defaultValue, std::int16_t tag)
{
    const std::string s = Prepare(section);
    const std::string defaultText = BoolSettingText(defaultValue);
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    const std::string text = stored.value_or(defaultText);
    const bool value = BoolSettingValue(text);
    if (text == defaultText)
        WriteBack(s, key, text, stored);
    RegisterRead(s, key, value, tag);
    return value;
}

double IniReadFloat(std::string_view section, std::string_view key, std::int16_t tag, double defaultValue)
{
    const std::string s = Prepare(section);
    const std::string defaultText = FloatToStrPlain(defaultValue);
    const std::optional<std::string> stored = StoredText(Settings(), s, key);
    const std::string text = stored.value_or(defaultText);
    double value;
    try {
        value = StrToFloatTolerant(text);
    } catch (const platform::EConvertError&) {
        value = defaultValue;
    }
    if (text == defaultText)
        WriteBack(s, key, text, stored);
    RegisterRead(s, key, value, tag);
    return value;
}

std::optional<std::string> IniReadStoredString(std::string_view section, std::string_view key)
{
    const std::string s = Prepare(section);
    return Settings().StoredNow(s, key);
}

bool IniWriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string s = Prepare(section);
    return WriteKeys(s, {{std::string(key), std::string(value)}});
}

bool IniWriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>>& keys)
{
    const std::string s = Prepare(section);
    return WriteKeys(s, keys);
}

bool IniWriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    return IniWriteString(section, key, platform::IntToStr(value));
}

bool IniWriteBool(std::string_view section, std::string_view key, bool value)
{
    return IniWriteString(section, key, BoolSettingText(value));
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
    const std::int32_t value = ReadIntegerFrom(StoredText(*iniFile, s, key), defaultValue, writeBack);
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

// What tells one version of the update file from another, also of one that cannot be read: a
// link that leads nowhere is told by the link itself.
platform::TFileStamp UpdateFileStamp(const std::string& updateFile)
{
    platform::TFileStamp stamp = platform::FileStamp(updateFile);
    struct stat st { };
    if (!stamp.Exists && ::lstat(updateFile.c_str(), &st) == 0) {
        stamp.Device = static_cast<std::uint64_t>(st.st_dev);
        stamp.Inode = static_cast<std::uint64_t>(st.st_ino);
        stamp.Size = static_cast<std::int64_t>(st.st_size);
        stamp.ModifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

// The name=value lines of an update file, each under the section of the last section line
// before it.
std::vector<TSettingsChange> UpdateLines(const platform::TStringList& lines)
{
    std::vector<TSettingsChange> changes;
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
            changes.push_back(
                {TSettingsChange::TKind::Line, section, line.substr(0, equals), line.substr(equals + 1), {}});
    }
    return changes;
}

// Merges a waiting update file into the settings file and archives it. An update file that
// cannot be read is reported by its name, once for each version of it; a failure of the
// settings file raises.
void MergeUpdateFile(TSettingsFile& file)
{
    TUpdateTried& tried = UpdateTried();
    const std::optional<std::string> updateFile
        = ConfigPath.empty() ? std::nullopt : platform::FindPathIgnoreCase(ConfigPath, "UPDATE.INI");
    if (!updateFile || !platform::FileExists(*updateFile)) {
        tried.Unreadable.reset();
        return;
    }
    const platform::TFileStamp stamp = UpdateFileStamp(*updateFile);
    std::string bytes;
    try {
        bytes = platform::LoadFileBytes(*updateFile);
    } catch (const std::exception&) {
        if (tried.Unreadable != stamp) {
            tried.Unreadable = stamp;
            platform::MessageDlg(
                std::string(rsFehlerOeffnen) + *updateFile, platform::mtInformation, platform::mbOK);
        }
        return;
    }
    tried.Unreadable.reset();
    if (tried.Merged && *tried.Merged == bytes)
        return;
    // Tried once per run: an update that fails, or stays because it cannot be archived, is not
    // merged again until it changes or the program starts anew.
    tried.Merged = bytes;
    platform::TStringList lines;
    lines.SetText(platform::Cp1252ToUtf8(bytes));
    file.Load();
    // The merged settings reach the disk (also while start-up defers its writes) before the
    // update file goes, so that a failure or a crash loses neither; a merge that cannot be
    // written is undone and waits in the update file.
    file.WriteNow(UpdateLines(lines), true);
    if (ArchiveUpdateFile(*updateFile))
        tried.Merged.reset();
}

} // namespace

void MergeUpdateIni()
{
    TSettingsFile& file = Settings();
    try {
        MergeUpdateFile(file);
    } catch (const std::exception&) {
        platform::MessageDlg(
            std::string(rsFehlerOeffnen) + IniFileName, platform::mtInformation, platform::mbOK);
    }
    // The settings go on as they are, whatever became of the update file. A file that cannot be
    // read is reported when it is loaded: once for each version of it.
    try {
        file.Refresh();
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
        file.Commit(true, true);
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
    TSettingsFile& file = Settings();
    file.DeferWrites = defer;
    if (!defer && file.HasPending()) {
        try {
            file.Commit(false, false);
        } catch (const std::exception&) {
        }
    }
}

void LoadMainIniFile()
{
    Settings().Load();
}

void FreeMainIniFile()
{
    Settings().DeferWrites = false;
    Settings().Drop();
    UpdateTried() = {};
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
    // The longest placeholder first: $WINDOWS would otherwise take the start of $WINDOWSTEMP and
    // $WINDOWSSYSTEM. Placeholders of one length keep the store's order.
    const platform::TStringList& store = VariableStore();
    std::vector<std::pair<std::string, const TVarObject*>> tokens;
    for (int i = 0; i < store.Count(); ++i) {
        const std::string name = platform::UpperCase(store[i]);
        const std::size_t at = name.find("PATH.");
        if (at != std::string::npos)
            tokens.emplace_back("$" + name.substr(at + 5, 256), store.ObjectAs<TVarObject>(i));
    }
    std::stable_sort(tokens.begin(), tokens.end(),
        [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    std::string work(text);
    for (const auto& [token, variable] : tokens) {
        work = ReplaceAllText(platform::UpperCase(work), token, platform::VarToStr(variable->Value));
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
