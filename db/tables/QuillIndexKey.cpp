#include "db/tables/QuillIndexKey.h"

#include "db/storage/QTblByteOrder.h"
#include "db/storage/QTblStrFunc.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace quill {

using namespace platform;

void IndexHeaderType::SetAscendingBit(int32_t i, bool on)
{
    uint8_t& byte = AscendingBits[static_cast<size_t>(i / 8)];
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

void IndexHeaderType::SetCaseInsensitiveBit(int32_t i, bool on)
{
    uint8_t& byte = CaseInsensitiveBits[static_cast<size_t>(i / 8)];
    const auto bit = static_cast<uint8_t>(1u << (i % 8));
    byte = on ? static_cast<uint8_t>(byte | bit) : static_cast<uint8_t>(byte & ~bit);
}

namespace {

template<class T> int32_t Order(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

int32_t WideLength(const uint8_t* p, int32_t width)
{
    const int32_t units = width / 2;
    for (int32_t i = 0; i < units; ++i)
        if (p[2 * i] == 0 && p[2 * i + 1] == 0)
            return i;
    return units;
}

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
    if (!std::isfinite(msecs))
        return 0;
    const double total = std::round(msecs);
    const double day = std::floor(total / MSecsPerDay);
    const double time = total - day * MSecsPerDay;
    const double date = day - DateDelta;
    return date >= 0 ? date + time / MSecsPerDay : date - time / MSecsPerDay;
}

// A stored time stamp as whole milliseconds from 30 December 1899 on, where the comparison
// orders time stamps by that number; -1 before that day (the time of day then adds to the
// magnitude) and for values out of range.
int64_t DateTimePrefixMSecs(double msecs)
{
    constexpr double Base = static_cast<double>(DateDelta) * MSecsPerDay;
    if (!std::isfinite(msecs))
        return -1;
    const double total = std::round(msecs);
    if (total < Base || total > 1e17)
        return -1;
    return static_cast<int64_t>(total - Base);
}

// The primary weights of the collation's characters, each numbered in one byte by its rank
// among all of them. Texts compare on their primary weights first, character by character, so
// the first ranks of a text order as the text does, as far as they reach.
class TPrimaryRanks {
public:
    TPrimaryRanks()
    {
        // A sort key in levels starts with the primary weights, four bytes each, ended by zeros.
        const TCollation& collation = obCollation();
        std::vector<uint32_t> weights[256];
        std::vector<uint32_t> all;
        for (int c = 1; c < 256; ++c) {
            const char one[2] = {static_cast<char>(c), 0};
            const std::string key = collation.SortKey(one, false);
            for (size_t i = 0; i + 4 <= key.size(); i += 4) {
                const uint32_t w = LoadBE32(key.data() + i);
                if (w == 0)
                    break;
                weights[c].push_back(w);
                all.push_back(w);
            }
        }
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        Usable = !all.empty() && all.size() < 256;
        for (int c = 1; c < 256 && Usable; ++c) {
            if (weights[c].size() > 2) {
                Usable = false;
                break;
            }
            for (const uint32_t w : weights[c])
                Ranks[c][Counts[c]++] = static_cast<uint8_t>(std::lower_bound(all.begin(), all.end(), w) - all.begin() + 1);
        }
    }

    bool Usable = false;
    uint8_t Counts[256] {};
    uint8_t Ranks[256][2] {};

private:
    static uint32_t LoadBE32(const char* p)
    {
        const auto* b = reinterpret_cast<const uint8_t*>(p);
        return uint32_t {b[0]} << 24 | uint32_t {b[1]} << 16 | uint32_t {b[2]} << 8 | b[3];
    }
};

// Seven bytes that order as the text does under the collation, as far as they reach: the first
// bytes of the sort key where it has one byte per character, else the first primary ranks.
uint64_t TextPrefix(const char* text, bool caseInsensitive)
{
    const TCollation& collation = obCollation();
    uint64_t v = 0;
    int taken = 0;
    if (collation.TableMode()) {
        const std::string key = collation.SortKey(text, caseInsensitive);
        for (; taken < 7 && static_cast<size_t>(taken) < key.size(); ++taken)
            v = v << 8 | static_cast<uint8_t>(key[static_cast<size_t>(taken)]);
    } else {
        static const TPrimaryRanks ranks;
        if (!ranks.Usable)
            return obNoKeyPrefix;
        for (const auto* c = reinterpret_cast<const uint8_t*>(text); *c && taken < 7; ++c)
            for (uint8_t e = 0; e < ranks.Counts[*c] && taken < 7; ++e, ++taken)
                v = v << 8 | ranks.Ranks[*c][e];
    }
    return v << (8 * (7 - taken));
}

// Field types whose prefix is the whole value.
bool WholePrefixType(uint8_t fieldType)
{
    switch (fieldType) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftDate:
    case ftTime:
    case ftDateTime:
        return true;
    default:
        return false;
    }
}

} // namespace

uint64_t obIndexKeyPrefix(const IndexHeaderType& index, const TobRecordLayout& layout, const uint8_t* record)
{
    // 0 is NULL, which comes before every value; a value v gives 1 + v for a v kept below
    // 2^64 - 2, so that no value meets obNoKeyPrefix.
    if (index.IndexFieldCount < 1 || index.FieldNumbers.empty())
        return obNoKeyPrefix;
    const int32_t fieldNo = index.FieldNumbers[0];
    if (fieldNo < 0)
        return 1 + static_cast<uint64_t>(LoadLE32(record + layout.IdOffset));
    if (fieldNo >= layout.FieldCount())
        return obNoKeyPrefix;
    if (layout.IsNull(record, fieldNo))
        return 0;
    const uint8_t* p = record + layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    auto signed64 = [](int64_t v) { return static_cast<uint64_t>(v) ^ (uint64_t {1} << 63); };
    switch (layout.FieldTypes[static_cast<size_t>(fieldNo)]) {
    case ftString: {
        const TobStoredText text(p, width);
        const uint64_t v = TextPrefix(text.Text(), index.CaseInsensitive(0));
        return v == obNoKeyPrefix ? v : 1 + v;
    }
    case ftSmallint:
        return 1 + signed64(obLoadStored<int16_t>(p));
    case ftInteger:
    case ftTime:
        return 1 + signed64(obLoadStored<int32_t>(p));
    case ftDate:
        return 1 + signed64(std::max(obLoadStored<int32_t>(p), 1));
    case ftWord:
        return 1 + obLoadStored<uint16_t>(p);
    case ftBoolean:
        return p[0] == 0 ? 1 : 2;
    case ftFloat:
    case ftCurrency: {
        double x = obLoadStored<double>(p);
        if (std::isnan(x))
            return obNoKeyPrefix;
        if (x == 0)
            x = 0; // -0 equals 0
        uint64_t bits;
        std::memcpy(&bits, &x, 8);
        // Negative numbers reversed below the positive ones; at most 0xFFF0'0000'0000'0000 (+inf).
        return 1 + ((bits >> 63) ? ~bits : bits | (uint64_t {1} << 63));
    }
    case ftDateTime: {
        const int64_t msecs = DateTimePrefixMSecs(obLoadStored<double>(p));
        return msecs < 0 ? obNoKeyPrefix : 1 + static_cast<uint64_t>(msecs);
    }
    case ftLargeint:
        return 1 + (signed64(obLoadStored<int64_t>(p)) >> 1);
    default:
        return obNoKeyPrefix;
    }
}

int32_t obCompareKeyPrefixes(const IndexHeaderType& index, uint64_t a, uint64_t b)
{
    // The record id is always ascending.
    const bool descending = !index.FieldNumbers.empty() && index.FieldNumbers[0] >= 0 && index.Descending(0);
    return (a < b) != descending ? -1 : 1;
}

bool obKeyPrefixIsWhole(const IndexHeaderType& index, const TobRecordLayout& layout, int32_t fieldCount)
{
    const int32_t fields = fieldCount >= 0 ? std::min(fieldCount, index.IndexFieldCount) : index.IndexFieldCount;
    if (fields != 1 || index.FieldNumbers.empty())
        return false;
    const int32_t fieldNo = index.FieldNumbers[0];
    if (fieldNo < 0)
        return true;
    return fieldNo < layout.FieldCount() && WholePrefixType(layout.FieldTypes[static_cast<size_t>(fieldNo)]);
}

int32_t obCompareStoredDateTimes(double a, double b)
{
    const double da = StoredToDateTime(a);
    const double db = StoredToDateTime(b);
    if (std::fabs(da - db) < 1e-8)
        return 0;
    if (std::trunc(da) == std::trunc(db))
        return std::fabs(da) > std::fabs(db) ? 1 : -1;
    return da > db ? 1 : -1;
}

int32_t obCompareFieldValues(
    const TobRecordLayout& layout, int32_t fieldNo, const uint8_t* a, const uint8_t* b, bool caseInsensitive)
{
    const int32_t offset = layout.FieldOffsets[static_cast<size_t>(fieldNo)];
    const int32_t width = layout.FieldWidths[static_cast<size_t>(fieldNo)];
    const uint8_t* pa = a + offset;
    const uint8_t* pb = b + offset;
    switch (layout.FieldTypes[static_cast<size_t>(fieldNo)]) {
    case ftString: {
        const TobStoredText ta(pa, width);
        const TobStoredText tb(pb, width);
        const int32_t r = caseInsensitive ? obAnsiStrIComp(ta.Text(), tb.Text()) : obAnsiStrComp(ta.Text(), tb.Text());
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
        if (pa[0] == pb[0])
            return 0;
        return pa[0] == 0 ? -1 : (pb[0] == 0 ? 1 : 0);
    case ftFloat:
    case ftCurrency: {
        const double x = obLoadStored<double>(pa);
        const double y = obLoadStored<double>(pb);
        return x < y ? -1 : (x > y ? 1 : 0); // NaN on either side: equal
    }
    case ftDate:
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

int32_t obCompareRecordKeys(const IndexHeaderType& index, const TobRecordLayout& layout, const uint8_t* a,
    const uint8_t* b, int32_t fieldCount)
{
    int32_t count = index.IndexFieldCount;
    if (fieldCount >= 0 && fieldCount < count)
        count = fieldCount;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t fieldNo = index.FieldNumbers[static_cast<size_t>(i)];
        if (fieldNo < 0) {
            const int32_t r = Order(LoadLE32(a + layout.IdOffset), LoadLE32(b + layout.IdOffset));
            if (r != 0)
                return r;
            continue;
        }
        if (fieldNo >= layout.FieldCount())
            continue;
        const bool nullA = layout.IsNull(a, fieldNo);
        const bool nullB = layout.IsNull(b, fieldNo);
        int32_t r;
        if (nullA || nullB)
            r = nullA == nullB ? 0 : (nullA ? -1 : 1);
        else
            r = obCompareFieldValues(layout, fieldNo, a, b, index.CaseInsensitive(i));
        if (r != 0)
            return index.Descending(i) ? -r : r;
    }
    return 0;
}

} // namespace quill
