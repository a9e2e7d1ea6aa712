#pragma once
// USCAR evaluation without screen: the running summary of one characteristic over all curves
// (TMMSumme), the reading of a characteristic row's parameter text, the display names and
// units of the characteristics, the evaluation of the active characteristic rows on one
// curve, the synchronisation of the curves onto one time grid, and the mean and
// +/- 3 s curves.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/uUSCARKurve.h"

namespace prv {

class TMMSumme {
public:
    std::string Name; // display name, the column header
    TUSCARArt Art = TUSCARArt::Keine; // the kind of the row that created it
    double Nominal = 0; // multiplied by the unit factor
    bool Punkte = false;
    std::int32_t AnzahlWerte = 0; // computed values
    std::int32_t AnzahlEintraege = 0; // entries, one per curve, computed or not
    std::int32_t Nachkommastellen = 0;
    std::vector<double> Werte; // +infinity for an entry without value
    std::vector<double> XWerte; // companion values, +infinity likewise
    std::vector<std::string> SchussIDs; // curve IDs
    std::string Einheit;
    double OT = 0; // tolerances in percent of the nominal value (UT entered negative)
    double UT = 0;
    double Mittelwert = 0;
    double Streuung = 0;
    long double Summe = 0;
    long double Quadratsumme = 0;
    long double XSumme = 0;
    double Max = 0;
    double Min = 0;
    double XMittelwert = 0;
    // Sum of the squared deviations from the running mean, from which Streuung follows: it
    // keeps the digits that Quadratsumme - Summe² / n loses for large values.
    long double Abweichungen = 0;

    void Clear();
    // A computed value v with its companion x for the curve `id`.
    void Add(const std::string& id, double v, double x);
    // An entry without a computed value.
    void AddNC(const std::string& id);
};

// The summaries of one recompute, by a key that begins with MakeIdentifier of the display name
// (their order) and holds the kind with its parameters (one summary per characteristic).
using TUSCARSummen = std::map<std::string, TMMSumme>;

// Reads a row's parameter text: one number sets p1 (p2 keeps its value), otherwise the texts
// before and after the first "/" give p1 and p2 (without "/", p1 0 and p2 the whole text).
// False, leaving p1 and p2 unchanged, for a text that holds no number where one is expected.
bool USCARParameter(std::string_view param, double& p1, double& p2);

// Unit, factor and display name of a characteristic kind.
struct TUSCARMerkmalArt {
    std::string Einheit;
    double Faktor = 1;
    std::string Name;
};
TUSCARMerkmalArt USCARMerkmalArt(std::string_view merkmalbez, double p1, double p2, bool kPa,
                                 std::string_view vorigeEinheit);

// One row of the USCAR characteristic table.
struct TUSCARMerkmalZeile {
    std::string Merkmalbez;
    std::string Param;
    double Nominal = 0;
    double OT = 0;
    double UT = 0;
    bool Punkte = false;
    bool Aktiv = true;
};

// What the evaluation of the rows on one curve leaves for its caller: the last status text.
struct TUSCARLauf {
    std::string Status;
};

// Evaluates every active row on AktUSCARKurve and adds the result of curve `kurvenID` to the
// summary of the row's kind and parameters (created by the first curve). p2 and the unit of
// the previous characteristic pass from row to row; every curve starts afresh from p2 0 and no
// unit, so that one row computes one characteristic, in one column, on every curve. A
// characteristic that cannot be computed, or whose parameter is no number, gives an entry
// without value and the status "Merkmal konnte nicht berechnet werden". TTFG is skipped while
// the curves are shifted by their TTFG. Rows that share a summary give each curve one entry in it: the first
// such row's (the others would compute the same value again).
void BerechneUSCARMerkmale(const std::string& kurvenID, const std::vector<TUSCARMerkmalZeile>& zeilen,
                           bool kPa, bool useTTFG, TUSCARSummen& summen, TUSCARLauf& lauf);

// The range of the resampling step "X-Raster" in ms; a step outside it is refused.
inline constexpr double USCARRasterMin = 0.0005;
inline constexpr double USCARRasterMax = 10;
bool USCARRasterGueltig(double raster);

// The one step at which every curve of a recompute is resampled, taken from the shots
// themselves: the finest sample interval of the pressure channels evaluated (P1 with `p1`, P2
// with `p2`, each when active with two samples or more), brought into the range above. Shots
// recorded at one interval are so taken as recorded, and a coarser shot among finer ones is
// interpolated between its own samples rather than a finer one losing samples. 0 when no shot
// has such a channel.
double USCARSchrittweite(const std::vector<const TSchuss*>& schuesse, bool p1, bool p2);

// Brings every curve onto one time grid, the multiples of the step `raster`, each over its own
// whole span: a grid time that a sample meets (within USCARSchrittToleranz of a step) takes the
// sample's value, any other one inside the curve the value interpolated linearly between the
// samples around it. Curves recorded at another step or shifted by their TTFG so keep all they
// cover, and one grid time is the same time in every curve. A step outside the range of
// X-Raster changes nothing.
void USCARSynchronisieren(const std::vector<TUSCARKurve*>& kurven, double raster);

// Mean and mean +/- 3 s of the curves at each time every curve has a point at (after
// USCARSynchronisieren: the grid times of the span they share); curves without a point take no
// part. A single curve has deviation 0.
struct TUSCARMittelKurven {
    std::vector<double> Zeiten;
    std::vector<double> Mittelwert;
    std::vector<double> Plus3s;
    std::vector<double> Minus3s;
};
TUSCARMittelKurven USCARMittelKurven(const std::vector<const TUSCARKurve*>& kurven);

} // namespace prv
