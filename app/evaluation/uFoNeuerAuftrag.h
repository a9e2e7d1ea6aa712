#pragma once
// "neuen Auftrag anlegen": a test order is always made from a test plan. The operator picks the
// plan in the grid, types the order number and a few header texts; the dialog checks the number
// against every order of any status, inserts the order row and lets the data module copy the
// plan's settings and characteristics into it. A refused number or a missing plan shows its
// message and inserts no row; the dialog stays open with everything typed, and the focus goes to
// what is to be mended (the number, or the plan grid). A copy that fails half-way removes the new
// order again, so an order is either complete or not there.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFoNeuerAuftrag;
}

namespace prv {

class TDMPRV;

class TFoNeuerAuftrag : public QDialog {
    Q_OBJECT
public:
    // Works on the data module DMPRV; opens the plan table.
    explicit TFoNeuerAuftrag(QWidget* parent = nullptr);
    ~TFoNeuerAuftrag() override;

    Ui::TFoNeuerAuftrag& Form() const { return *FUi; }

    // "neuen Auftrag anlegen": creates the order and closes with OK, or shows why not and stays
    // open.
    void BtnNeuerAuftragClick();

protected:
    void done(int result) override;

private:
    // Inserts the order row and completes it from the current plan; false (nothing left
    // behind) when that failed.
    bool AuftragAnlegen(const std::string& auftragsnr);

    std::unique_ptr<Ui::TFoNeuerAuftrag> FUi;
    TDMPRV& FDM;
    bool FGeschlossen = false;
};

// Shows the dialog modally; true exactly when an order was created (it is then the current row
// of PA_ and AktPakey).
bool NeuerAuftragAnlegen();

// One order of the order table.
struct TAuftragsEintrag {
    std::string ID; // PruefauftragsID
    std::int32_t Pakey = 0;
};

// Every order of the order table, whatever its status (the table's filter is switched off for
// the walk and restored; the cursor ends on the first row).
std::vector<TAuftragsEintrag> AlleAuftraege(TDMPRV& dm);

} // namespace prv
