// The engine's date formatter: any pattern builds, any text reads or is refused with the
// engine's and the platform's errors; a valid date-time formats within the pattern's width, and
// with a pattern of fixed-width numbers (and the whole date or none of it) the text reads back
// to the same text.
//
// Input: eight bytes of a date-time value, then a pattern and a text separated by a zero byte.
#include "fuzz/support/FuzzTarget.h"

#include "db/storage/QTblDateFormat.h"
#include "platform/rtl/Exceptions.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool IsValidDate(double value)
{
    // 1 January 0001 (whose times count forward from -693593 to -693594) up to 31 December
    // 9999.
    return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

// Whether the pattern's text reads back: only numbers of fixed width (four-digit year, two-digit
// month, day, hours, minutes, seconds, three-digit milliseconds) and literals, with all of year,
// month and day or none of them.
bool ReadsBack(const quill::TDateFormater& formatter)
{
    bool year = false, month = false, day = false;
    for (const quill::TDateFormatToken& token : formatter.Tokens()) {
        switch (token.Kind) {
        case quill::dfkYYYY:
        case quill::dfkYEAR:
            year = true;
            break;
        case quill::dfkMM:
            month = true;
            break;
        case quill::dfkDD:
            day = true;
            break;
        case quill::dfkHH24:
        case quill::dfkNN:
        case quill::dfkSS:
        case quill::dfkZZZ:
        case quill::dfkLiteral:
            break;
        default:
            return false;
        }
    }
    return year == month && month == day;
}

} // namespace

PRV_FUZZ_TARGET(DateFormatter)
{
    if (size < 8)
        return 0;
    double value;
    std::memcpy(&value, data, sizeof value);
    const std::string_view rest(reinterpret_cast<const char*>(data + 8), size - 8);
    const std::size_t split = rest.find('\0');
    const std::string_view pattern = rest.substr(0, split);
    const std::string_view text
        = split == std::string_view::npos ? std::string_view() : rest.substr(split + 1);

    const quill::TDateFormater formatter(pattern);
    const std::int32_t width = formatter.GetTextLength();
    PRV_FUZZ_CHECK(width >= 0);
    try {
        formatter.StrToDateTime(text);
    } catch (const platform::Exception&) {
        // EConvertError for numbers and impossible dates, QTblException 2146 for AM/PM
    }
    try {
        formatter.DateTimeToStr(value);
    } catch (const platform::Exception&) {
        // a value outside the valid dates
    }
    if (!IsValidDate(value))
        return 0;
    const std::string written = formatter.DateTimeToStr(value);
    PRV_FUZZ_CHECK(static_cast<std::int32_t>(written.size()) <= width);
    if (ReadsBack(formatter))
        PRV_FUZZ_CHECK(formatter.DateTimeToStr(formatter.StrToDateTime(written)) == written);
    return 0;
}
