#pragma once
// A USCAR curve: one channel of a shot resampled to a common time step, optionally shifted so
// that time 0 is the shot's time to first gas and scaled from bar to kPa; and the six USCAR
// characteristics TTFG, PMAX, TPMAX, TT%, P% and SLOPE computed on the current curve.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/uSchuss.h"

namespace prv {

// Most points a resampled curve may have; a finer step makes an empty curve.
inline constexpr std::size_t MaxUSCARPunkte = std::size_t {1} << 22;
// Steps from 0 at which a curve's first sample makes an empty curve (2^50: beyond, a double
// holds the grid's times no finer than a quarter step).
inline constexpr double MaxUSCARSchritte = 1125899906842624.0;

// Two steps, or two times on a grid of the step, count as one when they differ by at most this
// share of the step: sample times stored as floats stay within it, and the recorder's
// intervals lie 20 % apart at the least (400 and 500 ns).
inline constexpr double USCARSchrittToleranz = 0.01;
// The channel's own step equals the step `schritt` (relative to it, above).
bool USCARSchrittGleich(double eigenerSchritt, double schritt);

// The value of the first n samples (times rising) at the grid time t, `i` walking forward over
// them from one grid time to the next: the first sample at or after t - `toleranz` gives its
// value when it lies within `toleranz` of t or is the first sample, else the value on the line
// from the sample before it. False, with i = n, when every sample lies before t - `toleranz`.
template<class TZeiten, class TWerte>
bool USCARRasterWert(const TZeiten& zeiten, const TWerte& werte, std::size_t n, std::size_t& i, double t,
    double toleranz, double& wert)
{
    while (i < n && !(zeiten[i] >= t - toleranz))
        ++i;
    if (i == n)
        return false;
    if (i == 0 || std::fabs(zeiten[i] - t) <= toleranz) {
        wert = werte[i];
    } else {
        const double ta = zeiten[i - 1];
        const double tb = zeiten[i];
        const double va = werte[i - 1];
        const double vb = werte[i];
        wert = va + (vb - va) * (t - ta) / (tb - ta);
    }
    return true;
}

class TUSCARKurve {
public:
    TUSCARKurve() = default;

    std::string Name; // shot name + "P" + channel number
    std::int32_t SchussNr = 0;
    std::string Einheit; // up to 10 characters
    double Maximum = 0; // largest value, at least 0
    double LaengsteZeit = 0;
    std::int32_t Anzahl = 0;
    double TTFG = 0;
    std::vector<double> Werte; // channel unit, × 100 with USCARkPa
    std::vector<double> Zeiten; // ms, minus the shot's TTFG when shifted

    // Empties Name and both arrays.
    void Clear();
    // Builds the curve from channel `kanal` (1 to 4) at the time step `schrittweite` (ms); a
    // channel whose own step equals it (USCARSchrittGleich) is copied. Otherwise the grid times
    // are the multiples of the step after the first sample, as many as the samples span in
    // steps (rounded); each takes the value of a sample at it (within USCARSchrittToleranz of
    // the step), else the line between the samples around it; one past the last sample takes
    // the last, one before the first the first. Another channel number changes only name,
    // number, LaengsteZeit and TTFG. A channel of fewer than two samples, a step that is not
    // positive or that the span does not fit (USCARRasterPasst), or a first sample
    // MaxUSCARSchritte steps or more from 0, gives an empty curve.
    void LoadFromSchuss(const TSchuss& shot, int kanal, double schrittweite, bool verschieben);
};

// Whether a curve from time erste to time letzte (ms) fits the grid of step s with at most
// MaxUSCARPunkte points, however its ends fall between the grid times.
bool USCARRasterPasst(double erste, double letzte, double s);

// The curve the characteristics are computed on (the USCAR screen sets it; not owned here).
extern TUSCARKurve* AktUSCARKurve;
// True while the USCAR screen shows pressures in kPa.
extern bool USCARkPa;

// Time and level at which AktUSCARKurve first reaches prozent % of its maximum (at hundredths),
// interpolated from the point before (the first point's time when it is the first). False, and
// both +infinity, without a curve or when no point reaches the level.
bool USCARPegelZeit(double& zeit, double& pegel, double prozent);

// The USCAR characteristic kinds, in the order the rows name them.
enum class TUSCARArt { TTFG, PMAX, TPMAX, TTProzent, PProzent, SLOPE, Keine };
// The kind a row's Merkmalbez names: "TTFG", "PMAX", "TPMAX", "TT%", "P%" or "SLOPE", trimmed
// and without regard to case ("Pmax " is PMAX); Keine for any other text. Every place that
// tells the kinds apart goes through it.
TUSCARArt USCARArt(std::string_view merkmalbez);

// The characteristic of kind `art` (USCARArt) on AktUSCARKurve. False for another kind, when
// a level is not reached, and for a SLOPE whose second time is not after its first; the values
// then stay +infinity.
bool USCARMerkmal(std::string_view art, double& wert1, double& wert2, double prozent1, double prozent2);

// The name of a characteristic row: "TT <param>%", "P <param>%", "Slope <param>" for TT%, P%
// and SLOPE (param trimmed); the kind itself, trimmed, for the others.
std::string USCARMerkmalName(std::string_view merkmalbez, std::string_view param);

} // namespace prv
