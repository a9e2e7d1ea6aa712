#pragma once
// Pieces the free and the USCAR evaluation screens share: dragging rows between their grids,
// edits and charts; the axis-setup family of a screen (pick edit, its popup menu and the charts
// stored under their chart names); the choice of a report template.
#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

class QComboBox;
class QMenu;
class QWidget;

namespace platform {
class TCurveChart;
class TCurveSeries;
class TDataSet;
class TDBGrid;
class TGridView;
class TStringGrid;
} // namespace platform

namespace prv {

// Drag and drop inside one screen. A source starts a drag naming itself once the mouse moves
// with the left button down; a target accepts drags whose source it allows and hands the drop
// to OnAblegen(source, target). A target takes the drops on all of its area: also on its
// children that take no drops themselves (a grid's rows, its footer and fixed columns).
// The drag carries the source's name in this MIME format.
extern const char* const ZiehFormat;
class TZiehenAblegen : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // `widget` receives the mouse (a grid's viewport, an edit, a chart).
    void Quelle(QWidget* widget, const std::string& name);
    void Ziel(QWidget* widget, const std::string& name);
    // Starts a drag from the source at once (a value-grid header click).
    void Starten(const std::string& quelle);

    std::function<bool(const std::string& quelle, const std::string& ziel)> Erlaubt;
    std::function<void(const std::string& quelle, const std::string& ziel)> OnAblegen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TEintrag {
        QPointer<QWidget> Widget;
        std::string Name;
        bool Quelle = false;
    };
    const TEintrag* Finde(QObject* widget, bool quelle) const;

    std::vector<TEintrag> FEintraege;
    QPoint FStart;
    bool FGedrueckt = false;
};

// The axis setups of one screen: the names of AxisSetupListe in the pick edit, the current
// name under the screen's settings key (section Programm), and the screen's charts, each stored
// under its chart name. Failures while loading or saving are swallowed.
class TAchsenSetups : public QObject {
    Q_OBJECT
public:
    struct TChartEintrag {
        std::string Name; // "Druck", "Strom" ...
        platform::TCurveChart* Chart = nullptr;
    };

    // The popup's items get the object names <prefix>SetupUeberschreiben,
    // <prefix>SetupSpeichernUnter and <prefix>Setuploeschen.
    TAchsenSetups(QComboBox& pick, std::string schluessel, std::vector<TChartEintrag> charts,
        const std::string& menuePrefix, QObject* parent = nullptr);

    std::string SetupName;
    QMenu* Menue() const { return FMenue; }

    // The pick edit from the list.
    void PickFuellen();
    // Selects the first item equal to the name (ignoring case) and loads it.
    void Waehlen(const std::string& name);
    void SetupLaden(const std::string& name);
    // False when the name was refused (and said so).
    bool SetupSpeichern(const std::string& name);
    // The three menu commands.
    void Ueberschreiben();
    void SpeichernUnter();
    void Loeschen();

    // Runs after every save under a non-empty name (the USCAR screen writes its extra keys).
    std::function<void()> NachSpeichern;

private:
    QComboBox& FPick;
    std::string FSchluessel;
    std::vector<TChartEintrag> FCharts;
    QMenu* FMenue = nullptr;
};

// Chooses a report template (caption, initial folder, preset file, filter such as
// "Reports (PRV_AuswertungFrei*.fr3)"); "" when cancelled. The GUI's file dialog unless a test
// installs its own.
using TReportWahl = std::function<std::string(
    const std::string& caption, const std::string& ordner, const std::string& datei, const std::string& filter)>;
extern TReportWahl ReportWahlHook;
std::string WaehleReport(
    const std::string& caption, const std::string& ordner, const std::string& datei, const std::string& filter);

// Chooses the file to save under (caption, initial folder, preset name); "" when cancelled.
using TSpeicherWahl
    = std::function<std::string(const std::string& caption, const std::string& ordner, const std::string& datei)>;
extern TSpeicherWahl SpeicherWahlHook;
std::string WaehleSpeicherDatei(const std::string& caption, const std::string& ordner, const std::string& datei);

class TDMPRV;

// The order table of the free and USCAR screens: only orders with tested shots, filtered while
// the screen is entered; the shot and value tables and `weitere` are opened with it. An error
// is shown.
void AuftraegeOeffnen(TDMPRV& dm, std::initializer_list<platform::TDataSet*> weitere);
// Closes the order table and sets its filter back to the order list's.
void AuftraegeSchliessen(TDMPRV& dm);
// Copies the current shot of the current order into frei_zuendungen under its free ID
// ("A17_0003"); a row that cannot be posted (a shot collected already) is cancelled silently.
bool FreiSchussKopieren(TDMPRV& dm);
// The columns of the order grid and of the order's shot grid.
void AuftragsGridsEinrichten(platform::TDBGrid& auftraege, platform::TDBGrid& zuendungen);
// Hides the columns of those fields (a stored layout may have shown them).
void SpaltenVerbergen(platform::TGridView& grid, std::initializer_list<const char*> felder);
// The rows of a value grid as low as their text allows, 21 pixels at least (two-line rows keep
// their own height), so that a small screen shows more of them.
void KompakteZeilen(platform::TGridView& grid);

// The height the grid takes to show its header, `zeilen` of its rows (the first ones, in their
// heights; the default height for rows it does not have) and its whole footer, with the
// horizontal scroll bar: the least height of a value grid, whose footer must never be cut.
int GridHoehe(const platform::TGridView& grid, int zeilen);

// Empties the cells (0,0), (1,0), (0,1) and (1,1).
void ErsteZellenLeeren(platform::TStringGrid& grid);

// The series of one shot on a chart: those titled with the shot's ID ("3" in the order
// evaluation, "A17_0003" in the free one) and one of the endings "_P1", "_P2", "_U", "_I", "_R"
// and "_E", compared whole (without regard to case). A series whose title only begins so (the
// map lines "3_Grenzen_OT", shot 2 of an order "A17_0003") is another's, and so are the
// screen's own lines in `andere` (its map lines) whatever their titles.
std::vector<platform::TCurveSeries*> SchussSerien(const platform::TCurveChart& chart, const std::string& id,
    const std::vector<const platform::TCurveSeries*>& andere);

// The head of the free and the USCAR evaluation's reports: the orders of the collected shots
// (frei_zuendungen), their test plans and the days their shots were fired, as the report
// variables Auswertung.Auftraege, Auswertung.Pruefplaene and Auswertung.Pruefdatum.
void ReportKopfSetzen(TDMPRV& dm);

// The grid layout file of the screens.
std::string GridLayoutDatei();

// Loads the grid's layout from the file; a grid the file holds none for (a fresh station)
// gets columns as wide as their titles and values.
void GridLayoutLaden(platform::TGridView& grid, const std::string& datei);

} // namespace prv
