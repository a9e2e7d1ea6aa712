#pragma once
// The charge amplifiers' line protocol (LVProtokoll): items of a two-letter code and a value,
// joined by ":" and ended by CR, in both directions. This unit holds one amplifier's state as
// the device form keeps it, the splitting of received characters into items, the item parser
// and the parameter frame; the ports and the operations are the device form's (uFoHardware).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace prv {

// What the device form knows of one amplifier.
struct TLVZustand {
    std::string LVPuffer; // received characters not yet split into items
    bool LVAbfrageOffen = false; // a status query was sent and nothing has come since
    bool LVBetrieb = false; // operate state of the last "RO" item
    std::int32_t LVTC = 0; // time constant index (0 "DC(long)", 1 "Short", 2 "Medium")
    std::int32_t LVLP = 0; // low-pass index (0 "TP aus" ... 8 "30 kHz")
    double LVTS = 0; // transducer sensitivity, pC per mechanical unit
    double LVSC = 0; // scale, mechanical units per volt
    std::int32_t LVFehlerCode = 0; // error bits of the last "CE" item
    std::string LVFehlerText; // text of the error bits, empty when none (or "no con")
    // The TS and SC values as the amplifier itself last reported them ("." as decimal point);
    // empty until an item came since they were last forgotten (LVSetParameter stores what it
    // sends in LVTS and LVSC, not here).
    std::string LVTSGemeldet;
    std::string LVSCGemeldet;
};

class TLVProtokoll : public TLVZustand {
public:
    // The longest item; unterminated text beyond it is dropped (and logged) up to the next
    // item end.
    static constexpr std::size_t MaxItem = 256;

    // A line for the amplifier's log pane.
    std::function<void(const std::string&)> OnLog;

    // Received text (already decoded): closes the open query, turns every CR into ":" and
    // parses each complete item ("<-  " logged first); the text after the last ":" waits for
    // the next call. The error text is left as the items set it: sending the next command
    // clears it.
    void LVEmpfang(std::string_view text);
    // Parses one item: TC, LP, TS, SC, RO, CV or CE (any case) followed by its value. A value
    // that does not convert logs "Fehler" and changes nothing more.
    void ParseLVReply(const std::string& item);
    void LVPufferLeeren();

private:
    void Log(const std::string& text);

    bool FVerwerfen = false; // dropping an over-long item up to its end
};

// The text of the error bits: for each set bit from 1 to 128 in turn that has a text, its text
// replaces the one before ("Syntaxfehler", "Pufferüberlauf", -, "Überlast", "Nullpunktfehler";
// bits 4, 32, 64 and 128 have none).
std::string LVFehlerBitText(std::int32_t code);

// Whether a value the amplifier reported ("." as decimal point) is the value wanted, to the
// decimals of the report: "250.000" confirms 250 and 250.0004, not 250.001. False for a text
// that is no number.
bool LVWertBestaetigt(std::string_view gemeldet, double gewollt);

// Whether the value written with that many decimals, as the parameter frame writes it, is the
// value itself: otherwise the amplifier would be given another one.
bool LVWertSendbar(double wert, int nachkommastellen);

// The parameter frame without its CR: "TC<tc>:LP<lp>:TS<ts>:SC<sc>", TS with nkTs decimals and
// SC with nkSc decimals, "." as decimal point.
std::string LVParameterBefehl(std::int32_t tc, std::int32_t lp, double ts, double sc, int nkTs, int nkSc);

} // namespace prv
