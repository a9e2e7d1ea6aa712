#pragma once
// "Prüfauftragsdaten": the data form of the current order. The header texts are edited in
// place (each change is posted at once), the order is re-derived from another plan version,
// its standard report is chosen, the order sheet is printed and the order evaluation started.
// A plan change runs when the choice is committed (picked, Enter, leaving the field), once per
// new text; a plan that does not exist leaves the order unchanged and says so. The form takes
// part in the run-time form customisation (VXLIB_Setup): its saved look comes back at every
// opening, and an administrator can change it through its context menu.
#include <QDialog>
#include <functional>
#include <memory>
#include <string>

namespace Ui {
class TFoPruefAuftrag;
}

namespace platform {
class TDataSet;
class TDBControl;
}

namespace prv {

class TDMPRV;

// Stores what was typed into `row`: the control's value (when one is given) and the row's post.
// A value the row refuses is said once and the row goes back to what is stored (the controls
// show that again), so that it is not left in edit to be posted, and refused, at its next move.
// False when refused.
bool ZeileSpeichern(platform::TDataSet& row, platform::TDBControl* control = nullptr);

// The file dialog of the standard report (starting folder, starting file) → the file chosen,
// or the starting file when cancelled. The GUI's own is a QFileDialog; tests replace it.
using TStandardreportWahl = std::function<std::string(const std::string& ordner, const std::string& datei)>;
extern TStandardreportWahl StandardreportWahlHook;

class TFoPruefAuftrag : public QDialog {
    Q_OBJECT
public:
    // The form of the current order of PA_ (DMPRV).
    explicit TFoPruefAuftrag(QWidget* parent = nullptr);
    ~TFoPruefAuftrag() override;

    Ui::TFoPruefAuftrag& Form() const { return *FUi; }

    // Re-derives the order from the plan named by `text` ("<plan> Version: <version>"): the one
    // spelled so, or the one spelled so without regard to case (TDMPRV::PlanAufsuchen); the
    // order then names that plan as it spells itself. Refused, with a message and nothing
    // changed, for a text that names no plan or several alike, and for an order with shots or
    // an archived one.
    void PruefplanWechseln(const std::string& text);
    // The "Prüfplan" choice was committed: a plan change when its text is new.
    void PruefplanGewaehlt();
    void StandardreportClick();
    void DruckenClick();
    void AuswertungClick();
    // Draws the limits of the order's characteristic map; false when it has none.
    bool KennfeldZeichnen();

protected:
    void done(int result) override;

private:
    // Shows `text` in "Prüfplan" as the text last committed, without a plan change.
    void PlanTextZeigen(const std::string& text);

    std::unique_ptr<Ui::TFoPruefAuftrag> FUi;
    TDMPRV& FDM;
    std::string FPlanText; // the plan text last committed
    bool FGeschlossen = false;
};

// Shows the data form of the current order modally.
void PruefauftragBearbeiten();

} // namespace prv
