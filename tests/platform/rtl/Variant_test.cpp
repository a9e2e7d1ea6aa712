/*
 * Checks Variant: a table of types converted to integer, double, string and boolean, then Int64,
 * date and currency conversions, error texts, arrays, type predicates and names, and comparisons.
 * Conversions between text and numbers or dates follow the process-wide FormatSettings, so tests
 * that depend on them install settings under a TSettingsGuard, which puts back the previous
 * settings when the test ends. Outcome turns each conversion into its text or the Error marker, so
 * a single table row can state all four results.
 */
#include "platform/rtl/Variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "tests/platform/rtl/SettingsGuard.h"

using namespace platform;

namespace {

// The text Outcome returns for a conversion that raised; table rows compare against it.
const char* const Error = "<error>";

// The result of a conversion as text, or Error when it raises EVariantError.
std::string Outcome(const std::function<std::string()>& convert)
{
    try {
        // Only EVariantError is caught, so any other exception fails the test.
        return convert();
    } catch (const EVariantError&) {
        return Error;
    }
}

// One row holds the variant, its expected type code, and the expected text of AsInteger, AsDouble,
// AsString and AsBoolean, or Error.
struct TConversionCase {
    const char* Name;
    Variant Value;
    TVarType Type;
    const char* Integer;
    const char* Double;
    const char* String;
    const char* Boolean;
};

} // namespace

TEST(VariantConversion, TableOfTypesAndTargets)
{
    rtltest::TSettingsGuard guard;
    // Grouping is off, so large values print without separators, for example 10000000000.
    FormatSettings() = rtltest::StationSettings();
    // AsInteger rounds halves to even: 2.5 gives 2, 3.5 gives 4, -2.5 gives -2, currency -3.5
    // gives -4, and the date 45429,5 gives 45430. It raises when the value does not fit, as for
    // 1e10, 4000000000 and NaN. Booleans convert to -1 and 0. A '$' hex string converts to an
    // integer but not to a double, and AsBoolean of text accepts numbers and true or false in any
    // case, but not other words or empty text.
    const TConversionCase cases[] = {
        {"Empty", Variant(), varEmpty, "0", "0", "", "false"},
        {"Null", Null(), varNull, Error, Error, Error, Error},
        {"Smallint", Variant(short(-3)), varSmallint, "-3", "-3", "-3", "true"},
        {"Integer", Variant(42), varInteger, "42", "42", "42", "true"},
        {"Integer 0", Variant(0), varInteger, "0", "0", "0", "false"},
        {"Single", Variant(0.1f), varSingle, "0", "0,100000001490116", "0,1", "true"},
        {"Double 2.5", Variant(2.5), varDouble, "2", "2,5", "2,5", "true"},
        {"Double 3.5", Variant(3.5), varDouble, "4", "3,5", "3,5", "true"},
        {"Double -2.5", Variant(-2.5), varDouble, "-2", "-2,5", "-2,5", "true"},
        {"Double large", Variant(1e10), varDouble, Error, "10000000000", "10000000000", "true"},
        {"Double NaN", Variant(std::nan("")), varDouble, Error, "NAN", "NAN", "true"},
        {"Currency", Variant::FromCurrency(1.23456), varCurrency, "1", "1,2346", "1,2346", "true"},
        {"Currency 2.5", Variant::FromCurrency(2.5), varCurrency, "2", "2,5", "2,5", "true"},
        {"Currency -3.5", Variant::FromCurrency(-3.5), varCurrency, "-4", "-3,5", "-3,5", "true"},
        {"Date", Variant::FromDateTime(EncodeDateTime(2024, 5, 17, 12, 0, 0, 0)), varDate, "45430", "45429,5",
            "17.05.2024 12:00:00", "true"},
        {"OleStr", Variant::FromWideString("12"), varOleStr, "12", "12", "12", "true"},
        {"Boolean true", Variant(true), varBoolean, "-1", "-1", "True", "true"},
        {"Boolean false", Variant(false), varBoolean, "0", "0", "False", "false"},
        {"ShortInt", Variant(static_cast<signed char>(-5)), varShortInt, "-5", "-5", "-5", "true"},
        {"Byte", Variant(static_cast<unsigned char>(200)), varByte, "200", "200", "200", "true"},
        {"Word", Variant(static_cast<unsigned short>(65535)), varWord, "65535", "65535", "65535", "true"},
        {"LongWord", Variant(4000000000u), varLongWord, Error, "4000000000", "4000000000", "true"},
        {"Int64", Variant(-9000000000LL), varInt64, Error, "-9000000000", "-9000000000", "true"},
        {"String number", Variant("123"), varString, "123", "123", "123", "true"},
        {"String decimal", Variant("1,5"), varString, "2", "1,5", "1,5", "true"},
        {"String hex", Variant("$FF"), varString, "255", Error, "$FF", "true"},
        {"String zero", Variant("0"), varString, "0", "0", "0", "false"},
        {"String word", Variant("abc"), varString, Error, Error, "abc", Error},
        {"String true", Variant("true"), varString, Error, Error, "true", "true"},
        {"String FALSE", Variant(std::string("FALSE")), varString, Error, Error, "FALSE", "false"},
        {"String empty", Variant(""), varString, Error, Error, "", Error},
        {"Character", Variant('x'), varString, Error, Error, "x", Error},
        {"Array", VarArrayOf({1, "a"}), varArray | varVariant, Error, Error, Error, Error},
    };
    // Each row is checked for its type code and for all four conversions.
    for (const TConversionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Value.Type(), c.Type);
        // IntToStr and FloatToStr format with the station settings set above, so the double column
        // shows the decimal comma.
        EXPECT_EQ(Outcome([&] { return IntToStr(c.Value.AsInteger()); }), c.Integer);
        EXPECT_EQ(Outcome([&] { return FloatToStr(c.Value.AsDouble()); }), c.Double);
        EXPECT_EQ(Outcome([&] { return c.Value.AsString(); }), c.String);
        EXPECT_EQ(Outcome([&] { return std::string(c.Value.AsBoolean() ? "true" : "false"); }), c.Boolean);
    }
}

TEST(VariantConversion, Int64DatesAndCurrency)
{
    // AsInt64 accepts what AsInteger refuses: Int64 and LongWord values, and text up to the int64
    // maximum.
    EXPECT_EQ(Variant(-9000000000LL).AsInt64(), -9000000000LL);
    EXPECT_EQ(Variant("9223372036854775807").AsInt64(), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(Variant(4000000000u).AsInt64(), 4000000000LL);
    // size_t maps to varInt64. An unsigned 64-bit value beyond the int64 range throws on
    // construction, and 1e19 is too large for AsInt64.
    EXPECT_EQ(Variant(std::size_t(7)).Type(), varInt64);
    EXPECT_THROW(static_cast<void>(Variant(std::numeric_limits<unsigned long long>::max())), EVariantError);
    EXPECT_THROW(Variant(1e19).AsInt64(), EVariantError);

    // Default settings read "17.05.2024 14:03" as day, month and year.
    TFormatSettings german;
    rtltest::TSettingsGuard guard;
    FormatSettings() = german;
    TDateTime when = EncodeDateTime(2024, 5, 17, 14, 3, 0, 0);
    EXPECT_DOUBLE_EQ(Variant("17.05.2024 14:03").AsDateTime(), when);
    // Numbers become dates directly as day counts, and Empty gives 0, while a boolean, Null or
    // text that is not a date raises.
    EXPECT_DOUBLE_EQ(Variant(2).AsDateTime(), 2);
    EXPECT_DOUBLE_EQ(Variant(1.5).AsDateTime(), 1.5);
    EXPECT_DOUBLE_EQ(Variant().AsDateTime(), 0);
    EXPECT_THROW(Variant("x").AsDateTime(), EVariantError);
    EXPECT_THROW(Variant(true).AsDateTime(), EVariantError);
    EXPECT_THROW(Null().AsDateTime(), EVariantError);
    EXPECT_EQ(Variant::FromDateTime(EncodeDate(2024, 5, 17)).AsString(), "17.05.2024");

    // Currency keeps four decimals, turning -7.00004 into -7 and 1.23456 into 1.2346; 1e16 lies
    // outside its range and raises.
    EXPECT_DOUBLE_EQ(Variant::FromCurrency(-7.00004).AsCurrency(), -7);
    EXPECT_DOUBLE_EQ(Variant(1.23456).AsCurrency(), 1.2346);
    EXPECT_EQ(Variant::FromCurrency(-0.5).AsString(), "-0,5");
    EXPECT_THROW(Variant::FromCurrency(1e16), EVariantError);
    EXPECT_THROW(Variant("x").AsCurrency(), EVariantError);

    // Texts follow the process-wide decimal separator.
    FormatSettings().DecimalSeparator = '.';
    // With '.' as the separator, "1,5" is no longer a number and AsString prints "2.5".
    EXPECT_DOUBLE_EQ(Variant("1.5").AsDouble(), 1.5);
    EXPECT_THROW(Variant("1,5").AsDouble(), EVariantError);
    EXPECT_EQ(Variant(2.5).AsString(), "2.5");
}

TEST(VariantConversion, ErrorTextsAndVarToStr)
{
    auto message = [](const std::function<void()>& f) {
        try {
            f();
        } catch (const EVariantError& e) {
            return e.Message();
        }
        return std::string("no error");
    };
    // Messages name the source and target types as VarTypeAsText gives them; a value out of range
    // gives an Overflow message instead of Could not convert.
    EXPECT_EQ(
        message([] { Null().AsInteger(); }), "Could not convert variant of type (Null) into type (Integer)");
    EXPECT_EQ(message([] { Variant("abc").AsDouble(); }),
        "Could not convert variant of type (String) into type (Double)");
    EXPECT_EQ(message([] { Variant(-9000000000LL).AsInteger(); }),
        "Overflow while converting variant of type (Int64) into type (Integer)");
    EXPECT_EQ(message([] { VarArrayOf({1}).AsString(); }),
        "Could not convert variant of type (Array Variant) into type (String)");
    // VarToStr gives empty text for Null and Empty, and VarToStrDef uses its default for Null but
    // not for an empty string.
    EXPECT_EQ(VarToStr(Null()), "");
    EXPECT_EQ(VarToStr(Variant()), "");
    EXPECT_EQ(VarToStr(Variant(5)), "5");
    EXPECT_EQ(VarToStrDef(Null(), "-"), "-");
    EXPECT_EQ(VarToStrDef(Variant(""), "-"), "");
}

TEST(VariantArray, BoundsElementsAndCopies)
{
    Variant v = VarArrayOf({1, "zwei", Null()});
    EXPECT_TRUE(VarIsArray(v));
    EXPECT_EQ(VarType(v), 0x200C);
    EXPECT_EQ(v.ArrayLength(), 3);
    EXPECT_EQ(VarArrayLowBound(v), 0);
    EXPECT_EQ(VarArrayHighBound(v), 2);
    EXPECT_EQ(v[1].AsString(), "zwei");
    EXPECT_TRUE(v[2].IsNull());
    // Indexes outside 0 to 2 throw, and so does indexing a variant that is not an array.
    EXPECT_THROW(v[3], EVariantError);
    EXPECT_THROW(v[-1], EVariantError);
    EXPECT_THROW(Variant(5)[0], EVariantError);
    EXPECT_THROW(VarArrayHighBound(Variant(5)), EVariantError);
    // The copy has its own elements, so writing copy[0] leaves v[0] at 7.
    v[0] = 7;
    Variant copy = v;
    copy[0] = 8;
    EXPECT_EQ(v[0].AsInteger(), 7);
    EXPECT_EQ(copy[0].AsInteger(), 8);
    // An empty vector gives an array of length 0.
    EXPECT_EQ(VarArrayOf(std::vector<Variant>()).ArrayLength(), 0);
}

TEST(VariantTypes, PredicatesAndNames)
{
    EXPECT_TRUE(VarIsEmpty(Unassigned()));
    EXPECT_TRUE(VarIsNull(Null()));
    EXPECT_TRUE(VarIsStr(Variant("a")));
    EXPECT_TRUE(VarIsStr(Variant::FromWideString("a")));
    // Booleans and 16-bit unsigned values are ordinal and doubles are not. Currency counts as
    // float but a date does not, and text holding a number is not numeric.
    EXPECT_TRUE(VarIsOrdinal(Variant(true)));
    EXPECT_TRUE(VarIsOrdinal(Variant(std::uint16_t(1))));
    EXPECT_FALSE(VarIsOrdinal(Variant(1.0)));
    EXPECT_TRUE(VarIsFloat(Variant::FromCurrency(1)));
    EXPECT_FALSE(VarIsFloat(Variant::FromDateTime(1)));
    EXPECT_TRUE(VarIsNumeric(Variant(1.0f)));
    EXPECT_FALSE(VarIsNumeric(Variant("1")));
    EXPECT_EQ(VarTypeAsText(varInteger), "Integer");
    EXPECT_EQ(VarTypeAsText(varString), "String");
    EXPECT_EQ(VarTypeAsText(varOleStr), "OleStr");
    EXPECT_EQ(VarTypeAsText(varArray | varVariant), "Array Variant");
    // A code without a name prints as '$' followed by four hex digits.
    EXPECT_EQ(VarTypeAsText(0x0F), "$000F");
}

TEST(VariantCompare, RelationshipsAndEquality)
{
    rtltest::TSettingsGuard guard;
    // Default settings let "17.05.2024" parse as a date and "1,5" as a number in the string
    // comparisons below.
    FormatSettings() = TFormatSettings();
    Variant date = Variant::FromDateTime(EncodeDate(2024, 5, 17));
    double nan = std::nan("");
    // Empty and Null each equal only their own kind, never 0 or the empty string. Numbers compare
    // by value across types, and the two int64 values that differ only beyond double precision
    // must still come out greater. Strings compare with case, "a" before "A" but "b" after "A".
    // Text against a number, boolean or date is converted first, and NaN is unequal even to
    // itself.
    struct {
        Variant A, B;
        TVariantRelationship Expected;
    } cases[] = {
        {Variant(), Variant(), vrEqual},
        {Null(), Null(), vrEqual},
        {Variant(), Null(), vrNotEqual},
        {Null(), 0, vrNotEqual},
        {Variant(), 0, vrNotEqual},
        {0, Null(), vrNotEqual},
        {"", Variant(), vrNotEqual},
        {1, 2, vrLessThan},
        {2.5, 2, vrGreaterThan},
        {2, 2.0, vrEqual},
        {short(7), 7LL, vrEqual},
        {9007199254740993LL, 9007199254740992LL, vrGreaterThan},
        {"abc", "abd", vrLessThan},
        {"abc", Variant::FromWideString("abc"), vrEqual},
        {"a", "A", vrLessThan},
        {"b", "A", vrGreaterThan},
        {"5", 5, vrEqual},
        {"1,5", 2, vrLessThan},
        {3, "2,5", vrGreaterThan},
        {true, false, vrGreaterThan},
        {true, -1, vrEqual},
        {"true", true, vrEqual},
        {date, EncodeDate(2024, 5, 17), vrEqual},
        {date, "17.05.2024", vrEqual},
        {"18.05.2024", date, vrGreaterThan},
        {Variant::FromCurrency(1.5), 1.5, vrEqual},
        {nan, nan, vrNotEqual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VarToStr(c.A) + " / " + VarToStr(c.B));
        EXPECT_EQ(VarCompareValue(c.A, c.B), c.Expected);
        // VarSameValue must be true exactly on the rows where VarCompareValue gives vrEqual.
        EXPECT_EQ(VarSameValue(c.A, c.B), c.Expected == vrEqual);
    }
    // Text that is not a number cannot be ordered against one, and arrays cannot be ordered at
    // all, so both throw. operator== instead answers false for the mismatch and compares arrays
    // element by element, which requires equal lengths.
    EXPECT_THROW(VarCompareValue("x", 5), EVariantError);
    EXPECT_THROW(VarCompareValue(VarArrayOf({1}), VarArrayOf({1})), EVariantError);
    EXPECT_FALSE(Variant("x") == Variant(5));
    EXPECT_TRUE(VarArrayOf({1, "a"}) == VarArrayOf({1, "a"}));
    EXPECT_FALSE(VarArrayOf({1, "a"}) == VarArrayOf({1, "b"}));
    EXPECT_FALSE(VarArrayOf({1}) == VarArrayOf({1, 2}));
    EXPECT_FALSE(VarArrayOf({1}) == Variant(1));
    EXPECT_TRUE(Null() == Null());
}
