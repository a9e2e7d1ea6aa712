// Date and time texts: any text reads as a date-time or is refused with the conversion error;
// what is written of a valid date-time reads back to the same text; any pattern formats any value
// without fault.
//
// Input: one byte choosing the station's (German) or the invariant settings, eight bytes of a
// date-time value, then a text that is read and used as a FormatDateTime pattern.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

// The value's text reads back; written with the date and the whole time (DateTimeToStr leaves
// out a time of 00:00:00.000), the value read writes the same text again.
void CheckReadsBack(platform::TDateTime value, const platform::TFormatSettings& settings)
{
    platform::TDateTime back = 0;
    PRV_FUZZ_CHECK(platform::TryStrToDateTime(platform::DateTimeToStr(value, settings), back, settings));
    const std::string text = platform::FormatDateTime("ddddd tt", value, settings);
    PRV_FUZZ_CHECK(platform::TryStrToDateTime(text, back, settings));
    PRV_FUZZ_CHECK(platform::FormatDateTime("ddddd tt", back, settings) == text);
}

bool IsValidDate(double value)
{
    // 1 January 0001 (whose times count forward from -693593 to -693594) up to 31 December
    // 9999.
    return std::isfinite(value) && value > -693594.0 && value < 2958466.0;
}

} // namespace

PRV_FUZZ_TARGET(DateText)
{
    if (size < 9)
        return 0;
    const platform::TFormatSettings settings
        = data[0] & 1 ? platform::TFormatSettings::Invariant() : platform::TFormatSettings::Default();
    double value;
    std::memcpy(&value, data + 1, sizeof value);
    const std::string text(reinterpret_cast<const char*>(data + 9), size - 9);

    platform::TDateTime read = 0;
    try {
        read = platform::StrToDateTime(text, settings);
        PRV_FUZZ_CHECK(IsValidDate(read));
        CheckReadsBack(read, settings);
    } catch (const platform::EConvertError&) {
        PRV_FUZZ_CHECK(!platform::TryStrToDateTime(text, read, settings));
    }
    platform::TDateTime part = 0;
    if (platform::TryStrToDate(text, part, settings))
        PRV_FUZZ_CHECK(IsValidDate(part));
    if (platform::TryStrToTime(text, part, settings))
        PRV_FUZZ_CHECK(part >= 0 && part < 1);

    platform::FormatDateTime(text, value, settings);
    if (IsValidDate(value))
        CheckReadsBack(value, settings);
    return 0;
}
