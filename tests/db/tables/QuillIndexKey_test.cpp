// The order of index keys, one table of cases per field type, and the rules around them.
#include "db/tables/QuillIndexKey.h"

#include "platform/db/DBTypes.h"
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace quill;
using platform::TFieldType;

namespace {

// Holds a one-field layout and two records, A and B, of the same size. Set and SetText copy raw
// bytes to byte 0 of each record, where the tests take that single field to begin. Neither checks
// the field width, so a caller must keep each value within it.
struct TKeyTable {
    TobRecordLayout Layout;
    std::vector<uint8_t> A;
    std::vector<uint8_t> B;

    // Both records are all zero bytes of the layout's RecordSize, and B is a copy of A. Whatever a
    // setter does not overwrite therefore stays zero and equal between the two.
    TKeyTable(uint8_t type, int32_t width)
    {
        std::vector<FieldHeaderType> fields {{"f", type, width, 0}};
        Layout = obComputeRecordLayout(fields, CurrentTableVersion);
        A.assign(static_cast<size_t>(Layout.RecordSize), 0);
        B = A;
    }
    template<class T> void Set(T a, T b)
    {
        std::memcpy(A.data(), &a, sizeof a);
        std::memcpy(B.data(), &b, sizeof b);
    }
    // No terminator is copied. The field's remaining bytes are still zero from construction, so
    // "ab" in a width-6 field is followed by four zero bytes. "abc" in a width-3 field fills it
    // completely, which the "without terminator" case relies on.
    void SetText(const std::string& a, const std::string& b)
    {
        std::memcpy(A.data(), a.data(), a.size());
        std::memcpy(B.data(), b.data(), b.size());
    }
};

// Key position 0 uses bit 0 of each byte. An ascending byte of 1 and a case byte of 0 give the
// plain order, and the two flags flip those bits.
IndexHeaderType OneFieldIndex(int32_t fieldNo, bool descending = false, bool caseInsensitive = false)
{
    IndexHeaderType index;
    index.IndexFieldCount = 1;
    index.FieldNumbers = {fieldNo};
    index.AscendingBits = {static_cast<uint8_t>(descending ? 0 : 1)};
    index.CaseInsensitiveBits = {static_cast<uint8_t>(caseInsensitive ? 1 : 0)};
    return index;
}

// The comparison functions may return any magnitude, so the table cases compare only the sign.
int Sign(int32_t r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// A stored time stamp from a date-time (days since 1899-12-30 and the time of day).
double Stored(int year, int month, int day, int hour, int minute, int second, int ms)
{
    // Goes through a time stamp to the millisecond value that the date-time cases write into the
    // field as a double.
    platform::TTimeStamp stamp = platform::DateTimeToTimeStamp(
        platform::EncodeDateTime(year, month, day, hour, minute, second, ms));
    return platform::TimeStampToMSecs(stamp);
}

// Each case is checked in both argument orders and with both directions, through
// obCompareRecordKeys and through a TobKeyOrder built from the same index. Swapping A and B must
// negate the sign, and so must a descending index.
TEST(QuillIndexKey, ValuesOrderByType)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TCase {
        const char* What;
        std::function<TKeyTable()> Make;
        int Expected; // sign of compare(A, B), ascending, case-sensitive
    };
    // Each Make lambda builds a fresh TKeyTable, so no case sees bytes left by another.
    const std::vector<TCase> cases = {
        {"string small before capital", [] { TKeyTable t(platform::ftString, 6); t.SetText("abc", "ABC"); return t; }, -1},
        {"string prefix first", [] { TKeyTable t(platform::ftString, 6); t.SetText("ab", "abc"); return t; }, -1},
        {"string umlaut with its base letter", [] { TKeyTable t(platform::ftString, 6); t.SetText("\xE4z", "b"); return t; }, -1},
        {"string without terminator", [] { TKeyTable t(platform::ftString, 3); t.SetText("abc", "abd"); return t; }, -1},
        {"smallint signed", [] { TKeyTable t(platform::ftSmallint, 2); t.Set<int16_t>(-1, 1); return t; }, -1},
        {"integer signed", [] { TKeyTable t(platform::ftInteger, 4); t.Set<int32_t>(-5, 3); return t; }, -1},
        {"word unsigned", [] { TKeyTable t(platform::ftWord, 2); t.Set<uint16_t>(65535, 1); return t; }, 1},
        {"boolean false first", [] { TKeyTable t(platform::ftBoolean, 2); t.Set<uint16_t>(0, 1); return t; }, -1},
        {"boolean trues equal", [] { TKeyTable t(platform::ftBoolean, 2); t.Set<uint16_t>(2, 1); return t; }, 0},
        {"float", [] { TKeyTable t(platform::ftFloat, 8); t.Set<double>(-0.5, 0.25); return t; }, -1},
        {"float NaN before every number", [nan] { TKeyTable t(platform::ftFloat, 8); t.Set<double>(nan, 1); return t; }, -1},
        {"float NaN before minus infinity",
            [nan] { TKeyTable t(platform::ftFloat, 8); t.Set<double>(nan, -HUGE_VAL); return t; }, -1},
        {"float NaNs equal", [nan] { TKeyTable t(platform::ftFloat, 8); t.Set<double>(nan, -nan); return t; }, 0},
        {"currency NaN before every number",
            [nan] { TKeyTable t(platform::ftCurrency, 8); t.Set<double>(nan, -1e15); return t; }, -1},
        {"currency", [] { TKeyTable t(platform::ftCurrency, 8); t.Set<double>(2, 1); return t; }, 1},
        {"date below 1 taken as 1", [] { TKeyTable t(platform::ftDate, 8); t.Set<int32_t>(-7, 0); return t; }, 0},
        {"date", [] { TKeyTable t(platform::ftDate, 8); t.Set<int32_t>(700000, 700001); return t; }, -1},
        {"time", [] { TKeyTable t(platform::ftTime, 8); t.Set<int32_t>(1000, 999); return t; }, 1},
        {"date-time one millisecond apart",
            [] { TKeyTable t(platform::ftDateTime, 8);
                // Values one millisecond apart on the same day must still order.
                t.Set<double>(Stored(2024, 5, 1, 8, 0, 0, 1), Stored(2024, 5, 1, 8, 0, 0, 2)); return t; }, -1},
        {"date-time rounding to one millisecond",
            [] { TKeyTable t(platform::ftDateTime, 8);
                // The values ms + 0.2 and ms - 0.3 both round to ms, so the pair compares equal
                // even though the raw doubles differ.
                const double ms = Stored(2024, 5, 1, 8, 0, 0, 1); t.Set<double>(ms + 0.2, ms - 0.3); return t; }, 0},
        {"date-time before 1899, later in the day",
            [] { TKeyTable t(platform::ftDateTime, 8);
                // On a day before 1899, 18:00 must still sort after 06:00 of the same day.
                t.Set<double>(Stored(1850, 1, 1, 18, 0, 0, 0), Stored(1850, 1, 1, 6, 0, 0, 0)); return t; }, 1},
        {"date-time before 1899, earlier day",
            [] { TKeyTable t(platform::ftDateTime, 8);
                // Across two such days, the later day wins even though its hour, 01:00, is smaller
                // than 23:00.
                t.Set<double>(Stored(1850, 1, 1, 23, 0, 0, 0), Stored(1850, 1, 2, 1, 0, 0, 0)); return t; }, -1},
        {"large integer", [] { TKeyTable t(platform::ftLargeint, 8); t.Set<int64_t>(1LL << 40, -(1LL << 40)); return t; }, 1},
        {"BCD never orders", [] { TKeyTable t(platform::ftBCD, 8); t.Set<int64_t>(1, 2); return t; }, 0},
        {"wide string", [] { TKeyTable t(platform::ftWideString, 8); t.Set<char16_t>(u'a', u'b'); return t; }, -1},
    };
    for (const TCase& c : cases) {
        TKeyTable t = c.Make();
        const IndexHeaderType up = OneFieldIndex(0);
        const IndexHeaderType down = OneFieldIndex(0, true);
        EXPECT_EQ(Sign(obCompareRecordKeys(up, t.Layout, t.A.data(), t.B.data())), c.Expected) << c.What;
        EXPECT_EQ(Sign(obCompareRecordKeys(up, t.Layout, t.B.data(), t.A.data())), -c.Expected) << c.What;
        EXPECT_EQ(Sign(obCompareRecordKeys(down, t.Layout, t.A.data(), t.B.data())), -c.Expected) << c.What;
        // A prepared order must agree in sign with obCompareRecordKeys on each case.
        EXPECT_EQ(Sign(TobKeyOrder(up, t.Layout).Compare(t.A.data(), t.B.data())), c.Expected) << c.What;
        EXPECT_EQ(Sign(TobKeyOrder(down, t.Layout).Compare(t.A.data(), t.B.data())), -c.Expected) << c.What;
    }
}

// The order prepared for a search must be the comparison's order on every pair of records, for
// keys of more fields than it holds inline, every field count, NULLs, both directions, case rules,
// the record id and a field number the layout does not have.
TEST(QuillIndexKey, APreparedOrderAgreesWithTheComparison)
{
    // Two strings of different widths sit among numeric fields, so key positions land on several
    // types and offsets.
    std::vector<FieldHeaderType> fields {{"s", platform::ftString, 5, 0}, {"i", platform::ftInteger, 4, 0},
        {"w", platform::ftSmallint, 2, 0}, {"f", platform::ftFloat, 8, 0}, {"t", platform::ftString, 3, 0}};
    const TobRecordLayout layout = obComputeRecordLayout(fields, CurrentTableVersion);
    std::mt19937 rng(17);
    std::vector<std::vector<uint8_t>> records;
    // Forty records give 1600 ordered pairs for each field count and case setting.
    for (int r = 0; r < 40; ++r) {
        std::vector<uint8_t> record(static_cast<size_t>(layout.RecordSize), 0);
        // Record ids run from -1 to 2, so some records carry the id -1.
        layout.SetRecordId(record.data(), static_cast<int32_t>(rng() % 4) - 1);
        for (int32_t f = 0; f < layout.FieldCount(); ++f) {
            uint8_t* p = record.data() + layout.FieldOffsets[static_cast<size_t>(f)];
            const int32_t width = layout.FieldWidths[static_cast<size_t>(f)];
            if (layout.FieldTypes[static_cast<size_t>(f)] == platform::ftString) {
                // The length runs from 0 to the full width, so some strings fill their field with
                // no zero byte after them.
                const int32_t length = static_cast<int32_t>(rng() % static_cast<uint32_t>(width + 1));
                for (int32_t k = 0; k < length; ++k)
                    p[k] = static_cast<uint8_t>("aAbB\xE4\xC4"[rng() % 6]);
            } else {
                // Only the first byte of a numeric field is set, to 0, 1 or 2. This gives many
                // ties, which push comparisons on to later key positions.
                p[0] = static_cast<uint8_t>(rng() % 3);
            }
            // About one field in five is made NULL, independently of its stored value.
            if (rng() % 5 == 0)
                layout.SetNull(record.data(), f, true);
        }
        records.push_back(std::move(record));
    }
    IndexHeaderType index;
    index.IndexFieldCount = 7;
    // Position 2 names the record id (-1), and position 3 names field 9, which this five-field
    // layout does not have.
    index.FieldNumbers = {1, 0, -1, 9, 4, 2, 3};
    // 0x5B sets bits 0, 1, 3, 4 and 6, and 0x12 sets bits 1 and 4. Directions and case rules are
    // therefore mixed across the seven positions.
    index.AscendingBits = {0x5B};
    index.CaseInsensitiveBits = {0x12};
    for (const bool allCaseInsensitive : {false, true}) {
        index.CaseInsensitiveAll = allCaseInsensitive ? 1 : 0;
        // The same count goes to both functions, including -1, 0 and 9, which is more than the
        // index's seven positions.
        for (const int32_t fieldCount : {-1, 0, 1, 2, 4, 5, 7, 9}) {
            const TobKeyOrder order(index, layout, fieldCount);
            for (const auto& a : records)
                for (const auto& b : records)
                    ASSERT_EQ(order.Compare(a.data(), b.data()),
                        obCompareRecordKeys(index, layout, a.data(), b.data(), fieldCount))
                        << "field count " << fieldCount;
        }
    }
}

// Either the per-field case bit or the index-wide CaseInsensitiveAll makes "abc" equal "ABC". The
// case-sensitive table instead puts "abc" first.
TEST(QuillIndexKey, CaseRuleAppliesToStringsOnly)
{
    TKeyTable t(platform::ftString, 6);
    t.SetText("abc", "ABC");
    IndexHeaderType index = OneFieldIndex(0, false, true);
    EXPECT_EQ(obCompareRecordKeys(index, t.Layout, t.A.data(), t.B.data()), 0);
    index = OneFieldIndex(0);
    index.CaseInsensitiveAll = 1;
    EXPECT_EQ(obCompareRecordKeys(index, t.Layout, t.A.data(), t.B.data()), 0);
}

// A holds a NULL field whose stored value is 0, and B holds -100. A comes first in ascending
// order, so the null flag decides and not the stored 0. Both descending forms put A after B, and
// two NULLs compare equal.
TEST(QuillIndexKey, NullsAndDirection)
{
    TKeyTable t(platform::ftInteger, 4);
    t.Set<int32_t>(0, -100);
    t.Layout.SetNull(t.A.data(), 0, true);
    EXPECT_LT(obCompareRecordKeys(OneFieldIndex(0), t.Layout, t.A.data(), t.B.data()), 0);
    EXPECT_GT(obCompareRecordKeys(OneFieldIndex(0, true), t.Layout, t.A.data(), t.B.data()), 0); // NULL last
    IndexHeaderType all = OneFieldIndex(0);
    all.DescendingAll = 1;
    EXPECT_GT(obCompareRecordKeys(all, t.Layout, t.A.data(), t.B.data()), 0);
    t.Layout.SetNull(t.B.data(), 0, true);
    EXPECT_EQ(obCompareRecordKeys(OneFieldIndex(0), t.Layout, t.A.data(), t.B.data()), 0);
}

// Read unsigned, an id of -1 is the largest, so A sorts after B. It does so even though the field
// bit and DescendingAll both ask for descending order.
TEST(QuillIndexKey, RecordIdIsUnsignedAndAlwaysAscending)
{
    TKeyTable t(platform::ftInteger, 4);
    t.Layout.SetRecordId(t.A.data(), -1);
    t.Layout.SetRecordId(t.B.data(), 1);
    IndexHeaderType index = OneFieldIndex(-1, true);
    index.DescendingAll = 1;
    EXPECT_GT(obCompareRecordKeys(index, t.Layout, t.A.data(), t.B.data()), 0);
}

// a = (1, 9) and b = (1, 2): the first field ties, so the second decides. A count of 1 stops after
// the tie and gives 0, and making position 1 descending reverses the result.
TEST(QuillIndexKey, FirstDifferingFieldDecidesAndFieldCountLimits)
{
    std::vector<FieldHeaderType> fields {{"a", platform::ftInteger, 4, 0}, {"b", platform::ftInteger, 4, 0}};
    const TobRecordLayout layout = obComputeRecordLayout(fields, CurrentTableVersion);
    std::vector<uint8_t> a(static_cast<size_t>(layout.RecordSize)), b = a;
    const int32_t a0 = 1, a1 = 9, b0 = 1, b1 = 2;
    std::memcpy(a.data(), &a0, 4);
    std::memcpy(a.data() + 4, &a1, 4);
    std::memcpy(b.data(), &b0, 4);
    std::memcpy(b.data() + 4, &b1, 4);
    IndexHeaderType index;
    index.IndexFieldCount = 2;
    index.FieldNumbers = {0, 1};
    index.AscendingBits = {0x03};
    index.CaseInsensitiveBits = {0};
    EXPECT_GT(obCompareRecordKeys(index, layout, a.data(), b.data()), 0);
    EXPECT_EQ(obCompareRecordKeys(index, layout, a.data(), b.data(), 1), 0);
    index.SetAscendingBit(1, false);
    EXPECT_LT(obCompareRecordKeys(index, layout, a.data(), b.data()), 0);
}

} // namespace
