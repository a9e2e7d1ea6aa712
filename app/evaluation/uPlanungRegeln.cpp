#include "app/evaluation/uPlanungRegeln.h"

#include "lib/VXLIB_STR.h"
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
    auto schluessel = [](const TKennfeldZeile& z) -> std::optional<double> {
        double wert = 0;
        if (KennfeldZahl(z.Zeit, wert))
            return wert;
        return std::nullopt;
    };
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
    const char sep = platform::FormatSettings().ListSeparator;
    platform::TStringList lines;
    for (const TKennfeldZeile& z : zeilen) {
        if (platform::Trim(z.Zeit).empty() && platform::Trim(z.Unten).empty() && platform::Trim(z.Oben).empty())
            continue;
        lines.Add(z.Zeit + sep + z.Unten + sep + z.Oben + sep);
    }
    return lines.Text();
}

std::string PruefeNeueAuftragsnr(std::string_view auftragsnr, const std::vector<std::string>& vorhandene)
{
    const std::string fehler(MeldungAuftragsnr);
    if (auftragsnr.empty() || platform::CharCount(auftragsnr) > MaxAuftragsnrLaenge)
        return fehler;
    const std::string ordner = vxlib::MakeIdentifier(auftragsnr);
    if (ordner.empty())
        return fehler;
    for (const std::string& id : vorhandene) {
        if (platform::SameText(id, auftragsnr) || vxlib::MakeIdentifier(id) == ordner)
            return fehler;
    }
    return {};
}

std::string PruefeNeuenAuftrag(std::string_view auftragsnr, std::string_view pruefplanID,
                               const std::vector<std::string>& vorhandene)
{
    std::string fehler = PruefeNeueAuftragsnr(auftragsnr, vorhandene);
    if (fehler.empty() && pruefplanID.empty())
        fehler = MeldungKeinPruefplan;
    return fehler;
}

namespace {

// A trimmed text of decimal digits only whose value lies in 0..max.
bool GanzeZahl(std::string_view text, int max, int& wert)
{
    const std::string t = platform::Trim(text);
    if (t.empty() || t.size() > 9 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    wert = std::stoi(t);
    return wert <= max;
}

} // namespace

std::string PruefeEinstellungen(const std::vector<TEinheitZeile>& einheiten, std::string_view anzWertefuerNull1,
                                std::string_view anzWertefuerNull2, TEinstellungsWerte& werte)
{
    TEinstellungsWerte neu;
    for (const TEinheitZeile& z : einheiten) {
        if (platform::Trim(z.Name).empty())
            continue;
        if (z.Name.find_first_of("\"=") != std::string::npos)
            return "Maßeinheit \"" + z.Name + "\": die Zeichen '\"' und '=' sind nicht erlaubt.";
        const std::string stellen = platform::Trim(z.Nachkommastellen);
        int n = 0;
        if (!stellen.empty() && !GanzeZahl(stellen, MaxNachkommastellen, n))
            return "Maßeinheit \"" + z.Name + "\": Nachstellen leer oder 0 bis 15.";
        neu.Einheiten.push_back(z.Name + "=" + stellen);
    }
    const std::string_view texte[2] = {anzWertefuerNull1, anzWertefuerNull2};
    int* ziele[2] = {&neu.AnzWertefuerNull1, &neu.AnzWertefuerNull2};
    for (int i = 0; i < 2; ++i) {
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
    return vxlib::LinesToQuotedCSV(lines.Text());
}

} // namespace prv
