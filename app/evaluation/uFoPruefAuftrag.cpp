/*
 * The order form binds its controls to the current row of PA_ through DSPA and edits that row in
 * place. Header texts and the responsible person are posted through ZeileSpeichern as soon as they
 * change; a plan change goes through PruefplanWechseln, which refuses orders with a status of 1 or
 * more and orders with shots, and otherwise lets CreateAuftragFromPlan rebuild the order from the
 * found plan. The constructor opens the lookup tables and fills the plan and user lists; done
 * closes them once and posts or cancels a pending edit of PA_. The characteristics chart is drawn
 * from the order's Kennfeld_Title, and AuswertungClick leaves the form for the order's evaluation.
 */
#include "app/evaluation/uFoPruefAuftrag.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uTabellenregeln.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "app/evaluation/uKennfeldChart.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Setup.h"
#include "lib/vxlib_fr4.h"
#include "lib/vxlib_msg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/ui/Chart.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoPruefAuftrag.h"

namespace prv {

namespace {

// Opens in the report folder with the current file's name; a cancelled dialog returns the previous
// file, which is then stored again unchanged.
std::string ReportDialog(const std::string& ordner, const std::string& datei)
{
    const QString gewaehlt = QFileDialog::getOpenFileName(nullptr, QString(),
        QString::fromStdString(platform::JoinPath(ordner, platform::ExtractFileName(datei))),
        QStringLiteral("Reports (*.fr3);;Auswertereports (AuswertungAuftrag*.fr3)"));
    return gewaehlt.isEmpty() ? datei : gewaehlt.toStdString();
}

} // namespace

// Replaceable chooser; when it is empty, StandardreportClick keeps the stored file.
TStandardreportWahl StandardreportWahlHook = ReportDialog;

// The control first writes its text into the field, then the row is posted. When either step
// fails, a row still being edited is cancelled, so it does not stay in edit. The result is true
// only when both steps succeeded; with no control only the post is done.
bool ZeileSpeichern(platform::TDataSet& row, platform::TDBControl* control)
{
    const auto bearbeitet = [&] {
        return row.Active() && (row.State() == platform::dsEdit || row.State() == platform::dsInsert);
    };
    // The control says itself why it cannot write its value.
    bool gespeichert = control == nullptr || control->UpdateRecord();
    if (gespeichert) {
        try {
            if (bearbeitet())
                row.Post();
        } catch (const std::exception& e) {
            gespeichert = false;
            platform::ReportException(e);
        }
    }
    // A failing cancel is swallowed.
    if (!gespeichert && bearbeitet()) {
        try {
            row.Cancel();
        } catch (const std::exception&) {
            // The row stays as it is; what was refused has been said.
        }
    }
    return gespeichert;
}

TFoPruefAuftrag::TFoPruefAuftrag(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FUi(std::make_unique<Ui::TFoPruefAuftrag>())
    , FDM(*DMPRV)
{
    FUi->setupUi(this);
    struct TFeld {
        platform::TDBControl* Control;
        const char* Feld;
        bool Editierbar;
    };
    // Pairs each control with its PA_ field; only the controls flagged true may be changed by the
    // operator, the others only show the order.
    const TFeld felder[] = {{FUi->EditAuftragsnr, "PruefauftragsID", false}, {FUi->EditObject, "Object", true},
        {FUi->EditPruefvorrichtung, "Pruefvorrichtung", true}, {FUi->EditPruef_TL, "Pruef_TL", true},
        {FUi->EditGeraeteTyp, "GeraeteTyp", false}, {FUi->EditMesswandler, "Messwandler", false},
        {FUi->EditVerantwortlich, "Verantwortlich", true}, {FUi->EditMemo, "Memo", false},
        {FUi->EditPruefplan, "PruefplanIDVersion", true}, {FUi->EditAnzuendung, "Anzuendung", false},
        {FUi->EditFilter, "Filter", false}, {FUi->EditCal_Faktor, "Cal_Faktor", false},
        {FUi->EditTemp, "Temp", true}, {FUi->EditKennfeld, "Kennfeld_Title", false}, {FUi->EditLosnr, "Losnr", true},
        {FUi->EditStandardreport, "Standardreport", true}, {FUi->CheckUseKennung, "use_Kennung", true}};
    // use_Kennung is stored as "1" or "0", the same values AuftragAnlegen writes for a new order.
    FUi->CheckUseKennung->SetValueChecked("1");
    FUi->CheckUseKennung->SetValueUnchecked("0");
    for (const TFeld& f : felder) {
        f.Control->SetDataField(f.Feld);
        f.Control->SetReadOnly(!f.Editierbar);
        f.Control->SetDataSource(&FDM.DSPA);
    }
    // The header texts are posted with every change.
    for (platform::TDBEdit* edit : {FUi->EditObject, FUi->EditPruefvorrichtung, FUi->EditPruef_TL, FUi->EditTemp,
             FUi->EditLosnr}) {
        // textEdited fires only for the operator's typing, not for text set by code, so each
        // keystroke posts the row.
        connect(edit, &QLineEdit::textEdited, this, [this, edit] { ZeileSpeichern(FDM.PA_, edit); });
    }
    // A name picked or typed: posted once the box has written it (not while the row's edit,
    // which shows the stored name again, is still starting).
    connect(FUi->EditVerantwortlich, &platform::TDBComboBox::Edited, this,
        [this] { ZeileSpeichern(FDM.PA_, FUi->EditVerantwortlich); });

    try {
        // Tables already open stay as they are.
        for (quill::TQuillTable* t : {&FDM.LV, &FDM.ZG, &FDM.TR, &FDM.EX, &FDM.ppmerk_, &FDM.PaMerk_, &FDM.PP_})
            if (!t->Active())
                t->Open();
        std::vector<std::string> plaene;
        // Walking PP_ moves its cursor; the version texts are sorted for the list.
        for (FDM.PP_.First(); !FDM.PP_.Eof(); FDM.PP_.Next())
            plaene.push_back(MakeVersionString(
                FDM.PP_.FieldByName("PruefplanID").AsString(), FDM.PP_.FieldByName("VersionID").AsString()));
        std::sort(plaene.begin(), plaene.end());
        FUi->EditPruefplan->SetItems(plaene);
        std::vector<std::string> namen;
        for (int i = 0; i < Userliste.Count(); ++i)
            namen.push_back(Userliste[i]);
        FUi->EditVerantwortlich->SetItems(namen);
    } catch (const std::exception& e) {
        // After a failure the lists may be incomplete; the form still opens.
        platform::ReportException(e);
    }
    // The lists replace the shown texts: show the order's again.
    for (platform::TDBComboBox* box : {FUi->EditPruefplan, FUi->EditVerantwortlich}) {
        // The box's signals are blocked so that restoring the stored text does not count as the
        // operator's edit.
        const QSignalBlocker ruhe(box);
        box->setCurrentText(QString::fromStdString(FDM.PA_.Active() && !FDM.PA_.IsEmpty()
                ? FDM.PA_.FieldByName(box->DataField()).AsString()
                : std::string()));
    }
    // FPlanText is the plan text last taken up; PruefplanGewaehlt compares against it, so
    // activated and editingFinished for one choice change the plan once.
    FPlanText = FUi->EditPruefplan->currentText().toStdString();
    connect(FUi->EditPruefplan, QOverload<int>::of(&QComboBox::activated), this, [this] { PruefplanGewaehlt(); });
    connect(FUi->EditPruefplan->lineEdit(), &QLineEdit::editingFinished, this, [this] { PruefplanGewaehlt(); });
    // The button passes the shown text straight to PruefplanWechseln, bypassing the FPlanText
    // comparison, so the plan's settings can be taken up again.
    connect(FUi->BtnMerkmale, &QPushButton::clicked, this,
        [this] { PruefplanWechseln(FUi->EditPruefplan->currentText().toStdString()); });
    // None of the buttons is the form's default (none presses itself on Enter): Enter in "Prüfplan"
    // takes the typed plan and nothing else.
    connect(FUi->BtnStandardreport, &QPushButton::clicked, this, [this] { StandardreportClick(); });
    connect(FUi->BtnDrucken, &QPushButton::clicked, this, [this] { DruckenClick(); });
    connect(FUi->BtnAuswertung, &QPushButton::clicked, this, [this] { AuswertungClick(); });
    connect(FUi->BtnZurueck, &QPushButton::clicked, this, &QDialog::reject);
    // The order number changes with the current row, so the chart follows the row.
    connect(FUi->EditAuftragsnr, &QLineEdit::textChanged, this, [this] { KennfeldZeichnen(); });
    KennfeldChartEinrichten(*FUi->Kennfeldgrenzen);
    KennfeldZeichnen();
    vxlib::AttachFormSetup(this);
}

TFoPruefAuftrag::~TFoPruefAuftrag()
{
    // done sets FGeschlossen, so the cleanup runs once.
    if (!FGeschlossen)
        done(QDialog::Rejected);
}

void TFoPruefAuftrag::done(int result)
{
    if (!FGeschlossen) {
        FGeschlossen = true;
        try {
            // The lookup tables are closed first.
            for (quill::TQuillTable* t : {&FDM.LV, &FDM.ZG, &FDM.TR, &FDM.EX, &FDM.ppmerk_})
                t->Close();
            quill::TQuillTable& pa = FDM.PA_;
            if (pa.Active() && (pa.State() == platform::dsEdit || pa.State() == platform::dsInsert)) {
                // A pending edit without an order number is dropped; any other is posted through
                // ZeileSpeichern without a control.
                if (pa.FieldByName("PruefauftragsID").AsString().empty())
                    pa.Cancel();
                else
                    ZeileSpeichern(pa);
            }
            // PA_ itself stays open.
            FDM.PaMerk_.Close();
            FDM.PP_.Close();
        } catch (const std::exception& e) {
            platform::ReportException(e);
        }
        vxlib::DetachFormSetup(this);
    }
    QDialog::done(result);
}

bool TFoPruefAuftrag::KennfeldZeichnen()
{
    platform::TCurveChart& chart = *FUi->Kennfeldgrenzen;
    bool ok = false;
    try {
        // False when there is no row, when LoadKennfeld fails or when it throws;
        // KennfeldGrenzenZeigen gets that flag.
        ok = FDM.PA_.Active() && !FDM.PA_.IsEmpty()
            && FDM.LoadKennfeld(FDM.PA_.FieldByName("Kennfeld_Title").AsString(), KennfeldOT(chart), KennfeldUT(chart));
    } catch (const std::exception&) {
        ok = false;
    }
    KennfeldGrenzenZeigen(chart, ok);
    return ok;
}

void TFoPruefAuftrag::PruefplanGewaehlt()
{
    const std::string text = FUi->EditPruefplan->currentText().toStdString();
    // The same text as last taken up: nothing to do.
    if (text == FPlanText)
        return;
    FPlanText = text;
    PruefplanWechseln(text);
}

void TFoPruefAuftrag::PlanTextZeigen(const std::string& text)
{
    {
        // FPlanText is updated too, so a later editingFinished with this text changes nothing.
        const QSignalBlocker ruhe(FUi->EditPruefplan);
        FUi->EditPruefplan->setCurrentText(QString::fromStdString(text));
    }
    FPlanText = text;
}

void TFoPruefAuftrag::PruefplanWechseln(const std::string& text)
{
    quill::TQuillTable& pa = FDM.PA_;
    if (!pa.Active() || pa.IsEmpty())
        return;
    // Nothing changes: the order's row as stored, its plan text shown again, and why.
    const auto keineAenderung = [&](const std::string& grund) {
        // Used as "return keineAenderung(...)": it returns void, so the method ends right after
        // it.
        if (pa.State() == platform::dsEdit || pa.State() == platform::dsInsert)
            pa.Cancel();
        PlanTextZeigen(pa.FieldByName("PruefplanIDVersion").AsString());
        vxlib::MsgError(grund + "<BR>Keine Änderung des Auftrags.");
    };
    // An order with shots keeps the settings and characteristics its shots were fired and
    // computed with, an archived one those of its archive copy: another plan would give them
    // new ones, reset its status and date and replace its memo.
    const std::string auftrag = "Auftrag " + pa.FieldByName("PruefauftragsID").AsString();
    // Any status from 1 up is refused.
    if (pa.FieldByName("Status").AsInteger() >= 1)
        return keineAenderung(auftrag + " ist archiviert.");
    if (pa.FieldByName("AnzahlGeprueft").AsInteger() != 0)
        return keineAenderung(auftrag + " hat schon Schüsse.");
    quill::TQuillTable& pp = FDM.PP_;
    // PlanAufsuchen reports through grund why no plan was found; the start value makes a thrown
    // lookup read "existiert nicht".
    int grund = KeinPlan;
    bool gefunden = false;
    try {
        // On success the plan is read from PP_'s current row below.
        gefunden = FDM.PlanAufsuchen(text, grund);
    } catch (const std::exception&) {
        gefunden = false;
    }
    if (!gefunden)
        return keineAenderung(
            "Prüfplan " + text + (grund == PlanMehrdeutig ? " ist nicht eindeutig." : " existiert nicht."));
    try {
        vxlib::MsgInfo("Merkmalliste wird erzeugt");
        // Both global keys are set before CreateAuftragFromPlan runs.
        AktPakey = pa.FieldByName("Pakey").AsInteger();
        AktPPKey = pp.FieldByName("PPKey").AsInteger();
        // The order names the plan its settings come from, as that plan spells itself.
        const std::string planText
            = MakeVersionString(pp.FieldByName("PruefplanID").AsString(), pp.FieldByName("VersionID").AsString());
        if (pa.State() != platform::dsEdit)
            pa.Edit();
        pa.FieldByName("PruefplanIDVersion").SetAsString(planText);
        FDM.CreateAuftragFromPlan();
        // Shows the plan's own spelling, which can differ from the typed text.
        PlanTextZeigen(planText);
        if (!FDM.PaMerk_.Active())
            FDM.PaMerk_.Open();
        KennfeldZeichnen();
    } catch (const std::exception& e) {
        // The order stays with its plan, which the field shows again: the refused text is not
        // taken up once more when the field is left.
        if (pa.Active() && (pa.State() == platform::dsEdit || pa.State() == platform::dsInsert))
            pa.Cancel();
        if (pa.Active() && !pa.IsEmpty())
            PlanTextZeigen(pa.FieldByName("PruefplanIDVersion").AsString());
        platform::ReportException(e);
    }
}

void TFoPruefAuftrag::StandardreportClick()
{
    quill::TQuillTable& pa = FDM.PA_;
    if (!pa.Active() || pa.IsEmpty())
        return;
    // The stored value turned into a file path for the chooser.
    const std::string vorher = StandardreportDatei(pa.FieldByName("Standardreport").AsString());
    const std::string datei = StandardreportWahlHook ? StandardreportWahlHook(vxlib::ReportsPath, vorher) : vorher;
    // A path the field cannot hold would be stored cut, naming no report: it is refused.
    const std::string wert = StandardreportWert(datei);
    // The length is checked in CP1252 bytes against the field size: a 300-byte path for a field of
    // size 255 is refused. Text that is not CP1252 is not checked here.
    const int platz = pa.FieldByName("Standardreport").Size();
    if (platform::IsCp1252Text(wert) && static_cast<int>(platform::Utf8ToCp1252(wert).size()) > platz) {
        vxlib::MsgError("Der Pfad des Standardreports ist länger als " + platform::IntToStr(platz) + " Zeichen:<BR>" + datei);
        return;
    }
    try {
        if (pa.State() != platform::dsEdit)
            pa.Edit();
        pa.FieldByName("Standardreport").SetAsString(wert);
        // Posted at once; on failure the edit is cancelled and the error reported.
        pa.Post();
    } catch (const std::exception& e) {
        if (pa.State() == platform::dsEdit)
            pa.Cancel();
        platform::ReportException(e);
    }
}

void TFoPruefAuftrag::DruckenClick()
{
    try {
        // The preview runs only when a template name exists; errors are swallowed without a
        // message.
        if (!vxlib::ReportTemplateName(StdReportPruefauftrag).empty())
            vxlib::ReportPreview(StdReportPruefauftrag);
    } catch (const std::exception&) {
    }
}

void TFoPruefAuftrag::AuswertungClick()
{
    quill::TQuillTable& pa = FDM.PA_;
    if (!pa.Active() || pa.IsEmpty())
        return;
    // The order's key becomes the global current order, and its number is read before reject runs
    // done.
    AktPakey = pa.FieldByName("Pakey").AsInteger();
    const std::string id = pa.FieldByName("PruefauftragsID").AsString();
    reject();
    MainLeaveframe();
    // The evaluation is opened only when a handler is set.
    if (AuswertungsAufrufe.Auftrag)
        AuswertungsAufrufe.Auftrag(id);
}

void PruefauftragBearbeiten()
{
    // Without a data module no form is shown.
    if (DMPRV == nullptr)
        return;
    TFoPruefAuftrag form(FoMain.data());
    form.exec();
}

} // namespace prv
