// Replies of the ignition device and the charge amplifiers: received bytes are cut into lines
// and items and parsed while a command waits for its reply.
//
// Input: the first byte picks the command that waits (M, Z, P, S, V, R or none); then chunks,
// each a length byte and that many bytes, go alternately to the ignition device and to an
// amplifier, as Windows-1252 bytes off the line. A chunk whose length byte is odd first sends
// the command again.
#include "fuzz/support/FuzzTarget.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "app/core/uLVProtokoll.h"
#include "app/core/uZGProtokoll.h"
#include "platform/rtl/Codec.h"

namespace {

bool Bekannt(const prv::TZGFehlertexte& t, const std::string& text)
{
    return std::find(t.E.begin(), t.E.end(), text) != t.E.end() || std::find(t.F.begin(), t.F.end(), text) != t.F.end()
        || text.rfind(prv::AntwortOhneWiderstand, 0) == 0;
}

} // namespace

PRV_FUZZ_TARGET(Geraeteantworten)
{
    if (size == 0)
        return 0;
    static const char* const befehle[] = {"M;", "Z;", "P1000,100,0,100,10;", "S;", "V;", "R;", ""};
    const std::string befehl = befehle[data[0] % 7];
    prv::TZGProtokoll zg;
    bool meldungGut = true;
    zg.OnFehlermeldung = [&](const std::string& text) { meldungGut = meldungGut && Bekannt(zg.Fehlertexte, text); };
    prv::TLVProtokoll lv;
    std::size_t pos = 1;
    bool anZG = true;
    while (pos < size) {
        const std::size_t laenge = data[pos++];
        const std::string_view stueck(
            reinterpret_cast<const char*>(data + pos), std::min<std::size_t>(laenge, size - pos));
        pos += stueck.size();
        const std::string text = platform::Cp1252ToUtf8(stueck);
        if (anZG) {
            if ((laenge & 1) != 0 && !befehl.empty()) {
                zg.ZGFehler = false;
                zg.ZGBefehlGesendet(befehl);
            }
            zg.ZGEmpfang(text);
            PRV_FUZZ_CHECK(zg.ZGPuffer.size() <= prv::TZGProtokoll::MaxZeile + 2);
            PRV_FUZZ_CHECK(zg.ZGSchalter.size() <= 6);
            // A resistance read is one of 0 to 2^31-1 milliohms; a reply without one gives none.
            PRV_FUZZ_CHECK(std::isnan(zg.ZGWiderstand) || (zg.ZGWiderstand >= 0 && zg.ZGWiderstand <= 2147483.647));
            // While nothing waits, nothing changes.
            if (befehl.empty())
                PRV_FUZZ_CHECK(zg.ZGWiderstand == 0 && zg.ZGSchalter.empty() && !zg.ZGBereit && zg.ZGAntwort.empty()
                    && !zg.ZGFehler && zg.ZGVersionText.empty());
        } else {
            lv.LVEmpfang(text);
            PRV_FUZZ_CHECK(lv.LVPuffer.size() <= prv::TLVProtokoll::MaxItem);
            PRV_FUZZ_CHECK(!lv.LVAbfrageOffen);
            PRV_FUZZ_CHECK(lv.LVTC >= 0 && lv.LVTC <= 9 && lv.LVLP >= 0 && lv.LVLP <= 9);
            PRV_FUZZ_CHECK(lv.LVFehlerText == prv::LVFehlerBitText(lv.LVFehlerCode) || lv.LVFehlerText.empty());
        }
        anZG = !anZG;
    }
    PRV_FUZZ_CHECK(meldungGut);
    return 0;
}
