#pragma once
// The free evaluation "freie Auswertung": the operator collects shots of any orders in the
// working list frei_zuendungen, picks characteristics of the formula collection into
// frei_merkmale, and the screen evaluates every chosen formula on every collected shot into
// frei_messwerte, shows the values with the statistics footer, draws all collected shots on one
// set of five charts (pressure, current, voltage, energy, resistance) with an optional moving
// average per channel and up to two characteristic maps, and prints the free evaluation report.
//
// Shots and characteristics are moved by drag and drop between the grids (Ablegen runs a drop).
// The screen works on the data module DMPRV; every handler does nothing while the screen is not
// entered. Each recompute smooths the freshly loaded curves of every shot before its formulas
// are evaluated, so the values never depend on what was drawn before.
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/core/uPRVMainForm.h"
#include "app/core/uSchuss.h"
#include "app/evaluation/uChartWerkzeuge.h"

class QLabel;
class QSplitter;

namespace platform {
class TCurveChart;
class TCurveSeries;
} // namespace platform

namespace vxlib {
class TReportDataSetLink;
}

namespace Ui {
class TFrAuswertenfrei;
}

namespace prv {

class TAchsenSetups;
class TAuswertungsGrid;
class TZiehenAblegen;

class TFrAuswertenfrei : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrAuswertenfrei(QWidget* parent = nullptr);
    ~TFrAuswertenfrei() override;

    Ui::TFrAuswertenfrei& Form() const { return *FUi; }

    // Enters the screen; with an order ID the working tables are emptied first and the order's
    // valid shots taken over.
    void Anzeigen(const std::string& auftragsID = {});
    void Verlassen() override;
    // The shots already chosen stay.
    void Wiederanzeigen() override { Anzeigen(); }

    // Evaluates every free characteristic on every collected shot, draws the shots not drawn
    // yet and refills the value grid.
    void Berechnen();
    // Clears the charts and the grid's first cells, then Berechnen.
    void AllesNeuBerechnen();
    // Smoothing of the active pressure, voltage and current channels with the screen's
    // lengths, then the derived curves.
    void SchussAufbereiten(TSchuss& schuss) const;
    // Draws one shot unless it was drawn since the charts were last cleared.
    void KurvenZeichnen(const TSchuss& schuss, const std::string& id);
    void StatistikAnzeigen();

    // Take over the current shot / all valid shots of the current order, then Berechnen.
    void SchussUebernehmen();
    void AuftragUebernehmen();
    // Removes the current free shot with its values and curves, then Berechnen.
    void SchussEntfernen();
    // Adds the current row of the formula collection as a characteristic / removes the
    // characteristic whose grid header is given.
    void MerkmalHinzufuegen();
    void MerkmalEntfernen(const std::string& kopf);
    // A drop of `quelle` (component name) onto `ziel`.
    void Ablegen(const std::string& quelle, const std::string& ziel);
    static bool AblegenErlaubt(const std::string& quelle, const std::string& ziel);

    void VerwerfenClick();
    void PrintBtnClick();
    // Smoothing settings, settled 500 ms after the last change.
    void RundenGeaendert();
    void RundenTimerTimer();
    // The characteristic-map overlays of K1 and k2 on the pressure chart.
    void KennfelderZeigen();
    void ChartsLeeren();
    void LayoutPanels();

    // Big chart tools.
    void GrossChartKonfigurieren();
    void ChDblClick(platform::TCurveChart* chart);
    void usecrossClick();
    void chartkeypress(char taste);
    void ChartMausBewegt(QPoint pixel);

    bool Aktiv = false;
    std::vector<std::string> GezeichneteSchuesse; // sorted
    std::array<int, 4> Runden {1, 1, 1, 1};
    platform::TCurveChart* GrossChart = nullptr;
    // Left edge of the big chart's legend in pixels (setting Programm/LegendenPos).
    int LegendenPos = 800;
    TMesswerkzeug Werkzeug {false};
    QTimer RundenTimer;

    TAuswertungsGrid& Grid() const { return *FGrid; }
    TAchsenSetups& Setups() const { return *FSetups; }
    TZiehenAblegen& Ziehen() const { return *FZiehen; }
    QLabel* Mousex() const { return FMousex; }
    QLabel* Mousey() const { return FMousey; }
    // The header clicked last in the value grid (dragged onto the formula grid to remove it).
    std::string GemerkterKopf;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TabellenOeffnen();
    void GridsBinden();
    void MesswerteSpeichern(const std::string& id, bool ok, double wert);
    std::vector<QSplitter*> Splitter() const;
    std::vector<platform::TCurveChart*> Charts() const;
    void AblesungZeigen();

    std::unique_ptr<Ui::TFrAuswertenfrei> FUi;
    TAuswertungsGrid* FGrid = nullptr;
    TAchsenSetups* FSetups = nullptr;
    TZiehenAblegen* FZiehen = nullptr;
    QLabel* FMousex = nullptr;
    QLabel* FMousey = nullptr;
    TSchussPtr FArbeitsSchuss;
    std::array<platform::TCurveSeries*, 4> FKennfeldSerien {};
    bool FKennfeldLaeuft = false;
    bool FErsteBewegung = true;
    std::vector<std::unique_ptr<vxlib::TReportDataSetLink>> FReportLinks;
};

extern QPointer<TFrAuswertenfrei> FrAuswertenfrei;

} // namespace prv
