#pragma once
// The byte layout of a table's inner files and the record layout derived from it.
//
//   <table>.dat  table header, one field header per stored field, then the records, all of one
//                fixed length, back to back (record n at HeaderSize + n * RecordSize)
//   <table>.idx  index definitions and one record-number array per index, in key order
//   <table>.bif  the BLOB map: int32 plain size, then the map compressed with zlib (mode 1)
//   <table>.bdf  BLOB values in blocks of BlockSize bytes
//
// Integers are little-endian, doubles IEEE 754 little-endian. A short string is a length byte
// followed by that many Windows-1252 characters, padded with zeros to its width. Every reader
// here checks sizes and counts against the bytes it has and raises the engine's error for a
// damaged file (obTableCorrupted); nothing reads past its buffer.
#include "db/storage/QTblConst.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class TFieldDefs;
}

namespace quill {

// Version of the tables this engine writes.
constexpr double CurrentTableVersion = 4.5;

// How the record id shows to the dataset layer.
constexpr uint8_t IdModeExposed = 0xF0; // an auto-increment field of the definition
constexpr uint8_t IdModeHidden = 0xFC; // generated name, not shown

// Sizes of the current and the narrow (version 4.499 and below) layouts.
constexpr int32_t TableHeaderSize = 284;
constexpr int32_t OldTableHeaderSize = 56;
constexpr int32_t FieldHeaderSize = 267;
constexpr int32_t OldFieldHeaderSize = 32;
constexpr int32_t NameWidth = 256;
constexpr int32_t OldTableNameWidth = 24;
constexpr int32_t OldFieldNameWidth = 21;
// Record tail: id, null bitmap, check text, padding; never fewer than this many bytes.
constexpr int32_t MinRecordTail = 32;
constexpr int32_t CRCTextSize = 13;
// Largest record this engine opens (a sane table stays far below).
constexpr int32_t MaxRecordSize = 1 << 20;
// Largest BLOB block this engine reads.
constexpr int32_t MaxBLOBBlockSize = 1 << 24;

// Native error of every damaged-table error: the text says what is damaged.
constexpr int32_t obTableCorruptedError = 4;
// A QTblException for a damaged or unreadable table file: "Table '<name>' is corrupted: <what>".
[[noreturn]] void obTableCorrupted(std::string_view tableName, std::string_view what);
// The engine's error with a text of its own (native code obTableCorruptedError).
[[noreturn]] void obTableError(std::string_view text);

// The table header (in memory: names are Windows-1252 bytes).
struct TableHeaderType {
    int32_t LastRecordId = 0;
    std::string IdFieldName;
    int32_t FieldCount = 0;
    int32_t RecordCount = 0;
    double Version = CurrentTableVersion;
    uint8_t IdMode = IdModeHidden;
    uint8_t BLOBCompression = 0;
    uint8_t Encrypted = 0;
    int32_t ChangeCounter = 0;
};

// One stored field.
struct FieldHeaderType {
    std::string Name;
    uint8_t FieldType = 0;
    int32_t Width = 0;
    uint8_t Required = 0;

    bool operator==(const FieldHeaderType&) const = default;
};

// The counter of the index file that marks its arrays as no longer matching the records.
constexpr int32_t StaleChangeCounter = -1;
// The change counter after one more change: past the end of its range it goes on from the
// lowest value, and it never takes the stale mark.
int32_t obNextChangeCounter(int32_t counter) noexcept;

// Name widths and header sizes by table version.
bool obNarrowLayout(double version); // 4.499 and below: names of 24 and 21 bytes
bool obReservedBeforeVersion(double version); // below 4.49: four bytes before Version
// Above 2.199: index headers in <table>.idx end with the Options byte. Tables without it are
// converted when they are opened, since the index file is always written with it.
bool obIndexOptionsStored(double version);
int32_t obTableHeaderSize(double version);
int32_t obFieldHeaderSize(double version);

// The password check value of an enciphered table lies in the last bytes of the id field name's
// slot (current layout only), behind a name of at most MaxCheckedIdNameLength characters. An
// enciphered table is made only with a name that leaves it room.
constexpr size_t PasswordCheckSize = 18;
constexpr size_t MaxCheckedIdNameLength = NameWidth - 1 - PasswordCheckSize;
bool obHeaderHoldsPasswordCheck(const TableHeaderType& header);

// Encodes the table header (current or old layout by its version). check, when not empty, is
// the password check value kept in the padding of the id field name.
std::vector<uint8_t> obEncodeTableHeader(const TableHeaderType& header, std::string_view check = {});
std::vector<uint8_t> obEncodeFieldHeader(const FieldHeaderType& field, double version);

// A short string of the given width at p (width bytes available); ok is cleared when the length
// byte does not fit the width (the text is then cut to the width).
std::string obReadShortString(const uint8_t* p, int32_t width, bool& ok);
void obWriteShortString(uint8_t* p, int32_t width, std::string_view text);

// The record layout of a table.
struct TobRecordLayout {
    std::vector<int32_t> FieldOffsets;
    std::vector<int32_t> FieldWidths;
    std::vector<uint8_t> FieldTypes;
    int32_t DataSize = 0; // D: the field values
    int32_t BitmapBytes = 0; // B
    int32_t IdOffset = 0; // D
    int32_t BitmapOffset = 0; // D + 4
    int32_t CRCOffset = 0; // D + 4 + B
    int32_t RecordSize = 0; // D + max(B + 17, 32)
    int64_t HeaderSize = 0; // offset of record 0
    bool HasBLOBFields = false;

    int32_t FieldCount() const noexcept { return static_cast<int32_t>(FieldTypes.size()); }
    int32_t RecordId(const uint8_t* record) const;
    void SetRecordId(uint8_t* record, int32_t id) const;
    bool IsNull(const uint8_t* record, int32_t fieldNo) const
    {
        return fieldNo >= 0 && fieldNo / 8 < BitmapBytes && ((record[BitmapOffset + fieldNo / 8] >> (fieldNo % 8)) & 1);
    }
    void SetNull(uint8_t* record, int32_t fieldNo, bool isNull) const
    {
        if (fieldNo < 0 || fieldNo / 8 >= BitmapBytes)
            return;
        uint8_t& byte = record[BitmapOffset + fieldNo / 8];
        const auto bit = static_cast<uint8_t>(1u << (fieldNo % 8));
        byte = isNull ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
    }
};

// Computes the layout of the fields in order (version below 1.24: 8 bitmap bytes).
TobRecordLayout obComputeRecordLayout(const std::vector<FieldHeaderType>& fields, double version);

// Record width of a field type of a definition (string size + 1 and so on, in 64 bits: a size
// at the end of an integer gives a width beyond it); -1 for a type a table cannot store. BLOB
// types take 0.
int64_t obFieldWidth(uint8_t fieldType, int32_t size);
bool obIsBLOBFieldType(uint8_t fieldType) noexcept;
// A stored Date of day 0, or a stored DateTime without a date part (or not a finite number):
// such a value reads as NULL although its null flag is clear. False for every other type.
bool obIsEmptyStoredDate(uint8_t fieldType, const uint8_t* data) noexcept;
// A value of a field's native type where a record holds it (any alignment).
template<class T> T obLoadStored(const uint8_t* p) noexcept
{
    T value;
    std::memcpy(&value, p, sizeof(T));
    return value;
}
// The zero-terminated text of a String field: the bytes up to the first zero within the width.
// A value without a terminator (a damaged record) is copied, so that nothing reads past the
// field.
class TobStoredText {
public:
    TobStoredText(const uint8_t* p, int32_t width)
    {
        if (width > 0 && std::memchr(p, 0, static_cast<size_t>(width))) {
            FText = reinterpret_cast<const char*>(p);
        } else {
            FCopy.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(width > 0 ? width : 0));
            FText = FCopy.c_str();
        }
    }
    const char* Text() const noexcept { return FText; }

private:
    const char* FText;
    std::string FCopy;
};
// ftString to ftDateTime, ftWideString and ftLargeint.
bool obIsIndexableFieldType(uint8_t fieldType) noexcept;

// The pieces of a text between "," and ";" (a run of separators counts as one; a leading
// separator gives an empty first piece), each trimmed and appended to the list; returns the
// number appended.
int32_t obSplitFieldList(std::string_view text, std::vector<std::string>& list);

// A field's name with a suffix behind it (that makes it one of its own), its end giving way to
// the suffix where the whole would be longer than a field's name may be (253 characters).
std::string obNameWithSuffix(const std::string& name, const std::string& suffix);

// The names, each one of its own (case aside): a name an earlier one has gets "_1", "_2" ...
// behind it, skipping every name the list itself gives, so a later name keeps its own and finds
// its field, and every name made before.
std::vector<std::string> obUniqueNames(const std::vector<std::string>& names);

// True when an index's field list names a field of the old definitions that the new ones no
// longer have (names the old ones lack, the record id's among them, count as kept).
bool obIndexUsesDroppedField(
    std::string_view indexFields, const platform::TFieldDefs& before, const platform::TFieldDefs& after);

} // namespace quill
