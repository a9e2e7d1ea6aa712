/*
 * Reads and writes an export specification: format, flags, separators, number and date formats and
 * the column list, kept as an INI text in Windows-1252 bytes. ToText fills a memory INI from the
 * fields, turning separator characters into comma-separated character codes, and returns its lines
 * converted to Windows-1252. FromText converts the bytes to UTF-8, parses the INI, and checks each
 * value through helpers that raise EExportSpecError on bad input, using the spec's defaults for
 * missing keys. LoadFromFile and SaveToFile wrap these with file size and I/O handling.
 */
#include "platform/export/ExportSpec.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"

namespace platform {

namespace {

// Entries follow the order of TExportFormat, so an enum value is its index here.
constexpr std::string_view FormatNames[] = {"TXT", "CSV", "HTM", "XML", "XLS"};
constexpr int MaxSeparatorCodes = 8;

// "59" or "13,10": the characters of Windows-1252 codes.
std::string CodesToText(std::string_view codes, const char* key)
{
    std::string text;
    const std::string trimmed = Trim(codes);
    // Empty or blank input gives an empty text without error.
    if (trimmed.empty())
        return text;
    TStringList parts;
    parts.SetStrictDelimiter(true);
    parts.SetDelimiter(',');
    parts.SetDelimitedText(trimmed);
    // More than MaxSeparatorCodes parts are refused before any part is parsed.
    if (parts.Count() > MaxSeparatorCodes)
        throw EExportSpecError(std::string("Exportspezifikation: zu viele Zeichen in ") + key);
    for (int i = 0; i < parts.Count(); ++i) {
        int code = 0;
        // Each code must be a whole number from 1 to 255; 0, negatives and non-numbers are
        // refused.
        if (!TryStrToInt(Trim(parts[i]), code) || code < 1 || code > 255)
            throw EExportSpecError(std::string("Exportspezifikation: ungültiges Zeichen in ") + key);
        AppendUtf8(text, Cp1252ToUnicode(static_cast<unsigned char>(code)));
    }
    return text;
}

std::string TextToCodes(std::string_view text)
{
    // Inverse of CodesToText: each Windows-1252 byte of the text becomes its decimal code, joined
    // by commas.
    const std::string bytes = Utf8ToCp1252(text);
    std::string codes;
    for (unsigned char b : bytes) {
        if (!codes.empty())
            codes += ',';
        codes += IntToStr(static_cast<int>(b));
    }
    return codes;
}

char AsciiCode(const TMemIniFile& ini, const char* key, char defaultValue)
{
    // The default is written as the decimal code of defaultValue, so a missing key yields that
    // same character.
    const std::string text = CodesToText(ini.ReadString("FORMATS", key, IntToStr(static_cast<int>(defaultValue))), key);
    // Only one byte below 0x80 passes, so an empty value, more than one code, or a code whose
    // character takes several UTF-8 bytes is refused.
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) >= 0x80)
        throw EExportSpecError(std::string("Exportspezifikation: ungültiges Zeichen in ") + key);
    return text[0];
}

bool Flag(const TMemIniFile& ini, const char* section, const char* key, bool defaultValue)
{
    // After trimming, only "1" and "0" are accepted; "true" or "yes" raise.
    const std::string text = Trim(ini.ReadString(section, key, defaultValue ? "1" : "0"));
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    throw EExportSpecError(std::string("Exportspezifikation: ungültiger Wert für ") + key);
}

int Number(const TMemIniFile& ini, const std::string& section, const char* key, int maximum)
{
    int value = 0;
    // A missing key reads as 0; the accepted range is 0 through maximum.
    if (!TryStrToInt(Trim(ini.ReadString(section, key, "0")), value) || value < 0 || value > maximum)
        throw EExportSpecError(std::string("Exportspezifikation: ungültiger Wert für ") + key);
    return value;
}

std::string ColumnSection(int n)
{
    return "COLUMN_" + IntToStr(n);
}

} // namespace

std::string_view ExportFormatName(TExportFormat format) noexcept
{
    // The value is used as an index without a range check.
    return FormatNames[static_cast<int>(format)];
}

bool ExportFormatFromName(std::string_view name, TExportFormat& format) noexcept
{
    for (int i = 0; i < 5; ++i) {
        // Name matching ignores case and surrounding blanks, so " csv " gives the CSV format.
        if (SameText(FormatNames[i], Trim(name))) {
            format = static_cast<TExportFormat>(i);
            return true;
        }
    }
    return false;
}

std::string TExportSpec::ToText() const
{
    TMemIniFile ini;
    ini.WriteString("EXPORT", "Name", Name);
    ini.WriteString("EXPORT", "Key", Key);
    ini.WriteString("EXPORT", "Format", ExportFormatName(Format));
    ini.WriteString("EXPORT", "Append", Append ? "1" : "0");
    ini.WriteString("EXPORT", "TitleRow", TitleRow ? "1" : "0");
    ini.WriteString("EXPORT", "Header", Header);
    ini.WriteString("EXPORT", "FieldSeparator", TextToCodes(FieldSeparator));
    ini.WriteString("EXPORT", "RecordSeparator", TextToCodes(RecordSeparator));
    ini.WriteString("EXPORT", "Quote", TextToCodes(Quote));
    ini.WriteString("EXPORT", "FixedWidth", FixedWidth ? "1" : "0");
    ini.WriteString("FORMATS", "DateFormat", DateFormat);
    ini.WriteString("FORMATS", "TimeFormat", TimeFormat);
    ini.WriteString("FORMATS", "DateSeparator", TextToCodes(std::string(1, DateSeparator)));
    ini.WriteString("FORMATS", "TimeSeparator", TextToCodes(std::string(1, TimeSeparator)));
    ini.WriteString("FORMATS", "ThousandSeparator", TextToCodes(std::string(1, ThousandSeparator)));
    ini.WriteString("FORMATS", "DecimalSeparator", TextToCodes(std::string(1, DecimalSeparator)));
    ini.WriteString("FORMATS", "Currency", Currency);
    ini.WriteString("FORMATS", "TrueText", TrueText);
    ini.WriteString("FORMATS", "FalseText", FalseText);
    // Count and the COLUMN_n sections, numbered from 1, are the layout FromText reads back.
    ini.WriteString("COLUMNS", "Count", IntToStr(static_cast<std::uint64_t>(Columns.size())));
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        const std::string section = ColumnSection(static_cast<int>(i + 1));
        ini.WriteString(section, "Field", Columns[i].Field);
        ini.WriteString(section, "Title", Columns[i].Title);
        ini.WriteString(section, "Width", IntToStr(Columns[i].Width));
    }
    TStringList lines;
    ini.GetStrings(lines);
    // The INI lines are built as UTF-8 and converted to Windows-1252 as the last step.
    return Utf8ToCp1252(lines.Text());
}

TExportSpec TExportSpec::FromText(std::string_view bytes)
{
    // The size is checked here too because FromText can be given bytes that did not come from
    // LoadFromFile.
    if (static_cast<std::int64_t>(bytes.size()) > MaxSpecBytes)
        throw EExportSpecError("Exportspezifikation: Datei zu groß");
    TStringList lines;
    lines.SetText(Cp1252ToUtf8(bytes));
    TMemIniFile ini;
    ini.SetStrings(lines);
    // [EXPORT] is the only section that must exist; every key falls back to a default.
    if (!ini.SectionExists("EXPORT"))
        throw EExportSpecError("Exportspezifikation: Abschnitt [EXPORT] fehlt");

    TExportSpec spec;
    spec.Name = ini.ReadString("EXPORT", "Name", "");
    spec.Key = ini.ReadString("EXPORT", "Key", "");
    if (!ExportFormatFromName(ini.ReadString("EXPORT", "Format", "TXT"), spec.Format))
        throw EExportSpecError("Exportspezifikation: unbekanntes Format");
    spec.Append = Flag(ini, "EXPORT", "Append", false);
    // TitleRow defaults to on while Append and FixedWidth default to off.
    spec.TitleRow = Flag(ini, "EXPORT", "TitleRow", true);
    spec.Header = ini.ReadString("EXPORT", "Header", "");
    spec.FieldSeparator = CodesToText(ini.ReadString("EXPORT", "FieldSeparator", "59"), "FieldSeparator");
    spec.RecordSeparator = CodesToText(ini.ReadString("EXPORT", "RecordSeparator", "13,10"), "RecordSeparator");
    spec.Quote = CodesToText(ini.ReadString("EXPORT", "Quote", "34"), "Quote");
    // The quote may be empty (no quoting) or a single ASCII character; nothing longer is accepted.
    if (spec.Quote.size() > 1 || (!spec.Quote.empty() && static_cast<unsigned char>(spec.Quote[0]) >= 0x80))
        throw EExportSpecError("Exportspezifikation: ungültiges Zeichen in Quote");
    spec.FixedWidth = Flag(ini, "EXPORT", "FixedWidth", false);

    // The defaults for the FORMATS keys come from the member initializers of a fresh TExportSpec.
    spec.DateFormat = ini.ReadString("FORMATS", "DateFormat", spec.DateFormat);
    spec.TimeFormat = ini.ReadString("FORMATS", "TimeFormat", spec.TimeFormat);
    spec.DateSeparator = AsciiCode(ini, "DateSeparator", spec.DateSeparator);
    spec.TimeSeparator = AsciiCode(ini, "TimeSeparator", spec.TimeSeparator);
    spec.ThousandSeparator = AsciiCode(ini, "ThousandSeparator", spec.ThousandSeparator);
    spec.DecimalSeparator = AsciiCode(ini, "DecimalSeparator", spec.DecimalSeparator);
    spec.Currency = ini.ReadString("FORMATS", "Currency", spec.Currency);
    spec.TrueText = ini.ReadString("FORMATS", "TrueText", spec.TrueText);
    spec.FalseText = ini.ReadString("FORMATS", "FalseText", spec.FalseText);

    // Count may be 0, which gives a spec without columns.
    const int count = Number(ini, "COLUMNS", "Count", MaxSpecColumns);
    for (int n = 1; n <= count; ++n) {
        const std::string section = ColumnSection(n);
        TExportColumn column;
        column.Field = Trim(ini.ReadString(section, "Field", ""));
        // A column needs a non-blank field name; the title may be empty.
        if (column.Field.empty())
            throw EExportSpecError("Exportspezifikation: Spalte " + IntToStr(n) + " ohne Feld");
        column.Title = ini.ReadString(section, "Title", "");
        column.Width = Number(ini, section, "Width", MaxColumnWidth);
        spec.Columns.push_back(std::move(column));
    }
    return spec;
}

TExportSpec TExportSpec::LoadFromFile(const std::string& fileName)
{
    // A negative size is taken as a missing file, and the size limit is checked before any bytes
    // are read.
    const std::int64_t size = GetFileSize(fileName);
    if (size < 0)
        throw EExportSpecError("Exportspezifikation " + fileName + " fehlt");
    if (size > MaxSpecBytes)
        throw EExportSpecError("Exportspezifikation " + fileName + ": Datei zu groß");
    std::string bytes;
    try {
        bytes = LoadFileBytes(fileName);
    } catch (const Exception& e) {
        // Read errors are re-raised as EExportSpecError with the file name, so callers handle a
        // single error type.
        throw EExportSpecError("Exportspezifikation " + fileName + ": " + e.what());
    }
    return FromText(bytes);
}

void TExportSpec::SaveToFile(const std::string& fileName) const
{
    SaveFileBytes(fileName, ToText());
}

} // namespace platform
