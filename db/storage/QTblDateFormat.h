#pragma once
// Date formatter of the SQL date functions: converts between date-time values and text by a
// pattern in the style of SQL date conversion ('DD.MM.YYYY', 'HH24:NN:SS', 'DD MONTH YYYY'),
// plus the small date routines and English day and month names of the SQL functions.
//
// Patterns and texts are engine text (Windows-1252 bytes); day and month names come from the
// process-wide format settings.
#include "platform/rtl/DateTime.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Token kinds of a date pattern; the numbers are fixed.
enum TDateFormatKind : uint8_t {
    dfkYYYY = 0, // four-digit year
    dfkYY, // two-digit year
    dfkYEAR, // as YYYY
    dfkQ, // quarter 1-4
    dfkMONTH, // long month name
    dfkMON, // short month name
    dfkMM, // month with two digits
    dfkM, // month without leading zero
    dfkRM, // month as a Roman numeral
    dfkDDD, // day of the year
    dfkDD, // day with two digits
    dfkDAY, // long day name
    dfkDY, // short day name
    dfkDW, // day of the week, Monday = 1
    dfkD, // day without leading zero
    dfkHH12, // hour 1-12 with two digits
    dfkHH24, // hour 0-23 with two digits
    dfkHH, // as HH12
    dfkH12, // hour 1-12 without leading zero
    dfkH24, // hour 0-23 without leading zero
    dfkH, // as H12
    dfkNN, // minute with two digits
    dfkN, // minute without leading zero
    dfkSS, // second with two digits
    dfkS, // second without leading zero
    dfkZZZ, // milliseconds with three digits
    dfkZ, // milliseconds without leading zeros
    dfkAMPM, // "AM" or "PM"
    dfkLiteral, // literal text
};

struct TDateFormatToken {
    TDateFormatKind Kind;
    std::string Text; // the token as written in the pattern, or the literal text
};

class TDateFormater {
public:
    explicit TDateFormater(std::string_view pattern);

    const std::vector<TDateFormatToken>& Tokens() const noexcept { return FTokens; }

    // The text of a value: the tokens' texts concatenated. A value that is no date (NaN, an
    // infinity, outside 1 January 0001 to 31 December 9999) raises EConvertError.
    std::string DateTimeToStr(platform::TDateTime value) const;
    // Reads a text by the pattern. A number that does not read, or that runs on past its field
    // where the pattern has no number after it ("10000" for YYYY), raises EConvertError, a wrong
    // AM/PM word QTblException 2146, an impossible date or time the platform's encoding error.
    // A year takes exactly its digits. Given a year, a month or day the pattern leaves out is the
    // first; a month or day without a year raises EConvertError; a pattern without year, month
    // and day reads the time only.
    platform::TDateTime StrToDateTime(std::string_view text) const;
    // The width of a formatted text: the sum of the token widths.
    int32_t GetTextLength() const;

private:
    std::vector<TDateFormatToken> FTokens;
};

// English names of the SQL day-name and month-name functions.
extern const std::array<const char*, 7> DayNames; // Sunday first
extern const std::array<const char*, 12> MonthNames; // January first

int YearOfDate(platform::TDateTime value);
platform::TDateTime FirstDayOfYear(platform::TDateTime value);
// Whole days since 1 January of the value's year, plus 1.
int DayNumberInYear(platform::TDateTime value);
int MonthOfDate(platform::TDateTime value);
// Monday = 1 to Sunday = 7.
int IsoWeekday(platform::TDateTime value);
// Sunday = 1 to Saturday = 7.
int WeekdaySundayFirst(platform::TDateTime value);
int HourOfTime(platform::TDateTime value);

} // namespace quill
