/*
 * Computes resistance and energy curves from the voltage and current channels of a shot.
 * REKurvenMoeglich decides from activity and units whether this can be done. BerechneREKurven
 * first clears the outputs and then fills one value per sample. The overload without options takes
 * its threshold from the station settings.
 */
#include "app/core/uREKurven.h"

#include <algorithm>
#include <cmath>

#include "app/core/uDMPRVSettings.h"
#include "platform/rtl/Text.h"

namespace prv {

namespace {

// Factor that brings a voltage to V; 0 for a unit that is no voltage.
double SpannungsFaktor(const std::string& einheit)
{
    // The comparison ignores case, so "mv" counts as mV. Any other unit gives 0, which
    // REKurvenMoeglich treats as not possible.
    const std::string unit = platform::Trim(einheit);
    if (platform::SameText(unit, "V"))
        return 1.0;
    if (platform::SameText(unit, "mV"))
        return 0.001;
    return 0.0;
}

// Factor that brings a current to mA; 0 for a unit that is no current.
double StromFaktor(const std::string& einheit)
{
    const std::string unit = platform::Trim(einheit);
    if (platform::SameText(unit, "mA"))
        return 1.0;
    if (platform::SameText(unit, "A"))
        return 1000.0;
    return 0.0;
}

double MaxOf(const std::vector<float>& values)
{
    // An empty curve has maximum 0, matching the cleared state.
    if (values.empty())
        return 0.0;
    return *std::max_element(values.begin(), values.end());
}

} // namespace

bool REKurvenMoeglich(const TSchuss& shot)
{
    const TSchussKanal& u = shot.Kanal(KanalU);
    const TSchussKanal& i = shot.Kanal(KanalI);
    return u.Aktiv && i.Aktiv && SpannungsFaktor(u.Einheit) != 0.0 && StromFaktor(i.Einheit) != 0.0;
}

bool BerechneREKurven(TSchuss& shot, const TREOptionen& optionen)
{
    // The outputs are cleared before the test, so a shot that cannot be computed never keeps
    // curves from an earlier computation.
    shot.ZeitRE.clear();
    shot.Energie.clear();
    shot.Widerstand.clear();
    shot.AnzRE = 0;
    shot.MaxEnergie = 0;
    shot.MaxWiderstand = 0;
    if (!REKurvenMoeglich(shot))
        return false;

    const TSchussKanal& kanalU = shot.Kanal(KanalU);
    const TSchussKanal& kanalI = shot.Kanal(KanalI);
    const double fu = SpannungsFaktor(kanalU.Einheit);
    const double fi = StromFaktor(kanalI.Einheit);
    // Samples beyond the shorter channel are dropped. Times come from the current channel only.
    const std::size_t n = std::min(kanalU.Count(), kanalI.Count());
    const bool hasStep = kanalI.Count() >= 2;
    const double dt = hasStep ? static_cast<double>(kanalI.Zeit[1]) - static_cast<double>(kanalI.Zeit[0]) : 0.0;
    // The threshold is in mA. With StromAnteil 0.9, Max 2 and unit A it is 0.9 × 2 × 1000 = 1800
    // mA.
    const double schwelle = optionen.StromAnteil * kanalI.Max * fi;

    shot.ZeitRE.resize(n);
    shot.Energie.resize(n);
    shot.Widerstand.resize(n);
    bool gestartet = false;
    double r = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        const double u = kanalU.Wert[k] * fu;
        const double i = kanalI.Wert[k] * fi;
        const double t = kanalI.Zeit[k];
        // Without holding, every sample starts at 0 and keeps a value only if one is computed
        // below.
        if (!optionen.WiderstandHalten)
            r = 0.0;
        if (std::fabs(u) > 0.1 && (gestartet || i > schwelle)) {
            gestartet = true;
            const double ampere = i / 1000.0;
            const bool imFenster = !optionen.Zeitfenster || t < optionen.FensterEnde;
            if (ampere > 0 && t > 0 && imFenster)
                r = std::max(0.0, u / ampere);
        }
        // With I = 1500 mA, U = 2 V and dt = 0.01 ms: 1.5 × 2 × 0.00001 = 3e-5 for this sample
        // alone.
        const double e = (hasStep && t >= 0) ? (i / 1000.0) * u * (dt / 1000.0) : 0.0;
        shot.ZeitRE[k] = static_cast<float>(t);
        shot.Energie[k] = static_cast<float>(e);
        shot.Widerstand[k] = static_cast<float>(r);
    }
    shot.AnzRE = static_cast<std::int32_t>(n);
    shot.MaxEnergie = MaxOf(shot.Energie);
    shot.MaxWiderstand = MaxOf(shot.Widerstand);
    return true;
}

bool BerechneREKurven(TSchuss& shot)
{
    TREOptionen optionen;
    optionen.StromAnteil = WiderstandabProzStrom;
    return BerechneREKurven(shot, optionen);
}

} // namespace prv
