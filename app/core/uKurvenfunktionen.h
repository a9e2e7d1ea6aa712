#pragma once
// The curve functions of the formula language, which read the shot AktSchuss, and the
// evaluation of one characteristic formula on it.
//
// Curve kinds: 1 P1, 2 P2, 3 U, 4 I (channels 1 to 4: Zeit/Wert/Max of the channel), 5 energy
// (ZeitRE, Energie, MaxEnergie), 6 resistance (ZeitRE, Widerstand, MaxWiderstand). Times in ms.
// Every function gives +infinity when there is no shot or the point wanted does not exist.
#include <cmath>
#include <optional>
#include <string>

#include "app/core/uSchuss.h"

namespace prv {

// The shot the curve functions work on; set by the evaluations, kept after them.
extern TSchussPtr AktSchuss;

// Value at time t, interpolated linearly between the samples around t; a t before the first
// sample gives the first sample's value.
double ValueAtTime(int kind, double t);
// The kind's maximum × p / 100.
double PercentOfMax(int kind, double p);
// Time at which the curve first reaches v at hundredths resolution (values × 100 truncated
// toward zero are compared): that sample's time when its value equals v, else the midpoint
// between it and the sample before (the first sample's time when it is the first).
double TimeAtValue(int kind, double v);
// TimeAtValue(kind, PercentOfMax(kind, p)).
double TimeAtPercent(int kind, double p);

// Registers the functions r, rv, rn, it, ut, et, ir, ur, rr, upr1, upr2, ipr1, ipr2, tir, tur,
// trr, p1t, p2t, pr1, pr2, tpr1, tpr2, tpa1, tpa2 with their hints in vxlib::OperandList.
void RegisterKurvenFunktionen();
// Rewrites the old notations of the curve functions after normalising the formula: "rv" ->
// "r(0)", "rn" -> "r(1)", "p(1," -> "p1t(" ... (case-insensitive, anywhere in the text).
void ConvertOldFormel(const std::string& formula, std::string& result);
// Installs ConvertOldFormel as the formula language's pre-processing and registers the curve
// functions; once at start, before any formula is evaluated.
void InitKurvenFunktionen();

// What the value grids and the testing screen show for a value that does not exist (a curve
// function found no such point: the formula gave an infinite value).
inline constexpr const char* KeinWertText = "  NC";

// The outcome of one characteristic on the shot.
struct TMerkmalWert {
    double Wert = 0; // the formula's value
    std::string WertText; // rounded to the unit's decimals, station decimal separator; empty
                          // when the value does not exist
    bool NIO = false; // above the upper or below the lower tolerance
    bool Vorhanden() const { return std::isfinite(Wert); }
};
// Evaluates the formula on `shot` (which becomes AktSchuss). False when the formula does not
// evaluate (vxlib::FormulaErrorText tells why). A tolerance that is absent does not count.
bool BerechneMerkmal(const TSchussPtr& shot, const std::string& formel, const std::string& einheit,
    std::optional<double> ot, std::optional<double> ut, TMerkmalWert& ergebnis);

} // namespace prv
