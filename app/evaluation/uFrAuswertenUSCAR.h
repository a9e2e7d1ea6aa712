#pragma once
// The USCAR evaluation "USCAR Auswertung": the pressure curves of the shots collected in
// frei_zuendungen (shared with the free evaluation) are resampled at the step "X-Raster",
// evaluated by the active USCAR characteristics (TTFG, PMAX, TPMAX, TT%, P%, SLOPE) into one
// summary per characteristic, brought onto one time grid each over its whole span, drawn, and
// combined into mean and mean +/- 3 s curves at the times they share. The acceptance grid shows every curve's values with the
// tolerance limits, the statistics and the verdicts; it is exported with the curves to two CSV
// files, opened in the spreadsheet program, and printed through USCAR_messwerte.
//
// The screen works on the data module DMPRV; every handler does nothing while the screen is not
// entered. All curves of one recompute are resampled at one step, which every recompute takes
// from the collected shots themselves (USCARSchrittweite) and shows in X-Raster: the same shots
// give the same values however they came onto the screen. A step typed into X-Raster starts a
// recompute, which takes the shots' step again. A curve whose span does not fit that step
// (USCARRasterPasst) stays out of the evaluation, and the recompute names it in a message.
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/core/uPRVMainForm.h"
#include "app/core/uSchuss.h"
#include "app/core/uUSCARKurve.h"
#include "app/evaluation/uMMSumme.h"
#include "app/evaluation/uUSCARAkzeptanz.h"

class QListWidget;

namespace platform {
class TCurveChart;
class TCurveSeries;
} // namespace platform

namespace vxlib {
class TReportDataSetLink;
}

namespace Ui {
class TFrAuswertenUSCAR;
}

namespace prv {

class TAchsenSetups;
class TZiehenAblegen;

class TFrAuswertenUSCAR : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFrAuswertenUSCAR(QWidget* parent = nullptr);
    ~TFrAuswertenUSCAR() override;

    Ui::TFrAuswertenUSCAR& Form() const { return *FUi; }

    // Enters the screen; with an order ID the collected shots are replaced by the order's.
    void Anzeigen(const std::string& auftragsID = {});
    void Verlassen() override;
    // Before the main window leaves the screen, what still stands in a characteristic cell's
    // editor goes into its row (stored by Verlassen); false when the cell refused it.
    bool VerlassenVorbereiten() override;
    // The shots already chosen stay.
    void Wiederanzeigen() override { Anzeigen(); }

    void Berechnen();
    void AllesNeuBerechnen();
    void Synchronisieren();
    // The acceptance grid with the tolerance markers, then the mean and scatter curves.
    void MerkmaleAnzeigen();
    void MWStreuungAnzeigen();

    // Copies the current order's valid shots that have a pressure channel into frei_zuendungen.
    void AuftragUebernehmen();
    void SchussUebernehmen();
    void SchussEntfernen();
    void Ablegen(const std::string& quelle, const std::string& ziel);
    static bool AblegenErlaubt(const std::string& quelle, const std::string& ziel);

    // Writes <folder>/<name>_Merkmale.csv and _Charts.csv (a save dialog when either is empty).
    // False when nothing was written.
    bool ExportCSV(std::string ordner, std::string name);
    void ExportBtnClick();
    void ToolButton1Click();
    void PrintBtnClick();
    void VerwerfenClick();
    void TTFGEinstellen();
    void RasterVerlassen();
    void Layout();

    bool Aktiv = false;
    double Raster() const;
    void SetRaster(double raster);
    platform::TCurveChart* AktChart = nullptr;

    // The curves of the last recompute in order of computation (curve ID, curve).
    const std::vector<std::pair<std::string, std::unique_ptr<TUSCARKurve>>>& Kurven() const { return FKurven; }
    const TUSCARSummen& Summen() const { return FSummen; }
    const TUSCARTabelle& Tabelle() const { return FTabelle; }
    // The table with its columns in the order the grid shows them (the operator can move them);
    // the export and the report take it so.
    TUSCARTabelle GezeigteTabelle() const;
    const std::vector<std::string>& Auftraege() const { return FAuftraege; }
    const std::string& MerkmalePfad() const { return FMerkmalePfad; }
    const std::string& ChartsPfad() const { return FChartsPfad; }
    TAchsenSetups& Setups() const { return *FSetups; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool SchussKopieren(bool nurGueltig);
    void KurvenLeeren();
    void KurveZeichnen(TUSCARKurve& kurve);
    void MarkerZeichnen(const TUSCARMarker& marker);
    void LegendeFuellen(platform::TCurveChart& chart, QListWidget& liste);
    std::vector<TUSCARMerkmalZeile> MerkmalZeilen();
    std::vector<const TUSCARKurve*> KurvenZeiger() const;
    QColor Farbe(const std::string& schluessel) const;
    std::string Einheit() const;

    std::unique_ptr<Ui::TFrAuswertenUSCAR> FUi;
    TAchsenSetups* FSetups = nullptr;
    TZiehenAblegen* FZiehen = nullptr;
    TSchussPtr FArbeitsSchuss;
    std::vector<std::pair<std::string, std::unique_ptr<TUSCARKurve>>> FKurven;
    TUSCARSummen FSummen;
    TUSCARTabelle FTabelle {0, 0};
    std::vector<std::string> FAuftraege;
    std::map<std::string, std::int32_t> FFarben;
    std::string FLetzterRaster;
    std::string FMerkmalePfad;
    std::string FChartsPfad;
    bool FSpaltenManuell = false;
    bool FRechnet = false; // a recompute runs (its own posts start none)
    QTimer FMerkmaleTimer; // a characteristic was posted or deleted
    std::vector<std::unique_ptr<vxlib::TReportDataSetLink>> FReportLinks;
};

extern QPointer<TFrAuswertenUSCAR> FrAuswertenUSCAR;

} // namespace prv
