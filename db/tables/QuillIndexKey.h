#pragma once
// Index definitions and the order of index keys: how two records compare under an index.
//
// One comparison serves everything that orders records by an index: building an index, the
// upkeep of the index arrays when records are added, changed and deleted, the position
// searches, key searches, ranges and Locate of the datasets. They must agree exactly, or the
// binary searches go wrong.
//
// The key fields are visited in index order and the first on which two records differ decides;
// when all are equal the records are equal (no tie-break). The record id (field number -1)
// compares as an unsigned 32-bit number, always ascending. Other fields: NULL comes before any
// value, both NULL are equal; then by type (strings through the engine's collation, numbers in
// their width, floats with NaN equal to anything, date-times to the millisecond, BCD never
// ordering); a descending field reverses its outcome.
//
// The comparison is not a strict weak order (a NaN is equal to every value, date-times within
// 1e-8 are equal): never hand it to std::sort.
#include "db/tables/QuillTableFormat.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quill {

// Bits of the index options byte (TIndexOptions).
constexpr uint8_t ixPrimaryBit = 1;
constexpr uint8_t ixUniqueBit = 2;
constexpr uint8_t ixDescendingBit = 4;
constexpr uint8_t ixCaseInsensitiveBit = 8;
constexpr uint8_t ixExpressionBit = 16;
constexpr uint8_t ixNonMaintainedBit = 32;

// An index definition (IndexHeaderType). The name is Windows-1252.
struct IndexHeaderType {
    std::string Name;
    int32_t IndexFieldCount = 0;
    std::vector<int32_t> FieldNumbers; // -1: the record id
    std::vector<uint8_t> AscendingBits; // bit i set: key field i ascending
    std::vector<uint8_t> CaseInsensitiveBits; // bit i set: key field i ignores case
    uint8_t CaseInsensitiveAll = 0;
    uint8_t DescendingAll = 0;
    uint8_t Options = 0;

    static int32_t BitmapBytes(int32_t fieldCount) { return (fieldCount + 7) / 8; }
    bool AscendingBit(int32_t i) const { return (AscendingBits[static_cast<size_t>(i / 8)] >> (i % 8)) & 1; }
    bool CaseInsensitiveBit(int32_t i) const
    {
        return (CaseInsensitiveBits[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
    }
    void SetAscendingBit(int32_t i, bool on);
    void SetCaseInsensitiveBit(int32_t i, bool on);
    // The direction and case rule the comparison applies to key field i.
    bool Descending(int32_t i) const { return !AscendingBit(i) || DescendingAll != 0; }
    bool CaseInsensitive(int32_t i) const { return CaseInsensitiveBit(i) || CaseInsensitiveAll != 0; }
};

// One key field of an index as a comparison reads it from a record.
struct TobKeyField {
    int32_t Offset = 0; // of the value in the record (of the record id for the record id)
    int32_t Width = 0;
    int32_t NullByte = -1; // the byte of its NULL flag; -1: never NULL
    uint8_t NullMask = 0;
    uint8_t Type = 0;
    bool RecordId = false; // unsigned, always ascending, never NULL
    bool Absent = false; // a field number the layout does not have: always equal
    bool CaseInsensitive = false;
    bool Descending = false;
};

// Key field i of the index in the layout.
TobKeyField obKeyField(const IndexHeaderType& index, const TobRecordLayout& layout, int32_t i);

// The order of obCompareRecordKeys with each key field's place, width and rule looked up once:
// for the many comparisons of one search under one index and layout.
class TobKeyOrder {
public:
    TobKeyOrder(const IndexHeaderType& index, const TobRecordLayout& layout, int32_t fieldCount = -1);
    TobKeyOrder(const TobKeyOrder&) = delete;
    TobKeyOrder& operator=(const TobKeyOrder&) = delete;

    int32_t Compare(const uint8_t* a, const uint8_t* b) const;
    // The first key field, where a comparison starts reading; nullptr for a key of no fields.
    const TobKeyField* First() const { return FCount > 0 ? FFields : nullptr; }

private:
    static constexpr int32_t InlineFields = 4;
    TobKeyField FInline[InlineFields];
    std::vector<TobKeyField> FMore;
    const TobKeyField* FFields = FInline;
    int32_t FCount = 0;
};

// Compares record a with record b under the index: negative when a comes first, 0 when equal,
// positive when a comes after b. fieldCount limits the comparison to the first key fields (a
// key search with fewer fields); -1 takes all. Records are in the table's record layout; field
// values are read within their widths only.
int32_t obCompareRecordKeys(const IndexHeaderType& index, const TobRecordLayout& layout, const uint8_t* a,
    const uint8_t* b, int32_t fieldCount = -1);

// Compares one field value of two records as a key field (ascending, the given case rule).
int32_t obCompareFieldValues(const TobRecordLayout& layout, int32_t fieldNo, const uint8_t* a, const uint8_t* b,
    bool caseInsensitive);

// Date-time key order of two stored time stamps (milliseconds, as a record holds them).
int32_t obCompareStoredDateTimes(double a, double b);

} // namespace quill
