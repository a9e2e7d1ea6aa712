#pragma once
// The formula collection "Stammdaten Berechnungsformeln": the ready-made characteristics of
// setup_fo (name, formula, unit) that the plan editor drags into plans. The formula of the
// current row is edited in the formula editor (the button, or a double click on the formula
// cell) and stored on one line. A changed row is posted or given up by the data module's
// question before the cursor leaves it and before the main window leaves the screen.
#include <memory>

#include "app/core/uPRVMainForm.h"
#include "lib/KNGDBControls.h"
#include "platform/db/DataSource.h"

namespace Ui {
class TFrFormelsammlung;
}

namespace platform {
class TDBGrid;
}

namespace prv {

class TDMPRV;

class TFrFormelsammlung : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrFormelsammlung(QWidget* parent = nullptr);
    ~TFrFormelsammlung() override;

    void SetDaten(TDMPRV& dm);

    void Anzeigen();
    void Verlassen() override;
    void Wiederanzeigen() override { Anzeigen(); }
    bool VerlassenVorbereiten() override { return ZeileVerlassen(); }

    bool Offen() const { return FOffen; }
    vxlib::TKNGDBNavigator& Navigator() const;
    platform::TDBGrid& Grid() const;
    // The formula editor on the current row's formula; a confirmed change is stored and posted.
    void FormelBearbeitenClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A changed row is posted or given up as the operator answers; false when it stays (the
    // post failed).
    bool ZeileVerlassen();

    std::unique_ptr<Ui::TFrFormelsammlung> FUi;
    TDMPRV* FDM = nullptr;
    platform::TDataSource FQuelle;
    bool FOffen = false;
};

// Stores the formula of the dataset's current row through the formula editor: when the editor
// is confirmed with another text, the text without line breaks is written and posted; an
// unchanged text leaves the row as it is. Shared by the formula collection and the plan editor.
void FormelFeldBearbeiten(platform::TDataSet& dataSet);

} // namespace prv
