/*
 * Checks each field class of the dataset framework against the in-memory TMemDataSet: which class
 * each table type gets, how values convert between text, numbers, dates, variants and raw bytes,
 * how ranges and format settings are applied, and how the field list guards names. The fixture
 * opens a table with one field of every kind and appends one record, so each test starts in insert
 * state with every field null. Format settings are reset before and after each test because
 * several tests change the separators, while the expected texts assume the default comma decimal
 * separator and day.month.year dates.
 */
#include "MemDataSet.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Streams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace platform;
using dbtest::TMemDataSet;

namespace {

// One record in insert state with one field of every kind.
class FieldsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Reset before the fields are built, so separators changed by an earlier test cannot leak
        // into the expected texts.
        FormatSettings() = TFormatSettings::Default();
        ds.AddTableField("S", ftString, 5);
        ds.AddTableField("W", ftWideString, 4);
        ds.AddTableField("SI", ftSmallint);
        ds.AddTableField("WO", ftWord);
        ds.AddTableField("I", ftInteger);
        ds.AddTableField("L", ftLargeint);
        ds.AddTableField("F", ftFloat);
        ds.AddTableField("C", ftCurrency);
        ds.AddTableField("B", ftBoolean);
        ds.AddTableField("D", ftDate);
        ds.AddTableField("T", ftTime);
        ds.AddTableField("DT", ftDateTime);
        ds.AddTableField("BY", ftBytes, 4);
        ds.AddTableField("BL", ftBlob);
        ds.AddTableField("M", ftMemo);
        ds.Open();
        // Append leaves the dataset in insert state, which the fixture's SetFieldData requires
        // before any field can be written.
        ds.Append();
    }
    void TearDown() override { FormatSettings() = TFormatSettings::Default(); }
    TField& F(const char* name) { return ds.FieldByName(name); }

    TMemDataSet ds;
};

} // namespace

TEST_F(FieldsTest, FieldClassesFollowTheDefinitions)
{
    EXPECT_NE(dynamic_cast<TStringField*>(&F("S")), nullptr);
    EXPECT_NE(dynamic_cast<TWideStringField*>(&F("W")), nullptr);
    EXPECT_NE(dynamic_cast<TSmallintField*>(&F("SI")), nullptr);
    EXPECT_NE(dynamic_cast<TCurrencyField*>(&F("C")), nullptr);
    EXPECT_NE(dynamic_cast<TDateField*>(&F("D")), nullptr);
    EXPECT_NE(dynamic_cast<TMemoField*>(&F("M")), nullptr);
    EXPECT_EQ(F("S").Size(), 5);
    // A string field of size 5 takes 6 bytes: the five characters plus a terminating byte. The
    // bytes field below has no terminator, so its data size equals its size.
    EXPECT_EQ(F("S").DataSize(), 6);
    EXPECT_EQ(F("BY").DataSize(), 4);
    EXPECT_TRUE(F("BL").IsBlob());
    EXPECT_EQ(F("DT").DataType(), ftDateTime);
    EXPECT_EQ(F("M").DisplayLabel(), "M");
    F("M").SetDisplayLabel("Bemerkung");
    EXPECT_EQ(F("M").DisplayName(), "Bemerkung");
    // Append zeroes the whole data area, and a zero null byte marks a field as null, so every
    // field starts empty.
    for (int i = 0; i < ds.FieldCount(); ++i)
        EXPECT_TRUE(ds.Fields()[i].IsNull()) << ds.Fields()[i].FieldName();
}

TEST_F(FieldsTest, StringFieldsConvertAndCut)
{
    // "Zünder" has six characters, so the size-5 field keeps only the first five.
    F("S").SetAsString("Zünder");
    EXPECT_EQ(F("S").AsString(), "Zünde");
    // The six bytes match DataSize, so GetData can also write the terminator.
    char raw[6] = {};
    ASSERT_TRUE(F("S").GetData(raw));
    // The stored bytes use one byte per character rather than the UTF-8 form of the input.
    EXPECT_EQ(std::string(raw), "Z\xFCnde");
    EXPECT_THROW(F("S").SetAsString("\xE2\x82\xAC\xE4\xB8\x80"), EEncodingError);
    // A value the field's encoding cannot hold is refused, and the earlier value stays.
    EXPECT_EQ(F("S").AsString(), "Zünde");
    F("S").SetAsInteger(123);
    EXPECT_EQ(F("S").AsInteger(), 123);
    F("S").SetAsFloat(1.5);
    // The comma comes from the default format settings.
    EXPECT_EQ(F("S").AsString(), "1,5");
    EXPECT_DOUBLE_EQ(F("S").AsFloat(), 1.5);
    F("S").SetAsBoolean(true);
    EXPECT_TRUE(F("S").AsBoolean());
    F("S").SetAsString("abc");
    EXPECT_THROW(F("S").AsInteger(), EConvertError);

    auto& wide = dynamic_cast<TWideStringField&>(F("W"));
    wide.SetAsString("Ωmega€");
    // W has size 4, so the six-character input keeps four characters; the fixture copies at most
    // the field's size in UTF-16 units.
    EXPECT_EQ(wide.AsString(), "Ωmeg");
    EXPECT_EQ(wide.AsWideString(), u"Ωmeg");
}

TEST_F(FieldsTest, IntegerFieldsCheckTheirRanges)
{
    struct Case {
        const char* field;
        std::int64_t value;
        bool accepted;
    };
    const Case cases[] = {
        {"SI", -32768, true},
        {"SI", 32767, true},
        {"SI", 32768, false},
        {"WO", 65535, true},
        {"WO", -1, false},
        {"I", INT32_MIN, true},
        {"I", std::int64_t {INT32_MAX} + 1, false},
        {"L", INT64_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        // Clearing first lets a refused value be checked by IsNull, since a failed SetAsLargeInt
        // must leave the field null rather than holding the previous case's value.
        F(c.field).Clear();
        if (c.accepted) {
            F(c.field).SetAsLargeInt(c.value);
            EXPECT_EQ(F(c.field).AsLargeInt(), c.value);
            EXPECT_EQ(F(c.field).AsString(), std::to_string(c.value));
        } else {
            EXPECT_THROW(F(c.field).SetAsLargeInt(c.value), ERangeError);
            EXPECT_TRUE(F(c.field).IsNull());
        }
    }
    try {
        F("SI").SetAsInteger(40000);
        FAIL();
    } catch (const ERangeError& e) {
        EXPECT_EQ(
            e.Message(), "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
    }
    auto& limited = dynamic_cast<TIntegerField&>(F("I"));
    // These bounds narrow the check to 1..10, so 0 is refused even though it fits in 32 bits.
    limited.SetMinValue(1);
    limited.SetMaxValue(10);
    EXPECT_THROW(limited.SetAsInteger(0), ERangeError);
    limited.SetAsString("10");
    EXPECT_EQ(limited.AsInteger(), 10);
    // "1O" ends in a letter, so parsing fails with a conversion error rather than a range error.
    EXPECT_THROW(limited.SetAsString("1O"), EConvertError);
    // Halves round to the even neighbour, as variant conversions do.
    limited.SetAsFloat(2.5);
    EXPECT_EQ(limited.AsInteger(), 2);
    limited.SetAsFloat(3.5);
    EXPECT_EQ(limited.AsInteger(), 4);
    // Empty text makes the field null; reading a null integer then yields 0 and empty text.
    limited.SetAsString("");
    EXPECT_TRUE(limited.IsNull());
    EXPECT_EQ(limited.AsInteger(), 0);
    EXPECT_EQ(limited.AsString(), "");

    F("L").SetAsLargeInt(std::int64_t {1} << 40);
    // 2^40 fits a Largeint but not a 32-bit result, so reading it as an integer raises a range
    // error.
    EXPECT_THROW(F("L").AsInteger(), ERangeError);
    EXPECT_THROW(F("I").SetAsFloat(1e300), ERangeError);
    // An integer field offers no Boolean conversion, which is reported as a database error and not
    // as a conversion error.
    EXPECT_THROW(F("I").AsBoolean(), EDatabaseError);
}

// A Float field holds finite numbers, a Currency field those of the currency range.
TEST_F(FieldsTest, FloatAndCurrencyFieldsCheckTheirRanges)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* field;
        double value;
        bool accepted;
    };
    const Case cases[] = {
        {"F", std::numeric_limits<double>::quiet_NaN(), false},
        {"F", inf, false},
        {"F", -inf, false},
        {"F", 1e300, true},
        {"F", -std::numeric_limits<double>::max(), true},
        {"C", 1e300, false},
        {"C", -1e300, false},
        {"C", 922337203685478.0, false},
        {"C", 922337203685477.0, true},
        {"C", -922337203685477.0, true},
        // The doubles nearest to the range's ends: 922337203685477.625 lies beyond it.
        {"C", 922337203685477.5, true},
        {"C", 922337203685477.625, false},
        {"C", -922337203685477.625, true},
        {"C", std::numeric_limits<double>::quiet_NaN(), false},
        {"C", inf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.value));
        // Clearing first lets a refused case be checked through IsNull.
        F(c.field).Clear();
        if (c.accepted) {
            F(c.field).SetAsFloat(c.value);
            // An accepted value must come back bit for bit, so the check uses exact equality
            // rather than a tolerance.
            EXPECT_EQ(F(c.field).AsFloat(), c.value);
            EXPECT_NO_THROW(F(c.field).AsVariant());
        } else {
            EXPECT_THROW(F(c.field).SetAsFloat(c.value), ERangeError);
            // The variant path applies the same range check as SetAsFloat.
            EXPECT_THROW(F(c.field).SetAsVariant(Variant(c.value)), ERangeError);
            EXPECT_TRUE(F(c.field).IsNull());
        }
    }
    try {
        F("C").SetAsFloat(1e300);
        FAIL();
    } catch (const ERangeError& e) {
        // The rejected value is printed in exponent form with an upper-case E.
        EXPECT_EQ(e.Message(), "1E300 is not a valid value for field 'C'. The allowed range is "
                               "-922337203685477.5807 to 922337203685477.5807");
    }
}

TEST_F(FieldsTest, FloatTextFollowsTheFormatSettingsAndFormats)
{
    auto& f = dynamic_cast<TFloatField&>(F("F"));
    // The comma is the decimal separator under the default settings reset in SetUp.
    f.SetAsString("1234,5");
    EXPECT_DOUBLE_EQ(f.AsFloat(), 1234.5);
    EXPECT_EQ(f.AsString(), "1234,5");
    EXPECT_EQ(f.DisplayText(), "1234,5");
    f.SetDisplayFormat("0.00 bar");
    EXPECT_EQ(f.DisplayText(), "1234,50 bar");
    // Without an edit format, Text uses the display format as well.
    EXPECT_EQ(f.Text(), "1234,50 bar");
    f.SetEditFormat("0.0");
    // Once an edit format exists, Text follows it while DisplayText keeps the display format.
    EXPECT_EQ(f.Text(), "1234,5");
    // Trailing characters after the number make the whole text invalid.
    EXPECT_THROW(f.SetAsString("1.5x"), EConvertError);
    FormatSettings().DecimalSeparator = '.';
    // The separator is read at parse time, so the change above takes effect at once.
    f.SetText("2.25");
    EXPECT_DOUBLE_EQ(f.AsFloat(), 2.25);
    // 2.25 read as an integer gives 2.
    EXPECT_EQ(f.AsInteger(), 2);
    f.SetPrecision(3);
    f.SetDisplayFormat("");
    f.SetAsFloat(3.14159);
    // With no display format, Precision 3 limits the display to three significant digits. AsString
    // keeps the full value.
    EXPECT_EQ(f.DisplayText(), "3.14");
    EXPECT_EQ(f.AsString(), "3.14159");
    f.Clear();
    EXPECT_EQ(f.DisplayText(), "");

    F("C").SetAsFloat(12.5);
    // Currency shows two decimals by default, using the point set above.
    EXPECT_EQ(F("C").DisplayText(), "12.50");
    EXPECT_EQ(F("C").AsString(), "12.5");

    auto& i = dynamic_cast<TIntegerField&>(F("I"));
    i.SetAsInteger(1500);
    i.SetDisplayFormat("#,##0 ms");
    // The thousand separator is read when the text is built, so setting it after the format still
    // changes the output.
    FormatSettings().ThousandSeparator = '\'';
    EXPECT_EQ(i.DisplayText(), "1'500 ms");
}

TEST_F(FieldsTest, BooleanFieldsTakeTheirWords)
{
    TField& b = F("B");
    b.SetAsBoolean(true);
    // Both bytes are prefilled with 9, so the check proves that GetData writes the whole two-byte
    // slot: 1 in the low byte and 0 in the high byte.
    std::uint8_t raw[2] = {9, 9};
    ASSERT_TRUE(b.GetData(raw));
    EXPECT_EQ(raw[0], 1);
    EXPECT_EQ(raw[1], 0);
    EXPECT_EQ(b.AsString(), "True");
    // Case-insensitive prefixes of "False" are accepted, down to one letter.
    for (const char* text : {"f", "FALSE", "Fa"}) {
        b.SetAsString(text);
        EXPECT_FALSE(b.AsBoolean()) << text;
    }
    b.SetAsString("t");
    EXPECT_TRUE(b.AsBoolean());
    // "yes" is not a prefix of either Boolean word, so it is refused.
    EXPECT_THROW(b.SetAsString("yes"), EConvertError);
    b.SetAsString("");
    EXPECT_TRUE(b.IsNull());
}

TEST_F(FieldsTest, DatesTravelInTheirNativeLayout)
{
    const TDateTime day = EncodeDate(2024, 3, 15);
    const TDateTime moment = day + EncodeTime(13, 45, 30, 250);
    // The same moment goes into a date, a time and a date-time field, and each keeps a different
    // part of it.
    F("D").SetAsDateTime(moment);
    F("T").SetAsDateTime(moment);
    F("DT").SetAsDateTime(moment);
    std::int32_t dayNumber = 0;
    std::uint8_t raw[8];
    ASSERT_TRUE(F("D").GetData(raw));
    std::memcpy(&dayNumber, raw, 4);
    // A date field stores a 32-bit day number shifted by DateDelta.
    EXPECT_EQ(dayNumber, static_cast<std::int32_t>(day) + DateDelta);
    std::int32_t msecs = 0;
    ASSERT_TRUE(F("T").GetData(raw));
    std::memcpy(&msecs, raw, 4);
    // A time field stores milliseconds since midnight: ((13·60+45)·60+30)·1000+250 = 49530250.
    EXPECT_EQ(msecs, ((13 * 60 + 45) * 60 + 30) * 1000 + 250);
    double stamp = 0;
    ASSERT_TRUE(F("DT").GetData(raw));
    std::memcpy(&stamp, raw, 8);
    // A date-time field stores a double of milliseconds: the shifted day number times 86400000,
    // plus the time of day.
    EXPECT_DOUBLE_EQ(stamp, (day + DateDelta) * 86400000.0 + msecs);

    EXPECT_DOUBLE_EQ(F("D").AsDateTime(), day);
    // The time field drops the day and keeps only the fraction, so it is compared with moment −
    // day.
    EXPECT_NEAR(F("T").AsDateTime(), moment - day, 1e-9);
    EXPECT_NEAR(F("DT").AsDateTime(), moment, 1e-9);
    EXPECT_EQ(F("D").AsString(), "15.03.2024");
    // The default time text stops at seconds, so the 250 ms are not shown.
    EXPECT_EQ(F("T").AsString(), "13:45:30");
    EXPECT_EQ(F("DT").AsString(), "15.03.2024 13:45:30");
    dynamic_cast<TDateTimeField&>(F("DT")).SetDisplayFormat("yyyy-mm-dd hh:nn");
    EXPECT_EQ(F("DT").DisplayText(), "2024-03-15 13:45");
    // Text ignores the display format here because no edit format is set.
    EXPECT_EQ(F("DT").Text(), "15.03.2024 13:45:30");

    // Before 30 December 1899 the fraction still counts forward from midnight.
    F("DT").SetAsDateTime(-1.25);
    // −1.25 means day −1 at a quarter of the day, so the text below shows 29.12.1899 at 06:00
    // rather than 18:00.
    EXPECT_DOUBLE_EQ(F("DT").AsDateTime(), -1.25);
    EXPECT_EQ(F("DT").AsString(), "29.12.1899 06:00:00");
    F("D").SetAsString("01.02.2003");
    EXPECT_DOUBLE_EQ(F("D").AsDateTime(), EncodeDate(2003, 2, 1));
    // 31 February does not exist, so parsing fails.
    EXPECT_THROW(F("D").SetAsString("31.02.2003"), EConvertError);
    // 1e9 days lies beyond the dates the field can encode.
    EXPECT_THROW(F("DT").SetAsDateTime(1e9), EConvertError);
}

TEST_F(FieldsTest, BytesAndBlobs)
{
    F("BY").SetAsString(std::string("\x01\x02", 2));
    // A bytes field pads a short value with zero bytes to its fixed size of 4.
    EXPECT_EQ(F("BY").AsString(), std::string("\x01\x02\x00\x00", 4));

    auto& blob = dynamic_cast<TBlobField&>(F("BL"));
    const std::string bytes("\x00\x01\xFF\x80", 4);
    blob.SetAsBytes(bytes);
    EXPECT_EQ(blob.AsBytes(), bytes);
    EXPECT_EQ(blob.BlobSize(), 4);
    EXPECT_FALSE(blob.IsNull());
    // A BLOB shows a fixed placeholder instead of its contents.
    EXPECT_EQ(blob.DisplayText(), "(BLOB)");
    TMemoryStream out;
    blob.SaveToStream(out);
    EXPECT_EQ(out.Bytes(), bytes);
    blob.Clear();
    EXPECT_TRUE(blob.IsNull());
    // The load below still returns all four bytes even though the stream position is 2, so
    // LoadFromStream does not start at the current position.
    out.SetPosition(2);
    blob.LoadFromStream(out);
    EXPECT_EQ(blob.AsBytes(), bytes);

    auto& memo = dynamic_cast<TMemoField&>(F("M"));
    memo.SetAsString("Zündung\r\nzwei");
    // Memo bytes are stored one byte per character, not as UTF-8.
    EXPECT_EQ(memo.AsBytes(), "Z\xFCndung\r\nzwei");
    EXPECT_EQ(memo.AsString(), "Zündung\r\nzwei");
    EXPECT_EQ(memo.DisplayText(), "Zündung\r\nzwei");
    // A character outside the memo's single-byte encoding is refused.
    EXPECT_THROW(memo.SetAsString("\xE2\x9C\x93"), EEncodingError);
    blob.Assign(memo);
    EXPECT_EQ(blob.AsBytes(), "Z\xFCndung\r\nzwei");

    // Post moves the pending BLOB bytes into the stored row. Afterwards the dataset is no longer
    // in edit state, so the next write raises.
    ds.Post();
    EXPECT_EQ(memo.AsString(), "Zündung\r\nzwei");
    EXPECT_THROW(memo.SetAsString("x"), EDatabaseError);
    ds.Edit();
    memo.SetAsString("neu");
    // Cancel discards the pending BLOB value, so the posted text comes back.
    ds.Cancel();
    EXPECT_EQ(memo.AsString(), "Zündung\r\nzwei");
}

TEST_F(FieldsTest, VariantsOfEveryType)
{
    struct Case {
        const char* field;
        Variant value;
        TVarType type;
        std::string text;
    };
    // Each case sets a field from a variant that may be of another type and states the variant
    // type the field returns. For example, the text "42" becomes varInteger, and the integer 1
    // becomes a Boolean True.
    const Case cases[] = {
        {"S", Variant("abc"), varString, "abc"},
        {"W", Variant("xy"), varOleStr, "xy"},
        {"SI", Variant(-5), varSmallint, "-5"},
        {"WO", Variant(7), varWord, "7"},
        {"I", Variant("42"), varInteger, "42"},
        {"L", Variant(12345678901LL), varInt64, "12345678901"},
        {"F", Variant(0.5), varDouble, "0,5"},
        {"C", Variant(2), varCurrency, "2"},
        {"B", Variant(1), varBoolean, "True"},
        {"D", Variant::FromDateTime(EncodeDate(2020, 1, 2)), varDate, "02.01.2020"},
        {"M", Variant("Text"), varString, "Text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        F(c.field).SetAsVariant(c.value);
        const Variant read = F(c.field).AsVariant();
        EXPECT_EQ(read.Type(), c.type);
        EXPECT_EQ(VarToStr(read), c.text);
        EXPECT_EQ(F(c.field).AsString(), c.text);
        // Assigning a null variant clears the field, and Value then reports null.
        F(c.field).SetValue(Null());
        EXPECT_TRUE(F(c.field).IsNull());
        EXPECT_TRUE(F(c.field).Value().IsNull());
    }
    // Text that is not a number cannot become an integer variant value.
    EXPECT_THROW(F("I").SetAsVariant(Variant("x")), EVariantError);

    // Assign copies values between fields of different types.
    F("I").SetAsInteger(9);
    F("S").Assign(F("I"));
    EXPECT_EQ(F("S").AsString(), "9");
    F("I").Clear();
    // Assigning from a null field makes the target null.
    F("S").Assign(F("I"));
    EXPECT_TRUE(F("S").IsNull());
}

TEST_F(FieldsTest, TextEventsReplaceTheConversions)
{
    TField& i = F("I");
    i.OnGetText = [](TField& f, std::string& text, bool displayText) {
        text = (displayText ? "shown " : "edited ") + std::to_string(f.AsInteger());
    };
    // OnSetText replaces parsing completely: here the value is the text's length, so "four"
    // becomes 4.
    i.OnSetText = [](TField& f, const std::string& text) { f.SetAsInteger(static_cast<int>(text.size())); };
    i.SetText("four");
    EXPECT_EQ(i.AsInteger(), 4);
    // DisplayText passes true to OnGetText and Text passes false, which is how the handler
    // produces different words.
    EXPECT_EQ(i.DisplayText(), "shown 4");
    EXPECT_EQ(i.Text(), "edited 4");
    // AsString does not go through the text events.
    EXPECT_EQ(i.AsString(), "4");
}

TEST(FieldsList, NamesAreUniqueAndFixedWhileOpen)
{
    TMemDataSet ds;
    ds.AddTableField("A", ftInteger);
    // Adding a field by hand before Open keeps the table's field definitions from creating their
    // own fields.
    auto& a = ds.Fields().Add<TIntegerField>("A");
    // Field names are compared without regard to case, so "a" clashes with "A".
    EXPECT_THROW(ds.Fields().Add<TIntegerField>("a"), EDatabaseError);
    // A field without a name cannot be added.
    EXPECT_THROW(ds.Fields().Add(std::make_unique<TIntegerField>()), EDatabaseError);
    auto& b = ds.Fields().Add<TIntegerField>("B", fkCalculated);
    EXPECT_THROW(b.SetFieldName("A"), EDatabaseError);
    // Index counts from 0 in the field list, so the second field has index 1.
    EXPECT_EQ(b.Index(), 1);
    ds.Open();
    // While the dataset is open, a field's name and kind cannot change.
    EXPECT_THROW(a.SetFieldName("X"), EDatabaseError);
    EXPECT_THROW(a.SetFieldKind(fkCalculated), EDatabaseError);
    // FieldByNumber counts from 1, in table order.
    EXPECT_EQ(ds.Fields().FieldByNumber(1), &a);
    ds.Close();
    ds.Fields().Remove(&b);
    EXPECT_EQ(ds.FieldCount(), 1);
    // No field class exists for ftBCD, so no field is created.
    EXPECT_EQ(CreateFieldOfType(ftBCD), nullptr);
    EXPECT_EQ(FieldTypeName(ftLargeint), "LargeInt");
}
