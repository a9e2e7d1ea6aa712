/*
 * Converts TDateTime values (days since 30 December 1899, with the time of day as the fraction) to
 * and from calendar fields, clock readings, Unix seconds and text. Most decoding goes through
 * DateTimeToTimeStamp, which rounds to whole milliseconds and yields a day number that
 * DecodeDayNumber splits into year, month and day. Encoding builds that day number with DayNumber,
 * subtracts DateDelta, and joins date and time through CombineDateTime so that dates before 1899
 * keep their forward-counting fraction. TDateTimeWriter decodes one value once and then walks a
 * pattern, nesting into the settings' patterns at most two levels. TDateTimeScanner moves a single
 * position through the text; the Try functions accept a text only when the scanner has consumed
 * all of it.
 */
#include "platform/rtl/DateTime.h"

#include <cmath>
#include <ctime>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

namespace platform {

namespace {

// Day number of 31 December 9999.
constexpr int MaxDayNumber = 3652059;

// Row 0 holds the month lengths of a common year and row 1 those of a leap year; callers pick the
// row with IsLeapYear.
const int MonthDays[2][12] = {
    {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

// Day number (1 January 0001 = 1) of a valid date.
int DayNumber(int year, int month, int day)
{
    // y full years lie before the date, and each fourth year is a leap year except centuries not
    // divisible by 400. For 1 January 2000: 1999 × 365 + 499 − 19 + 4 = 730119 days before it, so
    // the result is 730120, which is DateDelta + 36526.
    int y = year - 1;
    int n = y * 365 + y / 4 - y / 100 + y / 400;
    const int* days = MonthDays[IsLeapYear(year) ? 1 : 0];
    for (int m = 1; m < month; ++m)
        n += days[m - 1];
    return n + day;
}

// Inverse of DayNumber: peels off whole 400-, 100-, 4- and 1-year cycles. For 730120: t = 730119
// gives 4 cycles of 400 (year 1601), 3 centuries (1901), 24 four-year groups (1997) and 3 years
// (2000), leaving d = 0, which is 1 January.
bool DecodeDayNumber(int dayNumber, int& year, int& month, int& day)
{
    // Day number 0 is what ValidDayNumber stores for an invalid value, so invalid input reliably
    // decodes to 0, 0, 0.
    if (dayNumber <= 0 || dayNumber > MaxDayNumber) {
        year = month = day = 0;
        return false;
    }
    constexpr int D1 = 365;
    constexpr int D4 = D1 * 4 + 1;
    constexpr int D100 = D4 * 25 - 1;
    constexpr int D400 = D100 * 4 + 1;
    int t = dayNumber - 1;
    int y = 1 + (t / D400) * 400;
    t %= D400;
    int i = t / D100;
    int d = t % D100;
    // The last day of a 400-year cycle gives t / D100 = 4, since 4 × 36524 = 146096; it belongs to
    // the fourth century as 31 December of its leap year, so the count is folded back.
    if (i == 4) {
        --i;
        d += D100;
    }
    y += i * 100;
    y += (d / D4) * 4;
    d %= D4;
    i = d / D1;
    d %= D1;
    // The same fold for the last day of a four-year group: d = 1460 would give 4 years, but it is
    // 31 December of the group's leap year, so d becomes 365.
    if (i == 4) {
        --i;
        d += D1;
    }
    y += i;
    const int* days = MonthDays[IsLeapYear(y) ? 1 : 0];
    int m = 1;
    // d is the zero-based day of the year here; it is below the year's length, so the loop stops
    // at month 12 at the latest.
    while (d >= days[m - 1]) {
        d -= days[m - 1];
        ++m;
    }
    year = y;
    month = m;
    day = d + 1;
    return true;
}

// Whole date part and time fraction combined: before 30 December 1899 the date part is
// negative and the time of day still counts forward, so -1.25 is 29 December 1899, 06:00.
TDateTime CombineDateTime(TDateTime date, TDateTime time)
{
    return date < 0 ? date - time : date + time;
}

// Day number 0 stands for an invalid date; every function that reads a stamp's Date depends on
// this.
void ValidDayNumber(long long days, TTimeStamp& stamp)
{
    stamp.Date = (days <= 0 || days > MaxDayNumber) ? 0 : static_cast<int>(days);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Time stamps

TTimeStamp DateTimeToTimeStamp(TDateTime value)
{
    TTimeStamp stamp;
    // A non-finite or far-out value gives the empty stamp (Date 0, Time 0). Values between this
    // bound and the last valid day are caught by ValidDayNumber below.
    if (!std::isfinite(value) || std::fabs(value) > double(MaxDayNumber) + 1)
        return stamp;
    // The fraction is taken by absolute value because the whole part of an earlier date counts
    // backwards: for −1.25, whole = −1, ms = 21,600,000 and days = 693593, which is 29 December
    // 1899, 06:00.
    double whole = std::trunc(value);
    long long ms = std::llround(std::fabs(value - whole) * MSecsPerDay);
    long long days = DateDelta + static_cast<long long>(whole);
    // llround can give a full day, for example with a fraction of 0.9999999999.
    if (ms >= MSecsPerDay) {
        // The next day begins, unless there is none: the last valid day ends at 23:59:59.999.
        if (days == MaxDayNumber) {
            ms = MSecsPerDay - 1;
        } else {
            ms = 0;
            ++days;
        }
    }
    stamp.Time = static_cast<int>(ms);
    ValidDayNumber(days, stamp);
    return stamp;
}

TDateTime TimeStampToDateTime(const TTimeStamp& stamp)
{
    // CombineDateTime restores the sign convention, so a stamp made from −1.25 converts back to
    // −1.25.
    return CombineDateTime(double(stamp.Date - DateDelta), double(stamp.Time) / MSecsPerDay);
}

double TimeStampToMSecs(const TTimeStamp& stamp)
{
    return double(stamp.Date) * MSecsPerDay + stamp.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs)
{
    TTimeStamp stamp;
    // Negative milliseconds are rejected. A value inside day 0 passes this check but gets Date 0
    // from ValidDayNumber.
    if (!std::isfinite(msecs) || msecs < 0 || msecs > (double(MaxDayNumber) + 1) * MSecsPerDay)
        return stamp;
    long long ms = std::llround(msecs);
    stamp.Time = static_cast<int>(ms % MSecsPerDay);
    ValidDayNumber(ms / MSecsPerDay, stamp);
    return stamp;
}

// ---------------------------------------------------------------------------------------------
// Calendar

bool IsLeapYear(int year)
{
    // Gregorian rule: 1900 is not a leap year, 2000 is.
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInAMonth(int year, int month)
{
    if (month < 1 || month > 12)
        return 0;
    return MonthDays[IsLeapYear(year) ? 1 : 0][month - 1];
}

// For an invalid value DecodeDate yields month 0, so the result is 0.
int DaysInMonth(TDateTime value)
{
    int y, m, d;
    DecodeDate(value, y, m, d);
    return DaysInAMonth(y, m);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
    // The day is checked against the real month length, so 29 February 2023 and 31 April fail
    // without an exception.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
        return false;
    // 1 January 2000 gives 730120 − 693594 = 36526.
    value = double(DayNumber(year, month, day) - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v))
        throw EConvertError("Invalid argument to date encode");
    return v;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0
        || msec > 999)
        return false;
    // The integer arithmetic stays below 86,400,000, well within int range. Example: 12:00:00.000
    // gives 43,200,000 / 86,400,000 = 0.5.
    value = double(((hour * 60 + minute) * 60 + second) * 1000 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime v;
    if (!TryEncodeTime(hour, minute, second, msec, v))
        throw EConvertError("Invalid argument to time encode");
    return v;
}

bool TryEncodeDateTime(
    int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& value)
{
    TDateTime date, time;
    if (!TryEncodeDate(year, month, day, date) || !TryEncodeTime(hour, minute, second, msec, time))
        return false;
    value = CombineDateTime(date, time);
    return true;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
    // Throws EConvertError from whichever part is invalid, with that part's message.
    return CombineDateTime(EncodeDate(year, month, day), EncodeTime(hour, minute, second, msec));
}

void DecodeDate(TDateTime value, int& year, int& month, int& day)
{
    // Going through the stamp applies its millisecond rounding: 23:59:59.9996 decodes as the next
    // day at 00:00:00.000.
    DecodeDayNumber(DateTimeToTimeStamp(value).Date, year, month, day);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec)
{
    int t = DateTimeToTimeStamp(value).Time;
    // Example: 45,296,789 ms gives 12 h, 45,296,789 / 60,000 = 754 and 754 % 60 = 34 min, then 56
    // s and 789 ms.
    hour = t / 3600000;
    minute = t / 60000 % 60;
    second = t / 1000 % 60;
    msec = t % 1000;
}

void DecodeDateTime(
    TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec)
{
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
}

int DayOfWeek(TDateTime value)
{
    // Day 1 (1 January 0001) gives 2, a Monday. 1 January 2000, day 730120, gives 730120 % 7 + 1 =
    // 7, Saturday. An invalid value has Date 0 and gives 1.
    return DateTimeToTimeStamp(value).Date % 7 + 1;
}

int DayOfTheWeek(TDateTime value)
{
    int date = DateTimeToTimeStamp(value).Date;
    // The same day 730120 gives (730119 % 7) + 1 = 6, Saturday counted from Monday. An invalid
    // value gives 0.
    return date <= 0 ? 0 : (date - 1) % 7 + 1;
}

TDateTime IncMonth(TDateTime value, int months)
{
    int year, month, day;
    DecodeDate(value, year, month, day);
    // Months are counted from year 0 so the year and month come from one division. 31 January 2024
    // + 1 gives total 24289, so y = 2024, m = 2, and day 31 is cut to 29.
    long long total = static_cast<long long>(year) * 12 + (month - 1) + months;
    // Floor division for a negative total: −1 gives (−12) / 12 = −1 and m = 12. The range check
    // then throws in that case.
    long long y = total >= 0 ? total / 12 : (total - 11) / 12;
    int m = static_cast<int>(total - y * 12) + 1;
    if (y < 1 || y > 9999)
        throw EConvertError("Invalid argument to date encode");
    int yy = static_cast<int>(y);
    if (day > DaysInAMonth(yy, m))
        day = DaysInAMonth(yy, m);
    // The time of day is kept as a forward fraction; CombineDateTime applies it to a date on
    // either side of 1899.
    double fraction = std::fabs(value - std::trunc(value));
    return CombineDateTime(EncodeDate(yy, m, day), fraction);
}

// ---------------------------------------------------------------------------------------------
// Clock and Unix time

TDateTime Now()
{
    timespec ts {};
    // The seconds come from localtime_r and the milliseconds from the nanoseconds of the same
    // reading, so the two parts agree.
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm {};
    localtime_r(&ts.tv_sec, &tm);
    // tm_sec can be 60 during a leap second, which TryEncodeTime would reject, so it is held at
    // 59.
    return EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
        tm.tm_sec > 59 ? 59 : tm.tm_sec, static_cast<int>(ts.tv_nsec / 1000000));
}

TDateTime Date()
{
    // The current date is after 1899, so truncation gives midnight of the same day.
    return std::trunc(Now());
}

TDateTime Time()
{
    TDateTime now = Now();
    return now - std::trunc(now);
}

std::int64_t DateTimeToUnix(TDateTime value, bool inputIsUTC)
{
    TTimeStamp stamp = DateTimeToTimeStamp(value);
    // Only a valid date (Date > 0) goes through the local-time path. tm_isdst = −1 lets mktime
    // decide whether daylight saving applies, and milliseconds of 500 or more round up to the next
    // second.
    if (!inputIsUTC && stamp.Date > 0) {
        int year, month, day, hour, minute, second, msec;
        DecodeDateTime(value, year, month, day, hour, minute, second, msec);
        std::tm tm {};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = day;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        tm.tm_isdst = -1;
        std::time_t t = std::mktime(&tm);
        return static_cast<std::int64_t>(t) + (msec >= 500 ? 1 : 0);
    }
    // DateDelta + 25569 = 719163 is the day number of 1 January 1970, so days counts from the Unix
    // epoch.
    std::int64_t days = std::int64_t(stamp.Date) - (DateDelta + static_cast<std::int64_t>(UnixDateDelta));
    // Adding 500 and then taking floor division rounds half up: −1,500 ms becomes −1,000, then −1
    // s; −1,600 ms becomes −1,100, then −2 s.
    std::int64_t ms = days * MSecsPerDay + stamp.Time + 500;
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime UnixToDateTime(std::int64_t seconds, bool returnUTC)
{
    if (!returnUTC) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm {};
        // If localtime_r fails or the local date cannot be encoded, the UTC arithmetic below is
        // used instead.
        if (localtime_r(&t, &tm) != nullptr) {
            TDateTime v;
            if (TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec, 0, v))
                return v;
        }
    }
    // Floor division keeps secondOfDay within 0 .. 86,399: −1 s gives day −1 and second 86,399,
    // which is 31 December 1969, 23:59:59.
    std::int64_t days = seconds >= 0 ? seconds / SecsPerDay : -((-seconds + SecsPerDay - 1) / SecsPerDay);
    std::int64_t secondOfDay = seconds - days * SecsPerDay;
    return CombineDateTime(
        double(days + static_cast<std::int64_t>(UnixDateDelta)), double(secondOfDay) / SecsPerDay);
}

// ---------------------------------------------------------------------------------------------
// FormatDateTime

namespace {

// Case-insensitive comparison of the pattern at `pos` with an ASCII word.
bool PatternAt(std::string_view format, size_t pos, std::string_view word)
{
    return StartsText(word, format.substr(pos));
}

class TDateTimeWriter {
public:
    TDateTimeWriter(TDateTime value, const TFormatSettings& fs)
        : FSettings(fs)
    {
        DecodeDateTime(value, FYear, FMonth, FDay, FHour, FMinute, FSecond, FMsec);
        FDayOfWeek = DayOfWeek(value);
    }

    // FOut accumulates, so each writer gives one text; FormatDateTime makes a new writer for each
    // call.
    std::string Text(std::string_view format)
    {
        Append(format.empty() ? std::string_view("c") : format);
        return FOut;
    }

private:
    // Pads with zeros to `digits` but never cuts: year 5 with 4 digits gives "0005", and minute 7
    // with 1 digit gives "7".
    void Number(int value, int digits)
    {
        std::string text = std::to_string(value);
        if (static_cast<int>(text.size()) < digits)
            FOut.append(static_cast<size_t>(digits) - text.size(), '0');
        FOut += text;
    }

    // Patterns nest (ShortDateFormat inside "ddddd" ...) at most two levels deep.
    void Append(std::string_view format)
    {
        // A pattern nested deeper produces nothing. For example, "c" expands ShortDateFormat at
        // level 2, where a "ddddd" inside it is skipped.
        if (FLevel >= 2)
            return;
        // Restored at the end, so patterns expanded one after another at the same level, such as
        // the two halves of "c", each get their level back.
        ++FLevel;
        // Only letters update lastToken, so in "hh:mm" the colon does not hide the hour. After the
        // switch lastToken is 'N', so only the first m-run after an h-run reads as minutes.
        char lastToken = ' ';
        size_t i = 0;
        while (i < format.size()) {
            // starter keeps the exact character written; runs are counted on it, so "dD" is two
            // one-letter runs while "dd" is one.
            char starter = format[i];
            char token = UpCase(starter);
            if (token >= 'A' && token <= 'Z') {
                if (token == 'M' && lastToken == 'H')
                    token = 'N';
                lastToken = token;
            }
            ++i;
            // Consumes the rest of the run; the first character is already behind i, hence + 1.
            // For "yyyy" it returns 4 and leaves i after the run.
            auto count = [&]() {
                size_t start = i;
                while (i < format.size() && format[i] == starter)
                    ++i;
                return static_cast<int>(i - start) + 1;
            };
            switch (token) {
            case 'Y':
                // "y" and "yy" give two digits; three or more give four.
                if (count() <= 2)
                    Number(FYear % 100, 2);
                else
                    Number(FYear, 4);
                break;
            case 'M': {
                int n = count();
                // One or two m's give the month number. Three give the short name and four or more
                // the long name; an invalid value (month 0) writes no name.
                if (n <= 2)
                    Number(FMonth, n);
                else if (FMonth >= 1 && FMonth <= 12)
                    FOut += n == 3 ? FSettings.ShortMonthNames[size_t(FMonth - 1)]
                                   : FSettings.LongMonthNames[size_t(FMonth - 1)];
                break;
            }
            case 'D': {
                int n = count();
                if (n <= 2)
                    Number(FDay, n);
                else if (n == 3)
                    FOut += FSettings.ShortDayNames[size_t(FDayOfWeek - 1)];
                else if (n == 4)
                    FOut += FSettings.LongDayNames[size_t(FDayOfWeek - 1)];
                else if (n == 5)
                    Append(FSettings.ShortDateFormat);
                else
                    Append(FSettings.LongDateFormat);
                break;
            }
            case 'H': {
                // Runs longer than two letters still write at most two digits. The search for
                // am/pm starts after the run; in 12-hour form 0 becomes 12 and 13 becomes 1.
                int n = std::min(count(), 2);
                int hour = FHour;
                if (TwelveHourClockFollows(format, i)) {
                    if (hour == 0)
                        hour = 12;
                    else if (hour > 12)
                        hour -= 12;
                }
                Number(hour, n);
                break;
            }
            case 'N':
                Number(FMinute, std::min(count(), 2));
                break;
            case 'S':
                Number(FSecond, std::min(count(), 2));
                break;
            case 'Z':
                Number(FMsec, std::min(count(), 3));
                break;
            case 'T':
                Append(count() == 1 ? FSettings.ShortTimeFormat : FSettings.LongTimeFormat);
                break;
            case 'C':
                // Consumes a run such as "cc" so that it expands only once.
                count();
                Append(FSettings.ShortDateFormat);
                // Exactly midnight writes the date alone, with no trailing blank.
                if (FHour != 0 || FMinute != 0 || FSecond != 0 || FMsec != 0) {
                    FOut += ' ';
                    Append(FSettings.LongTimeFormat);
                }
                break;
            case 'A': {
                // at is the 'a' itself. "am/pm" and "a/p" copy from the pattern, keeping the case
                // written: at 13:00 "am/pm" takes the two characters at at + 3, "pm".
                size_t at = i - 1;
                bool pm = FHour >= 12;
                if (PatternAt(format, at, "AM/PM")) {
                    FOut.append(format.substr(at + (pm ? 3 : 0), 2));
                    i = at + 5;
                } else if (PatternAt(format, at, "A/P")) {
                    FOut.append(format.substr(at + (pm ? 2 : 0), 1));
                    i = at + 3;
                } else if (PatternAt(format, at, "AMPM")) {
                    FOut += pm ? FSettings.TimePMString : FSettings.TimeAMString;
                    i = at + 4;
                } else {
                    // A lone 'a' that starts none of the three patterns is written as it stands,
                    // one character at a time.
                    FOut += starter;
                }
                break;
            }
            case '/':
                // A separator of '\0' writes nothing.
                if (FSettings.DateSeparator != '\0')
                    FOut += FSettings.DateSeparator;
                break;
            case ':':
                if (FSettings.TimeSeparator != '\0')
                    FOut += FSettings.TimeSeparator;
                break;
            case '\'':
            case '"': {
                // The quote ends at the next quote of the same kind; an unclosed quote runs to the
                // end of the pattern. "'at' hh" writes "at" and then the hour.
                size_t end = format.find(starter, i);
                if (end == std::string_view::npos)
                    end = format.size();
                FOut.append(format.substr(i, end - i));
                i = end < format.size() ? end + 1 : end;
                break;
            }
            // Digits, blanks and letters without a meaning, such as 'x', are copied as they stand.
            default:
                FOut += starter;
                break;
            }
        }
        --FLevel;
    }

    // An hour uses the 12-hour clock when the next "a" outside quotes (before any further
    // "h") starts an am/pm pattern.
    static bool TwelveHourClockFollows(std::string_view format, size_t from)
    {
        bool quoted = false;
        // Only the pattern string passed in is searched, so in a nested pattern it does not see an
        // am/pm written in the enclosing pattern.
        for (size_t p = from; p < format.size(); ++p) {
            char c = format[p];
            if (c == '\'' || c == '"')
                quoted = !quoted;
            else if (!quoted && (c == 'a' || c == 'A'))
                return PatternAt(format, p, "AM/PM") || PatternAt(format, p, "A/P")
                    || PatternAt(format, p, "AMPM");
            else if (!quoted && (c == 'h' || c == 'H'))
                return false;
        }
        return false;
    }

    // Held by reference: the settings must outlive the writer, which FormatDateTime ensures by
    // using a temporary writer.
    const TFormatSettings& FSettings;
    std::string FOut;
    int FLevel = 0;
    int FYear = 0, FMonth = 0, FDay = 0, FHour = 0, FMinute = 0, FSecond = 0, FMsec = 0, FDayOfWeek = 1;
};

} // namespace

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings)
{
    // The value is decoded once in the constructor, and every field the pattern uses comes from
    // that one decoding.
    return TDateTimeWriter(value, settings).Text(format);
}

std::string FormatDateTime(std::string_view format, TDateTime value)
{
    return FormatDateTime(format, value, FormatSettings());
}

std::string DateToStr(TDateTime value, const TFormatSettings& settings)
{
    // "ddddd" expands ShortDateFormat, "tt" expands LongTimeFormat, and "c" gives the date plus
    // the time unless it is midnight.
    return FormatDateTime("ddddd", value, settings);
}

std::string DateToStr(TDateTime value)
{
    return DateToStr(value, FormatSettings());
}

std::string TimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime("tt", value, settings);
}

std::string TimeToStr(TDateTime value)
{
    return TimeToStr(value, FormatSettings());
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings)
{
    return FormatDateTime("c", value, settings);
}

std::string DateTimeToStr(TDateTime value)
{
    return DateTimeToStr(value, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// Reading dates and times

namespace {

// Each Scan method skips leading blanks and moves FPos past what it reads. On failure FPos may be
// left part-way, so a fresh attempt needs a new scanner.
class TDateTimeScanner {
public:
    TDateTimeScanner(std::string_view text, const TFormatSettings& fs)
        : FText(text)
        , FSettings(fs)
    {
    }

    bool AtEnd() const { return FPos >= FText.size(); }

    bool ScanDate(TDateTime& date)
    {
        int n1, n2, n3;
        int l1, l2, l3;
        // A date needs at least two numbers with a separator between them; "12" alone is not a
        // date.
        if (!ScanNumber(n1, l1) || !ScanChar(FSettings.DateSeparator) || !ScanNumber(n2, l2))
            return false;
        int year, month, day;
        int order = DateOrder();
        if (ScanChar(FSettings.DateSeparator)) {
            if (!ScanNumber(n3, l3))
                return false;
            int yearLength;
            switch (order) {
            case 0: // month, day, year
                year = n3, yearLength = l3, month = n1, day = n2;
                break;
            case 1: // day, month, year
                year = n3, yearLength = l3, month = n2, day = n1;
                break;
            default: // year, month, day
                year = n1, yearLength = l1, month = n2, day = n3;
                break;
            }
            // Only a year written with one or two digits is windowed; "0005" stays year 5. With a
            // current year of 2030 and a window of 50, the base is 1980: "30" gives 1930, which is
            // below 1980, so it becomes 2030; "85" gives 1985.
            if (yearLength <= 2) {
                int centuryBase = CurrentYear() - FSettings.TwoDigitYearCenturyWindow;
                year += centuryBase / 100 * 100;
                if (FSettings.TwoDigitYearCenturyWindow > 0 && year < centuryBase)
                    year += 100;
            }
        } else {
            // With only two numbers, month-first order reads month then day; any other order reads
            // day then month.
            year = CurrentYear();
            if (order == 0)
                month = n1, day = n2;
            else
                month = n2, day = n1;
        }
        // One trailing separator is allowed, as in "25.12." when DateSeparator is '.'.
        ScanChar(FSettings.DateSeparator);
        ScanBlanks();
        // Impossible dates such as 31/02 fail here rather than rolling over.
        return TryEncodeDate(year, month, day, date);
    }

    bool ScanTime(TDateTime& time)
    {
        // An am/pm word may come before the hour; if none is there, the word is looked for after
        // the numbers.
        int baseHour = ScanAmPm();
        if (baseHour >= 0)
            ScanBlanks();
        int hour, minute = 0, second = 0, msec = 0, length;
        if (!ScanNumber(hour, length))
            return false;
        if (ScanChar(FSettings.TimeSeparator)) {
            if (!ScanNumber(minute, length))
                return false;
            if (ScanChar(FSettings.TimeSeparator)) {
                if (!ScanNumber(second, length))
                    return false;
                // The digits after the decimal separator are taken as a whole number of
                // milliseconds: ".5" gives 5 ms. Milliseconds above 999 fail in TryEncodeTime.
                if (ScanChar(FSettings.DecimalSeparator) && !ScanNumber(msec, length))
                    return false;
            }
        }
        if (baseHour < 0)
            baseHour = ScanAmPm();
        if (baseHour >= 0) {
            // With am/pm the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12, and 3 PM
            // becomes 15.
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        ScanBlanks();
        return TryEncodeTime(hour, minute, second, msec, time);
    }

private:
    void ScanBlanks()
    {
        while (FPos < FText.size() && FText[FPos] == ' ')
            ++FPos;
    }

    // Up to four digits. A longer run is no number of a date or a time: cutting it would read
    // the year 10000 as 1000 and its last digit as the hour.
    bool ScanNumber(int& number, int& length)
    {
        ScanBlanks();
        size_t start = FPos;
        int n = 0;
        // The loop stops once the value reaches 1000. A digit still following then fails the
        // number: "10000" reads "1000", sees a '0' next and returns false.
        while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9' && n < 1000)
            n = n * 10 + (FText[FPos++] - '0');
        if (FPos == start || (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9'))
            return false;
        number = n;
        // length is the number of digits read, which ScanDate uses to decide whether a year is
        // windowed.
        length = static_cast<int>(FPos - start);
        return true;
    }

    bool ScanChar(char c)
    {
        ScanBlanks();
        if (FPos < FText.size() && FText[FPos] == c) {
            ++FPos;
            return true;
        }
        return false;
    }

    bool ScanString(std::string_view symbol)
    {
        // An empty am/pm string in the settings must not match everywhere, so it never matches.
        if (symbol.empty())
            return false;
        ScanBlanks();
        // The size test comes before substr, so a symbol longer than the rest of the text simply
        // does not match. The comparison ignores case.
        if (FText.size() - FPos >= symbol.size() && AnsiSameText(FText.substr(FPos, symbol.size()), symbol)) {
            FPos += symbol.size();
            return true;
        }
        return false;
    }

    // The hour an am/pm word stands for: 0 for AM, 12 for PM, -1 when there is none.
    int ScanAmPm()
    {
        // The settings' words are tried first, then the English "AM"/"PM", so both are accepted.
        if (ScanString(FSettings.TimeAMString) || ScanString("AM"))
            return 0;
        if (ScanString(FSettings.TimePMString) || ScanString("PM"))
            return 12;
        return -1;
    }

    // 0 month-day-year, 1 day-month-year, 2 year-month-day: the first of d, m, y in the
    // short date pattern decides.
    int DateOrder() const
    {
        for (char c : FSettings.ShortDateFormat) {
            switch (UpCase(c)) {
            case 'Y':
                return 2;
            case 'M':
                return 0;
            case 'D':
                return 1;
            default:
                break;
            }
        }
        // A pattern with no d, m or y reads dates as month-day-year.
        return 0;
    }

    static int CurrentYear()
    {
        int year, month, day;
        // Reads the clock on each call, so the default year and the two-digit window follow the
        // current date.
        DecodeDate(Now(), year, month, day);
        return year;
    }

    // A view: the text must outlive the scanner.
    std::string_view FText;
    const TFormatSettings& FSettings;
    size_t FPos = 0;
};

} // namespace

bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings)
{
    TDateTimeScanner scanner(text, settings);
    TDateTime date;
    // The whole text must be consumed, so "1/2/2020x" fails. Trailing blanks are already skipped
    // by ScanDate.
    if (!scanner.ScanDate(date) || !scanner.AtEnd())
        return false;
    value = date;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings)
{
    TDateTimeScanner scanner(text, settings);
    TDateTime time;
    if (!scanner.ScanTime(time) || !scanner.AtEnd())
        return false;
    value = time;
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings)
{
    TDateTimeScanner scanner(text, settings);
    TDateTime date, time = 0;
    // A date may end the text or be followed by a time; time stays 0 for a date alone, giving
    // midnight.
    if (scanner.ScanDate(date) && (scanner.AtEnd() || (scanner.ScanTime(time) && scanner.AtEnd()))) {
        value = CombineDateTime(date, time);
        return true;
    }
    // A fresh scanner rereads the text from the start as a time alone, so "14:30" is read even
    // though its date attempt failed part-way.
    return TryStrToTime(text, value, settings);
}

bool TryStrToDate(std::string_view text, TDateTime& value)
{
    // These overloads read the process-wide FormatSettings.
    return TryStrToDate(text, value, FormatSettings());
}

bool TryStrToTime(std::string_view text, TDateTime& value)
{
    return TryStrToTime(text, value, FormatSettings());
}

bool TryStrToDateTime(std::string_view text, TDateTime& value)
{
    return TryStrToDateTime(text, value, FormatSettings());
}

TDateTime StrToDate(std::string_view text, const TFormatSettings& settings)
{
    TDateTime v;
    if (!TryStrToDate(text, v, settings))
        throw EConvertError("'" + std::string(text) + "' is not a valid date");
    return v;
}

TDateTime StrToTime(std::string_view text, const TFormatSettings& settings)
{
    TDateTime v;
    if (!TryStrToTime(text, v, settings))
        throw EConvertError("'" + std::string(text) + "' is not a valid time");
    return v;
}

TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings)
{
    TDateTime v;
    if (!TryStrToDateTime(text, v, settings))
        throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
    return v;
}

TDateTime StrToDate(std::string_view text)
{
    return StrToDate(text, FormatSettings());
}

TDateTime StrToTime(std::string_view text)
{
    return StrToTime(text, FormatSettings());
}

TDateTime StrToDateTime(std::string_view text)
{
    return StrToDateTime(text, FormatSettings());
}

} // namespace platform
