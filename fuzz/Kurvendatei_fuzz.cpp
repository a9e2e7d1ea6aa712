// Curve file reader: any bytes are read or refused within the bounds, and what it reads is
// written back as a file that it reads again with the same number of samples.
#include "fuzz/support/FuzzTarget.h"

#include <string>
#include <string_view>
#include <vector>

#include "app/core/uKurvendatei.h"

PRV_FUZZ_TARGET(Kurvendatei)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<float> zeit;
    std::vector<float> wert;
    std::string fehler;
    for (char separator : {';', ','}) {
        if (!prv::LeseKurvendaten(bytes, separator, zeit, wert, fehler)) {
            PRV_FUZZ_CHECK(zeit.empty() && wert.empty() && !fehler.empty());
            continue;
        }
        PRV_FUZZ_CHECK(zeit.size() == wert.size() && zeit.size() <= prv::MaxKurvenSamples);
        prv::TSchussKanal kanal;
        kanal.Anz = static_cast<std::int32_t>(zeit.size());
        kanal.Zeit = zeit;
        kanal.Wert = wert;
        const char dezimal = separator == ';' ? ',' : '.';
        const std::string text = prv::KurvendateiText(kanal, {dezimal, separator});
        std::vector<float> zeit2;
        std::vector<float> wert2;
        PRV_FUZZ_CHECK(prv::LeseKurvendaten(text, separator, zeit2, wert2, fehler));
        PRV_FUZZ_CHECK(zeit2.size() == zeit.size());
    }
    return 0;
}
