/*
 * Builds and checks the on-disk form of a table: the table and field header bytes, the record
 * layout that follows from the field headers, and the version tests that choose between the
 * current and the narrow layout. obComputeRecordLayout turns the field headers into offsets using
 * each field's stored Width, which obFieldWidth derives from a field type and size. The remaining
 * helpers split and de-duplicate field-name lists and raise the engine's damaged-table error.
 */
#include "db/tables/QuillTableFormat.h"

#include "db/storage/QTblByteOrder.h"
#include "platform/db/DBTypes.h"
#include "platform/db/FieldDefs.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quill {

using namespace platform;

void obTableCorrupted(std::string_view tableName, std::string_view what)
{
    // The name is converted from Windows-1252 to UTF-8 because headers hold names as Windows-1252
    // bytes.
    throw QTblException::WithText(obTableCorruptedError,
        "Table '" + Cp1252ToUtf8(tableName) + "' is corrupted: " + std::string(what));
}

void obTableError(std::string_view text)
{
    throw QTblException::WithText(obTableCorruptedError, text);
}

bool obNarrowLayout(double version)
{
    // The bound sits just under 4.5, so a stored 4.499 reads as narrow and 4.5 as current.
    return version < 4.4995;
}

bool obIndexOptionsStored(double version)
{
    return version + 0.001 > 2.2;
}

bool obReservedBeforeVersion(double version)
{
    return version < 4.4895;
}

int32_t obTableHeaderSize(double version)
{
    // Current layout is 284 bytes; narrow is 56 below 4.4895 and 52 from there to 4.499, because
    // the four reserved bytes are gone.
    if (!obNarrowLayout(version))
        return TableHeaderSize;
    return obReservedBeforeVersion(version) ? OldTableHeaderSize : OldTableHeaderSize - 4;
}

int32_t obFieldHeaderSize(double version)
{
    return obNarrowLayout(version) ? OldFieldHeaderSize : FieldHeaderSize;
}

int32_t obNextChangeCounter(int32_t counter) noexcept
{
    // The increment is done unsigned so that INT32_MAX wraps to INT32_MIN without overflow; -2
    // steps to the stale mark -1, which is replaced by 0.
    const auto next = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    return next == StaleChangeCounter ? 0 : next;
}

std::string obReadShortString(const uint8_t* p, int32_t width, bool& ok)
{
    // ok is only ever cleared, never set, so the caller starts it true. With width 24 and a length
    // byte of 30, ok becomes false and 23 characters are read; the max guards a width of 0 or
    // less.
    int32_t length = p[0];
    if (length > width - 1) {
        ok = false;
        length = width - 1;
    }
    return std::string(reinterpret_cast<const char*>(p + 1), static_cast<size_t>(std::max(length, 0)));
}

void obWriteShortString(uint8_t* p, int32_t width, std::string_view text)
{
    // The length must fit one byte and leave the length byte room in the slot; bytes past the text
    // keep what the buffer held, and both encoders zero-fill.
    const size_t length = std::min<size_t>(text.size(), static_cast<size_t>(std::min(width - 1, 255)));
    p[0] = static_cast<uint8_t>(length);
    std::memcpy(p + 1, text.data(), length);
}

namespace {

void StoreDouble(uint8_t* p, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    StoreLE64(p, bits);
}

} // namespace

// The check takes the last 18 bytes of the 256-byte name slot, so the name and its length byte may
// use at most 237 of them.
bool obHeaderHoldsPasswordCheck(const TableHeaderType& header)
{
    return !obNarrowLayout(header.Version) && header.IdFieldName.size() <= MaxCheckedIdNameLength;
}

std::vector<uint8_t> obEncodeTableHeader(const TableHeaderType& header, std::string_view check)
{
    const bool narrow = obNarrowLayout(header.Version);
    const int32_t nameWidth = narrow ? OldTableNameWidth : NameWidth;
    std::vector<uint8_t> out(static_cast<size_t>(obTableHeaderSize(header.Version)), 0);
    uint8_t* p = out.data();
    StoreLE32(p, static_cast<uint32_t>(header.LastRecordId));
    obWriteShortString(p + 4, nameWidth, header.IdFieldName);
    // A check of any other length is silently left out. In the current layout it lands at offsets
    // 242 to 259.
    if (check.size() == PasswordCheckSize && obHeaderHoldsPasswordCheck(header))
        std::memcpy(p + 4 + nameWidth - check.size(), check.data(), check.size());
    // Current offsets are: counts at 260 and 264, Version at 268, the three flag bytes at 276 to
    // 278, the counter's low byte at 279 and the full counter at 280, for 284 bytes in all.
    int32_t at = 4 + nameWidth;
    StoreLE32(p + at, static_cast<uint32_t>(header.FieldCount));
    StoreLE32(p + at + 4, static_cast<uint32_t>(header.RecordCount));
    at += 8;
    if (obReservedBeforeVersion(header.Version) && narrow)
        at += 4;
    StoreDouble(p + at, header.Version);
    at += 8;
    p[at] = header.IdMode;
    p[at + 1] = header.BLOBCompression;
    p[at + 2] = header.Encrypted;
    p[at + 3] = static_cast<uint8_t>(header.ChangeCounter);
    StoreLE32(p + at + 4, static_cast<uint32_t>(header.ChangeCounter));
    return out;
}

std::vector<uint8_t> obEncodeFieldHeader(const FieldHeaderType& field, double version)
{
    const bool narrow = obNarrowLayout(version);
    const int32_t nameWidth = narrow ? OldFieldNameWidth : NameWidth;
    std::vector<uint8_t> out(static_cast<size_t>(obFieldHeaderSize(version)), 0);
    obWriteShortString(out.data(), nameWidth, field.Name);
    out[static_cast<size_t>(nameWidth)] = field.FieldType;
    // Two bytes after the type stay zero. In the current layout the width sits at 259 and Required
    // at 263, inside 267 bytes; in the narrow one they sit at 24 and 28, inside 32.
    StoreLE32(out.data() + nameWidth + 3, static_cast<uint32_t>(field.Width));
    out[static_cast<size_t>(nameWidth + 7)] = field.Required;
    return out;
}

int32_t TobRecordLayout::RecordId(const uint8_t* record) const
{
    return static_cast<int32_t>(LoadLE32(record + IdOffset));
}

void TobRecordLayout::SetRecordId(uint8_t* record, int32_t id) const
{
    StoreLE32(record + IdOffset, static_cast<uint32_t>(id));
}

TobRecordLayout obComputeRecordLayout(const std::vector<FieldHeaderType>& fields, double version)
{
    TobRecordLayout layout;
    int64_t offset = 0;
    for (const FieldHeaderType& field : fields) {
        layout.FieldOffsets.push_back(static_cast<int32_t>(offset));
        layout.FieldWidths.push_back(field.Width);
        layout.FieldTypes.push_back(field.FieldType);
        offset += field.Width;
        // The clamp keeps the running sum far from int32 overflow even for huge stored widths, so
        // a corrupt header still yields a size the caller can reject.
        offset = std::min<int64_t>(offset, MaxRecordSize + 1); // the caller refuses larger
        if (obIsBLOBFieldType(field.FieldType))
            layout.HasBLOBFields = true;
    }
    const auto fieldCount = static_cast<int32_t>(fields.size());
    layout.DataSize = static_cast<int32_t>(offset);
    // Example: a String of size 10 (width 11) and an Integer give offsets 0 and 11, DataSize 15,
    // one bitmap byte, IdOffset 15, BitmapOffset 19, CRCOffset 20 and RecordSize 15 + max(18, 32)
    // = 47.
    layout.BitmapBytes = version < 1.2395 ? 8 : (fieldCount + 7) / 8;
    layout.IdOffset = layout.DataSize;
    layout.BitmapOffset = layout.DataSize + 4;
    layout.CRCOffset = layout.BitmapOffset + layout.BitmapBytes;
    layout.RecordSize = layout.DataSize + std::max(layout.BitmapBytes + 17, MinRecordTail);
    layout.HeaderSize = obTableHeaderSize(version) + static_cast<int64_t>(obFieldHeaderSize(version)) * fieldCount;
    return layout;
}

int64_t obFieldWidth(uint8_t fieldType, int32_t size)
{
    switch (fieldType) {
    case ftString:
        // The extra byte holds the zero terminator that TobStoredText looks for.
        return int64_t {size} + 1;
    case ftSmallint:
    case ftWord:
    case ftBoolean:
        return 2;
    case ftInteger:
        return 4;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftLargeint:
        return 8;
    case ftBytes:
        return size;
    case ftBlob:
    case ftMemo:
    case ftGraphic:
    case ftFmtMemo:
        return 0;
    case ftWideString:
        return int64_t {size} + 2;
    default:
        return -1;
    }
}

bool obIsEmptyStoredDate(uint8_t fieldType, const uint8_t* data) noexcept
{
    if (fieldType == ftDate) {
        int32_t day;
        std::memcpy(&day, data, 4);
        return day == 0;
    }
    if (fieldType != ftDateTime)
        return false;
    double msecs;
    std::memcpy(&msecs, data, 8);
    if (!std::isfinite(msecs))
        return true;
    // The value counts milliseconds: 43200000 gives 0.5 days, which floors to 0 and reads as
    // empty, while -1 floors to -1 and does not.
    return std::floor(std::round(msecs) / 86400000.0) == 0;
}

bool obIsBLOBFieldType(uint8_t fieldType) noexcept
{
    // This is a range test, so every type code from ftBlob to ftFmtMemo counts as a BLOB.
    return fieldType >= ftBlob && fieldType <= ftFmtMemo;
}

bool obIsIndexableFieldType(uint8_t fieldType) noexcept
{
    return (fieldType >= ftString && fieldType <= ftDateTime) || fieldType == ftWideString
        || fieldType == ftLargeint;
}

int32_t obSplitFieldList(std::string_view text, std::vector<std::string>& list)
{
    // The words are appended: the list keeps what it held.
    const size_t before = list.size();
    if (text.empty())
        return 0;
    size_t start = 0;
    // Traces: "A;;B" gives A and B, ",A" gives an empty piece and A, and "A," gives only A because
    // a trailing separator run ends the loop.
    while (start <= text.size()) {
        size_t end = text.find_first_of(",;", start);
        if (end == std::string_view::npos)
            end = text.size();
        list.push_back(Trim(text.substr(start, end - start)));
        if (end == text.size())
            break;
        start = text.find_first_not_of(",;", end);
        if (start == std::string_view::npos)
            break;
    }
    return static_cast<int32_t>(list.size() - before);
}

std::string obNameWithSuffix(const std::string& name, const std::string& suffix)
{
    constexpr size_t maxFieldNameLength = 253;
    const size_t suffixLength = std::min(platform::CharCount(suffix), maxFieldNameLength);
    // Example: a 253-character name with "_2" keeps its first 251 characters. Lengths are in
    // characters as CharCount counts them.
    return platform::CharCopy(name, 0, maxFieldNameLength - suffixLength) + suffix;
}

std::vector<std::string> obUniqueNames(const std::vector<std::string>& names)
{
    std::vector<std::string> unique;
    unique.reserve(names.size());
    const auto among = [](const std::vector<std::string>& list, const std::string& name) {
        return std::any_of(
            list.begin(), list.end(), [&](const std::string& other) { return platform::AnsiSameText(other, name); });
    };
    for (const std::string& name : names) {
        std::string candidate = name;
        // The names check is skipped at k = 1 because the unchanged name is always in its own
        // list. Example: ["A","a","A_1"] gives A, a_2 and A_1, since "a_1" would take the later
        // "A_1".
        for (int k = 1; among(unique, candidate) || (k > 1 && among(names, candidate)); ++k)
            candidate = obNameWithSuffix(name, "_" + std::to_string(k));
        unique.push_back(candidate);
    }
    return unique;
}

bool obIndexUsesDroppedField(
    std::string_view indexFields, const platform::TFieldDefs& before, const platform::TFieldDefs& after)
{
    std::vector<std::string> fields;
    obSplitFieldList(indexFields, fields);
    return std::any_of(fields.begin(), fields.end(),
        [&](const std::string& field) { return before.IndexOf(field) >= 0 && after.IndexOf(field) < 0; });
}

} // namespace quill
