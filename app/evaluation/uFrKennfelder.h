#pragma once
// The characteristic map screen "Stammdaten Kennfelder": the maps of Setup_KF in a grid, the
// points of the current map in a small table (time, lower and upper limit) with a live chart of
// its two limit lines. Every change of a cell is written back into the map's Daten at once and
// redrawn; the rows are sorted by time again once the map is posted, never while the operator
// types. A cell takes a number or nothing; a map whose stored text holds other cells shows them
// as they are and does not draw them. A changed map is posted or given up by the data module's
// question before the cursor leaves it and before the main window leaves the screen. Plans
// choose a map by its title: every map has one of its own (TTitelPruefung), and a map copied
// or named as another stays unposted, the reason at its title cell.
#include <memory>
#include <vector>

#include "app/core/uFrStammdaten.h"
#include "app/core/uPRVMainForm.h"
#include "lib/KNGDBControls.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "platform/db/DataSource.h"

namespace Ui {
class TFrKennfelder;
}

namespace platform {
class TCurveChart;
class TStringGrid;
class TDBGrid;
} // namespace platform

namespace prv {

class TDMPRV;

class TFrKennfelder : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrKennfelder(QWidget* parent = nullptr);
    ~TFrKennfelder() override;

    void SetDaten(TDMPRV& dm);

    void Anzeigen();
    void Verlassen() override;
    void Wiederanzeigen() override { Anzeigen(); }
    bool VerlassenVorbereiten() override { return ZeileVerlassen(); }

    bool Offen() const { return FOffen; }
    vxlib::TKNGDBNavigator& Navigator() const;
    platform::TDBGrid& Grid() const;
    platform::TStringGrid& Tabelle() const;
    platform::TCurveChart& Chart() const;

    // The table's rows below the header, as the cells hold them.
    std::vector<TKennfeldZeile> TabellenZeilen() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void KennfeldZeigen();
    void ZelleGeaendert(int col, int row);
    bool ZeileAnhaengen();
    void TabelleFuellen(const std::vector<TKennfeldZeile>& zeilen);
    void DatenSchreiben();
    void ChartZeichnen();
    // A changed map (its points included) is posted or given up as the operator answers; false
    // when it stays (a point refused, the post failed).
    bool ZeileVerlassen();

    std::unique_ptr<Ui::TFrKennfelder> FUi;
    TDMPRV* FDM = nullptr;
    platform::TDataSource FQuelle;
    std::unique_ptr<TTitelPruefung> FTitel;
    bool FOffen = false;
    bool FFuellen = false; // the table is filled by the program: no write-back
    bool FSchreiben = false; // the table is written into Daten: the table stays as it is
};

} // namespace prv
