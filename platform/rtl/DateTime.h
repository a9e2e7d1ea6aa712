#pragma once
// Date and time values: TDateTime is a double counting days since 30 December 1899, local time;
// its fraction is the time of day. For values before that day the whole part counts backwards
// while the fraction still counts forwards from midnight: -1.25 is 29 December 1899, 06:00.
// Valid dates run from 1 January 0001 to 31 December 9999.
//
// Texts follow the process-wide FormatSettings, or the settings passed in.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

namespace platform {

using TDateTime = double;

inline constexpr double HoursPerDay = 24;
inline constexpr int MinsPerDay = 24 * 60;
inline constexpr int SecsPerDay = MinsPerDay * 60;
inline constexpr int MSecsPerDay = SecsPerDay * 1000;
// Days from 1 January 0001 (day 1) to 30 December 1899.
inline constexpr int DateDelta = 693594;
// TDateTime of 1 January 1970, the start of Unix time.
inline constexpr double UnixDateDelta = 25569;

// A date-time split into the day number counted from 1 January 0001 (day 1) and the
// milliseconds of the day (0 to 86,399,999).
struct TTimeStamp {
    int Time = 0;
    int Date = 0;
};

// The fraction is rounded to whole milliseconds; a day that rounds up to 24:00 becomes 00:00 of
// the next day, except 31 December 9999, which ends at 23:59:59.999.
TTimeStamp DateTimeToTimeStamp(TDateTime value);
TDateTime TimeStampToDateTime(const TTimeStamp& stamp);
// Day number × 86,400,000 + milliseconds of the day, and back.
double TimeStampToMSecs(const TTimeStamp& stamp);
TTimeStamp MSecsToTimeStamp(double msecs);

bool IsLeapYear(int year);
// Days of a month (month 1 to 12) in a year.
int DaysInAMonth(int year, int month);
// Days of the month in which a date lies.
int DaysInMonth(TDateTime value);

// Encoding raises EConvertError "Invalid argument to date encode" / "... time encode" for a
// date outside 0001-01-01 .. 9999-12-31 or a time outside 00:00:00.000 .. 23:59:59.999.
TDateTime EncodeDate(int year, int month, int day);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);
bool TryEncodeDateTime(
    int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& value);
// Decoding a value outside the valid dates gives year, month and day 0.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& msec);
void DecodeDateTime(
    TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);

// Day of the week, 1 = Sunday to 7 = Saturday (the index base of the day name tables).
int DayOfWeek(TDateTime value);
// Day of the week, 1 = Monday to 7 = Sunday.
int DayOfTheWeek(TDateTime value);

// The same day and time `months` months later (earlier when negative); the day is cut to the
// length of the target month (31 January + 1 month = 28 or 29 February).
TDateTime IncMonth(TDateTime value, int months = 1);

// Current local date and time to the millisecond; its date at midnight; its time on day 0.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Seconds since 1970-01-01 00:00 UTC, rounded to the second. With `inputIsUTC` the value is
// taken as a UTC time, else as local time, converted with the system's time zone rules.
std::int64_t DateTimeToUnix(TDateTime value, bool inputIsUTC = true);
// The inverse; with `returnUTC` false the result is local time.
TDateTime UnixToDateTime(std::int64_t seconds, bool returnUTC = true);

// Pattern formatting. Pattern characters (letters in either case):
//   d dd       day without / with leading zero      ddd dddd   short / long day name
//   ddddd      ShortDateFormat                      dddddd     LongDateFormat
//   m mm       month without / with leading zero; minutes when it follows an h or hh
//   mmm mmmm   short / long month name
//   yy yyyy    two- / four-digit year
//   h hh       hour; 1 to 12 when an am/pm pattern follows in the pattern
//   n nn       minute                               s ss       second
//   z zzz      milliseconds without / with leading zeros
//   t tt       ShortTimeFormat / LongTimeFormat
//   c          ShortDateFormat, then a blank and LongTimeFormat unless the time is midnight
//   am/pm a/p  "am"/"pm" or "a"/"p" in the case written; ampm  TimeAMString / TimePMString
//   /          DateSeparator                        :          TimeSeparator
//   'x' "x"    the quoted text as it stands; any other character as it stands.
// An empty pattern means "c".
std::string FormatDateTime(std::string_view format, TDateTime value);
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& settings);

// ShortDateFormat; LongTimeFormat; "c".
std::string DateToStr(TDateTime value);
std::string DateToStr(TDateTime value, const TFormatSettings& settings);
std::string TimeToStr(TDateTime value);
std::string TimeToStr(TDateTime value, const TFormatSettings& settings);
std::string DateTimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings);

// Reading. A date is two or three numbers separated by DateSeparator, in the order of
// ShortDateFormat (day-month-year, month-day-year or year-month-day); a missing year is the
// current year, a year of one or two digits lies in the window of TwoDigitYearCenturyWindow.
// A time is hour[:minute[:second[<decimal separator>milliseconds]]] with TimeSeparator,
// optionally preceded or followed by TimeAMString/TimePMString or "AM"/"PM". A date-time is a
// date followed by an optional time, or a time alone. Blanks around the parts are skipped.
// Failures raise EConvertError "'<text>' is not a valid date" (time, date and time).
TDateTime StrToDate(std::string_view text);
TDateTime StrToDate(std::string_view text, const TFormatSettings& settings);
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToTime(std::string_view text);
TDateTime StrToTime(std::string_view text, const TFormatSettings& settings);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);
TDateTime StrToDateTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& settings);
bool TryStrToDateTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& settings);

} // namespace platform
