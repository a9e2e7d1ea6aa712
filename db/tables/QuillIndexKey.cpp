/*
 * Orders records by an index's key fields, reading each field from a raw record buffer through the
 * record layout. obKeyField turns one index field into a descriptor: offset, width, type, null
 * bit, case and direction. CompareKeyField applies a descriptor, handling record ids, absent
 * fields, nulls and direction before CompareValues compares by type. TobKeyOrder builds the
 * descriptors once and reuses them across comparisons, while obCompareRecordKeys rebuilds them on
 * each call with the same result. Both stop at the first field that differs.
 */
#include "db/tables/QuillIndexKey.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblStrFunc.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <cstring>
#include <string>

namespace quill {

using namespace platform;

// Field i's flag is bit i % 8 of byte i / 8; for example, i = 10 is bit 2 (mask 4) of byte 1.
void IndexHeaderType::SetAscendingBit(int32_t i, bool on)
{
    uint8_t& byte = AscendingBits[static_cast<size_t>(i / 8)];
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

// Same bit layout as SetAscendingBit.
void IndexHeaderType::SetCaseInsensitiveBit(int32_t i, bool on)
{
    uint8_t& byte = CaseInsensitiveBits[static_cast<size_t>(i / 8)];
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

namespace {

// Only operator< is used, so values of which neither is less than the other compare 0.
template<class T> int32_t Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Counts 2-byte units up to the first unit whose two bytes are both 0, at most width / 2; an odd
// last byte is never read.
int32_t WideLength(const uint8_t* p, int32_t width)
{
    const int32_t units = width / 2;
    for (int32_t i = 0; i < units; ++i)
        if (p[2 * i] == 0 && p[2 * i + 1] == 0)
            return i;
    return units;
}

// Both texts are read as little-endian UTF-16 (low byte first) into strings of their stored
// length, so trailing zero padding takes no part in the comparison.
int32_t CompareWide(const uint8_t* a, const uint8_t* b, int32_t width, bool caseInsensitive)
{
    const int32_t lenA = WideLength(a, width);
    const int32_t lenB = WideLength(b, width);
    std::u16string ta(static_cast<size_t>(lenA), u'\0');
    std::u16string tb(static_cast<size_t>(lenB), u'\0');
    for (int32_t i = 0; i < lenA; ++i)
        ta[static_cast<size_t>(i)] = static_cast<char16_t>(a[2 * i] | a[2 * i + 1] << 8);
    for (int32_t i = 0; i < lenB; ++i)
        tb[static_cast<size_t>(i)] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
    return obWideStrComp(ta.data(), lenA, tb.data(), lenB, caseInsensitive);
}

// A stored time stamp (day number * 86,400,000 + milliseconds) as a date-time value, rounded to
// whole milliseconds first. Before 30 December 1899 the time of day adds to the magnitude.
double StoredToDateTime(double msecs)
{
    // An infinite or NaN stamp becomes 0.
    if (!std::isfinite(msecs))
        return 0;
    // Example: one day past DateDelta plus 43,200,000 ms gives date 1 and the value 1.5; one day
    // before DateDelta plus 21,600,000 ms gives date -1 and -1.25.
    const double total = std::round(msecs);
    const double day = std::floor(total / MSecsPerDay);
    const double time = total - day * MSecsPerDay;
    const double date = day - DateDelta;
    return date >= 0 ? date + time / MSecsPerDay : date - time / MSecsPerDay;
}

} // namespace

int32_t obCompareStoredDateTimes(double a, double b)
{
    const double da = StoredToDateTime(a);
    const double db = StoredToDateTime(b);
    // Values less than 1e-8 of a day apart, under a millisecond, count as equal.
    if (std::fabs(da - db) < 1e-8)
        return 0;
    // On the same day the larger magnitude is the later time on either side of day 0: -1.25 sorts
    // after -1.0, because before day 0 the time of day adds to the magnitude.
    if (std::trunc(da) == std::trunc(db))
        return std::fabs(da) > std::fabs(db) ? 1 : -1;
    return da > db ? 1 : -1;
}

namespace {

// Two stored values of a key field of the type and width, ascending: -1, 0 or 1.
int32_t CompareValues(uint8_t type, int32_t width, const uint8_t* pa, const uint8_t* pb, bool caseInsensitive)
{
    switch (type) {
    case ftString: {
        // A stored text ends at its first zero or fills the field.
        const size_t bound = static_cast<size_t>(width > 0 ? width : 0);
        const auto* ta = reinterpret_cast<const char*>(pa);
        const auto* tb = reinterpret_cast<const char*>(pb);
        const int32_t r = obCollation().TextComp(ta, strnlen(ta, bound), tb, strnlen(tb, bound), caseInsensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case ftWideString: {
        const int32_t r = CompareWide(pa, pb, width, caseInsensitive);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case ftSmallint:
        return Order(obLoadStored<int16_t>(pa), obLoadStored<int16_t>(pb));
    case ftInteger:
        return Order(obLoadStored<int32_t>(pa), obLoadStored<int32_t>(pb));
    case ftWord:
        return Order(obLoadStored<uint16_t>(pa), obLoadStored<uint16_t>(pb));
    case ftBoolean:
        // Any nonzero byte counts as true, and false sorts first; two different nonzero bytes,
        // such as 1 and 2, compare equal.
        if (pa[0] == pb[0])
            return 0;
        return pa[0] == 0 ? -1 : (pb[0] == 0 ? 1 : 0);
    case ftFloat:
    case ftCurrency: {
        // NaN, which no number equals, has one place: before every number. Counted equal to
        // every value, it left the order of the values around it to chance.
        const double x = obLoadStored<double>(pa);
        const double y = obLoadStored<double>(pb);
        const bool nanX = std::isnan(x);
        const bool nanY = std::isnan(y);
        if (nanX || nanY)
            return nanX == nanY ? 0 : (nanX ? -1 : 1);
        // -0.0 and 0.0 compare equal here.
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ftDate:
        // Dates of 1 or less all count as 1, so 0 and -5 compare equal to 1 and to each other.
        return Order(std::max(obLoadStored<int32_t>(pa), 1), std::max(obLoadStored<int32_t>(pb), 1));
    case ftTime:
        return Order(obLoadStored<int32_t>(pa), obLoadStored<int32_t>(pb));
    case ftDateTime:
        return obCompareStoredDateTimes(obLoadStored<double>(pa), obLoadStored<double>(pb));
    case ftLargeint:
        return Order(obLoadStored<int64_t>(pa), obLoadStored<int64_t>(pb));
    default:
        return 0; // BCD and the types no index orders
    }
}

inline int32_t CompareKeyField(const TobKeyField& field, const uint8_t* a, const uint8_t* b)
{
    // The record id is compared as LoadLE32 returns it, with no null check and no descending flip.
    if (field.RecordId)
        return Order(LoadLE32(a + field.Offset), LoadLE32(b + field.Offset));
    // A field the layout lacks adds nothing to the order.
    if (field.Absent)
        return 0;
    const bool nullA = field.NullByte >= 0 && (a[field.NullByte] & field.NullMask) != 0;
    const bool nullB = field.NullByte >= 0 && (b[field.NullByte] & field.NullMask) != 0;
    int32_t r;
    // A null sorts before any value and equals another null; after the descending flip below,
    // nulls come last.
    if (nullA || nullB)
        r = nullA == nullB ? 0 : (nullA ? -1 : 1);
    else if (field.Type == ftInteger) // the most common key field, compared in place
        r = Order(obLoadStored<int32_t>(a + field.Offset), obLoadStored<int32_t>(b + field.Offset));
    else
        r = CompareValues(field.Type, field.Width, a + field.Offset, b + field.Offset, field.CaseInsensitive);
    return field.Descending ? -r : r;
}

// Example with 3 index fields: a fieldCount of 2 gives 2, while -1 or 5 gives all 3.
int32_t KeyFieldCount(const IndexHeaderType& index, int32_t fieldCount)
{
    return fieldCount >= 0 && fieldCount < index.IndexFieldCount ? fieldCount : index.IndexFieldCount;
}

} // namespace

// Compares one field's stored value alone: no null bitmap and no direction apply, and the case
// flag comes from the caller.
int32_t obCompareFieldValues(
    const TobRecordLayout& layout, int32_t fieldNo, const uint8_t* a, const uint8_t* b, bool caseInsensitive)
{
    const int32_t offset = layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    return CompareValues(layout.FieldTypes[static_cast<size_t>(fieldNo)],
        layout.FieldWidths[static_cast<size_t>(fieldNo)], a + offset, b + offset, caseInsensitive);
}

TobKeyField obKeyField(const IndexHeaderType& index, const TobRecordLayout& layout, int32_t i)
{
    TobKeyField field;
    const int32_t fieldNo = index.FieldNumbers[static_cast<size_t>(i)];
    // A negative field number stands for the record id, read as 4 bytes at the layout's IdOffset.
    if (fieldNo < 0) {
        field.RecordId = true;
        field.Offset = layout.IdOffset;
        field.Width = 4;
        return field;
    }
    // A field number beyond the layout gives an Absent descriptor, which compares equal.
    if (fieldNo >= layout.FieldCount()) {
        field.Absent = true;
        return field;
    }
    field.Offset = layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    field.Width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    field.Type = layout.FieldTypes[static_cast<size_t>(fieldNo)];
    // A field outside the layout's null bitmap gets no null byte or mask from here.
    if (fieldNo / 8 < layout.BitmapBytes) {
        field.NullByte = layout.BitmapOffset + fieldNo / 8;
        field.NullMask = static_cast<uint8_t>(1u << (fieldNo % 8));
    }
    field.CaseInsensitive = index.CaseInsensitive(i);
    field.Descending = index.Descending(i);
    return field;
}

TobKeyOrder::TobKeyOrder(const IndexHeaderType& index, const TobRecordLayout& layout, int32_t fieldCount)
    : FCount(KeyFieldCount(index, fieldCount))
{
    TobKeyField* fields = FInline;
    // Up to InlineFields descriptors live in FInline inside the object; more go into FMore, and
    // FFields then points at FMore's storage, which Compare reads.
    if (FCount > InlineFields) {
        FMore.resize(static_cast<size_t>(FCount));
        fields = FMore.data();
        FFields = fields;
    }
    for (int32_t i = 0; i < FCount; ++i)
        fields[i] = obKeyField(index, layout, i);
}

int32_t TobKeyOrder::Compare(const uint8_t* a, const uint8_t* b) const
{
    // Fields are compared in index order and the first nonzero result decides, so later fields
    // only break ties.
    for (int32_t i = 0; i < FCount; ++i)
        if (const int32_t r = CompareKeyField(FFields[i], a, b); r != 0)
            return r;
    return 0;
}

int32_t obCompareRecordKeys(const IndexHeaderType& index, const TobRecordLayout& layout, const uint8_t* a,
    const uint8_t* b, int32_t fieldCount)
{
    // Gives the same result as TobKeyOrder::Compare, but rebuilds each field's descriptor at every
    // step instead of keeping them.
    const int32_t count = KeyFieldCount(index, fieldCount);
    for (int32_t i = 0; i < count; ++i)
        if (const int32_t r = CompareKeyField(obKeyField(index, layout, i), a, b); r != 0)
            return r;
    return 0;
}

} // namespace quill
