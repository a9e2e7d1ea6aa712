/*
 * Checks TQTblValue, the typed cell the table engine computes with: the bytes each setter stores,
 * how cells copy, share or borrow a block, the getters and variant view, the common-type table,
 * CastTo, Compare, arithmetic, concatenation, LIKE, ROUND and TRUNCATE, bit operations and HEX.
 * Factories build one cell of each type by calling a setter through a member pointer. Outcome
 * turns either the resulting cell or a QTblException into text such as "Integer 5" or "E2093", so
 * one table can list values and errors alike. The operation helpers apply an operation to a copy
 * of the first operand and return it, and the fixture pins the process-wide number and date
 * formats that the text results depend on.
 */
#include "db/storage/QTblValue.h"

#include "db/storage/QTblCommon.h"
#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/FormatSettings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace quill;

namespace {

// Field type codes as the engine numbers them; the tests compare Type() against these and pass
// them to CastTo, InitType and SetData.
constexpr uint8_t ftString = 1, ftSmallint = 2, ftInteger = 3, ftWord = 4, ftBoolean = 5, ftFloat = 6,
                  ftCurrency = 7, ftDate = 9, ftTime = 10, ftDateTime = 11, ftAutoInc = 14, ftBlob = 15,
                  ftMemo = 16, ftFmtMemo = 18, ftWideString = 24, ftLargeint = 25;

// --- Cells

template<class T, class V> TQTblValue Make(void (TQTblValue::*set)(T), V value)
{
    // A default cell before the setter runs; the setter alone decides its type and size.
    TQTblValue v;
    (v.*set)(value);
    return v;
}
TQTblValue Str(std::string_view ansi)
{
    // Every factory goes through Make, which converts the argument to the setter's parameter type
    // T at the call.
    return Make(&TQTblValue::SetString, ansi);
}
TQTblValue WStr(std::u16string_view text)
{
    return Make(&TQTblValue::SetWideString, text);
}
TQTblValue Sml(int16_t n)
{
    return Make(&TQTblValue::SetSmallInt, n);
}
TQTblValue Int(int32_t n)
{
    return Make(&TQTblValue::SetInteger, n);
}
TQTblValue Wrd(uint16_t n)
{
    return Make(&TQTblValue::SetWord, n);
}
TQTblValue LI(int64_t n)
{
    return Make(&TQTblValue::SetLargeInt, n);
}
TQTblValue AI(int32_t n)
{
    // No setter makes an AutoInc, so an Integer cell is cast to one.
    TQTblValue v = Int(n);
    v.CastTo(ftAutoInc);
    return v;
}
TQTblValue Bool(bool b)
{
    return Make(&TQTblValue::SetBoolean, b);
}
TQTblValue Flt(double d)
{
    return Make(&TQTblValue::SetFloat, d);
}
TQTblValue Cur(double d)
{
    return Make(&TQTblValue::SetCurrency, d);
}
// 14 March 2005 is day 38425 of the date-time numbers.
constexpr double March14 = 38425;
TQTblValue Dat(double d)
{
    return Make(&TQTblValue::SetDate, d);
}
TQTblValue Tim(double d)
{
    return Make(&TQTblValue::SetTime, d);
}
TQTblValue DTm(double d)
{
    return Make(&TQTblValue::SetDateTime, d);
}
TQTblValue Memo(std::string_view bytes, uint8_t type = ftMemo)
{
    // Memo cells are filled with raw bytes through SetData; the type parameter allows FmtMemo as
    // well.
    TQTblValue v;
    v.SetData(type, bytes.data(), static_cast<int32_t>(bytes.size()));
    return v;
}
TQTblValue Null(uint8_t type = 0)
{
    // With the default type 0 this is a NULL of no type, which Describe prints as "NULL Unknown".
    TQTblValue v;
    v.InitType(type);
    return v;
}
TQTblValue Cast(TQTblValue v, uint8_t type)
{
    // The cell is taken by value, so the caller's cell keeps its type.
    v.CastTo(type);
    return v;
}

// --- Outcomes as text, so that a case table can hold values and errors alike.

std::string TypeName(uint8_t type)
{
    // Type 0 and both memo types get their names here; for a Memo the engine's own text says
    // 'unknown', as the conversion error test shows.
    switch (type) {
    case 0:
        return "Unknown";
    case ftMemo:
        return "Memo";
    case ftFmtMemo:
        return "FmtMemo";
    default:
        return obFieldTypeName(type);
    }
}

std::string FloatText(double d)
{
    char buffer[32];
    // std::to_chars writes the shortest text that reads back as the same double, independent of
    // the locale: 2.5 gives "2.5" and 5.0 gives "5". The expected values in the tables rely on
    // this, unlike GetString, which uses the fixture's decimal comma.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, end);
}

std::string Describe(const TQTblValue& v)
{
    std::string name = TypeName(v.Type());
    // NULL is checked before any getter, because getters raise on NULL cells (GetInteger of a NULL
    // Integer raises 2107).
    if (v.IsNull())
        return "NULL " + name;
    switch (v.Type()) {
    case ftString:
    case ftMemo:
    case ftFmtMemo:
        return name + " '" + v.GetString() + "'";
    case ftWideString:
        // Wide text goes through the variant, which gives UTF-8, so expected values can be written
        // as ordinary literals.
        return name + " '" + platform::VarToStr(v.GetVariant()) + "'";
    case ftSmallint:
        return name + " " + std::to_string(v.GetSmallInt());
    case ftWord:
        return name + " " + std::to_string(v.GetWord());
    case ftInteger:
    case ftAutoInc:
        return name + " " + std::to_string(v.GetInteger());
    case ftLargeint:
        return name + " " + std::to_string(v.GetLargeInt());
    case ftBoolean:
        return name + (v.GetBoolean() ? " true" : " false");
    case ftFloat:
    case ftCurrency:
        return name + " " + FloatText(v.GetFloat());
    case ftDate:
    case ftTime:
    case ftDateTime:
        // A fixed invariant format with milliseconds; a Time has day number 0 and so prints with
        // the date 1899-12-30.
        return name + " "
            + platform::FormatDateTime(
                "yyyy-mm-dd hh:nn:ss.zzz", v.GetDateTime(), platform::TFormatSettings::Invariant());
    default:
        return name + " ?";
    }
}

// "E<code>" for an engine error, else the description of the result.
std::string Outcome(const std::function<TQTblValue()>& f)
{
    try {
        return Describe(f());
    } catch (const QTblException& e) {
        return "E" + std::to_string(e.NativeError());
    }
}

struct TCase {
    const char* what;
    std::function<TQTblValue()> run;
    std::string expected;
};

void RunCases(const std::vector<TCase>& cases)
{
    for (const TCase& c : cases)
        EXPECT_EQ(Outcome(c.run), c.expected) << c.what;
}

// Binary operations as functions of two cells.
using TBinary = void (TQTblValue::*)(const TQTblValue&);
TQTblValue Apply(TQTblValue a, TBinary op, const TQTblValue& b)
{
    (a.*op)(b);
    return a;
}
TQTblValue Plus(TQTblValue a, const TQTblValue& b, bool accumulate = false)
{
    // Add takes an extra accumulate flag and so cannot go through the TBinary overload.
    a.Add(b, accumulate);
    return a;
}
using TWithFlag = void (TQTblValue::*)(bool);
TQTblValue Apply(TQTblValue a, TWithFlag op, bool flag)
{
    (a.*op)(flag);
    return a;
}
using TUnary = void (TQTblValue::*)();
TQTblValue Apply(TQTblValue a, TUnary op)
{
    (a.*op)();
    return a;
}

// Known number and date texts for every test of this file; the process settings come back
// afterwards.
class QTblValueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole settings object is copied before any field changes, so TearDown can put back
        // every field, not just the ones set here.
        FSaved = platform::FormatSettings();
        platform::TFormatSettings& s = platform::FormatSettings();
        s.DecimalSeparator = ',';
        // With no thousands separator, "1,5" can only be one and a half, and "1.5" fails to parse
        // as a number.
        s.ThousandSeparator = '\0';
        s.DateSeparator = '.';
        s.TimeSeparator = ':';
        s.ShortDateFormat = "dd.mm.yyyy";
        s.LongTimeFormat = "hh:nn:ss";
    }
    // Restoring the saved copy keeps these settings from leaking into tests in other files that
    // share the process.
    void TearDown() override { platform::FormatSettings() = FSaved; }

private:
    platform::TFormatSettings FSaved;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Cells, setters, getters and ownership

TEST(QTblValueCell, SettersStoreTheRecordLayout)
{
    struct Row {
        TQTblValue cell;
        uint8_t type;
        int32_t size;
    };
    // Sizes include the terminator: "abc" takes 3 + 1 = 4 bytes, and the wide "ab" takes 2 × 2 + 2
    // = 6.
    const Row rows[] = {
        {Str("abc"), ftString, 4},
        {WStr(u"ab"), ftWideString, 6},
        {Sml(-2), ftSmallint, 2},
        {Wrd(2), ftWord, 2},
        {Int(2), ftInteger, 4},
        {LI(2), ftLargeint, 8},
        {Bool(true), ftBoolean, 1},
        {Flt(2), ftFloat, 8},
        {Cur(2), ftCurrency, 8},
        {Dat(March14), ftDate, 8},
        {Tim(0.5), ftTime, 8},
        {DTm(March14), ftDateTime, 8},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.cell.Type(), r.type) << TypeName(r.type);
        EXPECT_EQ(r.cell.Size(), r.size) << TypeName(r.type);
        EXPECT_FALSE(r.cell.IsNull());
        // A fresh setter always leaves the cell owning its block, never borrowing.
        EXPECT_FALSE(r.cell.IsBorrowed());
    }
    EXPECT_EQ(std::memcmp(rows[0].cell.Data(), "abc", 4), 0);

    // Date: day number from 1 January 0001, then four zero bytes; Time: milliseconds of the
    // day; DateTime: day number * 86,400,000 + milliseconds, as a double.
    TQTblValue date = Dat(March14 + 0.75);
    int32_t word;
    std::memcpy(&word, date.Data(), 4);
    // 14 March 2005 is 38425 in date-time numbers; 38425 + 693594 = 732019 counts its days from 1
    // January 0001.
    EXPECT_EQ(word, 38425 + 693594);
    std::memcpy(&word, date.Data() + 4, 4);
    EXPECT_EQ(word, 0);
    TQTblValue time = Tim(March14 + 0.75);
    std::memcpy(&word, time.Data(), 4);
    // The time part 0.75 of a day is 18 hours: 0.75 × 86,400,000 = 64,800,000 milliseconds.
    EXPECT_EQ(word, 64800000);
    TQTblValue stamp = DTm(March14 + 0.75);
    double msecs;
    std::memcpy(&msecs, stamp.Data(), 8);
    // (38425 + 693594) × 86,400,000 + 64,800,000, stored as a double; the 0.75 given to
    // SetDateTime survives, while SetDate and SetTime each kept only their own part.
    EXPECT_EQ(msecs, (38425.0 + 693594) * 86400000 + 64800000);

    // Empty texts make NULL cells of the text type.
    for (const TQTblValue& empty : {Str(""), WStr(u"")}) {
        EXPECT_TRUE(empty.IsNull());
        EXPECT_EQ(empty.Size(), 0);
        EXPECT_EQ(empty.Data(), nullptr);
        EXPECT_EQ(empty.GetString(), "");
    }
    EXPECT_EQ(Str("").Type(), ftString);
    EXPECT_EQ(WStr(u"").Type(), ftWideString);
}

TEST(QTblValueCell, DateGettersRoundToMilliseconds)
{
    // Reading back, a Date has lost its time part and a Time has lost its day, while a DateTime
    // keeps both.
    EXPECT_EQ(Dat(March14 + 0.75).GetDateTime(), March14);
    EXPECT_EQ(Tim(March14 + 0.75).GetDateTime(), 0.75);
    EXPECT_EQ(DTm(March14 + 0.75).GetDateTime(), March14 + 0.75);
    // 0.4 ms rounds away; 0.6 ms rounds up.
    EXPECT_EQ(DTm(March14 + 0.5 + 0.0004 / 86400000).GetDateTime(), March14 + 0.5);
    EXPECT_EQ(
        Outcome([] { return DTm(March14 + 0.5 + 0.6 / 86400000); }), "DateTime 2005-03-14 12:00:00.001");
}

TEST(QTblValueCell, OwnershipCopiesSharesAndBorrows)
{
    TQTblValue source = Str("hello");
    // The copy constructor gives the copy a block of its own, so the data pointers differ.
    TQTblValue copy(source);
    EXPECT_NE(copy.Data(), source.Data());
    EXPECT_EQ(copy.GetString(), "hello");

    TQTblValue view;
    // ShareTo points the view at the source's block without copying; the view is marked borrowed.
    source.ShareTo(view);
    EXPECT_TRUE(view.IsBorrowed());
    EXPECT_EQ(view.Data(), source.Data());
    view.Clear(); // must not free the source's block
    EXPECT_EQ(source.GetString(), "hello");

    // A field value inside a record buffer: read in place, never freed, never written.
    char record[8] = {'a', 'b', 0, 'z', 'z', 'z', 'z', 'z'};
    TQTblValue field;
    field.SetBorrowedData(ftString, record, 6);
    EXPECT_EQ(field.GetString(), "ab");
    TQTblValue owned;
    // CopyTo gives the copy its own block of all 6 bytes, not just the text up to the zero.
    field.CopyTo(owned);
    EXPECT_FALSE(owned.IsBorrowed());
    EXPECT_EQ(owned.Size(), 6);
    // Casting needs new bytes, so the cell leaves the record and takes its own block; the record's
    // bytes stay as they were.
    field.CastTo(ftWideString);
    EXPECT_FALSE(field.IsBorrowed());
    EXPECT_EQ(std::string(record, 3), std::string("ab\0", 3));
    field.SetBorrowedData(ftInteger, record, 4);
    // A setter on a borrowed cell writes a new block of its own and never the borrowed bytes, so
    // record[0] is still 'a'.
    field.SetInteger(7);
    EXPECT_EQ(record[0], 'a');

    // Copy onto itself takes ownership of a borrowed block.
    TQTblValue shared;
    source.ShareTo(shared);
    // CopyTo onto itself copies the shared bytes into a new block and drops the borrow.
    shared.CopyTo(shared);
    EXPECT_FALSE(shared.IsBorrowed());
    EXPECT_NE(shared.Data(), source.Data());

    // A borrowed text without a zero byte in its block is read within its size.
    char unterminated[3] = {'x', 'y', 'z'};
    // Three bytes with no zero: GetString must stop at the size instead of reading past the
    // buffer.
    field.SetBorrowedData(ftString, unterminated, 3);
    EXPECT_EQ(field.GetString(), "xyz");
    TQTblValue other = Str("xyz");
    // Compare reads the borrowed text within its size too, so it equals a normal "xyz" cell.
    EXPECT_EQ(TQTblValue::Compare(field, other, false, false), cmpEqual);

    // A move leaves the source NULL and without a block, so it frees nothing when destroyed.
    TQTblValue moved(std::move(copy));
    EXPECT_EQ(moved.GetString(), "hello");
    EXPECT_TRUE(copy.IsNull());
    EXPECT_EQ(copy.Data(), nullptr);
}

// A cell handed its own value back, through a view of it or its data, keeps that value: the
// bytes are taken before the block is refilled or freed.
TEST(QTblValueCell, TakesItsOwnValueBack)
{
    // Two appends make "abcdefghdefgh", 13 characters in one block.
    TQTblValue grown = Str("abc");
    grown.Add(Str("defgh"), false);
    grown.Add(Str("defgh"), false);
    TQTblValue view;
    grown.ShareTo(view);
    // The view points into grown's own block, so CopyTo must copy the bytes before it replaces or
    // frees that block.
    view.CopyTo(grown);
    EXPECT_EQ(grown.GetString(), "abcdefghdefgh");
    EXPECT_FALSE(grown.IsBorrowed());

    struct TCase {
        const char* Name;
        std::function<void(TQTblValue&)> Set;
        const char* Text;
    };
    // Each setter is handed a pointer into the cell's own block: the whole text, a shorter prefix,
    // a slice starting one byte in (the 4 bytes "bcd" and the zero), or a tail.
    const TCase cases[] = {
        {"SetData, same size", [](TQTblValue& v) { v.SetData(ftString, v.Data(), v.Size()); }, "abcd"},
        {"SetData, shorter", [](TQTblValue& v) { v.SetData(ftMemo, v.Data(), 3); }, "abc"},
        {"SetData, inside", [](TQTblValue& v) { v.SetData(ftString, v.Data() + 1, 4); }, "bcd"},
        {"SetString, same size",
            [](TQTblValue& v) { v.SetString(std::string_view(reinterpret_cast<const char*>(v.Data()), 4)); }, "abcd"},
        {"SetString, tail",
            [](TQTblValue& v) { v.SetString(std::string_view(reinterpret_cast<const char*>(v.Data()) + 2, 2)); }, "cd"},
    };
    for (const TCase& c : cases) {
        TQTblValue cell = Str("abcd");
        c.Set(cell);
        EXPECT_EQ(cell.GetString(), c.Text) << c.Name;
    }
    TQTblValue wide;
    wide.SetWideString(u"wxyz");
    // The new text starts one UTF-16 unit into the old one, so the three units "xyz" must be moved
    // before the block changes.
    wide.SetWideString(std::u16string_view(reinterpret_cast<const char16_t*>(wide.Data()) + 1, 3));
    EXPECT_EQ(wide.GetWideString(), u"xyz");
}

TEST_F(QTblValueTest, GettersRefuseOtherTypesAndNullAndShortData)
{
    struct Row {
        const char* what;
        std::function<void()> get;
        int32_t code;
    };
    // Two bytes, too few for an Integer's four.
    char two[2] = {1, 0};
    const Row rows[] = {
        {"GetInteger of SmallInt", [] { Sml(1).GetInteger(); }, 2107},
        {"GetInteger of NULL Integer", [] { Null(ftInteger).GetInteger(); }, 2107},
        {"GetFloat of Integer", [] { Int(1).GetFloat(); }, 60},
        {"GetSmallInt of Word", [] { Wrd(1).GetSmallInt(); }, 61},
        {"GetLargeInt of Integer", [] { Int(1).GetLargeInt(); }, 62},
        {"GetWord of SmallInt", [] { Sml(1).GetWord(); }, 63},
        {"GetBoolean of Integer", [] { Int(1).GetBoolean(); }, 2113},
        {"GetDateTime of Float", [] { Flt(1).GetDateTime(); }, 2140},
        {"GetDateTime of NULL Date", [] { Null(ftDate).GetDateTime(); }, 2140},
        {"GetInteger of 2 bytes",
            [&two] {
                TQTblValue v;
                // The borrowed block is too short, and GetInteger raises the same code, 2107, as
                // for a wrong type or NULL.
                v.SetBorrowedData(ftInteger, two, 2);
                v.GetInteger();
            },
            2107},
    };
    // Every getter must raise; ADD_FAILURE records a getter that returned and goes on to the next
    // row.
    for (const Row& r : rows) {
        try {
            r.get();
            ADD_FAILURE() << r.what << " did not raise";
        } catch (const QTblException& e) {
            EXPECT_EQ(e.NativeError(), r.code) << r.what;
        }
    }
    // An AutoInc is read with GetInteger and a Currency with GetFloat, so these getters take more
    // than their own type.
    EXPECT_EQ(AI(5).GetInteger(), 5);
    EXPECT_EQ(Cur(2.5).GetFloat(), 2.5);

    // The text view: only String, Memo, Integer (type 3) and Float have one.
    EXPECT_EQ(Int(-5).GetString(), "-5");
    // The Float text uses the fixture's decimal comma.
    EXPECT_EQ(Flt(1.5).GetString(), "1,5");
    // A memo's text ends at its first zero byte, even though SetData stored all five bytes.
    EXPECT_EQ(Memo(std::string("ab\0cd", 5)).GetString(), "ab");
    // Types without a text view give an empty string instead of raising; a NULL String does too.
    for (const TQTblValue& none :
        {AI(5), Sml(5), Wrd(5), LI(5), Cur(5), Bool(true), Dat(March14), Null(ftString)})
        EXPECT_EQ(none.GetString(), "") << TypeName(none.Type());
    EXPECT_EQ(WStr(u"äb").GetWideString(), u"äb");
    EXPECT_EQ(Null().GetWideString(), u"");
}

TEST_F(QTblValueTest, VariantsCarryTypeAndUtf8Text)
{
    using platform::Variant;
    struct Row {
        TQTblValue cell;
        platform::TVarType type;
        Variant value;
    };
    // Narrow text becomes a UTF-8 variant string: the byte 0xE4 followed by "b" reads as "äb". The
    // literal is split so that the hex escape stops before 'b'.
    const Row rows[] = {
        {Str("\xE4"
             "b"),
            platform::varString, Variant("äb")},
        {WStr(u"€x"), platform::varOleStr, Variant::FromWideString("€x")},
        {Sml(-2), platform::varSmallint, Variant(static_cast<short>(-2))},
        {Int(7), platform::varInteger, Variant(7)},
        {AI(8), platform::varInteger, Variant(8)},
        {Wrd(65535), platform::varWord, Variant(static_cast<unsigned short>(65535))},
        {LI(5000000000), platform::varInt64, Variant(5000000000LL)},
        {Bool(true), platform::varBoolean, Variant(true)},
        {Flt(2.5), platform::varDouble, Variant(2.5)},
        {Cur(3.25), platform::varDouble, Variant(3.25)},
        {Dat(March14 + 0.5), platform::varDate, Variant::FromDateTime(March14)},
        {Tim(0.25), platform::varDate, Variant::FromDateTime(0.25)},
        {DTm(March14 + 0.25), platform::varDate, Variant::FromDateTime(March14 + 0.25)},
        {Null(ftInteger), platform::varNull, platform::Null()},
        {Memo("text"), platform::varNull, platform::Null()},
    };
    // Variant equality is checked along with the variant type, because values such as a Date and a
    // Time both map to varDate.
    for (const Row& r : rows) {
        Variant v = r.cell.GetVariant();
        EXPECT_EQ(v.Type(), r.type) << TypeName(r.cell.Type());
        EXPECT_TRUE(v == r.value) << TypeName(r.cell.Type());
    }
}

// ---------------------------------------------------------------------------------------------
// Common type and type sets

TEST(QTblValueTypes, CommonTypeTableAndTypeSets)
{
    struct Row {
        uint8_t first, second, common;
    };
    // The table is not symmetric: Boolean with Currency has no common type (0) while Currency with
    // Boolean gives Currency, and likewise Date with Boolean gives DateTime while the reverse
    // gives 0. 0 means no common type.
    const Row rows[] = {
        {ftString, ftInteger, ftString},
        {ftInteger, ftString, ftString},
        {ftString, ftWideString, ftWideString},
        {ftWideString, ftLargeint, ftWideString},
        {ftSmallint, ftWord, ftInteger},
        // Word meets SmallInt, Integer and AutoInc in Integer, which holds both ranges.
        {ftWord, ftSmallint, ftInteger},
        {ftWord, ftInteger, ftInteger},
        {ftWord, ftAutoInc, ftInteger},
        {ftWord, ftWord, ftWord},
        {ftWord, ftBoolean, ftWord},
        {ftBoolean, ftSmallint, ftSmallint},
        {ftBoolean, ftCurrency, 0},
        {ftCurrency, ftBoolean, ftCurrency},
        {ftBoolean, ftDate, 0},
        {ftDate, ftBoolean, ftDateTime},
        {ftFloat, ftLargeint, ftFloat},
        {ftLargeint, ftFloat, ftFloat},
        {ftFloat, ftCurrency, ftCurrency},
        {ftAutoInc, ftAutoInc, ftInteger},
        {ftAutoInc, ftLargeint, ftLargeint},
        {ftDate, ftDate, ftDate},
        {ftDate, ftTime, ftDateTime},
        {ftTime, ftTime, ftTime},
        {ftCurrency, ftDate, 0},
        {ftMemo, ftString, ftString},
        {ftMemo, ftInteger, 0},
        {ftMemo, ftMemo, 0},
        {ftFmtMemo, ftWideString, ftWideString},
        {ftBlob, ftString, 0},
        {ftString, ftBlob, 0},
        {0, ftInteger, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(obCommonFieldType(r.first, r.second), r.common)
            << TypeName(r.first) << " with " << TypeName(r.second);

    // Codes 0 to 39 are checked against three sets: integer types are SmallInt, Integer, Word,
    // AutoInc and LargeInt; numeric adds Float and Currency; string is only String and WideString,
    // so memo types are not strings.
    for (int t = 0; t < 40; ++t) {
        auto type = static_cast<uint8_t>(t);
        bool integer = t == 2 || t == 3 || t == 4 || t == 14 || t == 25;
        EXPECT_EQ(obIsIntegerType(type), integer) << t;
        EXPECT_EQ(obIsNumericType(type), integer || t == 6 || t == 7) << t;
        EXPECT_EQ(obIsStringType(type), t == 1 || t == 24) << t;
    }
}

TEST(QTblValueTypes, RandomNamesAndRandomValues)
{
    // The name keeps the given prefix and appends 1 to 10 decimal digits, as the size and digit
    // checks demand.
    std::string name = obRandomName("@TABLE");
    ASSERT_GT(name.size(), 6u);
    ASSERT_LE(name.size(), 16u);
    EXPECT_EQ(name.substr(0, 6), "@TABLE");
    EXPECT_EQ(name.find_first_not_of("0123456789", 6), std::string::npos);

    for (int i = 0; i < 200; ++i) {
        TQTblValue v;
        // Without a limit the cell's own value is ignored and becomes a Float in [0, 1).
        v.Random(false);
        ASSERT_EQ(v.Type(), ftFloat);
        ASSERT_GE(v.GetFloat(), 0.0);
        ASSERT_LT(v.GetFloat(), 1.0);
        TQTblValue limited = Int(10);
        // With a limit the cell's value is the bound, and the result is a LargeInt in [0, limit).
        limited.Random(true);
        ASSERT_EQ(limited.Type(), ftLargeint);
        ASSERT_GE(limited.GetLargeInt(), 0);
        ASSERT_LT(limited.GetLargeInt(), 10);
    }
    // Limits of 1, 0 or below all give 0; a NULL limit stays NULL with its type, and a text limit
    // raises 2093.
    RunCases({
        {"RANDOM(1)", [] { return Apply(LI(1), &TQTblValue::Random, true); }, "LargeInt 0"},
        {"RANDOM(0)", [] { return Apply(Int(0), &TQTblValue::Random, true); }, "LargeInt 0"},
        {"RANDOM(-5)", [] { return Apply(Int(-5), &TQTblValue::Random, true); }, "LargeInt 0"},
        {"RANDOM(NULL)", [] { return Apply(Null(ftInteger), &TQTblValue::Random, true); }, "NULL Integer"},
        {"RANDOM('x')", [] { return Apply(Str("x"), &TQTblValue::Random, true); }, "E2093"},
        // The whole limit, not its low 32 bits (5 here).
        {"RANDOM(-4294967291)", [] { return Apply(LI(-4294967291), &TQTblValue::Random, true); }, "LargeInt 0"},
    });
    bool beyond32Bits = false;
    for (int i = 0; i < 200 && !beyond32Bits; ++i) {
        // The limit is 2^40 + 1, so results lie from 0 to 2^40 inclusive.
        TQTblValue limited = LI((int64_t {1} << 40) + 1);
        limited.Random(true);
        ASSERT_GE(limited.GetLargeInt(), 0);
        ASSERT_LE(limited.GetLargeInt(), int64_t {1} << 40);
        beyond32Bits = limited.GetLargeInt() > 1;
    }
    EXPECT_TRUE(beyond32Bits);
}

// ---------------------------------------------------------------------------------------------
// Conversions

TEST_F(QTblValueTest, CastToFollowsTheConversionRules)
{
    // Each case casts a fresh cell. Text parses under the fixture's settings, so '1,5' is a Float
    // and '1.5' is refused, and blanks around a number are allowed. Integer targets check their
    // range ('70000' to SmallInt fails). Floats round ties to even: 2.5 gives 2, 3.5 gives 4, -2.5
    // gives -2. A DateTime 38425.75 rounds to Integer 38426. Dates print with the fixture's format
    // and leave out a midnight time. Errors are 2093 when a value does not fit and 2092 when the
    // pair of types has no conversion at all.
    RunCases({
        // From String (Windows-1252 text).
        {"'TRUE' to Boolean", [] { return Cast(Str("TRUE"), ftBoolean); }, "Boolean true"},
        {"'yes' to Boolean", [] { return Cast(Str("yes"), ftBoolean); }, "Boolean false"},
        {"'12x' to Integer", [] { return Cast(Str("12x"), ftInteger); }, "E2093"},
        // Blanks about a number, as a Float reads them.
        {"'5 ' to Integer", [] { return Cast(Str("5 "), ftInteger); }, "Integer 5"},
        {"' -7 ' to LargeInt", [] { return Cast(Str(" -7 "), ftLargeint); }, "LargeInt -7"},
        {"'5 ' to Float", [] { return Cast(Str("5 "), ftFloat); }, "Float 5"},
        {"'5 5' to Integer", [] { return Cast(Str("5 5"), ftInteger); }, "E2093"},
        {"'7' to AutoInc", [] { return Cast(Str("7"), ftAutoInc); }, "AutoInc 7"},
        {"'$FF' to Integer", [] { return Cast(Str("$FF"), ftInteger); }, "Integer 255"},
        {"'-3' to SmallInt", [] { return Cast(Str("-3"), ftSmallint); }, "SmallInt -3"},
        {"'70000' to SmallInt", [] { return Cast(Str("70000"), ftSmallint); }, "E2093"},
        {"'-1' to Word", [] { return Cast(Str("-1"), ftWord); }, "E2093"},
        {"'65535' to Word", [] { return Cast(Str("65535"), ftWord); }, "Word 65535"},
        {"'5000000000' to LargeInt", [] { return Cast(Str("5000000000"), ftLargeint); },
            "LargeInt 5000000000"},
        {"'5000000000' to Integer", [] { return Cast(Str("5000000000"), ftInteger); }, "E2093"},
        {"'1,5' to Float", [] { return Cast(Str("1,5"), ftFloat); }, "Float 1.5"},
        {"'1.5' to Float", [] { return Cast(Str("1.5"), ftFloat); }, "E2093"},
        {"'2,25' to Currency", [] { return Cast(Str("2,25"), ftCurrency); }, "Currency 2.25"},
        {"'14.03.2005' to Date", [] { return Cast(Str("14.03.2005"), ftDate); },
            "Date 2005-03-14 00:00:00.000"},
        {"'2024-13-45' to Date", [] { return Cast(Str("2024-13-45"), ftDate); }, "E2093"},
        {"'10:30:15' to Time", [] { return Cast(Str("10:30:15"), ftTime); }, "Time 1899-12-30 10:30:15.000"},
        {"'14.03.2005 10:30:00' to DateTime", [] { return Cast(Str("14.03.2005 10:30:00"), ftDateTime); },
            "DateTime 2005-03-14 10:30:00.000"},
        {"'ab' to Memo", [] { return Cast(Str("ab"), ftMemo); }, "Memo 'ab'"},
        {"'ab' to FmtMemo", [] { return Cast(Str("ab"), ftFmtMemo); }, "FmtMemo 'ab'"},
        {"'\xE4' to WideString",
            [] {
                // Split literal: 0xE4 followed by "b" becomes the WideString "äb" through
                // Windows-1252.
                return Cast(Str("\xE4"
                                "b"),
                    ftWideString);
            },
            "WideString 'äb'"},
        {"'x' to Blob", [] { return Cast(Str("x"), ftBlob); }, "E2092"},
        // From WideString: narrowed through Windows-1252, never replaced.
        {"W'ab' to String", [] { return Cast(WStr(u"ab"), ftString); }, "String 'ab'"},
        {"W'€' to String", [] { return Cast(WStr(u"€"), ftString); }, "String '\x80'"},
        {"W'Ω' to String", [] { return Cast(WStr(u"Ω"), ftString); }, "E2093"},
        {"W'42' to Integer", [] { return Cast(WStr(u"42"), ftInteger); }, "Integer 42"},
        {"W'x' to Memo", [] { return Cast(WStr(u"x"), ftMemo); }, "Memo 'x'"},
        // From the integer types.
        {"Integer to String", [] { return Cast(Int(-5), ftString); }, "String '-5'"},
        {"Word to WideString", [] { return Cast(Wrd(65535), ftWideString); }, "WideString '65535'"},
        {"Integer 70000 to SmallInt", [] { return Cast(Int(70000), ftSmallint); }, "E2093"},
        {"Integer -1 to Word", [] { return Cast(Int(-1), ftWord); }, "E2093"},
        {"LargeInt 2^40 to Integer", [] { return Cast(LI(int64_t(1) << 40), ftInteger); }, "E2093"},
        {"SmallInt -1 to LargeInt", [] { return Cast(Sml(-1), ftLargeint); }, "LargeInt -1"},
        {"Word 65535 to Integer", [] { return Cast(Wrd(65535), ftInteger); }, "Integer 65535"},
        {"Integer to AutoInc", [] { return Cast(Int(9), ftAutoInc); }, "AutoInc 9"},
        {"Integer 0 to Boolean", [] { return Cast(Int(0), ftBoolean); }, "Boolean false"},
        {"LargeInt 7 to Boolean", [] { return Cast(LI(7), ftBoolean); }, "Boolean true"},
        {"Integer to Float", [] { return Cast(Int(5), ftFloat); }, "Float 5"},
        {"Integer to Currency", [] { return Cast(Int(5), ftCurrency); }, "Currency 5"},
        // Currency holds numbers up to 922,337,203,685,477.5807 either way.
        {"1e30 to Currency", [] { return Cast(Flt(1e30), ftCurrency); }, "E2093"},
        {"-1e15 to Currency", [] { return Cast(Flt(-1e15), ftCurrency); }, "E2093"},
        {"LargeInt 2^62 to Currency", [] { return Cast(LI(int64_t(1) << 62), ftCurrency); }, "E2093"},
        {"'1e20' to Currency", [] { return Cast(Str("1e20"), ftCurrency); }, "E2093"},
        {"-922337203685477 to Currency", [] { return Cast(Flt(-922337203685477.0), ftCurrency); },
            "Currency -922337203685477"},
        {"Integer to Date", [] { return Cast(Int(38425), ftDate); }, "Date 2005-03-14 00:00:00.000"},
        {"Integer to DateTime", [] { return Cast(Int(38425), ftDateTime); },
            "DateTime 2005-03-14 00:00:00.000"},
        {"Integer out of the calendar to Date", [] { return Cast(Int(5000000), ftDate); }, "E2093"},
        {"Integer to Memo", [] { return Cast(Int(5), ftMemo); }, "E2092"},
        // From Boolean.
        {"Boolean to String", [] { return Cast(Bool(true), ftString); }, "String 'true'"},
        {"Boolean to WideString", [] { return Cast(Bool(false), ftWideString); }, "WideString 'false'"},
        {"Boolean to Word", [] { return Cast(Bool(true), ftWord); }, "Word 1"},
        {"Boolean to Float", [] { return Cast(Bool(true), ftFloat); }, "Float 1"},
        {"Boolean to Currency", [] { return Cast(Bool(true), ftCurrency); }, "E2093"},
        {"Boolean to Date", [] { return Cast(Bool(true), ftDate); }, "E2093"},
        // From Float and Currency: ties to the even neighbour.
        {"Float 2.5 to Integer", [] { return Cast(Flt(2.5), ftInteger); }, "Integer 2"},
        {"Float 3.5 to Integer", [] { return Cast(Flt(3.5), ftInteger); }, "Integer 4"},
        {"Float -2.5 to SmallInt", [] { return Cast(Flt(-2.5), ftSmallint); }, "SmallInt -2"},
        {"Float 1e20 to Integer", [] { return Cast(Flt(1e20), ftInteger); }, "E2093"},
        {"Float 1e20 to LargeInt", [] { return Cast(Flt(1e20), ftLargeint); }, "E2093"},
        {"Float NaN to Integer", [] { return Cast(Flt(std::nan("")), ftInteger); }, "E2093"},
        {"Float to String", [] { return Cast(Flt(1.5), ftString); }, "String '1,5'"},
        {"Float 15 digits", [] { return Cast(Flt(0.1 + 0.2), ftString); }, "String '0,3'"},
        {"Float to Boolean", [] { return Cast(Flt(0.5), ftBoolean); }, "Boolean true"},
        {"Float to DateTime", [] { return Cast(Flt(March14 + 0.5), ftDateTime); },
            "DateTime 2005-03-14 12:00:00.000"},
        {"Float 1e10 to Date", [] { return Cast(Flt(1e10), ftDate); }, "E2093"},
        {"Currency to Float", [] { return Cast(Cur(2.5), ftFloat); }, "Float 2.5"},
        {"Currency to LargeInt", [] { return Cast(Cur(-3.5), ftLargeint); }, "LargeInt -4"},
        {"Currency to Date", [] { return Cast(Cur(1), ftDate); }, "E2093"},
        // From the date types.
        {"Date to String", [] { return Cast(Dat(March14), ftString); }, "String '14.03.2005'"},
        {"DateTime to String", [] { return Cast(DTm(March14 + 0.4375), ftString); },
            "String '14.03.2005 10:30:00'"},
        {"DateTime at midnight to String", [] { return Cast(DTm(March14), ftString); },
            "String '14.03.2005'"},
        {"Time to String", [] { return Cast(Tim(0.4375), ftString); }, "String '10:30:00'"},
        {"Date to Integer", [] { return Cast(Dat(March14), ftInteger); }, "Integer 38425"},
        {"DateTime to Integer", [] { return Cast(DTm(March14 + 0.75), ftInteger); }, "Integer 38426"},
        {"DateTime to SmallInt", [] { return Cast(DTm(March14), ftSmallint); }, "E2093"},
        {"Time to Integer", [] { return Cast(Tim(0.75), ftInteger); }, "Integer 0"},
        {"Date to Float", [] { return Cast(Dat(March14), ftFloat); }, "Float 38425"},
        {"Time to Float", [] { return Cast(Tim(0.4375), ftFloat); }, "Float 0.4375"},
        {"Date to Boolean", [] { return Cast(Dat(March14), ftBoolean); }, "Boolean true"},
        {"DateTime to Date", [] { return Cast(DTm(March14 + 0.4375), ftDate); },
            "Date 2005-03-14 00:00:00.000"},
        {"DateTime to Time", [] { return Cast(DTm(March14 + 0.4375), ftTime); },
            "Time 1899-12-30 10:30:00.000"},
        {"Time to DateTime", [] { return Cast(Tim(0.4375), ftDateTime); },
            "DateTime 1899-12-30 10:30:00.000"},
        {"Date to WideString", [] { return Cast(Dat(March14), ftWideString); }, "WideString '14.03.2005'"},
        // From Memo.
        {"Memo to String", [] { return Cast(Memo("abc"), ftString); }, "String 'abc'"},
        {"empty Memo to String", [] { return Cast(Memo(""), ftString); }, "NULL String"},
        {"FmtMemo to WideString", [] { return Cast(Memo("ab", ftFmtMemo), ftWideString); },
            "WideString 'ab'"},
        {"Memo to FmtMemo", [] { return Cast(Memo("ab"), ftFmtMemo); }, "E2092"},
        {"Memo to Integer", [] { return Cast(Memo("5"), ftInteger); }, "E2092"},
        // NULL takes the type only; the same type changes nothing.
        {"NULL Integer to String", [] { return Cast(Null(ftInteger), ftString); }, "NULL String"},
        {"NULL to Boolean", [] { return Cast(Null(), ftBoolean); }, "NULL Boolean"},
        {"Integer to Integer", [] { return Cast(Int(5), ftInteger); }, "Integer 5"},
    });

    // Memo to String appends a zero byte: the 3 bytes of "abc" plus the terminator give Size 4.
    TQTblValue memo = Cast(Memo("abc"), ftString);
    EXPECT_EQ(memo.Size(), 4); // one zero byte appended
}

TEST_F(QTblValueTest, ConversionErrorsNameBothTypes)
{
    try {
        Cast(Str("12x"), ftInteger);
        FAIL() << "no error";
    } catch (const QTblException& e) {
        // The message names the source and target types and pads the code to five digits (02093).
        EXPECT_EQ(e.Message(), "Can't convert data type from 'String' to 'Integer' - Native error: 02093");
    }
    try {
        Cast(Int(5), ftMemo);
        FAIL() << "no error";
    } catch (const QTblException& e) {
        // Memo has no name in the engine's message and appears as 'unknown'.
        EXPECT_EQ(e.Message(), "Can't convert data type from 'Integer' to 'unknown' - Native error: 02092");
    }
}

// ---------------------------------------------------------------------------------------------
// Comparison

TEST_F(QTblValueTest, CompareConvertsToTheCommonTypeAndUsesTheCollation)
{
    struct Row {
        const char* what;
        std::function<TQTblValue()> first, second;
        bool caseInsensitive, partial;
        std::string expected; // the result byte, or E<code>
    };
    // Results as bytes, as the rows bear out: 0 equal, 1 first greater, 2 first smaller, 3 first
    // NULL, 4 second NULL, 5 both NULL. Partial compares the first value only as far as the
    // second's length: 'Hello' against 'HE' gives 0, but 'He' against 'Hello' gives 2. Operand
    // order picks the common type, so Boolean with Currency raises 25 while Currency with Boolean
    // raises 2093.
    const std::vector<Row> rows = {
        {"NULL with NULL", [] { return Null(ftInteger); }, [] { return Null(ftString); }, false, false, "5"},
        {"NULL with value", [] { return Null(); }, [] { return Int(1); }, false, false, "3"},
        {"value with NULL", [] { return Int(1); }, [] { return Null(); }, false, false, "4"},
        {"Integer 5 with '5'", [] { return Int(5); }, [] { return Str("5"); }, false, false, "0"},
        {"Integer 10 with '9' as texts", [] { return Int(10); }, [] { return Str("9"); }, false, false, "2"},
        {"'Hello' with 'HE' partial", [] { return Str("Hello"); }, [] { return Str("HE"); }, true, true, "0"},
        {"'Hello' with 'HE' whole", [] { return Str("Hello"); }, [] { return Str("HE"); }, true, false, "1"},
        {"'Hello' with 'HE' partial with case", [] { return Str("Hello"); }, [] { return Str("HE"); }, false,
            true, "2"},
        {"'He' with 'Hello' partial", [] { return Str("He"); }, [] { return Str("Hello"); }, false, true,
            "2"},
        {"'abc' with 'ABC'", [] { return Str("abc"); }, [] { return Str("ABC"); }, false, false, "2"},
        // A whole number and a Float by their exact values, not through a double.
        {"LargeInt 2^53+1 with Float 2^53", [] { return LI(9007199254740993); }, [] { return Flt(9007199254740992.0); },
            false, false, "1"},
        {"Float 2^53 with LargeInt 2^53+1", [] { return Flt(9007199254740992.0); }, [] { return LI(9007199254740993); },
            false, false, "2"},
        {"LargeInt 2^53 with Float 2^53", [] { return LI(9007199254740992); }, [] { return Flt(9007199254740992.0); },
            false, false, "0"},
        {"LargeInt max with Float 2^63", [] { return LI(std::numeric_limits<int64_t>::max()); },
            [] { return Flt(9223372036854775808.0); }, false, false, "2"},
        {"LargeInt -2 with Float -2.5", [] { return LI(-2); }, [] { return Flt(-2.5); }, false, false, "1"},
        {"Integer 2 with Float 2.5", [] { return Int(2); }, [] { return Flt(2.5); }, false, false, "2"},
        {"'abc' with 'ABC' ignoring case", [] { return Str("abc"); }, [] { return Str("ABC"); }, true, false,
            "0"},
        // Collation, not byte order: ä sorts with a, before b.
        {"'\xE4' with 'b'", [] { return Str("\xE4"); }, [] { return Str("b"); }, false, false, "2"},
        {"W'äx' with W'b'", [] { return WStr(u"äx"); }, [] { return WStr(u"b"); }, false, false, "2"},
        {"W'abcdef' with W'abc' partial", [] { return WStr(u"abcdef"); }, [] { return WStr(u"abc"); }, false,
            true, "0"},
        {"W'ABC' with 'abc' ignoring case", [] { return WStr(u"ABC"); }, [] { return Str("abc"); }, true,
            false, "0"},
        {"Word 5 with Integer 70000", [] { return Wrd(5); }, [] { return Int(70000); }, false, false, "2"},
        {"Word 40000 with SmallInt 5", [] { return Wrd(40000); }, [] { return Sml(5); }, false, false, "1"},
        {"SmallInt -1 with Word 65535", [] { return Sml(-1); }, [] { return Wrd(65535); }, false, false, "2"},
        {"LargeInt with Float", [] { return LI(3); }, [] { return Flt(2.5); }, false, false, "1"},
        {"Float with Float", [] { return Flt(0.1 + 0.2); }, [] { return Flt(0.3); }, false, false, "1"},
        {"Currency with Integer", [] { return Cur(2); }, [] { return Int(2); }, false, false, "0"},
        {"Boolean true with false", [] { return Bool(true); }, [] { return Bool(false); }, false, false, "1"},
        {"Boolean false with true", [] { return Bool(false); }, [] { return Bool(true); }, false, false, "2"},
        {"Boolean with Currency", [] { return Bool(true); }, [] { return Cur(1); }, false, false, "E25"},
        {"Currency with Boolean", [] { return Cur(1); }, [] { return Bool(true); }, false, false, "E2093"},
        {"Memo with Memo", [] { return Memo("a"); }, [] { return Memo("a"); }, false, false, "E25"},
        {"Memo with String", [] { return Memo("b"); }, [] { return Str("a"); }, false, false, "1"},
        {"Date with its text", [] { return Dat(March14); }, [] { return Str("14.03.2005"); }, false, false,
            "0"},
        {"text with a Date", [] { return Str("15.03.2005"); }, [] { return Dat(March14); }, false, false,
            "1"},
        {"bad text with a Date", [] { return Str("2024-13-45"); }, [] { return Dat(March14); }, false, false,
            "E2093"},
        {"Date with DateTime", [] { return Dat(March14); }, [] { return DTm(March14 + 0.5); }, false, false,
            "2"},
        {"Time with Time", [] { return Tim(0.5); }, [] { return Tim(0.25); }, false, false, "1"},
        {"DateTime within a millisecond", [] { return DTm(March14 + 0.5); },
            [] { return DTm(March14 + 0.5 + 0.0004 / 86400000); }, false, false, "0"},
        {"Date with Integer", [] { return Dat(March14); }, [] { return Int(38426); }, false, false, "2"},
        // Numbers their common type cannot hold compare as numbers.
        {"Float 1e15 with Currency", [] { return Flt(1e15); }, [] { return Cur(2.5); }, false, false, "1"},
        {"Currency with Float -2e18", [] { return Cur(2.5); }, [] { return Flt(-2e18); }, false, false, "1"},
        {"LargeInt 9e18 with Currency", [] { return LI(9000000000000000000); }, [] { return Cur(2.5); }, false,
            false, "1"},
        {"Currency with Float 2.5", [] { return Cur(2.5); }, [] { return Flt(2.5); }, false, false, "0"},
        {"Integer 2000000000 with a Date", [] { return Int(2000000000); }, [] { return Dat(March14); }, false,
            false, "1"},
        {"Date with Float 1e15", [] { return Dat(March14); }, [] { return Flt(1e15); }, false, false, "2"},
    };
    // The operands are built inside the try as well, since factories and conversions can raise
    // too.
    for (const Row& r : rows) {
        std::string outcome;
        try {
            TQTblValue a = r.first();
            TQTblValue b = r.second();
            // Compare returns an enumerated result; to_string prints its numeric value to match
            // the expected bytes.
            outcome = std::to_string(TQTblValue::Compare(a, b, r.caseInsensitive, r.partial));
        } catch (const QTblException& e) {
            outcome = "E" + std::to_string(e.NativeError());
        }
        EXPECT_EQ(outcome, r.expected) << r.what;
    }

    // The operands are converted in place; NULL operands are not.
    TQTblValue a = Int(5);
    TQTblValue b = Str("5");
    TQTblValue::Compare(a, b, false, false);
    // Compare converted the Integer in place to the common type String.
    EXPECT_EQ(Describe(a), "String '5'");
    TQTblValue n = Null(ftInteger);
    TQTblValue s = Str("x");
    EXPECT_EQ(TQTblValue::Compare(n, s, false, false), cmpFirstNull);
    EXPECT_EQ(n.Type(), ftInteger);

    // Day numbers below 1 count as 1.
    int32_t zero[2] = {0, 0};
    int32_t one[2] = {1, 0};
    TQTblValue noDay;
    noDay.SetBorrowedData(ftDate, zero, 8);
    TQTblValue firstDay;
    firstDay.SetBorrowedData(ftDate, one, 8);
    EXPECT_EQ(TQTblValue::Compare(noDay, firstDay, false, false), cmpEqual);
}

// ---------------------------------------------------------------------------------------------
// Arithmetic

TEST_F(QTblValueTest, ArithmeticResultTypesNullAndFaults)
{
    // The limits of each integer width, used to find the edges where results overflow.
    constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();
    constexpr int64_t maxLarge = std::numeric_limits<int64_t>::max();
    constexpr int64_t minLarge = std::numeric_limits<int64_t>::min();
    // The difference -1 - (-32768) = 32767 still fits a SmallInt, but 0 - INT32_MIN = 2^31 does
    // not and raises 2090. Word - Word widens to Integer. AutoInc stays AutoInc only with AutoInc.
    // Integer / Integer truncates toward zero (-7 / 2 = -3); other pairs give Float. MOD gives a
    // LargeInt carrying the dividend's sign; 7.5 counts as 8 under ties-to-even, so 7.5 MOD 2 is
    // 0. POWER(3, 39) = 4052555153018976267 is beyond 2^53, so it must not pass through a double.
    RunCases({
        // "-" of integers overflows only where the difference does not fit.
        {"SmallInt -1 - -32768", [] { return Apply(Sml(-1), &TQTblValue::Subtract, Sml(-32768)); }, "SmallInt 32767"},
        {"Integer -1 - min", [] { return Apply(Int(-1), &TQTblValue::Subtract, Int(-maxInt - 1)); }, "Integer 2147483647"},
        {"LargeInt -1 - min", [] { return Apply(LI(-1), &TQTblValue::Subtract, LI(minLarge)); },
            "LargeInt 9223372036854775807"},
        {"Integer 0 - min", [] { return Apply(Int(0), &TQTblValue::Subtract, Int(-maxInt - 1)); }, "E2090"},
        {"SmallInt 1 - Integer 3", [] { return Apply(Sml(1), &TQTblValue::Subtract, Int(3)); }, "Integer -2"},
        {"Word 1 - Word 2", [] { return Apply(Wrd(1), &TQTblValue::Subtract, Wrd(2)); }, "Integer -1"},
        {"Float 1 - 0.25", [] { return Apply(Flt(1), &TQTblValue::Subtract, Flt(0.25)); }, "Float 0.75"},
        {"5 - NULL", [] { return Apply(Int(5), &TQTblValue::Subtract, Null()); }, "NULL Integer"},
        // "-" never joins texts: a text operand, NULL or not, is refused.
        {"String 10 - 3", [] { return Apply(Str("10"), &TQTblValue::Subtract, Int(3)); }, "E2089"},
        {"String 10 - 2.5", [] { return Apply(Str("10"), &TQTblValue::Subtract, Flt(2.5)); }, "E2089"},
        {"WideString 10 - 3", [] { return Apply(WStr(u"10"), &TQTblValue::Subtract, Int(3)); }, "E2089"},
        {"Memo - 3", [] { return Apply(Memo("10"), &TQTblValue::Subtract, Int(3)); }, "E2089"},
        {"NULL String - 3", [] { return Apply(Null(ftString), &TQTblValue::Subtract, Int(3)); }, "E2089"},
        {"String - NULL", [] { return Apply(Str("10"), &TQTblValue::Subtract, Null()); }, "E2089"},
        {"3 - NULL String", [] { return Apply(Int(3), &TQTblValue::Subtract, Null(ftString)); }, "E2089"},
        // Currency keeps to its range: beyond it is an overflow.
        {"Currency max * 10", [] { return Apply(Cur(9e14), &TQTblValue::Multiply, Int(10)); }, "E2090"},
        {"Currency max + max", [] { return Plus(Cur(9e14), Cur(9e14)); }, "E2090"},
        // A number divided by not a number is not a number, no overflow.
        {"1 / NaN is NaN",
            [] {
                // A NaN divisor gives NaN, not a division fault; only isnan is checked, so NaN's
                // sign and spelling do not matter.
                TQTblValue q = Apply(Flt(1), &TQTblValue::Divide, Flt(std::nan("")));
                return Str(std::isnan(q.GetFloat()) ? "NaN" : "number");
            },
            "String 'NaN'"},
        // "+": NULL makes NULL; integers never wrap.
        {"5 + NULL", [] { return Plus(Int(5), Null()); }, "NULL Integer"},
        {"NULL + 5", [] { return Plus(Null(), Int(5)); }, "NULL Integer"},
        {"5 + NULL Float", [] { return Plus(Int(5), Null(ftFloat)); }, "NULL Float"},
        {"2 + 3", [] { return Plus(Int(2), Int(3)); }, "Integer 5"},
        {"AutoInc + AutoInc", [] { return Plus(AI(2), AI(3)); }, "AutoInc 5"},
        {"AutoInc + Integer", [] { return Plus(AI(2), Int(3)); }, "Integer 5"},
        {"AutoInc + itself",
            [] {
                TQTblValue a = AI(2);
                // The operand is the cell itself; the result 4 shows its value is read before it
                // is overwritten, and the AutoInc type survives.
                a.Add(a, false);
                return a;
            },
            "AutoInc 4"},
        {"SmallInt 30000 + 30000", [] { return Plus(Sml(30000), Sml(30000)); }, "E2090"},
        {"Word 65535 + 1", [] { return Plus(Wrd(65535), Wrd(1)); }, "E2090"},
        {"Integer max + 1", [] { return Plus(Int(maxInt), Int(1)); }, "E2090"},
        {"LargeInt max + 1", [] { return Plus(LI(maxLarge), LI(1)); }, "E2090"},
        {"Word 5 + Integer 70000", [] { return Plus(Wrd(5), Int(70000)); }, "Integer 70005"},
        {"Word 40000 + SmallInt 1", [] { return Plus(Wrd(40000), Sml(1)); }, "Integer 40001"},
        {"Integer + LargeInt", [] { return Plus(Int(maxInt), LI(1)); }, "LargeInt 2147483648"},
        {"Float 1.5 + Integer 2", [] { return Plus(Flt(1.5), Int(2)); }, "Float 3.5"},
        {"Currency + Float", [] { return Plus(Cur(1.25), Flt(1)); }, "Currency 2.25"},
        {"Float max + Float max", [] { return Plus(Flt(1e308), Flt(1e308)); }, "E2090"},
        {"Date + 1", [] { return Plus(Dat(March14), Int(1)); }, "DateTime 2005-03-15 00:00:00.000"},
        {"Time + Time", [] { return Plus(Tim(0.75), Tim(0.5)); }, "Time 1899-12-30 06:00:00.000"},
        {"Date + Date past 9999", [] { return Plus(Dat(2900000), Dat(2900000)); }, "E2090"},
        {"Boolean + Boolean", [] { return Plus(Bool(true), Bool(true)); }, "E2091"},
        {"Boolean + Currency", [] { return Plus(Bool(true), Cur(1)); }, "E2092"},
        {"Memo + Memo", [] { return Plus(Memo("a"), Memo("b")); }, "E2091"},
        // Accumulation for SUM and AVG.
        {"accumulate NULL + 5", [] { return Plus(Null(), Int(5), true); }, "Integer 5"},
        {"accumulate 5 + NULL", [] { return Plus(Int(5), Null(ftInteger), true); }, "NULL Integer"},
        {"accumulate 2 + 3", [] { return Plus(Int(2), Int(3), true); }, "Integer 5"},
        // Unary minus.
        {"-Integer", [] { return Apply(Int(5), &TQTblValue::Negate); }, "Integer -5"},
        {"-AutoInc", [] { return Apply(AI(5), &TQTblValue::Negate); }, "AutoInc -5"},
        {"-SmallInt -32768", [] { return Apply(Sml(-32768), &TQTblValue::Negate); }, "E2090"},
        {"-Integer min", [] { return Apply(Int(-maxInt - 1), &TQTblValue::Negate); }, "E2090"},
        {"-LargeInt min", [] { return Apply(LI(minLarge), &TQTblValue::Negate); }, "E2090"},
        {"-Word", [] { return Apply(Wrd(65535), &TQTblValue::Negate); }, "Integer -65535"},
        {"-Float", [] { return Apply(Flt(2.5), &TQTblValue::Negate); }, "Float -2.5"},
        {"-Currency", [] { return Apply(Cur(3), &TQTblValue::Negate); }, "Currency -3"},
        {"-String", [] { return Apply(Str("1"), &TQTblValue::Negate); }, "E2089"},
        {"-NULL", [] { return Apply(Null(ftInteger), &TQTblValue::Negate); }, "NULL Integer"},
        {"Word 10 - Word 15", [] { return Plus(Wrd(10), Apply(Wrd(15), &TQTblValue::Negate)); },
            "Integer -5"},
        // "*".
        {"6 * 7", [] { return Apply(Int(6), &TQTblValue::Multiply, Int(7)); }, "Integer 42"},
        {"SmallInt 200 * 200", [] { return Apply(Sml(200), &TQTblValue::Multiply, Sml(200)); }, "E2090"},
        {"LargeInt 2^62 * 2", [] { return Apply(LI(int64_t(1) << 62), &TQTblValue::Multiply, LI(2)); },
            "E2090"},
        {"Float * Integer", [] { return Apply(Flt(1.5), &TQTblValue::Multiply, Int(3)); }, "Float 4.5"},
        {"Currency * Integer", [] { return Apply(Cur(1.5), &TQTblValue::Multiply, Int(2)); }, "Currency 3"},
        {"Integer * NULL", [] { return Apply(Int(2), &TQTblValue::Multiply, Null()); }, "NULL Integer"},
        {"String * Integer", [] { return Apply(Str("2"), &TQTblValue::Multiply, Int(2)); }, "E2091"},
        {"Date * Integer", [] { return Apply(Dat(March14), &TQTblValue::Multiply, Int(2)); }, "E2091"},
        // "/": integer division only for Integer and AutoInc pairs.
        {"Integer 7 / 2", [] { return Apply(Int(7), &TQTblValue::Divide, Int(2)); }, "Integer 3"},
        {"Integer -7 / 2", [] { return Apply(Int(-7), &TQTblValue::Divide, Int(2)); }, "Integer -3"},
        {"AutoInc 7 / Integer 2", [] { return Apply(AI(7), &TQTblValue::Divide, Int(2)); }, "AutoInc 3"},
        {"SmallInt 7 / 2", [] { return Apply(Sml(7), &TQTblValue::Divide, Sml(2)); }, "Float 3.5"},
        {"LargeInt 7 / 2", [] { return Apply(LI(7), &TQTblValue::Divide, LI(2)); }, "Float 3.5"},
        {"Float 7 / Integer 2", [] { return Apply(Flt(7), &TQTblValue::Divide, Int(2)); }, "Float 3.5"},
        {"Integer / 0", [] { return Apply(Int(7), &TQTblValue::Divide, Int(0)); }, "E2090"},
        {"Float / 0", [] { return Apply(Flt(7), &TQTblValue::Divide, Flt(0)); }, "E2090"},
        {"Integer min / -1", [] { return Apply(Int(-maxInt - 1), &TQTblValue::Divide, Int(-1)); }, "E2090"},
        {"NULL / 2", [] { return Apply(Null(ftInteger), &TQTblValue::Divide, Int(2)); }, "NULL Integer"},
        {"Boolean / 2", [] { return Apply(Bool(true), &TQTblValue::Divide, Int(2)); }, "E2089"},
        // MOD.
        {"-7 MOD 3", [] { return Apply(Int(-7), &TQTblValue::Modulo, Int(3)); }, "LargeInt -1"},
        {"7 MOD -3", [] { return Apply(Int(7), &TQTblValue::Modulo, Int(-3)); }, "LargeInt 1"},
        {"7 MOD 0", [] { return Apply(Int(7), &TQTblValue::Modulo, Int(0)); }, "E2090"},
        {"LargeInt min MOD -1", [] { return Apply(LI(minLarge), &TQTblValue::Modulo, Int(-1)); },
            "LargeInt 0"},
        {"7.5 MOD 2", [] { return Apply(Flt(7.5), &TQTblValue::Modulo, Int(2)); }, "LargeInt 0"},
        {"7 MOD NULL", [] { return Apply(Int(7), &TQTblValue::Modulo, Null()); }, "NULL Integer"},
        // POWER.
        {"POWER(2, 10)", [] { return Apply(Int(2), &TQTblValue::Power, Int(10)); }, "LargeInt 1024"},
        {"POWER(2, 0.5)", [] { return Apply(Int(2), &TQTblValue::Power, Flt(0.5)); }, "LargeInt 1"},
        {"POWER(2.0, 0.5)", [] { return Apply(Flt(2), &TQTblValue::Power, Flt(0.5)); },
            "Float " + FloatText(std::sqrt(2.0))},
        {"POWER(10, 30)", [] { return Apply(Int(10), &TQTblValue::Power, Int(30)); }, "E2090"},
        // Whole powers of whole numbers are exact to the last digit.
        {"POWER(3, 39)", [] { return Apply(Int(3), &TQTblValue::Power, Int(39)); }, "LargeInt 4052555153018976267"},
        {"POWER(-2, 63)", [] { return Apply(Int(-2), &TQTblValue::Power, Int(63)); },
            "LargeInt -9223372036854775808"},
        {"POWER(2, 63)", [] { return Apply(Int(2), &TQTblValue::Power, Int(63)); }, "E2090"},
        {"POWER(-1, LargeInt max)", [] { return Apply(Int(-1), &TQTblValue::Power, LI(maxLarge)); }, "LargeInt -1"},
        {"POWER(2, -1)", [] { return Apply(Int(2), &TQTblValue::Power, Int(-1)); }, "LargeInt 0"},
        {"POWER(-8.0, 0.5)", [] { return Apply(Flt(-8), &TQTblValue::Power, Flt(0.5)); }, "E2090"},
        {"POWER(10.0, 400)", [] { return Apply(Flt(10), &TQTblValue::Power, Int(400)); }, "E2090"},
        {"POWER(NULL, 2)", [] { return Apply(Null(ftFloat), &TQTblValue::Power, Int(2)); }, "NULL Float"},
        // ABS, CEILING, FLOOR, SIGN.
        {"ABS(-5)", [] { return Apply(Int(-5), &TQTblValue::Abs); }, "Integer 5"},
        {"ABS(SmallInt -5)", [] { return Apply(Sml(-5), &TQTblValue::Abs); }, "SmallInt 5"},
        {"ABS(Integer min)", [] { return Apply(Int(-maxInt - 1), &TQTblValue::Abs); }, "E2090"},
        {"ABS(LargeInt min)", [] { return Apply(LI(minLarge), &TQTblValue::Abs); }, "E2090"},
        {"ABS(-2.5)", [] { return Apply(Flt(-2.5), &TQTblValue::Abs); }, "Float 2.5"},
        {"ABS(Currency -3)", [] { return Apply(Cur(-3), &TQTblValue::Abs); }, "Currency 3"},
        {"ABS('x')", [] { return Apply(Str("x"), &TQTblValue::Abs); }, "E2089"},
        {"CEILING(2.1)", [] { return Apply(Flt(2.1), &TQTblValue::Ceil); }, "Integer 3"},
        {"CEILING(-2.1)", [] { return Apply(Flt(-2.1), &TQTblValue::Ceil); }, "Integer -2"},
        {"FLOOR(-2.1)", [] { return Apply(Flt(-2.1), &TQTblValue::Floor); }, "Integer -3"},
        {"FLOOR(Currency 2.9)", [] { return Apply(Cur(2.9), &TQTblValue::Floor); }, "Integer 2"},
        {"FLOOR(LargeInt)", [] { return Apply(LI(5), &TQTblValue::Floor); }, "LargeInt 5"},
        // A whole number beyond an Integer is a LargeInt; one beyond a LargeInt overflows.
        {"FLOOR(1e12)", [] { return Apply(Flt(1e12), &TQTblValue::Floor); }, "LargeInt 1000000000000"},
        {"CEILING(-3000000000.4)", [] { return Apply(Flt(-3000000000.4), &TQTblValue::Ceil); },
            "LargeInt -3000000000"},
        {"CEILING(2147483646.5)", [] { return Apply(Flt(2147483646.5), &TQTblValue::Ceil); }, "Integer 2147483647"},
        {"FLOOR(1e30)", [] { return Apply(Flt(1e30), &TQTblValue::Floor); }, "E2090"},
        {"CEILING(NULL)", [] { return Apply(Null(ftFloat), &TQTblValue::Ceil); }, "NULL Float"},
        {"SIGN(-2.5)", [] { return Apply(Flt(-2.5), &TQTblValue::Sign); }, "Integer -1"},
        {"SIGN(LargeInt 0)", [] { return Apply(LI(0), &TQTblValue::Sign); }, "Integer 0"},
        {"SIGN(Word 5)", [] { return Apply(Wrd(5), &TQTblValue::Sign); }, "Integer 1"},
        {"SIGN(Date)", [] { return Apply(Dat(March14), &TQTblValue::Sign); }, "E2089"},
        // An operand that is no number is refused, never made NULL: a text or a time stamp also
        // when NULL. A NULL number, or a NULL of no type, gives NULL.
        {"NULL String * 2", [] { return Apply(Null(ftString), &TQTblValue::Multiply, Int(2)); }, "E2091"},
        {"2 * Memo", [] { return Apply(Int(2), &TQTblValue::Multiply, Memo("10")); }, "E2091"},
        {"NULL * 2", [] { return Apply(Null(), &TQTblValue::Multiply, Int(2)); }, "NULL Unknown"},
        {"String 10 / 4", [] { return Apply(Str("10"), &TQTblValue::Divide, Int(4)); }, "E2089"},
        {"10 / NULL WideString", [] { return Apply(Int(10), &TQTblValue::Divide, Null(ftWideString)); }, "E2089"},
        {"DateTime / 2", [] { return Apply(DTm(March14), &TQTblValue::Divide, Int(2)); }, "E2089"},
        {"String MOD 3", [] { return Apply(Str("10"), &TQTblValue::Modulo, Int(3)); }, "E2089"},
        {"7 MOD Time", [] { return Apply(Int(7), &TQTblValue::Modulo, Tim(0.5)); }, "E2089"},
        {"NULL Float MOD 3", [] { return Apply(Null(ftFloat), &TQTblValue::Modulo, Int(3)); }, "NULL Float"},
        {"POWER(String, 2)", [] { return Apply(Str("10"), &TQTblValue::Power, Int(2)); }, "E2089"},
        {"POWER(2, FmtMemo)", [] { return Apply(Int(2), &TQTblValue::Power, Memo("3", ftFmtMemo)); }, "E2089"},
        {"POWER(2, Boolean)", [] { return Apply(Int(2), &TQTblValue::Power, Bool(true)); }, "E2089"},
        {"ABS(NULL Memo)", [] { return Apply(Null(ftMemo), &TQTblValue::Abs); }, "E2089"},
        {"ABS(NULL Date)", [] { return Apply(Null(ftDate), &TQTblValue::Abs); }, "E2089"},
        {"ABS(NULL Integer)", [] { return Apply(Null(ftInteger), &TQTblValue::Abs); }, "NULL Integer"},
        {"CEILING(String)", [] { return Apply(Str("2.5"), &TQTblValue::Ceil); }, "E2089"},
        {"FLOOR(DateTime)", [] { return Apply(DTm(March14), &TQTblValue::Floor); }, "E2089"},
        {"SIGN(WideString)", [] { return Apply(WStr(u"-1"), &TQTblValue::Sign); }, "E2089"},
        {"SIGN(NULL)", [] { return Apply(Null(), &TQTblValue::Sign); }, "NULL Unknown"},
    });
}

TEST_F(QTblValueTest, ArithmeticFaultsSayWhatWentWrong)
{
    try {
        Apply(Int(1), &TQTblValue::Divide, Int(0));
        FAIL() << "no error";
    } catch (const QTblException& e) {
        // Division by zero shares the code 2090 with overflow; the message tells them apart.
        EXPECT_EQ(e.NativeError(), 2090);
        EXPECT_EQ(e.Message(), "Division by zero in numeric operator '/' - Native error: 02090");
    }
    try {
        Plus(Int(std::numeric_limits<int32_t>::max()), Int(1));
        FAIL() << "no error";
    } catch (const QTblException& e) {
        // Messages name the fault and the operator, then the code padded to five digits.
        EXPECT_EQ(e.Message(), "Numeric overflow in numeric operator '+' - Native error: 02090");
    }
    try {
        Apply(Cur(9e14), &TQTblValue::Multiply, Int(10));
        FAIL() << "no error";
    } catch (const QTblException& e) {
        EXPECT_EQ(e.Message(), "Numeric overflow in numeric operator '*' - Native error: 02090");
    }
    try {
        Apply(Str("1"), &TQTblValue::Negate);
        FAIL() << "no error";
    } catch (const QTblException& e) {
        // Unary minus reports its operator as '-', the same as subtraction.
        EXPECT_EQ(e.Message(), "Not numeric argument in numeric operator '-' - Native error: 02089");
    }
}

TEST_F(QTblValueTest, SecondOperandStaysUnchanged)
{
    TQTblValue text = Str("ab");
    TQTblValue number = Int(1);
    // Add converts its argument for the operation without changing it, unlike Compare, which
    // converts both cells in place.
    text.Add(number, false);
    EXPECT_EQ(Describe(text), "String 'ab1'");
    EXPECT_EQ(Describe(number), "Integer 1");
    TQTblValue f = Flt(2);
    TQTblValue i = Int(3);
    // Multiply, Power and Modulo all run on the Float and leave the Integer argument an Integer.
    f.Multiply(i);
    f.Power(i);
    f.Modulo(i);
    EXPECT_EQ(Describe(i), "Integer 3");
}

// ---------------------------------------------------------------------------------------------
// Concatenation

TEST_F(QTblValueTest, ConcatenationReadsNullAsEmptyText)
{
    // Concatenation reads NULL as empty text only when the other side is a text or NULL: 'a' +
    // NULL Integer gives 'a', and two NULL Strings stay NULL. Numbers print by the fixture (Float
    // 1.5 as '1,5'). A WideString on either side makes the result a WideString, and a Memo joined
    // to a String gives a String.
    RunCases({
        {"'ab' + 'cd'", [] { return Plus(Str("ab"), Str("cd")); }, "String 'abcd'"},
        {"'a' + NULL String", [] { return Plus(Str("a"), Null(ftString)); }, "String 'a'"},
        {"NULL String + 'a'", [] { return Plus(Null(ftString), Str("a")); }, "String 'a'"},
        {"NULL + 'a'", [] { return Plus(Null(), Str("a")); }, "String 'a'"},
        {"'a' + NULL", [] { return Plus(Str("a"), Null()); }, "String 'a'"},
        {"'a' + NULL Integer", [] { return Plus(Str("a"), Null(ftInteger)); }, "String 'a'"},
        {"Integer 5 + NULL String", [] { return Plus(Int(5), Null(ftString)); }, "String '5'"},
        {"NULL String + Integer 5", [] { return Plus(Null(ftString), Int(5)); }, "String '5'"},
        {"NULL String + NULL String", [] { return Plus(Null(ftString), Null(ftString)); }, "NULL String"},
        {"NULL + NULL", [] { return Plus(Null(), Null()); }, "NULL Unknown"},
        {"'ab' + Integer 1", [] { return Plus(Str("ab"), Int(1)); }, "String 'ab1'"},
        {"Integer 1 + 'ab'", [] { return Plus(Int(1), Str("ab")); }, "String '1ab'"},
        {"'x' + Float 1.5", [] { return Plus(Str("x"), Flt(1.5)); }, "String 'x1,5'"},
        {"'\xE4' + 'b'", [] { return Plus(Str("\xE4"), Str("b")); },
            "String '\xE4"
            "b'"},
        {"W'ab' + 'c'", [] { return Plus(WStr(u"ab"), Str("c")); }, "WideString 'abc'"},
        {"'c' + W'Ω'", [] { return Plus(Str("c"), WStr(u"Ω")); }, "WideString 'cΩ'"},
        {"NULL WideString + 'c'", [] { return Plus(Null(ftWideString), Str("c")); }, "WideString 'c'"},
        {"Memo + 'b'", [] { return Plus(Memo("a"), Str("b")); }, "String 'ab'"},
    });
}

// A chain of concatenations ('a' || 'b' || ...) appends to one cell: the text grows in place and
// its block is renewed only when the text outgrows it (doubling), so building a text takes time
// in proportion to its length.
TEST_F(QTblValueTest, AppendingGrowsTheTextInPlace)
{
    TQTblValue text = Str("a");
    int32_t renewed = 0;
    // Each append is counted as a renewal when the data pointer moves.
    for (int i = 0; i < 4096; ++i) {
        const uint8_t* before = text.Data();
        text.Add(Str("bc"), false);
        renewed += text.Data() != before ? 1 : 0;
    }
    // Doubling from a small block up to 8,194 bytes needs about 13 moves, since 2^13 = 8,192; 14
    // leaves one for the starting size.
    EXPECT_LE(renewed, 14);
    // One 'a', 4096 times "bc", plus the terminator: 1 + 8192 + 1 = 8194.
    EXPECT_EQ(text.Size(), 1 + 2 * 4096 + 1);
    std::string expected = "a";
    for (int i = 0; i < 4096; ++i)
        expected += "bc";
    EXPECT_EQ(text.GetString(), expected);
    // A copy holds just the text; a borrowed view that is appended to takes a block of its own.
    TQTblValue copy(text);
    // The copy's size equals the text's size and does not include spare capacity.
    EXPECT_EQ(copy.Size(), text.Size());
    TQTblValue view;
    text.ShareTo(view);
    // Appending to a borrowed view copies the text into a new block first, so the source keeps its
    // text.
    view.Add(Str("!"), false);
    EXPECT_EQ(text.GetString(), expected);
    EXPECT_EQ(view.GetString(), expected + "!");
    EXPECT_NE(view.Data(), text.Data());
}

// ---------------------------------------------------------------------------------------------
// LIKE

TEST_F(QTblValueTest, LikeMatchesTextsOfTheCommonStringType)
{
    struct Row {
        const char* what;
        std::function<TQTblValue()> value, pattern;
        bool caseInsensitive;
        std::string expected;
    };
    // NULL of no type LIKE '%' is true, but a NULL String does not match 'a%', and nothing matches
    // a NULL pattern. An Integer is matched by its text ("15"), and a pair with no text type
    // raises 2114. "_" takes one UTF-16 unit, even for Ω.
    const std::vector<Row> rows = {
        {"'abc' LIKE 'a%'", [] { return Str("abc"); }, [] { return Str("a%"); }, false, "1"},
        {"'abc' LIKE '%c'", [] { return Str("abc"); }, [] { return Str("%c"); }, false, "1"},
        {"'abc' LIKE 'a_c'", [] { return Str("abc"); }, [] { return Str("a_c"); }, false, "1"},
        {"'ab' LIKE 'abc'", [] { return Str("ab"); }, [] { return Str("abc"); }, false, "0"},
        {"'abc' LIKE 'ab'", [] { return Str("abc"); }, [] { return Str("ab"); }, false, "0"},
        {"'50%' LIKE '50%'", [] { return Str("50%"); }, [] { return Str("50%"); }, false, "1"},
        {"'ABC' LIKE 'abc'", [] { return Str("ABC"); }, [] { return Str("abc"); }, false, "0"},
        {"'ABC' LIKE 'abc' ignoring case", [] { return Str("ABC"); }, [] { return Str("abc"); }, true, "1"},
        {"'\xC4rger' LIKE '_rger'", [] { return Str("\xC4rger"); }, [] { return Str("_rger"); }, false, "1"},
        {"NULL LIKE '%'", [] { return Null(); }, [] { return Str("%"); }, false, "1"},
        {"NULL String LIKE 'a%'", [] { return Null(ftString); }, [] { return Str("a%"); }, false, "0"},
        {"'a' LIKE NULL", [] { return Str("a"); }, [] { return Null(); }, false, "0"},
        {"Integer 15 LIKE '1%'", [] { return Int(15); }, [] { return Str("1%"); }, false, "1"},
        {"Memo LIKE '%b%'", [] { return Memo("abc"); }, [] { return Str("%b%"); }, false, "1"},
        {"W'äbc' LIKE '_bc'", [] { return WStr(u"äbc"); }, [] { return Str("_bc"); }, false, "1"},
        {"'Ωx' by characters", [] { return WStr(u"Ωx"); }, [] { return WStr(u"__"); }, false, "1"},
        {"Integer LIKE Integer", [] { return Int(1); }, [] { return Int(1); }, false, "E2114"},
        {"Date LIKE Float", [] { return Dat(March14); }, [] { return Flt(1); }, false, "E2114"},
    };
    for (const Row& r : rows) {
        std::string outcome;
        try {
            // Like is static and takes the two cells as they are; its operands are temporaries
            // here.
            outcome = TQTblValue::Like(r.value(), r.pattern(), r.caseInsensitive) ? "1" : "0";
        } catch (const QTblException& e) {
            outcome = "E" + std::to_string(e.NativeError());
        }
        EXPECT_EQ(outcome, r.expected) << r.what;
    }
    // Neither operand changes.
    TQTblValue value = Int(15);
    TQTblValue pattern = Str("1%");
    // Unlike Compare, Like converts neither operand: the Integer stays an Integer after being
    // matched as text.
    TQTblValue::Like(value, pattern, false);
    EXPECT_EQ(Describe(value), "Integer 15");
}

// ---------------------------------------------------------------------------------------------
// ROUND and TRUNCATE

TEST_F(QTblValueTest, RoundHalfAwayFromZeroAndTruncate)
{
    auto round = [](TQTblValue v) {
        // An empty cell with the flag false means no digits were given, and the result becomes a
        // whole number; with the flag true the digits cell counts.
        v.Round(TQTblValue(), false);
        return v;
    };
    auto roundTo = [](TQTblValue v, TQTblValue digits) {
        v.Round(digits, true);
        return v;
    };
    auto trunc = [](TQTblValue v) {
        v.Truncate(TQTblValue(), false);
        return v;
    };
    auto truncTo = [](TQTblValue v, TQTblValue digits) {
        v.Truncate(digits, true);
        return v;
    };
    // Halves round away from zero (2.5 gives 3, -2.5 gives -3). Without digits a Float or Currency
    // becomes a LargeInt; with digits it stays Float, and integer types pass through unchanged.
    // Adding 0.5 to 0.49999999999999994 gives 1.0 in double arithmetic, so the expected 0 rules
    // out rounding by adding a half. With digits, 2.675 rounds as that decimal to 2.68, although
    // its binary value lies a little below it. NULL in either place gives NULL.
    RunCases({
        {"ROUND(2.5)", [&] { return round(Flt(2.5)); }, "LargeInt 3"},
        // Digits below 0 round to tens and beyond; past a double's places every number is 0.
        {"ROUND(1550.0, -2)", [&] { return roundTo(Flt(1550.0), Int(-2)); }, "Float 1600"},
        {"ROUND(-1549.0, -2)", [&] { return roundTo(Flt(-1549.0), Int(-2)); }, "Float -1500"},
        {"TRUNCATE(1599.0, -2)", [&] { return truncTo(Flt(1599.0), Int(-2)); }, "Float 1500"},
        {"ROUND(1.5, -400)", [&] { return roundTo(Flt(1.5), Int(-400)); }, "Float 0"},
        {"ROUND(1e300, -400)", [&] { return roundTo(Flt(1e300), Int(-400)); }, "Float 0"},
        {"ROUND(2.4)", [&] { return round(Flt(2.4)); }, "LargeInt 2"},
        {"ROUND(-2.7)", [&] { return round(Flt(-2.7)); }, "LargeInt -3"},
        {"ROUND(-2.5)", [&] { return round(Flt(-2.5)); }, "LargeInt -3"},
        {"ROUND(-2.4)", [&] { return round(Flt(-2.4)); }, "LargeInt -2"},
        // The largest double below a half, which a half added to would carry up.
        {"ROUND(0.49999999999999994)", [&] { return round(Flt(0.49999999999999994)); }, "LargeInt 0"},
        {"ROUND(-0.49999999999999994)", [&] { return round(Flt(-0.49999999999999994)); }, "LargeInt 0"},
        // With digits the number is rounded or cut as the decimal it reads as, which agrees
        // with the rounding without digits; its product with 10^n would go the other way.
        {"ROUND(0.49999999999999994, 0)", [&] { return roundTo(Flt(0.49999999999999994), Int(0)); }, "Float 0"},
        {"ROUND(-0.49999999999999994, 0)", [&] { return roundTo(Flt(-0.49999999999999994), Int(0)); }, "Float 0"},
        {"ROUND(0.049999999999999996, 1)", [&] { return roundTo(Flt(0.049999999999999996), Int(1)); }, "Float 0"},
        {"ROUND(0.05, 1)", [&] { return roundTo(Flt(0.05), Int(1)); }, "Float 0.1"},
        {"ROUND(2.5000000000000004, 0)", [&] { return roundTo(Flt(2.5000000000000004), Int(0)); }, "Float 3"},
        {"ROUND(3000000000.4)", [&] { return round(Flt(3000000000.4)); }, "LargeInt 3000000000"},
        {"ROUND(Currency 2.5)", [&] { return round(Cur(2.5)); }, "LargeInt 3"},
        {"ROUND(3.14159, 2)", [&] { return roundTo(Flt(3.14159), Int(2)); }, "Float 3.14"},
        {"ROUND(-3.14159, 2)", [&] { return roundTo(Flt(-3.14159), Int(2)); }, "Float -3.14"},
        {"ROUND(2.675, 1)", [&] { return roundTo(Flt(2.675), Int(1)); }, "Float 2.7"},
        {"ROUND(2.675, 2)", [&] { return roundTo(Flt(2.675), Int(2)); }, "Float 2.68"},
        {"ROUND(-1.005, 2)", [&] { return roundTo(Flt(-1.005), Int(2)); }, "Float -1.01"},
        {"ROUND(0.0096, 2)", [&] { return roundTo(Flt(0.0096), Int(2)); }, "Float 0.01"},
        {"ROUND(1e-300, 2)", [&] { return roundTo(Flt(1e-300), Int(2)); }, "Float 0"},
        {"ROUND(123456789012.5, 3)", [&] { return roundTo(Flt(123456789012.5), Int(3)); }, "Float 123456789012.5"},
        {"ROUND(2.5, 0)", [&] { return roundTo(Flt(2.5), Int(0)); }, "Float 3"},
        {"ROUND(25.5, -1)", [&] { return roundTo(Flt(25.5), Int(-1)); }, "Float 30"},
        {"ROUND(1.25, 1.0)", [&] { return roundTo(Flt(1.25), Flt(1)); }, "Float 1.3"},
        {"ROUND(0.001, 2)", [&] { return roundTo(Flt(-0.001), Int(2)); }, "Float 0"},
        {"ROUND(1.23456, 400)", [&] { return roundTo(Flt(1.23456), Int(400)); }, "Float 1.23456"},
        {"ROUND(Integer 7)", [&] { return round(Int(7)); }, "Integer 7"},
        {"ROUND(LargeInt 7, 2)", [&] { return roundTo(LI(7), Int(2)); }, "LargeInt 7"},
        {"ROUND(NULL)", [&] { return round(Null(ftFloat)); }, "NULL Float"},
        {"ROUND(1.5, NULL)", [&] { return roundTo(Flt(1.5), Null()); }, "NULL Float"},
        {"ROUND('x')", [&] { return round(Str("x")); }, "E2089"},
        {"ROUND(Date)", [&] { return round(Dat(March14)); }, "E2089"},
        {"TRUNCATE(NULL String, 1)", [&] { return truncTo(Null(ftString), Int(1)); }, "E2089"},
        {"ROUND(1e30)", [&] { return round(Flt(1e30)); }, "E2090"},
        {"ROUND(1.5, 'x')", [&] { return roundTo(Flt(1.5), Str("x")); }, "E2089"},
        {"TRUNCATE(2.789, 1)", [&] { return truncTo(Flt(2.789), Int(1)); }, "Float 2.7"},
        {"TRUNCATE(-2.789, 1)", [&] { return truncTo(Flt(-2.789), Int(1)); }, "Float -2.7"},
        {"TRUNCATE(0.29, 2)", [&] { return truncTo(Flt(0.29), Int(2)); }, "Float 0.29"},
        {"TRUNCATE(-4.35, 2)", [&] { return truncTo(Flt(-4.35), Int(2)); }, "Float -4.35"},
        {"TRUNCATE(2.7)", [&] { return trunc(Flt(2.7)); }, "LargeInt 2"},
        {"TRUNCATE(-2.7)", [&] { return trunc(Flt(-2.7)); }, "LargeInt -2"},
        {"TRUNCATE(Word 7)", [&] { return trunc(Wrd(7)); }, "Word 7"},
        {"TRUNCATE(NULL, 1)", [&] { return truncTo(Null(ftFloat), Int(1)); }, "NULL Float"},
        {"TRUNCATE(-1e300)", [&] { return trunc(Flt(-1e300)); }, "E2090"},
    });
}

// ---------------------------------------------------------------------------------------------
// Bit operations and HEX

TEST_F(QTblValueTest, BitOperationsWorkInTheWidthOfTheCommonType)
{
    // Operands widen to their common type first: Word 0xFFFF AND SmallInt -1 is an Integer, giving
    // 65535. SHL overflows as a product would: 1 SHL 31 is 2^31, beyond Integer, and Word 0x8000
    // SHL 1 is 65536. Integer SHR fills from the left with zeros: -16 is 4294967280 unsigned, and
    // ÷ 4 gives 1073741820. SmallInt -16 SHR 2 gives -4. NOT works in the type's own width.
    RunCases({
        {"12 AND 10", [] { return Apply(Int(12), &TQTblValue::BitAnd, Int(10)); }, "Integer 8"},
        {"12 OR 3", [] { return Apply(Int(12), &TQTblValue::BitOr, Int(3)); }, "Integer 15"},
        {"12 XOR 10", [] { return Apply(Int(12), &TQTblValue::BitXor, Int(10)); }, "Integer 6"},
        {"Word AND SmallInt", [] { return Apply(Wrd(0xFFFF), &TQTblValue::BitAnd, Sml(-1)); },
            "Integer 65535"},
        {"SmallInt OR Word", [] { return Apply(Sml(1), &TQTblValue::BitOr, Wrd(2)); }, "Integer 3"},
        {"SmallInt XOR SmallInt", [] { return Apply(Sml(-1), &TQTblValue::BitXor, Sml(1)); }, "SmallInt -2"},
        {"LargeInt AND Integer", [] { return Apply(LI(-1), &TQTblValue::BitAnd, Int(-1)); }, "LargeInt -1"},
        {"AutoInc OR AutoInc", [] { return Apply(AI(1), &TQTblValue::BitOr, AI(2)); }, "Integer 3"},
        // An operand that is no integer is refused, never made NULL; a text or time stamp also
        // when NULL.
        {"Float AND Integer", [] { return Apply(Flt(1), &TQTblValue::BitAnd, Int(1)); }, "E2089"},
        {"Integer OR String", [] { return Apply(Int(1), &TQTblValue::BitOr, Str("2")); }, "E2089"},
        {"NULL Memo XOR Integer", [] { return Apply(Null(ftMemo), &TQTblValue::BitXor, Int(1)); }, "E2089"},
        {"Date SHL 1", [] { return Apply(Dat(March14), &TQTblValue::ShiftLeft, Int(1)); }, "E2089"},
        {"Integer SHR Boolean", [] { return Apply(Int(4), &TQTblValue::ShiftRight, Bool(true)); }, "E2089"},
        {"NULL Float AND Integer", [] { return Apply(Null(ftFloat), &TQTblValue::BitAnd, Int(1)); }, "NULL Float"},
        {"Integer AND NULL", [] { return Apply(Int(1), &TQTblValue::BitAnd, Null()); }, "NULL Integer"},
        {"Integer 1 SHL 4", [] { return Apply(Int(1), &TQTblValue::ShiftLeft, Int(4)); }, "Integer 16"},
        // A left shift doubles per place and overflows as a product does; a count below 0
        // is refused, a right shift past the type's bits leaves none.
        {"Integer -3 SHL 2", [] { return Apply(Int(-3), &TQTblValue::ShiftLeft, Int(2)); }, "Integer -12"},
        {"Integer 1 SHL 30", [] { return Apply(Int(1), &TQTblValue::ShiftLeft, Int(30)); }, "Integer 1073741824"},
        {"Integer 1 SHL 31", [] { return Apply(Int(1), &TQTblValue::ShiftLeft, Int(31)); }, "E2090"},
        {"Integer 1 SHL 32", [] { return Apply(Int(1), &TQTblValue::ShiftLeft, Int(32)); }, "E2090"},
        {"Integer 0x40000000 SHL 2", [] { return Apply(Int(0x40000000), &TQTblValue::ShiftLeft, Int(2)); }, "E2090"},
        {"Integer 0 SHL 99", [] { return Apply(Int(0), &TQTblValue::ShiftLeft, Int(99)); }, "Integer 0"},
        {"Integer 1 SHL -1", [] { return Apply(Int(1), &TQTblValue::ShiftLeft, Int(-1)); }, "E2090"},
        {"Integer -16 SHR 2", [] { return Apply(Int(-16), &TQTblValue::ShiftRight, Int(2)); },
            "Integer 1073741820"},
        {"Integer 1 SHR 32", [] { return Apply(Int(1), &TQTblValue::ShiftRight, Int(32)); }, "Integer 0"},
        {"SmallInt -16 SHR 2", [] { return Apply(Sml(-16), &TQTblValue::ShiftRight, Sml(2)); },
            "SmallInt -4"},
        {"SmallInt 1 SHL 15", [] { return Apply(Sml(1), &TQTblValue::ShiftLeft, Sml(15)); }, "E2090"},
        {"Word 0x4000 SHL 1", [] { return Apply(Wrd(0x4000), &TQTblValue::ShiftLeft, Wrd(1)); }, "Word 32768"},
        {"Word 0x8000 SHL 1", [] { return Apply(Wrd(0x8000), &TQTblValue::ShiftLeft, Wrd(1)); }, "E2090"},
        {"Word 0x8000 SHR 15", [] { return Apply(Wrd(0x8000), &TQTblValue::ShiftRight, Wrd(15)); }, "Word 1"},
        {"LargeInt 1 SHL 62", [] { return Apply(LI(1), &TQTblValue::ShiftLeft, LI(62)); },
            "LargeInt 4611686018427387904"},
        {"LargeInt 1 SHL 63", [] { return Apply(LI(1), &TQTblValue::ShiftLeft, LI(63)); }, "E2090"},
        {"LargeInt 1 SHL 64", [] { return Apply(LI(1), &TQTblValue::ShiftLeft, LI(64)); }, "E2090"},
        {"LargeInt -1 SHR 63", [] { return Apply(LI(-1), &TQTblValue::ShiftRight, LI(63)); }, "LargeInt 1"},
        {"LargeInt -1 SHR -1", [] { return Apply(LI(-1), &TQTblValue::ShiftRight, LI(-1)); }, "E2090"},
        {"NOT Word 0", [] { return Apply(Wrd(0), &TQTblValue::BitNot); }, "Word 65535"},
        {"NOT SmallInt 0", [] { return Apply(Sml(0), &TQTblValue::BitNot); }, "SmallInt -1"},
        {"NOT Integer 0", [] { return Apply(Int(0), &TQTblValue::BitNot); }, "Integer -1"},
        {"NOT AutoInc 0", [] { return Apply(AI(0), &TQTblValue::BitNot); }, "AutoInc -1"},
        {"NOT LargeInt 0", [] { return Apply(LI(0), &TQTblValue::BitNot); }, "LargeInt -1"},
        {"NOT Float", [] { return Apply(Flt(0), &TQTblValue::BitNot); }, "E2089"},
        {"NOT NULL WideString", [] { return Apply(Null(ftWideString), &TQTblValue::BitNot); }, "E2089"},
        {"NOT NULL Integer", [] { return Apply(Null(ftInteger), &TQTblValue::BitNot); }, "NULL Integer"},
    });
}

TEST_F(QTblValueTest, HexOfTextsAndIntegers)
{
    auto hex = [](TQTblValue v) {
        // No digits cell and the flag false: no prefix.
        v.ToHex(TQTblValue(), false);
        return v;
    };
    auto hexWith = [](TQTblValue v, int32_t prefix) {
        v.ToHex(Int(prefix), true);
        return v;
    };
    // Integers print at the width of their type: eight digits for Integer and AutoInc, four for
    // Word and a positive SmallInt, sixteen for LargeInt. A prefix of 1 gives '$' and uppercase
    // digits, 2 gives '0x' and lowercase, and other values give none. Texts print their bytes; a
    // WideString prints each UTF-16 unit as two little-endian bytes, so 'A' gives 4100 and the
    // euro sign, U+20AC, gives AC20.
    RunCases({
        {"HEX(255)", [&] { return hex(Int(255)); }, "String '000000FF'"},
        {"HEX(255) with $", [&] { return hexWith(Int(255), 1); }, "String '$000000FF'"},
        {"HEX(255) with 0x", [&] { return hexWith(Int(255), 2); }, "String '0x000000ff'"},
        {"HEX(255) with 7", [&] { return hexWith(Int(255), 7); }, "String '000000FF'"},
        {"HEX(AutoInc)", [&] { return hex(AI(16)); }, "String '00000010'"},
        {"HEX(SmallInt -1)", [&] { return hex(Sml(-1)); }, "String 'FFFFFFFF'"},
        {"HEX(SmallInt 255)", [&] { return hex(Sml(255)); }, "String '00FF'"},
        {"HEX(Word 65535)", [&] { return hex(Wrd(65535)); }, "String 'FFFF'"},
        {"HEX(LargeInt 255)", [&] { return hex(LI(255)); }, "String '00000000000000FF'"},
        {"HEX(LargeInt -1)", [&] { return hex(LI(-1)); }, "String 'FFFFFFFFFFFFFFFF'"},
        {"HEX('AB')", [&] { return hex(Str("AB")); }, "String '4142'"},
        {"HEX('\xE4')", [&] { return hex(Str("\xE4")); }, "String 'E4'"},
        {"HEX('AB') with 0x", [&] { return hexWith(Str("AB"), 2); }, "String '0x4142'"},
        {"HEX(W'A€')", [&] { return hex(WStr(u"A€")); }, "String '4100AC20'"},
        // A value that is neither a text nor an integer is refused, never made NULL.
        {"HEX(Float)", [&] { return hex(Flt(1)); }, "E2089"},
        {"HEX(Date)", [&] { return hex(Dat(March14)); }, "E2089"},
        {"HEX(NULL Time)", [&] { return hex(Null(ftTime)); }, "E2089"},
        {"HEX(NULL String)", [&] { return hex(Null(ftString)); }, "NULL String"},
        {"HEX(NULL)", [&] { return hex(Null(ftInteger)); }, "NULL Integer"},
        {"HEX with a SmallInt prefix",
            [] {
                TQTblValue v = Int(1);
                // The prefix must be an Integer; a SmallInt prefix raises 2107, the code
                // GetInteger raises for a cell of another type.
                v.ToHex(Sml(1), true);
                return v;
            },
            "E2107"},
    });
}
