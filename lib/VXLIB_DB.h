#pragma once
// Moving dataset rows between the database and INI-style text: snapshot files of whole tables
// (written beside every order, read back when an order is re-archived), single rows kept in a
// section of the settings file (the default values of new rows), and row copies between two
// datasets.
//
// Snapshot file: Windows-1252 text, CR LF line ends, no empty lines. For each row, numbered
// from 0, a section line "[RECORD_nnnn]" (at least four digits: RECORD_0000 ... RECORD_9999,
// RECORD_10000 ...), then one line field name + "=" + value per exported field, in the
// dataset's field order. Boolean and auto-increment fields and every type from graphic on
// (graphic, formatted memo, wide string, large integer ...) are left out. A value is the
// field's text (numbers with the current decimal separator, dates in the short date and long
// time formats, empty for NULL; BLOB and byte fields as their bytes). A memo is one line: each
// of its lines in double quotes, a quote inside doubled, joined by commas ("erste","zweite");
// an empty memo gives an empty value.
//
// The file is read with the rules of the system's private-profile reader: section and key
// names without regard to case, a section exists when it holds a key, a value is trimmed, loses
// one pair of enclosing quotes and is cut after SnapshotValueLimit characters. So that every
// value reads back as written, the writer puts a value into double quotes when it has blanks
// or control characters at either end or is itself enclosed in quotes, and refuses to write a
// file at all when a value holds a line break or is longer than the reader takes (memos, which
// are read as written, excepted).
#include "platform/db/DataSet.h"
#include "platform/rtl/IniFile.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vxlib {

// Characters of a value that the snapshot reader takes.
inline constexpr int SnapshotValueLimit = 2047;
// The largest snapshot file that is read.
inline constexpr std::int64_t MaxSnapshotBytes = std::int64_t {256} << 20;

// The bytes of a snapshot file, read bounded: only a regular file (a link is followed to one)
// of at most MaxSnapshotBytes, opened without waiting (a FIFO or device in its place is refused,
// never read). Raises platform::EFOpenError or platform::EReadError saying why.
std::string ReadSnapshotBytes(const std::string& fileName);

// A snapshot read from its bytes (Windows-1252) with the reader's rules above, as the import
// reads it; it is never written.
class TSnapshotIni : public platform::TIniFile {
public:
    explicit TSnapshotIni(std::string_view bytes);

protected:
    void Changed() override { }
};

// "RECORD_" and the row number with at least four digits.
std::string RecordSectionName(int row);

// Writes the rows of the table as a snapshot file, replacing it: from the first row to the end
// (the cursor then stands at the end), or with currentOnly only the current row (the cursor
// stays). A field is left out when its upper-cased name occurs within the upper-cased skipText
// ("pakey" leaves out PAKEY, PA and KEY). With oemConvert the values but memos are converted
// from the OEM to the ANSI character set first. The existing file of that name (found without
// regard to case) is replaced as a whole or not at all. Returns the number of rows written, or
// -1 when nothing could be written (a value the format cannot carry, a row that cannot be read,
// a file that cannot be written); an empty dataset writes an empty file and returns 0.
int ExportRecordsToIni(platform::TDataSet& table, const std::string& fileName, const std::string& skipText,
    bool currentOnly, bool oemConvert);

// The text ExportRecordsToIni writes for the table's current row as record number `row`
// ("[RECORD_nnnn]" and its lines); appended to a snapshot of `row` records it gives the file
// that a whole export with this row last would write. Raises where ExportRecordsToIni fails.
std::string SnapshotRecordText(platform::TDataSet& table, int row, const std::string& skipText, bool oemConvert);

// Inserts one row into the table for each section RECORD_0000, RECORD_0001 ... of the snapshot
// file (found without regard to case), as long as the next section exists, and posts it. Each
// field takes the text of its key when that text is not empty (with oemConvert converted from
// ANSI to OEM, memos excepted, undoing the export's conversion); a field whose upper-cased name
// equals the upper-cased fieldName takes fieldValue instead (unconverted). A field that refuses its text is
// left as the dataset gives it to new rows. Returns the number of rows inserted; a failing post raises (the
// rows before stay). A missing file inserts nothing; a file that exists but cannot be read raises, and so
// does anything ReadSnapshotBytes refuses.
int ImportRecordsFromIni(platform::TDataSet& table, const std::string& fileName, const std::string& fieldName,
    const std::string& fieldValue, bool oemConvert);

// Sets the fields of the table's current row (in edit or insert state) from a section of the
// settings file, by type: text, date, BLOB and memo fields from IniReadString with their
// current text as the default, integer and byte fields from IniReadInteger (default 0), float
// fields from IniReadFloat (default 0); other fields stay. Missing keys are written into the
// settings file with those defaults. Raises when a field cannot take its value.
void LoadRecordFromIni(platform::TDataSet& table, const std::string& section);

// Writes the fields of the dataset's current row into a section of the settings file, one key
// per field the snapshot export would write; an empty integer or byte field as "0". A memo
// with line breaks (or enclosing quotes or blanks) is written in the snapshot's quoted form,
// which LoadRecordFromIni reads back. A value the settings file cannot hold (a character
// without a Windows-1252 form, a line break) raises EConvertError naming its field before any
// key is written. The keys are written in one write of the file; false when it could not be
// written, and then none of them is stored (see IniWriteString).
bool SaveRecordToIni(platform::TDataSet& dataSet, const std::string& section);

// Copies the current row of source into dest: appends a row to dest (append) or edits dest's
// current row, sets every field of dest whose name (without regard to case) is that of a
// non-calculated source field from the source field's text, or, when it refuses the text, by
// assigning the source field (BLOB contents); a field that refuses both keeps its value. Posts
// dest when post is set. Nothing happens when source has no fields.
void CopyRecord(platform::TDataSet& source, platform::TDataSet& dest, bool post, bool append);

} // namespace vxlib
