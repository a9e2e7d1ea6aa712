#pragma once
// The plan editor "Prüfplan bearbeiten": the modal form on the current plan of pp_plaene. The
// set-ups of the ignition device, the transient recorder and the two charge amplifiers are
// chosen by title and their values copied into the plan; each recorder channel takes its
// source, an external channel its external set-up; a characteristic map is chosen and its limit
// lines shown. The plan's characteristics are edited in their grid, formulas in the formula
// editor, and new characteristics are dragged from the formula collection beside it: each drop
// takes the first number the plan does not use yet.
//
// The form has no close icons: the navigator's end button closes it. While it closes, the
// change handlers do nothing.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "app/core/uTabellenregeln.h"
#include "lib/KNGDBControls.h"

namespace Ui {
class TFoPruefplan;
}

namespace platform {
class TCurveChart;
class TDBGrid;
class TDBComboBox;
class TDBEdit;
} // namespace platform

namespace quill {
class TQuillTable;
}

namespace prv {

class TDMPRV;

inline constexpr const char* MeldungLVGleich = "LV1 und LV2 müssen unterschiedlich sein";

class TFoPruefplan : public QDialog {
    Q_OBJECT
public:
    explicit TFoPruefplan(TDMPRV& dm, QWidget* parent = nullptr);
    ~TFoPruefplan() override;

    Ui::TFoPruefplan& Form() const { return *FUi; }
    vxlib::TKNGDBNavigator& Navigator() const;
    platform::TDBGrid& MerkmalGrid() const;
    platform::TDBGrid& FormelGrid() const;
    platform::TCurveChart& Chart() const;

    // The choices of the set-up lookups (the operator picked `titel`).
    void ZuendgeraetGewaehlt(const std::string& titel);
    void RecorderGewaehlt(const std::string& titel);
    void VerstaerkerGewaehlt(int lv, const std::string& titel);
    void ExternGewaehlt(int kanal, const std::string& titel);
    void KennfeldGewaehlt(const std::string& titel);
    // Drop of the current formula of the collection: a new characteristic of the plan.
    void FormelEinfuegen();
    // The formula editor on the current characteristic's formula.
    void FormelBearbeitenClick();
    // Display formats of the amplifier values, the map limits and the enabled fields, as after
    // a move to another plan.
    void PlanZeigen();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Keeps the window with its frame (`rahmen`: what the window manager adds) inside the
    // screen's work area, as large as it is where that has room.
    void Einpassen(const QSize& rahmen);
    void Aktivieren();
    void Schliessen();
    void ListenFuellen();
    void AnzeigeFormate();
    void KennfeldGrenzen();
    void FelderFreigeben();
    void PlanEdit();
    // Before the plan is left (a move, the form closing): a change of the plan, also one still
    // in a field, is posted or given up as the operator answers; false when it stays (a field
    // refused its value, the post failed).
    bool PlanKlaeren();
    // Puts the plan into edit, sets its title field and copies the fields (set-up field, plan
    // field) of the set-up row with that title. A text longer than its plan field is refused
    // (platform::ETextTooLong, naming the field) and the plan keeps the values it had.
    void SetupUebernehmen(quill::TQuillTable& setup, const std::string& titelFeld, const std::string& titel,
        const std::vector<std::pair<std::string, std::string>>& felder);
    void LookupVerbinden(platform::TDBComboBox* combo, const std::function<void(const std::string&)>& handler);

    std::unique_ptr<Ui::TFoPruefplan> FUi;
    TDMPRV& FDM;
    bool FSchliessen = false; // set while the form closes
    bool FAktiviert = false;
};

// The frame the window manager draws around the program's windows (title bar and borders),
// measured on a shown window other than `ausser`; empty where none is framed yet.
QSize FensterRahmen(const QWidget* ausser);
// Where a window of the size `gewuenscht` stands with its frame in the work area `bereich`:
// as large as wished where the area has room, smaller where not, centred, never beyond the
// area's top or left.
QRect FensterImBereich(const QRect& bereich, const QSize& rahmen, const QSize& gewuenscht);

} // namespace prv
