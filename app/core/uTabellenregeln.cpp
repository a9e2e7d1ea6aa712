/*
 * Holds the table rules that need no table. The firing-current check trims ignition-device values.
 * The recorder check coarsens sample intervals through ChooseSampleInterval and empties the timing
 * fields that do not apply to the chosen trigger source. Map text flows from KennfeldZeilen, which
 * splits each line into three raw cells with KennfeldFelder, to KennfeldLinien, which keeps only
 * cells that KennfeldZahl accepts as numbers. KennfeldFeld is the writing side: it quotes a cell
 * so that KennfeldFelder reads it back whole. The remaining functions build the device texts of a
 * new order and compare titles and plan texts without regard to case.
 */
#include "app/core/uTabellenregeln.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uSampleInterval.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

namespace prv {

std::string PruefeZuendgeraet(TZuendgeraetWerte& werte)
{
    // The first rule wins. At 12 ms and 2500 mA the current becomes 2000 and the ramp 0, with the
    // first note. At 8 ms and 2500 mA only the ramp is zeroed, and the current stays 2500.
    if (werte.Impulsdauer > 10 && werte.Zuendstrom > 2000) {
        werte.Zuendstrom = 2000;
        werte.FTestRampe = 0;
        return "Zündstrom bei dieser Impulsdauer max. 2000 mA.";
    }
    if (werte.Zuendstrom > 2000) {
        werte.FTestRampe = 0;
        return "Fu-Steilheit wurde auf 0 geändert.";
    }
    return {};
}

namespace {

// Rounds to the nearest integer in the current rounding mode. NaN, infinities and anything outside
// about ±9e18 give 0, so the cast to int64 cannot overflow.
std::int64_t RoundNs(double value)
{
    const double r = std::nearbyint(value);
    if (!(r > -9e18 && r < 9e18))
        return 0;
    return static_cast<std::int64_t>(r);
}

// Makes the interval (µs) coarse enough for the duration (ms); true when it changed.
bool PasseIntervallAn(std::int32_t pretrigger, double dauerMs, double& intervallUs)
{
    // Works in nanoseconds: 2.5 µs becomes 2500 ns and a 10 ms duration becomes 10,000,000 ns.
    // Only a result above the wish counts as a change. An equal or finer interval leaves
    // intervallUs untouched.
    const std::int64_t wunsch = RoundNs(intervallUs * 1000.0);
    const std::int64_t gewaehlt = ChooseSampleInterval(pretrigger, RoundNs(dauerMs * 1e6), wunsch);
    if (gewaehlt <= wunsch)
        return false;
    intervallUs = static_cast<double>(gewaehlt) / 1000.0;
    return true;
}

} // namespace

std::vector<std::string> PruefeRecorder(TRecorderWerte& werte)
{
    std::vector<std::string> hinweise;
    // The pretrigger is rounded to whole percent. A result of 0 is replaced by 5 for both checks;
    // this also covers NaN or out-of-range input, which RoundNs turns into 0.
    std::int32_t pre = static_cast<std::int32_t>(RoundNs(werte.PretriggerProz));
    if (pre == 0)
        pre = 5;
    if (PasseIntervallAn(pre, werte.Aufzeichnungsdauer_12, werte.Samplerate_12))
        hinweise.push_back("Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert");
    // An empty channel-3/4 duration or rate enters the check as 0. The rate is written back only
    // when the check coarsened it, so an empty field otherwise stays empty.
    double samplerate34 = werte.Samplerate_34.value_or(0);
    if (PasseIntervallAn(pre, werte.Aufzeichnungsdauer_34.value_or(0), samplerate34)) {
        werte.Samplerate_34 = samplerate34;
        // The note is given only when the channel-3/4 timing survives below. For a channel trigger
        // those fields are emptied anyway.
        if (werte.Triggerquelle < 3)
            hinweise.push_back(
                "Dauer und Samplerate für Kanäle 34 passen nicht zueinander<br>Samplerate34 wurde geändert");
    }
    // For a source above 2 the channel-3/4 timing is emptied, even if it was just coarsened.
    // Otherwise the trigger level is emptied.
    if (werte.Triggerquelle > 2) {
        werte.Aufzeichnungsdauer_34.reset();
        werte.Samplerate_34.reset();
    } else
        werte.Triggerlevel_bar.reset();
    return hinweise;
}

namespace {

// The first three fields of a map line split at `sep`. A field that begins with a double quote
// runs to its closing quote, a doubled quote inside standing for one; any other field, and a
// quoted one not closed right before a separator or the line's end, loses one leading and one
// trailing double quote.
std::array<std::string, 3> KennfeldFelder(std::string_view zeile, char sep)
{
    // Missing fields stay empty because the loop stops once pos reaches the line's end. For
    // example, "1;2" gives ("1", "2", ""). Fields after the third are ignored.
    std::array<std::string, 3> felder;
    std::size_t pos = 0;
    for (std::string& feld : felder) {
        bool zitiert = false;
        if (pos < zeile.size() && zeile[pos] == '"') {
            std::string innen;
            std::size_t j = pos + 1;
            for (; j < zeile.size(); ++j) {
                if (zeile[j] != '"')
                    innen.push_back(zeile[j]);
                else if (j + 1 < zeile.size() && zeile[j + 1] == '"')
                    innen.push_back(zeile[++j]);
                else
                    break;
            }
            // A quoted field counts only when its closing quote ends the line or stands right
            // before the separator. "\"a;b\";1" reads a;b. "\"a\"x;1" falls back to the plain path
            // from the field's start and reads a"x.
            if (j < zeile.size() && (j + 1 == zeile.size() || zeile[j + 1] == sep)) {
                feld = std::move(innen);
                pos = j + 1;
                zitiert = true;
            }
        }
        if (!zitiert) {
            // min turns npos into the line's length, so the last field runs to the end.
            const std::size_t ende = std::min(zeile.find(sep, pos), zeile.size());
            feld = std::string(zeile.substr(pos, ende - pos));
            if (!feld.empty() && feld.front() == '"')
                feld.erase(0, 1);
            if (!feld.empty() && feld.back() == '"')
                feld.pop_back();
            pos = ende;
        }
        // pos stands on a separator or at the end here; stepping past it starts the next field.
        if (pos >= zeile.size())
            break;
        ++pos;
    }
    return felder;
}

} // namespace

std::vector<TKennfeldZeile> KennfeldZeilen(std::string_view daten)
{
    platform::TStringList lines;
    lines.SetText(daten);
    std::vector<TKennfeldZeile> zeilen;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& zeile = lines[i];
        // Maps are written with ";"; a line without one was written at the list separator of
        // its time.
        const char sep = zeile.find(KennfeldTrenner) != std::string::npos ? KennfeldTrenner
                                                                           : platform::FormatSettings().ListSeparator;
        auto [zeit, unten, oben] = KennfeldFelder(zeile, sep);
        TKennfeldZeile z {std::move(zeit), std::move(unten), std::move(oben)};
        // An empty line also gives three empty fields and is skipped.
        if (z.Zeit.empty() && z.Unten.empty() && z.Oben.empty())
            continue;
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

std::string KennfeldFeld(std::string_view zelle)
{
    // Only ";" and the double quote force quotes, whatever the list separator. a"b becomes "a""b",
    // which KennfeldFelder reads back as a"b.
    if (zelle.find_first_of(std::string {KennfeldTrenner, '"'}) == std::string_view::npos)
        return std::string(zelle);
    std::string feld = "\"";
    for (char c : zelle) {
        if (c == '"')
            feld.push_back('"');
        feld.push_back(c);
    }
    return feld + '"';
}

bool KennfeldZahl(std::string_view zelle, double& wert)
{
    // The character check comes before any conversion. The comma then becomes the invariant
    // format's point, so "2,5" reads as 2.5 under any user locale.
    if (!vxlib::IsNumericComma(zelle))
        return false;
    std::string text = platform::Trim(zelle);
    std::replace(text.begin(), text.end(), ',', '.');
    return platform::TryStrToFloat(text, wert, platform::TFormatSettings::Invariant());
}

void KennfeldLinien(
    const std::vector<TKennfeldZeile>& zeilen, std::vector<TKennfeldPunkt>& ot, std::vector<TKennfeldPunkt>& ut)
{
    ot.clear();
    ut.clear();
    // Each limit is taken on its own. A row whose upper cell is no number still gives its lower
    // point, so ot and ut can differ in length.
    for (const TKennfeldZeile& z : zeilen) {
        double zeit = 0;
        double wert = 0;
        if (!KennfeldZahl(z.Zeit, zeit))
            continue;
        if (KennfeldZahl(z.Oben, wert))
            ot.push_back({zeit, wert});
        if (KennfeldZahl(z.Unten, wert))
            ut.push_back({zeit, wert});
    }
}

bool ParseKennfeld(std::string_view daten, std::vector<TKennfeldPunkt>& ot, std::vector<TKennfeldPunkt>& ut)
{
    KennfeldLinien(KennfeldZeilen(daten), ot, ut);
    // A non-empty text has at least one line.
    return !daten.empty();
}

namespace {

// Gives "<nr>: <text><tail>", with "aus" in place of the text for an inactive amplifier. The
// callers build the text even then, and it is dropped.
std::string Teil(int nr, const TLadungsverstaerker& lv, const std::string& text, const char* tail)
{
    return platform::IntToStr(nr) + ": " + (lv.Aktiv ? text : std::string("aus")) + tail;
}

} // namespace

std::string CalFaktorText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2)
{
    return Teil(1, lv1, lv1.TS + " pC/" + lv1.MU, "  ") + Teil(2, lv2, lv2.TS + " pC/" + lv2.MU, "");
}

std::string FilterText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2)
{
    return Teil(1, lv1, TiefpassName(lv1.LP), "  ") + Teil(2, lv2, TiefpassName(lv2.LP), "");
}

std::string MesswandlerText(const TLadungsverstaerker& lv1, const TLadungsverstaerker& lv2)
{
    return Teil(1, lv1, lv1.Konfig, "  ") + Teil(2, lv2, lv2.Konfig, "  ");
}

std::string AnzuendungText(
    std::string_view zuendstrom, std::string_view impulsdauer, double ftestRampe, std::string_view ftestRampeText)
{
    std::string text = std::string(zuendstrom) + " mA " + std::string(impulsdauer) + " ms";
    // Only a positive ramp adds the ramp text; zero, a negative value or NaN add nothing.
    if (ftestRampe > 0)
        text += std::string(ftestRampeText) + " A/s";
    return text;
}

bool TitelGleich(std::string_view a, std::string_view b)
{
    return platform::AnsiSameText(platform::Trim(a), platform::Trim(b));
}

int PlanWaehlen(const std::vector<std::string>& plaene, std::string_view text)
{
    // Exact and case-insensitive hits are counted apart, and a second hit of either kind makes
    // that result PlanMehrdeutig. {"P1", "p1"} with "p1" gives 1, since the exact hit wins. {"Ab",
    // "aB"} with "AB" gives PlanMehrdeutig.
    int exakt = KeinPlan;
    int ohneFall = KeinPlan;
    for (std::size_t i = 0; i < plaene.size(); ++i) {
        const int nr = static_cast<int>(i);
        if (plaene[i] == text)
            exakt = exakt == KeinPlan ? nr : PlanMehrdeutig;
        else if (platform::AnsiSameText(plaene[i], text))
            ohneFall = ohneFall == KeinPlan ? nr : PlanMehrdeutig;
    }
    return exakt != KeinPlan ? exakt : ohneFall;
}

} // namespace prv
