/*
 * Collects shots from test orders into the free shot list and evaluates them against the USCAR
 * characteristics typed into the characteristics grid. Anzeigen connects the grids to the data
 * module, loads layouts and settings, sets Aktiv and, for a given order, takes its valid shots
 * over; every handler then returns early unless Aktiv is set. Berechnen reads the characteristics,
 * loads every collected shot, and builds one TUSCARKurve per chosen pressure channel on a common
 * time raster. Each curve's results go into FSummen, from which the acceptance table FTabelle, the
 * tolerance markers and the mean and ±3s curves are drawn. Verlassen stores layouts, unhooks the
 * data set events and empties every piece of shared state.
 */
#include "app/evaluation/uFrAuswertenUSCAR.h"

#include "ui_uFrAuswertenUSCAR.h"

#include <QHeaderView>
#include <QScopedValueRollback>
#include <QTimer>
#include <QListWidget>
#include <QMenu>
#include <QSplitter>
#include <QMouseEvent>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "app/evaluation/uExcelStart.h"
#include "app/evaluation/uChartEditor.h"
#include "app/evaluation/uFreiAuswertung.h"
#include "lib/KNGDBControls.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Chart.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/SplitterLayout.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

namespace prv {

namespace {

// Width of the acceptance grid's first column before its first fill.
constexpr int ErsteSpalteBreite = 406;

} // namespace

// The screen's global pointer; as a QPointer it reads null once the widget is gone, and the
// destructor also clears it.
QPointer<TFrAuswertenUSCAR> FrAuswertenUSCAR;

namespace {

// The colour settings of the screen (section Programm) with their defaults.
const std::pair<const char*, std::int32_t> FarbSchluessel[] = {
    {"FarbeUSCAR_PToleranz", 16711680},
    {"FarbeUSCAR_TToleranz", 16711680},
    {"FarbeUSCAR_PPunkte", 32896},
    {"FarbeUSCAR_TPunkte", 32896},
    {"FarbeUSCAR_XQ", 16711680},
    {"FarbeUSCAR_XQ3S", 8421504},
    {"FarbeUSCAR_Ori", 12632256},
};

// Dereferences DMPRV as it stands; Anzeigen, Berechnen and Verlassen test it for null first, and
// the handlers do their work only after Anzeigen has set Aktiv.
TDMPRV& DM() { return *DMPRV; }

std::string FeldText(platform::TDataSet& ds, const char* feld) { return ds.FieldByName(feld).AsString(); }

} // namespace

TFrAuswertenUSCAR::TFrAuswertenUSCAR(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrAuswertenUSCAR>())
{
    FUi->setupUi(this);
    FrAuswertenUSCAR = this;

    // The named axis setups of both charts, kept under the keys "Druck" and "MWS"; the name chosen
    // last is stored under AuswertungUSCARAxissetup and picked again in Anzeigen.
    FSetups = new TAchsenSetups(*FUi->PickSetup, "AuswertungUSCARAxissetup",
        {{"Druck", FUi->ChDruck_Messungen}, {"MWS", FUi->ChDruck_MWStreuung}}, "Frei", this);
    FSetups->NachSpeichern = [this] {
        bool geschrieben = vxlib::IniWriteFloat("Programm", "AuswertungUSCARTRaster", 3, Raster());
        // The write stands left of && so it runs even after an earlier one failed; the flag only
        // gathers whether any of the three writes failed.
        geschrieben = vxlib::IniWriteBool("Programm", "AuswertungUSCARuseP1", FUi->UseP1->isChecked()) && geschrieben;
        geschrieben = vxlib::IniWriteBool("Programm", "AuswertungUSCARuseP2", FUi->UseP2->isChecked()) && geschrieben;
        if (!geschrieben)
            EinstellungsdateiNichtGeschrieben("X-Raster, P1 und P2 wurden nicht gespeichert.");
    };
    // Four decimals in milliseconds, limited to the same range that SetRaster clamps to.
    FUi->TRaster->SetNachkommastellen(4);
    FUi->TRaster->SetMinimum(USCARRasterMin);
    FUi->TRaster->SetMaximum(USCARRasterMax);
    FUi->TRaster->SetEinheit("ms");
    FUi->ChDruck_Messungen->SetTitle("Druck");
    FUi->ChDruck_MWStreuung->SetTitle("Mittelwert/Streuung");
    // Registers both charts under these names so a report template can show them as pictures.
    vxlib::RegisterReportPicture("ChDruck_Messungen", FUi->ChDruck_Messungen);
    vxlib::RegisterReportPicture("ChDruck_MWStreuung", FUi->ChDruck_MWStreuung);
    for (platform::TCurveChart* chart : {FUi->ChDruck_Messungen, FUi->ChDruck_MWStreuung}) {
        chart->setContextMenuPolicy(Qt::NoContextMenu);
        // The filter lets eventFilter make the pressed chart AktChart, which the chart editor
        // button edits.
        chart->installEventFilter(this);
        // A double click on either chart drops everything and recomputes from the collected shots.
        connect(chart, &QCustomPlot::mouseDoubleClick, this, [this] {
            if (Aktiv)
                AllesNeuBerechnen();
        });
    }
    // A resize of the top panel reaches eventFilter, which lays the two charts and their legends
    // out again.
    FUi->Toppanel->installEventFilter(this);

    FUi->FreiZuendungen_->setStyleSheet("QTableView { background-color: yellow; }");
    // Each grid's column layout is stored under its own section of the layout file.
    FUi->mmgrid->SetSectionName("USCAR_mmgrid");
    KompakteZeilen(*FUi->mmgrid);
    FUi->Auftraege_->SetSectionName("USCAR_Auftraege");
    FUi->PAZuendungen_->SetSectionName("USCAR_PAZuendungen");
    FUi->FreiZuendungen_->SetSectionName("USCAR_FreiZuendungen");
    FUi->Merkmalgrid->SetSectionName("USCAR_Merkmalgrid");
    AuftragsGridsEinrichten(*FUi->Auftraege_, *FUi->PAZuendungen_);
    FUi->FreiZuendungen_->SetColumns({{"SchussID"}});
    // The one column of shot names takes the grid's width: the names are long.
    FUi->FreiZuendungen_->Table()->horizontalHeader()->setStretchLastSection(true);
    platform::TGridColumn merkmal("Merkmalbez", "Merkmal");
    merkmal.PickList = {"TT%", "TTFG", "TPmax", "P%", "Pmax", "Slope"};
    // Empty nominal values and tolerances read "___".
    platform::TGridColumn nominal("Nominal", "", ",0.00");
    platform::TGridColumn ut("UT", "", ",0.0 %");
    platform::TGridColumn ot("OT", "", ",0.0 %");
    for (platform::TGridColumn* spalte : {&nominal, &ut, &ot})
        spalte->NullText = "___";
    // The check box columns store "1" and "0"; MerkmalZeilen counts a row as active or with points
    // only when the field reads 1.
    FUi->Merkmalgrid->SetColumns({platform::TGridColumn::CheckBoxColumn("aktiv", "1", "0"), std::move(nominal),
        {"Param"}, std::move(ut), std::move(ot), platform::TGridColumn::CheckBoxColumn("Punkte", "1", "0", "P."),
        std::move(merkmal)});
    // Shots reach this list by dragging from the order grids and leave it by dragging back or by
    // Verwerfen; it is never edited in place.
    FUi->FreiZuendungen_->DataModel().SetReadOnly(true);
    // No post or cancel buttons: a changed characteristic is posted by the grid, by MerkmalZeilen
    // before each pass, or by Verlassen.
    FUi->KNGDBNavigator1->SetVisibleButtons(
        vxlib::TKNGNavBtnSet {vxlib::nbFirst, vxlib::nbPrior, vxlib::nbNext, vxlib::nbLast, vxlib::nbInsert, vxlib::nbDelete});
    FUi->KNGDBNavigator1->ConfirmDeleteText = "Möchten Sie die Datensätze löschen ?";
    FUi->KNGDBNavigator1->ConfirmCancelText = "Möchten Sie die Änderungen am Datensatz verwerfen ?";
    // A new characteristic is typed into at once.
    FUi->KNGDBNavigator1->FocusEditControl = FUi->Merkmalgrid->Table();
    // The fixed first column holds the curve names; the 2 x 2 size is the empty grid before the
    // first fill.
    FUi->mmgrid->SetFixedCols(1);
    FUi->mmgrid->Cells().SetColCount(2);
    FUi->mmgrid->Cells().SetRowCount(2);
    FUi->mmgrid->SetColumnWidth(0, ErsteSpalteBreite);
    // The characteristics' columns can be moved; the curves' column stays the first.
    QHeaderView* kopf = FUi->mmgrid->Table()->horizontalHeader();
    kopf->setSectionsMovable(true);
    // Whenever a move puts another column in front, column 0 is moved back: dragging logical
    // column 3 to the front gives logicalIndex(0) = 3, so the section at visualIndex(0) = 1 is
    // moved back to 0.
    connect(kopf, &QHeaderView::sectionMoved, this, [kopf] {
        if (kopf->logicalIndex(0) != 0)
            kopf->moveSection(kopf->visualIndex(0), 0);
    });
    // A characteristic posted or deleted in its grid is evaluated as soon as the post is over.
    FMerkmaleTimer.setSingleShot(true);
    // An interval of zero runs the pass once control is back in the event loop, after the post or
    // delete that started it has finished.
    FMerkmaleTimer.setInterval(0);
    connect(&FMerkmaleTimer, &QTimer::timeout, this, [this] {
        if (Aktiv)
            Berechnen();
    });
    // The tool bar wraps on a narrow screen; the splitters can be seen and grabbed; the
    // acceptance grid always has room for its header and the nine footer rows.
    platform::MakeFlow(*FUi->ToolBar1);
    for (QSplitter* splitter : {FUi->Splitter1, FUi->LeftSplitter, FUi->RightSplitter})
        platform::PrepareSplitter(*splitter);
    // A wider screen widens the grids and the charts alike.
    FUi->Splitter1->setStretchFactor(0, 1);
    FUi->Splitter1->setStretchFactor(1, 2);
    // With the nine footer rows of the code comment this is 34 + 11 * 21 + 24 = 289 pixels;
    // MerkmaleAnzeigen replaces it after each fill.
    FUi->mmgrid->setMinimumHeight(34 + (USCARFussZeilen + 2) * 21 + 24);
    FUi->Toppanel->setMinimumHeight(2 * 90);
    // A column the operator widens stops the automatic sizing in MerkmaleAnzeigen; a double click
    // sizes the columns again and turns it back on.
    connect(FUi->mmgrid, &platform::TGridView::ColumnResizedByUser, this, [this](int) { FSpaltenManuell = true; });
    connect(FUi->mmgrid->Table(), &QAbstractItemView::doubleClicked, this, [this] {
        FUi->mmgrid->AutoSizeColumns(10);
        FSpaltenManuell = false;
    });

    // Drag sources and drop targets are known by the names given here; AblegenErlaubt decides
    // which pairs may be combined.
    FZiehen = new TZiehenAblegen(this);
    FZiehen->Quelle(FUi->Auftraege_->Table()->viewport(), "Auftraege_");
    FZiehen->Quelle(FUi->PAZuendungen_->Table()->viewport(), "PAZuendungen_");
    FZiehen->Quelle(FUi->FreiZuendungen_->Table()->viewport(), "FreiZuendungen_");
    FZiehen->Ziel(FUi->ChDruck_Messungen, "ChDruck_Messungen");
    FZiehen->Ziel(FUi->ChDruck_MWStreuung, "ChDruck_MWStreuung");
    FZiehen->Ziel(FUi->FreiZuendungen_->Table()->viewport(), "FreiZuendungen_");
    FZiehen->Ziel(FUi->PAZuendungen_->Table()->viewport(), "PAZuendungen_");
    FZiehen->Erlaubt = &TFrAuswertenUSCAR::AblegenErlaubt;
    FZiehen->OnAblegen = [this](const std::string& quelle, const std::string& ziel) { Ablegen(quelle, ziel); };
    connect(FUi->FreiZuendungen_->Table(), &QAbstractItemView::doubleClicked, this, [this] {
        if (Aktiv)
            AllesNeuBerechnen();
    });

    connect(FUi->Verwerfen, &QToolButton::clicked, this, [this] { VerwerfenClick(); });
    connect(FUi->PrintBtn, &QToolButton::clicked, this, [this] { PrintBtnClick(); });
    connect(FUi->ExportBtn, &QToolButton::clicked, this, [this] { ExportBtnClick(); });
    connect(FUi->ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(); });
    connect(FUi->anpassenbtn, &QToolButton::clicked, this, [this] {
        if (Aktiv && AktChart != nullptr)
            ChartBearbeiten(*AktChart, this);
    });
    for (QCheckBox* box : {FUi->usekPa, FUi->UseP1, FUi->UseP2, FUi->useTTFG})
        connect(box, &QCheckBox::clicked, this, [this] {
            if (!Aktiv)
                return;
            USCARkPa = FUi->usekPa->isChecked();
            AllesNeuBerechnen();
        });
    for (QCheckBox* box : {FUi->Check_Messungen, FUi->Check_MWS})
        connect(box, &QCheckBox::clicked, this, [this] { Layout(); });
    // Each value change goes to RasterVerlassen, which recomputes only when the shown text differs
    // from the one recorded last.
    connect(FUi->TRaster, &TZahlEdit::WertGeaendert, this, [this] { RasterVerlassen(); });
    // The TTFG percentage is set from the context menu of the useTTFG box, not from the box
    // itself.
    auto* ttfgMenue = new QMenu(FUi->useTTFG);
    ttfgMenue->setObjectName("SetupTTFG");
    QAction* ttfg = ttfgMenue->addAction("TTFG einstellen");
    ttfg->setObjectName("TTFGeinstellen");
    connect(ttfg, &QAction::triggered, this, [this] { TTFGEinstellen(); });
    connect(FUi->useTTFG, &QWidget::customContextMenuRequested, this,
        [this, ttfgMenue](const QPoint& p) { ttfgMenue->popup(FUi->useTTFG->mapToGlobal(p)); });
    for (QListWidget* liste : {FUi->Legende_Messungen, FUi->Legende_MWStreuung})
        connect(liste, &QListWidget::itemChanged, this, [this, liste](QListWidgetItem* item) {
            platform::TCurveChart* chart
                = liste == FUi->Legende_Messungen ? FUi->ChDruck_Messungen : FUi->ChDruck_MWStreuung;
            const int i = liste->row(item);
            if (i >= 0 && i < chart->SeriesCount()) {
                chart->Series(i).SetVisible(item->checkState() == Qt::Checked);
                chart->Redraw();
            }
        });
    // Hidden until Anzeigen shows it through MainShowframe.
    hide();
}

TFrAuswertenUSCAR::~TFrAuswertenUSCAR()
{
    // Cleared only while it still points here, so a screen created later is not lost.
    if (FrAuswertenUSCAR == this)
        FrAuswertenUSCAR = nullptr;
}

// Falls back to 0.001 ms while the edit holds no number.
double TFrAuswertenUSCAR::Raster() const { return FUi->TRaster->WertOder(0.001); }

void TFrAuswertenUSCAR::SetRaster(double raster)
{
    // Values outside the edit's range are clamped; the text shown afterwards is recorded so that
    // RasterVerlassen sees this value as unchanged.
    FUi->TRaster->SetWert(std::clamp(raster, USCARRasterMin, USCARRasterMax));
    FLetzterRaster = FUi->TRaster->text().toStdString();
}

QColor TFrAuswertenUSCAR::Farbe(const std::string& schluessel) const
{
    const auto it = FFarben.find(schluessel);
    // A key missing from FFarben gives colour 0; Anzeigen reads every key of FarbSchluessel, so
    // missing keys do not occur after entering.
    return ColorToQColor(it != FFarben.end() ? it->second : 0);
}

std::string TFrAuswertenUSCAR::Einheit() const { return FUi->usekPa->isChecked() ? "kPa" : "bar"; }

// --- Entering and leaving

void TFrAuswertenUSCAR::Anzeigen(const std::string& auftragsID)
{
    // Without the data module the screen is neither shown nor filled.
    if (DMPRV == nullptr)
        return;
    TDMPRV& dm = DM();
    // Each visit starts in bar: the kPa box is set from this value below.
    USCARkPa = false;
    // A fresh working shot per visit; each curve's shot is copied into it during Berechnen, and
    // Verlassen releases it.
    FArbeitsSchuss = std::make_shared<TSchuss>();
    FSpaltenManuell = false;
    MainShowframe(this, "USCAR Auswertung");
    FUi->Auftraege_->SetDataSource(&dm.DSPA);
    FUi->PAZuendungen_->SetDataSource(&dm.DSPA_Zuendungen);
    FUi->FreiZuendungen_->SetDataSource(&dm.DSFreizuendungen);
    FUi->Merkmalgrid->SetDataSource(&dm.DSUSCARMerkmale);
    FUi->KNGDBNavigator1->SetDataSource(&dm.DSUSCARMerkmale);
    FReportLinks.clear();
    // The report data link on the measured values table, owned by the form; it is rebuilt here and
    // dropped on leaving.
    FReportLinks.push_back(std::make_unique<vxlib::TReportDataSetLink>(dm.USCAR_Messwerte, vxlib::TReportOwnerKind::Form));
    for (platform::TGridView* grid : std::initializer_list<platform::TGridView*> {
             FUi->Auftraege_, FUi->PAZuendungen_, FUi->FreiZuendungen_, FUi->Merkmalgrid})
        GridLayoutLaden(*grid, GridLayoutDatei());
    // Nominal values and tolerances show whole ("-10,0 %"), also after a narrower layout.
    const int breite = FUi->Merkmalgrid->fontMetrics().horizontalAdvance(QStringLiteral("-100,00 %")) + 12;
    for (const char* feld : {"Nominal", "UT", "OT"}) {
        const int spalte = FUi->Merkmalgrid->ColumnOfKey(feld);
        if (spalte >= 0 && FUi->Merkmalgrid->ColumnWidth(spalte) < breite)
            FUi->Merkmalgrid->SetColumnWidth(spalte, breite);
    }
    for (platform::TDataSetNotifyEvent* ereignis : {&dm.USCAR_Merkmale.AfterPost, &dm.USCAR_Merkmale.AfterDelete})
        *ereignis = [this](platform::TDataSet&) {
            if (Aktiv && !FRechnet)
                FMerkmaleTimer.start();
        };
    SpaltenVerbergen(*FUi->Auftraege_, {"ErstePruefung", "LetztePruefung", "Object"});
    SpaltenVerbergen(*FUi->PAZuendungen_, {"Kennung"});
    // Until the operator moves it, the grids on the left get the width of their columns and
    // the charts the rest.
    if (!platform::LoadSplitterSizes(*FUi->Splitter1, GridLayoutDatei()))
        FUi->Splitter1->setSizes({340, 660});
    for (QSplitter* splitter : {FUi->LeftSplitter, FUi->RightSplitter})
        platform::LoadSplitterSizes(*splitter, GridLayoutDatei());

    FSetups->PickFuellen();
    SetRaster(vxlib::IniReadFloat("Programm", "AuswertungUSCARTRaster", 0, 0.001));
    FUi->usekPa->setChecked(USCARkPa);
    FUi->UseP1->setChecked(vxlib::IniReadBool("Programm", "AuswertungUSCARuseP1", true));
    FUi->UseP2->setChecked(vxlib::IniReadBool("Programm", "AuswertungUSCARuseP2", true));
    for (const auto& [schluessel, vorgabe] : FarbSchluessel)
        FFarben[schluessel] = vxlib::IniReadColor("Programm", schluessel, vorgabe);
    FSetups->Waehlen(vxlib::IniReadString("Programm", "AuswertungUSCARAxissetup", "Standard"));

    // Set only after the controls hold their stored values; Layout and every handler return early
    // while it is false.
    Aktiv = true;
    Layout();
    AuftraegeOeffnen(dm, {&dm.KF, &dm.frei_zuendungen, &dm.USCAR_Messwerte, &dm.USCAR_Merkmale, &dm.Fo});
    for (platform::TCurveChart* chart : {FUi->ChDruck_Messungen, FUi->ChDruck_MWStreuung})
        chart->SetPanEnabled(true);
    AktChart = FUi->ChDruck_Messungen;
    vxlib::DelayMs(100);

    // An order hands its shots over in place of those collected; an ID that names no order
    // leaves them.
    if (!auftragsID.empty() && dm.PA_.Locate("PruefauftragsID", platform::Variant(auftragsID), {})) {
        dm.DeleteFreiSchuss("");
        AuftragUebernehmen();
    }
    // Runs on every entry, also without an order, so the grid and charts show the shots collected
    // earlier.
    Berechnen();
}

bool TFrAuswertenUSCAR::VerlassenVorbereiten()
{
    // Ends an edit still open in the characteristics grid; false when it could not be committed.
    return FUi->Merkmalgrid->Table()->CommitEditor();
}

void TFrAuswertenUSCAR::Verlassen()
{
    if (DMPRV != nullptr) {
        // The characteristics stay open for the next visit: a new row nobody filled in is given
        // up, a changed one stored now.
        platform::TDataSet& mm = DM().USCAR_Merkmale;
        try {
            // Order matters: the untouched new row is given up first so that the post below stores
            // only rows the operator typed into.
            FUi->Merkmalgrid->DataModel().CancelUntouchedNewRow();
            if (mm.State() == platform::dsEdit || mm.State() == platform::dsInsert)
                mm.Post();
        } catch (const std::exception& e) {
            // A row that cannot be stored is reported and its changes dropped, so leaving always
            // goes on.
            platform::ReportException(e);
            mm.Cancel();
        }
        for (platform::TGridView* grid : std::initializer_list<platform::TGridView*> {
                 FUi->Auftraege_, FUi->PAZuendungen_, FUi->FreiZuendungen_, FUi->Merkmalgrid})
            grid->StoreLayout(GridLayoutDatei());
        for (QSplitter* splitter : {FUi->Splitter1, FUi->LeftSplitter, FUi->RightSplitter})
            platform::StoreSplitterSizes(*splitter, GridLayoutDatei());
        // Unhooked so that characteristic posts made elsewhere do not start the timer of a hidden
        // screen.
        DM().USCAR_Merkmale.AfterPost = nullptr;
        DM().USCAR_Merkmale.AfterDelete = nullptr;
    }
    // Timer stopped and Aktiv cleared before the tables close, so no queued pass runs against
    // closed tables.
    FMerkmaleTimer.stop();
    FArbeitsSchuss.reset();
    Aktiv = false;
    if (DMPRV != nullptr)
        AuftraegeSchliessen(DM());
    KurvenLeeren();
    FSummen.clear();
    // A table of 0 x 0, so GezeigteTabelle and the export find nothing left from the last visit.
    FTabelle = TUSCARTabelle(0, 0);
    AktUSCARKurve = nullptr;
    FReportLinks.clear();
    hide();
}

// --- Taking shots over

// A shot without a pressure channel, or one whose curves do not load, is not taken over.
bool TFrAuswertenUSCAR::SchussKopieren(bool nurGueltig)
{
    TDMPRV& dm = DM();
    platform::TDataSet& pz = dm.PA_Zuendungen;
    bool unvollstaendig = false;
    // The shot is loaded by the current order's ID and key and the current shot row's number.
    const TSchussPtr schuss = dm.LoadSchuss(FeldText(dm.PA_, "PruefauftragsID"), dm.PA_.FieldByName("Pakey").AsInteger(),
        pz.FieldByName("Schuss").AsInteger(), unvollstaendig);
    // Refused when nothing loads, when only valid shots are wanted and the Valid field is not a
    // true word, or when neither pressure channel is active; each refusal shows its own message.
    if (!schuss || (nurGueltig && !vxlib::IsTrueWord(FeldText(pz, "Valid")))
        || !(schuss->Kanal(1).Aktiv || schuss->Kanal(2).Aktiv)) {
        vxlib::MsgInfo("Keine Schussdaten vorhanden");
        return false;
    }
    // The result of copying into the free list decides the return value.
    return FreiSchussKopieren(dm);
}

void TFrAuswertenUSCAR::AuftragUebernehmen()
{
    if (!Aktiv)
        return;
    platform::TDataSet& pz = DM().PA_Zuendungen;
    try {
        // Every shot of the current order is tried; each refused one shows its message, and an
        // exception ends the loop with the shots copied so far kept.
        for (pz.First(); !pz.Eof(); pz.Next())
            SchussKopieren(true);
    } catch (const std::exception&) {
        // the shots copied so far stay
    }
}

void TFrAuswertenUSCAR::SchussUebernehmen()
{
    // Takes the current shot even when it is marked invalid.
    if (Aktiv && !DM().PA_Zuendungen.IsEmpty())
        SchussKopieren(false);
}

void TFrAuswertenUSCAR::SchussEntfernen()
{
    if (!Aktiv || DM().frei_zuendungen.IsEmpty())
        return;
    // Removes the current row of the free list by its shot ID.
    DM().DeleteFreiSchuss(FeldText(DM().frei_zuendungen, "SchussID"));
}

bool TFrAuswertenUSCAR::AblegenErlaubt(const std::string& quelle, const std::string& ziel)
{
    // Dropping on a chart or the free list takes shots over: from PAZuendungen_ the current shot,
    // from Auftraege_ the whole order. Dropping a free shot on PAZuendungen_ removes it; every
    // other pair, such as free list onto free list, is refused.
    if (ziel == "ChDruck_Messungen" || ziel == "ChDruck_MWStreuung" || ziel == "FreiZuendungen_")
        return quelle == "PAZuendungen_" || quelle == "Auftraege_";
    return ziel == "PAZuendungen_" && quelle == "FreiZuendungen_";
}

void TFrAuswertenUSCAR::Ablegen(const std::string& quelle, const std::string& ziel)
{
    if (!Aktiv || !AblegenErlaubt(quelle, ziel))
        return;
    // For Auftraege_ dropped on ChDruck_Messungen the checks fall through to AuftragUebernehmen.
    if (ziel == "PAZuendungen_")
        SchussEntfernen();
    else if (quelle == "PAZuendungen_")
        SchussUebernehmen();
    else
        AuftragUebernehmen();
    // Every accepted drop recomputes everything, so the charts and the grid follow the free list.
    Berechnen();
}

// --- Recompute

std::vector<TUSCARMerkmalZeile> TFrAuswertenUSCAR::MerkmalZeilen()
{
    std::vector<TUSCARMerkmalZeile> zeilen;
    platform::TDataSet& mm = DM().USCAR_Merkmale;
    // A new row nobody filled in is given up; what the operator changed is stored first.
    FUi->Merkmalgrid->DataModel().CancelUntouchedNewRow();
    if (mm.State() == platform::dsEdit || mm.State() == platform::dsInsert)
        mm.Post();
    // The operator's row stays the current one.
    const platform::TBookmark stelle = mm.GetBookmark();
    mm.DisableControls();
    // Restores the bookmark and enables the controls again on every way out, also when a field
    // read throws; a bookmark no longer valid leaves the cursor where the scan ended.
    struct TZurueck {
        platform::TDataSet& Tabelle;
        const platform::TBookmark& Stelle;
        ~TZurueck()
        {
            try {
                if (!Stelle.empty() && Tabelle.BookmarkValid(Stelle))
                    Tabelle.GotoBookmark(Stelle);
            } catch (const std::exception&) {
                // the grid then shows another row
            }
            Tabelle.EnableControls();
        }
    } zurueck {mm, stelle};
    // One TUSCARMerkmalZeile per row in table order, inactive rows included; the Aktiv flag
    // travels with each row.
    for (mm.First(); !mm.Eof(); mm.Next()) {
        TUSCARMerkmalZeile z;
        z.Merkmalbez = FeldText(mm, "Merkmalbez");
        z.Param = FeldText(mm, "Param");
        z.Nominal = mm.FieldByName("Nominal").AsFloat();
        z.OT = mm.FieldByName("OT").AsFloat();
        z.UT = mm.FieldByName("UT").AsFloat();
        z.Punkte = mm.FieldByName("Punkte").AsInteger() == 1;
        z.Aktiv = mm.FieldByName("aktiv").AsInteger() == 1;
        zeilen.push_back(std::move(z));
    }
    return zeilen;
}

void TFrAuswertenUSCAR::Berechnen()
{
    if (!Aktiv || DMPRV == nullptr)
        return;
    TDMPRV& dm = DM();
    // FRechnet stays true for the whole pass and falls back even when an exception leaves it.
    const QScopedValueRollback rechnet(FRechnet, true);
    vxlib::SetScreenCursor(vxlib::crHourGlass);
    MainStatusanzeige("");
    KurvenLeeren();
    FSummen.clear();
    // The stored measured values are dropped; PrintBtnClick writes them again from the grid as
    // shown.
    dm.ClearUSCARMesswerte();
    USCARkPa = FUi->usekPa->isChecked();
    const bool kPa = USCARkPa;
    const bool useTTFG = FUi->useTTFG->isChecked();
    // Holds the shot of the last step for the closing status line.
    std::string id;
    std::vector<std::string> zuLang; // curves the raster cannot hold
    try {
        const std::vector<TUSCARMerkmalZeile> zeilen = MerkmalZeilen();
        platform::TDataSet& fz = dm.frei_zuendungen;
        if (!fz.Active())
            fz.Open();
        // Every shot first: the one step of all curves comes from all of them.
        std::vector<std::pair<std::string, TSchussPtr>> schuesse;
        for (fz.First(); !fz.Eof(); fz.Next()) {
            id = FeldText(fz, "SchussID");
            const std::string auftrag = FreiSchussAuftrag(id);
            // FAuftraege stays sorted without duplicates: with {A, C} an order B is inserted
            // between them, and a second A is skipped. The print uses it for one legend entry per
            // order.
            if (std::find(FAuftraege.begin(), FAuftraege.end(), auftrag) == FAuftraege.end())
                FAuftraege.insert(std::upper_bound(FAuftraege.begin(), FAuftraege.end(), auftrag), auftrag);
            MainStatusanzeige("Lade " + id);
            // A shot whose curves cannot be read is left out, not evaluated on what is missing.
            bool unvollstaendig = false;
            if (TSchussPtr geladen = dm.LoadFreiSchuss(id, unvollstaendig); geladen && !unvollstaendig)
                schuesse.emplace_back(id, std::move(geladen));
            else
                MainStatusanzeige(id + " konnte nicht geladen werden");
        }
        std::vector<const TSchuss*> alle;
        for (const auto& [schussID, schuss] : schuesse)
            alle.push_back(schuss.get());
        // Only a positive step replaces the raster; otherwise the value in the edit stays.
        if (const double schritt = USCARSchrittweite(alle, FUi->UseP1->isChecked(), FUi->UseP2->isChecked()); schritt > 0)
            SetRaster(schritt);
        const double raster = Raster();
        for (const auto& [schussID, geladen] : schuesse) {
            id = schussID;
            // Each shot is copied into the working shot before its curves are built.
            FArbeitsSchuss->Assign(*geladen);
            MainStatusanzeige("Berechne " + id);
            for (int kanal = 1; kanal <= 2; ++kanal) {
                const bool gewaehlt = kanal == 1 ? FUi->UseP1->isChecked() : FUi->UseP2->isChecked();
                // A channel counts only when its box is checked and the shot recorded it.
                if (!gewaehlt || !FArbeitsSchuss->Kanal(kanal).Aktiv)
                    continue;
                const std::string kurvenID = id + "_P" + std::to_string(kanal);
                // A curve the raster cannot hold would be empty, its characteristics NC.
                const TSchussKanal& k = FArbeitsSchuss->Kanal(kanal);
                // The span runs from the first to the last sample time; a curve the raster cannot
                // hold is listed with that span in milliseconds, such as "<id>_P1 (12.500 ms)".
                if (k.Count() >= 2 && !USCARRasterPasst(k.Zeit[0], k.Zeit[k.Count() - 1], raster)) {
                    zuLang.push_back(kurvenID + " (" + vxlib::FloatToStrDecimals(3, k.Zeit[k.Count() - 1] - k.Zeit[0]) + " ms)");
                    continue;
                }
                auto kurve = std::make_unique<TUSCARKurve>();
                if (kanal == 1)
                    MainStatusanzeige("Normiere " + id + " P1");
                kurve->LoadFromSchuss(*FArbeitsSchuss, kanal, raster, useTTFG);
                // Points at the newest curve, owned by FKurven; KurvenLeeren and Verlassen reset
                // it before that curve is freed.
                AktUSCARKurve = kurve.get();
                FKurven.emplace_back(kurvenID, std::move(kurve));
                MainStatusanzeige(kanal == 1 ? "Berechne Merkmale " + id + " P1" : "Berechne " + id + " P2");
                TUSCARLauf lauf;
                // Results of every curve accumulate in FSummen; a status text from the run is
                // shown at once.
                BerechneUSCARMerkmale(kurvenID, zeilen, kPa, useTTFG, FSummen, lauf);
                if (!lauf.Status.empty())
                    MainStatusanzeige(lauf.Status);
            }
        }
    } catch (const std::exception&) {
        // the curves computed so far are shown
    }
    MainStatusanzeige("Synchronisieren");
    // Order matters: curves are aligned and drawn before the table and its markers, and the mean
    // curves come last.
    Synchronisieren();
    MainStatusanzeige("Messwerte anzeigen");
    MerkmaleAnzeigen();
    MainStatusanzeige(id + " Daten geladen und berechnet");
    vxlib::SetScreenCursor(vxlib::crDefault);
    // Curves the raster could not hold are reported once, in one message that stays until it is
    // clicked away.
    if (!zuLang.empty()) {
        std::string liste;
        for (const std::string& kurve : zuLang)
            liste += "<BR>" + kurve;
        vxlib::MsgError("Nicht ausgewertet, bei X-Raster " + vxlib::FloatToStrDecimals(4, Raster()) + " ms mehr als "
                + std::to_string(MaxUSCARPunkte) + " Punkte:" + liste,
            0, true);
    }
}

void TFrAuswertenUSCAR::AllesNeuBerechnen()
{
    KurvenLeeren();
    // Also empties the grid's first cells before the pass that fills them again.
    ErsteZellenLeeren(*FUi->mmgrid);
    Berechnen();
}

TUSCARTabelle TFrAuswertenUSCAR::GezeigteTabelle() const
{
    const QHeaderView* kopf = FUi->mmgrid->Table()->horizontalHeader();
    std::vector<int> folge;
    // The shown order of the columns is passed on only when the header matches the table;
    // otherwise an empty order is passed.
    if (kopf->count() == FTabelle.Spalten())
        for (int sichtbar = 0; sichtbar < kopf->count(); ++sichtbar)
            folge.push_back(kopf->logicalIndex(sichtbar));
    return USCARSpaltenfolge(FTabelle, folge);
}

std::vector<const TUSCARKurve*> TFrAuswertenUSCAR::KurvenZeiger() const
{
    // Pointers without ownership; they stay valid until FKurven is emptied.
    std::vector<const TUSCARKurve*> kurven;
    for (const auto& [id, kurve] : FKurven)
        kurven.push_back(kurve.get());
    return kurven;
}

void TFrAuswertenUSCAR::Synchronisieren()
{
    if (FKurven.empty())
        return;
    std::vector<TUSCARKurve*> kurven;
    for (auto& [id, kurve] : FKurven)
        kurven.push_back(kurve.get());
    // All curves are aligned together on the current raster before any of them is drawn.
    USCARSynchronisieren(kurven, Raster());
    for (TUSCARKurve* kurve : kurven)
        KurveZeichnen(*kurve);
    FUi->ChDruck_Messungen->Redraw();
    FUi->ChDruck_MWStreuung->Redraw();
}

void TFrAuswertenUSCAR::KurveZeichnen(TUSCARKurve& kurve)
{
    if (!Aktiv)
        return;
    kurve.Einheit = Einheit();
    for (platform::TCurveChart* chart : {FUi->ChDruck_Messungen, FUi->ChDruck_MWStreuung}) {
        // Both charts get the unit of pressure and milliseconds on their axes with each curve
        // drawn.
        chart->LeftAxis().SetTitle(kurve.Einheit);
        chart->BottomAxis().SetTitle("ms");
    }
    platform::TCurveSeries& s = FUi->ChDruck_Messungen->AddSeries(kurve.Name, Farbe("FarbeUSCAR_Ori"));
    // Raw curves stay out of the chart's own legend; the legend lists beside the charts still show
    // them.
    s.Graph()->removeFromLegend();
    // Only points present in all three counts are drawn: 500 times, 480 values and Anzahl 600 draw
    // 480 points; a negative Anzahl draws none.
    const std::size_t n = std::min({kurve.Zeiten.size(), kurve.Werte.size(), static_cast<std::size_t>(std::max(kurve.Anzahl, 0))});
    // Starts at zero, so a curve that stays below zero has a maximum of 0.
    kurve.Maximum = 0;
    for (std::size_t i = 0; i < n; ++i)
        kurve.Maximum = std::max(kurve.Maximum, kurve.Werte[i]);
    s.SetData(kurve.Zeiten.data(), kurve.Werte.data(), static_cast<int>(n));
}

void TFrAuswertenUSCAR::MerkmaleAnzeigen()
{
    // Every fill shows the characteristics in their own order again.
    QHeaderView* kopf = FUi->mmgrid->Table()->horizontalHeader();
    // Each logical column goes back to its own place: with the shown order [0, 2, 1], column 1
    // stands at 2 and is moved to 1.
    for (int spalte = 0; spalte < kopf->count(); ++spalte)
        if (kopf->visualIndex(spalte) != spalte)
            kopf->moveSection(kopf->visualIndex(spalte), spalte);
    // The table is built from the accumulated sums with AnzSigma.
    FTabelle = USCARAkzeptanzTabelle(FSummen, AnzSigma);
    USCARTabelleZeigen(FTabelle, *FUi->mmgrid);
    // Each sum draws its markers inside the limits derived from it.
    for (const auto& [schluessel, summe] : FSummen)
        for (const TUSCARMarker& marker : USCARMarker(summe, USCARGrenzen(summe)))
            MarkerZeichnen(marker);
    // Columns are sized automatically unless the operator widened one; an empty table gets back
    // the first column's starting width.
    if (!FSpaltenManuell && FTabelle.Spalten() > 0)
        FUi->mmgrid->AutoSizeColumns(3);
    else if (FTabelle.Spalten() == 0)
        FUi->mmgrid->SetColumnWidth(0, ErsteSpalteBreite);
    // The header, two curves and the nine footer rows with the verdicts always show; the charts
    // give way on a small screen.
    FUi->mmgrid->setMinimumHeight(GridHoehe(*FUi->mmgrid, 2));
    // Runs after the markers so that both legend lists also list them.
    MWStreuungAnzeigen();
}

void TFrAuswertenUSCAR::MarkerZeichnen(const TUSCARMarker& marker)
{
    platform::TCurveChart& chart
        = marker.Chart == TUSCARChart::Messungen ? *FUi->ChDruck_Messungen : *FUi->ChDruck_MWStreuung;
    platform::TCurveSeries& s = chart.AddSeries(marker.Titel, Farbe(marker.Farbe));
    s.Graph()->removeFromLegend();
    for (const auto& [x, y] : marker.Punkte)
        s.AddXY(x, y);
    QCPScatterStyle punkte;
    // Points get no line and small diamonds, bands a 2 pixel line, bars a rectangle at each point;
    // any other kind keeps the default point style.
    switch (marker.Art) {
    case TUSCARMarkerArt::Punkte:
        s.Graph()->setLineStyle(QCPGraph::lsNone);
        punkte = QCPScatterStyle(QCPScatterStyle::ssDiamond, Farbe(marker.Farbe), Farbe(marker.Farbe), 3);
        break;
    case TUSCARMarkerArt::Band: s.SetWidth(2); break;
    case TUSCARMarkerArt::Balken: {
        // Rectangles without a frame: 4 x 1 pixels on a pressure bar (vertical), 1 x 4 on a
        // time bar (horizontal). A custom shape is drawn at its own pixel size with size 6.
        s.SetWidth(2);
        // A bar in the time tolerance colour counts as a time bar; every other bar is a pressure
        // bar.
        const bool zeit = marker.Farbe == "FarbeUSCAR_TToleranz";
        QPainterPath rechteck;
        rechteck.addRect(zeit ? QRectF(-0.5, -2, 1, 4) : QRectF(-2, -0.5, 4, 1));
        punkte = QCPScatterStyle(rechteck, Qt::NoPen, Farbe(marker.Farbe), 6);
        break;
    }
    }
    s.Graph()->setScatterStyle(punkte);
}

void TFrAuswertenUSCAR::MWStreuungAnzeigen()
{
    if (FKurven.empty())
        return;
    const TUSCARMittelKurven m = USCARMittelKurven(KurvenZeiger());
    platform::TCurveChart& mws = *FUi->ChDruck_MWStreuung;
    platform::TCurveChart& mess = *FUi->ChDruck_Messungen;
    // Finds a series by title or adds it, so another call replaces the data instead of adding a
    // second mean curve.
    const auto serie = [](platform::TCurveChart& chart, const char* titel, const QColor& farbe) -> platform::TCurveSeries& {
        if (platform::TCurveSeries* s = chart.FindSeries(titel))
            return *s;
        return chart.AddSeries(titel, farbe);
    };
    serie(mws, "Mittelwert", Farbe("FarbeUSCAR_XQ")).SetData(m.Zeiten, m.Mittelwert);
    // The mean is drawn on both charts; the ±3s curves go only on the mean and spread chart.
    serie(mess, "Mittelwert", Farbe("FarbeUSCAR_XQ")).SetData(m.Zeiten, m.Mittelwert);
    serie(mws, "+ 3s", Farbe("FarbeUSCAR_XQ3S")).SetData(m.Zeiten, m.Plus3s);
    serie(mws, "- 3s", Farbe("FarbeUSCAR_XQ3S")).SetData(m.Zeiten, m.Minus3s);
    mess.Redraw();
    // Copies the axis settings of the measurement chart after its redraw, so both charts share the
    // same ranges.
    mws.LeftAxis().ApplySettings(mess.LeftAxis().Settings());
    mws.BottomAxis().ApplySettings(mess.BottomAxis().Settings());
    mws.Redraw();
    LegendeFuellen(mess, *FUi->Legende_Messungen);
    LegendeFuellen(mws, *FUi->Legende_MWStreuung);
}

void TFrAuswertenUSCAR::LegendeFuellen(platform::TCurveChart& chart, QListWidget& liste)
{
    // Signals stay blocked while filling, or each checked item added would run the itemChanged
    // handler.
    liste.blockSignals(true);
    liste.clear();
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        auto* item = new QListWidgetItem(platform::ToQString(chart.Series(i).Title()), &liste);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(chart.Series(i).Visible() ? Qt::Checked : Qt::Unchecked);
    }
    liste.blockSignals(false);
}

void TFrAuswertenUSCAR::KurvenLeeren()
{
    // Also empties the order list, which the next pass builds again.
    FAuftraege.clear();
    AktUSCARKurve = nullptr;
    FKurven.clear();
    for (platform::TCurveChart* chart : {FUi->ChDruck_Messungen, FUi->ChDruck_MWStreuung}) {
        // Removes every series from index 0 on, markers and mean curves included.
        chart->RemoveSeriesFrom(0);
        chart->Redraw();
    }
    FUi->Legende_Messungen->clear();
    FUi->Legende_MWStreuung->clear();
}

// --- Export, spreadsheet, report

bool TFrAuswertenUSCAR::ExportCSV(std::string ordner, std::string name)
{
    if (ordner.empty())
        ordner = vxlib::ExportPath;
    // With both parts the file is written without a dialog, folder E and name N giving E/N;
    // otherwise the save dialog opens with them preset.
    if (!ordner.empty() && !name.empty())
        name = ordner + "/" + name;
    else
        name = WaehleSpeicherDatei("Daten exportieren", ordner, name);
    if (name.empty())
        return false;
    try {
        // Writes the grid in its shown column order, the curves, the unit and the list separator
        // of the locale; both paths are kept for the spreadsheet start.
        const TUSCARExportDateien dateien = USCARExportCSV(
            name, GezeigteTabelle(), KurvenZeiger(), FUi->usekPa->isChecked(), platform::FormatSettings().ListSeparator);
        FMerkmalePfad = dateien.Merkmale;
        FChartsPfad = dateien.Charts;
        return true;
    } catch (const std::exception& e) {
        vxlib::MsgError(std::string("Export nicht möglich: ") + e.what());
        return false;
    }
}

void TFrAuswertenUSCAR::ExportBtnClick()
{
    if (Aktiv)
        ExportCSV("", "");
}

void TFrAuswertenUSCAR::ToolButton1Click()
{
    if (!Aktiv)
        return;
    // Folder and name come from section Export, with the temporary folder and "temp" when unset.
    const std::string ordner = vxlib::IniReadPath("Export", "Pfad_fuer_Excelexport", vxlib::TempPath, false);
    const std::string name = vxlib::IniReadString("Export", "Datei_fuer_Excelexport", "temp");
    if (!ExportCSV(ordner, name))
        return;
    const std::string programm
        = vxlib::IniReadString("Export", "Excelstart", "C:\\Programme\\Microsoft Office\\Office11\\excel.exe");
    std::string fehler;
    // The operator has to read what to set up: the message stays until it is clicked away.
    if (!StarteTabellenprogramm(programm, ordner, {FMerkmalePfad, FChartsPfad}, fehler))
        vxlib::MsgError("Excel starten:<BR>" + fehler + "<BR>(Programm in der Einstellung Export/Excelstart)", 0, true);
}

void TFrAuswertenUSCAR::PrintBtnClick()
{
    if (!Aktiv)
        return;
    TDMPRV& dm = DM();
    // The report prints the table as it is written here: a table that could not be written
    // whole is emptied again, and no report shows part of the grid.
    std::string fehler;
    try {
        // Unless the table can be emptied, nothing is written and no report is shown.
        if (!dm.ClearUSCARMesswerte()) {
            fehler = "die Tabelle USCAR_messwerte lässt sich nicht leeren";
        } else {
            if (!dm.USCAR_Messwerte.Active())
                dm.USCAR_Messwerte.Open();
            // The rows come from the grid in its shown column order.
            USCARMesswerteSchreiben(dm.USCAR_Messwerte, USCARMesswertZeilen(GezeigteTabelle()));
            // Flushed and closed so the report reads exactly what was written.
            dm.USCAR_Messwerte.FlushBuffers();
            dm.USCAR_Messwerte.Close();
        }
    } catch (const std::exception& e) {
        fehler = e.what();
    }
    if (!fehler.empty()) {
        try {
            // Emptied again so no part of the grid stays behind for another report.
            dm.ClearUSCARMesswerte();
        } catch (const std::exception&) {
            // the message below says what failed
        }
        vxlib::MsgError("USCAR-Messwerte konnten nicht gespeichert werden, kein Report:<BR>" + fehler, 0, true);
        return;
    }
    platform::TCurveChart& mess = *FUi->ChDruck_Messungen;
    // The series count and legend setting are taken before the extra legend entries, so they can
    // be removed and restored afterwards.
    const int serien = mess.SeriesCount();
    const bool legende = mess.LegendVisible();
    try {
        ReportKopfSetzen(dm);
        // Legend entries of the printed chart: one per order in the colour of the curves.
        for (const std::string& auftrag : FAuftraege)
            mess.AddSeries(auftrag, Farbe("FarbeUSCAR_Ori"));
        mess.SetLegendVisible(true);
        mess.Redraw();
        const std::string datei = WaehleReport("Reportformular für USCAR-Auswertung wählen", vxlib::ReportsPath,
            StdReportAuswertungUSCAR, "Reports (PRV_AuswertungUSCAR*.fr3)");
        // The preview opens only when a file was chosen and it names a template.
        if (!datei.empty() && !vxlib::ReportTemplateName(datei).empty())
            vxlib::ReportPreview(datei);
    } catch (const std::exception&) {
        // a template that does not show never stops the screen
    }
    // Removes every series added for the print, whether or not the report was shown.
    mess.RemoveSeriesFrom(serien);
    mess.SetLegendVisible(legende);
    mess.Redraw();
}

// --- Other commands

void TFrAuswertenUSCAR::VerwerfenClick()
{
    if (!Aktiv)
        return;
    DM().DeleteFreiSchuss("");
    // Recomputes after the deletion, so the charts and grid show what the free list still holds.
    AllesNeuBerechnen();
}

void TFrAuswertenUSCAR::TTFGEinstellen()
{
    if (!Aktiv)
        return;
    platform::TPromptRequest frage;
    frage.Kind = platform::TPromptKind::Input;
    frage.Caption = "TTFG";
    frage.Text = "Geben Sie den Prozentwert für TTFG ein";
    // The stored fraction is shown as a percentage with one decimal: 0.1 shows as "10.0".
    frage.Value = vxlib::FloatToStrDecimals(1, TTFGProz * 100);
    const platform::TPromptAnswer antwort = platform::PromptService().Prompt(frage);
    // Cancelling or a text that is not a number leaves the percentage unchanged.
    if (antwort.Result != platform::mrOk || !vxlib::IsNumericText(antwort.Value))
        return;
    const double prozent = vxlib::StrToFloatTolerant(antwort.Value);
    TTFGProz = prozent / 100;
    // The fraction is kept for the running program; the file stores the percentage with two
    // decimals.
    if (!vxlib::IniWriteFloat("Programm", "TTFGProz", 2, prozent))
        EinstellungsdateiNichtGeschrieben("Die Einstellungen gelten nur bis zum Programmende.");
    platform::TPromptRequest info;
    info.Kind = platform::TPromptKind::Note;
    info.Caption = "Info";
    info.Text = "Daten werden neu geladen";
    platform::PromptService().Prompt(info);
    // The TTFG of a shot is found when its curves are loaded: the collected shots are loaded
    // again with the new percentage.
    platform::TDataSet& fz = DM().frei_zuendungen;
    for (fz.First(); !fz.Eof(); fz.Next())
        SchussCache().Clear(FeldText(fz, "SchussID"));
    Berechnen();
}

void TFrAuswertenUSCAR::RasterVerlassen()
{
    if (!Aktiv)
        return;
    const std::string text = FUi->TRaster->text().toStdString();
    // The same text as recorded, e.g. after SetRaster wrote it, causes no pass.
    if (text == FLetzterRaster)
        return;
    FLetzterRaster = text;
    AllesNeuBerechnen();
}

void TFrAuswertenUSCAR::Layout()
{
    if (!Aktiv)
        return;
    const bool messungen = FUi->Check_Messungen->isChecked();
    const bool mws = FUi->Check_MWS->isChecked();
    FUi->ChDruck_Messungen->setVisible(messungen);
    FUi->Legende_Messungen->setVisible(messungen);
    FUi->ChDruck_MWStreuung->setVisible(mws);
    FUi->Legende_MWStreuung->setVisible(mws);
    // A strip of 150 pixels on the right holds each legend list.
    const int breite = std::max(FUi->Toppanel->width() - 150, 0);
    const int hoehe = FUi->Toppanel->height();
    const bool beide = messungen && mws;
    // Both shown: each chart gets half the height, mean and spread on top and the measurements
    // below; a panel of 800 x 400 gives two 650 x 200 charts at y 0 and 200. A single chart takes
    // the whole height at the top.
    const int h = beide ? hoehe / 2 : hoehe;
    FUi->ChDruck_MWStreuung->setGeometry(0, 0, breite, h);
    FUi->Legende_MWStreuung->setGeometry(breite, 0, 150, h);
    FUi->ChDruck_Messungen->setGeometry(0, beide ? h : 0, breite, h);
    FUi->Legende_Messungen->setGeometry(breite, beide ? h : 0, 150, h);
}

bool TFrAuswertenUSCAR::eventFilter(QObject* watched, QEvent* event)
{
    // Any resize of the top panel lays out the charts again.
    if (watched == FUi->Toppanel && event->type() == QEvent::Resize)
        Layout();
    if (event->type() == QEvent::MouseButtonPress
        && (watched == FUi->ChDruck_Messungen || watched == FUi->ChDruck_MWStreuung))
        AktChart = static_cast<platform::TCurveChart*>(watched);
    // The event is never consumed here; the base class decides.
    return TPRVFrame::eventFilter(watched, event);
}

} // namespace prv
