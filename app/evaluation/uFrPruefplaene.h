#pragma once
// The plan list "Prüfpläne": every test plan of pp_plaene in a grid. Insert, edit and a double
// click open the plan editor on the row; copy makes a plan "Neu" with every field and every
// characteristic of the current one (no default values) and opens it; delete removes the plan
// together with its characteristics, only when the question is answered "Ja".
#include <cstdint>
#include <functional>
#include <memory>

#include "app/core/uPRVMainForm.h"
#include "lib/KNGDBControls.h"

namespace Ui {
class TFrPruefplaene;
}

namespace platform {
class TDBGrid;
}

namespace prv {

class TDMPRV;

class TFrPruefplaene : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrPruefplaene(QWidget* parent = nullptr);
    ~TFrPruefplaene() override;

    void SetDaten(TDMPRV& dm);

    void Anzeigen();
    void Verlassen() override;
    void Wiederanzeigen() override { Anzeigen(); }

    bool Offen() const { return FOffen; }
    vxlib::TKNGDBNavigator& Navigator() const;
    platform::TDBGrid& Grid() const;

    // Opens the plan editor on the current plan (AktPPKey := its key), modally.
    void Bearbeiten();
    // Runs instead of the modal editor when set (tests look at the plan being edited).
    std::function<void()> EditorHook;

private:
    void VorAktion(int button, bool& process);
    void NachAktion(int button);
    void NachKopieren();
    // Whether pp_plaene still holds the plan, and the deletion of its characteristics.
    bool PlanDa(std::int32_t ppkey);
    void MerkmaleLoeschen(std::int32_t ppkey);

    std::unique_ptr<Ui::TFrPruefplaene> FUi;
    TDMPRV* FDM = nullptr;
    bool FOffen = false;
    std::int32_t FMerkKey = -1; // the plan being copied or deleted
};

// Creates the plan editor, shows it modally and frees it.
void PruefplanBearbeiten(TDMPRV& dm);

} // namespace prv
