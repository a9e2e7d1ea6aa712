/*
 * Shows the shots collected in frei_zuendungen as curves and as characteristic values. Each shot
 * is loaded, its channels smoothed and its resistance and energy curves computed, then drawn into
 * five charts: the pressure chart sits in the big panel and the other four in small panels, and a
 * double click swaps any of them into the big panel. Berechnen evaluates every formula in
 * frei_merkmale per shot, stores the results in frei_messwerte and fills the value grid from them.
 * The drag-and-drop drops, buttons and smoothing controls change shots, characteristics or options
 * and then end in Berechnen or AllesNeuBerechnen. Anzeigen must run first: it sets Aktiv, which
 * most handlers test, binds the grids and places the charts; Verlassen stores the layouts and
 * clears that state again. State shared between the methods: the sorted list of drawn shot IDs,
 * the working shot, the per-channel smoothing widths and the four map series slots.
 */
#include "app/evaluation/uFrAuswertenfrei.h"

#include "ui_uFrAuswertenfrei.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uREKurven.h"
#include "app/core/uUSCARKurve.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "app/evaluation/uChartEditor.h"
#include "app/evaluation/uFreiAuswertung.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/VXLib_Rechnen.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Chart.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/SplitterLayout.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

namespace prv {

// Set by the constructor and cleared by the destructor only while it still points at this frame;
// being a QPointer, it also becomes null on its own when the frame is destroyed.
QPointer<TFrAuswertenfrei> FrAuswertenfrei;

namespace {

// The least size of a small chart's panel.
constexpr int MinKleinChartHoehe = 80;
// With the four small charts stacked, the top panel's least height is 4 * 80 = 320 pixels.
constexpr int MinKleinChartBreite = 220;

// Rot draws every series except the second pressure channel, which is drawn in Blau.
const QColor Rot(255, 0, 0);
const QColor Blau(0, 0, 255);
const QColor Gelb(255, 255, 0);

// Dereferences DMPRV without a check; entry points that may run without the data module test DMPRV
// themselves first.
TDMPRV& DM() { return *DMPRV; }

std::string FeldText(platform::TDataSet& ds, const char* feld) { return ds.FieldByName(feld).AsString(); }

// Used both for the first placement and for swapping charts; the panel must already have a layout,
// because the chart is added to it.
void HaengeEin(QWidget* panel, QWidget* chart)
{
    chart->setParent(panel);
    panel->layout()->addWidget(chart);
    chart->show();
}

} // namespace

TFrAuswertenfrei::TFrAuswertenfrei(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrAuswertenfrei>())
{
    // Must come first: every FUi member used below is created here.
    FUi->setupUi(this);
    FrAuswertenfrei = this;

    FGrid = new TAuswertungsGrid(*FUi->mmgrid, TAuswertungsGrid::TArt::Frei, this);
    // The pick list selects an axis setup stored under the key "AuswertungFreiAxissetup"; Anzeigen
    // reads the same key to choose the starting setup. Each name maps to the chart it configures.
    FSetups = new TAchsenSetups(*FUi->PickSetup, "AuswertungFreiAxissetup",
        {{"Druck", FUi->ChDruck_frei}, {"Spannung", FUi->ChSPannung_Frei}, {"Strom", FUi->ChStrom_Frei},
            {"Energie", FUi->ChEnergie_Frei}, {"Widerstand", FUi->ChWiderstand_Frei}},
        "Frei", this);

    FUi->ChDruck_frei->SetTitle("Druckkurve");
    FUi->ChStrom_Frei->SetTitle("Stromkurve");
    FUi->ChSPannung_Frei->SetTitle("Spannungskurve");
    FUi->ChEnergie_Frei->SetTitle("Energiekurve");
    FUi->ChWiderstand_Frei->SetTitle("Widerstandskurve");
    // The printed pressure chart has its legend beside the plot, wherever the chart stands.
    vxlib::RegisterReportDrawing("ChDruck_frei", [this](double breiteMm, double hoeheMm) {
        platform::TCurveChart& chart = *FUi->ChDruck_frei;
        // The chart's legend state is saved here and restored after rendering, so printing leaves
        // the screen's legend as it was.
        const bool legende = chart.LegendVisible();
        const int links = chart.LegendLeft();
        chart.SetLegendVisible(true);
        chart.SetLegendLeft(LegendenPos);
        chart.FitAutomaticAxes();
        QImage bild = vxlib::PrintedChart(chart, breiteMm, hoeheMm);
        chart.SetLegendVisible(legende);
        chart.SetLegendLeft(links);
        return bild;
    });
    // The peak and the map lines above it stay inside the plot.
    FUi->ChDruck_frei->LeftAxis().SetHeadroom(0.05);

    // Strong focus lets a chart receive key presses, which eventFilter passes on only for the big
    // chart. Mouse moves drive the readout only on the big chart, and a double click on a small
    // chart swaps it into the big panel.
    for (platform::TCurveChart* chart : Charts()) {
        chart->SetLegendCheckBoxes(true);
        chart->setContextMenuPolicy(Qt::NoContextMenu);
        chart->setFocusPolicy(Qt::StrongFocus);
        chart->installEventFilter(this);
        connect(chart, &QCustomPlot::mouseDoubleClick, this, [this, chart] { ChDblClick(chart); });
        connect(chart, &platform::TCurveChart::MouseMoved, this, [this, chart](QPoint p) {
            if (chart == GrossChart)
                ChartMausBewegt(p);
        });
    }
    // The two readout labels start on the pressure chart and hidden; GrossChartKonfigurieren moves
    // them onto whichever chart is big and sets their visibility.
    for (QLabel** label : {&FMousex, &FMousey}) {
        *label = new QLabel(FUi->ChDruck_frei);
        (*label)->setObjectName(label == &FMousex ? "Mousex" : "Mousey");
        (*label)->setStyleSheet("background-color: grey; color: yellow; font-family: Arial;");
        (*label)->hide();
    }

    FUi->FreiZuendungen_->setStyleSheet("QTableView { background-color: yellow; }");
    FUi->mmgrid->SetSectionName("Frei_mmgrid");
    KompakteZeilen(*FUi->mmgrid);
    FUi->Auftraege_->SetSectionName("Frei_Auftraege");
    FUi->PAZuendungen_->SetSectionName("Frei_Pazuendungen");
    FUi->Kennfelder_->SetSectionName("Frei_Kennfelder");
    FUi->FormelGrid->SetSectionName("Frei_formelgrid");
    FUi->FreiZuendungen_->SetSectionName("Freizuendungen");
    AuftragsGridsEinrichten(*FUi->Auftraege_, *FUi->PAZuendungen_);
    FUi->Kennfelder_->SetColumns({{"Title", "Kennfeld"}, {"Daten"}});
    FUi->FormelGrid->SetColumns({{"Merkmalbez"}, {"Formel"}, {"Messgroesse", "Einheit"}});
    FUi->FreiZuendungen_->SetColumns({{"SchussID"}});
    // The one column of shot names takes the grid's width: the names are long.
    FUi->FreiZuendungen_->Table()->horizontalHeader()->setStretchLastSection(true);
    // These three grids accept no typing; shots, characteristics and maps change only through the
    // drop handlers wired below.
    for (platform::TDBGrid* grid : {FUi->Kennfelder_, FUi->FormelGrid, FUi->FreiZuendungen_})
        grid->DataModel().SetReadOnly(true);

    // Drag and drop between the grids, the map edits and the pressure chart.
    FZiehen = new TZiehenAblegen(this);
    // The names given to Quelle and Ziel are the exact strings that AblegenErlaubt and Ablegen
    // compare; a name that differs here would never match a rule.
    FZiehen->Quelle(FUi->Auftraege_->Table()->viewport(), "Auftraege_");
    FZiehen->Quelle(FUi->PAZuendungen_->Table()->viewport(), "PAZuendungen_");
    FZiehen->Quelle(FUi->Kennfelder_->Table()->viewport(), "Kennfelder_");
    FZiehen->Quelle(FUi->FormelGrid->Table()->viewport(), "FormelGrid");
    FZiehen->Quelle(FUi->FreiZuendungen_->Table()->viewport(), "FreiZuendungen_");
    FZiehen->Quelle(FUi->EdKennfeld1, "EdKennfeld1");
    FZiehen->Quelle(FUi->EDKennfeld2, "EDKennfeld2");
    FZiehen->Quelle(FUi->mmgrid->Table()->horizontalHeader(), "mmgrid");
    FZiehen->Ziel(FUi->ChDruck_frei, "ChDruck_frei");
    FZiehen->Ziel(FUi->FreiZuendungen_->Table()->viewport(), "FreiZuendungen_");
    FZiehen->Ziel(FUi->PAZuendungen_->Table()->viewport(), "PAZuendungen_");
    // A formula is dropped anywhere on the value grid: its rows, its footer, its empty room.
    FZiehen->Ziel(FUi->mmgrid, "mmgrid");
    FZiehen->Ziel(FUi->FormelGrid->Table()->viewport(), "FormelGrid");
    FZiehen->Ziel(FUi->EdKennfeld1, "EdKennfeld1");
    FZiehen->Ziel(FUi->EDKennfeld2, "EDKennfeld2");
    FZiehen->Ziel(FUi->Kennfelder_->Table()->viewport(), "Kennfelder_");
    // The same static rule table is used before a drop is offered and again inside Ablegen.
    FZiehen->Erlaubt = &TFrAuswertenfrei::AblegenErlaubt;
    FZiehen->OnAblegen = [this](const std::string& quelle, const std::string& ziel) { Ablegen(quelle, ziel); };
    // A header click remembers the characteristic and starts dragging it at once; any other
    // cell forgets it.
    connect(FUi->mmgrid->Table()->horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int spalte) {
        // Row 0 of the value grid holds the column headers. The pressed column's header is kept
        // for MerkmalEntfernen, and dragging starts only from a characteristic column with a
        // non-empty header.
        GemerkterKopf = FUi->mmgrid->Cells().Cells(spalte, 0);
        if (spalte >= Grid().ErsteMerkmalSpalte() && !GemerkterKopf.empty())
            FZiehen->Starten("mmgrid");
    });
    // Pressing a body cell forgets the header, so a later drop onto FormelGrid removes nothing.
    connect(FUi->mmgrid->Table(), &QAbstractItemView::pressed, this, [this] { GemerkterKopf.clear(); });

    connect(FUi->Verwerfen, &QToolButton::clicked, this, [this] { VerwerfenClick(); });
    connect(FUi->PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(FUi->usecross, &QToolButton::clicked, this, [this] { usecrossClick(); });
    connect(FUi->anpassenbtn, &QToolButton::clicked, this, [this] {
        if (Aktiv && GrossChart != nullptr)
            ChartBearbeiten(*GrossChart, this);
    });
    // Switching the TTFG shift moves every curve, and KurvenZeichnen skips shots it has already
    // drawn, so the charts must be cleared and fully redrawn rather than just recomputed.
    connect(FUi->useTTFG, &QCheckBox::clicked, this, [this] {
        if (Aktiv)
            AllesNeuBerechnen();
    });
    // The timer delays a smoothing change: RundenGeaendert restarts it on each change, so a burst
    // of spin-box steps leads to one recompute after 500 ms of quiet. It repeats, so
    // RundenTimerTimer stops it first.
    RundenTimer.setInterval(500);
    RundenTimer.setSingleShot(false);
    connect(&RundenTimer, &QTimer::timeout, this, [this] { RundenTimerTimer(); });
    connect(FUi->runden, &QSpinBox::valueChanged, this, [this] { RundenGeaendert(); });
    for (QCheckBox* box : {FUi->chRunden1, FUi->chrunden2, FUi->chrunden3, FUi->chrunden4})
        connect(box, &QCheckBox::clicked, this, [this] { RundenGeaendert(); });
    // Every change of a map title redraws the map series at once.
    for (QLineEdit* edit : {FUi->EdKennfeld1, FUi->EDKennfeld2})
        connect(edit, &QLineEdit::textChanged, this, [this] { KennfelderZeigen(); });
    // A resize of the chart panel reaches eventFilter, which lays out the four small panels again.
    FUi->chartpanel->installEventFilter(this);
    connect(FUi->Splitter1, &QSplitter::splitterMoved, this, [this] { LayoutPanels(); });
    connect(FUi->RightSplitter, &QSplitter::splitterMoved, this, [this] { LayoutPanels(); });
    // The tool bar wraps on a narrow screen; the splitters can be seen and grabbed, and the
    // charts keep a readable size.
    platform::MakeFlow(*FUi->ToolBar1);
    for (QSplitter* splitter : Splitter())
        platform::PrepareSplitter(*splitter);
    // 4 * 80 pixels, one least-height slot for each small chart.
    FUi->Toppanel->setMinimumHeight(4 * MinKleinChartHoehe);
    FUi->chartpanel->setMinimumWidth(MinKleinChartBreite);
    FUi->Grosspanel->setMinimumWidth(MinKleinChartBreite);
    FUi->mmgrid->setMinimumHeight(100);
    // The frame stays hidden until Anzeigen shows it through MainShowframe.
    hide();
}

TFrAuswertenfrei::~TFrAuswertenfrei()
{
    RundenTimer.stop();
    // Replaces the drawing registered under "ChDruck_frei" with an empty one, so the lambda that
    // captures this frame is not kept under that name.
    vxlib::RegisterReportDrawing("ChDruck_frei", {});
    // Another frame may have taken the global pointer meanwhile; it is cleared only while it still
    // names this one.
    if (FrAuswertenfrei == this)
        FrAuswertenfrei = nullptr;
}

std::vector<QSplitter*> TFrAuswertenfrei::Splitter() const
{
    return {FUi->Splitter1, FUi->LeftSplitter, FUi->RightSplitter};
}

std::vector<platform::TCurveChart*> TFrAuswertenfrei::Charts() const
{
    return {FUi->ChDruck_frei, FUi->ChStrom_Frei, FUi->ChSPannung_Frei, FUi->ChEnergie_Frei, FUi->ChWiderstand_Frei};
}

// --- Entering and leaving

void TFrAuswertenfrei::Anzeigen(const std::string& auftragsID)
{
    // Without the data module nothing happens, not even showing the screen.
    if (DMPRV == nullptr)
        return;
    // Each entry starts from a fresh working shot and an empty list of drawn shots, so every
    // collected shot is drawn again.
    FArbeitsSchuss = std::make_shared<TSchuss>();
    GezeichneteSchuesse.clear();
    USCARkPa = false;
    FKennfeldLaeuft = false;
    Grid().SpaltenManuell = false;
    MainShowframe(this, "freie Auswertung");

    FSetups->PickFuellen();
    // The legend's left position comes from the ini file, 800 by default, and never goes below 0.
    LegendenPos = std::max(0, vxlib::IniReadInteger("Programm", "LegendenPos", 800));
    FSetups->Waehlen(vxlib::IniReadString("Programm", "AuswertungFreiAxissetup", "Standard"));

    GridsBinden();
    // The layouts are loaded after the grids are bound, and columns are hidden after that, so
    // these columns stay hidden whatever a stored layout says.
    for (platform::TDBGrid* grid :
        {FUi->Auftraege_, FUi->PAZuendungen_, FUi->Kennfelder_, FUi->FormelGrid, FUi->FreiZuendungen_})
        GridLayoutLaden(*grid, GridLayoutDatei());
    SpaltenVerbergen(*FUi->Auftraege_, {"ErstePruefung", "LetztePruefung", "Object"});
    SpaltenVerbergen(*FUi->Kennfelder_, {"Daten"});

    // Smoothing starts at width 1 on all four channels with every box unchecked. The spin box's
    // signals are blocked so that setting its range and value starts no RundenTimer; its upper
    // bound is RundenMax, but at least 1.
    Runden = {1, 1, 1, 1};
    for (QCheckBox* box : {FUi->chRunden1, FUi->chrunden2, FUi->chrunden3, FUi->chrunden4})
        box->setChecked(false);
    FUi->runden->blockSignals(true);
    FUi->runden->setRange(1, std::max(1, RundenMax));
    FUi->runden->setValue(1);
    FUi->runden->blockSignals(false);
    // Set before the layout and chart calls below, which do nothing while the screen is inactive.
    Aktiv = true;
    FUi->EdKennfeld1->clear();
    FUi->EDKennfeld2->clear();
    // Without stored sizes the splitters get a 300/700 and a 700/300 split; LeftSplitter keeps its
    // own sizes when none are stored.
    if (!platform::LoadSplitterSizes(*FUi->Splitter1, GridLayoutDatei()))
        FUi->Splitter1->setSizes({300, 700});
    if (!platform::LoadSplitterSizes(*FUi->RightSplitter, GridLayoutDatei()))
        FUi->RightSplitter->setSizes({700, 300});
    platform::LoadSplitterSizes(*FUi->LeftSplitter, GridLayoutDatei());
    LayoutPanels();

    TabellenOeffnen();

    // Every chart back in its own place, whatever an exchange left before.
    const std::pair<QWidget*, platform::TCurveChart*> plaetze[] = {{FUi->p1, FUi->ChStrom_Frei},
        {FUi->p2, FUi->ChSPannung_Frei}, {FUi->p3, FUi->ChEnergie_Frei}, {FUi->p4, FUi->ChWiderstand_Frei}};
    // Small charts show no legend and allow neither panning nor zooming; only the big chart gets
    // those.
    for (const auto& [panel, chart] : plaetze) {
        chart->SetLegendVisible(false);
        chart->SetPanEnabled(false);
        chart->SetZoomEnabled(false);
        HaengeEin(panel, chart);
    }
    HaengeEin(FUi->Grosspanel, FUi->ChDruck_frei);
    GrossChart = FUi->ChDruck_frei;
    GrossChart->SetLegendVisible(true);
    GrossChart->SetLegendLeft(LegendenPos);
    GrossChartKonfigurieren();

    // An order hands its shots over in place of those collected; an ID that names no order
    // leaves them.
    if (!auftragsID.empty() && DM().PA_.Locate("PruefauftragsID", platform::Variant(auftragsID), {})) {
        DM().DeleteFreiData("", "");
        AuftragUebernehmen();
    }
    vxlib::DelayMs(100);
    Berechnen();
}

void TFrAuswertenfrei::GridsBinden()
{
    TDMPRV& dm = DM();
    FUi->Auftraege_->SetDataSource(&dm.DSPA);
    FUi->PAZuendungen_->SetDataSource(&dm.DSPA_Zuendungen);
    FUi->Kennfelder_->SetDataSource(&dm.dskf);
    FUi->FormelGrid->SetDataSource(&dm.dsfo);
    FUi->FreiZuendungen_->SetDataSource(&dm.DSFreizuendungen);
    // The report links are recreated on each entry for the three free data sets; Verlassen drops
    // them again.
    FReportLinks.clear();
    for (platform::TDataSet* ds :
        std::initializer_list<platform::TDataSet*> {&dm.frei_zuendungen, &dm.frei_messwerte, &dm.frei_merkmale})
        FReportLinks.push_back(std::make_unique<vxlib::TReportDataSetLink>(*ds, vxlib::TReportOwnerKind::Form));
}

void TFrAuswertenfrei::TabellenOeffnen()
{
    TDMPRV& dm = DM();
    AuftraegeOeffnen(dm, {&dm.KF, &dm.frei_zuendungen, &dm.frei_messwerte, &dm.frei_merkmale, &dm.Fo});
}

void TFrAuswertenfrei::Verlassen()
{
    // Stopped so that a pending smoothing change does not recompute after leaving;
    // RundenTimerTimer also tests Aktiv.
    RundenTimer.stop();
    // Layouts and splitter sizes are stored only while the data module exists.
    if (DMPRV != nullptr) {
        for (platform::TGridView* grid : std::initializer_list<platform::TGridView*> {FUi->Auftraege_,
                 FUi->PAZuendungen_, FUi->Kennfelder_, FUi->FormelGrid, FUi->FreiZuendungen_})
            grid->StoreLayout(GridLayoutDatei());
        for (QSplitter* splitter : Splitter())
            platform::StoreSplitterSizes(*splitter, GridLayoutDatei());
    }
    FArbeitsSchuss.reset();
    // Aktiv is cleared before the tables close and the charts empty, so no handler works on
    // half-closed data.
    Aktiv = false;
    if (DMPRV != nullptr)
        AuftraegeSchliessen(DM());
    ChartsLeeren();
    GezeichneteSchuesse.clear();
    GrossChart = nullptr;
    FReportLinks.clear();
    hide();
}

// --- Recompute

void TFrAuswertenfrei::Berechnen()
{
    if (!Aktiv || DMPRV == nullptr)
        return;
    TDMPRV& dm = DM();
    MainStatusanzeige("");
    dm.DeleteFreiMesswerte("");
    FUi->EdKennfeld1->clear();
    FUi->EDKennfeld2->clear();
    // Declared outside the loop so that the final status names the last shot handled; it stays
    // empty when there are no shots. With shots A and B both loaded, the status reads "B Daten
    // geladen und berechnet".
    std::string id;
    // Shots whose curves cannot be read are neither drawn nor evaluated: values computed from
    // missing curves (0) would go into the statistics as measured.
    std::string nichtGeladen;
    std::size_t anzahlNichtGeladen = 0;
    try {
        platform::TDataSet& fz = dm.frei_zuendungen;
        platform::TDataSet& fm = dm.frei_merkmale;
        if (!fz.Active())
            fz.Open();
        if (!fm.Active())
            fm.Open();
        // For each shot: load it, skip it if it is missing or incomplete, otherwise copy it into
        // the working shot, smooth it and compute R/E, draw it (unless already drawn), then
        // evaluate and store every characteristic formula for it.
        for (fz.First(); !fz.Eof(); fz.Next()) {
            id = FeldText(fz, "SchussID");
            bool unvollstaendig = false;
            const TSchussPtr geladen = dm.LoadFreiSchuss(id, unvollstaendig);
            if (!geladen || unvollstaendig) {
                MainStatusanzeige(id + " konnte nicht geladen werden");
                // Gathers the failed IDs as a comma list; with shots A and C failing it becomes
                // "A, C" and the count is 2.
                nichtGeladen += (nichtGeladen.empty() ? "" : ", ") + id;
                ++anzahlNichtGeladen;
                continue;
            }
            FArbeitsSchuss->Assign(*geladen);
            SchussAufbereiten(*FArbeitsSchuss);
            KurvenZeichnen(*FArbeitsSchuss, id);
            // The working shot becomes AktSchuss before the formulas of this shot are evaluated.
            AktSchuss = FArbeitsSchuss;
            for (fm.First(); !fm.Eof(); fm.Next()) {
                std::string formel = FeldText(fm, "Formel");
                double wert = 0;
                const bool ok = vxlib::EvaluateFormula(formel, wert, false);
                if (!ok)
                    MainStatusanzeige("Merkmal konnte nicht berechnet werden");
                // frei_merkmale is positioned on the formula just evaluated, and
                // MesswerteSpeichern takes the characteristic's name and unit from that record. A
                // failed formula removes any value stored earlier for this shot.
                MesswerteSpeichern(id, ok, wert);
            }
        }
    } catch (const std::exception&) {
        // the values computed so far are shown
    }
    StatistikAnzeigen();
    KennfelderZeigen();
    if (anzahlNichtGeladen == 0) {
        MainStatusanzeige(id + " Daten geladen und berechnet");
        return;
    }
    // With failures the message built by NichtGeladenText is logged, shown in the status line and
    // raised as an error box.
    const std::string meldung = NichtGeladenText(anzahlNichtGeladen, nichtGeladen);
    vxlib::Log("ErrInfo", "freie Auswertung: nicht geladen: " + nichtGeladen);
    MainStatusanzeige(meldung);
    vxlib::MsgError(meldung);
}

void TFrAuswertenfrei::MesswerteSpeichern(const std::string& id, bool ok, double wert)
{
    TDMPRV& dm = DM();
    platform::TDataSet& mw = dm.frei_messwerte;
    const std::string bez = FeldText(dm.frei_merkmale, "Merkmalbez");
    try {
        // A value is identified by the pair of shot ID and characteristic name, so each shot has
        // at most one value per characteristic; the value is updated in place when one already
        // exists.
        const bool da = mw.Locate(
            "SCHUSSID;MERKMALBEZ", platform::VarArrayOf({platform::Variant(id), platform::Variant(bez)}), {});
        if (!ok) {
            if (da)
                mw.Delete();
            return;
        }
        if (da)
            mw.Edit();
        else
            mw.Append();
        mw.FieldByName("SchussID").SetAsString(id);
        mw.FieldByName("Merkmalbez").SetAsString(bez);
        const std::string einheit = FeldText(dm.frei_merkmale, "Messgroesse");
        mw.FieldByName("Einheit").SetAsString(einheit);
        // Stored as the grid shows it, rounded to the unit's decimals, so that the report
        // prints and counts the same values; a value that does not exist (a curve function
        // found no such point) as no value.
        if (std::isfinite(wert))
            mw.FieldByName("Wert").SetAsString(vxlib::FloatToStrDecimals(EinheitNachkommastellen(einheit), wert));
        else
            mw.FieldByName("Wert").Clear();
        mw.Post();
    } catch (const std::exception&) {
        // A failure during editing cancels the pending record, so frei_messwerte is not left in
        // edit or insert state.
        if (mw.State() == platform::dsEdit || mw.State() == platform::dsInsert)
            mw.Cancel();
    }
}

void TFrAuswertenfrei::SchussAufbereiten(TSchuss& schuss) const
{
    // A shot without a pulse duration takes its longest time, which then ends the time window of
    // the R/E computation.
    if (schuss.Impulsdauer == 0)
        schuss.Impulsdauer = schuss.LaengsteZeit;
    // Channels 1 to 4 map onto Runden[0] to Runden[3]; for example, channel 3 is smoothed with
    // Runden[2]. Inactive or empty channels are skipped.
    for (int n = 1; n <= 4; ++n) {
        TSchussKanal& k = schuss.Kanal(n);
        if (!k.Aktiv || k.Anz <= 0)
            continue;
        const std::size_t anzahl = k.Count();
        // The values are cut or padded to the channel's count before smoothing, and Max takes what
        // GleitenderMittelwert returns.
        k.Wert.resize(anzahl);
        k.Max = GleitenderMittelwert(k.Wert, Runden[static_cast<std::size_t>(n - 1)]);
    }
    TREOptionen optionen;
    optionen.StromAnteil = WiderstandabProzStrom;
    optionen.Zeitfenster = true;
    optionen.FensterEnde = schuss.Impulsdauer;
    optionen.WiderstandHalten = true;
    BerechneREKurven(schuss, optionen);
}

void TFrAuswertenfrei::KurvenZeichnen(const TSchuss& schuss, const std::string& id)
{
    if (!Aktiv)
        return;
    // GezeichneteSchuesse is kept sorted by inserting at the lower bound. An ID already there
    // returns at once, so a recompute does not add a second set of series; ChartsLeeren empties
    // the list when everything must be drawn again.
    const auto pos = std::lower_bound(GezeichneteSchuesse.begin(), GezeichneteSchuesse.end(), id);
    if (pos != GezeichneteSchuesse.end() && *pos == id)
        return;
    GezeichneteSchuesse.insert(pos, id);

    // The pressure axis takes channel 1's unit, the current axis channel 4's and the voltage axis
    // channel 3's.
    FUi->ChDruck_frei->LeftAxis().SetTitle(schuss.Kanal(1).Einheit);
    FUi->ChStrom_Frei->LeftAxis().SetTitle(schuss.Kanal(4).Einheit);
    FUi->ChSPannung_Frei->LeftAxis().SetTitle(schuss.Kanal(3).Einheit);
    FUi->ChWiderstand_Frei->LeftAxis().SetTitle("Ohm");
    FUi->ChEnergie_Frei->LeftAxis().SetTitle("mJ");
    for (platform::TCurveChart* chart : Charts())
        chart->BottomAxis().SetTitle("ms");

    // With useTTFG checked, every time value is moved by the shot's TTFG. For example, with TTFG
    // 0.4, a sample at 1.0 ms is drawn at 0.6 ms.
    const double s = FUi->useTTFG->isChecked() ? schuss.TTFG : 0.0;
    const auto zeichne = [s](platform::TCurveChart& chart, const std::string& titel, const QColor& farbe,
                             const std::vector<float>& zeit, const std::vector<float>& wert) {
        // Only pairs present in both vectors are drawn: with 500 times and 498 values, 498 points.
        const std::size_t n = std::min(zeit.size(), wert.size());
        std::vector<double> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] = zeit[i] - s;
            y[i] = wert[i];
        }
        chart.AddSeries(titel, farbe).SetData(x, y);
    };
    // Both pressure channels go onto the pressure chart. The title suffix (_P1, _P2, _U, _I) is
    // what SchussEntfernen later matches a shot's series by.
    const struct {
        int Kanal;
        const char* Endung;
        platform::TCurveChart* Chart;
    } kanaele[] = {{1, "_P1", FUi->ChDruck_frei}, {2, "_P2", FUi->ChDruck_frei}, {3, "_U", FUi->ChSPannung_Frei},
        {4, "_I", FUi->ChStrom_Frei}};
    for (const auto& k : kanaele) {
        const TSchussKanal& kanal = schuss.Kanal(k.Kanal);
        if (kanal.Aktiv && kanal.Anz > 0)
            zeichne(*k.Chart, id + k.Endung, k.Kanal == 2 ? Blau : Rot, kanal.Zeit, kanal.Wert);
    }
    // Resistance and energy are drawn only when both voltage and current are active, since
    // SchussAufbereiten computes them from those two channels.
    if (schuss.Kanal(3).Aktiv && schuss.Kanal(4).Aktiv) {
        zeichne(*FUi->ChWiderstand_Frei, id + "_R", Rot, schuss.ZeitRE, schuss.Widerstand);
        zeichne(*FUi->ChEnergie_Frei, id + "_E", Rot, schuss.ZeitRE, schuss.Energie);
    }
    for (platform::TCurveChart* chart : Charts())
        chart->Redraw();
    // The map series are rebuilt after the shot's series are added.
    KennfelderZeigen();
}

void TFrAuswertenfrei::StatistikAnzeigen()
{
    if (DMPRV == nullptr)
        return;
    TDMPRV& dm = DM();
    std::vector<TGridMesswert> werte;
    try {
        for (platform::TDataSet* ds : std::initializer_list<platform::TDataSet*> {
                 &dm.frei_messwerte, &dm.frei_zuendungen, &dm.frei_merkmale})
            if (!ds->Active())
                ds->Open();
        // With no collected shots the grid is filled from an empty list, even if stale values
        // remain in frei_messwerte.
        if (!dm.frei_zuendungen.IsEmpty()) {
            platform::TDataSet& mw = dm.frei_messwerte;
            for (mw.First(); !mw.Eof(); mw.Next()) {
                TGridMesswert w;
                w.SchussID = FeldText(mw, "SchussID");
                w.Merkmalbez = FeldText(mw, "Merkmalbez");
                w.Einheit = FeldText(mw, "Einheit");
                const platform::TField& wert = mw.FieldByName("Wert");
                // A null value becomes infinity, which matches how MesswerteSpeichern stores a
                // non-finite result as null.
                w.Wert = wert.IsNull() ? std::numeric_limits<double>::infinity() : wert.AsFloat();
                werte.push_back(std::move(w));
            }
        }
    } catch (const std::exception&) {
        // the values read so far are shown
    }
    Grid().Fuellen(werte);
    platform::TStringGridModel& m = FUi->mmgrid->Cells();
    // The last four grid rows are shaded grey.
    for (int r = m.RowCount() - 4; r < m.RowCount(); ++r)
        for (int c = 0; c < m.ColCount(); ++c)
            m.SetCellColor(c, r, QColor(240, 240, 240));
    // The header, two shots and the footer always show; the charts give way on a small screen.
    FUi->mmgrid->setMinimumHeight(GridHoehe(*FUi->mmgrid, 2));
}

void TFrAuswertenfrei::AllesNeuBerechnen()
{
    // Clearing the charts also forgets which shots were drawn, so the following Berechnen draws
    // every shot anew with the current options.
    ChartsLeeren();
    ErsteZellenLeeren(*FUi->mmgrid);
    Berechnen();
}

void TFrAuswertenfrei::ChartsLeeren()
{
    GezeichneteSchuesse.clear();
    // RemoveSeriesFrom(0) also removes the map series, so their slots are reset here to keep no
    // pointers to removed series.
    FKennfeldSerien = {};
    for (platform::TCurveChart* chart : Charts()) {
        chart->RemoveSeriesFrom(0);
        chart->Redraw();
    }
    FUi->EdKennfeld1->clear();
    FUi->EDKennfeld2->clear();
    KennfelderZeigen();
}

// --- Taking shots over and removing them

void TFrAuswertenfrei::SchussUebernehmen()
{
    if (!Aktiv)
        return;
    TDMPRV& dm = DM();
    // Only the currently selected order shot is copied, and only if its Valid field is a true
    // word; Berechnen runs either way.
    if (!dm.PA_Zuendungen.IsEmpty() && vxlib::IsTrueWord(FeldText(dm.PA_Zuendungen, "Valid")))
        FreiSchussKopieren(dm);
    Berechnen();
}

void TFrAuswertenfrei::AuftragUebernehmen()
{
    if (!Aktiv)
        return;
    TDMPRV& dm = DM();
    platform::TDataSet& pz = dm.PA_Zuendungen;
    try {
        // Copies every valid shot of the current order; an exception stops the copying, and the
        // shots copied before it stay.
        for (pz.First(); !pz.Eof(); pz.Next())
            if (vxlib::IsTrueWord(FeldText(pz, "Valid")))
                FreiSchussKopieren(dm);
    } catch (const std::exception&) {
        // the shots copied so far stay
    }
    Berechnen();
}

void TFrAuswertenfrei::SchussEntfernen()
{
    if (!Aktiv)
        return;
    TDMPRV& dm = DM();
    if (dm.frei_zuendungen.IsEmpty())
        return;
    // The shot removed is the current record of the free shot list.
    const std::string id = FeldText(dm.frei_zuendungen, "SchussID");
    dm.DeleteFreiData(id, "");
    // The shot's own series by their whole titles: another shot's ID may begin with this one
    // ("A1_0001" and "A1_0001_0002", shot 2 of an order named A1_0001).
    for (platform::TCurveChart* chart : Charts()) {
        for (platform::TCurveSeries* s : SchussSerien(*chart, id, {FKennfeldSerien.begin(), FKennfeldSerien.end()}))
            chart->RemoveSeries(s);
        chart->Redraw();
    }
    const auto pos = std::find_if(GezeichneteSchuesse.begin(), GezeichneteSchuesse.end(),
        [&](const std::string& g) { return platform::SameText(g, id); });
    // The drawn-shot list is searched here ignoring case, and only the first match is erased.
    if (pos != GezeichneteSchuesse.end())
        GezeichneteSchuesse.erase(pos);
    Berechnen();
}

// --- Characteristics

void TFrAuswertenfrei::MerkmalHinzufuegen()
{
    if (!Aktiv)
        return;
    TDMPRV& dm = DM();
    platform::TDataSet& fm = dm.frei_merkmale;
    if (dm.Fo.IsEmpty())
        return;
    // Values are stored and shown by the characteristic's name: a second one of the same name
    // would take the first one's values and column.
    const std::string bez = FeldText(dm.Fo, "Merkmalbez");
    try {
        for (fm.First(); !fm.Eof(); fm.Next())
            if (const std::string vorher = FeldText(fm, "Merkmalbez"); FreiMerkmalGleich(vorher, bez)) {
                // The message names the stored spelling whenever the match found by
                // FreiMerkmalGleich is not written exactly like the new name.
                vxlib::Hinweis("Merkmal \"" + bez + "\" steht schon in der Auswertung"
                    + (vorher == bez ? std::string() : " (als \"" + vorher + "\")") + ".");
                return;
            }
        fm.Append();
        fm.FieldByName("Merkmalbez").SetAsString(bez);
        fm.FieldByName("Messgroesse").SetAsString(FeldText(dm.Fo, "Messgroesse"));
        fm.FieldByName("Formel").SetAsString(FeldText(dm.Fo, "Formel"));
        fm.Post();
    } catch (const std::exception&) {
        // A failed append is cancelled, and no recompute follows.
        if (fm.State() == platform::dsInsert)
            fm.Cancel();
        return;
    }
    Berechnen();
}

void TFrAuswertenfrei::MerkmalEntfernen(const std::string& kopf)
{
    if (!Aktiv || kopf.empty())
        return;
    TDMPRV& dm = DM();
    platform::TDataSet& fm = dm.frei_merkmale;
    // Every characteristic whose values stand in the column goes with it.
    std::vector<std::string> namen;
    // kopf is a column header built by MerkmalKopf from name and unit, so several characteristics
    // can share one column. All matching names are collected before any data is deleted, so the
    // walk over frei_merkmale ends before its records change.
    for (fm.First(); !fm.Eof(); fm.Next())
        if (MerkmalKopf(FeldText(fm, "Merkmalbez"), FeldText(fm, "Messgroesse")) == kopf)
            namen.push_back(FeldText(fm, "Merkmalbez"));
    if (namen.empty())
        return;
    for (const std::string& bez : namen)
        dm.DeleteFreiData("", bez);
    Berechnen();
}

// --- Drag and drop

bool TFrAuswertenfrei::AblegenErlaubt(const std::string& quelle, const std::string& ziel)
{
    // Shots go from the order grids onto the pressure chart or the free list, and free shots go
    // back onto the order shots to be removed. Formulas and value columns move between FormelGrid
    // and mmgrid, and maps between Kennfelder_ and the two title edits. For example, a drop of
    // PAZuendungen_ onto mmgrid is refused.
    if (ziel == "ChDruck_frei" || ziel == "FreiZuendungen_")
        return quelle == "PAZuendungen_" || quelle == "Auftraege_";
    if (ziel == "PAZuendungen_")
        return quelle == "FreiZuendungen_";
    if (ziel == "mmgrid")
        return quelle == "FormelGrid";
    if (ziel == "FormelGrid")
        return quelle == "mmgrid";
    if (ziel == "EdKennfeld1" || ziel == "EDKennfeld2")
        return quelle == "Kennfelder_";
    if (ziel == "Kennfelder_")
        return quelle == "EdKennfeld1" || quelle == "EDKennfeld2";
    return false;
}

void TFrAuswertenfrei::Ablegen(const std::string& quelle, const std::string& ziel)
{
    // Checked again here, because Ablegen is also public and can be called without the drag layer.
    if (!Aktiv || !AblegenErlaubt(quelle, ziel))
        return;
    if (ziel == "ChDruck_frei" || ziel == "FreiZuendungen_") {
        // A single order shot brings one shot; a whole order from Auftraege_ brings all its valid
        // shots.
        if (quelle == "PAZuendungen_")
            SchussUebernehmen();
        else
            AuftragUebernehmen();
    } else if (ziel == "PAZuendungen_") {
        SchussEntfernen();
    } else if (ziel == "mmgrid") {
        MerkmalHinzufuegen();
    } else if (ziel == "FormelGrid") {
        // Removes the characteristics of the header remembered when the drag started; an empty
        // header removes nothing.
        MerkmalEntfernen(GemerkterKopf);
    } else if (ziel == "Kennfelder_") {
        (quelle == "EdKennfeld1" ? FUi->EdKennfeld1 : FUi->EDKennfeld2)->clear();
    } else if (!DM().KF.IsEmpty()) {
        (ziel == "EdKennfeld1" ? FUi->EdKennfeld1 : FUi->EDKennfeld2)
            ->setText(platform::ToQString(FeldText(DM().KF, "Title")));
    }
}

// --- Maps

void TFrAuswertenfrei::KennfelderZeigen()
{
    // FKennfeldLaeuft keeps a nested call from running while this one rebuilds the series.
    if (FKennfeldLaeuft || DMPRV == nullptr)
        return;
    FKennfeldLaeuft = true;
    try {
        platform::TCurveChart& chart = *FUi->ChDruck_frei;
        // The four slots hold, for edit i, the upper line at 2*i and the lower line at 2*i+1. Old
        // map lines are removed before new ones are added, so a title change replaces its lines.
        for (platform::TCurveSeries*& s : FKennfeldSerien)
            if (s != nullptr) {
                chart.RemoveSeries(s);
                s = nullptr;
            }
        const QLineEdit* edits[] = {FUi->EdKennfeld1, FUi->EDKennfeld2};
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string titel = edits[i]->text().toStdString();
            if (titel.empty())
                continue;
            platform::TCurveSeries& ot = chart.AddSeries(titel + "_OT", Qt::black);
            platform::TCurveSeries& ut = chart.AddSeries(titel + "_UT", Qt::black);
            FKennfeldSerien[2 * i] = &ot;
            FKennfeldSerien[2 * i + 1] = &ut;
            // A map that does not load has its two empty series removed and its slots reset to
            // null.
            if (!DM().LoadKennfeld(titel, ot, ut)) {
                chart.RemoveSeries(&ot);
                chart.RemoveSeries(&ut);
                FKennfeldSerien[2 * i] = FKennfeldSerien[2 * i + 1] = nullptr;
            }
        }
        chart.Redraw();
    } catch (const std::exception&) {
        // a map that does not load is not drawn
    }
    // Cleared after the catch as well, so an exception does not leave map drawing blocked for
    // good.
    FKennfeldLaeuft = false;
}

// --- Commands

void TFrAuswertenfrei::VerwerfenClick()
{
    if (!Aktiv)
        return;
    // Discards every collected shot with its data, then redraws from nothing.
    DM().DeleteFreiData("", "");
    AllesNeuBerechnen();
}

void TFrAuswertenfrei::PrintBtnClick()
{
    if (!Aktiv)
        return;
    try {
        // The values are completed and the report header set before the template dialog, so a
        // report sees current data.
        DM().CompleteFreiMesswerte();
        ReportKopfSetzen(DM());
        const std::string datei = WaehleReport("Reportformular für freie Auswertung wählen", vxlib::ReportsPath,
            StdReportAuswertungFrei, "Reports (PRV_AuswertungFrei*.fr3)");
        // The preview starts only when a file was chosen and a template name is found for it.
        if (!datei.empty() && !vxlib::ReportTemplateName(datei).empty())
            vxlib::ReportPreview(datei);
    } catch (const std::exception&) {
        // printing never stops the screen
    }
}

void TFrAuswertenfrei::RundenGeaendert()
{
    if (Aktiv)
        RundenTimer.start();
}

void TFrAuswertenfrei::RundenTimerTimer()
{
    // The timer repeats, so it is stopped here to make each burst of changes count once.
    RundenTimer.stop();
    if (!Aktiv)
        return;
    // Takes a value still being typed into the spin box before it is read.
    FUi->runden->interpretText();
    const int n = std::max(1, FUi->runden->value());
    const QCheckBox* boxen[] = {FUi->chRunden1, FUi->chrunden2, FUi->chrunden3, FUi->chrunden4};
    std::array<int, 4> neu {};
    // Checked channels take the spin-box width and the others take 1. For example, a width of 5
    // with boxes 1 and 3 checked gives {5, 1, 5, 1}.
    for (std::size_t i = 0; i < 4; ++i)
        neu[i] = boxen[i]->isChecked() ? n : 1;
    // Unchanged widths skip the recompute. Changed widths need a full one, because already drawn
    // shots would otherwise keep their old curves.
    if (neu == Runden)
        return;
    Runden = neu;
    AllesNeuBerechnen();
}

// --- Layout and big chart

void TFrAuswertenfrei::LayoutPanels()
{
    if (!Aktiv)
        return;
    // Each small panel gets a quarter of the top panel's height and the chart panel's full width.
    // For example, a height of 400 gives panels at y = 1, 101, 201 and 301, each 100 pixels high.
    const int h = FUi->Toppanel->height() / 4;
    const int breite = FUi->chartpanel->width();
    QWidget* panels[] = {FUi->p1, FUi->p2, FUi->p3, FUi->p4};
    for (int i = 0; i < 4; ++i)
        panels[i]->setGeometry(0, i * h + 1, breite, h);
}

bool TFrAuswertenfrei::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->chartpanel && event->type() == QEvent::Resize)
        LayoutPanels();
    // Only key presses on the big chart are handled. A printable ASCII first character goes to
    // chartkeypress and is consumed; any other key passes on.
    if (event->type() == QEvent::KeyPress && watched == GrossChart && Aktiv) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty() && text[0].unicode() < 128) {
            chartkeypress(static_cast<char>(text[0].unicode()));
            return true;
        }
    }
    return TPRVFrame::eventFilter(watched, event);
}

void TFrAuswertenfrei::GrossChartKonfigurieren()
{
    if (!Aktiv || GrossChart == nullptr)
        return;
    // Zooming is not enabled here but on the first crosshair mouse move, through FErsteBewegung.
    GrossChart->SetPanEnabled(true);
    for (QLabel* label : {FMousex, FMousey}) {
        label->setParent(GrossChart);
        label->setVisible(Werkzeug.AnzeigeSichtbar());
    }
    FErsteBewegung = true;
    AblesungZeigen();
}

void TFrAuswertenfrei::ChDblClick(platform::TCurveChart* chart)
{
    if (!Aktiv || chart == nullptr || chart == GrossChart)
        return;
    // A crosshair that is on is switched off on the old chart before the swap and switched on
    // again on the new one.
    const bool kreuz = Werkzeug.Fadenkreuz();
    if (kreuz)
        usecrossClick();
    QWidget* panel = chart->parentWidget();
    platform::TCurveChart* alt = GrossChart;
    alt->SetPanEnabled(false);
    alt->SetZoomEnabled(false);
    alt->SetLegendVisible(false);
    alt->HideCrosshair();
    // The old big chart moves into the small panel the clicked chart came from, so the two simply
    // trade places.
    HaengeEin(panel, alt);
    HaengeEin(FUi->Grosspanel, chart);
    chart->SetLegendVisible(true);
    chart->SetLegendLeft(LegendenPos);
    GrossChart = chart;
    GrossChartKonfigurieren();
    if (kreuz)
        Werkzeug.FadenkreuzUmschalten();
    Werkzeug.ChartGewechselt();
    AblesungZeigen();
}

void TFrAuswertenfrei::usecrossClick()
{
    Werkzeug.FadenkreuzUmschalten();
    AblesungZeigen();
}

void TFrAuswertenfrei::chartkeypress(char taste)
{
    // S and s are ignored; every other key goes to the readout tool.
    if (!Aktiv || taste == 'S' || taste == 's')
        return;
    Werkzeug.Taste(taste);
    AblesungZeigen();
}

void TFrAuswertenfrei::ChartMausBewegt(QPoint pixel)
{
    // Mouse moves count only while the crosshair is on and a big chart exists.
    if (!Aktiv || !Werkzeug.Fadenkreuz() || GrossChart == nullptr)
        return;
    if (FErsteBewegung) {
        GrossChart->SetZoomEnabled(true);
        FErsteBewegung = false;
    }
    GrossChart->ShowCrosshair(pixel, ColorToQColor(CrossFarbe));
    if (GrossChart->SeriesCount() > 0) {
        const platform::TCurveSeries& erste = GrossChart->Series(0);
        // The y reading uses the first series' value axis, so on a chart with two value axes the
        // reading follows that series' scale.
        Werkzeug.Ablesung(true, GrossChart->BottomAxis().ValueAt(pixel.x()), erste.ValueAxis().ValueAt(pixel.y()));
    } else {
        // Without any series there is nothing to read, and the tool is told so.
        Werkzeug.Ablesung(false);
    }
    // The X label sits 5 pixels right of and above the pointer, and the Y label sits 5 pixels to
    // the right of the X label.
    FMousex->move(pixel.x() + 5, pixel.y() - FMousex->height() - 5);
    FMousey->move(FMousex->x() + FMousex->width() + 5, FMousex->y());
    AblesungZeigen();
}

void TFrAuswertenfrei::AblesungZeigen()
{
    FUi->usecross->setChecked(Werkzeug.Fadenkreuz());
    if (GrossChart == nullptr)
        return;
    if (!Werkzeug.Fadenkreuz())
        GrossChart->HideCrosshair();
    // The number formats are chosen from the big chart's axis titles, so the readout follows the
    // units shown on its axes.
    const TAblesFormate f
        = AblesFormate(GrossChart->BottomAxis().Title(), GrossChart->LeftAxis().Title(), false);
    const auto text = [](const std::string& format, double v) { return platform::ToQString(platform::FormatFloat(format, v)); };
    FMousex->setText(text(f.X, Werkzeug.MausX()));
    FMousey->setText(text(f.Y, Werkzeug.MausY()));
    FMousex->adjustSize();
    FMousey->adjustSize();
    FMousex->setVisible(Werkzeug.AnzeigeSichtbar());
    FMousey->setVisible(Werkzeug.AnzeigeSichtbar());
    FUi->crossx1->setText(text(f.X, Werkzeug.X1));
    FUi->crossy1->setText(text(f.Y, Werkzeug.Y1));
    FUi->crossx2->setText(text(f.X, Werkzeug.X2));
    FUi->crossy2->setText(text(f.Y, Werkzeug.Y2));
    FUi->crossdx->setText(text(f.X, Werkzeug.DX));
    FUi->crossdy->setText(text(f.Y, Werkzeug.DY));
}

} // namespace prv
