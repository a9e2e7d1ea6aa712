/*
 * Edits the current test plan and its characteristics in one dialog: the plan row (PP_ through
 * DSpp) and the characteristic rows (ppmerk_ through dsppmerk) are bound to the widgets, and picks
 * from the set-up tables (ZG, LV, TR, EX, KF) copy a whole set-up into the plan. The constructor
 * only binds widgets and sizes the window; the first showEvent runs Aktivieren, which opens the
 * tables, sets display formats and fills the lookups, and PlanZeigen refreshes formats, map limits
 * and enabled fields after every move. Formulas dragged from the read-only formula grid onto the
 * characteristic grid become new characteristics through FormelEinfuegen. Closing goes through
 * done, which settles pending edits before Schliessen stores grid layouts and closes the tables.
 * From then on FSchliessen makes the handlers return at once.
 */
#include "app/evaluation/uFoPruefplan.h"

#include "ui_uFoPruefplan.h"

#include <QApplication>
#include <QComboBox>
#include <QLayout>
#include <QScopedValueRollback>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <set>

#include "app/core/uDMPRV.h"
#include "app/core/uDatenaenderung.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/evaluation/uFrFormelsammlung.h"
#include "app/evaluation/uKennfeldChart.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

namespace prv {

using namespace vxlib;

namespace {

// Marks a drag that started in the formula grid; the payload stays empty because the dropped
// formula is read from the current row of Fo.
const char* const FormelMime = "application/x-prv450-formel";

// Decimal strings from von to bis inclusive, used as the stored codes of the code lookups; for
// example Werte(0, 2) gives "0", "1", "2", and von > bis gives an empty list.
std::vector<std::string> Werte(int von, int bis)
{
    std::vector<std::string> werte;
    for (int i = von; i <= bis; ++i)
        werte.push_back(std::to_string(i));
    return werte;
}

// Sets the display format only when the field exists and is numeric; a missing or non-numeric
// field is left alone without error.
void Format(platform::TDataSet& ds, const char* feld, const std::string& format)
{
    if (auto* f = dynamic_cast<platform::TNumericField*>(ds.FindField(feld)))
        f->SetDisplayFormat(format);
}

// The titles of a set-up table in its order.
std::vector<std::string> Titel(quill::TQuillTable& tabelle)
{
    // The table is opened when needed and read with controls disabled. Afterwards it is put back
    // on its first row; on an exception the controls are re-enabled and the exception passed on.
    std::vector<std::string> titel;
    if (!tabelle.Active())
        tabelle.Open();
    tabelle.DisableControls();
    try {
        for (tabelle.First(); !tabelle.Eof(); tabelle.Next())
            titel.push_back(tabelle.FieldByName("Title").AsString());
    } catch (...) {
        tabelle.EnableControls();
        throw;
    }
    tabelle.First();
    tabelle.EnableControls();
    return titel;
}

} // namespace

// Estimates a window frame before this dialog has one of its own: the frame (outer minus inner
// size) of the first visible, non-minimised top-level window other than `ausser` whose frame is
// not zero, or 0×0 when there is none.
QSize FensterRahmen(const QWidget* ausser)
{
    for (const QWidget* fenster : QApplication::topLevelWidgets())
        if (fenster != ausser && fenster->isVisible() && !fenster->isMinimized()) {
            const QSize rahmen = fenster->frameGeometry().size() - fenster->size();
            if (rahmen.width() > 0 || rahmen.height() > 0)
                return rahmen;
        }
    return {0, 0};
}

// Outer rectangle for a window of inner size `gewuenscht`: inner size plus frame, cut down to the
// area, centred in it, then kept from starting left of or above the area. For example, wanted
// 1200×900 with a 0×0 frame on a 1000×800 area gives exactly the area.
QRect FensterImBereich(const QRect& bereich, const QSize& rahmen, const QSize& gewuenscht)
{
    const QSize aussen = (gewuenscht + rahmen).boundedTo(bereich.size());
    QRect r(QPoint(0, 0), aussen);
    r.moveCenter(bereich.center());
    r.moveTopLeft(QPoint(std::max(r.left(), bereich.left()), std::max(r.top(), bereich.top())));
    return r;
}

// The title-only window hint leaves the title bar without close, minimise or maximise buttons.
// Tables are not opened here; Aktivieren does that at the first show.
TFoPruefplan::TFoPruefplan(TDMPRV& dm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FUi(std::make_unique<Ui::TFoPruefplan>())
    , FDM(dm)
{
    FUi->setupUi(this);
    Ui::TFoPruefplan& ui = *FUi;
    platform::TDataSource* pp = &dm.DSpp;

    ui.Navigator->SetDataSource(pp);
    ui.Navigator->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbEdit, nbPost, nbCancel, nbRefresh, nbPrintrecord, nbProgEnde});
    // For moves and reload, `process` takes the result of PlanKlaeren, so a pending plan change
    // that is neither posted nor given up cancels the button's action.
    ui.Navigator->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        // "Neu laden" leaves the plan being edited as a move does (the reload would store it).
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbRefresh)
            process = PlanKlaeren();
    };
    // After a move, formats, map limits and enabled fields follow the newly shown plan. Printing
    // previews only when a template name is configured, and any failure while doing so is
    // swallowed.
    ui.Navigator->AfterAction = [this](TKNGDBNavigator&, TKNGNavBtns button) {
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast) {
            PlanZeigen();
        } else if (button == nbPrintrecord) {
            try {
                if (!vxlib::ReportTemplateName(StdReportpruefplan).empty())
                    ReportPreview(StdReportpruefplan);
            } catch (...) {
            }
        } else if (button == nbProgEnde) {
            accept();
        }
    };

    // Bound fields.
    const std::pair<platform::TDBEdit*, const char*> edits[] = {{ui.EditPruefplanID, "PruefplanID"},
        {ui.EditVersionID, "VersionID"}, {ui.EditMemo, "Memo"}, {ui.EditZuendstrom, "Zuendstrom"},
        {ui.EditImpulsdauer, "Impulsdauer"}, {ui.EditZuendRampe, "ZuendRampe"}, {ui.EditFTestRampe, "FTestRampe"},
        {ui.EditLV1_TS, "LV1_TS"}, {ui.EditLV1_SC, "LV1_SC"}, {ui.EditLV2_TS, "LV2_TS"}, {ui.EditLV2_SC, "LV2_SC"},
        {ui.EditAufzeichnungsdauer_12, "Aufzeichnungsdauer_12"}, {ui.EditAufzeichnungsdauer_34, "Aufzeichnungsdauer_34"},
        {ui.EditSamplerate_12, "Samplerate_12"}, {ui.EditSamplerate_34, "Samplerate_34"},
        {ui.EditTriggerlevel, "Triggerlevel"}, {ui.EditPretrigger, "Pretrigger"}, {ui.EditExt1_Fullrange, "Ext1_Fullrange"},
        {ui.EditExt2_Fullrange, "Ext2_Fullrange"}, {ui.EditExt3_Fullrange, "Ext3_Fullrange"},
        {ui.EditExt4_Fullrange, "Ext4_Fullrange"}};
    for (const auto& [edit, feld] : edits) {
        edit->SetDataSource(pp);
        edit->SetDataField(feld);
    }
    // These values are not typed in: they come from the ignition, amplifier and recorder set-ups
    // through SetupUebernehmen.
    for (platform::TDBEdit* edit : {ui.EditZuendstrom, ui.EditImpulsdauer, ui.EditZuendRampe, ui.EditFTestRampe,
             ui.EditLV1_TS, ui.EditLV1_SC, ui.EditLV2_TS, ui.EditLV2_SC, ui.EditAufzeichnungsdauer_12,
             ui.EditAufzeichnungsdauer_34, ui.EditSamplerate_12, ui.EditSamplerate_34, ui.EditTriggerlevel,
             ui.EditPretrigger})
        edit->SetReadOnly(true);
    const struct {
        platform::TDBCheckBox* Check;
        const char* Feld;
        QWidget* Titel; // the set-up lookup the box enables
    } checks[] = {{ui.CheckZG, "ZG_aktiv", ui.ComboZG}, {ui.CheckLV1, "LV1_aktiv", ui.ComboLV1},
        {ui.CheckLV2, "LV2_aktiv", ui.ComboLV2}};
    for (const auto& c : checks) {
        c.Check->SetDataSource(pp);
        c.Check->SetDataField(c.Feld);
        // The flags are stored as "1" and "0"; FelderFreigeben and VerstaerkerGewaehlt treat only
        // the integer 1 as active, so a null flag counts as inactive.
        c.Check->SetValueChecked("1");
        c.Check->SetValueUnchecked("0");
        // The box's own state, at once: its field is written only after the box has toggled.
        connect(c.Check, &QCheckBox::toggled, this, [this, titel = c.Titel](bool an) {
            // Toggles caused while the tables are being closed must not touch the widgets.
            if (!FSchliessen)
                titel->setEnabled(an);
        });
    }
    const std::pair<platform::TDBComboBox*, const char*> combos[] = {{ui.ComboPlaner, "Planer"}, {ui.ComboZG, "ZG_konfig"},
        {ui.ComboMBZuendspannung, "MBZuendspannung"}, {ui.ComboLV1, "LV1_Konfig"}, {ui.ComboLV1_TC, "LV1_TC"},
        {ui.ComboLV1_LP, "LV1_LP"}, {ui.ComboLV2, "LV2_Konfig"}, {ui.ComboLV2_TC, "LV2_TC"}, {ui.ComboLV2_LP, "LV2_LP"},
        {ui.ComboTR, "Tr_konfig"}, {ui.ComboTriggerquelle, "Triggerquelle"}, {ui.ComboKanal_1, "Kanal_1"},
        {ui.ComboKanal_2, "Kanal_2"}, {ui.ComboKanal_3, "Kanal_3"}, {ui.ComboKanal_4, "Kanal_4"},
        {ui.ComboExt1_Title, "Ext1_Title"}, {ui.ComboExt1_ADCRange, "Ext1_ADCRange"}, {ui.ComboExt2_Title, "Ext2_Title"},
        {ui.ComboExt2_ADCRange, "Ext2_ADCRange"}, {ui.ComboExt3_Title, "Ext3_Title"},
        {ui.ComboExt3_ADCRange, "Ext3_ADCRange"}, {ui.ComboExt4_Title, "Ext4_Title"},
        {ui.ComboExt4_ADCRange, "Ext4_ADCRange"}, {ui.ComboKennfeld, "Kennfeld_title"}};
    for (const auto& [combo, feld] : combos) {
        combo->SetDataSource(pp);
        combo->SetDataField(feld);
    }

    // Code fields and their texts.
    const std::vector<std::string> tc {"DC(long)", "Short", "Medium"};
    const std::vector<std::string> lp {"TP aus", "10 Hz", "30 Hz", "100 Hz", "300 Hz", "1 kHz", "3 kHz", "10 kHz", "30 kHz"};
    // The code lookups show texts but store their index as a code, for example "30 Hz" is stored
    // as "2".
    for (platform::TDBComboBox* c : {ui.ComboLV1_TC, ui.ComboLV2_TC})
        c->SetItems(tc, Werte(0, 2));
    for (platform::TDBComboBox* c : {ui.ComboLV1_LP, ui.ComboLV2_LP})
        c->SetItems(lp, Werte(0, 8));
    ui.ComboTriggerquelle->SetItems({"Intern", "Extern ansteigend", "Extern abfallend", "LV1 ansteigend",
                                        "LV1 abfallend", "LV2 ansteigend", "LV2 abfallend"},
        Werte(0, 6));
    // Titles of the five MB ignition-voltage ranges come from the hardware calibration when the
    // hardware form exists; without it the range numbers 1 to 5 are shown.
    std::vector<std::string> bereiche;
    for (int i = 1; i <= 5; ++i)
        bereiche.push_back(FoHardware != nullptr
                ? FoHardware->Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Spannung.MB", i)).Title
                : std::to_string(i));
    ui.ComboMBZuendspannung->SetItems(bereiche, Werte(1, 5));
    // These codes are written only by picking an ignition device, amplifier or recorder set-up.
    for (platform::TDBComboBox* c : {ui.ComboLV1_TC, ui.ComboLV1_LP, ui.ComboLV2_TC, ui.ComboLV2_LP,
             ui.ComboTriggerquelle, ui.ComboMBZuendspannung})
        c->SetReadOnly(true);
    const char* const quellen[] = {"Ladungsverst. 1", "Ladungsverst. 2", "Zündspannung", "Zündstrom"};
    platform::TDBComboBox* const kanaele[] = {ui.ComboKanal_1, ui.ComboKanal_2, ui.ComboKanal_3, ui.ComboKanal_4};
    // The external input ranges 8, 4, 2 and 0.8 V come first.
    const std::vector<std::string> adc {FloatToStrDecimals(1, 8) + " V", FloatToStrDecimals(1, 4) + " V",
        FloatToStrDecimals(1, 2) + " V", FloatToStrDecimals(1, 0.8) + " V", "4 V", "8 V", "20 V", "40 V", "80 V"};
    platform::TDBComboBox* const adcCombos[] = {
        ui.ComboExt1_ADCRange, ui.ComboExt2_ADCRange, ui.ComboExt3_ADCRange, ui.ComboExt4_ADCRange};
    platform::TDBComboBox* const extCombos[] = {ui.ComboExt1_Title, ui.ComboExt2_Title, ui.ComboExt3_Title, ui.ComboExt4_Title};
    // Channel k stores 0 for its own source or 1 for external input k; picking re-runs
    // FelderFreigeben so the channel's three external widgets follow the choice.
    for (int k = 0; k < 4; ++k) {
        kanaele[k]->SetItems({quellen[k], "Extern " + std::to_string(k + 1)}, {"0", "1"});
        connect(kanaele[k], &QComboBox::activated, this, [this] { FelderFreigeben(); });
        adcCombos[k]->SetItems(adc, Werte(0, 8));
        adcCombos[k]->setCurrentIndex(0);
        // Each external title pick brings the channel's full range and ADC range from the
        // external-source table; the channel number passed is k + 1.
        LookupVerbinden(extCombos[k], [this, k](const std::string& titel) { ExternGewaehlt(k + 1, titel); });
    }
    LookupVerbinden(ui.ComboZG, [this](const std::string& t) { ZuendgeraetGewaehlt(t); });
    LookupVerbinden(ui.ComboTR, [this](const std::string& t) { RecorderGewaehlt(t); });
    LookupVerbinden(ui.ComboLV1, [this](const std::string& t) { VerstaerkerGewaehlt(1, t); });
    LookupVerbinden(ui.ComboLV2, [this](const std::string& t) { VerstaerkerGewaehlt(2, t); });
    LookupVerbinden(ui.ComboKennfeld, [this](const std::string& t) { KennfeldGewaehlt(t); });
    // After the plan's ID or version has been edited, display formats and the map limits are
    // worked out again from the plan row.
    for (QLineEdit* kopf : {static_cast<QLineEdit*>(ui.EditPruefplanID), static_cast<QLineEdit*>(ui.EditVersionID)})
        connect(kopf, &QLineEdit::editingFinished, this, [this] {
            if (FSchliessen)
                return;
            AnzeigeFormate();
            KennfeldGrenzen();
        });
    // Through eventFilter, each focus-in refills the planner list with the current operator names.
    ui.ComboPlaner->installEventFilter(this);

    // Characteristics and the formula collection.
    std::vector<std::string> einheiten;
    // Pick list of the "Messgroesse" column: the names of the units list in its order.
    for (int i = 0; i < EinheitenListe.Count(); ++i)
        einheiten.push_back(EinheitenListe.Names(i));
    platform::TGridColumn einheit("Messgroesse", "Einheit");
    einheit.PickList = std::move(einheiten);
    ui.merkmalgrid->SetDataSource(&dm.dsppmerk);
    ui.merkmalgrid->SetColumns(
        {{"Merkmalnr", "Nr"}, {"Merkmalbez"}, std::move(einheit), {"UT"}, {"OT"}, {"Formel"}});
    ui.NavigatorMerkmale->SetDataSource(&dm.dsppmerk);
    ui.NavigatorMerkmale->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit, nbPost, nbCancel, nbRefresh});
    // A new, copied or edited characteristic is typed into at once.
    ui.NavigatorMerkmale->FocusEditControl = ui.merkmalgrid->Table();
    // A new characteristic nobody filled in goes when the bar moves or begins another.
    ui.NavigatorMerkmale->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool&) {
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbInsert
            || button == nbCopyRecord)
            FUi->merkmalgrid->DataModel().CancelUntouchedNewRow();
    };
    connect(ui.FormelButton, &QToolButton::clicked, this, [this] { FormelBearbeitenClick(); });
    // Column 5 is "Formel" in the column list above (Nr, Merkmalbez, Einheit, UT, OT, Formel), so
    // a double-click there opens the formula editor like the button does.
    connect(ui.merkmalgrid->Table(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == 5)
            FormelBearbeitenClick();
    });
    ui.FormelGrid->SetDataSource(&dm.dsfo);
    ui.FormelGrid->SetColumns({{"Merkmalbez"}, {"Formel"}, {"Messgroesse", "Einheit"}});
    // The formula grid is only a drag source; its viewport events go to eventFilter to start the
    // drag, and the characteristic viewport is filtered to accept only that drop.
    ui.FormelGrid->DataModel().SetReadOnly(true);
    ui.FormelGrid->Table()->viewport()->installEventFilter(this);
    ui.merkmalgrid->Table()->viewport()->setAcceptDrops(true);
    ui.merkmalgrid->Table()->viewport()->installEventFilter(this);
    // Both grid layouts come from forms.ini and are written back there by Schliessen.
    ui.merkmalgrid->LoadLayout(ConfigPath + "/forms.ini");
    ui.FormelGrid->LoadLayout(ConfigPath + "/forms.ini");

    // A double-click on the chart opens its editor through eventFilter.
    KennfeldChartEinrichten(*ui.ChartKennfeld);
    ui.ChartKennfeld->installEventFilter(this);

    // The back button is the form's only way out: an icon every installation draws.
    TKNGNavButton& ende = ui.Navigator->Button(nbProgEnde);
    ende.setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    ende.setToolTip(QStringLiteral("Ende"));
    // As large as designed where the screen has room, taller where the content needs it and
    // the screen allows; below the navigator the form scrolls.
    if (layout() != nullptr)
        layout()->activate();
    QWidget* inhalt = ui.Scrollbereich->widget();
    // Height at which the scroll area would show its whole content: the dialog's height minus the
    // scroll area's plus the content's hint. For example, dialog 600, scroll area 400, content 550
    // gives 750. The max keeps the designed height when less is needed.
    const int noetig = inhalt != nullptr ? height() - ui.Scrollbereich->height() + inhalt->sizeHint().height() : height();
    resize(width(), std::max(height(), noetig));
    // No frame is known yet before the first show, so another window's frame serves as the
    // estimate.
    Einpassen(FensterRahmen(this));
}

// When done has not run, the layouts are still stored and the tables closed here; otherwise done
// has already called Schliessen.
TFoPruefplan::~TFoPruefplan()
{
    if (!FSchliessen)
        Schliessen();
}

vxlib::TKNGDBNavigator& TFoPruefplan::Navigator() const { return *FUi->Navigator; }
platform::TDBGrid& TFoPruefplan::MerkmalGrid() const { return *FUi->merkmalgrid; }
platform::TDBGrid& TFoPruefplan::FormelGrid() const { return *FUi->FormelGrid; }
platform::TCurveChart& TFoPruefplan::Chart() const { return *FUi->ChartKennfeld; }

// The disconnect removes only the activated connections whose receiver is the combo itself, that
// is, the box's own write of the pick.
void TFoPruefplan::LookupVerbinden(platform::TDBComboBox* combo, const std::function<void(const std::string&)>& handler)
{
    // The handler writes the title together with what it brings along, or refuses the choice;
    // the box writes nothing of its own, so that a refused choice leaves the plan as it was.
    disconnect(combo, &QComboBox::activated, combo, nullptr);
    connect(combo, &QComboBox::activated, this, [this, combo, handler](int) {
        // After Schliessen, picks change nothing.
        if (FSchliessen)
            return;
        try {
            handler(platform::ToStdString(combo->currentText()));
        } catch (const std::exception& e) {
            // A refused choice (a thrown std::exception) makes the box show the stored value again
            // before the message; exceptions of other types are not caught here.
            combo->DataLink().Reset();
            platform::ReportException(e);
        }
    });
}

// Uses the widget's own screen, else the primary one; with no screen the window stays as it is.
// The window is only moved when visible, because before showing, its position is not yet placed on
// the screen.
void TFoPruefplan::Einpassen(const QSize& rahmen)
{
    const QScreen* bildschirm = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (bildschirm == nullptr)
        return;
    const QRect r = FensterImBereich(bildschirm->availableGeometry(), rahmen, size());
    resize(r.size() - rahmen);
    if (isVisible())
        move(r.topLeft());
}

void TFoPruefplan::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Once the window manager has framed the window, the frame stays on the screen as well.
    QTimer::singleShot(0, this, [this] {
        const QSize rahmen = frameGeometry().size() - size();
        if (rahmen.width() > 0 || rahmen.height() > 0)
            Einpassen(rahmen);
    });
    // Aktivieren runs at the first show of this object only; its errors are reported rather than
    // passed out of the event.
    if (!FAktiviert) {
        FAktiviert = true;
        try {
            Aktivieren();
        } catch (const std::exception& e) {
            platform::ReportException(e);
        }
    }
}

void TFoPruefplan::Aktivieren()
{
    // Handlers work again from here on; until the first show, FSchliessen is whatever it was
    // initialised to.
    FSchliessen = false;
    // The set-up tables, formulas and characteristics are opened here and closed again by
    // Schliessen; the plan table is not touched.
    for (quill::TQuillTable* t : {&FDM.LV, &FDM.ZG, &FDM.KF, &FDM.TR, &FDM.EX, &FDM.Fo, &FDM.ppmerk_})
        if (!t->Active())
            t->Open();
    FDM.ppmerk_.First();
    // Tolerances with the decimals of the row's unit; the plain value while it is edited.
    for (const char* feld : {"UT", "OT"}) {
        // The display text uses as many decimals as the row's unit gives EinheitNachkommastellen,
        // for example two decimals for a unit that has 2. While editing, the field's plain string
        // is shown; a null tolerance shows as empty text.
        FDM.ppmerk_.FieldByName(feld).OnGetText = [](platform::TField& field, std::string& text, bool display) {
            if (field.IsNull()) {
                text.clear();
                return;
            }
            const std::string einheit = field.DataSet()->FieldByName("Messgroesse").AsString();
            text = display ? FloatToStrDecimals(EinheitNachkommastellen(einheit), field.AsFloat())
                           : field.AsString();
        };
    }
    platform::TDataSet& pp = FDM.PP_;
    // Format leaves out any of these fields that is missing or not numeric.
    Format(pp, "Zuendstrom", ",0 mA");
    Format(pp, "Impulsdauer", ",0.000 ms");
    Format(pp, "ZuendRampe", ",0.00 A/µs");
    Format(pp, "FTestRampe", ",0.0 A/s");
    Format(pp, "Aufzeichnungsdauer_12", ",0.000 ms");
    Format(pp, "Aufzeichnungsdauer_34", ",0.000 ms");
    Format(pp, "Samplerate_12", ",0.000 µs");
    Format(pp, "Samplerate_34", ",0.000 µs");
    Format(pp, "Triggerlevel", "0.00 bar");
    Format(pp, "Pretrigger", "0 %");
    // The edits show the values in these formats from now on.
    for (platform::TDBEdit* edit : findChildren<platform::TDBEdit*>())
        edit->DataLink().Reset();
    ListenFuellen();
    KennlinienStilLaden(*FUi->ChartKennfeld);
    PlanZeigen();
}

// Each lookup gets the titles of its own set-up table; LV and EX are read once for every combo
// that uses them.
void TFoPruefplan::ListenFuellen()
{
    const std::pair<platform::TDBComboBox*, quill::TQuillTable*> listen[] = {{FUi->ComboZG, &FDM.ZG},
        {FUi->ComboLV1, &FDM.LV}, {FUi->ComboLV2, &FDM.LV}, {FUi->ComboTR, &FDM.TR}, {FUi->ComboExt1_Title, &FDM.EX},
        {FUi->ComboExt2_Title, &FDM.EX}, {FUi->ComboExt3_Title, &FDM.EX}, {FUi->ComboExt4_Title, &FDM.EX},
        {FUi->ComboKennfeld, &FDM.KF}};
    for (const auto& [combo, tabelle] : listen)
        combo->SetItems(Titel(*tabelle));
    // A pick shows its whole title: rather than cut one short, the form scrolls sideways where
    // the screen is too narrow.
    for (QComboBox* pick : FUi->Scrollbereich->widget()->findChildren<QComboBox*>()) {
        int breite = 0;
        for (int i = 0; i < pick->count(); ++i)
            breite = std::max(breite, pick->fontMetrics().horizontalAdvance(pick->itemText(i)));
        // Minimum width is the widest item text plus two line heights, the latter leaving room for
        // the drop-down arrow.
        pick->setMinimumWidth(breite + pick->fontMetrics().height() * 2);
    }
}

void TFoPruefplan::PlanZeigen()
{
    AnzeigeFormate();
    KennfeldGrenzen();
    FelderFreigeben();
}

// With the plan table closed, nothing happens. Scaling and sensitivity formats of each amplifier
// depend on its unit field LVn_MU, so they are set again whenever a plan is shown or an amplifier
// set-up changes the unit.
void TFoPruefplan::AnzeigeFormate()
{
    platform::TDataSet& pp = FDM.PP_;
    if (!pp.Active())
        return;
    for (int lv = 1; lv <= 2; ++lv) {
        const std::string n = "LV" + std::to_string(lv) + "_";
        const std::string einheit = pp.FieldByName(n + "MU").AsString();
        Format(pp, (n + "SC").c_str(), SkalierungFormat(einheit));
        Format(pp, (n + "TS").c_str(), EmpfindlichkeitFormat(einheit));
    }
    // The four amplifier edits re-read their texts in the new formats.
    for (platform::TDBEdit* e : {FUi->EditLV1_SC, FUi->EditLV1_TS, FUi->EditLV2_SC, FUi->EditLV2_TS})
        e->DataLink().Reset();
}

void TFoPruefplan::KennfeldGrenzen()
{
    platform::TCurveChart& chart = *FUi->ChartKennfeld;
    // False when the plan table is closed, has no row, or LoadKennfeld fails for the plan's map
    // title; KennfeldGrenzenZeigen is told which case applies.
    const bool ok = FDM.PP_.Active() && !FDM.PP_.IsEmpty()
        && FDM.LoadKennfeld(FDM.PP_.FieldByName("Kennfeld_title").AsString(), KennfeldOT(chart), KennfeldUT(chart));
    KennfeldGrenzenZeigen(chart, ok);
}

// A closed table or a null field counts as 0, which disables the widget; only the value 1 enables
// it.
void TFoPruefplan::FelderFreigeben()
{
    if (FSchliessen)
        return;
    platform::TDataSet& pp = FDM.PP_;
    auto wert = [&pp](const std::string& feld) {
        return pp.Active() && !pp.FieldByName(feld).IsNull() ? pp.FieldByName(feld).AsInteger() : 0;
    };
    FUi->ComboZG->setEnabled(wert("ZG_aktiv") == 1);
    FUi->ComboLV1->setEnabled(wert("LV1_aktiv") == 1);
    FUi->ComboLV2->setEnabled(wert("LV2_aktiv") == 1);
    QWidget* const ext[4][3] = {{FUi->ComboExt1_Title, FUi->EditExt1_Fullrange, FUi->ComboExt1_ADCRange},
        {FUi->ComboExt2_Title, FUi->EditExt2_Fullrange, FUi->ComboExt2_ADCRange},
        {FUi->ComboExt3_Title, FUi->EditExt3_Fullrange, FUi->ComboExt3_ADCRange},
        {FUi->ComboExt4_Title, FUi->EditExt4_Fullrange, FUi->ComboExt4_ADCRange}};
    for (int k = 0; k < 4; ++k) {
        // The external widgets of channel k are usable only while Kanal_k holds 1 (external
        // input).
        const bool extern_ = wert("Kanal_" + std::to_string(k + 1)) == 1;
        for (QWidget* w : ext[k])
            w->setEnabled(extern_);
    }
}

// Calling this while the plan is already in edit or insert does nothing, so pending changes are
// kept.
void TFoPruefplan::PlanEdit()
{
    platform::TDataSet& pp = FDM.PP_;
    if (pp.State() != platform::dsEdit && pp.State() != platform::dsInsert)
        pp.Edit();
}

// The plan's title field is always written. The mapped fields are copied only when a set-up row
// with exactly that title is found; otherwise they keep their values. Each written field's
// previous value is remembered so that a failure can undo every write made here.
void TFoPruefplan::SetupUebernehmen(quill::TQuillTable& setup, const std::string& titelFeld, const std::string& titel,
    const std::vector<std::pair<std::string, std::string>>& felder)
{
    if (FSchliessen)
        return;
    if (!setup.Active())
        setup.Open();
    const bool gefunden = setup.Locate("Title", platform::Variant(titel), {});
    platform::TDataSet& pp = FDM.PP_;
    // Recorded before PlanEdit so the undo knows whether this call began the edit.
    const bool inBearbeitung = pp.State() == platform::dsEdit || pp.State() == platform::dsInsert;
    PlanEdit();
    // The set-up goes in whole or not at all: a text the plan's field cannot hold (the set-ups
    // hold longer units than the plans) would be cut there and go on cut into every order.
    std::vector<std::pair<platform::TField*, platform::Variant>> vorher;
    auto setzen = [&vorher](platform::TField& feld, const platform::Variant& wert) {
        vorher.emplace_back(&feld, feld.AsVariant());
        // Text fields with a length limit go through SetTextWhole, which throws rather than store
        // a cut text; null values and other fields are assigned directly.
        if (!wert.IsNull() && platform::TextLimit(&feld) > 0)
            platform::SetTextWhole(feld, wert.AsString());
        else
            feld.SetAsVariant(wert);
    };
    try {
        setzen(pp.FieldByName(titelFeld), platform::Variant(titel));
        if (gefunden)
            for (const auto& [von, nach] : felder)
                setzen(pp.FieldByName(nach), setup.FieldByName(von).AsVariant());
    } catch (...) {
        // Restored in reverse order, so a field written twice ends on its oldest value.
        for (auto it = vorher.rbegin(); it != vorher.rend(); ++it)
            it->first->SetAsVariant(it->second);
        // An edit begun before this call keeps its other changes; only an edit begun here is
        // cancelled.
        if (!inBearbeitung)
            pp.Cancel();
        // Passed on so that LookupVerbinden resets the box and reports the error.
        throw;
    }
}

void TFoPruefplan::ZuendgeraetGewaehlt(const std::string& titel)
{
    // Set-up field names on the left, plan field names on the right; for example the set-up's
    // "Zuendrampe" goes into the plan's "ZuendRampe" and "MB_Spannung" into "MBZuendspannung".
    SetupUebernehmen(FDM.ZG, "ZG_konfig", titel,
        {{"Zuendstrom", "Zuendstrom"}, {"Impulsdauer", "Impulsdauer"}, {"Zuendrampe", "ZuendRampe"},
            {"FTestRampe", "FTestRampe"}, {"MB_Spannung", "MBZuendspannung"}});
}

void TFoPruefplan::RecorderGewaehlt(const std::string& titel)
{
    // The recorder's "Triggerlevel_bar" and "PretriggerProz" go into the plan's "Triggerlevel" and
    // "Pretrigger".
    SetupUebernehmen(FDM.TR, "Tr_konfig", titel,
        {{"Aufzeichnungsdauer_12", "Aufzeichnungsdauer_12"}, {"Aufzeichnungsdauer_34", "Aufzeichnungsdauer_34"},
            {"Triggerquelle", "Triggerquelle"}, {"Samplerate_12", "Samplerate_12"}, {"Samplerate_34", "Samplerate_34"},
            {"Triggerlevel_bar", "Triggerlevel"}, {"PretriggerProz", "Pretrigger"}});
}

void TFoPruefplan::VerstaerkerGewaehlt(int lv, const std::string& titel)
{
    if (FSchliessen || (lv != 1 && lv != 2))
        return;
    platform::TDataSet& pp = FDM.PP_;
    const std::string n = "LV" + std::to_string(lv) + "_";
    const std::string anderer = pp.FieldByName(lv == 1 ? "LV2_Konfig" : "LV1_Konfig").AsString();
    // Titles count as the same when their MakeIdentifier forms match, not only when they are
    // spelled alike.
    const bool gleich = MakeIdentifier(titel) == MakeIdentifier(anderer);
    auto aktiv = [&pp](const char* feld) { return !pp.FieldByName(feld).IsNull() && pp.FieldByName(feld).AsInteger() == 1; };
    // Amplifier 1 never takes amplifier 2's set-up; amplifier 2 is refused it only while both
    // amplifiers are in use.
    if (gleich && (lv == 1 || (aktiv("LV1_aktiv") && aktiv("LV2_aktiv")))) {
        MsgInfo(MeldungLVGleich);
        PlanEdit();
        // On refusal only this amplifier's title field is cleared; its other values stay as they
        // were.
        pp.FieldByName(n + "Konfig").Clear();
        return;
    }
    SetupUebernehmen(FDM.LV, n + "Konfig", titel,
        {{"TC", n + "TC"}, {"LP", n + "LP"}, {"TS", n + "TS"}, {"SC", n + "SC"}, {"MU", n + "MU"}});
    // The new set-up may bring another unit, so the scaling and sensitivity formats are set again.
    AnzeigeFormate();
}

void TFoPruefplan::ExternGewaehlt(int kanal, const std::string& titel)
{
    if (FSchliessen || kanal < 1 || kanal > 4)
        return;
    platform::TDataSet& pp = FDM.PP_;
    const std::string n = "Ext" + std::to_string(kanal) + "_";
    std::string fullrange;
    std::int32_t adc = 0;
    // An empty title is treated as not found without asking the data module.
    const bool gefunden = !titel.empty() && FDM.GetExternSource(titel, fullrange, adc);
    PlanEdit();
    // Writes directly rather than through SetupUebernehmen, so there is no rollback if a write
    // fails partway.
    if (gefunden) {
        pp.FieldByName(n + "Title").SetAsString(titel);
        pp.FieldByName(n + "Fullrange").SetAsString(fullrange);
        pp.FieldByName(n + "ADCRange").SetAsInteger(adc);
    } else {
        // Not found or emptied: the channel's title and full range become null and its ADC range
        // code 0.
        pp.FieldByName(n + "Fullrange").Clear();
        pp.FieldByName(n + "ADCRange").SetAsInteger(0);
        pp.FieldByName(n + "Title").Clear();
    }
}

void TFoPruefplan::KennfeldGewaehlt(const std::string& titel)
{
    if (FSchliessen)
        return;
    PlanEdit();
    // Written before the limits are loaded, because KennfeldGrenzen reads the map title from the
    // plan row.
    FDM.PP_.FieldByName("Kennfeld_title").SetAsString(titel);
    KennfeldGrenzen();
}

void TFoPruefplan::FormelEinfuegen()
{
    if (FSchliessen)
        return;
    platform::TDataSet& pp = FDM.PP_;
    platform::TDataSet& fo = FDM.Fo;
    quill::TQuillTable& merkmale = FDM.ppmerk_;
    // Nothing to copy: no plan, or no current formula row.
    if (!pp.Active() || !fo.Active() || fo.IsEmpty())
        return;
    // A new plan gets its key first: the characteristics are stored under it.
    if (pp.State() == platform::dsInsert || pp.FieldByName("PPKey").IsNull())
        pp.Post();
    if (!merkmale.Active())
        merkmale.Open();
    // A new characteristic begun in the grid and not filled in is not stored before the dropped one.
    FUi->merkmalgrid->DataModel().CancelUntouchedNewRow();
    const std::int32_t ppkey = pp.FieldByName("PPKey").AsInteger();
    // The numbers the plan uses now: numbering tries from 1 up to the first free one.
    std::set<std::int32_t> belegt;
    {
        // A separate table over the same stored table, so every characteristic of the plan is
        // counted regardless of what ppmerk_ itself shows.
        quill::TQuillTable alle;
        alle.SetDatabaseName(merkmale.DatabaseName());
        alle.SetTableName(merkmale.TableName());
        alle.Open();
        for (alle.First(); !alle.Eof(); alle.Next())
            if (alle.FieldByName("Ppkey").AsInteger() == ppkey && !alle.FieldByName("Merkmalnr").IsNull())
                belegt.insert(alle.FieldByName("Merkmalnr").AsInteger());
        alle.Close();
    }
    // The lowest number not yet in use; for example, with 1, 2 and 4 taken it is 3.
    std::int32_t ersteFreie = 1;
    while (belegt.count(ersteFreie) != 0)
        ++ersteFreie;
    const platform::Variant bez = fo.FieldByName("Merkmalbez").AsVariant();
    const platform::Variant groesse = fo.FieldByName("Messgroesse").AsVariant();
    const platform::Variant formel = fo.FieldByName("Formel").AsVariant();
    // The flag is true for the inserts below and gets its old value back on return or on a throw.
    const QScopedValueRollback keineDefaults(FDM.NoMerkmalDefaults, true);
    // Numbers are tried from 1 up; with 1, 2 and 4 taken, 1 and 2 fail as key violations and 3 is
    // posted. Any other error, or a failure at the first free number, ends the loop with the
    // exception.
    for (std::int32_t nr = 1;; ++nr) {
        merkmale.Insert();
        merkmale.FieldByName("Merkmalbez").SetAsVariant(bez);
        merkmale.FieldByName("Messgroesse").SetAsVariant(groesse);
        merkmale.FieldByName("Formel").SetAsVariant(formel);
        merkmale.FieldByName("Merkmalnr").SetAsInteger(nr);
        try {
            merkmale.Post();
            return;
        } catch (const std::exception& e) {
            // The failed insert is cancelled before the next try, so no unfinished row remains.
            merkmale.Cancel();
            // Only a number taken already is tried again, and never past the first free one.
            if (!IstSchluesselverletzung(e) || nr >= ersteFreie)
                throw;
        }
    }
}

void TFoPruefplan::FormelBearbeitenClick()
{
    if (FSchliessen)
        return;
    // Errors of the formula editor are reported so they do not leave this slot.
    try {
        FormelFeldBearbeiten(FDM.ppmerk_);
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
}

bool TFoPruefplan::eventFilter(QObject* watched, QEvent* event)
{
    // Static, so the press position is shared by every instance of the form.
    static QPoint dragStart;
    QWidget* const formelViewport = FUi->FormelGrid->Table()->viewport();
    QWidget* const merkmalViewport = FUi->merkmalgrid->Table()->viewport();
    if (watched == formelViewport) {
        if (event->type() == QEvent::MouseButtonPress) {
            // The press is not consumed, so the grid still makes the pressed row current; that row
            // is what FormelEinfuegen copies on drop.
            dragStart = static_cast<QMouseEvent*>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove) {
            auto* me = static_cast<QMouseEvent*>(event);
            if ((me->buttons() & Qt::LeftButton)
                && (me->position().toPoint() - dragStart).manhattanLength() >= QApplication::startDragDistance()) {
                auto* drag = new QDrag(FUi->FormelGrid->Table());
                auto* mime = new QMimeData;
                mime->setData(FormelMime, QByteArray());
                drag->setMimeData(mime);
                // exec blocks until the drag ends; the drop itself is handled below on the
                // characteristic viewport.
                drag->exec(Qt::CopyAction);
                return true;
            }
        }
    } else if (watched == merkmalViewport) {
        // Only the formula collection is taken as a source.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* de = static_cast<QDragMoveEvent*>(event);
            if (de->source() == FUi->FormelGrid->Table() && de->mimeData()->hasFormat(FormelMime))
                de->acceptProposedAction();
            else
                de->ignore();
            // Both events are consumed either way, so the grid's own drop handling never sees
            // them.
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* de = static_cast<QDropEvent*>(event);
            if (de->source() != FUi->FormelGrid->Table() || !de->mimeData()->hasFormat(FormelMime)) {
                de->ignore();
                return true;
            }
            de->acceptProposedAction();
            try {
                // The drop was accepted before the insert; a failed insert is reported as a
                // message.
                FormelEinfuegen();
            } catch (const std::exception& e) {
                platform::ReportException(e);
            }
            return true;
        }
    } else if (watched == FUi->ChartKennfeld && event->type() == QEvent::MouseButtonDblClick) {
        ChartEditorOeffnen(*FUi->ChartKennfeld, this);
        return true;
    } else if (watched == FUi->ComboPlaner && event->type() == QEvent::FocusIn) {
        // The operator names as they are now.
        std::vector<std::string> namen;
        for (int i = 0; i < Userliste.Count(); ++i)
            namen.push_back(Userliste[i]);
        // The text typed or shown is kept across the refill; the focus event still goes on to the
        // box.
        const QString text = FUi->ComboPlaner->currentText();
        FUi->ComboPlaner->SetItems(namen);
        FUi->ComboPlaner->setEditText(text);
    }
    return QDialog::eventFilter(watched, event);
}

void TFoPruefplan::done(int result)
{
    // Characteristics are settled first, then the plan. If either stays pending or its post fails,
    // the dialog stays open and the tables stay open.
    if (!FSchliessen) {
        // However the form is closed (back button, Escape), a pending change of a
        // characteristic or of the plan is posted or given up first; a post that fails keeps
        // the form open.
        if (!AenderungKlaeren(FDM.ppmerk_, FUi->merkmalgrid, TDMPRV::ConfirmPostOrCancel) || !PlanKlaeren())
            return;
        // After this, FSchliessen is set, so the destructor does not close a second time.
        Schliessen();
    }
    QDialog::done(result);
}

bool TFoPruefplan::PlanKlaeren()
{
    platform::TDataSet& pp = FDM.PP_;
    try {
        // What is typed into a field and not yet taken over belongs to the plan.
        if (pp.Active() && (pp.State() == platform::dsEdit || pp.State() == platform::dsInsert))
            pp.UpdateRecord();
    } catch (const std::exception& e) {
        platform::ReportException(e);
        return false;
    }
    // True when nothing is pending, or the pending change was posted or given up.
    return AenderungKlaeren(pp, nullptr, TDMPRV::ConfirmPostOrCancel);
}

void TFoPruefplan::Schliessen()
{
    // The layouts are stored first, so they are written even if closing a table fails.
    FUi->merkmalgrid->StoreLayout(ConfigPath + "/forms.ini");
    FUi->FormelGrid->StoreLayout(ConfigPath + "/forms.ini");
    // Set before closing, so signals fired while the tables close find every handler returning at
    // once.
    FSchliessen = true;
    try {
        if (FDM.ppmerk_.Active()) {
            // The tolerance formatting is removed, so other users of the characteristics table see
            // plain values.
            FDM.ppmerk_.FieldByName("UT").OnGetText = nullptr;
            FDM.ppmerk_.FieldByName("OT").OnGetText = nullptr;
        }
        // The plan table stays open for the list.
        for (quill::TQuillTable* t : {&FDM.ppmerk_, &FDM.LV, &FDM.ZG, &FDM.KF, &FDM.TR, &FDM.EX, &FDM.Fo})
            t->Close();
    } catch (...) {
    }
}

} // namespace prv
