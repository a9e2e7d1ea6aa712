#pragma once
// INI files held in memory.
//
// File format (the settings file's, and every INI file the station writes): Windows-1252 text,
// CR LF line ends; for each section in order a line "[" + name + "]", its lines, one empty line.
//
// Loading: every line is trimmed; empty lines and lines beginning with ";" are dropped; a line
// that begins with "[" and ends with "]" opens a section named by the trimmed text between them;
// lines before the first section are dropped; a line with "=" becomes name=value with both
// sides trimmed; a line without "=" stays as it is in its section. A section that occurs twice
// stays twice; lookups find the first.
//
// Section and key names are found without regard to case (Windows-1252 case pairs); the value
// of a key is everything after the first "=" of its line, and the first line of that name wins.
// Section names are kept as first written, key names as last written.
//
// What cannot be written back faithfully is refused before anything changes: a character
// without a Windows-1252 form (EEncodingError), a line break in a section, key or value, an "="
// in a key, and names that loading would change (EConvertError): a section or key with blanks or
// control characters at its ends, a key beginning with ";", a key beginning with "[" whose line
// would end with "]". Values are trimmed on loading like every line.
#include "platform/rtl/StringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class TMemIniFile {
public:
    // An empty file without a name.
    TMemIniFile() = default;
    // Loads the file; a missing file gives an empty one. Raises EFOpenError or EReadError when the
    // file exists but cannot be read.
    explicit TMemIniFile(std::string fileName);
    virtual ~TMemIniFile();

    const std::string& FileName() const noexcept { return FFileName; }
    // Takes another file name; with `reload` the content is loaded from that file.
    void Rename(std::string fileName, bool reload);
    // Drops the content and loads the file afresh.
    void Reload();
    void Clear();

    virtual std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const;
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Writes the line key=value with the names as they stand, for merging the lines of another
    // settings file: only what no file can hold is refused (line breaks, "=" in the key,
    // characters without a Windows-1252 form). A name with blanks at its ends then makes a line
    // of its own that reads back trimmed, as the same line written by hand would.
    void WriteLine(std::string_view section, std::string_view key, std::string_view value);
    // Decimal text with an optional sign, or hexadecimal after "$" or "0x"; anything else, or a
    // number outside 32 bits, gives the default.
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    void WriteInteger(std::string_view section, std::string_view key, std::int32_t value);
    // An integer other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;
    void WriteBool(std::string_view section, std::string_view key, bool value);

    // True when the section holds at least one name=value line.
    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    // Names of all sections, in file order.
    void ReadSections(TStringList& sections) const;
    // Names of the section's keys, in file order.
    void ReadSection(std::string_view section, TStringList& keys) const;
    // All lines of the section as they stand (name=value lines and others).
    void ReadSectionValues(std::string_view section, TStringList& lines) const;
    void EraseSection(std::string_view section);
    void DeleteKey(std::string_view section, std::string_view key);

    // The whole file as lines, as UpdateFile would write them.
    void GetStrings(TStringList& lines) const;
    // Replaces the content by lines read with the loading rules above.
    void SetStrings(const TStringList& lines);
    // Writes the whole content to the file (crash-safe, see SaveFileBytes). Raises on failure.
    void UpdateFile() const;

protected:
    // Called after every change of the content.
    virtual void Changed() { }

private:
    struct TSection {
        std::string Name;
        TStringList Lines;
    };

    static std::vector<TSection> ParseLines(const TStringList& lines);
    // Replaces the first line of the key in the section, or appends one (and the section).
    void StoreLine(std::string_view section, std::string_view key, std::string_view value);
    const TSection* FindSection(std::string_view name) const;
    TSection* FindSection(std::string_view name);
    // To be called whenever sections are added, removed or replaced.
    void SectionsChanged() noexcept { FSectionIndexValid = false; }
    void LoadFile();

    std::string FFileName;
    std::vector<TSection> FSections;
    // Position of the first section of each name (AnsiLowerCase), built when a lookup needs it,
    // so that files with many sections are read in linear time.
    mutable std::unordered_map<std::string, std::size_t> FSectionIndex;
    mutable bool FSectionIndexValid = false;
};

// An INI file that reads like the system's private-profile reader: a value is trimmed, loses
// one pair of enclosing double or single quotes, and is cut after 2047 characters. Every change
// is written to the file at once.
class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(std::string fileName);

    std::string ReadString(
        std::string_view section, std::string_view key, std::string_view defaultValue) const override;

protected:
    void Changed() override;
};

} // namespace platform
