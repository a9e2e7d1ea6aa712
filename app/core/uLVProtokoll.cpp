/*
 * Receive side and value helpers of the amplifier line protocol. LVEmpfang collects received text
 * in LVPuffer, turns CR into ":", cuts out complete items and passes each to ParseLVReply, which
 * updates the inherited TLVZustand fields. FVerwerfen carries the dropping of an over-long item
 * across calls, and LVPufferLeeren resets it along with the buffer. The free functions build the
 * parameter frame and check values against their written or reported forms.
 */
#include "app/core/uLVProtokoll.h"

#include <cmath>

#include "lib/VXLIB_STR.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

namespace prv {

void TLVProtokoll::Log(const std::string& text)
{
    if (OnLog)
        OnLog(text);
}

void TLVProtokoll::LVPufferLeeren()
{
    LVPuffer.clear();
    FVerwerfen = false;
}

void TLVProtokoll::LVEmpfang(std::string_view text)
{
    // Any received text closes the open query, even a fragment without an item end.
    LVAbfrageOffen = false;
    if (FVerwerfen) {
        // The rest of an over-long item goes up to the next item end.
        const std::size_t ende = text.find_first_of("\r:");
        if (ende == std::string_view::npos)
            return;
        FVerwerfen = false;
        text.remove_prefix(ende + 1);
    }
    LVPuffer += text;
    LVPuffer = vxlib::ReplaceAllText(LVPuffer, "\r", ":");
    // The error text stays until the next command is sent (SendCommand clears it): a reply that
    // comes in several reads keeps the error its first part reported.
    for (std::size_t ende = LVPuffer.find(':'); ende != std::string::npos; ende = LVPuffer.find(':')) {
        const std::string item = LVPuffer.substr(0, ende);
        LVPuffer.erase(0, ende + 1);
        if (item.size() > MaxItem) {
            Log("Eintrag zu lang, " + std::to_string(item.size()) + " Zeichen verworfen");
            continue;
        }
        Log("<-  " + vxlib::ShowControlChars(item));
        ParseLVReply(item);
    }
    // Text with no end longer than MaxItem (for example 300 characters) is discarded. The next
    // call then skips up to the next item end.
    if (LVPuffer.size() > MaxItem) {
        Log("Eintrag ohne Ende, " + std::to_string(LVPuffer.size()) + " Zeichen verworfen");
        LVPuffer.clear();
        FVerwerfen = true;
    }
}

void TLVProtokoll::ParseLVReply(const std::string& item)
{
    if (item.empty())
        return;
    LVAbfrageOffen = false;
    // Upper-casing makes the code case-insensitive. An item shorter than two characters yields a
    // code that matches none.
    const std::string code = platform::UpperCase(item.substr(0, 2));
    static const char* const codes[] = {"TC", "LP", "TS", "SC", "RO", "CV", "CE"};
    bool bekannt = false;
    for (const char* c : codes)
        bekannt = bekannt || code == c;
    if (!bekannt)
        return;
    // The first "." becomes the local decimal separator so the locale-based conversions parse
    // "12.5". The Gemeldet fields keep the raw text.
    const std::string wert = vxlib::ReplaceFirstText(
        item.substr(2), ".", std::string(1, platform::FormatSettings().DecimalSeparator));
    try {
        // TC and LP read only the first character: "TC12" gives 1.
        if (code == "TC")
            LVTC = platform::StrToInt(wert.substr(0, 1));
        else if (code == "LP")
            LVLP = platform::StrToInt(wert.substr(0, 1));
        else if (code == "TS") {
            LVTS = platform::StrToFloat(wert);
            LVTSGemeldet = item.substr(2);
        } else if (code == "SC") {
            LVSC = platform::StrToFloat(wert);
            LVSCGemeldet = item.substr(2);
        }
        else if (code == "RO")
            LVBetrieb = !wert.empty() && wert.front() == '1';
        else if (code == "CE") {
            LVFehlerCode = platform::StrToInt(wert);
            LVFehlerText = LVFehlerBitText(LVFehlerCode);
        }
    } catch (const platform::Exception&) {
        Log("Fehler");
    }
}

std::string LVFehlerBitText(std::int32_t code)
{
    static const char* const texte[8]
        = {"Syntaxfehler", "Pufferüberlauf", "", "Überlast", "Nullpunktfehler", "", "", ""};
    // A bit without a text leaves the text of a lower bit standing.
    std::string text;
    // Lower bits first, so the highest bit that has a text wins: code 9 (bits 1 and 8) gives
    // "Überlast". Bits above 128 are ignored.
    for (int bit = 0; bit < 8; ++bit)
        if (((code >> bit) & 1) && *texte[bit] != '\0')
            text = texte[bit];
    return text;
}

bool LVWertBestaetigt(std::string_view gemeldet, double gewollt)
{
    const std::string text = platform::Trim(std::string(gemeldet));
    platform::TFormatSettings punkt = platform::FormatSettings();
    punkt.DecimalSeparator = '.';
    punkt.ThousandSeparator = '\0';
    double wert = 0;
    if (text.empty() || !platform::TryStrToFloat(text, wert, punkt) || !std::isfinite(wert) || !std::isfinite(gewollt))
        return false;
    const std::size_t komma = text.find('.');
    // Decimals are counted after the ".": "250.000" gives 3, so the tolerance is 0.0005 plus
    // 2.5e-7.
    const int stellen = komma == std::string::npos ? 0 : static_cast<int>(text.size() - komma - 1);
    // Half a unit of the last decimal reported, and a little for the binary fractions.
    const double toleranz = 0.5 * std::pow(10.0, -stellen) + 1e-9 * std::max(1.0, std::fabs(gewollt));
    return std::fabs(wert - gewollt) <= toleranz;
}

bool LVWertSendbar(double wert, int nachkommastellen)
{
    platform::TFormatSettings punkt = platform::FormatSettings();
    punkt.DecimalSeparator = '.';
    punkt.ThousandSeparator = '\0';
    double gesendet = 0;
    // The value written and read back must match within 1e-9 relative. For example, 1.234 with 2
    // decimals reads back as 1.23, so the answer is false, and 0 must read back exactly.
    return std::isfinite(wert)
        && platform::TryStrToFloat(vxlib::FloatToStrSep(nachkommastellen, '.', wert), gesendet, punkt)
        && std::fabs(gesendet - wert) <= 1e-9 * std::fabs(wert);
}

std::string LVParameterBefehl(std::int32_t tc, std::int32_t lp, double ts, double sc, int nkTs, int nkSc)
{
    // For example, (1, 3, 2.5, 10, 3, 1) gives "TC1:LP3:TS2.500:SC10.0".
    return "TC" + std::to_string(tc) + ":LP" + std::to_string(lp) + ":TS" + vxlib::FloatToStrSep(nkTs, '.', ts)
        + ":SC" + vxlib::FloatToStrSep(nkSc, '.', sc);
}

} // namespace prv
