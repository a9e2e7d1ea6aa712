#pragma once
// The USCAR acceptance table: one column per characteristic summary, one row per curve and
// nine footer rows (tolerance limits, extremes, mean, mean +/- k s and the two verdicts); its
// export with the synchronised curves to the two CSV files; and the rows the report table
// USCAR_messwerte receives from it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/evaluation/uMMSumme.h"

namespace platform {
class TDataSet;
}

namespace prv {

// Colours of the verdict cells (BGR as the settings store them).
inline constexpr std::int32_t USCARFarbePass = 65280; // lime
inline constexpr std::int32_t USCARFarbeNo = 255; // red

struct TUSCARZelle {
    std::string Text;
    bool Rechts = false; // right-aligned
    std::int32_t Farbe = -1; // background, -1: the grid's own
};

// Row 0 is the header row, column 0 the curve IDs and footer labels.
class TUSCARTabelle {
public:
    TUSCARTabelle(int spalten, int zeilen);
    int Spalten() const { return FSpalten; }
    int Zeilen() const { return FZeilen; }
    TUSCARZelle& Zelle(int spalte, int zeile);
    const TUSCARZelle& Zelle(int spalte, int zeile) const;
    const std::string& Text(int spalte, int zeile) const { return Zelle(spalte, zeile).Text; }

private:
    int FSpalten;
    int FZeilen;
    std::vector<TUSCARZelle> FZellen;
};

// Number of footer rows below the curves.
inline constexpr int USCARFussZeilen = 9;

// Texts of the k-dependent footer labels: "+3s", "-3s", "+/-3s Accept." for k = 3, "+4s" ...
std::string USCARPlusLabel(int k);
std::string USCARMinusLabel(int k);
std::string USCARAkzeptanzLabel(int k);

// Tolerance limits of a summary: the nominal value (the mean when the nominal is exactly 0)
// plus OT and UT percent of it; USL is always the larger limit.
struct TUSCARGrenzen {
    double Nominal = 0;
    double USL = 0;
    double LSL = 0;
};
TUSCARGrenzen USCARGrenzen(const TMMSumme& summe);

// The acceptance verdicts of a summary with factor k (strict comparisons):
// attributive: Max < USL and Min > LSL; statistical: mean + k s < USL and mean - k s > LSL.
bool USCARAttributivAkzeptiert(const TMMSumme& summe, const TUSCARGrenzen& grenzen);
bool USCARSigmaAkzeptiert(const TMMSumme& summe, const TUSCARGrenzen& grenzen, int k);

// The tolerance markers of a summary on the two charts, chosen by its kind: PMAX and P% are
// pressures, TTFG, TPMAX and TT% times; SLOPE and any other kind get none. With points shown, each computed
// value is a point and the limits are short band lines around the mean companion value;
// otherwise a bar from LSL to USL at the mean companion value.
enum class TUSCARMarkerArt { Punkte, Band, Balken };
enum class TUSCARChart { Messungen, MWStreuung };
struct TUSCARMarker {
    std::string Titel;
    TUSCARChart Chart = TUSCARChart::Messungen;
    TUSCARMarkerArt Art = TUSCARMarkerArt::Balken;
    std::string Farbe; // settings key of the colour in section Programm
    std::vector<std::pair<double, double>> Punkte; // (x, y)
};
std::vector<TUSCARMarker> USCARMarker(const TMMSumme& summe, const TUSCARGrenzen& grenzen);

// The whole table (empty, 0 x 0, without summaries).
TUSCARTabelle USCARAkzeptanzTabelle(const TUSCARSummen& summen, int k);

// The table with its columns in the order given (indexes into the table's columns); an order
// that is not one of all columns keeps the table as it is.
TUSCARTabelle USCARSpaltenfolge(const TUSCARTabelle& tabelle, const std::vector<int>& folge);

// The content of "<name>_Merkmale.csv" (UTF-8, CR LF line ends): every row with every cell,
// CRs removed, each followed by the separator; "Merkmalübersicht" before the first cell; an
// empty line at the end. Cells holding the separator, a quote or a line break are quoted.
std::string USCARMerkmaleCSV(const TUSCARTabelle& tabelle, char separator);
// The content of "<name>_Charts.csv": one line per time that any curve has a point at, rising
// (three decimals, four where the times need them), with each curve's value at that time, kPa
// with 0 decimals or bar with 1, or an empty cell where the curve has no point then.
std::string USCARChartsCSV(const std::vector<const TUSCARKurve*>& kurven, bool kPa, char separator);
// One CSV cell: CRs removed, quoted when it holds the separator, a quote or a line break.
std::string USCARCSVZelle(const std::string& text, char separator);

// Writes both files beside `basis` (a path without the suffixes) in Windows-1252, each crash
// safe. Raises on a text that has no Windows-1252 form or on a write failure.
struct TUSCARExportDateien {
    std::string Merkmale;
    std::string Charts;
};
TUSCARExportDateien USCARExportCSV(const std::string& basis, const TUSCARTabelle& tabelle,
                                   const std::vector<const TUSCARKurve*>& kurven, bool kPa, char separator);

// One row of the report table USCAR_messwerte.
struct TUSCARMesswertZeile {
    std::string Merkmalbez; // header before its first CR
    std::string SchussID; // row number in four digits (footer rows + 1000), a blank, column 0
    std::string Wert;
    std::string Einheit; // header after the CR, with its brackets
};
std::vector<TUSCARMesswertZeile> USCARMesswertZeilen(const TUSCARTabelle& tabelle);
// Appends the rows to the open report table (fields Merkmalbez, SchussID, Wert, Einheit; texts
// longer than a field are cut to it). A row whose post fails is cancelled and the error passes
// on.
void USCARMesswerteSchreiben(platform::TDataSet& tabelle, const std::vector<TUSCARMesswertZeile>& zeilen);

} // namespace prv
