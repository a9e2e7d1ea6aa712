// Stored passwords of the settings file: any value reads without raising, as nothing, an older
// checksum or a hash; a checksum matches exactly the entries of its sum, and nothing matches an
// empty entry.
#include "fuzz/support/FuzzTarget.h"

#include <string>

#include "app/core/uPasswortHash.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Text.h"

PRV_FUZZ_TARGET(PasswortEintrag)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const prv::TGespeichertesPasswort stored = prv::TGespeichertesPasswort::Lesen(text);
    using TArt = prv::TGespeichertesPasswort::TArt;
    if (stored.Art() == TArt::Pruefsumme) {
        // The stored number is the sum itself: a text of that sum matches.
        PRV_FUZZ_CHECK(!stored.Passt(""));
        PRV_FUZZ_CHECK(stored.Passt("AB") == (vxlib::TextChecksum("AB") == std::stoll(platform::Trim(text))));
    }
    if (stored.Art() == TArt::Keins)
        PRV_FUZZ_CHECK(!stored.Passt("AB"));
    return 0;
}
