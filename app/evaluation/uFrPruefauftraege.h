#pragma once
// "Prüfaufträge": the list of the released and archived test orders, from which the operator
// picks an order for evaluation, prints the list, exports an order and deletes orders. A double
// click opens the order's data form. Deleting removes the order's shots, values,
// characteristics and folder with the row; a released order that already has shots cannot be
// deleted, and deleting asks for the planning level.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "app/core/uPRVMainForm.h"

namespace Ui {
class TFrPruefauftraege;
}

namespace prv {

class TDMPRV;

// The order status texts of the order lists, by status value (0 released, 1 archived, 2
// deleted); another value shows as its number.
inline constexpr std::array<std::string_view, 3> AuftragStatusTexte {" freigegeben", " archiviert", " gelöscht"};
std::string AuftragStatusText(int status);

// The evaluation screens an order is handed to (by its PruefauftragsID); bound by whoever
// builds them, a button without its screen does nothing.
struct TAuswertungsAufrufe {
    std::function<void(const std::string& auftragsID)> Auftrag;
    std::function<void(const std::string& auftragsID)> USCAR;
    std::function<void(const std::string& auftragsID)> Frei;
};
extern TAuswertungsAufrufe AuswertungsAufrufe;

class TFrPruefauftraege : public TPRVFrame {
    Q_OBJECT
public:
    // Works on the data module DMPRV, which must exist when the screen opens.
    explicit TFrPruefauftraege(QWidget* parent = nullptr);
    ~TFrPruefauftraege() override;

    Ui::TFrPruefauftraege& Form() const { return *FUi; }

    // Opens the list; nothing without a data module.
    void Anzeigen();
    void Verlassen() override;
    void Wiederanzeigen() override { Anzeigen(); }
    bool Offen() const { return FOffen; }

    // Double click on the grid: the order data form of the current row.
    void GridDoppelklick();
    void AuswertenBtnClick();
    void AuswertenUSCARBtnClick();
    void AuswertenFreiBtnClick();

private:
    std::string AktuelleID() const;

    std::unique_ptr<Ui::TFrPruefauftraege> FUi;
    bool FOffen = false;
    std::int32_t FLoeschKey = -1; // the order being deleted or printed
    std::string FLoeschOrdner;
};

// The screen created at start-up (nullptr before and after).
extern TFrPruefauftraege* FrPruefauftraege;

} // namespace prv
