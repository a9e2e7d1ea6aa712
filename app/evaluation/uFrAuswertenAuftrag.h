#pragma once
// The order evaluation "Auswertung Auftrag": for the chosen test order the screen recomputes
// every characteristic of every stored shot from its curve files, shows the values in the
// value grid (one row per shot with its validity box, the statistics footer below) and the
// curves on five charts (pressure P1/P2 in the top panel; current, voltage and the derived
// energy and resistance curves below), with the chart tools of the evaluation screens. It
// prints the order report, exports the order with a picture of the pressure chart, and hands
// the order over to the USCAR evaluation.
//
// The screen works on the data module (DMPRV) while it is shown: the order table PA_, its shots
// PA_Zuendungen and their values PA_Messwerte, the maps KF. Choosing an order starts a 500 ms
// timer, so typing settles before the order loads. Everything runs on the user-interface
// thread; every handler does nothing while the screen is not shown.
//
// A shot whose curves cannot be loaded keeps no values and is reported once the pass is over;
// the pass goes on with the next shot, whatever its number.
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/uPRVMainForm.h"
#include "app/core/uSchuss.h"
#include "app/evaluation/uChartWerkzeuge.h"

class QLabel;
class QCPItemEllipse;
class QCPItemLine;

namespace platform {
class TCurveChart;
class TCurveSeries;
} // namespace platform

namespace vxlib {
class TReportDataSetLink;
}

namespace Ui {
class TFrAuswertenAuftrag;
}

namespace prv {

class TAuswertungsGrid;
class TDMPRV;

class TFrAuswertenAuftrag : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrAuswertenAuftrag(QWidget* parent = nullptr);
    ~TFrAuswertenAuftrag() override;

    Ui::TFrAuswertenAuftrag& Form() const { return *FUi; }

    // Enters the screen with the order (may be empty). With `drucken` the operator is asked
    // whether the evaluation is to be printed; on yes the order is loaded and its default
    // report printed on the current printer, without a dialog.
    void Anzeigen(const std::string& auftragsID, bool drucken);
    void Verlassen() override;
    // The order loaded last is loaded again (without the print question); a copy, since
    // entering empties it.
    void Wiederanzeigen() override { Anzeigen(std::string(FGeladenerAuftrag), false); }

    // Loads the order named in SelectAuftrag (the load timer's tick).
    void AuftragLaden();
    // Recomputes and stores every value of the loaded order and refills the grid.
    void Berechnen();
    // Draws one shot (series titled prefix + "_P1", "_P2", "_U", "_I", "_R", "_E") and derives
    // its resistance and energy curves.
    void KurvenZeichnen(TSchuss& shot, const std::string& prefix);
    // The value grid with its footer from the stored values of the order.
    void StatistikAnzeigen();

    // --- Handlers
    void SelectAuftragChange();
    void MMGridCheckBoxChange(std::int32_t schuss, bool valid);
    void EditKennfeldChange();
    void PrintAuftragBtnClick();
    void Export_BtnClick();
    void Uscar_BtnClick();
    void PickSetupSelectionChange();
    void SetupLaden(const std::string& name);
    // False when the name was refused (and said so).
    bool SetupSpeichern(const std::string& name);
    void AuftragSetupUeberschreibenClick();
    void AuftragneuesSetupspeichernClick();
    void AuftragSetuploeschenClick();
    void usecursor_btnClick();
    void usecross_btnClick();
    void ChartKeyPress(char taste);
    void ChartMouseMove(const QPoint& pixel);
    // Exchanges the chart with the one in the top panel.
    void ChDblClick(platform::TCurveChart* chart);
    // The big chart's time range on all five charts.
    void ChartZoom();
    void Chartanpassen_btnClick();
    // Places the small charts and the grid in the lower panel.
    void FrameResize();

    // --- State
    bool Aktiv() const { return FAktiv; }
    bool Geladen() const { return FGeladen; }
    const std::string& GeladenerAuftrag() const { return FGeladenerAuftrag; }
    const std::string& SetupName() const { return FSetupName; }
    platform::TCurveChart* GrossChart() const { return FGrossChart; }
    const TMesswerkzeug& Messwerkzeug() const { return FMesswerkzeug; }
    TAuswertungsGrid& Grid() const { return *FGrid; }
    QLabel* Mousex() const { return FMousex; }
    QLabel* Mousey() const { return FMousey; }
    // The shots of the last pass whose curves could not be loaded.
    const std::vector<std::int32_t>& NichtGeladen() const { return FNichtGeladen; }

    // --- Hooks
    // The template dialog (caption, folder, preset file): the file chosen, "" when cancelled.
    // Without it a file dialog opens.
    std::function<std::string(const std::string& caption, const std::string& folder, const std::string& file)> ReportWahl;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The print of PrintAuftragBtnClick, while the main window holds its commands off.
    void AuftragDrucken();
    TDMPRV* DM() const;
    void Leeren();
    void KennfeldZeigen();
    void SetupListeFuellen();
    void SetupWaehlen(const std::string& name);
    void GrossChartKonfigurieren();
    void GrossChartLoesen();
    void ChartlisteFuellen();
    void CursorButtonsZeigen();
    void MessfelderZeigen();
    void CursorLoeschen();
    void SchussSichtbar(std::int32_t schuss, bool sichtbar);
    void AlleSerienZeigen();
    void DruckenNachFrage(const std::string& auftragsID);
    // Stores a memo typed into the order; false when the order refused it (said, and the
    // order's row is back to what is stored).
    bool MemoSpeichern();
    std::string AuftragsOrdner() const;

    std::unique_ptr<Ui::TFrAuswertenAuftrag> FUi;
    std::unique_ptr<TAuswertungsGrid> FGrid;
    std::vector<platform::TCurveChart*> FCharts; // Druck, Spannung, Strom, Energie, Widerstand
    platform::TCurveSeries* FSerieOT = nullptr;
    platform::TCurveSeries* FSerieUT = nullptr;
    QTimer FLadenTimer;

    bool FAktiv = false;
    bool FGeladen = false;
    bool FMemoGeaendert = false;
    bool FUseKennung = false;
    bool FErsteBewegung = false;
    bool FDoppelklick = false;
    std::string FGeladenerAuftrag;
    // The loaded order's key, never the row the order table happens to stand on; 0 while none
    // is loaded.
    std::int32_t FPakey = 0;
    std::string FKennfeldTitel;
    std::string FSetupName;
    int FMaxGridBreite = 800;
    platform::TCurveChart* FGrossChart = nullptr;
    TSchussPtr FArbeitsSchuss;
    std::vector<std::int32_t> FNichtGeladen;

    TMesswerkzeug FMesswerkzeug {true};
    TAblesFormate FFormate;
    QLabel* FMousex = nullptr;
    QLabel* FMousey = nullptr;
    QPointer<QCPItemEllipse> FCursorKreis;
    QPointer<QCPItemLine> FCursorLinie;
    std::vector<QMetaObject::Connection> FGrossVerbindungen;
    std::vector<std::unique_ptr<vxlib::TReportDataSetLink>> FReportLinks;
};

// The screen created at start-up (nullptr before and after).
extern TFrAuswertenAuftrag* FrAuswertenAuftrag;

} // namespace prv
