#pragma once
// A row the operator has changed and not stored, when he leaves it: for another row, another
// screen or the program's end. Every screen that edits rows settles them here, so that a typed
// change is never dropped without the data module's question.
#include <functional>

namespace platform {
class TDataSet;
class TDBGrid;
} // namespace platform

namespace prv {

// The question that posts or cancels a pending change (TDMPRV::ConfirmPostOrCancel).
using TAenderungsFrage = std::function<void(platform::TDataSet&)>;

// Settles the dataset's pending insert or edit before its row is left. The text of a cell
// editor of the grid that is still open goes into the row first. A new row nobody filled in
// (the grid tells) and a row put into edit and left unchanged are given up without a question;
// any other change is posted or given up as the operator answers `frage`. Values pending in
// data-aware controls are the caller's to write into the row first.
//
// True when nothing is left pending; false when the row stays as it is, to be mended: its cell
// refused the typed text or the post failed (the reason has been shown).
bool AenderungKlaeren(platform::TDataSet& tabelle, platform::TDBGrid* grid, const TAenderungsFrage& frage);

} // namespace prv
