#pragma once
// Restores the process-wide number formats and the library's word texts and text settings when
// a test leaves, so that tests may change them.
#include "lib/VXLIB_STR.h"
#include "platform/rtl/FormatSettings.h"

namespace libtest {

class TLibGlobalsGuard {
public:
    TLibGlobalsGuard() = default;
    ~TLibGlobalsGuard()
    {
        platform::FormatSettings() = FFormat;
        vxlib::FailPassWords = FFailPass;
        vxlib::InactiveActiveWords = FInactiveActive;
        vxlib::FalseTrueWords = FFalseTrue;
        vxlib::FalschWahrWords = FFalschWahr;
        vxlib::AusEinWords = FAusEin;
        vxlib::DefaultDecimals = FDefaultDecimals;
        vxlib::LocalizedBoolean = FLocalizedBoolean;
    }
    TLibGlobalsGuard(const TLibGlobalsGuard&) = delete;
    TLibGlobalsGuard& operator=(const TLibGlobalsGuard&) = delete;

private:
    platform::TFormatSettings FFormat = platform::FormatSettings();
    vxlib::TWordPair FFailPass = vxlib::FailPassWords;
    vxlib::TWordPair FInactiveActive = vxlib::InactiveActiveWords;
    vxlib::TWordPair FFalseTrue = vxlib::FalseTrueWords;
    vxlib::TWordPair FFalschWahr = vxlib::FalschWahrWords;
    vxlib::TWordPair FAusEin = vxlib::AusEinWords;
    int FDefaultDecimals = vxlib::DefaultDecimals;
    bool FLocalizedBoolean = vxlib::LocalizedBoolean;
};

} // namespace libtest
