/*
 * Tests FormatFloat, FloatToStr, FloatToStrF and the integer and float parsers. Fixed tables give
 * the expected text under the station settings (decimal comma) and under point settings with ','
 * grouping. Randomized runs with fixed seeds compare ffExponent and ffFixed output with references
 * built from the exact decimal expansion or from integer arithmetic, which requires rounding half
 * away from zero on the exact binary value. Round-trip tests require written text to read back to
 * the same value, up to the largest double.
 */
#include "platform/rtl/NumFormat.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/platform/rtl/SettingsGuard.h"

using namespace platform;
using rtltest::PointSettings;
using rtltest::StationSettings;

namespace {

// One FormatFloat case: a pattern, a value and the expected text under each of the two settings.
struct TPatternCase {
    const char* Pattern;
    double Value;
    const char* Comma; // decimal comma, no grouping (the station after start-up)
    const char* Point; // decimal point, "," grouping
};

// A leading ',' asks for grouping, which the comma settings omit: 1234,568 against 1,234.568.
// Sections split by ';' are positive, negative and zero; an empty negative section reuses the
// positive one with a minus, and 0.01 under 0.0 rounds to zero and takes the zero section. E+
// always writes a sign and E- only a minus, zeros after E set the minimum exponent digits, and two
// integer zeros give 50,0E-1 for 5.
const TPatternCase PatternCases[] = {
    {",0.000 ms", 1.5, "1,500 ms", "1.500 ms"},
    {",0.000 ms", 1234.5678, "1234,568 ms", "1,234.568 ms"},
    {",0.000 ms;", -2.25, "-2,250 ms", "-2.250 ms"},
    {",0.000 µs", 0.02, "0,020 µs", "0.020 µs"},
    {",0 %", 12.5, "13 %", "13 %"},
    {",0.0 bar", 0, "0,0 bar", "0.0 bar"},
    {",0.000 ms;-,0.000 ms", -0.5, "-0,500 ms", "-0.500 ms"},
    {"#,##0.0", 1234567.25, "1234567,3", "1,234,567.3"},
    {"#,##0", -1234, "-1234", "-1,234"},
    {"#,##0", 999, "999", "999"},
    {"#0.0000", 0.123456, "0,1235", "0.1235"},
    {"#0.000", 12, "12,000", "12.000"},
    {"0.000", 1.0005, "1,000", "1.000"}, // the double lies just below 1.0005
    {"0", 2.5, "3", "3"}, // exact ties round away from zero
    {"0", -2.5, "-3", "-3"},
    {"0", 0.5, "1", "1"},
    {"0.0", 0.25, "0,3", "0.3"},
    {"0.0", 0.15, "0,1", "0.1"},
    {"0.0", 9.96, "10,0", "10.0"},
    {"0.00", -0.001, "0,00", "0.00"}, // rounds to zero: no minus sign
    {"0.##", 1, "1", "1"},
    {"0.##", 1.5, "1,5", "1.5"},
    {"#.##", 0.5, ",5", ".5"},
    {"00000", 42, "00042", "00042"},
    {"00-00", 1234, "12-34", "12-34"},
    {"0", 123456, "123456", "123456"},
    {"'Wert: '0.0", 3.14159, "Wert: 3,1", "Wert: 3.1"},
    {"\"x\"0", -5, "-x5", "-x5"},
    {"0.0;(0.0);'null'", -1.25, "(1,3)", "(1.3)"},
    {"0.0;(0.0);'null'", 0, "null", "null"},
    {"0.0;(0.0);'null'", 0.01, "null", "null"},
    {"0.0;;'null'", -1.25, "-1,3", "-1.3"},
    {"'a;b'0", 7, "a;b7", "a;b7"},
    {"0.00E+00", 12345, "1,23E+04", "1.23E+04"},
    {"0.00E+00", 0.000123456, "1,23E-04", "1.23E-04"},
    {"0.00E-00", 12345, "1,23E04", "1.23E04"},
    {"0.00e+0", -12345, "-1,23e+4", "-1.23e+4"},
    {"0.00E+00", 0, "0,00E+00", "0.00E+00"},
    {"00.0E+0", 5, "50,0E-1", "50.0E-1"},
    {"0.##E+00", 1500, "1,5E+03", "1.5E+03"},
    {"0", 1e20, "1E20", "1E20"}, // too many integer digits: general format
    {"", 0.1, "0,1", "0.1"},
    {"0.000", std::numeric_limits<double>::quiet_NaN(), "NAN", "NAN"},
    {"0.000", -std::numeric_limits<double>::infinity(), "-INF", "-INF"},
};

} // namespace

TEST(NumFormatFormatFloat, PatternTableWithBothSeparators)
{
    TFormatSettings comma = StationSettings();
    TFormatSettings point = PointSettings();
    for (const TPatternCase& c : PatternCases) {
        EXPECT_EQ(FormatFloat(c.Pattern, c.Value, comma), c.Comma) << c.Pattern << " " << c.Value;
        EXPECT_EQ(FormatFloat(c.Pattern, c.Value, point), c.Point) << c.Pattern << " " << c.Value;
    }
}

// Default-constructed settings group with '.' and use a decimal comma, both for patterns and for
// ffNumber.
TEST(NumFormatFormatFloat, GroupingWithDefaultGermanSeparators)
{
    // Before start-up clears it, the thousands separator is the German ".".
    EXPECT_EQ(FormatFloat(",0.000 ms", 1234.5, TFormatSettings()), "1.234,500 ms");
    EXPECT_EQ(FloatToStrF(1234567.891, ffNumber, 15, 2, TFormatSettings()), "1.234.567,89");
}

// Overloads without settings read FormatSettings() on each call, and a zero thousands separator
// turns grouping off even for #,##0.
TEST(NumFormatFormatFloat, UsesProcessWideSettings)
{
    rtltest::TSettingsGuard guard;
    FormatSettings().DecimalSeparator = '.';
    FormatSettings().ThousandSeparator = '\0';
    EXPECT_EQ(FormatFloat("#,##0.00", 1234.5), "1234.50");
    EXPECT_EQ(FloatToStr(0.25), "0.25");
    FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToStr(0.25), "0,25");
    EXPECT_DOUBLE_EQ(StrToFloat("0,25"), 0.25);
}

// FloatToStr writes 15 significant digits without trailing zeros and switches to an unpadded
// exponent from 1E15 up and for tiny values such as 1.5e-5. At 15 digits 999999999999999.9 becomes
// 1E15, the error in 0.1 + 0.2 vanishes, and -0.0 writes as 0.
TEST(NumFormatFloatToStr, FifteenSignificantDigits)
{
    struct {
        double Value;
        const char* Text;
    } cases[] = {
        {0.1, "0,1"},
        {1e20, "1E20"},
        {1.5e-5, "1,5E-5"},
        {0.0001, "0,0001"},
        {0.00012, "0,00012"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"},
        {1.0 / 3, "0,333333333333333"},
        {2.0 / 3, "0,666666666666667"},
        {0.1 + 0.2, "0,3"},
        {-1.5, "-1,5"},
        {0.0, "0"},
        {-0.0, "0"},
        {100.0, "100"},
        {12345.678, "12345,678"},
        {1e-300, "1E-300"},
        {-2.5e100, "-2,5E100"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    TFormatSettings fs = StationSettings();
    for (const auto& c : cases)
        EXPECT_EQ(FloatToStr(c.Value, fs), c.Text) << c.Value;
}

TEST(NumFormatFloatToStrF, Formats)
{
    TFormatSettings fs = StationSettings();
    // Fixed and number formats round to the decimals but never past the precision. At precision 4,
    // 1.23456789 keeps 1,235 and pads zeros, and at precision 2, 99.4 becomes 99,0. A value that
    // needs more integer digits than the precision falls back to 1E2 or 1E20.
    EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2, fs), "1234,57");
    EXPECT_EQ(FloatToStrF(-1234.5678, ffNumber, 15, 1, PointSettings()), "-1,234.6");
    EXPECT_EQ(FloatToStrF(-0.001, ffFixed, 15, 2, fs), "0,00");
    EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0, fs), "1");
    EXPECT_EQ(FloatToStrF(1.23456789, ffFixed, 4, 6, fs), "1,235000"); // precision limits the digits
    EXPECT_EQ(FloatToStrF(1e20, ffFixed, 15, 2, fs), "1E20");
    // Rounded to the precision, 99.99... has more integer digits than it holds, as 100 has.
    EXPECT_EQ(FloatToStrF(99.999999997, ffNumber, 2, 12, fs), "1E2");
    EXPECT_EQ(FloatToStrF(100, ffFixed, 2, 12, fs), "1E2");
    EXPECT_EQ(FloatToStrF(99.4, ffFixed, 2, 1, fs), "99,0");
    // ffExponent writes precision significant digits and at least digits signed exponent digits,
    // so digits 0 gives E-4, and 9.9999 at two digits carries into 1,0E+1.
    EXPECT_EQ(FloatToStrF(12345.678, ffExponent, 5, 2, fs), "1,2346E+04");
    EXPECT_EQ(FloatToStrF(0.00012, ffExponent, 3, 0, fs), "1,20E-4");
    EXPECT_EQ(FloatToStrF(0, ffExponent, 4, 2, fs), "0,000E+00");
    EXPECT_EQ(FloatToStrF(9.9999, ffExponent, 2, 1, fs), "1,0E+1");
    EXPECT_EQ(FloatToStrF(1e20, ffGeneral, 15, 3, fs), "1E020");
    // In ffGeneral, 1234.5 needs four integer digits at precision 3, so it takes an exponent.
    EXPECT_EQ(FloatToStrF(1234.5, ffGeneral, 3, 0, fs), "1,23E3");
}

// Rounding at a number of significant digits or decimals must equal rounding the exact binary
// value half away from zero. The reference takes the exact decimal expansion from to_chars.
namespace {

std::string ExactScientific(double a)
{
    char buf[1200];
    // 800 fraction digits are enough for the exact decimal expansion of any double, so this
    // conversion does no rounding of its own.
    auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 800);
    return std::string(buf, r.ptr);
}

// Reference for ffExponent with `precision` digits and 3 exponent digits, decimal point.
std::string ReferenceExponent(double a, int precision)
{
    std::string exact = ExactScientific(a);
    std::string digits;
    size_t e = exact.find('e');
    for (size_t i = 0; i < e; ++i)
        if (exact[i] != '.')
            digits.push_back(exact[i]);
    int exponent = std::stoi(exact.substr(e + 1));
    // The digits are exact, so the first dropped digit decides: 5 or more means at least half a
    // unit, and a 5 followed only by zeros is a tie, which rounds up. The tests pass positive
    // values only, since a minus sign would land among the digits.
    bool up = digits[size_t(precision)] >= '5';
    digits.resize(size_t(precision));
    if (up) {
        size_t i = digits.size();
        // The carry turns trailing nines into zeros. If all were nines, a 1 goes in front, the
        // last digit is dropped and the exponent grows: 9.96 at precision 2 gives digits 99, then
        // 00, then 10, and 1.0E+001.
        while (i > 0 && digits[i - 1] == '9')
            digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
            digits.pop_back();
            ++exponent;
        } else {
            ++digits[i - 1];
        }
    }
    std::string out(1, digits[0]);
    if (precision > 1)
        out += "." + digits.substr(1);
    std::string ex = std::to_string(std::abs(exponent));
    while (ex.size() < 3)
        ex.insert(ex.begin(), '0');
    return out + "E" + (exponent < 0 ? "-" : "+") + ex;
}

} // namespace

TEST(NumFormatFloatToStrF, RoundingMatchesExactHalfAwayReference)
{
    TFormatSettings fs = PointSettings();
    // The fixed seed gives the same inputs on every run; ASSERT_EQ stops at the first mismatch and
    // prints its value and precision.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    std::uniform_int_distribution<int> precisionDist(1, 17);
    for (int i = 0; i < 3000; ++i) {
        double a;
        if (i % 3 == 0) {
            // Values with short binary fractions, where exact ties occur.
            a = std::ldexp(double(rng() % 100000 + 1), -int(rng() % 12));
        } else {
            a = mantissa(rng) * std::pow(10.0, exponent(rng));
        }
        int precision = precisionDist(rng);
        ASSERT_EQ(FloatToStrF(a, ffExponent, precision, 3, fs), ReferenceExponent(a, precision))
            << a << " at " << precision;
    }
}

TEST(NumFormatFloatToStrF, ShortDecimalsAndTheirNeighboursMatchTheReference)
{
    // Values typed as short decimals (whose shortest text has few digits) and the doubles next
    // to them, at every precision.
    TFormatSettings fs = PointSettings();
    std::mt19937_64 rng(4711);
    for (int i = 0; i < 1500; ++i) {
        // Builds a decimal text of 1 to 15 digits with no leading zero and an exponent from -20 to
        // 20, then checks its nearest double and both neighbours.
        const int length = int(rng() % 15) + 1;
        std::string text = std::to_string(rng() % 9 + 1);
        for (int j = 1; j < length; ++j)
            text += char('0' + rng() % 10);
        text += "e" + std::to_string(int(rng() % 41) - 20);
        const double typed = std::strtod(text.c_str(), nullptr);
        for (double a : {typed, std::nextafter(typed, 0.0), std::nextafter(typed, 1e300)}) {
            for (int precision = 1; precision <= 17; ++precision)
                ASSERT_EQ(FloatToStrF(a, ffExponent, precision, 3, fs), ReferenceExponent(a, precision))
                    << text << " at " << precision;
        }
    }
}

TEST(NumFormatFloatToStr, FewDecimalsAtEveryScaleMatchTheReference)
{
    // Values of up to eight decimals from tiny to near 2^53, the doubles next to them, and
    // sums that miss their decimal: a value that scales to an integer is written from it,
    // every other way as before.
    TFormatSettings fs = PointSettings();
    std::mt19937_64 rng(2026);
    std::vector<double> values = {0.1 + 0.2, 1.0 / 3, 0.000001, 0.0000015, 999999.9999999, 1125899906842623.5,
        1125899906842624.0, 9007199254740991.0, 112589990684262.4, 0.5, 1e-7, 123456789.123456};
    for (int i = 0; i < 3000; ++i) {
        const int decimals = int(rng() % 9);
        // n stays below 2^53, so it converts to double exactly before the division by 10^decimals.
        const std::uint64_t n = rng() % (std::uint64_t(1) << (1 + rng() % 53));
        values.push_back(double(n) / std::pow(10.0, decimals));
    }
    for (double typed : values) {
        for (double a : {typed, std::nextafter(typed, 0.0), std::nextafter(typed, 1e300)}) {
            // Zero is skipped because the reference handles positive values only.
            if (a <= 0)
                continue;
            for (int precision : {1, 2, 6, 14, 15, 16})
                ASSERT_EQ(FloatToStrF(a, ffExponent, precision, 3, fs), ReferenceExponent(a, precision))
                    << a << " at " << precision;
            if (a >= 0.001 && a < 1e15) {
                // Plain decimals there: the 15 significant digits without trailing zeros.
                char expected[64];
                std::snprintf(expected, sizeof expected, "%.15g", a);
                ASSERT_EQ(FloatToStr(a, fs), expected) << a;
            }
        }
    }
}

TEST(NumFormatFloatToStrF, PowersOfTenAndTheirNeighboursMatchTheReference)
{
    // Where the decimal exponent changes, and where rounding carries into the next power
    // (9.95 at two digits), the number of digits before the point must come out right.
    TFormatSettings fs = PointSettings();
    for (int power = -25; power <= 25; ++power) {
        const double ten = std::pow(10.0, power);
        // The factors put values on both sides of a carry into the next power of ten.
        for (double typed : {ten, ten * 9.95, ten * 9.999999999999999, ten * 5, ten * 1.5}) {
            for (double a : {typed, std::nextafter(typed, 0.0), std::nextafter(typed, 1e300)}) {
                for (int precision = 1; precision <= 18; ++precision)
                    ASSERT_EQ(FloatToStrF(a, ffExponent, precision, 3, fs), ReferenceExponent(a, precision))
                        << a << " at " << precision;
            }
        }
    }
}

TEST(NumFormatFloatToStrF, FixedRoundingMatchesIntegerReference)
{
    // a = n / 2^k is exact; a × 10^d rounded half up is computed in integers.
    TFormatSettings fs = PointSettings();
    std::mt19937_64 rng(777);
    for (int i = 0; i < 3000; ++i) {
        int decimals = int(rng() % 6);
        int k = int(rng() % 14);
        std::uint64_t n = rng() % 1000000;
        // scaled >> k is the floor of a × 10^decimals, and a remainder of at least half of 2^k
        // rounds up. With n = 5, k = 1 and 0 decimals, a = 2.5, q = 2, remainder 1, and since 2 ×
        // 1 ≥ 2, q becomes 3.
        std::uint64_t scaled = n;
        for (int j = 0; j < decimals; ++j)
            scaled *= 10;
        std::uint64_t q = scaled >> k;
        std::uint64_t rem = scaled - (q << k);
        if (k > 0 && 2 * rem >= (std::uint64_t(1) << k))
            ++q;
        std::string expected = std::to_string(q);
        if (decimals > 0) {
            // Zeros are prepended until a digit stands before the point, so q = 5 at two decimals
            // becomes 005 and then 0.05.
            while (expected.size() <= size_t(decimals))
                expected.insert(expected.begin(), '0');
            expected.insert(expected.size() - size_t(decimals), ".");
        }
        double a = std::ldexp(double(n), -k);
        ASSERT_EQ(FloatToStrF(a, ffFixed, 18, decimals, fs), expected) << a << " " << decimals;
    }
}

TEST(NumFormatFloatToStr, TextReadsBackToTheSameValueAtFifteenDigits)
{
    TFormatSettings fs = StationSettings();
    std::mt19937_64 rng(99);
    for (int i = 0; i < 2000; ++i) {
        // Random 53-bit integers are scaled by 2^-153 up to 2^46, and half of them are negated.
        double v = std::ldexp(double(rng() >> 11), int(rng() % 200) - 100 - 53);
        if (i % 2)
            v = -v;
        double back = StrToFloat(FloatToStr(v, fs), fs);
        // Fifteen significant digits leave at most half a unit in the fifteenth digit, and 5e-15
        // of |v| covers that.
        EXPECT_NEAR(back, v, std::fabs(v) * 5e-15) << FloatToStr(v, fs);
    }
}

TEST(NumFormatStrToFloat, ReadsBackTheLargestValueAsWritten)
{
    const TFormatSettings fs = StationSettings();
    const double largest = std::numeric_limits<double>::max();
    // At 15 digits the largest double rounds up to a text above the largest value, which still has
    // to read back.
    EXPECT_EQ(FloatToStr(largest, fs), "1,79769313486232E308");
    // Every text the runtime writes of the largest values reads back, and writes again the same.
    const std::function<std::string(double)> writers[] = {
        [&](double v) { return FloatToStr(v, fs); },
        [&](double v) { return FloatToStrF(v, ffExponent, 1, 0, fs); },
        [&](double v) { return FloatToStrF(v, ffExponent, 2, 3, fs); },
        [&](double v) { return FloatToStrF(v, ffGeneral, 7, 0, fs); },
        [&](double v) { return FloatToStrF(v, ffNumber, 15, 2, fs); },
        [&](double v) { return FormatFloat("0.00E+000", v, fs); },
        [&](double v) { return FormatFloat("#,##0.0", v, fs); },
    };
    // Each writer's text for the largest value, for its negation and for its lower neighbour must
    // parse, and the parsed value must produce the same text again.
    for (const double v : {largest, -largest, std::nextafter(largest, 0.0)}) {
        for (const auto& write : writers) {
            const std::string text = write(v);
            double back = 0;
            ASSERT_TRUE(TryStrToFloat(text, back, fs)) << text;
            EXPECT_EQ(write(back), text);
        }
    }
    // The largest value rounded to the digits written, in any notation; anything beyond stays
    // out of range.
    const struct {
        std::string Text;
        double Value;
    } cases[] = {{"1,79769313486232E308", largest}, {"-1,79769313486232e+308", -largest}, {"2E308", largest},
        {"1,80E308", largest}, {"0,18e309", largest}, {"1797693134862316" + std::string(293, '0'), largest},
        {"1,7976931348623158E308", largest}, {"1,79769313486233E308", 0}, {"1,9E308", 0}, {"3E308", 0},
        {"1,8000000000000001E308", 0}, {"1E309", 0}};
    for (const auto& c : cases) {
        double v = 7;
        EXPECT_EQ(TryStrToFloat(c.Text, v, fs), c.Value != 0) << c.Text;
        EXPECT_EQ(v, c.Value != 0 ? c.Value : 7) << c.Text;
    }
}

TEST(NumFormatIntegers, IntToStrAndIntToHex)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-42), "-42");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    // IntToHex pads to the digit count but never cuts; negatives print unsigned at 32 bits for int
    // and int16_t and at 64 bits for int64_t.
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(IntToHex(0, 0), "0");
    EXPECT_EQ(IntToHex(0xABCDEF, 2), "ABCDEF");
    EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int16_t(-1), 4), "FFFFFFFF");
    EXPECT_EQ(IntToHex(std::int64_t(-1), 2), "FFFFFFFFFFFFFFFF");
}

TEST(NumFormatIntegers, StrToIntAcceptsAndRefuses)
{
    struct {
        const char* Text;
        int Value;
    } valid[] = {
        {"123", 123},
        {"007", 7},
        {"  42", 42},
        {"-7", -7},
        {"+7", 7},
        {"$FF", 255},
        {"$ff", 255},
        {"0x10", 16},
        {"$FFFFFFFF", -1},
        {"-$1", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
    };
    // Blanks may lead but not trail, and a sign may come before $. Hexadecimal up to 32 bits
    // wraps, so $FFFFFFFF is -1, while decimal text must fit int.
    for (const auto& c : valid) {
        EXPECT_EQ(StrToInt(c.Text), c.Value) << c.Text;
        int v = 0;
        EXPECT_TRUE(TryStrToInt(c.Text, v));
    }
    const char* invalid[] = {"", " ", "12 ", "2147483648", "-2147483649", "$100000000", "1.5", "1,5", "abc",
        "--1", "$", "-", "0x", "１"};
    for (const char* text : invalid) {
        // A failed TryStrToInt leaves v unchanged.
        int v = 5;
        EXPECT_FALSE(TryStrToInt(text, v)) << text;
        EXPECT_EQ(v, 5);
        EXPECT_EQ(StrToIntDef(text, -3), -3);
    }
    try {
        StrToInt("abc");
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid integer value");
    }
}

TEST(NumFormatIntegers, StrToInt64Range)
{
    EXPECT_EQ(StrToInt64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
    // Hexadecimal may use all 64 bits and wraps to -1, and only a 65th bit is refused.
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_EQ(StrToInt64("$FFFFFFFF"), 4294967295LL);
    EXPECT_EQ(StrToInt64("3000000000"), 3000000000LL);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
    EXPECT_THROW(StrToInt64("$10000000000000000"), EConvertError);
    EXPECT_EQ(StrToInt64Def("x", 9), 9);
}

TEST(NumFormatStrToFloat, HonoursTheDecimalSeparator)
{
    TFormatSettings comma = StationSettings();
    struct {
        const char* Text;
        double Value;
    } valid[] = {
        {"1,5", 1.5},
        {" -0,25 ", -0.25},
        {"+3", 3},
        {"1E3", 1000},
        {"1,5e-3", 0.0015},
        {"2e+2", 200},
        {",5", 0.5},
        {"5,", 5},
        {"1E-400", 0},
        {"0,000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000001",
            0},
        {"12345678901234567890", 12345678901234567890.0},
    };
    // Only the separator of the settings counts as a decimal point, and it may lead or trail the
    // digits. Underflow reads as 0, even from a very long fraction, while overflow is refused.
    for (const auto& c : valid) {
        double v = -1;
        EXPECT_TRUE(TryStrToFloat(c.Text, v, comma)) << c.Text;
        EXPECT_DOUBLE_EQ(v, c.Value) << c.Text;
    }
    // A second separator, a missing exponent, hexadecimal, inf, nan, inner blanks and trailing
    // units are all refused.
    const char* invalid[] = {"", " ", "1.5", "1,2,3", "1e", "1e+", "abc", "1 000", "1E400", "-", ",", "e5",
        "0x10", "inf", "nan", "1,5 bar"};
    for (const char* text : invalid) {
        double v = 7;
        EXPECT_FALSE(TryStrToFloat(text, v, comma)) << text;
        EXPECT_EQ(v, 7);
    }
    EXPECT_DOUBLE_EQ(StrToFloat("1.5", PointSettings()), 1.5);
    EXPECT_THROW(StrToFloat("1,5", PointSettings()), EConvertError);
    try {
        StrToFloat("x1", comma);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x1' is not a valid floating point value");
    }
}
