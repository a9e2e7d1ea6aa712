#include "app/core/uUSCARKurve.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "lib/VXLIB_MATH.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

namespace prv {

TUSCARKurve* AktUSCARKurve = nullptr;
bool USCARkPa = false;

namespace {

constexpr double Kein = std::numeric_limits<double>::infinity();

} // namespace

bool USCARSchrittGleich(double eigenerSchritt, double schritt)
{
    return std::fabs(eigenerSchritt - schritt) <= USCARSchrittToleranz * std::fabs(schritt);
}

bool USCARRasterPasst(double erste, double letzte, double s)
{
    const double schritte = std::floor((letzte - erste) / s);
    return s > 0 && schritte >= 0 && schritte + 2 <= static_cast<double>(MaxUSCARPunkte);
}

void TUSCARKurve::Clear()
{
    Name.clear();
    Werte.clear();
    Zeiten.clear();
}

void TUSCARKurve::LoadFromSchuss(const TSchuss& shot, int kanal, double schrittweite, bool verschieben)
{
    Name = shot.Name + "P" + platform::IntToStr(kanal);
    SchussNr = shot.SchussNr;
    LaengsteZeit = shot.LaengsteZeit;
    TTFG = shot.TTFG;
    if (kanal < 1 || kanal > KanalAnzahl)
        return;

    const TSchussKanal& k = shot.Kanal(kanal);
    Einheit = platform::CharCopy(k.Einheit, 0, 10);
    Maximum = 0;
    Anzahl = 0;
    Werte.clear();
    Zeiten.clear();
    const std::size_t n = k.Count();
    const double s = schrittweite;
    if (n < 2 || !(s > 0) || !std::isfinite(s))
        return;
    const double f = USCARkPa ? 100.0 : 1.0;
    const double d = verschieben ? shot.TTFG : 0.0;
    const double t0 = k.Zeit[0];
    if (!USCARRasterPasst(t0, k.Zeit[n - 1], s))
        return;

    // Compared relative to the step: at three decimals every step below 0.0015 ms would be
    // "equal" to 0.0005, and a curve recorded every 0.0002 ms taken as one of 0.0005.
    if (USCARSchrittGleich(static_cast<double>(k.Zeit[1]) - t0, s)) {
        Werte.resize(n);
        Zeiten.resize(n);
        for (std::size_t j = 0; j < n; ++j) {
            Werte[j] = k.Wert[j] * f;
            Zeiten[j] = k.Zeit[j] - d;
            Maximum = std::max(Maximum, Werte[j]);
        }
        Anzahl = static_cast<std::int32_t>(n);
        return;
    }

    const double punkte = std::nearbyint((static_cast<double>(k.Zeit[n - 1]) - t0) / s);
    if (!(punkte >= 0))
        return;
    // Times as many steps from 0 as a double barely tells apart (a damaged file) give no grid:
    // neighbouring grid times, and the grid's start, would be one number.
    if (!(std::fabs(t0 / s) < MaxUSCARSchritte))
        return;
    const std::size_t anzahl = static_cast<std::size_t>(punkte);
    // The grid starts one step after the last multiple of the step at or below the first
    // sample (for a curve that starts before 0, the first of 0, -s, -2s ... at or below it).
    double m = std::floor(t0 / s);
    while (m * s > t0)
        m -= 1;
    while ((m + 1) * s <= t0)
        m += 1;
    const double g = m * s;

    // A sample counts as at a grid time within the tolerance of the step: one stored in single
    // precision lies just below its grid time.
    const double toleranz = USCARSchrittToleranz * s;
    Werte.assign(anzahl, 0.0);
    Zeiten.resize(anzahl);
    std::size_t i = 0; // walks forward once over the samples
    for (std::size_t j = 0; j < anzahl; ++j) {
        const double t = g + s + s * static_cast<double>(j);
        double wert = 0;
        if (!USCARRasterWert(k.Zeit, k.Wert, n, i, t, toleranz, wert))
            wert = k.Wert[n - 1]; // past the last sample (by less than half a step): the last
        const double value = f * wert;
        Werte[j] = value;
        Maximum = std::max(Maximum, value);
        Zeiten[j] = t - d;
    }
    Anzahl = static_cast<std::int32_t>(anzahl);
}

bool USCARPegelZeit(double& zeit, double& pegel, double prozent)
{
    zeit = Kein;
    pegel = Kein;
    if (!AktUSCARKurve)
        return false;
    const TUSCARKurve& k = *AktUSCARKurve;
    pegel = k.Maximum * prozent / 100.0;
    const std::size_t n = std::min({k.Werte.size(), k.Zeiten.size(),
        static_cast<std::size_t>(std::max<std::int32_t>(k.Anzahl, 0))});
    std::size_t i = 0;
    while (i < n && vxlib::FloatLess(2, k.Werte[i], pegel))
        ++i;
    if (i == n)
        return false;
    if (vxlib::FloatEqual(2, k.Werte[i], pegel) || i == 0)
        zeit = k.Zeiten[i];
    else
        zeit = k.Zeiten[i - 1]
            + (k.Zeiten[i] - k.Zeiten[i - 1]) * (pegel - k.Werte[i - 1]) / (k.Werte[i] - k.Werte[i - 1]);
    return true;
}

TUSCARArt USCARArt(std::string_view merkmalbez)
{
    static constexpr std::string_view namen[] {"TTFG", "PMAX", "TPMAX", "TT%", "P%", "SLOPE"};
    const std::string art = platform::Trim(merkmalbez);
    for (std::size_t i = 0; i < std::size(namen); ++i)
        if (platform::SameText(art, namen[i]))
            return static_cast<TUSCARArt>(i);
    return TUSCARArt::Keine;
}

bool USCARMerkmal(std::string_view art, double& wert1, double& wert2, double prozent1, double prozent2)
{
    wert1 = Kein;
    wert2 = Kein;
    double zeit = 0;
    double pegel = 0;
    auto levelTime = [&](double prozent, double& first, double& second, bool timeFirst) {
        const bool ok = USCARPegelZeit(zeit, pegel, prozent);
        first = timeFirst ? zeit : pegel;
        second = timeFirst ? pegel : zeit;
        return ok;
    };
    switch (USCARArt(art)) {
    case TUSCARArt::TTFG: return levelTime(1, wert1, wert2, true);
    case TUSCARArt::PMAX: return levelTime(100, wert1, wert2, false);
    case TUSCARArt::TPMAX: return levelTime(100, wert1, wert2, true);
    case TUSCARArt::TTProzent: return levelTime(prozent1, wert1, wert2, true);
    case TUSCARArt::PProzent: return levelTime(prozent1, wert1, wert2, false);
    case TUSCARArt::SLOPE: {
        double t1 = 0;
        double l1 = 0;
        double t2 = 0;
        double l2 = 0;
        if (!USCARPegelZeit(t1, l1, prozent1) || !USCARPegelZeit(t2, l2, prozent2) || !(t2 - t1 > 0))
            return false;
        wert1 = (l2 - l1) / (t2 - t1);
        wert2 = 0;
        return true;
    }
    case TUSCARArt::Keine: break;
    }
    return false;
}

std::string USCARMerkmalName(std::string_view merkmalbez, std::string_view param)
{
    const std::string p = platform::Trim(param);
    switch (USCARArt(merkmalbez)) {
    case TUSCARArt::TTProzent: return "TT " + p + "%";
    case TUSCARArt::PProzent: return "P " + p + "%";
    case TUSCARArt::SLOPE: return "Slope " + p;
    default: return platform::Trim(merkmalbez);
    }
}

} // namespace prv
