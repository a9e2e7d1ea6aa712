/*
 * Keeps an INI file in memory as a vector of sections, each a name and a TStringList of normalized
 * "key=value" lines, and writes it back as text. Loading and SetStrings go through ParseLines.
 * Every write first checks that its text can be stored and read back, then edits the lines and
 * calls Changed. A case-insensitive index maps section names to positions; FindSection rebuilds it
 * when it is marked invalid, and each change to the section vector is followed by SectionsChanged.
 * TIniFile saves the whole file from its Changed, and its ReadString unquotes and shortens values.
 */
#include "platform/rtl/IniFile.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"

#include <cerrno>
#include <charconv>
#include <sys/stat.h>

namespace platform {

namespace {

// Longest value, in characters, that TIniFile::ReadString returns; longer values are cut to this
// length.
constexpr std::size_t ProfileValueLimit = 2047;

bool HasLineBreak(std::string_view text) noexcept
{
    return text.find_first_of("\r\n") != std::string_view::npos;
}

// Refuses what the file could not hold as written.
void CheckWritable(std::string_view section, std::string_view key, std::string_view value)
{
    // A line break would split one entry into two lines, and an "=" in a key moves the split: key
    // "a=b" with value "c" would read back as key "a" with value "b=c".
    if (HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        throw EConvertError("An INI file cannot hold a line break in a section, key or value (["
            + std::string(section) + "] " + std::string(key) + ")");
    if (key.find('=') != std::string_view::npos)
        throw EConvertError(
            "An INI key cannot contain \"=\" ([" + std::string(section) + "] " + std::string(key) + ")");
    // The results are discarded: each text is converted to Windows-1252 only so that one that
    // cannot be converted fails here, before anything is stored.
    for (std::string_view text : {section, key, value})
        Utf8ToCp1252(text);
}

[[noreturn]] void RefuseName(std::string_view what, std::string_view section, std::string_view key)
{
    throw EConvertError("An INI " + std::string(what) + " would not read back as written (["
        + std::string(section) + "] " + std::string(key) + ")");
}

// Refuses names that the loading rules would give back changed: lines and names are trimmed, a
// line that begins with ";" is a comment, and one that begins with "[" and ends with "]" opens a
// section.
void CheckNamesReadBack(std::string_view section, std::string_view key, std::string_view value)
{
    if (Trim(section) != section)
        RefuseName("section name with blanks or control characters at its ends", section, key);
    if (Trim(key) != key)
        RefuseName("key with blanks or control characters at its ends", section, key);
    if (key.starts_with(';'))
        RefuseName("key beginning with \";\"", section, key);
    // Loading trims the whole line, so trailing blanks in the value do not prevent the match: key
    // "[a" with value "b] " would come back as a section named "a=b".
    if (key.starts_with('[') && TrimRight(value).ends_with(']'))
        RefuseName("line beginning with \"[\" and ending with \"]\"", section, key);
}

bool ParseInteger(std::string_view text, std::int32_t& value)
{
    bool negative = false;
    // One sign may come before the optional hex prefix: "-$10" gives -16 and "+0x1F" gives 31.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
        return false;
    std::int64_t magnitude = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    // from_chars accepts a minus sign of its own, so "--5" would yield -5; a negative magnitude is
    // refused for that reason. Numbers beyond 64 bits fail with result_out_of_range.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || magnitude < 0)
        return false;
    const std::int64_t signedValue = negative ? -magnitude : magnitude;
    // The range is checked after the sign is applied, so "-2147483648" is accepted and
    // "2147483648" is not.
    if (signedValue < INT32_MIN || signedValue > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(signedValue);
    return true;
}

} // namespace

TMemIniFile::TMemIniFile(std::string fileName)
    : FFileName(std::move(fileName))
{
    // The file is read at construction. A missing file gives an empty INI, and text that
    // ParseLines refuses makes the constructor throw.
    LoadFile();
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::LoadFile()
{
    struct stat st { };
    // Only a file that does not exist counts as empty; any other stat failure goes on to
    // LoadFromFile. Loading never calls Changed, so it does not write the file back.
    if (::stat(FFileName.c_str(), &st) != 0 && errno == ENOENT) {
        FSections.clear();
        SectionsChanged();
        return;
    }
    TStringList lines;
    lines.LoadFromFile(FFileName);
    // ParseLines finishes before the assignment, so if it throws, the sections held before stay
    // unchanged.
    FSections = ParseLines(lines);
    SectionsChanged();
}

void TMemIniFile::Rename(std::string fileName, bool reload)
{
    FFileName = std::move(fileName);
    // Without reload the content in memory stays and is saved under the new name by the next
    // UpdateFile.
    if (reload)
        LoadFile();
}

void TMemIniFile::Reload()
{
    LoadFile();
}

void TMemIniFile::Clear()
{
    FSections.clear();
    SectionsChanged();
    // For a TIniFile this writes a file with no lines.
    Changed();
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name) const
{
    // FSectionIndex and FSectionIndexValid are changed inside this const method. The whole index
    // is rebuilt whenever the flag is false.
    if (!FSectionIndexValid) {
        FSectionIndex.clear();
        for (std::size_t i = 0; i < FSections.size(); ++i)
            FSectionIndex.emplace(AnsiLowerCase(FSections[i].Name), i);
        FSectionIndexValid = true;
    }
    const auto found = FSectionIndex.find(AnsiLowerCase(name));
    return found == FSectionIndex.end() ? nullptr : &FSections[found->second];
}

TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view name)
{
    // The cast only removes the const added on this same line; the object itself is not const
    // here.
    return const_cast<TSection*>(static_cast<const TMemIniFile*>(this)->FindSection(name));
}

std::string TMemIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (const TSection* s = FindSection(section)) {
        const int index = s->Lines.IndexOfName(key);
        if (index >= 0)
            return s->Lines.ValueFromIndex(index);
    }
    return std::string(defaultValue);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    CheckWritable(section, key, value);
    // Both checks run before anything is stored, so a refused write leaves the content in memory
    // unchanged.
    CheckNamesReadBack(section, key, value);
    StoreLine(section, key, value);
}

void TMemIniFile::WriteLine(std::string_view section, std::string_view key, std::string_view value)
{
    // Unlike WriteString, this skips the read-back check on names.
    CheckWritable(section, key, value);
    StoreLine(section, key, value);
}

void TMemIniFile::StoreLine(std::string_view section, std::string_view key, std::string_view value)
{
    TSection* s = FindSection(section);
    if (!s) {
        // A new section goes at the end. s is taken from back() because push_back may move every
        // section.
        FSections.push_back({std::string(section), {}});
        SectionsChanged();
        s = &FSections.back();
    }
    std::string line = std::string(key) + "=" + std::string(value);
    const int index = s->Lines.IndexOfName(key);
    // An existing key is replaced in place and keeps its position; otherwise the line is appended.
    if (index >= 0)
        s->Lines.Put(index, std::move(line));
    else
        s->Lines.Add(std::move(line));
    Changed();
}

std::int32_t TMemIniFile::ReadInteger(
    std::string_view section, std::string_view key, std::int32_t defaultValue) const
{
    std::int32_t value;
    // A missing key, non-numeric text and an out-of-range number all give the default; blanks
    // around the number are ignored.
    return ParseInteger(Trim(ReadString(section, key, "")), value) ? value : defaultValue;
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view key, std::int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const
{
    // Any nonzero integer reads as true: "2" gives true, and "yes" gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TMemIniFile::SectionExists(std::string_view section) const
{
    const TSection* s = FindSection(section);
    if (!s)
        return false;
    // A section counts as existing only with at least one line holding "="; a section with only
    // other lines is reported absent.
    for (int i = 0; i < s->Lines.Count(); ++i) {
        if (s->Lines[i].find('=') != std::string::npos)
            return true;
    }
    return false;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const
{
    const TSection* s = FindSection(section);
    return s && s->Lines.IndexOfName(key) >= 0;
}

void TMemIniFile::ReadSections(TStringList& sections) const
{
    sections.Clear();
    for (const auto& section : FSections)
        sections.Add(section.Name);
}

void TMemIniFile::ReadSection(std::string_view section, TStringList& keys) const
{
    keys.Clear();
    if (const TSection* s = FindSection(section)) {
        for (int i = 0; i < s->Lines.Count(); ++i) {
            if (s->Lines[i].find('=') != std::string::npos)
                keys.Add(s->Lines.Names(i));
        }
    }
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& lines) const
{
    lines.Clear();
    // All lines are copied, including those without "=".
    if (const TSection* s = FindSection(section))
        lines.AddStrings(s->Lines);
}

void TMemIniFile::EraseSection(std::string_view section)
{
    const TSection* s = FindSection(section);
    if (!s)
        return;
    // The position is the pointer's distance from the start of the vector. Later sections move
    // down by one, which is why SectionsChanged follows.
    FSections.erase(FSections.begin() + (s - FSections.data()));
    SectionsChanged();
    Changed();
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key)
{
    TSection* s = FindSection(section);
    if (!s)
        return;
    // Changed is called only when a line was removed, and the section stays even when it becomes
    // empty.
    const int index = s->Lines.IndexOfName(key);
    if (index < 0)
        return;
    s->Lines.Delete(index);
    Changed();
}

void TMemIniFile::GetStrings(TStringList& lines) const
{
    lines.Clear();
    // Each section is followed by a blank line. Comments and lines before the first section were
    // dropped by ParseLines and are not written.
    for (const auto& section : FSections) {
        lines.Add("[" + section.Name + "]");
        lines.AddStrings(section.Lines);
        lines.Add("");
    }
}

std::vector<TMemIniFile::TSection> TMemIniFile::ParseLines(const TStringList& lines)
{
    std::vector<TSection> sections;
    TSection* current = nullptr;
    for (int i = 0; i < lines.Count(); ++i) {
        // Lines are trimmed before the tests, so indented comments and section headers are
        // recognized.
        std::string line = Trim(lines[i]);
        if (line.empty() || line.front() == ';')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            // The name inside the brackets is trimmed as well: "[ Main ]" opens section "Main",
            // and "[]" opens one with an empty name.
            sections.push_back({Trim(std::string_view(line).substr(1, line.size() - 2)), {}});
            current = &sections.back();
        } else if (current) {
            // Blanks around the first "=" are removed: "  Port =  80 " is stored as "Port=80".
            const std::size_t equals = line.find('=');
            if (equals != std::string::npos)
                line = TrimRight(std::string_view(line).substr(0, equals)) + "="
                    + TrimLeft(std::string_view(line).substr(equals + 1));
            current->Lines.Add(std::move(line));
        } else {
            // Lines before the first section are dropped.
            continue;
        }
        // What is kept must be writable again.
        if (HasLineBreak(lines[i]))
            throw EConvertError("An INI file cannot hold a line break inside a line");
        // The checks use the line as read, and only lines kept above reach them; a failure aborts
        // the whole parse.
        Utf8ToCp1252(lines[i]);
    }
    return sections;
}

void TMemIniFile::SetStrings(const TStringList& lines)
{
    // Unlike loading, this calls Changed, so a TIniFile saves the new content at once.
    FSections = ParseLines(lines);
    SectionsChanged();
    Changed();
}

void TMemIniFile::UpdateFile() const
{
    // Refusing an empty name here keeps SaveToFile from being called without one.
    if (FFileName.empty())
        throw EFCreateError("Cannot create file \"\". The INI file has no name");
    TStringList lines;
    GetStrings(lines);
    lines.SaveToFile(FFileName);
}

TIniFile::TIniFile(std::string fileName)
    : TMemIniFile(std::move(fileName))
{
}

std::string TIniFile::ReadString(
    std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    // A missing key returns the default as given, without the trimming, unquoting or shortening
    // below.
    if (!ValueExists(section, key))
        return std::string(defaultValue);
    std::string value = Trim(TMemIniFile::ReadString(section, key, defaultValue));
    // One matching pair of quotes is removed after trimming: "'abc'" gives abc, while a mismatched
    // pair such as "x' stays as it is.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    // The limit counts characters and applies after the quotes are removed.
    if (value.size() > ProfileValueLimit)
        value = CharCopy(value, 0, ProfileValueLimit);
    return value;
}

void TIniFile::Changed()
{
    // Every change rewrites the whole file at once, so a series of writes saves it once per write.
    UpdateFile();
}

} // namespace platform
