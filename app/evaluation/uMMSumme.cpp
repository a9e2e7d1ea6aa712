/*
 * Computes USCAR characteristics over many curves and condenses them, one TMMSumme per
 * characteristic. For each curve, BerechneUSCARMerkmale reads every active row's parameters and
 * derives a unit, factor and display name. It then builds a key from the kind and parameters and
 * adds either a value or an entry without value to that key's summary, in a map that all curves
 * share. Separately, USCARSchrittweite picks one step from the shots, USCARSynchronisieren
 * resamples every curve onto the multiples of that step, and USCARMittelKurven averages the curves
 * at the times they share. Each summary keeps running sums, so its mean and spread are current
 * after every Add.
 */
#include "app/evaluation/uMMSumme.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_STR.h"
#include "platform/rtl/Text.h"

namespace prv {

namespace {

// Marks an entry without value in Werte and XWerte, so it cannot be mistaken for any finite value.
constexpr double Unendlich = std::numeric_limits<double>::infinity();

// A text that must be a number: empty gives 0, anything left without digits is refused.
bool ZahlAusText(std::string_view text, double& wert)
{
    try {
        // A throw or a non-finite result (infinity, NaN) refuses the text and leaves wert
        // unchanged.
        const double v = vxlib::StrToFloatTolerant(text);
        if (!std::isfinite(v))
            return false;
        wert = v;
        return true;
    } catch (...) {
        return false;
    }
}

// A parameter as it enters a summary's key: exact, the shortest text that reads back to it.
std::string SchluesselZahl(double wert)
{
    char text[32];
    // Negative zero is folded into 0.0, so -0 and 0 give one key. to_chars without a precision
    // gives the shortest round-trip text: 0.1 gives "0.1". A failed conversion gives an empty
    // text.
    const auto [ende, fehler] = std::to_chars(text, text + sizeof text, wert == 0 ? 0.0 : wert);
    return fehler == std::errc {} ? std::string(text, ende) : std::string();
}

// The key of a row's summary: the identifier of its display name first, which orders the
// columns, then its kind with the parameters that kind uses, so that two rows share a summary
// exactly when they compute the same characteristic ("TT 10%" and "TT -10%", or "SLOPE 1/23%"
// and "SLOPE 12/3%", have one identifier but are two).
std::string SummenSchluessel(std::string_view merkmalbez, const std::string& name, double p1, double p2)
{
    const TUSCARArt art = USCARArt(merkmalbez);
    std::string schluessel = vxlib::MakeIdentifier(name) + '\t' + std::to_string(static_cast<int>(art));
    switch (art) {
    // The percentage kinds add p1, so "TT 10%" and "TT -10%" end in "|10" and "|-10" and are two
    // summaries.
    case TUSCARArt::TTProzent:
    case TUSCARArt::PProzent:
        schluessel += '|' + SchluesselZahl(p1);
        break;
    case TUSCARArt::SLOPE:
        schluessel += '|' + SchluesselZahl(p1) + '|' + SchluesselZahl(p2);
        break;
    case TUSCARArt::Keine:
        // A row of no known kind is keyed by its trimmed, upper-cased designation, so designations
        // differing only in case merge and different ones stay apart.
        schluessel += '|' + platform::UpperCase(platform::Trim(merkmalbez));
        break;
    // The remaining kinds take no parameters, so the name and the kind alone decide.
    default:
        break;
    }
    return schluessel;
}

} // namespace

void TMMSumme::Clear()
{
    *this = TMMSumme {};
}

void TMMSumme::Add(const std::string& id, double v, double x)
{
    // AddNC raises only AnzahlEintraege, so AnzahlWerte counts the finite values in Werte.
    ++AnzahlWerte;
    ++AnzahlEintraege;
    Werte.push_back(v);
    XWerte.push_back(x);
    SchussIDs.push_back(id);
    // The mean before this value, for the running sum of squared deviations.
    const long double vorher = AnzahlWerte > 1 ? Summe / (AnzahlWerte - 1) : 0.0L;
    Summe += v;
    XSumme += x;
    Quadratsumme += static_cast<long double>(v) * v;
    Mittelwert = static_cast<double>(Summe / AnzahlWerte);
    XMittelwert = static_cast<double>(XSumme / AnzahlWerte);
    // The first value sets Max and Min; the spread stays 0 until a second value arrives.
    if (AnzahlWerte == 1) {
        Max = v;
        Min = v;
    } else {
        Max = std::max(Max, v);
        Min = std::min(Min, v);
        // This is Welford's update, (v - old mean)(v - new mean). For 2 then 4: the old mean is 2
        // and the new mean 3, so Abweichungen is 2 and Streuung sqrt(2/1) ≈ 1.414. fabs keeps a
        // tiny negative rounding result from turning into NaN.
        Abweichungen += (static_cast<long double>(v) - vorher) * (static_cast<long double>(v) - Summe / AnzahlWerte);
        // Equal values have no spread, whatever rounding leaves over.
        Streuung = Max == Min ? 0 : static_cast<double>(std::sqrt(std::fabs(Abweichungen / (AnzahlWerte - 1))));
    }
}

void TMMSumme::AddNC(const std::string& id)
{
    ++AnzahlEintraege;
    // Werte, XWerte and SchussIDs stay aligned, one index per curve, while the sums and extremes
    // stay untouched.
    Werte.push_back(Unendlich);
    XWerte.push_back(Unendlich);
    SchussIDs.push_back(id);
}

bool USCARParameter(std::string_view param, double& p1, double& p2)
{
    // A plain number sets only p1; p2 keeps what the caller passed, which is how p2 carries over
    // from row to row.
    if (vxlib::IsNumericText(param))
        return ZahlAusText(param, p1);
    const std::size_t k = param.find('/');
    // "1/23" gives p1 1 and p2 23. Without '/', the empty front reads as 0 through ZahlAusText,
    // and the whole text goes to p2.
    const std::string_view vorne = k == std::string_view::npos ? std::string_view {} : param.substr(0, k);
    const std::string_view hinten = k == std::string_view::npos ? param : param.substr(k + 1);
    double a = 0;
    double b = 0;
    // Both parts are read before either output is written, so a failure leaves p1 and p2
    // unchanged.
    if (!ZahlAusText(vorne, a) || !ZahlAusText(hinten, b))
        return false;
    p1 = a;
    p2 = b;
    return true;
}

TUSCARMerkmalArt USCARMerkmalArt(std::string_view merkmalbez, double p1, double p2, bool kPa,
                                 std::string_view vorigeEinheit)
{
    TUSCARMerkmalArt art;
    // The name as the kind reads it: a blank at its edge would stand in the header.
    const std::string bez = platform::Trim(merkmalbez);
    art.Name = bez;
    const std::string druck = kPa ? "kPa" : "bar";
    // kPa values are 100 times the bar values; the factor later scales the summary's nominal
    // value.
    const double druckFaktor = kPa ? 100 : 1;
    switch (USCARArt(bez)) {
    case TUSCARArt::TTFG:
    case TUSCARArt::TPMAX:
        art.Einheit = "ms";
        break;
    case TUSCARArt::PMAX:
        art.Einheit = druck;
        art.Faktor = druckFaktor;
        break;
    case TUSCARArt::TTProzent:
        art.Einheit = "ms";
        // The text of p1 is inserted before the first '%' of the trimmed designation.
        art.Name = vxlib::ReplaceFirstText(bez, "%", " " + vxlib::FloatToStrDecimals(0, p1) + "%");
        break;
    case TUSCARArt::PProzent:
        art.Einheit = druck;
        art.Faktor = druckFaktor;
        art.Name = vxlib::ReplaceFirstText(bez, "%", " " + vxlib::FloatToStrDecimals(0, p1) + "%");
        break;
    case TUSCARArt::SLOPE:
        art.Einheit = druck + "/ms";
        art.Faktor = druckFaktor;
        // SLOPE appends both parameters, so p1 10 and p2 90 end the name in "10/90%".
        art.Name += " " + vxlib::FloatToStrDecimals(0, p1) + "/" + vxlib::FloatToStrDecimals(0, p2) + "%";
        break;
    case TUSCARArt::Keine:
        // A row of no known kind takes the unit of the active row before it, so a custom
        // characteristic after a TTFG row is shown in ms.
        art.Einheit = std::string(vorigeEinheit);
        break;
    }
    return art;
}

void BerechneUSCARMerkmale(const std::string& kurvenID, const std::vector<TUSCARMerkmalZeile>& zeilen,
                           bool kPa, bool useTTFG, TUSCARSummen& summen, TUSCARLauf& lauf)
{
    // p2 and vorigeEinheit live outside the loop so that they pass from one active row to the
    // next; each call starts them at 0 and empty.
    double p2 = 0;
    std::string vorigeEinheit;
    for (const TUSCARMerkmalZeile& zeile : zeilen) {
        if (!zeile.Aktiv)
            continue;
        double p1 = 0;
        const bool parameterGut = USCARParameter(zeile.Param, p1, p2);
        const TUSCARMerkmalArt art = USCARMerkmalArt(zeile.Merkmalbez, p1, p2, kPa, vorigeEinheit);
        // The unit is passed on before the TTFG skip below, so a following custom row still
        // inherits it.
        vorigeEinheit = art.Einheit;
        if (useTTFG && USCARArt(zeile.Merkmalbez) == TUSCARArt::TTFG)
            continue;
        double wert = Unendlich;
        double xwert = Unendlich;
        // A row counts as computed only when its parameters read, USCARMerkmal succeeds and the
        // value is finite.
        const bool berechnet = parameterGut && USCARMerkmal(zeile.Merkmalbez, wert, xwert, p1, p2)
            && std::isfinite(wert);
        const std::string schluessel = SummenSchluessel(zeile.Merkmalbez, art.Name, p1, p2);
        // try_emplace creates the summary only for the first row with this key; later curves find
        // it and skip the header fields below.
        auto [it, neu] = summen.try_emplace(schluessel);
        TMMSumme& summe = it->second;
        // A second row of the same kind and parameters: this curve has its entry already.
        if (!neu && !summe.SchussIDs.empty() && summe.SchussIDs.back() == kurvenID)
            continue;
        if (neu) {
            summe.Name = art.Name;
            summe.Art = USCARArt(zeile.Merkmalbez);
            // The nominal value is scaled into the displayed unit: nominal 2 with kPa gives 200.
            summe.Nominal = art.Faktor * zeile.Nominal;
            summe.Einheit = art.Einheit;
            summe.OT = zeile.OT;
            summe.UT = zeile.UT;
            summe.Nachkommastellen = EinheitNachkommastellen(art.Einheit);
            summe.Punkte = zeile.Punkte;
        }
        if (berechnet) {
            // A non-finite companion value alone does not reject the entry; it is stored as 0.
            summe.Add(kurvenID, wert, std::isfinite(xwert) ? xwert : 0);
        } else {
            summe.AddNC(kurvenID);
            // The status is overwritten, not appended, so it only tells the caller that some row
            // failed.
            lauf.Status = "Merkmal konnte nicht berechnet werden";
        }
    }
}

bool USCARRasterGueltig(double raster)
{
    // NaN fails isfinite and is refused like an out-of-range step.
    return std::isfinite(raster) && raster >= USCARRasterMin && raster <= USCARRasterMax;
}

double USCARSchrittweite(const std::vector<const TSchuss*>& schuesse, bool p1, bool p2)
{
    double schritt = 0;
    for (const TSchuss* schuss : schuesse) {
        if (schuss == nullptr)
            continue;
        for (int kanal = 1; kanal <= 2; ++kanal) {
            const TSchussKanal& k = schuss->Kanal(kanal);
            // Only evaluated, active channels with at least two samples give an interval, taken
            // from their first two sample times.
            if (!(kanal == 1 ? p1 : p2) || !k.Aktiv || k.Count() < 2)
                continue;
            const double s = static_cast<double>(k.Zeit[1]) - static_cast<double>(k.Zeit[0]);
            // Keeps the smallest positive interval; 0 means none has been found yet.
            if (std::isfinite(s) && s > 0 && (schritt == 0 || s < schritt))
                schritt = s;
        }
    }
    // Intervals 0.02 and 0.05 give 0.02. A smallest interval of 0.0001 is raised to 0.0005, and
    // one of 20 is lowered to 10.
    return schritt == 0 ? 0 : std::clamp(schritt, USCARRasterMin, USCARRasterMax);
}

namespace {

// The points of a curve that count (its arrays may be longer than Anzahl).
std::size_t Punkte(const TUSCARKurve& k)
{
    // A negative Anzahl counts as 0, and the count never exceeds either array.
    return std::min({static_cast<std::size_t>(std::max(k.Anzahl, 0)), k.Zeiten.size(), k.Werte.size()});
}

// The curve on the grid of the multiples of s, over its own span.
void AufRaster(TUSCARKurve& k, double s)
{
    const std::size_t n = Punkte(k);
    // A sample within this distance of a grid time counts as lying on it, so rounding does not
    // drop the first or last grid point.
    const double toleranz = USCARSchrittToleranz * s;
    std::vector<double> zeiten;
    std::vector<double> werte;
    // These are the first and last grid indices covering the curve. With s 0.1, samples from 0.25
    // to 0.71 and a small tolerance, erste is 3 and letzte 7, giving grid times 0.3 to 0.7.
    const double erste = n > 0 ? std::ceil((k.Zeiten[0] - toleranz) / s) : 0;
    const double letzte = n > 0 ? std::floor((k.Zeiten[n - 1] + toleranz) / s) : -1;
    // An empty curve has letzte -1 below erste 0, and short-circuiting keeps USCARRasterPasst from
    // reading its absent first sample.
    if (std::isfinite(erste) && std::isfinite(letzte) && letzte >= erste
        && USCARRasterPasst(k.Zeiten[0], k.Zeiten[n - 1], s)) {
        const auto von = static_cast<std::int64_t>(erste);
        const auto bis = static_cast<std::int64_t>(letzte);
        zeiten.reserve(static_cast<std::size_t>(bis - von + 1));
        werte.reserve(zeiten.capacity());
        std::size_t i = 0; // walks forward once over the samples
        for (std::int64_t m = von; m <= bis; ++m) {
            const double t = static_cast<double>(m) * s;
            double wert = 0;
            if (!USCARRasterWert(k.Zeiten, k.Werte, n, i, t, toleranz, wert))
                break; // times that do not rise
            zeiten.push_back(t);
            werte.push_back(wert);
        }
    }
    // The curve is replaced in every case, so one that fails the checks above ends with no points.
    k.Zeiten = std::move(zeiten);
    k.Werte = std::move(werte);
    k.Anzahl = static_cast<std::int32_t>(k.Zeiten.size());
}

} // namespace

void USCARSynchronisieren(const std::vector<TUSCARKurve*>& kurven, double raster)
{
    // An invalid step returns before any curve is touched.
    if (!USCARRasterGueltig(raster))
        return;
    for (TUSCARKurve* k : kurven)
        if (k != nullptr)
            AufRaster(*k, raster);
}

TUSCARMittelKurven USCARMittelKurven(const std::vector<const TUSCARKurve*>& kurven)
{
    TUSCARMittelKurven m;
    std::vector<const TUSCARKurve*> mit;
    for (const TUSCARKurve* k : kurven)
        if (k != nullptr && Punkte(*k) > 0)
            mit.push_back(k);
    if (mit.empty())
        return m;
    // The times of the first curve that every other one has a point at, walked together.
    std::vector<std::size_t> stelle(mit.size(), 0);
    const auto anzahl = static_cast<long double>(mit.size());
    std::vector<double> werte(mit.size());
    // Only the first curve's times are candidates. Each curve's cursor only moves forward, so over
    // rising times every curve is walked once.
    for (std::size_t i = 0; i < Punkte(*mit[0]); ++i) {
        const double t = mit[0]->Zeiten[i];
        bool alle = true;
        for (std::size_t c = 0; c < mit.size(); ++c) {
            const TUSCARKurve& k = *mit[c];
            std::size_t& j = stelle[c];
            while (j < Punkte(k) && k.Zeiten[j] < t)
                ++j;
            // Times must match exactly; after USCARSynchronisieren this holds, since every curve
            // computes its grid times as m·s.
            if (j == Punkte(k) || k.Zeiten[j] != t) {
                alle = false;
                break;
            }
            werte[c] = k.Werte[j];
        }
        if (!alle)
            continue;
        long double summe = 0;
        for (double v : werte)
            summe += v;
        const long double mittel = summe / anzahl;
        long double quadrate = 0;
        for (double v : werte)
            quadrate += (v - mittel) * (v - mittel);
        // This is the sample deviation with n - 1. Values 1, 2 and 3 give mean 2 and s = sqrt(2/2)
        // = 1, so the bands are 5 and -1.
        const double s = mit.size() > 1 ? static_cast<double>(std::sqrt(quadrate / (anzahl - 1))) : 0.0;
        m.Zeiten.push_back(t);
        m.Mittelwert.push_back(static_cast<double>(mittel));
        m.Plus3s.push_back(static_cast<double>(mittel) + 3 * s);
        m.Minus3s.push_back(static_cast<double>(mittel) - 3 * s);
    }
    return m;
}

} // namespace prv
