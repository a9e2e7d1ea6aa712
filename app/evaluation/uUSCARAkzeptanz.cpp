/*
 * Builds the USCAR acceptance grid from the characteristic summaries and then reorders it, writes
 * it out as CSV text, or flattens it into report rows. USCARAkzeptanzTabelle collects the curve
 * IDs of all summaries to fix the rows. It gets each summary's limits from USCARGrenzen and its
 * verdicts from the two acceptance tests, and fills one column per summary. USCARSpaltenfolge can
 * then permute those columns. USCARMerkmaleCSV and USCARChartsCSV produce the two texts that
 * USCARExportCSV converts and saves, and USCARMesswertZeilen turns the same grid into rows for
 * USCARMesswerteSchreiben. USCARMarker derives chart markers from the same limits.
 */
#include "app/evaluation/uUSCARAkzeptanz.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "lib/VXLIB_STR.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Streams.h"

namespace prv {

namespace {

// Ends every CSV line, and also the extra empty line at the end of the characteristics text.
const std::string Zeilenende = "\r\n";

std::string Zahl(int nachkommastellen, double wert)
{
    return vxlib::FloatToStrDecimals(nachkommastellen, wert);
}

// Sets text, alignment and colour together, so a verdict's colour always matches its word.
void Verdikt(TUSCARZelle& zelle, bool pass)
{
    zelle.Text = pass ? "Pass" : "No";
    zelle.Rechts = true;
    zelle.Farbe = pass ? USCARFarbePass : USCARFarbeNo;
}

} // namespace

// Negative sizes become 0, so a 0 x 0 table holds no cells and every Zelle call on it throws.
// Cells are stored row by row.
TUSCARTabelle::TUSCARTabelle(int spalten, int zeilen)
    : FSpalten(std::max(spalten, 0))
    , FZeilen(std::max(zeilen, 0))
    , FZellen(static_cast<std::size_t>(FSpalten) * static_cast<std::size_t>(FZeilen))
{
}

// The index is zeile * FSpalten + spalte. For example, in a 3-column table cell (2, 1) is element
// 5.
TUSCARZelle& TUSCARTabelle::Zelle(int spalte, int zeile)
{
    if (spalte < 0 || spalte >= FSpalten || zeile < 0 || zeile >= FZeilen)
        throw std::out_of_range("TUSCARTabelle.Zelle - cell outside the table");
    return FZellen[static_cast<std::size_t>(zeile) * static_cast<std::size_t>(FSpalten) + static_cast<std::size_t>(spalte)];
}

const TUSCARZelle& TUSCARTabelle::Zelle(int spalte, int zeile) const
{
    // Reuses the checking overload, so the const access throws on the same out-of-range cells.
    return const_cast<TUSCARTabelle*>(this)->Zelle(spalte, zeile);
}

std::string USCARPlusLabel(int k)
{
    return "+" + std::to_string(k) + "s";
}

std::string USCARMinusLabel(int k)
{
    return "-" + std::to_string(k) + "s";
}

std::string USCARAkzeptanzLabel(int k)
{
    return "+/-" + std::to_string(k) + "s Accept.";
}

TUSCARGrenzen USCARGrenzen(const TMMSumme& summe)
{
    TUSCARGrenzen g;
    // Example: nominal 0, mean 50, OT 10, UT -10 give nominal 50 and limits 55 and 45. With
    // nominal -100 the same percentages give -110 and -90, so USL is -90.
    g.Nominal = summe.Nominal == 0 ? summe.Mittelwert : summe.Nominal;
    const double oben = g.Nominal + g.Nominal * summe.OT / 100;
    const double unten = g.Nominal + g.Nominal * summe.UT / 100;
    // A negative nominal turns the percentages round: the upper limit stays the larger one.
    g.USL = std::max(oben, unten);
    g.LSL = std::min(oben, unten);
    return g;
}

bool USCARAttributivAkzeptiert(const TMMSumme& summe, const TUSCARGrenzen& grenzen)
{
    // Strict comparisons: a maximum exactly at USL fails.
    return summe.Max < grenzen.USL && summe.Min > grenzen.LSL;
}

bool USCARSigmaAkzeptiert(const TMMSumme& summe, const TUSCARGrenzen& grenzen, int k)
{
    // Example: mean 10, s 1, k 3 passes only when USL is above 13 and LSL below 7.
    return summe.Mittelwert + k * summe.Streuung < grenzen.USL && summe.Mittelwert - k * summe.Streuung > grenzen.LSL;
}

std::vector<TUSCARMarker> USCARMarker(const TMMSumme& summe, const TUSCARGrenzen& grenzen)
{
    std::vector<TUSCARMarker> marker;
    const bool druck = summe.Art == TUSCARArt::PMAX || summe.Art == TUSCARArt::PProzent;
    const bool zeit
        = summe.Art == TUSCARArt::TTFG || summe.Art == TUSCARArt::TPMAX || summe.Art == TUSCARArt::TTProzent;
    // Only pressure and time kinds get markers; every other kind returns an empty vector.
    if (!druck && !zeit)
        return marker;
    const double xq = summe.XMittelwert;
    // A pressure is drawn over the time (x = companion), a time over the pressure level.
    auto punkt = [druck](double wert, double begleiter) {
        // For example, a pressure of 5 bar with companion time 2 becomes the point (2, 5); a time
        // of 2 with companion pressure 5 becomes (2, 5) read the other way, x being the time.
        return druck ? std::pair {begleiter, wert} : std::pair {wert, begleiter};
    };
    if (summe.Punkte) {
        TUSCARMarker werte {summe.Name, TUSCARChart::Messungen, TUSCARMarkerArt::Punkte,
                            druck ? "FarbeUSCAR_PPunkte" : "FarbeUSCAR_TPunkte", {}};
        // Only index pairs present in both vectors count, and a pair with a non-finite side is
        // skipped.
        const std::size_t n = std::min(summe.Werte.size(), summe.XWerte.size());
        for (std::size_t i = 0; i < n; ++i)
            if (std::isfinite(summe.Werte[i]) && std::isfinite(summe.XWerte[i]))
                werte.Punkte.push_back(punkt(summe.Werte[i], summe.XWerte[i]));
        marker.push_back(std::move(werte));
        // Four band lines result: each limit on both charts, spanning the companion value from
        // 0.66 to 1.33 times its mean.
        for (const auto& [zusatz, grenze] : {std::pair {"_Lower Band", grenzen.LSL}, std::pair {"_Upper Band", grenzen.USL}})
            for (TUSCARChart chart : {TUSCARChart::Messungen, TUSCARChart::MWStreuung})
                marker.push_back({summe.Name + zusatz, chart, TUSCARMarkerArt::Band, werte.Farbe,
                                  {punkt(grenze, 1.33 * xq), punkt(grenze, 0.66 * xq)}});
    } else {
        // Without points, one bar per chart runs from LSL to USL at the mean companion value.
        for (TUSCARChart chart : {TUSCARChart::MWStreuung, TUSCARChart::Messungen})
            marker.push_back({summe.Name, chart, TUSCARMarkerArt::Balken,
                              druck ? "FarbeUSCAR_PToleranz" : "FarbeUSCAR_TToleranz",
                              {punkt(grenzen.LSL, xq), punkt(grenzen.USL, xq)}});
    }
    return marker;
}

TUSCARTabelle USCARAkzeptanzTabelle(const TUSCARSummen& summen, int k)
{
    if (summen.empty())
        return TUSCARTabelle(0, 0);
    // One row per curve, in the order the curves were computed; each entry stands in its own
    // curve's row, whichever summary it is in.
    std::vector<std::string> kurven;
    // Curves keep the order in which they first appear across the summaries, and each ID appears
    // only once even when several summaries share it.
    for (const auto& [schluessel, s] : summen)
        for (const std::string& id : s.SchussIDs)
            if (std::find(kurven.begin(), kurven.end(), id) == kurven.end())
                kurven.push_back(id);
    const int n = static_cast<int>(kurven.size());
    const int m = static_cast<int>(summen.size());
    // Example: 2 summaries over 5 distinct curves give 3 columns and 5 + 1 + 9 = 15 rows, with the
    // footer starting at row 6.
    TUSCARTabelle t(m + 1, n + 1 + USCARFussZeilen);
    // The label order matches the footer indexes 0 to 8 filled below.
    const std::string labels[USCARFussZeilen] = {
        "USL", "Max", USCARPlusLabel(k), "Mean", USCARMinusLabel(k), "Min", "LSL", USCARAkzeptanzLabel(k), "Attr. Accept."};
    for (int j = 0; j < USCARFussZeilen; ++j) {
        t.Zelle(0, n + 1 + j).Text = labels[j];
        t.Zelle(0, n + 1 + j).Rechts = true;
    }
    for (int i = 0; i < n; ++i)
        t.Zelle(0, i + 1).Text = kurven[static_cast<std::size_t>(i)];
    int c = 1;
    for (const auto& [schluessel, s] : summen) {
        (void)schluessel;
        const int d = s.Nachkommastellen;
        // The header is the name, a CR and the bracketed unit; USCARMesswertZeilen later splits it
        // at that CR.
        t.Zelle(c, 0).Text = s.Name + "\r[" + s.Einheit + "]";
        const TUSCARGrenzen g = USCARGrenzen(s);
        auto fuss = [&](int j) -> TUSCARZelle& {
            TUSCARZelle& z = t.Zelle(c, n + 1 + j);
            z.Rechts = true;
            return z;
        };
        fuss(0).Text = Zahl(d, g.USL);
        fuss(1).Text = Zahl(d, s.Max);
        // The mean and the k-s values get one decimal more than the single values.
        fuss(3).Text = Zahl(d + 1, s.Mittelwert);
        fuss(5).Text = Zahl(d, s.Min);
        fuss(6).Text = Zahl(d, g.LSL);
        Verdikt(fuss(8), USCARAttributivAkzeptiert(s, g));
        // With a single value there is no spread, so the two k-s rows and the sigma verdict stay
        // empty.
        if (s.AnzahlWerte > 1) {
            fuss(2).Text = Zahl(d + 1, s.Mittelwert + k * s.Streuung);
            fuss(4).Text = Zahl(d + 1, s.Mittelwert - k * s.Streuung);
            Verdikt(fuss(7), USCARSigmaAkzeptiert(s, g, k));
        }
        const std::size_t eintraege = std::min(s.Werte.size(), s.SchussIDs.size());
        for (std::size_t i = 0; i < eintraege; ++i) {
            // Each ID was collected above, so it is always found; +1 skips the header row. A
            // repeated ID within one summary overwrites its earlier entry.
            const auto zeile = std::find(kurven.begin(), kurven.end(), s.SchussIDs[i]) - kurven.begin() + 1;
            TUSCARZelle& z = t.Zelle(c, static_cast<int>(zeile));
            const double v = s.Werte[i];
            if (std::isfinite(v)) {
                z.Text = Zahl(d, v);
                z.Rechts = true;
            } else {
                // A non-finite value shows as NC and stays left-aligned.
                z.Text = "NC";
            }
        }
        ++c;
    }
    return t;
}

TUSCARTabelle USCARSpaltenfolge(const TUSCARTabelle& tabelle, const std::vector<int>& folge)
{
    std::vector<int> sortiert = folge;
    std::sort(sortiert.begin(), sortiert.end());
    // Requires folge to be a permutation of 0 to size-1 of the right length. For example, {1, 0,
    // 2} on 3 columns is accepted, while {0, 0, 2} or {0, 1} returns an unchanged copy.
    for (int c = 0; c < static_cast<int>(sortiert.size()); ++c)
        if (sortiert[static_cast<std::size_t>(c)] != c)
            return tabelle;
    if (static_cast<int>(folge.size()) != tabelle.Spalten())
        return tabelle;
    TUSCARTabelle t(tabelle.Spalten(), tabelle.Zeilen());
    for (int c = 0; c < t.Spalten(); ++c)
        for (int r = 0; r < t.Zeilen(); ++r)
            t.Zelle(c, r) = tabelle.Zelle(folge[static_cast<std::size_t>(c)], r);
    return t;
}

std::string USCARCSVZelle(const std::string& text, char separator)
{
    std::string zelle;
    // CRs are dropped before the quoting test, so a header "Name\r[bar]" becomes "Name[bar]"
    // unquoted.
    for (char ch : text)
        if (ch != '\r')
            zelle.push_back(ch);
    if (zelle.find_first_of(std::string {separator, '"', '\n'}) == std::string::npos)
        return zelle;
    std::string quoted = "\"";
    for (char ch : zelle) {
        // Quotes are doubled inside the quoted cell: a"b becomes "a""b".
        if (ch == '"')
            quoted.push_back('"');
        quoted.push_back(ch);
    }
    quoted.push_back('"');
    return quoted;
}

std::string USCARMerkmaleCSV(const TUSCARTabelle& tabelle, char separator)
{
    std::string out;
    for (int r = 0; r < tabelle.Zeilen(); ++r) {
        if (r == 0)
            out += "Merkmal\xC3\xBC" "bersicht";
        for (int c = 0; c < tabelle.Spalten(); ++c) {
            out += USCARCSVZelle(tabelle.Text(c, r), separator);
            out.push_back(separator);
        }
        out += Zeilenende;
    }
    out += Zeilenende;
    return out;
}

std::string USCARChartsCSV(const std::vector<const TUSCARKurve*>& kurven, bool kPa, char separator)
{
    const std::string einheit = kPa ? "kPa" : "bar";
    const int stellen = kPa ? 0 : 1;
    auto punkte = [](const TUSCARKurve& k) {
        // A curve's point count is the smallest of Anzahl (negative counted as 0), the number of
        // times and the number of values.
        return std::min({static_cast<std::size_t>(std::max(k.Anzahl, 0)), k.Zeiten.size(), k.Werte.size()});
    };
    std::string out = "T [ms]";
    out.push_back(separator);
    // Times with three decimals, four where a step finer than 0.001 ms needs them (X-Raster has
    // four), so that no two lines read the same time.
    int zeitStellen = 3;
    for (const TUSCARKurve* k : kurven) {
        out += USCARCSVZelle(k->Name + " [" + einheit + "]", separator);
        out.push_back(separator);
        // The scan stops once four decimals are chosen. A time of 1.2345 gives 1234.5, which is
        // not whole, so it needs four.
        for (std::size_t i = 0; i < punkte(*k) && zeitStellen == 3; ++i)
            if (std::fabs(k->Zeiten[i] * 1000 - std::nearbyint(k->Zeiten[i] * 1000)) > 1e-6)
                zeitStellen = 4;
    }
    out += Zeilenende;
    // One line per time any curve has a point at, in rising order; each curve's value at that
    // time, or nothing where it has none (it starts later or ends earlier).
    std::vector<std::size_t> stelle(kurven.size(), 0);
    for (;;) {
        std::size_t erste = kurven.size(); // the curve whose next point comes first
        // Picks the curve whose next time is smallest; on a tie the lowest index wins.
        for (std::size_t c = 0; c < kurven.size(); ++c)
            if (stelle[c] < punkte(*kurven[c])
                && (erste == kurven.size() || kurven[c]->Zeiten[stelle[c]] < kurven[erste]->Zeiten[stelle[erste]]))
                erste = c;
        if (erste == kurven.size())
            break;
        const double t = kurven[erste]->Zeiten[stelle[erste]];
        out += Zahl(zeitStellen, t);
        out.push_back(separator);
        for (std::size_t c = 0; c < kurven.size(); ++c) {
            const TUSCARKurve& k = *kurven[c];
            // Every curve whose next time equals t exactly writes its value and advances. Example:
            // A at 0, 1, 2 and B at 1, 2 give a line at 0 with B empty, then two lines with both.
            if (stelle[c] < punkte(k) && (c == erste || k.Zeiten[stelle[c]] == t))
                out += Zahl(stellen, k.Werte[stelle[c]++]);
            out.push_back(separator);
        }
        out += Zeilenende;
    }
    return out;
}

TUSCARExportDateien USCARExportCSV(const std::string& basis, const TUSCARTabelle& tabelle,
                                   const std::vector<const TUSCARKurve*>& kurven, bool kPa, char separator)
{
    TUSCARExportDateien dateien {basis + "_Merkmale.csv", basis + "_Charts.csv"};
    // Both texts are converted first: a character without a Windows-1252 form writes nothing.
    const std::string merkmale = platform::Utf8ToCp1252(USCARMerkmaleCSV(tabelle, separator));
    const std::string charts = platform::Utf8ToCp1252(USCARChartsCSV(kurven, kPa, separator));
    // Both conversions happen above, before either save, so a conversion failure writes neither
    // file.
    platform::SaveFileBytes(dateien.Merkmale, merkmale);
    platform::SaveFileBytes(dateien.Charts, charts);
    return dateien;
}

std::vector<TUSCARMesswertZeile> USCARMesswertZeilen(const TUSCARTabelle& tabelle)
{
    std::vector<TUSCARMesswertZeile> zeilen;
    // The first footer row, whose SchussIDs are offset by 1000.
    const int fussAb = tabelle.Zeilen() - USCARFussZeilen;
    // Row 0 (the headers) and column 0 (the labels) are skipped; every other cell becomes one row.
    for (int i = 1; i < tabelle.Zeilen(); ++i) {
        for (int c = 1; c < tabelle.Spalten(); ++c) {
            const std::string& kopf = tabelle.Text(c, 0);
            const std::size_t cr = kopf.find('\r');
            TUSCARMesswertZeile z;
            z.Merkmalbez = kopf.substr(0, cr);
            z.Einheit = cr == std::string::npos ? std::string {} : kopf.substr(cr + 1);
            // Example: curve row 3 gives "0003 " plus its ID; in a 15-row table footer row 6 gives
            // "1006 USL".
            z.SchussID = vxlib::IntToStrZero(i < fussAb ? i : i + 1000, 4) + " " + tabelle.Text(0, i);
            z.Wert = tabelle.Text(c, i);
            zeilen.push_back(std::move(z));
        }
    }
    return zeilen;
}

void USCARMesswerteSchreiben(platform::TDataSet& tabelle, const std::vector<TUSCARMesswertZeile>& zeilen)
{
    for (const TUSCARMesswertZeile& z : zeilen) {
        // Each row is appended, filled and posted in turn. On any exception the pending row is
        // cancelled and the error rethrown, while rows posted earlier remain.
        tabelle.Append();
        try {
            // A value longer than the report's field is refused, not printed cut (a number
            // would lose its last digits).
            for (const auto& [feld, text] : {std::pair {"Merkmalbez", &z.Merkmalbez}, std::pair {"SchussID", &z.SchussID},
                     std::pair {"Wert", &z.Wert}, std::pair {"Einheit", &z.Einheit}})
                platform::SetTextWhole(tabelle.FieldByName(feld), *text);
            tabelle.Post();
        } catch (...) {
            tabelle.Cancel();
            throw;
        }
    }
}

} // namespace prv
