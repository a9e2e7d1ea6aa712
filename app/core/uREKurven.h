#pragma once
// The derived curves of a shot: resistance and energy from the voltage (channel 3) and the
// current (channel 4), on the current channel's time axis. The one computation behind the
// stored shot's loading, the testing screen and the evaluation screens.
//
// The computation works in volts and milliamperes: a voltage in mV is divided by 1000 and a
// current in A multiplied by 1000 first (units compared without regard to case); a shot whose
// channels carry other units has no derived curves. For each sample k of the shorter channel,
// with U, I (mA) and t (ms):
//   resistance R := 0; once |U| > 0.1 and I exceeded StromAnteil × Max4 (the latch stays set for
//   the rest of the shot), R := max(0, U / (I / 1000)) for every sample with |U| > 0.1, I > 0
//   and t > 0;
//   energy E := (I / 1000) × U × (dt / 1000) for t >= 0, else 0, dt being the current
//   channel's first step; the contribution of that sample alone, not a running sum. A current
//   channel of fewer than two samples has no step: its energy is 0.
#include "app/core/uSchuss.h"

namespace prv {

struct TREOptionen {
    // Fraction of the current channel's maximum that the current must exceed before the
    // resistance is computed (the setting WiderstandabProzStrom / 100).
    double StromAnteil = 0.9;
    // With Zeitfenster, the resistance is computed only for samples whose time lies before
    // FensterEnde (ms).
    bool Zeitfenster = false;
    double FensterEnde = 0;
    // With WiderstandHalten, a sample where no resistance is computed keeps the value computed
    // last (0 before the first) instead of 0.
    bool WiderstandHalten = false;
};

// Channels 3 and 4 are active and carry V or mV, and A or mA.
bool REKurvenMoeglich(const TSchuss& shot);

// Fills ZeitRE, Energie, Widerstand, AnzRE, MaxEnergie and MaxWiderstand of the shot. Without
// derived curves (see REKurvenMoeglich) the arrays are emptied, AnzRE and both maxima are 0, and
// the result is false.
bool BerechneREKurven(TSchuss& shot, const TREOptionen& optionen);
// The same with the station's setting WiderstandabProzStrom.
bool BerechneREKurven(TSchuss& shot);

} // namespace prv
