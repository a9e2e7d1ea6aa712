/*
 * Implements the formula language's curve functions over the shared shot AktSchuss. KurveVon turns
 * a curve kind into borrowed time, value and maximum arrays, and the lookups scan those samples
 * linearly from the start. The Fn templates fix a kind at compile time so that
 * RegisterKurvenFunktionen can hand plain function pointers, with names and hints, to the formula
 * library. BerechneMerkmal must set AktSchuss before it evaluates, because the registered
 * functions take no shot argument. A missing shot, curve or point gives Kein.
 */
#include "app/core/uKurvenfunktionen.h"

#include <cmath>
#include <limits>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_STR.h"
#include "lib/VXLib_Rechnen.h"

namespace prv {

TSchussPtr AktSchuss;

namespace {

// +infinity marks a missing point, so TMerkmalWert::Vorhanden reports it as absent and its
// WertText stays empty.
constexpr double Kein = std::numeric_limits<double>::infinity();

// Borrows the arrays of AktSchuss without copying them. The pointers stay valid only while that
// shot and its containers are unchanged, and Zeit and Wert share the count Anzahl.
struct TKurve {
    const float* Zeit = nullptr;
    const float* Wert = nullptr;
    std::size_t Anzahl = 0;
    double Max = 0;
};

// The channel range is checked first. Kinds 5 and 6 share ZeitRE and CountRE and differ only in
// the value array and the maximum. On false the curve is left unchanged.
bool KurveVon(int kind, TKurve& kurve)
{
    if (!AktSchuss)
        return false;
    const TSchuss& s = *AktSchuss;
    if (kind >= 1 && kind <= KanalAnzahl) {
        const TSchussKanal& k = s.Kanal(kind);
        kurve = TKurve {k.Zeit.data(), k.Wert.data(), k.Count(), k.Max};
        return true;
    }
    if (kind == 5 || kind == 6) {
        kurve = TKurve {s.ZeitRE.data(), kind == 5 ? s.Energie.data() : s.Widerstand.data(), s.CountRE(),
            kind == 5 ? s.MaxEnergie : s.MaxWiderstand};
        return true;
    }
    return false;
}

// Truncates toward zero, not rounding: 1.239 gives 123 and -1.239 gives -123.
double Hundertstel(double value)
{
    return std::trunc(value * 100.0);
}

} // namespace

double ValueAtTime(int kind, double t)
{
    TKurve k;
    if (!KurveVon(kind, k))
        return Kein;
    std::size_t j = 0;
    // The negated comparison makes a NaN or infinite t match no finite sample, so the function
    // returns Kein. This is how a failed TimeAtPercent passes on through FnValueAtPressurePercent.
    while (j < k.Anzahl && !(k.Zeit[j] >= t))
        ++j;
    if (j == k.Anzahl)
        return Kein;
    // A t before the first sample takes that sample's value with no extrapolation, which also
    // keeps j - 1 from underflowing below.
    if (k.Zeit[j] == t || j == 0)
        return k.Wert[j];
    const double t0 = k.Zeit[j - 1];
    const double t1 = k.Zeit[j];
    const double v0 = k.Wert[j - 1];
    const double v1 = k.Wert[j];
    // Here Zeit[j-1] < t <= Zeit[j], so the divisor is never zero. For samples (1 ms, 10) and (3
    // ms, 20), t = 2 gives 10 + 10 * 1 / 2 = 15.
    return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
}

double PercentOfMax(int kind, double p)
{
    TKurve k;
    if (!KurveVon(kind, k))
        return Kein;
    // Uses the stored maximum, not a scan of Wert: Max 200 and p 25 give 50.
    return k.Max * p / 100.0;
}

double TimeAtValue(int kind, double v)
{
    TKurve k;
    if (!KurveVon(kind, k))
        return Kein;
    // An infinite v, as PercentOfMax gives without a curve, truncates to infinity. No sample
    // reaches it, so the result is Kein.
    const double schwelle = Hundertstel(v);
    std::size_t j = 0;
    while (j < k.Anzahl && !(Hundertstel(k.Wert[j]) >= schwelle))
        ++j;
    if (j == k.Anzahl)
        return Kein;
    // The exact test uses the raw value, not hundredths. With samples (2 ms, 1.0) and (3 ms,
    // 1.239) and v = 1.23, the second sample reaches 123 but is not equal to v, so the result is
    // 2.5 ms.
    if (k.Wert[j] == v || j == 0)
        return k.Zeit[j];
    return (static_cast<double>(k.Zeit[j - 1]) + static_cast<double>(k.Zeit[j])) / 2.0;
}

double TimeAtPercent(int kind, double p)
{
    return TimeAtValue(kind, PercentOfMax(kind, p));
}

// ---------------------------------------------------------------------------------------------
// The functions of the formula language

namespace {

// A 0 argument selects R_vorher and any other value selects R_Nachher.
double FnR(std::int32_t x)
{
    if (!AktSchuss)
        return Kein;
    // A resistance that was not measured (NaN) or a failed firing (infinite) has no value.
    const double r = x == 0 ? AktSchuss->R_vorher : AktSchuss->R_Nachher;
    return std::isfinite(r) ? r : Kein;
}

template<int Kind>
double FnValueAt(double x)
{
    return ValueAtTime(Kind, x);
}
template<int Kind>
double FnPercent(double x)
{
    return PercentOfMax(Kind, x);
}
template<int Kind>
double FnTimeAtPercent(double x)
{
    return TimeAtPercent(Kind, x);
}
template<int Kind>
double FnTimeAtValue(double x)
{
    return TimeAtValue(Kind, x);
}
// Finds when the pressure channel first reaches x percent of its maximum, then reads the Kind
// curve at that time. If the pressure never gets there, the infinite time makes the result Kein.
template<int Kind, int PressureChannel>
double FnValueAtPressurePercent(double x)
{
    return ValueAtTime(Kind, TimeAtPercent(PressureChannel, x));
}

// One registration row: the name used in formulas, the function, its operand kind for the library,
// and the hint text.
struct TFunktion {
    const char* Name;
    vxlib::TOperandRef Ref;
    std::uint32_t Kind;
    const char* Hint;
};

} // namespace

void RegisterKurvenFunktionen()
{
    const TFunktion funktionen[] = {
        {"r", &FnR, vxlib::okIntFunction, "Widerstand 0=vor / 1=nach dem Schuss"},
        {"rv", &FnR, vxlib::okIntFunction, "Widerstand vor dem Schuss R(0)"},
        {"rn", &FnR, vxlib::okIntFunction, "Widerstand nach dem Schuss R(1)"},
        {"it", &FnValueAt<4>, vxlib::okRealFunction, "Strom(A) zum Zeitpunkt t(ms)"},
        {"ut", &FnValueAt<3>, vxlib::okRealFunction, "Spannung(V) zum Zeitpunkt t(ms)"},
        {"et", &FnValueAt<5>, vxlib::okRealFunction, "Energie(mJ) zum Zeitpunkt t(ms)"},
        {"ir", &FnPercent<4>, vxlib::okRealFunction, "P(%) des MaximalStroms(A)"},
        {"ur", &FnPercent<3>, vxlib::okRealFunction, "P(%) der MaximalSpannung(V)"},
        {"rr", &FnPercent<6>, vxlib::okRealFunction, "P(%) des MaximalWiderstands(Ohm)"},
        {"upr1", &FnValueAtPressurePercent<3, 1>, vxlib::okRealFunction,
            "Spannung bei P(%) der Maximaldrucks an Kanal 1"},
        {"upr2", &FnValueAtPressurePercent<3, 2>, vxlib::okRealFunction,
            "Spannung bei P(%) der Maximaldrucks an Kanal 2"},
        {"ipr1", &FnValueAtPressurePercent<4, 1>, vxlib::okRealFunction,
            "Strom bei P(%) der Maximaldrucks an Kanal 1"},
        {"ipr2", &FnValueAtPressurePercent<4, 2>, vxlib::okRealFunction,
            "Strom bei P(%) der Maximaldrucks an Kanal 2"},
        {"tir", &FnTimeAtPercent<4>, vxlib::okRealFunction, "Zeitpunkt(ms) bei prozentualem Strom r(%)"},
        {"tur", &FnTimeAtPercent<3>, vxlib::okRealFunction, "Zeitpunkt(ms) bei prozentualer Spannung r(%)"},
        {"trr", &FnTimeAtPercent<6>, vxlib::okRealFunction, "Zeitpunkt(ms) bei prozentualem Widerstand r(%)"},
        {"p1t", &FnValueAt<1>, vxlib::okRealFunction, "Druck(bar) an Kanal 1 zum Zeitpunkt t(ms)"},
        {"p2t", &FnValueAt<2>, vxlib::okRealFunction, "Druck(bar) an Kanal 2 zum Zeitpunkt t(ms)"},
        {"pr1", &FnPercent<1>, vxlib::okRealFunction, "P(%) des Drucks(bar) an Kanal 1, Pmax = rp1(100)"},
        {"pr2", &FnPercent<2>, vxlib::okRealFunction, "P(%) des Drucks(bar) an Kanal 2, Pmax = rp2(100)"},
        {"tpr1", &FnTimeAtPercent<1>, vxlib::okRealFunction,
            "Zeitpunkt(ms) bei prozentualem Druck r(%) an Kanal 1"},
        {"tpr2", &FnTimeAtPercent<2>, vxlib::okRealFunction,
            "Zeitpunkt(ms) bei prozentualem Druck r(%) an Kanal 2"},
        {"tpa1", &FnTimeAtValue<1>, vxlib::okRealFunction, "Zeitpunkt(ms) bei absolutem Druck r(bar) an Kanal 1"},
        {"tpa2", &FnTimeAtValue<2>, vxlib::okRealFunction, "Zeitpunkt(ms) bei absolutem Druck r(bar) an Kanal 2"},
    };
    for (const TFunktion& f : funktionen)
        vxlib::RegisterOperand(vxlib::OperandList, f.Name, f.Ref, 0, f.Kind, f.Hint);
}

void ConvertOldFormel(const std::string& formula, std::string& result)
{
    // Applied in table order, each replacement to the output of the one before: "p(1,5)" becomes
    // "p1t(5)".
    static const char* const ersetzungen[][2] = {
        {"rv", "r(0)"},
        {"rn", "r(1)"},
        {"p(1,", "p1t("},
        {"p(2,", "p2t("},
        {"pt(1,", "p1t("},
        {"pt(2,", "p2t("},
        {"pa(1,", "pa1("},
        {"pa(2,", "pa2("},
        {"pr(1,", "pr1("},
        {"pr(2,", "pr2("},
    };
    // NormalizeFormula works in place, so the input is copied into result first.
    result = formula;
    vxlib::NormalizeFormula(result);
    for (const auto& e : ersetzungen)
        result = vxlib::ReplaceAllText(result, e[0], e[1]);
}

void InitKurvenFunktionen()
{
    // Hook installed before registration. Both happen once, before any evaluation.
    vxlib::FormulaPreprocessHook = &ConvertOldFormel;
    RegisterKurvenFunktionen();
}

bool BerechneMerkmal(const TSchussPtr& shot, const std::string& formel, const std::string& einheit,
    std::optional<double> ot, std::optional<double> ut, TMerkmalWert& ergebnis)
{
    // Must come before evaluation, since the curve functions read the global. The shot stays set
    // after the call.
    AktSchuss = shot;
    std::string text = formel;
    double value = 0;
    // On failure ergebnis is not touched.
    if (!vxlib::EvaluateFormula(text, value, false))
        return false;
    ergebnis.Wert = value;
    ergebnis.WertText = ergebnis.Vorhanden() ? vxlib::FloatToStrDecimals(EinheitNachkommastellen(einheit), value) : "";
    // A missing value (+infinity) counts as NIO whenever an upper tolerance is set, because ot <
    // infinity. A NaN value is never NIO. Example: ot 10 and value 12 give true.
    ergebnis.NIO = (ot && *ot < value) || (ut && *ut > value);
    return true;
}

} // namespace prv
