#pragma once
// Export specifications: which columns of a dataset go into a file, in which format (text,
// CSV, HTML, XML, Excel) and with which separators and value texts. A specification is kept in
// a file of its own (".sme"), an INI-style Windows-1252 text:
//
//   [EXPORT]
//   Name=Export txt Auftrag            description
//   Key=...                            the caller's tag, kept as it is
//   Format=TXT                         TXT, CSV, HTM, XML or XLS
//   Append=0                           1: add to the file instead of replacing it
//   TitleRow=1                         a row of column titles before the rows
//   Header=[AUFTRAG]                   a line before the block (empty: none)
//   FieldSeparator=59                  character codes (Windows-1252), comma separated
//   RecordSeparator=13,10
//   Quote=34                           CSV quote character (empty: none)
//   FixedWidth=0                       text: columns padded to their widths, no separators
//   [FORMATS]
//   DateFormat=d/m/yy                  date and time patterns ("/" and ":" stand for the
//   TimeFormat=hh:nn:ss                separators below)
//   DateSeparator=46  TimeSeparator=58  ThousandSeparator=46  DecimalSeparator=44
//   Currency=DM  TrueText=Wahr  FalseText=Falsch
//   [COLUMNS]
//   Count=2                            no columns: every field of the dataset
//   [COLUMN_1]
//   Field=PruefauftragsID  Title=Prüfauftrag  Width=40
//
// Reading is bounded: a file larger than MaxSpecBytes, more than MaxSpecColumns columns, a
// width above MaxColumnWidth, an unknown format or a separator that is no list of codes from 1 to
// 255 refuse the file (EExportSpecError); nothing of the caller's specification changes then.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

namespace platform {

class EExportSpecError : public Exception {
public:
    using Exception::Exception;
};

enum class TExportFormat { Text, CSV, HTML, XML, Excel };

// "TXT", "CSV", "HTM", "XML", "XLS"; the file's extension with a dot in front.
std::string_view ExportFormatName(TExportFormat format) noexcept;
// The format of a name (without regard to case); false for an unknown name.
bool ExportFormatFromName(std::string_view name, TExportFormat& format) noexcept;

inline constexpr std::int64_t MaxSpecBytes = 1 << 20;
inline constexpr int MaxSpecColumns = 1024;
inline constexpr int MaxColumnWidth = 4096;

struct TExportColumn {
    std::string Field; // field of the dataset
    std::string Title; // column title (empty: the field's name)
    int Width = 0; // characters in fixed-width text (0: the wider of title and field width)
};

class TExportSpec {
public:
    std::string Name;
    std::string Key;
    TExportFormat Format = TExportFormat::Text;
    bool Append = false;
    bool TitleRow = true;
    std::string Header;
    std::string FieldSeparator = ";";
    std::string RecordSeparator = "\r\n";
    std::string Quote = "\"";
    bool FixedWidth = false;

    std::string DateFormat = "d/m/yy";
    std::string TimeFormat = "hh:nn:ss";
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char ThousandSeparator = '.';
    char DecimalSeparator = ',';
    std::string Currency = "DM";
    std::string TrueText = "Wahr";
    std::string FalseText = "Falsch";

    std::vector<TExportColumn> Columns;

    // The text of a specification file, and the reverse. FromText raises EExportSpecError.
    std::string ToText() const;
    static TExportSpec FromText(std::string_view bytes);
    // Files: LoadFromFile raises EExportSpecError (also for a missing or unreadable file);
    // SaveToFile replaces the file crash-safely and raises the file layer's errors.
    static TExportSpec LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;
};

} // namespace platform
