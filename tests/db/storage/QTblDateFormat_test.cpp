/*
 * Tests TDateFormater, which splits a pattern into keyword and literal tokens, writes a date-time
 * value as text by that pattern and reads such text back into a value. It also tests the routines
 * that extract date parts. Token lists and widths, formatting, parsing with its consistency checks
 * between date parts, refusal of values and texts that are no date, and round trips of formatted
 * text are each checked against fixed tables. The expected texts use German day and month names,
 * while DayNames and MonthNames hold English ones.
 */
#include "db/storage/QTblDateFormat.h"

#include "db/storage/QTblConst.h"
#include "platform/rtl/Codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace quill;
using platform::EncodeDate;
using platform::EncodeDateTime;
using platform::EncodeTime;

namespace {

// Expected texts are single-byte Windows-1252, so literals with umlauts are converted from the
// UTF-8 source before they are compared byte by byte.
std::string A(const char* utf8)
{
    return platform::Utf8ToCp1252(utf8);
}

// Kinds and texts of a pattern's tokens, as "KIND:text" items (literals as 'text').
std::vector<std::string> Tokens(const char* pattern)
{
    // The array is indexed by token kind, so its order must follow the kinds of the token
    // enumeration. The literal kind has no entry and is handled before indexing.
    static const char* names[]
        = {"YYYY", "YY", "YEAR", "Q", "MONTH", "MON", "MM", "M", "RM", "DDD", "DD", "DAY", "DY", "DW", "D",
            "HH12", "HH24", "HH", "H12", "H24", "H", "NN", "N", "SS", "S", "ZZZ", "Z", "AMPM"};
    std::vector<std::string> result;
    const TDateFormater formater(pattern);
    for (const TDateFormatToken& token : formater.Tokens()) {
        if (token.Kind == dfkLiteral)
            result.push_back("'" + token.Text + "'");
        else
            result.push_back(std::string(names[token.Kind]) + ":" + token.Text);
    }
    return result;
}

} // namespace

TEST(QTblDateFormatPattern, TokensAndWidths)
{
    struct Case {
        const char* pattern;
        std::vector<std::string> tokens;
        int32_t width;
    };
    // Keywords match in any case and keep the pattern's spelling, and the longest keyword wins, so
    // "MONTHS" becomes MONTH then S. Quoted text, text after an unclosed quote, and a letter that
    // starts no keyword, such as "Y", are all literals. The width is the sum of the token widths:
    // "Month dy" is 10 + 1 + 2 = 13, and "''" is an empty literal of width 0.
    const std::vector<Case> cases = {
        {"DD.MM.YYYY", {"DD:DD", "'.'", "MM:MM", "'.'", "YYYY:YYYY"}, 10},
        {"HH24:NN", {"HH24:HH24", "':'", "NN:NN"}, 5},
        {"DAY", {"DAY:DAY"}, 12},
        {"yyyy", {"YYYY:yyyy"}, 4},
        {"Y", {"'Y'"}, 1},
        {"YYYY'-Q'Q", {"YYYY:YYYY", "'-Q'", "Q:Q"}, 7},
        {"RM", {"RM:RM"}, 4},
        {"Month dy", {"MONTH:Month", "' '", "DY:dy"}, 13},
        {"MONTHS", {"MONTH:MONTH", "S:S"}, 11},
        {"hh12:nn AmPm", {"HH12:hh12", "':'", "NN:nn", "' '", "AMPM:AmPm"}, 8},
        {"\"it's\" DD", {"'it's'", "' '", "DD:DD"}, 7},
        {"DD'abc", {"DD:DD", "'abc'"}, 5},
        {"''", {"''"}, 0},
        {"ZZZ Z DDD DW", {"ZZZ:ZZZ", "' '", "Z:Z", "' '", "DDD:DDD", "' '", "DW:DW"}, 14},
        {"ab", {"'ab'"}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tokens(c.pattern), c.tokens) << c.pattern;
        EXPECT_EQ(TDateFormater(c.pattern).GetTextLength(), c.width) << c.pattern;
    }
}

TEST(QTblDateFormatFormat, PatternTable)
{
    const platform::TDateTime march14 = EncodeDateTime(2005, 3, 14, 7, 5, 9, 45); // a Monday
    struct Case {
        platform::TDateTime value;
        const char* pattern;
        std::string expected;
    };
    // HH12 and HH write both midnight and noon as 12 with AM or PM. H12, H24 and the one-letter
    // tokens drop leading zeros, while the two-letter tokens and ZZZ pad them. DW counts Monday as
    // 1. March 14, 2005 is day 31 + 28 + 14 = 73, written as "073", and the last day of leap year
    // 2004 is 366. A keyword in double quotes is written as it stands.
    const std::vector<Case> cases = {
        {EncodeDate(2005, 3, 14), "DD.MM.YYYY", "14.03.2005"},
        {EncodeTime(13, 5, 0, 0), "HH12:NN AMPM", "01:05 PM"},
        {EncodeTime(12, 30, 0, 0), "HH12:NN AMPM", "12:30 PM"}, // noon and midnight are 12
        {EncodeTime(0, 30, 0, 0), "HH:NN AMPM", "12:30 AM"},
        {EncodeTime(0, 30, 0, 0), "H12 H24 HH24", "12 0 00"},
        {EncodeDate(2005, 9, 1), "RM", "IX"},
        {EncodeDate(2005, 12, 1), "RM", "XII"},
        {EncodeDate(2005, 5, 5), "YYYY'-Q'Q", "2005-Q2"},
        {EncodeDate(2005, 12, 31), "Q", "4"},
        {march14, "MONTH MON", A("März Mrz")},
        {march14, "DAY DY DW DDD", "Montag Mo 1 073"}, // the day of the year in its 3 characters
        {march14, "YY YEAR", "05 2005"},
        {march14, "D.M. H24:N:S.Z", "14.3. 7:5:9.45"},
        {march14, "HH24:NN:SS.ZZZ", "07:05:09.045"},
        {EncodeDate(2005, 1, 5), "D.M.", "5.1."},
        {EncodeDate(2004, 12, 31), "DDD", "366"},
        {EncodeDate(1850, 6, 2), "DD.MM.YYYY DY", "02.06.1850 So"},
        {march14, "\"DD\"", "DD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TDateFormater(c.pattern).DateTimeToStr(c.value), c.expected) << c.pattern;
}

// A value that is no date gives no text, whichever tokens the pattern holds.
TEST(QTblDateFormatFormat, AValueThatIsNoDateRaises)
{
    // Each value is one day outside 0001-01-01..9999-12-31, or is NaN or an infinity. It raises
    // even for a pattern holding only a literal, so the value is checked whatever tokens the
    // pattern has.
    const double infinity = std::numeric_limits<double>::infinity();
    const platform::TDateTime lastDay = EncodeDate(9999, 12, 31);
    const platform::TDateTime firstDay = EncodeDate(1, 1, 1);
    for (const platform::TDateTime value : {std::nan(""), infinity, -infinity, lastDay + 1, firstDay - 1}) {
        for (const char* pattern : {"DD.MM.YYYY HH24:NN:SS.ZZZ", "DAY MONTH", "DDD", "'x'"})
            EXPECT_THROW(TDateFormater(pattern).DateTimeToStr(value), platform::EConvertError)
                << pattern << " " << value;
    }
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").DateTimeToStr(lastDay), "31.12.9999");
    EXPECT_EQ(TDateFormater("DD.MM.YYYY").DateTimeToStr(firstDay), "01.01.0001");
}

TEST(QTblDateFormatParse, PatternTable)
{
    struct Case {
        const char* pattern;
        std::string text;
        platform::TDateTime expected;
    };
    // YY reads 29 as 2029 and 30 as 1930. In 12-hour text, 00 and 12 both mean the first hour of
    // the half, so "00:30 PM" gives 12:30 and "12:30 am" gives 0:30. AM/PM words and month names
    // match in any case. A quarter without a month gives the quarter's first month, so Q2 with day
    // 05 is April 5. DW and DDD must agree with the date they accompany.
    const std::vector<Case> cases = {
        {"DD.MM.YYYY", "14.03.2005", EncodeDate(2005, 3, 14)},
        {"DD.MM.YY", "01.02.29", EncodeDate(2029, 2, 1)},
        {"DD.MM.YY", "01.02.30", EncodeDate(1930, 2, 1)},
        {"HH12:NN AMPM", "00:30 PM", EncodeTime(12, 30, 0, 0)},
        {"HH12:NN AMPM", "12:30 PM", EncodeTime(12, 30, 0, 0)},
        {"HH12:NN AMPM", "12:30 am", EncodeTime(0, 30, 0, 0)},
        {"HH12:NN AMPM", "01:05 pm", EncodeTime(13, 5, 0, 0)},
        {"HH24:NN", "7:05", EncodeTime(7, 5, 0, 0)},
        {"HH24:NN:SS.ZZZ", "23:59:58.123", EncodeTime(23, 59, 58, 123)},
        {"DD.RM.YYYY", "14.IX.2005", EncodeDate(2005, 9, 14)},
        {"DD.RM.YYYY", "01.VIII.2005", EncodeDate(2005, 8, 1)},
        {"DD.RM.YYYY", "01.XII.2005", EncodeDate(2005, 12, 1)},
        {"DD MONTH YYYY", A("14 März 2005"), EncodeDate(2005, 3, 14)}, // the name read decides
        {"D MONTH YYYY", "1 mai 2005", EncodeDate(2005, 5, 1)},
        {"DD MON YYYY", "14 Okt 2005", EncodeDate(2005, 10, 14)},
        {"DAY, DD.MM.YYYY", "Donnerstag, 17.03.2005", EncodeDate(2005, 3, 17)},
        {"DY DD.MM.YYYY", "Do 17.03.2005", EncodeDate(2005, 3, 17)},
        {"DW.DD.MM.YYYY", "1.14.03.2005", EncodeDate(2005, 3, 14)},
        {"DDD/DD.MM.YYYY", "73/14.03.2005", EncodeDate(2005, 3, 14)},
        {"DD.YYYY'-Q'Q", "05.2005-Q2", EncodeDate(2005, 4, 5)},
        {"DD.MM.YYYY Q", "05.11.2005 1", EncodeDate(2005, 11, 5)}, // a month read before stays
        {"DD.MM.YYYY HH24:NN", "31.12.1850 06:00", EncodeDateTime(1850, 12, 31, 6, 0, 0, 0)},
        // Numbers side by side: each field takes its digits.
        {"YYYYMMDD", "20050314", EncodeDate(2005, 3, 14)},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TDateFormater(c.pattern).StrToDateTime(c.text), c.expected)
            << c.pattern << " " << c.text;
}

TEST(QTblDateFormatParse, TextsThatDoNotFit)
{
    // A wrong AM/PM word is reported as QTblException 2146, naming the word that was found.
    try {
        TDateFormater("HH12:NN AMPM").StrToDateTime("01:05 XM");
        FAIL();
    } catch (const QTblException& e) {
        EXPECT_EQ(e.NativeError(), 2146);
        EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 02146");
    }
    struct Case {
        const char* pattern;
        std::string text;
    };
    // A month of 13, an hour of 24, a minute of 60, a non-digit inside a number, text that ends
    // early, an unknown name, a lower-case Roman month and a quarter of 5 all raise EConvertError.
    const std::vector<Case> cases = {
        {"DD.MM.YYYY", "14.13.2005"},
        // A year, month or day of 0 is no date, not the time-only value.
        {"DD.MM.YYYY", "01.01.0000"},
        {"DD.MM.YYYY", "00.01.2005"},
        {"DD.MM.YYYY", "01.00.2005"},
        {"DD.MM.YYYY", "1x.03.2005"},
        {"DD.MM.YYYY", "14.03"},
        {"DD.MM.YYYY", ""},
        {"HH24:NN", "24:00"},
        {"HH24:NN", "23:60"},
        {"DD MONTH YYYY", "14 Foo 2005"},
        {"DD.RM.YYYY", "14.iv.2005"},
        {"Q", "5"},
        {"DY", "Xy"},
        // A number longer than its field, where no number follows it in the pattern.
        {"DD.MM.YYYY", "01.01.10000"},
        {"DD.MM.YYYY", "31.12.99999"},
        {"DD.MM.YYYY HH24", "01.01.2020 123"},
        {"YYYY-MM-DD", "2020-01-011"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(TDateFormater(c.pattern).StrToDateTime(c.text), platform::EConvertError)
            << c.pattern << " " << c.text;
}

// The parts of the date a pattern gives: a year alone or with its month stands for the first of
// them, a month or day without a year is refused, a pattern without any date reads a time. Years
// take exactly their digits, and an hour past 12 has no AM or PM.
TEST(QTblDateFormatParse, PartsOfTheDateAndExactYears)
{
    struct Case {
        const char* pattern;
        std::string text;
        std::optional<platform::TDateTime> expected; // none: refused
    };
    // DDD needs a year: 2005-075 is 31 + 28 + 16, March 16, and day 366 exists only in leap years.
    // When a full date is also given, the day of year and the quarter must agree with it, so 075
    // with 15.03, with month 04 or with quarter 2 is refused. A sign before any number is refused.
    const std::vector<Case> cases = {
        {"YYYY", "2005", EncodeDate(2005, 1, 1)},
        {"MM.YYYY", "03.2005", EncodeDate(2005, 3, 1)},
        {"Q.YYYY", "2.2005", EncodeDate(2005, 4, 1)},
        {"MONTH YY", A("März 05"), EncodeDate(2005, 3, 1)},
        {"YEAR-RM", "2005-IX", EncodeDate(2005, 9, 1)},
        {"DD.YYYY", "14.2005", EncodeDate(2005, 1, 14)},
        {"YYYY HH24:NN", "2005 07:05", EncodeDateTime(2005, 1, 1, 7, 5, 0, 0)},
        {"HH24:NN", "07:05", EncodeTime(7, 5, 0, 0)},
        {"DAY HH24:NN", "Montag 07:05", EncodeTime(7, 5, 0, 0)}, // a day name fixes no date
        {"MM", "03", std::nullopt},
        {"DD.MM", "14.03", std::nullopt},
        {"Q", "2", std::nullopt},
        {"DD HH24:NN", "14 07:05", std::nullopt},
        {"DD.MM.YYYY", "14.03.05", std::nullopt},
        {"DD.MM.YYYY", "14.03.205", std::nullopt},
        {"YYYY", "+205", std::nullopt},
        {"DD.MM.YYYY", "14.03.-205", std::nullopt},
        {"DD.MM.YY", "14.03.-5", std::nullopt},
        {"DD.MM.YY", "14.03.5", std::nullopt},
        {"HH12:NN AMPM", "13:05 AM", std::nullopt},
        {"HH12:NN AMPM", "13:05 PM", std::nullopt},
        {"HH12:NN AMPM", "12:05 AM", EncodeTime(0, 5, 0, 0)},
        {"HH12:NN AMPM", "-1:30 PM", std::nullopt},
        {"HH12:NN AMPM", "+1:30 PM", std::nullopt},
        {"HH24:NN:SS", "07:-5:00", std::nullopt},
        {"DD.MM.YYYY", "+4.03.2005", std::nullopt},
        {"YYYY-DDD", "2005-075", EncodeDate(2005, 3, 16)},
        {"YYYY-DDD", "2004-366", EncodeDate(2004, 12, 31)},
        {"YYYY-DDD", "2005-366", std::nullopt},
        {"YYYY-DDD", "2005-000", std::nullopt},
        {"DDD", "075", std::nullopt},
        {"DDD DD.MM.YYYY", "075 16.03.2005", EncodeDate(2005, 3, 16)},
        {"DDD DD.MM.YYYY", "075 15.03.2005", std::nullopt},
        {"DDD MM.YYYY", "075 04.2005", std::nullopt},
        {"Q DDD YYYY", "1 075 2005", EncodeDate(2005, 3, 16)},
        {"Q DDD YYYY", "2 075 2005", std::nullopt},
    };
    for (const Case& c : cases) {
        const TDateFormater formater(c.pattern);
        if (c.expected)
            EXPECT_DOUBLE_EQ(formater.StrToDateTime(c.text), *c.expected) << c.pattern << " " << c.text;
        else
            EXPECT_THROW(formater.StrToDateTime(c.text), platform::EConvertError) << c.pattern << " " << c.text;
    }
}

TEST(QTblDateFormatParse, FormattedTextsReadBack)
{
    const platform::TDateTime values[] = {
        EncodeDateTime(2005, 3, 14, 0, 0, 0, 0),
        EncodeDateTime(2005, 3, 14, 12, 0, 0, 0),
        EncodeDateTime(1999, 12, 31, 23, 59, 59, 999),
        EncodeDateTime(2029, 5, 1, 0, 30, 1, 7),
        EncodeDateTime(1930, 9, 9, 11, 11, 11, 0),
    };
    // Each pattern writes enough fields, milliseconds included, to rebuild the value exactly. The
    // 12-hour patterns rely on AMPM to tell morning from afternoon.
    const char* patterns[] = {"DD.MM.YYYY HH24:NN:SS.ZZZ", "DAY, D. MONTH YYYY HH12:NN:SS.ZZZ AMPM",
        "DY DD-RM-YY H:N:S.Z AMPM", "YYYYMMDDHH24NNSSZZZ", "DW DDD D.M.YEAR H24.N.S.ZZZ"};
    for (const char* pattern : patterns) {
        TDateFormater formater(pattern);
        for (platform::TDateTime value : values) {
            std::string text = formater.DateTimeToStr(value);
            EXPECT_DOUBLE_EQ(formater.StrToDateTime(text), value) << pattern << " " << text;
        }
    }
    // The day of the year with the year alone names the day.
    const TDateFormater dayOfYear("YYYY DDD");
    for (platform::TDateTime value : values) {
        std::string text = dayOfYear.DateTimeToStr(value);
        EXPECT_DOUBLE_EQ(dayOfYear.StrToDateTime(text), std::floor(value)) << text;
    }
}

TEST(QTblDateFormatRoutines, DateParts)
{
    // IsoWeekday counts Monday as 1, so this Friday is 5 and a Sunday is 7. WeekdaySundayFirst
    // counts Sunday as 1, so this Friday is 6. 0001-01-01 gives 1, a Monday.
    const platform::TDateTime value = EncodeDateTime(2004, 12, 31, 18, 30, 0, 0); // a Friday
    EXPECT_EQ(YearOfDate(value), 2004);
    EXPECT_DOUBLE_EQ(FirstDayOfYear(value), EncodeDate(2004, 1, 1));
    EXPECT_EQ(DayNumberInYear(value), 366);
    EXPECT_EQ(DayNumberInYear(EncodeDate(2005, 1, 1)), 1);
    EXPECT_EQ(MonthOfDate(value), 12);
    EXPECT_EQ(IsoWeekday(value), 5);
    EXPECT_EQ(WeekdaySundayFirst(value), 6);
    EXPECT_EQ(IsoWeekday(EncodeDate(2005, 3, 13)), 7);
    EXPECT_EQ(WeekdaySundayFirst(EncodeDate(2005, 3, 13)), 1);
    EXPECT_EQ(IsoWeekday(EncodeDate(1, 1, 1)), 1);
    EXPECT_EQ(HourOfTime(value), 18);
    // A value that is no date raises instead of producing a number.
    EXPECT_THROW(DayNumberInYear(std::nan("")), platform::EConvertError);
    // DayNames starts at Sunday and MonthNames at January, both indexed from 0.
    EXPECT_STREQ(DayNames[0], "Sunday");
    EXPECT_STREQ(MonthNames[11], "December");
}
