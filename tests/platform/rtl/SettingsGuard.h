#pragma once
// Restores the process-wide format settings when a test leaves, so that tests may change them.
#include "platform/rtl/FormatSettings.h"

namespace rtltest {

class TSettingsGuard {
public:
    TSettingsGuard()
        : FSaved(platform::FormatSettings())
    {
    }
    ~TSettingsGuard() { platform::FormatSettings() = FSaved; }
    TSettingsGuard(const TSettingsGuard&) = delete;
    TSettingsGuard& operator=(const TSettingsGuard&) = delete;

private:
    platform::TFormatSettings FSaved;
};

// The station's settings after start-up: decimal comma, no digit grouping.
inline platform::TFormatSettings StationSettings()
{
    platform::TFormatSettings s;
    s.ThousandSeparator = '\0';
    return s;
}

// Decimal point with "," grouping.
inline platform::TFormatSettings PointSettings()
{
    platform::TFormatSettings s;
    s.DecimalSeparator = '.';
    s.ThousandSeparator = ',';
    return s;
}

} // namespace rtltest
