#pragma once
// A shot's header between TSchuss and its table row: the shot rows of an order
// (Pa_Zuendungen) and of the free evaluation (frei_zuendungen), read when a shot is loaded and
// written when it is stored. The data module positions the row and posts it; these functions
// only move the values.
#include <cstdint>
#include <string>

#include "app/core/uSchuss.h"
#include "platform/db/DataSet.h"

namespace prv {

// Fills the shot from the current Pa_Zuendungen row: Name := key; time, resistances, SchussNr,
// Kennung, TTFGKanal; Gezuendet and Valid by their true words; the four pulse values (all 0 when
// Zuendstrom is empty). Each channel in its own step: Aktiv; Label and Einheit only for an
// active channel (labels and units are emptied first); the scale, Max, Ticks, Anz, Format and
// Overflow always. A channel whose step fails shows "Fehler beim Laden von K<n>" and the next
// channel follows. Texts are cut to their sizes (20, 10 characters).
void SchussAusZuendung(platform::TDataSet& row, const std::string& key, TSchuss& shot);

// Fills the shot from the current frei_zuendungen row: Name := SchussID, SchussNr from its
// trailing digits, Valid true, label and unit of every channel whether active or not (the ramp
// column is FtestRampe). Failures raise.
void SchussAusFreiZuendung(platform::TDataSet& row, TSchuss& shot);

// Writes the shot into the Pa_Zuendungen row being edited or inserted (not posted): header in
// one step (resistances only when finite; a failure sets Zeitpunkt to now), then each channel in
// its own step ("Fehler beim Speichern von K<n>" on failure). Anz<n> is the number of samples the
// curve file holds. Param, TTFG and TTFGKanal are not written.
void ZuendungAusSchuss(platform::TDataSet& row, std::int32_t pakey, const TSchuss& shot);

// A fingerprint of the values ZuendungAusSchuss writes, as the current row holds them: equal
// for two rows with the same values, different (but for chance) otherwise.
std::string ZuendungsKennwert(platform::TDataSet& row);

} // namespace prv
