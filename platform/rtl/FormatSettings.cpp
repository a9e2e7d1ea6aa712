/*
 * Supplies the fixed Invariant notation and the single process-wide TFormatSettings object.
 */
#include "platform/rtl/FormatSettings.h"

namespace platform {

// Starts from the station defaults and overrides every field except TwoDigitYearCenturyWindow,
// which keeps its default of 50.
TFormatSettings TFormatSettings::Invariant()
{
    TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ListSeparator = ',';
    s.ShortDateFormat = "mm/dd/yyyy";
    s.LongDateFormat = "dddd, dd mmmm yyyy";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.TimeAMString = "AM";
    s.TimePMString = "PM";
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March", "April", "May", "June", "July", "August", "September",
        "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}

TFormatSettings& FormatSettings()
{
    // A function-local static is built with the station defaults on the first call, and every
    // caller gets a reference to that one object.
    static TFormatSettings settings;
    return settings;
}

} // namespace platform
