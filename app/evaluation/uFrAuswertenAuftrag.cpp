/*
 * Loads one measured order at a time and shows it. After a pause in typing the order's shots are
 * read, drawn on five charts and evaluated again, and the stored values fill the grid beside the
 * small charts. One chart at a time sits in the big panel on top. A double click on a small chart
 * swaps it in, and only the big chart carries the crosshair, the line cursor and the floating
 * read-outs, whose connections are dropped and made again on each swap. Anzeigen opens the order
 * tables and sets FAktiv; Verlassen stores the memo and the splitter sizes, clears FAktiv and
 * closes the order table. Many handlers return at once while FAktiv is false, and axis setups are
 * saved and loaded for all five charts together under ChartNamen.
 */
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenUSCAR.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "platform/ui/FlowLayout.h"
#include "platform/ui/SplitterLayout.h"
#include "ui_uFrAuswertenAuftrag.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/uChartAchsen.h"
#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenexport.h"
#include "app/core/uREKurven.h"
#include "app/core/uUSCARKurve.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "app/evaluation/uChartEditor.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/NoFollow.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

namespace prv {

// The first frame constructed registers itself here; the destructor clears the pointer only when
// it still points to that frame, so a later frame's registration is never wiped.
TFrAuswertenAuftrag* FrAuswertenAuftrag = nullptr;

namespace {

using platform::ToQString;

// Chart names under which the axis setups keep each chart, in the order of FCharts.
constexpr const char* ChartNamen[] = {"Druck", "Spannung", "Strom", "Energie", "Widerstand"};
// Positions in FCharts and ChartNamen, which the constructor fills in the same order: pressure,
// voltage, current, energy, resistance.
enum { ChDruckIdx, ChSpannungIdx, ChStromIdx, ChEnergieIdx, ChWiderstandIdx };

// Red draws the first channel of each chart and the derived curves, blue the second pressure
// channel, lime the map's limit lines.
const QColor Rot(255, 0, 0);
const QColor Blau(0, 0, 255);
const QColor Lime(0, 255, 0);

// Every error this screen catches goes to the "ErrInfo" log with the screen's prefix, whether or
// not the operator is also told.
void Fehlerlog(const std::string& text)
{
    vxlib::Log("ErrInfo", "Auswertung Auftrag: " + text);
}

std::string Text(const QString& text)
{
    return text.toStdString();
}

// A format that FormatFloat rejects yields an empty text, so a read-out field or label goes blank
// instead of the exception leaving a mouse or key handler.
QString NachkommaText(const std::string& format, double wert)
{
    try {
        return ToQString(platform::FormatFloat(format, wert));
    } catch (const std::exception&) {
        return {};
    }
}

// The colour of the cursor drawing: the chart's background XOR the tool's colour, as the
// original's XOR pen shows it on the plotting area.
// The least height of a chart's panel.
constexpr int MinChartHoehe = 130;

// Each colour component is XORed on its own; for example a white background (255,255,255) with a
// red tool colour (255,0,0) gives cyan (0,255,255).
QColor XorFarbe(const platform::TCurveChart& chart, vxlib::TColor farbe)
{
    const QColor grund = chart.palette().color(QPalette::Window);
    const QColor werkzeug = ColorToQColor(farbe);
    return QColor(grund.red() ^ werkzeug.red(), grund.green() ^ werkzeug.green(), grund.blue() ^ werkzeug.blue());
}

} // namespace

TFrAuswertenAuftrag::TFrAuswertenAuftrag(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrAuswertenAuftrag>())
{
    // Only the first frame built becomes the global one; the pointer is not overwritten while that
    // frame lives.
    FUi->setupUi(this);
    if (!FrAuswertenAuftrag)
        FrAuswertenAuftrag = this;

    // This order must match ChartNamen: SetupLaden and SetupSpeichern store chart i under
    // ChartNamen[i].
    FCharts = {FUi->ChDruck, FUi->ChSPannung, FUi->ChStrom, FUi->ChEnergie, FUi->ChWiderstand};
    const char* titel[] = {"Druckkurve", "Spannungskurve", "Stromkurve", "Energiekurve", "Widerstandskurve"};
    for (std::size_t i = 0; i < FCharts.size(); ++i) {
        platform::TCurveChart& chart = *FCharts[i];
        chart.SetTitle(titel[i]);
        chart.SetLegendVisible(false);
        chart.BottomAxis().SetTitle("[ms]");
        chart.SetZoomEnabled(false);
        chart.setContextMenuPolicy(Qt::NoContextMenu);
        // The frame filters every chart's events, so that eventFilter sees double clicks on any
        // chart and key presses on the big one.
        chart.installEventFilter(this);
    }
    FUi->ChDruck->LeftAxis().SetTitle("[bar]");
    // The map's limit lines are the pressure chart's first two series.
    // The map lines: "OT" and "UT", named after the map once one is drawn.
    FSerieOT = &FUi->ChDruck->AddSeries("OT", Lime);
    FSerieUT = &FUi->ChDruck->AddSeries("UT", Lime);
    for (platform::TCurveSeries* s : {FSerieOT, FSerieUT}) {
        // The limit lines are drawn thick and stay hidden until KennfeldZeigen finds a map for
        // them.
        s->SetWidth(3);
        s->SetVisible(false);
    }
    // The pressure chart starts as the big chart; Anzeigen puts it back there on each entry.
    FGrossChart = FUi->ChDruck;

    // The grid's callbacks show or hide one shot's curves on all charts and store a shot's Valid
    // flag when its check box changes.
    FGrid = std::make_unique<TAuswertungsGrid>(*FUi->MMGrid, TAuswertungsGrid::TArt::Auftrag);
    FGrid->OnSchussSichtbar = [this](std::int32_t schuss, bool sichtbar) { SchussSichtbar(schuss, sichtbar); };
    FGrid->OnValidGeaendert = [this](std::int32_t schuss, bool valid) { MMGridCheckBoxChange(schuss, valid); };
    FUi->MMGrid->Cells().SetEditable(false);
    KompakteZeilen(*FUi->MMGrid);
    // A column dragged wider changes the grid's width, so the small charts beside it are laid out
    // again.
    connect(FUi->MMGrid, &platform::TGridView::ColumnResizedByUser, this, [this](int) { FrameResize(); });

    // The order's fields, shown as they are (read-only) and its memo (editable).
    const std::pair<platform::TDBEdit*, const char*> felder[] = {{FUi->dxDBEdit1, "Losnr"},
        {FUi->EditPruefplanIDversion, "PruefplanIDVersion"}, {FUi->EditObject, "Object"},
        {FUi->EditPruefvorrichtung, "Pruefvorrichtung"}, {FUi->EditPruef_TL, "Pruef_TL"},
        {FUi->EditGeraeteTyp, "GeraeteTyp"}, {FUi->EditAnzuendung, "Anzuendung"}, {FUi->EditTemp, "Temp"},
        {FUi->EditMesswandler, "Messwandler"}, {FUi->EditFilter, "Filter"},
        {FUi->EditVerantwortlich, "Verantwortlich"}, {FUi->EditCal_Faktor, "Cal_Faktor"}};
    // The order's fields are bound by field name here; their data source is set in Anzeigen, once
    // the data module is known.
    for (const auto& [edit, feld] : felder) {
        edit->SetDataField(feld);
        edit->SetReadOnly(true);
    }
    FUi->MemoMemo->SetDataField("Memo");
    // The memo is watched for focus-out, where eventFilter stores a typed change.
    FUi->MemoMemo->installEventFilter(this);
    // The memo's own handler runs first and puts the order into edit when the text was typed
    // (not shown from the field).
    connect(FUi->MemoMemo, &QPlainTextEdit::textChanged, this, [this] {
        TDMPRV* dm = DM();
        // FGeladen is false while an order loads and the memo is filled from its field, so only
        // text changed afterwards, with the order in edit, marks the memo for MemoSpeichern.
        if (FGeladen && dm != nullptr && dm->PA_.State() == platform::dsEdit)
            FMemoGeaendert = true;
    });

    // A repeating 500 ms timer that each keystroke in the order box restarts; AuftragLaden stops
    // it first, so it fires once per pause in typing.
    FLadenTimer.setInterval(500);
    FLadenTimer.setSingleShot(false);
    connect(&FLadenTimer, &QTimer::timeout, this, [this] { AuftragLaden(); });
    // Typing only restarts the timer; the order is not located until the pause ends.
    connect(FUi->SelectAuftrag, &QComboBox::editTextChanged, this, [this] { SelectAuftragChange(); });
    connect(FUi->EditKennfeld, &QComboBox::currentTextChanged, this, [this] { EditKennfeldChange(); });
    // Only an operator's pick loads a setup: SetupWaehlen sets the index itself and then calls the
    // handler directly.
    connect(FUi->PickSetup, &QComboBox::activated, this, [this] { PickSetupSelectionChange(); });

    auto* menu = new QMenu(this);
    menu->setObjectName("SetupmenuAuftrag");
    const std::pair<const char*, const char*> eintraege[] = {
        {"AuftragSetupUeberschreiben", "vorhandes Setup überschreiben"},
        {"AuftragneuesSetupspeichern", "Einstellung als neues Setup speichern"},
        {"AuftragSetuploeschen", "aktuelles Setup löschen"}};
    // The actions are added in the order of eintraege, which the three connects below rely on by
    // index 0, 1 and 2.
    for (const auto& [name, text] : eintraege)
        menu->addAction(QString::fromUtf8(text))->setObjectName(name);
    connect(menu->actions().at(0), &QAction::triggered, this, [this] { AuftragSetupUeberschreibenClick(); });
    connect(menu->actions().at(1), &QAction::triggered, this, [this] { AuftragneuesSetupspeichernClick(); });
    connect(menu->actions().at(2), &QAction::triggered, this, [this] { AuftragSetuploeschenClick(); });
    // The setup menu opens on a right click on the setup list, placed at the click's position.
    connect(FUi->PickSetup, &QWidget::customContextMenuRequested, this,
        [this, menu](const QPoint& pos) { menu->popup(FUi->PickSetup->mapToGlobal(pos)); });

    connect(FUi->usecursor_btn, &QToolButton::clicked, this, [this] { usecursor_btnClick(); });
    connect(FUi->usecross_btn, &QToolButton::clicked, this, [this] { usecross_btnClick(); });
    connect(FUi->Chartanpassen_btn, &QToolButton::clicked, this, [this] { Chartanpassen_btnClick(); });
    connect(FUi->Print_Btn, &QToolButton::clicked, this, [this] { PrintAuftragBtnClick(); });
    connect(FUi->Export_Btn, &QToolButton::clicked, this, [this] { Export_BtnClick(); });
    connect(FUi->Uscar_Btn, &QToolButton::clicked, this, [this] { Uscar_BtnClick(); });
    connect(FUi->mmSPlitter, &QSplitter::splitterMoved, this, [this] { FrameResize(); });
    FUi->Unterpanel->installEventFilter(this);
    // The tool bar wraps into further rows on a narrow screen; the splitter between the big
    // chart and the small ones can be seen and grabbed, and neither side drops below a height
    // at which its charts can be read.
    platform::WrapRowInFlow(*FUi->Toolpanel, QStringLiteral("Toolleiste"));
    FUi->Toolpanel = nullptr;
    platform::PrepareSplitter(*FUi->mmSPlitter);
    // The order's fields share the width, so that their texts show: the columns of the long
    // texts (plan and version, firing, transducers, filters, calibration) get the most.
    for (const auto& [spalte, anteil] : {std::pair {1, 5}, {3, 2}, {5, 5}, {7, 5}, {9, 2}})
        FUi->AuftragLayout->setColumnStretch(spalte, anteil);
    // The top panel keeps at least 130 px for the big chart and the lower one 260 px, room for two
    // rows of small charts.
    FUi->Toppanel->setMinimumHeight(MinChartHoehe);
    FUi->Unterpanel->setMinimumHeight(2 * MinChartHoehe);
    // On resize the splitter gives 2 parts of extra height to the big chart and 3 to the small
    // charts and the grid.
    FUi->mmSPlitter->setStretchFactor(0, 2);
    FUi->mmSPlitter->setStretchFactor(1, 3);

    // The read-outs float on the big chart.
    FMousex = new QLabel(FGrossChart);
    FMousex->setObjectName("Mousex");
    FMousey = new QLabel(FGrossChart);
    FMousey->setObjectName("Mousey");
    for (QLabel* l : {FMousex, FMousey}) {
        l->setStyleSheet("QLabel { background: grey; color: yellow; font-family: Arial; }");
        l->hide();
    }
    // The frame stays hidden until Anzeigen shows it.
    hide();
}

TFrAuswertenAuftrag::~TFrAuswertenAuftrag()
{
    // FAktiv is cleared and the timer stopped so that no pending order load runs while the frame
    // is destroyed.
    FAktiv = false;
    FLadenTimer.stop();
    if (FrAuswertenAuftrag == this)
        FrAuswertenAuftrag = nullptr;
}

TDMPRV* TFrAuswertenAuftrag::DM() const
{
    // The data module may be absent; every caller checks for null before using it.
    return DMPRV;
}

std::string TFrAuswertenAuftrag::AuftragsOrdner() const
{
    // The order's folder under DataPath, named from the loaded order's ID through MakeIdentifier;
    // images, the order's ini and Zuendungen.ini are written there.
    return platform::SafeJoinPath(vxlib::DataPath, vxlib::MakeIdentifier(FGeladenerAuftrag));
}

// ---------------------------------------------------------------------------------------------
// Entering and leaving

void TFrAuswertenAuftrag::Anzeigen(const std::string& auftragsID, bool drucken)
{
    // Without a data module nothing is shown, and the frame stays as it was.
    TDMPRV* dm = DM();
    if (dm == nullptr)
        return;
    USCARkPa = false;
    FGrid->SpaltenManuell = false;
    // A fresh working shot per entry; Berechnen copies each loaded shot into it, and Verlassen
    // releases it.
    FArbeitsSchuss = std::make_shared<TSchuss>();
    FGeladen = false;
    FMemoGeaendert = false;

    MainShowframe(this, "Auswertung Auftrag");
    // From here the handlers that check FAktiv run, including FrameResize and
    // GrossChartKonfigurieren below.
    FAktiv = true;
    // The order cursors reach the reports under their component names while the screen shows.
    FReportLinks.clear();
    // The links are kept only while the screen shows; Verlassen clears them.
    for (platform::TDataSet* ds : {static_cast<platform::TDataSet*>(&dm->QPa), static_cast<platform::TDataSet*>(&dm->QPazuendungen),
             static_cast<platform::TDataSet*>(&dm->QPamesswerte), static_cast<platform::TDataSet*>(&dm->QPaMerk)})
        FReportLinks.push_back(std::make_unique<vxlib::TReportDataSetLink>(*ds, vxlib::TReportOwnerKind::Form));

    SetupListeFuellen();
    // The setup last chosen and the grid's width limit come from the program's ini, defaulting to
    // "Standard" and 800 px.
    FSetupName = vxlib::IniReadString("Programm", "AuswertungAuftragAxissetup", "Standard");
    FMaxGridBreite = vxlib::IniReadInteger("Programm", "AuswertungAuftragMaxGridBreite", 800);
    SetupWaehlen(FSetupName);

    FDoppelklick = false;
    // Signals are blocked so that clearing the order box does not start the load timer.
    FUi->SelectAuftrag->blockSignals(true);
    FUi->SelectAuftrag->clear();
    FUi->SelectAuftrag->setEditText(QString());
    FUi->SelectAuftrag->blockSignals(false);
    // The loaded order is forgotten, so the ID set at the end differs from it and AuftragLaden
    // really loads.
    FGeladenerAuftrag.clear();
    FPakey = 0;
    FUseKennung = false;

    try {
        // The pick lists: orders measured and not archived, in table order; the maps by title.
        dm->PA_.Open();
        // Only orders with at least one tested part and a status below 2 are offered; an order
        // with status 2 or higher is left out even if measured.
        for (dm->PA_.First(); !dm->PA_.Eof(); dm->PA_.Next())
            if (dm->PA_.FieldByName("AnzahlGeprueft").AsInteger() > 0 && dm->PA_.FieldByName("Status").AsInteger() < 2)
                FUi->SelectAuftrag->addItem(ToQString(dm->PA_.FieldByName("PruefauftragsID").AsString()));
        FUi->SelectAuftrag->blockSignals(true);
        FUi->SelectAuftrag->setEditText(QString());
        FUi->SelectAuftrag->blockSignals(false);
        // The order's fields show nothing until AuftragLaden has located an order and enables the
        // source again.
        dm->DSPA.SetEnabled(false);
        dm->PA_Zuendungen.Open();
        dm->PA_Messwerte.Open();
        dm->KF.Open();
        // The map list is refilled with an empty first entry for "no map", and the text shown
        // before is put back with signals blocked; EditKennfeldChange is called explicitly below
        // to draw the lines.
        FUi->EditKennfeld->blockSignals(true);
        const QString kennfeld = FUi->EditKennfeld->currentText();
        FUi->EditKennfeld->clear();
        FUi->EditKennfeld->addItem(QString());
        for (dm->KF.First(); !dm->KF.Eof(); dm->KF.Next())
            FUi->EditKennfeld->addItem(ToQString(dm->KF.FieldByName("Title").AsString()));
        FUi->EditKennfeld->setCurrentText(kennfeld);
        FUi->EditKennfeld->blockSignals(false);
    } catch (const std::exception& e) {
        Fehlerlog(e.what());
        platform::ReportException(e);
    }
    // Every field edit of the frame, the order fields included, reads from the order source.
    for (platform::TDBEdit* edit : findChildren<platform::TDBEdit*>())
        edit->SetDataSource(&dm->DSPA);
    FUi->MemoMemo->SetDataSource(&dm->DSPA);
    EditKennfeldChange();

    // The charts in their places: pressure on top, current and voltage above energy and
    // resistance.
    const std::pair<QWidget*, platform::TCurveChart*> plaetze[] = {{FUi->Grosspanel, FUi->ChDruck},
        {FUi->LOpanel, FUi->ChStrom}, {FUi->RoPanel, FUi->ChSPannung}, {FUi->LUpanel, FUi->ChEnergie},
        {FUi->RUPanel, FUi->ChWiderstand}};
    // Connections and cursors of whichever chart was big are dropped before the charts are moved
    // back to their home panels.
    GrossChartLoesen();
    for (const auto& [panel, chart] : plaetze)
        if (chart->parentWidget() != panel)
            panel->layout()->addWidget(chart);
    FGrossChart = FUi->ChDruck;
    GrossChartKonfigurieren();
    // Without stored sizes the splitter is split 2 to 3; for example a height of 500 px gives 200
    // px to the big chart and 300 px below, and at least 390 px are assumed.
    if (!platform::LoadSplitterSizes(*FUi->mmSPlitter, GridLayoutDatei())) {
        const int hoehe = std::max(FUi->mmSPlitter->height(), 3 * MinChartHoehe);
        FUi->mmSPlitter->setSizes({hoehe * 2 / 5, hoehe - hoehe * 2 / 5});
    }
    FrameResize();
    vxlib::DelayMs(500);

    // Setting the text fires editTextChanged, so the order loads through the timer about 500 ms
    // later.
    FUi->SelectAuftrag->setEditText(ToQString(auftragsID));
    // A print request is asked at once; DruckenNachFrage loads the order itself when the timer has
    // not yet.
    if (drucken)
        DruckenNachFrage(auftragsID);
}

void TFrAuswertenAuftrag::DruckenNachFrage(const std::string& auftragsID)
{
    if (!vxlib::Frage("Auswertung drucken"))
        return;
    try {
        TDMPRV* dm = DM();
        // The report shows the order's chart: load it first when the timer has not yet.
        if (FAktiv && Text(FUi->SelectAuftrag->currentText()) == auftragsID && FGeladenerAuftrag != auftragsID)
            AuftragLaden();
        // An order that cannot be located is not printed and nothing is said.
        if (dm == nullptr || !dm->PA_.Locate("PRUEFAUFTRAGSID", platform::Variant(auftragsID), {}))
            return;
        // The report reads the order's queries, opened for its key; an empty template name prints
        // nothing.
        dm->OpenAuftragQueries(dm->PA_.FieldByName("Pakey").AsInteger());
        const std::string vorlage = vxlib::ReportTemplateName(StdReportAuswertungAuftrag);
        if (!vorlage.empty())
            vxlib::ReportPrint(vorlage, "1-", -1, false);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Drucken: ") + e.what());
    }
}

bool TFrAuswertenAuftrag::MemoSpeichern()
{
    TDMPRV* dm = DM();
    // Nothing typed, or no data module: there is nothing to store and callers may go on.
    if (!FMemoGeaendert || dm == nullptr)
        return true;
    // A memo the order refuses is said once; the order is then as stored and its memo shows that
    // again, and the next order can be loaded.
    FMemoGeaendert = false;
    // AuftragDrucken and Export_BtnClick stop on false; Verlassen and AuftragLaden go on
    // regardless, the failure having been logged.
    if (ZeileSpeichern(dm->PA_, FUi->MemoMemo))
        return true;
    Fehlerlog("Memo nicht gespeichert");
    return false;
}

void TFrAuswertenAuftrag::Verlassen()
{
    // Called without an active screen, the frame is only hidden and no table is touched.
    if (!FAktiv) {
        hide();
        return;
    }
    // An edited memo is stored before the order table closes.
    MemoSpeichern();
    // The splitter sizes go to the same file Anzeigen reads them from on the next entry.
    platform::StoreSplitterSizes(*FUi->mmSPlitter, GridLayoutDatei());
    FAktiv = false;
    FLadenTimer.stop();
    if (TDMPRV* dm = DM()) {
        dm->PA_.Close();
        // Other screens show the orders through the same source.
        dm->DSPA.SetEnabled(true);
    }
    FReportLinks.clear();
    FArbeitsSchuss.reset();
    hide();
}

// ---------------------------------------------------------------------------------------------
// Loading and recomputing

void TFrAuswertenAuftrag::SelectAuftragChange()
{
    // Each change of the order text restarts the pause; while the screen is inactive the timer
    // stays stopped.
    FLadenTimer.stop();
    if (FAktiv)
        FLadenTimer.start();
}

void TFrAuswertenAuftrag::AuftragLaden()
{
    FLadenTimer.stop();
    MainStatusanzeige("");
    TDMPRV* dm = DM();
    const std::string text = Text(FUi->SelectAuftrag->currentText());
    // The same text as the order already loaded does nothing, so a repeated timer tick does not
    // reload it.
    if (!FAktiv || dm == nullptr || text == FGeladenerAuftrag)
        return;
    // A memo typed into the order shown so far goes with it, before another order is located.
    MemoSpeichern();
    FGeladen = false;
    // The charts and the grid are emptied before the new order is located, so a failed load never
    // shows the previous order's curves.
    Leeren();
    // What was chosen counts as loaded also when it is not found, so that coming back to the
    // order shown before loads it again.
    FGeladenerAuftrag = text;
    FPakey = 0;
    // Shared by the not-found and the failure path: no key, no ident column, the order's fields
    // blanked, no map.
    const auto keinAuftrag = [&] {
        AktPakey = 0;
        FUseKennung = false;
        dm->DSPA.SetEnabled(false);
        FUi->EditKennfeld->setCurrentText(QString());
    };
    try {
        if (!text.empty() && dm->PA_.Locate("PRUEFAUFTRAGSID", platform::Variant(text), {})) {
            // Only a value of exactly 1 makes the grid show the shots' Kennung.
            FUseKennung = dm->PA_.FieldByName("use_Kennung").AsInteger() == 1;
            AktPakey = dm->PA_.FieldByName("Pakey").AsInteger();
            FPakey = AktPakey;
            dm->DSPA.SetEnabled(true);
            // Berechnen runs through Leeren, which empties the map box, so the order's map title
            // is set only afterwards.
            Berechnen();
            FUi->EditKennfeld->setCurrentText(ToQString(dm->PA_.FieldByName("Kennfeld_Title").AsString()));
        } else {
            keinAuftrag();
        }
    } catch (const std::exception& e) {
        // Nothing was loaded: the error is said, and the order loads when it is chosen again.
        Fehlerlog(e.what());
        FGeladenerAuftrag.clear();
        FPakey = 0;
        keinAuftrag();
        platform::ReportException(e);
        return;
    }
    // FGeladen is set only after a load that did not throw; the memo flag is cleared because
    // loading filled the memo from the field.
    FGeladen = true;
    FMemoGeaendert = false;
    MainStatusanzeige("Daten neu geladen und berechnet.");
}

void TFrAuswertenAuftrag::Berechnen()
{
    TDMPRV* dm = DM();
    if (!FAktiv || dm == nullptr)
        return;
    // The charts are emptied and the failure list reset, so a recomputation redraws every shot
    // from scratch.
    Leeren();
    FNichtGeladen.clear();
    std::vector<std::int32_t> nichtGespeichert;
    bool geaendert = false;
    try {
        // The key is fixed for the whole pass, so every shot is stored under the order it was
        // loaded for.
        const std::int32_t pakey = FPakey;
        quill::TQuillTable& schuesse = dm->PA_Zuendungen;
        if (!schuesse.Active())
            schuesse.Open();
        // Every shot row of the order once, whatever its number. Only a shot whose curves were
        // read is computed again; one that cannot be read keeps the values stored for it.
        for (schuesse.First(); !schuesse.Eof(); schuesse.Next()) {
            const std::int32_t nr = schuesse.FieldByName("Schuss").AsInteger();
            TSchussPtr geladen;
            try {
                bool unvollstaendig = false;
                // A shot that throws while loading keeps a null pointer; KurvenGelesen then
                // decides from the row and that result whether it counts as read.
                geladen = dm->LoadSchuss(FGeladenerAuftrag, pakey, nr, unvollstaendig);
            } catch (const std::exception& e) {
                Fehlerlog("Schuss " + std::to_string(nr) + ": " + e.what());
            }
            if (!KurvenGelesen(schuesse, geladen.get())) {
                FNichtGeladen.push_back(nr);
                continue;
            }
            try {
                // Each shot is copied into the one working shot, which drawing and evaluation then
                // use.
                FArbeitsSchuss->Assign(*geladen);
                KurvenZeichnen(*FArbeitsSchuss, std::to_string(nr));
                // The shot's values are replaced by those computed now. Rows deleted and not
                // written again (a formula that no longer evaluates) change the order's values
                // too: its snapshot is written anew.
                bool schussGeaendert = false;
                // The shot's stored values are deleted before it is evaluated; schussGeaendert
                // collects whether either step changed something.
                dm->DeleteSchussMesswerte(pakey, nr, schussGeaendert);
                try {
                    dm->EvaluateMerkmale(FArbeitsSchuss, schussGeaendert);
                } catch (const std::exception& e) {
                    // Values that could not be stored are told once the pass is over.
                    nichtGespeichert.push_back(nr);
                    Fehlerlog("Schuss " + std::to_string(nr) + ": " + e.what());
                }
                geaendert = geaendert || schussGeaendert;
            } catch (const std::exception& e) {
                Fehlerlog("Schuss " + std::to_string(nr) + ": " + e.what());
            }
        }
    } catch (const std::exception& e) {
        Fehlerlog(e.what());
    }
    // The grid is filled from what is stored even when the pass stopped early, so it shows what
    // the tables hold.
    StatistikAnzeigen();
    if (geaendert) {
        try {
            // The order's snapshot is written only when at least one shot's values changed.
            dm->SaveAuftragIni(AuftragsOrdner());
        } catch (const std::exception& e) {
            Fehlerlog(e.what());
        }
    }
    // Joins numbers with commas; for example {3, 7, 12} gives "3, 7, 12".
    const auto liste = [](const std::vector<std::int32_t>& nummern) {
        std::string text;
        for (std::int32_t nr : nummern)
            text += (text.empty() ? "" : ", ") + std::to_string(nr);
        return text;
    };
    if (!FNichtGeladen.empty()) {
        const std::string schuesse = liste(FNichtGeladen);
        Fehlerlog("nicht geladen: " + schuesse);
        vxlib::MsgError(NichtGeladenText(FNichtGeladen.size(), schuesse));
    }
    if (!nichtGespeichert.empty()) {
        const std::string schuesse = liste(nichtGespeichert);
        // One shot is named in the singular, several in the plural.
        vxlib::MsgError(nichtGespeichert.size() == 1
                ? "Messwerte von Schuss " + schuesse + " konnten nicht gespeichert werden"
                : "Messwerte der Schüsse " + schuesse + " konnten nicht gespeichert werden");
    }
}

void TFrAuswertenAuftrag::KurvenZeichnen(TSchuss& shot, const std::string& prefix)
{
    if (!FAktiv)
        return;
    // Whether resistance and energy can be derived is judged on the shot as loaded.
    const bool abgeleitet = REKurvenMoeglich(shot);
    platform::TCurveChart& druck = *FUi->ChDruck;
    druck.LeftAxis().SetTitle(shot.Kanal(KanalP1).Einheit);
    FUi->ChWiderstand->LeftAxis().SetTitle("Ohm");
    FUi->ChEnergie->LeftAxis().SetTitle("mJ");
    FUi->ChStrom->LeftAxis().SetTitle(shot.Kanal(KanalI).Einheit);
    FUi->ChSPannung->LeftAxis().SetTitle(shot.Kanal(KanalU).Einheit);
    for (platform::TCurveChart* chart : FCharts)
        chart->BottomAxis().SetTitle("ms");
    // A shot without a pulse duration takes its longest time instead.
    if (shot.Impulsdauer == 0)
        shot.Impulsdauer = shot.LaengsteZeit;

    // Channel n uses entry n-1: the first two pressure channels in red and blue on the pressure
    // chart, then voltage and current in red.
    const struct {
        const char* Endung;
        platform::TCurveChart* Chart;
        QColor Farbe;
    } kanaele[] = {{"_P1", FUi->ChDruck, Rot}, {"_P2", FUi->ChDruck, Blau}, {"_U", FUi->ChSPannung, Rot},
        {"_I", FUi->ChStrom, Rot}};
    for (int n = 1; n <= KanalAnzahl; ++n) {
        TSchussKanal& k = shot.Kanal(n);
        // An empty channel is marked inactive, so later steps treat it like one switched off.
        if (!k.Aktiv || k.Count() == 0) {
            k.Aktiv = false;
            continue;
        }
        const auto& art = kanaele[n - 1];
        // Only the first Count() samples are copied; the arrays may hold more.
        const std::vector<double> x(k.Zeit.begin(), k.Zeit.begin() + static_cast<std::ptrdiff_t>(k.Count()));
        const std::vector<double> y(k.Wert.begin(), k.Wert.begin() + static_cast<std::ptrdiff_t>(k.Count()));
        // The series title is the shot number and the channel's ending, for example "5_P1"; the
        // grid finds a shot's series on all charts through that number.
        platform::TCurveSeries& s = art.Chart->AddSeries(prefix + art.Endung, art.Farbe);
        s.SetData(x, y);
        // An invalid shot's curves are drawn but hidden, so checking it valid in the grid can show
        // them without reloading.
        s.SetVisible(shot.Valid);
    }
    // Resistance and energy are drawn only when both possible and computed, on their own time
    // base.
    if (abgeleitet && BerechneREKurven(shot)) {
        const std::size_t n = shot.CountRE();
        const std::vector<double> t(shot.ZeitRE.begin(), shot.ZeitRE.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<double> r(shot.Widerstand.begin(), shot.Widerstand.begin() + static_cast<std::ptrdiff_t>(n));
        const std::vector<double> e(shot.Energie.begin(), shot.Energie.begin() + static_cast<std::ptrdiff_t>(n));
        platform::TCurveSeries& sr = FUi->ChWiderstand->AddSeries(prefix + "_R", Rot);
        platform::TCurveSeries& se = FUi->ChEnergie->AddSeries(prefix + "_E", Rot);
        sr.SetData(t, r);
        se.SetData(t, e);
        sr.SetVisible(shot.Valid);
        se.SetVisible(shot.Valid);
    }
    for (platform::TCurveChart* chart : FCharts)
        chart->Redraw();
    // The big chart's series changed, so its list of series for the line cursor is rebuilt.
    ChartlisteFuellen();
}

void TFrAuswertenAuftrag::StatistikAnzeigen()
{
    TDMPRV* dm = DM();
    if (dm == nullptr)
        return;
    std::vector<TGridMesswert> werte;
    try {
        quill::TQuillTable& schuesse = dm->PA_Zuendungen;
        quill::TQuillTable& messwerte = dm->PA_Messwerte;
        if (!schuesse.Active())
            schuesse.Open();
        if (!messwerte.Active())
            messwerte.Open();
        // Both tables are refreshed so that the values Berechnen just wrote are read.
        schuesse.Refresh();
        messwerte.Refresh();
        // One grid row per pair of a shot row and a value row visible while that shot is current;
        // for example 3 shots with 4 values each give 12 rows.
        for (schuesse.First(); !schuesse.Eof(); schuesse.Next()) {
            TGridMesswert zeile;
            zeile.Schuss = schuesse.FieldByName("Schuss").AsInteger();
            zeile.Kennung = schuesse.FieldByName("Kennung").AsString();
            zeile.Valid = vxlib::IsTrueWord(schuesse.FieldByName("Valid").AsString());
            for (messwerte.First(); !messwerte.Eof(); messwerte.Next()) {
                TGridMesswert w = zeile;
                w.Merkmalbez = messwerte.FieldByName("Merkmalbez").AsString();
                w.Einheit = messwerte.FieldByName("Einheit").AsString();
                const platform::TField& wert = messwerte.FieldByName("Wert");
                // A null value is passed as positive infinity, so the grid can tell a missing
                // value from zero.
                w.Wert = wert.IsNull() ? std::numeric_limits<double>::infinity() : wert.AsFloat();
                w.NIO = vxlib::IsTrueWord(messwerte.FieldByName("NIO").AsString());
                werte.push_back(std::move(w));
            }
        }
    } catch (const std::exception& e) {
        Fehlerlog(e.what());
    }
    // When the grid is not filled (no value rows), it is hidden and every curve shown, so no curve
    // stays hidden by a shot row no longer shown.
    if (!FGrid->Fuellen(werte, FUseKennung)) {
        // Without a value every curve shows.
        AlleSerienZeigen();
        FUi->MMGrid->setVisible(false);
    } else {
        FUi->MMGrid->setVisible(true);
    }
    // The grid's width and visibility changed, so the small charts are laid out again.
    FrameResize();
}

void TFrAuswertenAuftrag::SchussSichtbar(std::int32_t schuss, bool sichtbar)
{
    for (platform::TCurveChart* chart : FCharts) {
        // The map lines are excluded, so showing or hiding a shot never touches them.
        for (platform::TCurveSeries* s : SchussSerien(*chart, std::to_string(schuss), {FSerieOT, FSerieUT}))
            s->SetVisible(sichtbar);
        chart->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TFrAuswertenAuftrag::AlleSerienZeigen()
{
    for (platform::TCurveChart* chart : FCharts) {
        // On the pressure chart the loop starts at 2, leaving the two map lines as KennfeldZeigen
        // set them.
        for (int i = chart == FUi->ChDruck ? 2 : 0; i < chart->SeriesCount(); ++i)
            chart->Series(i).SetVisible(true);
        chart->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TFrAuswertenAuftrag::Leeren()
{
    if (!FAktiv)
        return;
    // Cursor items are removed first, before the series they point at are removed.
    CursorLoeschen();
    // The pressure chart keeps its first two series, the map lines; the other charts lose all.
    FUi->ChDruck->RemoveSeriesFrom(2);
    for (platform::TCurveChart* chart : FCharts)
        if (chart != FUi->ChDruck)
            chart->RemoveSeriesFrom(0);
    // Emptying the map text fires currentTextChanged, so EditKennfeldChange hides the map lines.
    FUi->EditKennfeld->setCurrentText(QString());
    FGrid->Fuellen({});
    ChartlisteFuellen();
    for (platform::TCurveChart* chart : FCharts)
        chart->Redraw();
}

// ---------------------------------------------------------------------------------------------
// Value grid, memo, maps

void TFrAuswertenAuftrag::MMGridCheckBoxChange(std::int32_t schuss, bool valid)
{
    TDMPRV* dm = DM();
    // Without a loaded order there is no shot row to store the flag in.
    if (!FAktiv || dm == nullptr || FPakey == 0)
        return;
    const std::string fehler = "Änderung konnte nicht gespeichert werden";
    try {
        // A refused change is undone on screen by refilling the grid from what is stored.
        if (!dm->SetSchussValid(FPakey, schuss, valid)) {
            // The grid shows again what is stored.
            StatistikAnzeigen();
            MainStatusanzeige(fehler);
            vxlib::MsgError(fehler);
            return;
        }
        const std::string ordner = AuftragsOrdner();
        // The folder is created if needed, then all shots of the order go to Zuendungen.ini; a
        // negative result counts as failure.
        platform::ForceDirectories(ordner);
        if (vxlib::ExportRecordsToIni(dm->PA_Zuendungen, platform::JoinPath(ordner, "Zuendungen.ini"), "pakey", false, false)
            >= 0) {
            MainStatusanzeige("Änderung gespeichert");
        } else {
            MainStatusanzeige(fehler);
            vxlib::MsgError(fehler);
        }
    } catch (const std::exception& e) {
        Fehlerlog(e.what());
        platform::ReportException(e);
    }
}

void TFrAuswertenAuftrag::EditKennfeldChange()
{
    try {
        // A map that fails to load is only logged, so a change of the map box never raises an
        // error dialog.
        KennfeldZeigen();
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Kennfeld: ") + e.what());
    }
}

void TFrAuswertenAuftrag::KennfeldZeigen()
{
    TDMPRV* dm = DM();
    const std::string titel = Text(FUi->EditKennfeld->currentText());
    // LoadKennfeld fills both limit lines when a map of that title exists; an empty title or no
    // data module gives no map.
    const bool da = dm != nullptr && dm->LoadKennfeld(titel, *FSerieOT, *FSerieUT);
    if (da) {
        FKennfeldTitel = titel;
    } else {
        // Without a map the lines are emptied and get their default titles back, so the series
        // list shows "OT" and "UT".
        FKennfeldTitel.clear();
        FSerieOT->Clear();
        FSerieUT->Clear();
        FSerieOT->SetTitle("OT");
        FSerieUT->SetTitle("UT");
    }
    FSerieOT->SetVisible(da);
    FSerieUT->SetVisible(da);
    FUi->ChDruck->Redraw();
    ChartlisteFuellen();
}

bool TFrAuswertenAuftrag::eventFilter(QObject* watched, QEvent* event)
{
    // Leaving the memo stores what was typed, before another control can move the order.
    if (watched == FUi->MemoMemo && event->type() == QEvent::FocusOut) {
        MemoSpeichern();
    } else if (watched == FUi->Unterpanel && event->type() == QEvent::Resize) {
        FrameResize();
    } else if (auto* chart = qobject_cast<platform::TCurveChart*>(watched)) {
        // Double clicks swap charts only once GrossChartKonfigurieren has set FDoppelklick; the
        // event is consumed so the chart does not act on it too.
        if (event->type() == QEvent::MouseButtonDblClick && FDoppelklick) {
            ChDblClick(chart);
            return true;
        }
        // Keys reach the measuring tool only from the big chart, and only a single ASCII character
        // such as '1' or '2'.
        if (event->type() == QEvent::KeyPress && chart == FGrossChart) {
            const QString text = static_cast<QKeyEvent*>(event)->text();
            if (text.size() == 1 && text.at(0).unicode() < 128)
                ChartKeyPress(static_cast<char>(text.at(0).unicode()));
        }
    }
    // Every event also goes to the base filter and on to the watched object, consumed double
    // clicks aside.
    return TPRVFrame::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Print, export, USCAR

void TFrAuswertenAuftrag::PrintAuftragBtnClick()
{
    // Without an order loaded there is nothing to print (the order table may still stand on
    // the order shown before).
    if (!FAktiv || DM() == nullptr || FPakey == 0)
        return;
    // Opening the order's queries lets the window's events through: a maintenance, another
    // screen or the end given meanwhile would close them under the report or leave the screen.
    MainAusfuehren([this] { AuftragDrucken(); });
}

void TFrAuswertenAuftrag::AuftragDrucken()
{
    // Guards again, since the call runs later through MainAusfuehren and the screen may have been
    // left by then.
    TDMPRV* dm = DM();
    if (!FAktiv || dm == nullptr || FPakey == 0)
        return;
    // The tool buttons take no focus: a memo still being typed is stored before the report
    // reads the order. One the order refuses has been said, and nothing is printed.
    if (!MemoSpeichern())
        return;
    try {
        const std::int32_t pakey = FPakey;
        dm->OpenAuftragQueries(pakey);
        // The order's own template: a file where it names one, else by its name in the reports
        // folder; without one the station's default. The stored name is a setting's path
        // ("$Reportspath\PRV_AuswertungAuftrag.fr3"): "\" is read as "/" and the file is found
        // without regard to case.
        std::string datei;
        // An order that cannot be located by its key gives an empty name and the station default
        // is taken.
        const std::string standard = dm->PA_.Locate("Pakey", platform::Variant(pakey), {})
            ? vxlib::ExpandSettingsPath(dm->PA_.FieldByName("Standardreport").AsString())
            : "";
        // A stored name with a folder is used there when that file exists; otherwise its file name
        // is looked for in the reports folder, so "Vorlage.txt" without a folder becomes
        // Vorlage.fr3 under ReportsPath.
        if (!platform::ExtractFileName(standard).empty()) {
            const std::string dort = platform::ResolvePathIgnoreCase(platform::ChangeFileExt(standard, ".fr3"));
            if (!platform::ExtractFilePath(standard).empty() && platform::FileExists(dort))
                datei = dort;
            else
                datei = platform::ResolvePathIgnoreCase(platform::JoinPath(
                    vxlib::ReportsPath, platform::ChangeFileExt(platform::ExtractFileName(standard), ".fr3")));
        } else {
            // Without a stored name the station's default template, and without one of those the
            // standard name expanded as a path.
            datei = vxlib::ReportTemplateName(StdReportAuswertungAuftrag);
            if (datei.empty())
                datei = vxlib::ExpandSettingsPath(StdReportAuswertungAuftrag);
        }
        const std::string titel = "Reportformular für Auswertung Auftrag wählen";
        std::string gewaehlt;
        // A chooser set in ReportWahl replaces the file dialog; the dialog offers only files
        // matching PRV_AuswertungAuftrag*.fr3.
        if (ReportWahl) {
            gewaehlt = ReportWahl(titel, vxlib::ReportsPath, datei);
        } else {
            gewaehlt = Text(QFileDialog::getOpenFileName(this, ToQString(titel), ToQString(datei),
                QStringLiteral("Reports (PRV_AuswertungAuftrag*.fr3)")));
        }
        // A cancelled choice gives an empty name, and nothing is previewed.
        if (!gewaehlt.empty() && platform::FileExists(gewaehlt))
            vxlib::ReportPreview(gewaehlt);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Drucken: ") + e.what());
    }
}

void TFrAuswertenAuftrag::Export_BtnClick()
{
    TDMPRV* dm = DM();
    // Export needs a fully loaded order, not just a located one.
    if (!FAktiv || dm == nullptr || !FGeladen || FPakey == 0)
        return;
    const std::string ident = vxlib::MakeIdentifier(FGeladenerAuftrag);
    // The pictures of the pressure chart are part of the export: they go where it went
    // (nowhere when it was cancelled or refused), and a picture that could not be saved is
    // named with the files the export left out, before it says it has ended.
    const auto bilder = [this, &ident](const std::string& ordner, std::vector<std::string>& nichtExportiert) {
        platform::TCurveChart& druck = *FUi->ChDruck;
        // A chart 50 px wide or less, for example one not laid out yet, is saved at 800 by 500 px.
        const int w = druck.width() > 50 ? druck.width() : 800;
        const int h = druck.height() > 50 ? druck.height() : 500;
        // One picture per export switch that is set, a bitmap and a JPEG, named after the order.
        for (const auto& [schalter, endung] : {std::pair {Export_Bmp, ".bmp"}, {Export_JPG, ".jpg"}}) {
            if (!schalter)
                continue;
            const std::string datei = platform::JoinPath(ordner, ident + endung);
            // A link in the picture's place is replaced, never written through.
            bool gespeichert = false;
            try {
                gespeichert = druck.SavePicture(datei, w, h);
            } catch (const std::exception& e) {
                Fehlerlog(std::string("Export: ") + e.what());
            }
            if (!gespeichert)
                nichtExportiert.push_back(ident + endung + ": Bild konnte nicht gespeichert werden");
        }
    };
    // A memo still being typed goes into the export; one the order refuses stops it.
    if (!MemoSpeichern())
        return;
    try {
        // ExportAuftrag calls the picture function with the folder it exported to, and collects
        // what could not be written.
        dm->ExportAuftrag(FPakey, bilder);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Export: ") + e.what());
    }
}

void TFrAuswertenAuftrag::Uscar_BtnClick()
{
    // The USCAR evaluation takes the loaded order over (entering it leaves this screen); with
    // none loaded it would only discard the shots collected there.
    if (FAktiv && FPakey != 0 && FrAuswertenUSCAR != nullptr) {
        // The order's ID is copied before the call, and the USCAR screen receives that copy.
        const std::string auftrag = FGeladenerAuftrag;
        MainAusfuehren([&] { FrAuswertenUSCAR->Anzeigen(auftrag); });
    }
}

// ---------------------------------------------------------------------------------------------
// Axis setups

void TFrAuswertenAuftrag::SetupListeFuellen()
{
    // The list shows the stored setups in AxisSetupListe's order.
    FUi->PickSetup->clear();
    for (int i = 0; i < AxisSetupListe.Count(); ++i)
        FUi->PickSetup->addItem(ToQString(AxisSetupListe[i]));
}

void TFrAuswertenAuftrag::SetupWaehlen(const std::string& name)
{
    // Names match without regard to case; with no match the index stays -1, the text is empty and
    // SetupLaden changes nothing.
    FUi->PickSetup->setCurrentIndex(-1);
    for (int i = 0; i < FUi->PickSetup->count(); ++i)
        if (platform::SameText(Text(FUi->PickSetup->itemText(i)), name)) {
            FUi->PickSetup->setCurrentIndex(i);
            break;
        }
    PickSetupSelectionChange();
}

void TFrAuswertenAuftrag::PickSetupSelectionChange()
{
    SetupLaden(Text(FUi->PickSetup->currentText()));
}

void TFrAuswertenAuftrag::SetupLaden(const std::string& name)
{
    if (name.empty())
        return;
    try {
        // Each chart loads its own part of the setup, found by setup name and chart name.
        for (std::size_t i = 0; i < FCharts.size(); ++i)
            LadeAchsenSetup(name, ChartNamen[i], *FCharts[i]);
        // The name is taken and remembered in the ini only when no chart's part threw.
        FSetupName = name;
        SetupWahlSpeichern("AuswertungAuftragAxissetup", name);
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Setup: ") + e.what());
    }
}

bool TFrAuswertenAuftrag::SetupSpeichern(const std::string& name)
{
    if (name.empty())
        return false;
    // A name that would break the stored list, or whose settings are another setup's, is
    // refused before anything is written.
    if (const std::string fehler = SetupNameFehler(name); !fehler.empty()) {
        vxlib::MsgError(fehler);
        return false;
    }
    for (const platform::TCurveChart* chart : FCharts)
        if (const std::string fehler = AchsenSetupFehler(*chart); !fehler.empty()) {
            vxlib::MsgError("Setup " + name + "<br>nicht möglich: " + fehler);
            return false;
        }
    try {
        bool geschrieben = true;
        // The write call stands left of &&, so every chart is still written after one fails; the
        // result is true only if all five were written.
        for (std::size_t i = 0; i < FCharts.size(); ++i)
            geschrieben = SpeichereAchsenSetup(name, ChartNamen[i], *FCharts[i]) && geschrieben;
        // A write that failed is undone: the setup is not stored, and is not listed.
        if (!geschrieben) {
            EinstellungsdateiNichtGeschrieben("Das Setup " + name + " wurde nicht gespeichert.");
            return false;
        }
        // When the name is newly taken into the list, the list is refilled and the setup loaded
        // before stays selected; AuftragneuesSetupspeichernClick then selects the new one itself.
        if (AxisSetupAufnehmen(name)) {
            SetupListeFuellen();
            SetupWaehlen(FSetupName);
            SetupWahlSpeichern("AuswertungAuftragAxissetup", FSetupName);
        }
    } catch (const std::exception& e) {
        Fehlerlog(std::string("Setup: ") + e.what());
    }
    // Failures caught inside the try are only logged, and true is still returned.
    return true;
}

void TFrAuswertenAuftrag::AuftragSetupUeberschreibenClick()
{
    // The setup overwritten is the one shown in the list; its name is not asked for again.
    const std::string name = Text(FUi->PickSetup->currentText());
    if (vxlib::Frage("Setup " + name + "<br>mit aktuellen Einstellungen überschreiben"))
        SetupSpeichern(name);
}

void TFrAuswertenAuftrag::AuftragneuesSetupspeichernClick()
{
    std::string name = "Neues Setup";
    // The operator starts from "Neues Setup"; a cancelled input stores nothing.
    if (!vxlib::Eingabe("Setup speichern unter :", name))
        return;
    if (SetupSpeichern(name))
        SetupWaehlen(name);
}

void TFrAuswertenAuftrag::AuftragSetuploeschenClick()
{
    const std::string name = Text(FUi->PickSetup->currentText());
    if (!vxlib::Achtung("Setup " + name + "<br>wirklich löschen"))
        return;
    AxisSetupEntfernen(name);
    SetupListeFuellen();
    // After a deletion the first remaining setup is selected and loaded; with none left the
    // selection is cleared and nothing loads.
    FUi->PickSetup->setCurrentIndex(FUi->PickSetup->count() > 0 ? 0 : -1);
    PickSetupSelectionChange();
}

// ---------------------------------------------------------------------------------------------
// Big chart and cursors

void TFrAuswertenAuftrag::GrossChartLoesen()
{
    // Only the connections made in GrossChartKonfigurieren are removed; the signals of the small
    // charts are left alone.
    for (const QMetaObject::Connection& c : FGrossVerbindungen)
        disconnect(c);
    FGrossVerbindungen.clear();
    CursorLoeschen();
    // The chart leaving the big panel loses crosshair, zoom and panning, which only the big chart
    // has.
    if (FGrossChart) {
        FGrossChart->HideCrosshair();
        FGrossChart->SetZoomEnabled(false);
        FGrossChart->SetPanEnabled(false);
    }
}

void TFrAuswertenAuftrag::GrossChartKonfigurieren()
{
    if (!FAktiv || FGrossChart == nullptr)
        return;
    platform::TCurveChart& chart = *FGrossChart;
    // The read-out formats follow the big chart's axis titles, for example ms on x and bar on y
    // for the pressure chart.
    FFormate = AblesFormate(chart.BottomAxis().Title(), chart.LeftAxis().Title(), true);
    GrossChartLoesen();
    // The connections are kept so that the next swap can remove exactly these.
    FGrossVerbindungen.push_back(
        connect(&chart, &platform::TCurveChart::MouseMoved, this, [this](QPoint p) { ChartMouseMove(p); }));
    FGrossVerbindungen.push_back(connect(&chart, &platform::TCurveChart::Zoomed, this, [this] { ChartZoom(); }));
    FGrossVerbindungen.push_back(connect(&chart, &platform::TCurveChart::ZoomUndone, this, [this] { ChartZoom(); }));
    chart.SetPanEnabled(true);
    chart.setMouseTracking(true);
    chart.setFocusPolicy(Qt::StrongFocus);
    ChartlisteFuellen();
    FUi->Chartlistbox->clearSelection();
    FUi->Chartlistbox->setCurrentRow(-1);
    // The read-outs move with the tools to the new big chart.
    FMousex->setParent(&chart);
    FMousey->setParent(&chart);
    FMousex->setVisible(FMesswerkzeug.AnzeigeSichtbar());
    FMousey->setVisible(FMesswerkzeug.AnzeigeSichtbar());
    // Zooming is switched on with the first mouse move over the chart, not here.
    FErsteBewegung = true;
    FDoppelklick = true;
}

void TFrAuswertenAuftrag::ChartlisteFuellen()
{
    // The selected series is kept by title when the list is rebuilt, if a series of that title
    // still exists.
    const QString gewaehlt = FUi->Chartlistbox->currentItem() ? FUi->Chartlistbox->currentItem()->text() : QString();
    FUi->Chartlistbox->clear();
    if (FGrossChart == nullptr)
        return;
    for (int i = 0; i < FGrossChart->SeriesCount(); ++i)
        FUi->Chartlistbox->addItem(ToQString(FGrossChart->Series(i).Title()));
    const auto treffer = FUi->Chartlistbox->findItems(gewaehlt, Qt::MatchExactly);
    if (!gewaehlt.isEmpty() && !treffer.isEmpty())
        FUi->Chartlistbox->setCurrentItem(treffer.front());
}

void TFrAuswertenAuftrag::CursorLoeschen()
{
    // Each cursor item is removed only while it exists and still belongs to a plot, so calling
    // this twice, or before any cursor was drawn, does nothing.
    if (FCursorKreis && FCursorKreis->parentPlot())
        FCursorKreis->parentPlot()->removeItem(FCursorKreis.data());
    if (FCursorLinie && FCursorLinie->parentPlot())
        FCursorLinie->parentPlot()->removeItem(FCursorLinie.data());
}

void TFrAuswertenAuftrag::CursorButtonsZeigen()
{
    FUi->usecross_btn->setChecked(FMesswerkzeug.Fadenkreuz());
    FUi->usecursor_btn->setChecked(FMesswerkzeug.Liniencursor());
    const bool sichtbar = FMesswerkzeug.AnzeigeSichtbar();
    FMousex->setVisible(sichtbar);
    FMousey->setVisible(sichtbar);
    // A crosshair switched off is hidden at once; a line cursor switched off has its items removed
    // and the chart redrawn.
    if (FGrossChart && !FMesswerkzeug.Fadenkreuz())
        FGrossChart->HideCrosshair();
    if (!FMesswerkzeug.Liniencursor()) {
        CursorLoeschen();
        if (FGrossChart)
            FGrossChart->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TFrAuswertenAuftrag::MessfelderZeigen()
{
    // Both points and their distance, x values in the x format and y values in the y format.
    const std::pair<QLineEdit*, std::pair<double, const std::string*>> felder[] = {
        {FUi->crossx1, {FMesswerkzeug.X1, &FFormate.X}}, {FUi->crossy1, {FMesswerkzeug.Y1, &FFormate.Y}},
        {FUi->crossx2, {FMesswerkzeug.X2, &FFormate.X}}, {FUi->crossy2, {FMesswerkzeug.Y2, &FFormate.Y}},
        {FUi->crossdx, {FMesswerkzeug.DX, &FFormate.X}}, {FUi->crossdy, {FMesswerkzeug.DY, &FFormate.Y}}};
    for (const auto& [edit, wert] : felder)
        edit->setText(NachkommaText(*wert.second, wert.first));
}

void TFrAuswertenAuftrag::usecursor_btnClick()
{
    if (!FAktiv)
        return;
    FMesswerkzeug.LiniencursorUmschalten();
    CursorButtonsZeigen();
}

void TFrAuswertenAuftrag::usecross_btnClick()
{
    if (!FAktiv)
        return;
    FMesswerkzeug.FadenkreuzUmschalten();
    CursorButtonsZeigen();
}

void TFrAuswertenAuftrag::ChartKeyPress(char taste)
{
    // A key the measuring tool does not act on changes nothing on screen.
    if (!FAktiv || !FMesswerkzeug.Taste(taste))
        return;
    // '1' and '2' take a reading into the fields; other keys switch tools, so the buttons follow.
    if (taste == '1' || taste == '2')
        MessfelderZeigen();
    else
        CursorButtonsZeigen();
}

void TFrAuswertenAuftrag::ChartMouseMove(const QPoint& pixel)
{
    if (FGrossChart == nullptr)
        return;
    platform::TCurveChart& chart = *FGrossChart;
    // The first move after the chart became big turns zooming on, even before the FAktiv check
    // below.
    if (FErsteBewegung) {
        chart.SetZoomEnabled(true);
        FErsteBewegung = false;
    }
    if (!FAktiv)
        return;
    // The read-outs sit above and to the right of the pointer; at pointer (100, 80) with a 20 px
    // high label, x stands at (105, 55) and y right beside it.
    FMousex->move(pixel.x() + 5, pixel.y() - FMousex->height() - 5);
    FMousey->move(FMousex->x() + FMousex->width() + 5, FMousex->y());

    bool gezeigt = false;
    double x = 0;
    double y = 0;
    if (FMesswerkzeug.Fadenkreuz()) {
        // The crosshair's y reading is taken on the value axis of the chart's first series.
        chart.ShowCrosshair(pixel, XorFarbe(chart, CrossFarbe));
        if (chart.SeriesCount() > 0) {
            const platform::TCurveSeries& erste = chart.Series(0);
            x = chart.BottomAxis().ValueAt(pixel.x());
            y = erste.ValueAxis().ValueAt(pixel.y());
            gezeigt = std::isfinite(x) && std::isfinite(y);
        }
    }
    // The line cursor works only inside the plotting area, on the series selected in the list
    // beside the chart.
    if (FMesswerkzeug.Liniencursor() && chart.axisRect()->rect().contains(pixel)) {
        QListWidgetItem* item = FUi->Chartlistbox->currentItem();
        platform::TCurveSeries* serie = item ? chart.FindSeries(Text(item->text())) : nullptr;
        // With no series selected the first one is chosen, and the cursor appears on the next
        // move.
        if (serie == nullptr) {
            if (FUi->Chartlistbox->count() > 0)
                FUi->Chartlistbox->setCurrentRow(0);
        } else if (serie->Count() > 0) {
            // Every point is turned into pixels on each move, so the nearest point is found by
            // screen distance, whatever the axes' scales.
            std::vector<double> px(static_cast<std::size_t>(serie->Count()));
            std::vector<double> py(px.size());
            for (int i = 0; i < serie->Count(); ++i) {
                px[static_cast<std::size_t>(i)] = chart.BottomAxis().PixelOf(serie->XValue(i));
                py[static_cast<std::size_t>(i)] = serie->ValueAxis().PixelOf(serie->YValue(i));
            }
            const int i = NaechsterPunkt(px, py, pixel.x(), pixel.y());
            if (i >= 0) {
                const QPointF punkt(px[static_cast<std::size_t>(i)], py[static_cast<std::size_t>(i)]);
                const QColor farbe = XorFarbe(chart, CursorFarbe);
                CursorLoeschen();
                // A dotted circle of 12 px radius marks the point, and a solid line joins it to
                // the pointer.
                FCursorKreis = new QCPItemEllipse(&chart);
                FCursorKreis->topLeft->setType(QCPItemPosition::ptAbsolute);
                FCursorKreis->bottomRight->setType(QCPItemPosition::ptAbsolute);
                FCursorKreis->topLeft->setCoords(punkt.x() - 12, punkt.y() - 12);
                FCursorKreis->bottomRight->setCoords(punkt.x() + 12, punkt.y() + 12);
                FCursorKreis->setPen(QPen(farbe, 1, Qt::DotLine));
                FCursorKreis->setBrush(Qt::NoBrush);
                FCursorLinie = new QCPItemLine(&chart);
                FCursorLinie->start->setType(QCPItemPosition::ptAbsolute);
                FCursorLinie->end->setType(QCPItemPosition::ptAbsolute);
                FCursorLinie->start->setCoords(punkt);
                FCursorLinie->end->setCoords(pixel);
                FCursorLinie->setPen(QPen(farbe, 1, Qt::SolidLine));
                chart.replot(QCustomPlot::rpQueuedReplot);
                // The line cursor's reading is the point's data value, overwriting any crosshair
                // reading from above.
                x = serie->XValue(i);
                y = serie->YValue(i);
                gezeigt = true;
            }
        }
    }
    // The tool gets every move, also one that read nothing.
    FMesswerkzeug.Ablesung(gezeigt, x, y);
    if (gezeigt) {
        FMousex->setText(NachkommaText(FFormate.X, x));
        FMousey->setText(NachkommaText(FFormate.Y, y));
        FMousex->adjustSize();
        FMousey->adjustSize();
    }
    // The read-outs show only while a value was read, whatever the tool's own display switch.
    FMousex->setVisible(gezeigt);
    FMousey->setVisible(gezeigt);
}

void TFrAuswertenAuftrag::ChDblClick(platform::TCurveChart* chart)
{
    // Only a small chart of a loaded order is swapped in; a double click on the big chart does
    // nothing.
    if (!FAktiv || !FGeladen || chart == nullptr || chart == FGrossChart)
        return;
    QWidget* panel = chart->parentWidget();
    if (panel == nullptr || panel->layout() == nullptr) {
        vxlib::MsgInfo("kein Panel");
        return;
    }
    // The tools are switched off with '0' for the swap and switched on again afterwards on the new
    // big chart.
    const bool kreuz = FMesswerkzeug.Fadenkreuz();
    const bool cursor = FMesswerkzeug.Liniencursor();
    FMesswerkzeug.Taste('0');
    CursorButtonsZeigen();
    GrossChartLoesen();
    platform::TCurveChart* alt = FGrossChart;
    // The two charts change panels: the clicked one into the big panel and the old big chart into
    // its place.
    panel->layout()->removeWidget(chart);
    FUi->Grosspanel->layout()->removeWidget(alt);
    FUi->Grosspanel->layout()->addWidget(chart);
    panel->layout()->addWidget(alt);
    FGrossChart = chart;
    GrossChartKonfigurieren();
    if (kreuz)
        FMesswerkzeug.FadenkreuzUmschalten();
    if (cursor)
        FMesswerkzeug.LiniencursorUmschalten();
    FMesswerkzeug.ChartGewechselt();
    CursorButtonsZeigen();
    MessfelderZeigen();
}

void TFrAuswertenAuftrag::ChartZoom()
{
    if (FGrossChart == nullptr)
        return;
    // The other charts take the big chart's x range and format and stop scaling themselves, so all
    // charts show the same time span.
    const platform::TChartAxis& unten = FGrossChart->BottomAxis();
    for (platform::TCurveChart* chart : FCharts) {
        if (chart == FGrossChart)
            continue;
        chart->BottomAxis().SetAutomatic(false);
        chart->BottomAxis().SetMinMax(unten.Minimum(), unten.Maximum());
        chart->BottomAxis().SetFormat(unten.Format());
        chart->replot(QCustomPlot::rpQueuedReplot);
    }
}

void TFrAuswertenAuftrag::Chartanpassen_btnClick()
{
    if (!FAktiv || FGrossChart == nullptr)
        return;
    // After the chart editor the other charts follow the big chart's time axis.
    ChartBearbeiten(*FGrossChart, this);
    ChartZoom();
}

void TFrAuswertenAuftrag::FrameResize()
{
    if (!FAktiv)
        return;
    platform::TStringGrid& grid = *FUi->MMGrid;
    int breite = 0;
    // The grid's width counts whenever it is not explicitly hidden, even before it is on screen.
    if (grid.isVisible() || !grid.isHidden()) {
        const int spalten = grid.Cells().ColCount();
        for (int c = 0; c < spalten; ++c)
            breite += grid.ColumnWidth(c);
        // The shots' rows scroll above the statistics where the height is short: room for
        // the bar beside the columns.
        QTableView& tabelle = *grid.Table();
        breite += tabelle.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &tabelle);
        // Column widths plus the scroll bar plus 4 px, capped at FMaxGridBreite; for example
        // columns of 300 and 200 px with a 17 px bar give 521 px.
        breite = std::min(breite + 4, FMaxGridBreite);
    }
    QWidget& unten = *FUi->Unterpanel;
    // The charts share what the grid leaves; a hidden grid leaves the full width.
    const int w = std::max(0, unten.width() - (grid.isHidden() ? 0 : breite));
    const int h = unten.height();
    if (!grid.isHidden())
        grid.setGeometry(w, 0, breite, h);
    // Two by two quarters of the rest: a 1200 by 600 px panel with a 521 px grid leaves 679 px, so
    // each chart gets 339 by 300 px, the right ones starting at 340.
    FUi->LOpanel->setGeometry(0, 1, w / 2, h / 2);
    FUi->RoPanel->setGeometry(w / 2 + 1, 1, w / 2, h / 2);
    FUi->LUpanel->setGeometry(0, h / 2 + 1, w / 2, h / 2);
    FUi->RUPanel->setGeometry(w / 2 + 1, h / 2 + 1, w / 2, h / 2);
}

} // namespace prv
