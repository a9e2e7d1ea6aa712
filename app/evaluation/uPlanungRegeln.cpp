/*
 * Screen-free rules of the plan editor. The characteristic-map table is read, sorted by time and
 * written back as separated text, and the limit-line style file is parsed and generated. New order
 * numbers and the settings form are checked. KennlinienStilLesen and KennlinienStilText are
 * counterparts over sections [Serie1], [Serie2] and so on, each with optional Farbe=#RRGGBB and
 * Sichtbar=0/1 lines. The check functions return an empty string on acceptance and a message
 * otherwise. Formula editing goes through a replaceable hook before falling back to the library
 * editor.
 */
#include "app/evaluation/uPlanungRegeln.h"

#include "app/core/uDMPRVSettings.h"
#include "app/core/uPRVSchema.h"
#include "lib/VXLIB_STR.h"
#include "lib/VXLib_RechnenEditor.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <optional>

namespace prv {

std::vector<TKennfeldZeile> KennfeldTabelle(std::string_view daten)
{
    std::vector<TKennfeldZeile> zeilen = KennfeldZeilen(daten);
    KennfeldSortieren(zeilen);
    return zeilen;
}

void KennfeldSortieren(std::vector<TKennfeldZeile>& zeilen)
{
    // A row whose time does not read as a number gets no key.
    auto schluessel = [](const TKennfeldZeile& z) -> std::optional<double> {
        double wert = 0;
        if (KennfeldZahl(z.Zeit, wert))
            return wert;
        return std::nullopt;
    };
    // Rows with a numeric time come first, rising; the others keep their order after them, because
    // the sort is stable. Times 5, "x", 2 give 2, 5, "x".
    std::stable_sort(zeilen.begin(), zeilen.end(), [&](const TKennfeldZeile& a, const TKennfeldZeile& b) {
        const std::optional<double> ka = schluessel(a);
        const std::optional<double> kb = schluessel(b);
        if (ka && kb)
            return *ka < *kb;
        return ka.has_value() && !kb.has_value();
    });
}

std::string KennfeldDaten(const std::vector<TKennfeldZeile>& zeilen)
{
    const char sep = KennfeldTrenner;
    platform::TStringList lines;
    for (const TKennfeldZeile& z : zeilen) {
        // Rows with all three fields blank are dropped, so empty grid rows never reach the stored
        // data.
        if (platform::Trim(z.Zeit).empty() && platform::Trim(z.Unten).empty() && platform::Trim(z.Oben).empty())
            continue;
        lines.Add(KennfeldFeld(z.Zeit) + sep + KennfeldFeld(z.Unten) + sep + KennfeldFeld(z.Oben) + sep);
    }
    return lines.Text();
}

namespace {

// "#RRGGBB" (case-insensitive hex digits).
bool FarbeLesen(std::string_view text, std::uint32_t& farbe)
{
    const std::string t = platform::Trim(text);
    // Accepts exactly '#' and six hex digits after trimming: "#ff8000" gives 0xFF8000.
    if (t.size() != 7 || t[0] != '#')
        return false;
    std::uint32_t wert = 0;
    for (std::size_t i = 1; i < t.size(); ++i) {
        const char c = t[i];
        int ziffer = 0;
        if (c >= '0' && c <= '9')
            ziffer = c - '0';
        else if (c >= 'a' && c <= 'f')
            ziffer = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            ziffer = c - 'A' + 10;
        else
            return false;
        wert = wert * 16 + static_cast<std::uint32_t>(ziffer);
    }
    // farbe is written only on success.
    farbe = wert;
    return true;
}

} // namespace

std::vector<TSerienStil> KennlinienStilLesen(std::string_view text)
{
    std::vector<TSerienStil> serien;
    int aktuell = -1; // index of the section being read, -1 outside a series section
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t ende = text.find_first_of("\r\n", pos);
        if (ende == std::string_view::npos)
            ende = text.size();
        const std::string zeile = platform::Trim(text.substr(pos, ende - pos));
        // Skips one line-break character; the second half of a CRLF then yields an empty line,
        // which matches neither a header nor a key and is ignored.
        pos = ende + 1;
        if (zeile.size() > 2 && zeile.front() == '[' && zeile.back() == ']') {
            // Every section header ends the current series, so keys under an unknown section are
            // not applied to the previous one.
            aktuell = -1;
            const std::string name = zeile.substr(1, zeile.size() - 2);
            // Only "Serie", in any case, followed by one or two characters passes here.
            if (name.size() < 6 || name.size() > 7 || !platform::SameText(name.substr(0, 5), "Serie"))
                continue;
            int nr = 0;
            // A non-digit sets nr to 0, which the range check below refuses.
            for (std::size_t i = 5; i < name.size(); ++i) {
                if (name[i] < '0' || name[i] > '9') {
                    nr = 0;
                    break;
                }
                nr = nr * 10 + (name[i] - '0');
            }
            // Series follow one another; a section out of turn is passed over.
            if (nr >= 1 && nr <= MaxStilSerien && nr <= static_cast<int>(serien.size()) + 1) {
                // A repeated number reopens its entry, so its later keys override the earlier
                // ones.
                if (nr == static_cast<int>(serien.size()) + 1)
                    serien.emplace_back();
                aktuell = nr - 1;
            }
            continue;
        }
        const std::size_t gleich = zeile.find('=');
        if (aktuell < 0 || gleich == std::string::npos)
            continue;
        const std::string schluessel = platform::Trim(std::string_view(zeile).substr(0, gleich));
        const std::string wert = platform::Trim(std::string_view(zeile).substr(gleich + 1));
        TSerienStil& s = serien[static_cast<std::size_t>(aktuell)];
        std::uint32_t farbe = 0;
        // Unknown keys and malformed values are ignored, leaving the field unset or at its earlier
        // value.
        if (platform::SameText(schluessel, "Farbe") && FarbeLesen(wert, farbe))
            s.Farbe = farbe;
        else if (platform::SameText(schluessel, "Sichtbar") && (wert == "0" || wert == "1"))
            s.Sichtbar = wert == "1";
    }
    return serien;
}

std::string KennlinienStilText(const std::vector<TSerienStil>& serien)
{
    static const char* const ziffern = "0123456789ABCDEF";
    std::string text;
    // At most MaxStilSerien sections are written, the same bound the reader accepts.
    for (std::size_t i = 0; i < serien.size() && i < static_cast<std::size_t>(MaxStilSerien); ++i) {
        text += "[Serie" + std::to_string(i + 1) + "]\r\n";
        if (serien[i].Farbe) {
            std::string farbe = "#000000";
            // Hex digits are filled from the right: k 0 writes the lowest nibble at index 6, so
            // 0xFF8000 gives "#FF8000".
            for (int k = 0; k < 6; ++k)
                farbe[static_cast<std::size_t>(6 - k)] = ziffern[(*serien[i].Farbe >> (4 * k)) & 0xF];
            text += "Farbe=" + farbe + "\r\n";
        }
        if (serien[i].Sichtbar)
            text += std::string("Sichtbar=") + (*serien[i].Sichtbar ? "1" : "0") + "\r\n";
    }
    return text;
}

std::string FormelEinzeilig(std::string_view formel)
{
    std::string text;
    text.reserve(formel.size());
    // Line breaks are removed, not replaced, so a formula split over lines is joined without a
    // blank.
    for (char c : formel)
        if (c != '\r' && c != '\n')
            text += c;
    return text;
}

TFormelEditor FormelEditorHook;

bool FormelBearbeiten(std::string& formel)
{
    // A set hook takes over entirely; the library editor is used only when no hook is set.
    if (FormelEditorHook)
        return FormelEditorHook(formel);
    return vxlib::EditFormula(formel);
}

std::string SkalierungFormat(std::string_view einheit)
{
    // The unit "bar" gives ",0.000 bar/V".
    return ",0.000 " + std::string(einheit) + "/V";
}

std::string EmpfindlichkeitFormat(std::string_view einheit)
{
    return ",0.000 pC/" + std::string(einheit);
}

std::string PruefeNeueAuftragsnr(std::string_view auftragsnr, const std::vector<std::string>& vorhandene)
{
    const std::string fehler(MeldungAuftragsnr);
    // An empty number, or one longer than MaxAuftragsnrLaenge, is refused.
    if (auftragsnr.empty() || platform::CharCount(auftragsnr) > MaxAuftragsnrLaenge)
        return fehler;
    // Leading or trailing blanks get their own message.
    if (platform::Trim(auftragsnr) != auftragsnr)
        return std::string(MeldungAuftragsnrLeerzeichen);
    // The number must also yield a non-empty identifier.
    const std::string ordner = vxlib::MakeIdentifier(auftragsnr);
    if (ordner.empty())
        return fehler;
    for (const std::string& id : vorhandene) {
        // Duplicates are found both ignoring case and by identifier, so two different texts that
        // give the same identifier are refused.
        if (platform::SameText(id, auftragsnr) || vxlib::MakeIdentifier(id) == ordner)
            return fehler;
    }
    return {};
}

std::string PruefeNeuenAuftrag(std::string_view auftragsnr, std::string_view pruefplanID,
                               const std::vector<std::string>& vorhandene)
{
    std::string fehler = PruefeNeueAuftragsnr(auftragsnr, vorhandene);
    // A missing plan is reported only when the number itself passed.
    if (fehler.empty() && pruefplanID.empty())
        fehler = MeldungKeinPruefplan;
    return fehler;
}

namespace {

// A trimmed text of decimal digits only whose value lies in 0..max.
bool GanzeZahl(std::string_view text, int max, int& wert)
{
    const std::string t = platform::Trim(text);
    // Nine digits at most keep stoi inside the int range; a sign or an inner blank is refused.
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // wert is set even when it exceeds max; the callers then return their message.
    wert = std::stoi(t);
    return wert <= max;
}

} // namespace

std::string PruefeEinstellungen(const std::vector<TEinheitZeile>& einheiten, std::string_view anzWertefuerNull1,
                                std::string_view anzWertefuerNull2, TEinstellungsWerte& werte)
{
    // Results gather in a local copy, so the caller's werte stays unchanged on any error.
    TEinstellungsWerte neu;
    std::vector<std::string> namen;
    for (const TEinheitZeile& z : einheiten) {
        const std::string name = platform::Trim(z.Name);
        // Blank rows are skipped, not refused.
        if (name.empty())
            continue;
        if (name.find_first_of("\"=") != std::string::npos)
            return "Maßeinheit \"" + name + "\": die Zeichen '\"' und '=' sind nicht erlaubt.";
        if (std::string fehler = EinstellungsTextFehler("Maßeinheit", name); !fehler.empty())
            return fehler;
        // The plans, orders and formulas store a unit in a field of that many characters.
        if (platform::CharCount(name) > static_cast<std::size_t>(MessgroesseLaenge))
            return "Maßeinheit \"" + name + "\": höchstens " + std::to_string(MessgroesseLaenge) + " Zeichen.";
        // One unit whatever its case: the decimals of a unit are looked up that way.
        for (const std::string& vorher : namen)
            if (platform::AnsiSameText(vorher, name))
                return "Maßeinheit \"" + name + "\": steht schon als \"" + vorher + "\" in der Liste.";
        // Empty decimals are allowed and stored as "name="; "mm" with "3" is stored as "mm=3", and
        // n serves only the check.
        const std::string stellen = platform::Trim(z.Nachkommastellen);
        int n = 0;
        if (!stellen.empty() && !GanzeZahl(stellen, MaxNachkommastellen, n))
            return "Maßeinheit \"" + name + "\": Nachstellen leer oder 0 bis 15.";
        namen.push_back(name);
        neu.Einheiten.push_back(name + "=" + stellen);
    }
    const std::string_view texte[2] = {anzWertefuerNull1, anzWertefuerNull2};
    int* ziele[2] = {&neu.AnzWertefuerNull1, &neu.AnzWertefuerNull2};
    for (int i = 0; i < 2; ++i) {
        // Both counts are required, because GanzeZahl refuses empty text.
        if (!GanzeZahl(texte[i], MaxAnzWertefuerNull, *ziele[i]))
            return "Nullabgleich Kanal P" + std::to_string(i + 1) + ": ganze Zahl von 0 bis 262144.";
    }
    werte = std::move(neu);
    return {};
}

std::string EinheitenIniWert(const std::vector<std::string>& einheiten)
{
    platform::TStringList lines;
    for (const std::string& e : einheiten)
        lines.Add(e);
    // The units are joined as lines and then turned into one quoted CSV value.
    return vxlib::LinesToQuotedCSV(lines.Text());
}

} // namespace prv
