/*
 * Tests date and time routines that hold a moment as a double: whole days counted from 30 Dec
 * 1899, plus the fraction of the day, with negative days before that date. Encoding and decoding,
 * calendar helpers, clock and Unix time, pattern formatting and parsing are checked against
 * hand-worked values. A default TFormatSettings gives German conventions and Invariant() English
 * ones. The process-wide FormatSettings() are changed only under rtltest::TSettingsGuard, and the
 * local-time test sets TZ and restores it.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "tests/platform/rtl/SettingsGuard.h"

using namespace platform;

namespace {

// Friday, 17 May 2024, 14:03:07.045.
const TDateTime Sample = EncodeDateTime(2024, 5, 17, 14, 3, 7, 45);

// Checks each decoded part on its own, so a failure shows whether the year, month or day differs.
void ExpectDate(TDateTime value, int year, int month, int day)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    EXPECT_EQ(y, year);
    EXPECT_EQ(m, month);
    EXPECT_EQ(d, day);
}

void ExpectTime(TDateTime value, int hour, int minute, int second, int msec)
{
    int h, n, s, z;
    DecodeTime(value, h, n, s, z);
    EXPECT_EQ(h, hour);
    EXPECT_EQ(n, minute);
    EXPECT_EQ(s, second);
    EXPECT_EQ(z, msec);
}

} // namespace

TEST(DateTimeEncode, KnownDayNumbers)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
    EXPECT_EQ(EncodeDate(9999, 12, 31), 2958465);
    EXPECT_DOUBLE_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_DOUBLE_EQ(EncodeTime(6, 0, 0, 0), 0.25);
    // Before 1899 the time of day counts forwards from the (negative) day.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // Decoding takes the day from the integer part, -1, which is 29 Dec, and the time from the
    // fraction 0.25 counted forwards, giving 06:00.
    ExpectDate(-1.25, 1899, 12, 29);
    ExpectTime(-1.25, 6, 0, 0, 0);
    ExpectDate(Sample, 2024, 5, 17);
    ExpectTime(Sample, 14, 3, 7, 45);
}

TEST(DateTimeEncode, InvalidArgumentsRaise)
{
    // Refused: 29 Feb in a common year, including 1900 (divisible by 100 but not 400). Also
    // refused: years 0 and 10000, month 13 or 0, day 0 and 31 April.
    int invalidDates[][3] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1}, {10000, 1, 1}, {2024, 13, 1},
        {2024, 0, 1}, {2024, 1, 0}, {2024, 4, 31}};
    for (auto& d : invalidDates) {
        TDateTime v = 7;
        EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], v));
        // A failed Try leaves the output as it was, which the preset 7 shows.
        EXPECT_EQ(v, 7);
        EXPECT_THROW(EncodeDate(d[0], d[1], d[2]), EConvertError);
    }
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
    EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
    int invalidTimes[][4] = {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}};
    for (auto& t : invalidTimes)
        EXPECT_THROW(EncodeTime(t[0], t[1], t[2], t[3]), EConvertError);
    try {
        EncodeDate(2023, 2, 29);
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "Invalid argument to date encode");
    }
}

TEST(DateTimeEncode, EveryDayDecodesToItself)
{
    // Day numbers here are on the time-stamp scale, which subtracting DateDelta turns into values.
    // Stepping by 13 covers the range quickly while each checked day must survive decode and
    // encode.
    for (int dayNumber = 1; dayNumber <= 3652059; dayNumber += 13) {
        TDateTime v = dayNumber - DateDelta;
        int y, m, d;
        DecodeDate(v, y, m, d);
        ASSERT_EQ(EncodeDate(y, m, d), v) << dayNumber;
    }
    ExpectDate(2958465, 9999, 12, 31);
    // Past the last valid day, decoding gives 0, 0, 0 instead of throwing, even for 1e300.
    ExpectDate(2958466, 0, 0, 0); // outside the valid dates
    ExpectDate(1e300, 0, 0, 0);
}

TEST(DateTimeEncode, MillisecondsRoundAndNeverReach24Hours)
{
    // 0.4 ms rounds down and 0.6 ms up to the nearest millisecond.
    ExpectTime(EncodeTime(10, 0, 0, 0) + 0.4 / MSecsPerDay, 10, 0, 0, 0);
    ExpectTime(EncodeTime(10, 0, 0, 0) + 0.6 / MSecsPerDay, 10, 0, 0, 1);
    // Within half a millisecond of midnight: 00:00 of the next day, not 24:00.
    TDateTime late = EncodeDate(2024, 5, 17) + 0.9999999999;
    ExpectDate(late, 2024, 5, 18);
    ExpectTime(late, 0, 0, 0, 0);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", late), "18.05.2024 00:00:00");
    // The last valid day has no next one: it ends at its last millisecond.
    TDateTime last = EncodeDate(9999, 12, 31) + 0.999999999;
    // 0.999999999 is about 86399999.91 ms and also rounds to a whole day, but 9999 has no next
    // day, so it stays at 23:59:59.999.
    ExpectDate(last, 9999, 12, 31);
    ExpectTime(last, 23, 59, 59, 999);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", last), "31.12.9999 23:59:59.999");
}

TEST(DateTimeEncode, TimeStamps)
{
    // A time stamp splits a value into a day count on the DateDelta scale and milliseconds since
    // midnight. -1.25 is day DateDelta - 1 plus 0.25 of 86400000 ms, which is 21600000.
    TTimeStamp s = DateTimeToTimeStamp(0);
    EXPECT_EQ(s.Date, DateDelta);
    EXPECT_EQ(s.Time, 0);
    s = DateTimeToTimeStamp(-1.25);
    EXPECT_EQ(s.Date, DateDelta - 1);
    EXPECT_EQ(s.Time, 21600000);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(s), -1.25);
    TTimeStamp t = MSecsToTimeStamp(TimeStampToMSecs(DateTimeToTimeStamp(Sample)));
    EXPECT_EQ(t.Date, DateTimeToTimeStamp(Sample).Date);
    // 14:03:07.045 is 14 * 3600000 + 3 * 60000 + 7045 = 50587045 ms, kept through the round trip
    // over total milliseconds.
    EXPECT_EQ(t.Time, 50587045);
    // A NaN millisecond count gives a Date of 0 instead of throwing.
    EXPECT_EQ(MSecsToTimeStamp(std::nan("")).Date, 0);
}

TEST(DateTimeCalendar, WeekdaysLeapYearsMonths)
{
    EXPECT_EQ(DayOfWeek(Sample), 6); // Friday, Sunday = 1
    EXPECT_EQ(DayOfTheWeek(Sample), 5); // Friday, Monday = 1
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 3, 3)), 1);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(2024, 3, 3)), 7);
    EXPECT_EQ(DayOfTheWeek(EncodeDate(1, 1, 1)), 1);
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(DaysInMonth(Sample), 31);
}

TEST(DateTimeCalendar, IncMonthCutsTheDayAndKeepsTheTime)
{
    // A month step cuts the day to the target month's length, so 31 Jan goes to 29 Feb in 2024 and
    // to 28 Feb in 2023. The default step is one month. -25 months from January 2024 is two years
    // and one month back, giving December 2021.
    ExpectDate(IncMonth(EncodeDate(2024, 1, 31)), 2024, 2, 29);
    ExpectDate(IncMonth(EncodeDate(2023, 1, 31), 1), 2023, 2, 28);
    ExpectDate(IncMonth(EncodeDate(2024, 5, 17), 12), 2025, 5, 17);
    ExpectDate(IncMonth(EncodeDate(2024, 1, 15), -1), 2023, 12, 15);
    ExpectDate(IncMonth(EncodeDate(2024, 1, 15), -25), 2021, 12, 15);
    TDateTime moved = IncMonth(Sample, -3);
    ExpectDate(moved, 2024, 2, 17);
    ExpectTime(moved, 14, 3, 7, 45);
    // Before 1899, with a negative day number, the time of day is kept too.
    TDateTime old = IncMonth(EncodeDateTime(1899, 11, 15, 6, 0, 0, 0), -1);
    ExpectDate(old, 1899, 10, 15);
    ExpectTime(old, 6, 0, 0, 0);
    // A step past December 9999 raises EConvertError.
    EXPECT_THROW(IncMonth(EncodeDate(9999, 12, 1), 1), EConvertError);
}

TEST(DateTimeClock, NowDateAndTimeAgree)
{
    TDateTime now = Now();
    TDateTime today = Date();
    EXPECT_EQ(today, std::trunc(today));
    EXPECT_GE(now, today - 1); // the day may turn between the calls
    EXPECT_LT(now, today + 1);
    EXPECT_GE(Time(), 0);
    EXPECT_LT(Time(), 1);
    // With false the value is taken as local time; it must agree with std::time within two
    // seconds, as the calls are separate.
    std::int64_t unixNow = DateTimeToUnix(Now(), false);
    EXPECT_LE(std::llabs(unixNow - std::int64_t(std::time(nullptr))), 2);
}

TEST(DateTimeClock, UnixTime)
{
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 1)), 0);
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 5, 17, 14, 3, 7, 0)), 1715954587);
    // Unix seconds are rounded: 600 ms lifts 1715954587 to 1715954588.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 5, 17, 14, 3, 7, 600)), 1715954588);
    EXPECT_EQ(DateTimeToUnix(EncodeDate(1969, 12, 31)), -86400);
    // -1.25 means 06:00 on day -1, which is -0.75 days on a straight scale. Minus the 25569 days
    // to 1970, -25569.75 days times 86400 gives -2209226400.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), -2209226400);
    EXPECT_DOUBLE_EQ(UnixToDateTime(1715954587), EncodeDateTime(2024, 5, 17, 14, 3, 7, 0));
    EXPECT_DOUBLE_EQ(UnixToDateTime(-86400 + 3600), EncodeDateTime(1969, 12, 31, 1, 0, 0, 0));
    EXPECT_DOUBLE_EQ(UnixToDateTime(-2209226400), -1.25);
}

TEST(DateTimeClock, UnixTimeInLocalTime)
{
    const char* saved = std::getenv("TZ");
    std::string savedValue = saved ? saved : "";
    // A POSIX rule for Central European time; tzset() makes the library reread TZ, and the old
    // value is put back at the end so later tests see the original zone.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    // Summer time: UTC+2; winter: UTC+1.
    EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2024, 5, 17, 16, 3, 7, 0), false), 1715954587);
    EXPECT_DOUBLE_EQ(UnixToDateTime(1715954587, false), EncodeDateTime(2024, 5, 17, 16, 3, 7, 0));
    // Midnight 1 Jan 2024 at UTC+1 is 23:00 UTC on 31 Dec 2023, which is 1704063600.
    EXPECT_EQ(DateTimeToUnix(EncodeDate(2024, 1, 1), false), 1704063600);
    if (saved)
        setenv("TZ", savedValue.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// ---------------------------------------------------------------------------------------------

TEST(DateTimeFormat, PatternTable)
{
    // Each pattern is run under German and English settings alike.
    TFormatSettings german;
    TFormatSettings english = TFormatSettings::Invariant();
    TDateTime midnight = EncodeDate(2024, 5, 17);
    TDateTime noon = midnight + 0.5;
    // mm right after an hour means minutes, otherwise month, so 'mm hh mm' gives 05 14 03. 'c' and
    // the empty pattern give short date and long time, and drop the time at midnight. am/pm, a/p
    // and ampm switch to a 12-hour clock, on which 0 and 12 both show as 12. Quoted text is copied
    // as is. '/' becomes the settings' date separator, so d/m/yy gives 17.5.24 in German.
    struct {
        const char* Pattern;
        TDateTime Value;
        const char* German;
        const char* English;
    } cases[] = {
        {"dd.mm.yyyy hh:nn:ss", Sample, "17.05.2024 14:03:07", "17.05.2024 14:03:07"},
        {"DD.MM.YYYY hh:mm:ss", Sample, "17.05.2024 14:03:07", "17.05.2024 14:03:07"},
        {"yymmdd", Sample, "240517", "240517"},
        {"yyyy-mm-dd", Sample, "2024-05-17", "2024-05-17"},
        {"y", Sample, "24", "24"},
        {"ddd dd-mmm-yyyy", Sample, "Fr 17-Mai-2024", "Fri 17-May-2024"},
        {"ddd dd-mmm-yyyy", EncodeDate(2024, 3, 3), "So 03-Mrz-2024", "Sun 03-Mar-2024"},
        {"dddd d. mmmm", Sample, "Freitag 17. Mai", "Friday 17. May"},
        {"d.m.", EncodeDate(2024, 3, 3), "3.3.", "3.3."},
        {"hh:nn:ss:zzz", Sample, "14:03:07:045", "14:03:07:045"},
        {"hh:mm:ss:zzz", Sample, "14:03:07:045", "14:03:07:045"},
        {"h:n:s.z", Sample, "14:3:7.45", "14:3:7.45"},
        {"hh:mm", EncodeTime(9, 5, 0, 0), "09:05", "09:05"},
        {"mm hh mm", Sample, "05 14 03", "05 14 03"},
        {"c", Sample, "17.05.2024 14:03:07", "05/17/2024 14:03:07"},
        {"c", midnight, "17.05.2024", "05/17/2024"},
        {"", Sample, "17.05.2024 14:03:07", "05/17/2024 14:03:07"},
        {"ddddd", Sample, "17.05.2024", "05/17/2024"},
        {"dddddd", Sample, "Freitag, 17. Mai 2024", "Friday, 17 May 2024"},
        {"t", Sample, "14:03", "14:03"},
        {"tt", Sample, "14:03:07", "14:03:07"},
        {"h:nn am/pm", Sample, "2:03 pm", "2:03 pm"},
        {"hh:nn AM/PM", Sample, "02:03 PM", "02:03 PM"},
        {"h a/p", Sample, "2 p", "2 p"},
        {"hh ampm", Sample, "02 PM", "02 PM"},
        {"h am/pm", midnight, "12 am", "12 am"},
        {"h am/pm", noon, "12 pm", "12 pm"},
        {"h 'am/pm'", Sample, "14 am/pm", "14 am/pm"},
        {"d/m/yy", Sample, "17.5.24", "17/5/24"},
        {"hh:nn", EncodeTime(7, 8, 0, 0), "07:08", "07:08"},
        {"'Heute ist' dddd", Sample, "Heute ist Freitag", "Heute ist Friday"},
        {"\"um\" hh", Sample, "um 14", "um 14"},
        {"Qyyyy", Sample, "Q2024", "Q2024"},
        {"dd.mm.yyyy hh:nn:ss", -1.25, "29.12.1899 06:00:00", "29.12.1899 06:00:00"},
        {"dd.mm.yyyy", EncodeDate(1, 1, 1), "01.01.0001", "01.01.0001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDateTime(c.Pattern, c.Value, german), c.German) << c.Pattern;
        EXPECT_EQ(FormatDateTime(c.Pattern, c.Value, english), c.English) << c.Pattern;
    }
}

TEST(DateTimeFormat, ProcessWideSettingsAndShortcuts)
{
    // The guard restores the process-wide settings when the test ends, so the changes below stay
    // inside this test.
    rtltest::TSettingsGuard guard;
    EXPECT_EQ(DateToStr(Sample), "17.05.2024");
    EXPECT_EQ(TimeToStr(Sample), "14:03:07");
    EXPECT_EQ(DateTimeToStr(Sample), "17.05.2024 14:03:07");
    FormatSettings().ShortDateFormat = "yyyy/mm/dd";
    FormatSettings().DateSeparator = '-';
    FormatSettings().TimeSeparator = '.';
    FormatSettings().LongTimeFormat = "hh:nn";
    // The short date and long time formats are joined by a space, and '/' and ':' take the new
    // separators, giving 2024-05-17 14.03.
    EXPECT_EQ(DateTimeToStr(Sample), "2024-05-17 14.03");
    // A pattern that names itself does not recurse without end.
    FormatSettings().ShortDateFormat = "ddddd";
    EXPECT_EQ(DateToStr(Sample), "");
}

TEST(DateTimeParse, DatesInTheOrderOfTheShortDateFormat)
{
    TFormatSettings german;
    ExpectDate(StrToDate("17.05.2024", german), 2024, 5, 17);
    // Spaces around the parts are ignored. Two-digit years go through the century window, so 05
    // becomes 2005 and 99 becomes 1999. A four-digit year is taken as written even when small, a
    // missing year means the current one, and one trailing separator after the year is allowed.
    ExpectDate(StrToDate(" 17 . 5 . 2024 ", german), 2024, 5, 17);
    ExpectDate(StrToDate("17.5.05", german), 2005, 5, 17);
    ExpectDate(StrToDate("17.5.99", german), 1999, 5, 17);
    ExpectDate(StrToDate("17.05.0005", german), 5, 5, 17);
    int year, month, day;
    DecodeDate(Now(), year, month, day);
    ExpectDate(StrToDate("17.05", german), year, 5, 17);
    ExpectDate(StrToDate("17.05.2024.", german), 2024, 5, 17);
    TFormatSettings window0 = german;
    window0.TwoDigitYearCenturyWindow = 0;
    // With window 0, a two-digit year joins the current century.
    ExpectDate(StrToDate("1.1.99", window0), year / 100 * 100 + 99, 1, 1);

    TFormatSettings english = TFormatSettings::Invariant();
    ExpectDate(StrToDate("05/17/2024", english), 2024, 5, 17);
    TFormatSettings iso = german;
    iso.ShortDateFormat = "yyyy-mm-dd";
    iso.DateSeparator = '-';
    ExpectDate(StrToDate("2024-05-17", iso), 2024, 5, 17);

    // Refused: too few parts, an impossible day, the wrong separator, text before or after, month
    // 13, a time part and a five-digit year. '17.05.' is refused too, although '17.05' and
    // '17.05.2024.' are accepted.
    const char* invalid[] = {"", "17", "31.02.2024", "17-05-2024", "17.05.2024x", "17.13.2024", "x17.05.2024",
        "17.05.2024 10:00", "17.05.20245", "17.05."};
    for (const char* text : invalid) {
        TDateTime v = 3;
        EXPECT_FALSE(TryStrToDate(text, v, german)) << text;
        EXPECT_EQ(v, 3);
    }
    try {
        StrToDate("abc", german);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' is not a valid date");
    }
}

TEST(DateTimeParse, Times)
{
    TFormatSettings german;
    // Fractions of a second follow the German decimal comma, so '14:03:07.045' is refused. am/pm
    // may stand before or after the time. 12 AM is hour 0 and 12 PM is hour 12, and with am/pm the
    // hour must lie between 1 and 12, which refuses 13:00 PM and 0:30 AM.
    struct {
        const char* Text;
        int Hour, Minute, Second, Msec;
    } valid[] = {
        {"14:03:07", 14, 3, 7, 0},
        {"14:03", 14, 3, 0, 0},
        {"14", 14, 0, 0, 0},
        {" 7:5 ", 7, 5, 0, 0},
        {"14:03:07,045", 14, 3, 7, 45},
        {"2:03 PM", 14, 3, 0, 0},
        {"2:03 pm", 14, 3, 0, 0},
        {"PM 2:03", 14, 3, 0, 0},
        {"12:30 AM", 0, 30, 0, 0},
        {"12:30 PM", 12, 30, 0, 0},
    };
    for (const auto& c : valid) {
        TDateTime v;
        ASSERT_TRUE(TryStrToTime(c.Text, v, german)) << c.Text;
        // A time alone is a pure fraction below one day.
        EXPECT_LT(v, 1);
        ExpectTime(v, c.Hour, c.Minute, c.Second, c.Msec);
    }
    const char* invalid[]
        = {"", "24:00", "14:60", "13:00 PM", "0:30 AM", "14:03:07.045", "14:", "x", "14:03 x"};
    for (const char* text : invalid) {
        TDateTime v;
        EXPECT_FALSE(TryStrToTime(text, v, german)) << text;
    }
    EXPECT_THROW(StrToTime("25:00", german), EConvertError);
}

TEST(DateTimeParse, DateTimesAndRoundTrip)
{
    TFormatSettings german;
    TDateTime v = StrToDateTime("17.05.2024 14:03:07", german);
    ExpectDate(v, 2024, 5, 17);
    ExpectTime(v, 14, 3, 7, 0);
    // A date alone gives midnight, and a time alone gives day 0 plus the fraction.
    EXPECT_EQ(StrToDateTime("17.05.2024", german), EncodeDate(2024, 5, 17));
    ExpectTime(StrToDateTime("14:03", german), 14, 3, 0, 0);
    EXPECT_DOUBLE_EQ(StrToDateTime("29.12.1899 06:00", german), -1.25);
    // A year of five digits is beyond the calendar, never a year of four and an hour.
    const char* invalid[] = {"17.05.2024 14:03:07 x", "17.05.2024 25:00", "17.05.2024x", "x", "01.01.10000",
        "1.1.20201", "31.12.99999", "31.12.9999 100000"};
    for (const char* text : invalid) {
        TDateTime w;
        EXPECT_FALSE(TryStrToDateTime(text, w, german)) << text;
    }
    try {
        StrToDateTime("x", german);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' is not a valid date and time");
    }
    // Sample loses its 45 ms first, as the German long time format shows whole seconds only.
    for (TDateTime value :
        {Sample - 0.045 / SecsPerDay, EncodeDate(2024, 5, 17), EncodeDateTime(1950, 2, 3, 4, 5, 6, 0)})
        EXPECT_DOUBLE_EQ(StrToDateTime(DateTimeToStr(value, german), german), value);
    // The overload without settings reads the process-wide FormatSettings(), switched here to
    // month-first order under the guard.
    rtltest::TSettingsGuard guard;
    FormatSettings().ShortDateFormat = "mm/dd/yyyy";
    FormatSettings().DateSeparator = '/';
    ExpectDate(StrToDateTime("05/17/2024 10:00"), 2024, 5, 17);
}
