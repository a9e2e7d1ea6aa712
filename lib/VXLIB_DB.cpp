#include "lib/VXLIB_DB.h"

#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Text.h"
#include "platform/sys/OSError.h"
#include "platform/sys/Paths.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vxlib {

using platform::TField;
using platform::TFieldType;

namespace {

// Types whose text is the field's raw bytes; they travel as Windows-1252 characters.
bool IsRawBytesType(TFieldType type)
{
    return type == platform::ftBytes || type == platform::ftVarBytes || type == platform::ftBlob;
}

bool IsIntegerType(TFieldType type)
{
    return type == platform::ftSmallint || type == platform::ftInteger || type == platform::ftWord
        || type == platform::ftBytes;
}

// The types a snapshot or a settings section holds.
bool IsSnapshotFieldType(TFieldType type)
{
    return type != platform::ftUnknown && type != platform::ftBoolean && type != platform::ftAutoInc
        && type < platform::ftGraphic;
}

// The field's value as text (UTF-8).
std::string FieldText(const TField& field)
{
    return IsRawBytesType(field.DataType()) ? platform::Cp1252ToUtf8(field.AsString()) : field.AsString();
}

void SetFieldText(TField& field, const std::string& text)
{
    field.SetAsString(IsRawBytesType(field.DataType()) ? platform::Utf8ToCp1252(text) : text);
}

// A memo as one line: each of its lines (split at CR LF, CR or LF) in double quotes with the
// quotes inside doubled, joined by commas; an empty memo gives an empty text.
std::string QuotedLines(std::string_view memo)
{
    if (memo.empty())
        return {};
    std::string out = "\"";
    for (std::size_t i = 0; i < memo.size(); ++i) {
        const char c = memo[i];
        if (c == '\r' || c == '\n') {
            out += "\",\"";
            if (c == '\r' && i + 1 < memo.size() && memo[i + 1] == '\n')
                ++i;
        } else if (c == '"')
            out += "\"\"";
        else
            out.push_back(c);
    }
    return out + "\"";
}

// The memo text of a line in the form QuotedLines writes, lines joined by CR LF. A quote that
// is neither doubled nor closes its line (before a comma or the end) is kept as it stands, so
// that older files with unescaped quotes read as well as they can.
std::string UnquoteLines(std::string_view value)
{
    std::string out;
    std::size_t i = 0;
    const std::size_t n = value.size();
    for (;;) {
        if (i < n && value[i] == '"') {
            for (++i; i < n; ++i) {
                if (value[i] != '"')
                    out.push_back(value[i]);
                else if (i + 1 < n && value[i + 1] == '"')
                    out.push_back(value[++i]);
                else if (i + 1 == n || value[i + 1] == ',') {
                    ++i;
                    break;
                } else
                    out.push_back('"');
            }
        } else {
            for (; i < n && value[i] != ','; ++i)
                out.push_back(value[i]);
        }
        if (i >= n)
            return out;
        out += "\r\n"; // value[i] is the comma between two lines
        ++i;
    }
}

// A memo as the settings file keeps it: as it is while that reads back unchanged, else in the
// quoted form.
std::string MemoToSetting(const std::string& memo)
{
    const bool plain = memo.find_first_of("\r\n") == std::string::npos && !platform::StartsStr("\"", memo)
        && platform::Trim(memo) == memo;
    return plain ? memo : QuotedLines(memo);
}

std::string SettingToMemo(const std::string& value)
{
    return platform::StartsStr("\"", value) ? UnquoteLines(value) : value;
}

// The key of a field, refused when the reader would not find the field by it.
const std::string& SnapshotKey(const TField& field)
{
    const std::string& name = field.FieldName();
    if (name.empty() || platform::Trim(name) != name || name.find_first_of("=\r\n") != std::string::npos
        || name.front() == ';' || name.front() == '[')
        throw platform::EConvertError("Field name '" + name + "' cannot stand in a snapshot file");
    return name;
}

// A value as the line carries it so that the reader gives it back unchanged; refused when the
// reader cannot (line breaks, more characters than it takes).
std::string SnapshotValue(const TField& field, const std::string& value)
{
    if (value.find_first_of("\r\n") != std::string::npos)
        throw platform::EConvertError("Field '" + field.FieldName() + "' holds a line break");
    if (platform::CharCount(value) > static_cast<std::size_t>(SnapshotValueLimit))
        throw platform::EConvertError("Field '" + field.FieldName() + "' is too long for a snapshot file");
    const bool enclosed = value.size() >= 2 && (value.front() == '"' || value.front() == '\'')
        && value.back() == value.front();
    if (enclosed || platform::Trim(value) != value)
        return "\"" + value + "\"";
    return value;
}

// The field's line (without line end) for the snapshot.
std::string SnapshotLine(const TField& field, bool oemConvert)
{
    const std::string& key = SnapshotKey(field);
    if (field.DataType() == platform::ftMemo)
        return key + "=" + QuotedLines(field.AsString());
    const std::string text = FieldText(field);
    return key + "=" + SnapshotValue(field, oemConvert ? OemToAnsi(text) : text);
}

// The text of the field's key in a section, as the import uses it: memos in the quoted form
// as written, everything else with the reader's rules (trimmed, one pair of enclosing quotes
// removed, which keeps the blanks the writer protected with quotes).
void ReadImportText(const platform::TIniFile& ini, const std::string& section, const TField& field,
    bool oemConvert, std::string& text, bool& quotedMemo)
{
    quotedMemo = false;
    if (field.DataType() == platform::ftMemo) {
        text = ini.TMemIniFile::ReadString(section, field.FieldName(), "");
        quotedMemo = platform::StartsStr("\"", text);
    }
    if (!quotedMemo)
        text = ini.ReadString(section, field.FieldName(), "");
    // Memos are written unconverted, so they are read so.
    if (oemConvert && field.DataType() != platform::ftMemo)
        text = AnsiToOem(text);
}

} // namespace

TSnapshotIni::TSnapshotIni(std::string_view bytes)
    : TIniFile(std::string())
{
    platform::TStringList lines;
    lines.SetText(platform::Cp1252ToUtf8(bytes));
    SetStrings(lines);
}

std::string ReadSnapshotBytes(const std::string& fileName)
{
    return platform::LoadFileBytes(fileName, MaxSnapshotBytes);
}

std::string RecordSectionName(int row)
{
    std::string number = platform::IntToStr(row);
    if (number.size() < 4)
        number.insert(0, 4 - number.size(), '0');
    return "RECORD_" + number;
}

std::string SnapshotRecordText(platform::TDataSet& table, int row, const std::string& skipText, bool oemConvert)
{
    const std::string skip = platform::UpperCase(skipText);
    std::string text = "[" + RecordSectionName(row) + "]\r\n";
    for (int i = 0; i < table.Fields().Count(); ++i) {
        const TField& field = table.Fields()[i];
        if (IsSnapshotFieldType(field.DataType()) && platform::Pos(platform::UpperCase(field.FieldName()), skip) == 0)
            text += SnapshotLine(field, oemConvert) + "\r\n";
    }
    return text;
}

int ExportRecordsToIni(platform::TDataSet& table, const std::string& fileName, const std::string& skipText,
    bool currentOnly, bool oemConvert)
{
    try {
        std::string text;
        int rows = 0;
        if (!currentOnly)
            table.First();
        while (currentOnly ? !table.IsEmpty() : !table.Eof()) {
            text += SnapshotRecordText(table, rows, skipText, oemConvert);
            ++rows;
            if (currentOnly)
                break;
            table.Next();
        }
        platform::SaveFileBytes(platform::ResolvePathIgnoreCase(fileName), platform::Utf8ToCp1252(text));
        return rows;
    } catch (const std::exception&) {
        return -1;
    }
}

int ImportRecordsFromIni(platform::TDataSet& table, const std::string& fileName, const std::string& fieldName,
    const std::string& fieldValue, bool oemConvert)
{
    const std::string forced = platform::UpperCase(fieldName);
    const std::string path = platform::ResolvePathIgnoreCase(fileName);
    struct stat st { };
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return 0;
    const TSnapshotIni ini(ReadSnapshotBytes(path));
    int rows = 0;
    for (std::string section = RecordSectionName(0); ini.SectionExists(section);
         section = RecordSectionName(rows)) {
        table.Insert();
        for (int i = 0; i < table.Fields().Count(); ++i) {
            TField& field = table.Fields()[i];
            try {
                std::string text;
                bool quotedMemo = false;
                if (!forced.empty() && platform::UpperCase(field.FieldName()) == forced)
                    text = fieldValue;
                else
                    ReadImportText(ini, section, field, oemConvert, text, quotedMemo);
                if (text.empty())
                    continue;
                if (field.DataType() == platform::ftMemo)
                    field.SetAsString(quotedMemo ? UnquoteLines(text) : CSVToLines(text));
                else
                    SetFieldText(field, text);
            } catch (const std::exception&) {
                // The field keeps the value of a new row; the other fields go on.
            }
        }
        table.Post();
        ++rows;
    }
    return rows;
}

void LoadRecordFromIni(platform::TDataSet& table, const std::string& section)
{
    for (int i = 0; i < table.Fields().Count(); ++i) {
        TField& field = table.Fields()[i];
        const std::string& name = field.FieldName();
        switch (field.DataType()) {
        case platform::ftString:
        case platform::ftDate:
        case platform::ftTime:
        case platform::ftDateTime:
        case platform::ftVarBytes:
        case platform::ftBlob:
            SetFieldText(field, IniReadString(section, name, FieldText(field), 0));
            break;
        case platform::ftMemo:
            field.SetAsString(
                SettingToMemo(IniReadString(section, name, MemoToSetting(field.AsString()), 0)));
            break;
        case platform::ftSmallint:
        case platform::ftInteger:
        case platform::ftWord:
        case platform::ftBytes:
            field.SetAsInteger(IniReadInteger(section, name, 0, 0));
            break;
        case platform::ftFloat:
            field.SetAsFloat(IniReadFloat(section, name, 0, 0.0));
            break;
        default:
            break;
        }
    }
}

bool SaveRecordToIni(platform::TDataSet& dataSet, const std::string& section)
{
    // Every value is tried on an image of its own first: one the settings file cannot hold
    // stops the save before any key is written, so the section never holds a mix of two rows.
    platform::TMemIniFile probe;
    std::vector<std::pair<std::string, std::string>> keys;
    for (int i = 0; i < dataSet.Fields().Count(); ++i) {
        const TField& field = dataSet.Fields()[i];
        if (!IsSnapshotFieldType(field.DataType()))
            continue;
        std::string text
            = field.DataType() == platform::ftMemo ? MemoToSetting(field.AsString()) : FieldText(field);
        if (text.empty() && IsIntegerType(field.DataType()))
            text = "0";
        try {
            probe.WriteString(section, field.FieldName(), text);
        } catch (const std::exception& e) {
            throw platform::EConvertError(field.FieldName() + ": " + e.what());
        }
        keys.emplace_back(field.FieldName(), std::move(text));
    }
    return IniWriteStrings(section, keys);
}

void CopyRecord(platform::TDataSet& source, platform::TDataSet& dest, bool post, bool append)
{
    if (source.Fields().Count() == 0)
        return;
    if (append)
        dest.Append();
    else
        dest.Edit();
    for (int i = 0; i < source.Fields().Count(); ++i) {
        const TField& from = source.Fields()[i];
        if (from.Calculated())
            continue;
        TField* to = dest.FindField(from.FieldName());
        if (to == nullptr)
            continue;
        try {
            to->SetAsString(from.AsString());
        } catch (const std::exception&) {
            try {
                to->Assign(from);
            } catch (const std::exception&) {
                // The field keeps its value.
            }
        }
    }
    if (post)
        dest.Post();
}

} // namespace vxlib
