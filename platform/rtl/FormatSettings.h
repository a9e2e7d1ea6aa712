#pragma once
// Process-wide number and date formatting settings. Every number and date text of the program
// follows them: start-up sets the decimal and list separators from the settings file and clears
// the thousands separator. The defaults are those of a German station (decimal comma, dates as
// dd.mm.yyyy, German month and day names), which is what the station's own system supplied.
//
// The settings are plain data and not locked: they are set once at start-up on the main thread
// and only read afterwards. Code that needs a fixed notation (device protocols, SQL literals)
// passes its own TFormatSettings to the overloads that take one, for example Invariant().
#include <array>
#include <string>

namespace platform {

struct TFormatSettings {
    // Separators are single ASCII characters. A thousands separator of '\0' means no digit
    // grouping at all (the pattern character "," and ffNumber then group nothing).
    char DecimalSeparator = ',';
    char ThousandSeparator = '.';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    char ListSeparator = ';';

    // Date-time patterns as FormatDateTime understands them.
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongDateFormat = "dddd, d. mmmm yyyy";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    // Texts of the "ampm" pattern and words accepted after a time by StrToTime.
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";

    // Name tables (UTF-8). Months from January at index 0; days from Sunday at index 0.
    std::array<std::string, 12> ShortMonthNames {
        "Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
    std::array<std::string, 12> LongMonthNames {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli",
        "August", "September", "Oktober", "November", "Dezember"};
    std::array<std::string, 7> ShortDayNames {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
    std::array<std::string, 7> LongDayNames {
        "Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"};

    // A two-digit year read by StrToDate lies within this many years before the current year
    // and less than 100 - this many after it; 0 takes the current century.
    int TwoDigitYearCenturyWindow = 50;

    // The station's defaults, as above.
    static TFormatSettings Default() { return TFormatSettings(); }
    // A fixed notation independent of the station: "." decimal, "," thousands and list
    // separator, dates as mm/dd/yyyy, times as hh:nn:ss, English names.
    static TFormatSettings Invariant();
};

// The process-wide settings that every formatting function without an explicit settings
// argument uses.
TFormatSettings& FormatSettings();

} // namespace platform
