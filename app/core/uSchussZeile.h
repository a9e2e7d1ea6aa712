#pragma once
// A shot's header between TSchuss and its table row: the shot rows of an order
// (Pa_Zuendungen) and of the free evaluation (frei_zuendungen), read when a shot is loaded and
// written when it is stored. The data module positions the row and posts it; these functions
// only move the values.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/uSchuss.h"
#include "platform/db/DataSet.h"

namespace prv {

// Resistances that are empty in the row (never measured, or a failed firing) load as NaN.
//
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

// Writes the shot into the Pa_Zuendungen row being edited or inserted (not posted): header
// (resistances only when finite, empty otherwise), then each channel. Anz<n> is the number of
// samples the curve file holds. Param, TTFG and TTFGKanal are not written. A value that a field
// refuses or cannot hold whole (a text longer than the field, a character without a
// Windows-1252 form) raises, naming the field (and the channel, "Fehler beim Speichern von
// K<n>: ..."): the row is then not to be posted, for it would lack that value and those after
// it.
void ZuendungAusSchuss(platform::TDataSet& row, std::int32_t pakey, const TSchuss& shot);

// The characters of `text` that have no Windows-1252 form (each once, in the order of the
// text): the station's text fields cannot hold them. Empty when there are none.
std::string ZeichenOhneAnsiForm(std::string_view text);

// A text goes into its field whole or not at all: the field's width counts Windows-1252
// characters, and the field would cut a longer text without a word. A text the field cannot
// hold raises platform::EConvertError naming the field and the text.
void SetzeText(platform::TField& field, const std::string& text);

// A fingerprint of the values ZuendungAusSchuss writes, as the current row holds them: equal
// for two rows with the same values, different (but for chance) otherwise.
std::string ZuendungsKennwert(platform::TDataSet& row);

} // namespace prv
