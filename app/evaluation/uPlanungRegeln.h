#pragma once
// Rules of the planning side that need neither tables nor screens: the point table of a
// characteristic map, the check of a new order number, and the values of the settings dialog.
#include "app/core/uTabellenregeln.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace prv {

// --- Characteristic maps (Setup_KF.Daten): the rows, their value test and the drawn lines
// are those of the data module's map reader (TKennfeldZeile, KennfeldZahl, KennfeldLinien in
// uTabellenregeln.h); here the map screen's table, sorted, and its text.

// The rows of `daten` (KennfeldZeilen) sorted by time (KennfeldSortieren).
std::vector<TKennfeldZeile> KennfeldTabelle(std::string_view daten);
// Stable sort by the time cell: rows whose time is a number (KennfeldZahl) by value first,
// then the others in their order.
void KennfeldSortieren(std::vector<TKennfeldZeile>& zeilen);
// The text for Daten: every row whose three cells are not all blank, its cells (KennfeldFeld)
// joined by ";" with one more at the end, each line followed by CR LF.
std::string KennfeldDaten(const std::vector<TKennfeldZeile>& zeilen);

// --- Chart style of the map charts (Kennlinien.cfg in the profile folder), shared by the map
// screen and the plan editor: per series its colour and whether it is shown.
//
//   [Serie1]
//   Farbe=#FF0000
//   Sichtbar=1

struct TSerienStil {
    std::optional<std::uint32_t> Farbe; // 0xRRGGBB; none: the chart's own
    std::optional<bool> Sichtbar; // none: the chart's own
    bool operator==(const TSerienStil&) const = default;
};
inline constexpr int MaxStilSerien = 16;

// The series of the style text in their order (at most MaxStilSerien, from [Serie1] on without
// gaps). A key that is missing or does not parse stays unset; anything else in the text
// is passed over. Never throws.
std::vector<TSerienStil> KennlinienStilLesen(std::string_view text);
std::string KennlinienStilText(const std::vector<TSerienStil>& serien);

// --- Formulas.

// The formula on one line: every CR and LF removed, the parts joined directly.
std::string FormelEinzeilig(std::string_view formel);
// Opens the formula editor on `formel`: true with the edited text when confirmed. Runs
// FormelEditorHook when set (tests), else the library's editor.
using TFormelEditor = std::function<bool(std::string& formel)>;
extern TFormelEditor FormelEditorHook;
bool FormelBearbeiten(std::string& formel);

// --- Test plans.

// Display formats of an amplifier's scale and sensitivity for the plan's unit ("bar").
std::string SkalierungFormat(std::string_view einheit); // ",0.000 bar/V"
std::string EmpfindlichkeitFormat(std::string_view einheit); // ",0.000 pC/bar"

// --- New order.

inline constexpr std::string_view MeldungAuftragsnr = "Auftragsnr leer oder schon vorhanden.";
inline constexpr std::string_view MeldungAuftragsnrLeerzeichen = "Auftragsnr darf nicht mit Leerzeichen beginnen oder enden.";
inline constexpr std::string_view MeldungKeinPruefplan = "kein Prüfplan ausgewählt.";
inline constexpr std::size_t MaxAuftragsnrLaenge = 40; // characters

// Empty when `auftragsnr` may become a new order beside the orders `vorhandene` (every order,
// of any status); else MeldungAuftragsnr: an empty number, one longer than 40 characters, one
// whose folder name (MakeIdentifier) is empty, or one whose folder name another order already
// has (which covers numbers equal but for case). A number with blanks (or control characters)
// at its start or end gives MeldungAuftragsnrLeerzeichen: the operator cannot see them, and an
// order must be found again by the number it shows.
std::string PruefeNeueAuftragsnr(std::string_view auftragsnr, const std::vector<std::string>& vorhandene);
// PruefeNeueAuftragsnr, then MeldungKeinPruefplan when the chosen plan has no ID.
std::string PruefeNeuenAuftrag(std::string_view auftragsnr, std::string_view pruefplanID,
                               const std::vector<std::string>& vorhandene);

// --- Settings dialog.

inline constexpr int MaxAnzWertefuerNull = 262144;
inline constexpr int MaxNachkommastellen = 15;

// One row of the unit grid as typed.
struct TEinheitZeile {
    std::string Name;
    std::string Nachkommastellen;
};

// The checked values of the dialog, ready to be taken into memory and the settings file.
struct TEinstellungsWerte {
    std::vector<std::string> Einheiten; // "name=decimals" lines in grid order
    int AnzWertefuerNull1 = 0;
    int AnzWertefuerNull2 = 0;
};

// Checks every value before any is taken: zero-adjust counts are whole numbers 0 to 262144,
// decimals empty or a whole number 0 to 15, unit names hold no '"' and no '=' and only
// characters the settings file can hold, and are taken trimmed, each once whatever its case.
// Rows whose trimmed name is empty are dropped. Returns the first fault's message and leaves
// `werte` unchanged, or an empty text with `werte` filled.
std::string PruefeEinstellungen(const std::vector<TEinheitZeile>& einheiten, std::string_view anzWertefuerNull1,
                                std::string_view anzWertefuerNull2, TEinstellungsWerte& werte);
// The value of Programm/Einheiten: each line in double quotes, joined by commas.
std::string EinheitenIniWert(const std::vector<std::string>& einheiten);

} // namespace prv
