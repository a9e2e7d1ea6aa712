/*
 * AlleAuftraege walks the order table PA_ with its filter off to collect each order's number and
 * key. The dialog shows the plan table PP_ in its grid. BtnNeuerAuftragClick checks the typed
 * number against that list, then AuftragAnlegen inserts the row and hands it to the data module's
 * CreateAuftragFromPlan. done stores the grid layout, detaches the grid and closes PP_ once,
 * whether it is reached through a button or through the destructor. NeuerAuftragAnlegen wraps the
 * modal run.
 */
#include "app/evaluation/uFoNeuerAuftrag.h"

#include <QPushButton>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXInit.h"
#include "lib/vxlib_msg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoNeuerAuftrag.h"

namespace prv {

namespace {

// The date that marks an order without shots: the first accepted shot replaces it.
constexpr int OhneSchussJahr = 2000;

std::string Text(const QString& s) { return s.toStdString(); }

// The constructor loads the grid layout from this file and done stores it there, so column
// settings carry over to the next run.
std::string LayoutDatei() { return vxlib::ConfigPath + "/forms.ini"; }

} // namespace

std::vector<TAuftragsEintrag> AlleAuftraege(TDMPRV& dm)
{
    quill::TQuillTable& pa = dm.PA_;
    if (!pa.Active())
        pa.Open();
    std::vector<TAuftragsEintrag> ids;
    // The filter state is remembered so that it can be restored after the walk.
    const bool gefiltert = pa.Filtered();
    // Keeps bound controls from following the cursor during the walk; the catch turns them back on
    // before rethrowing, so a failed walk does not leave them frozen.
    pa.DisableControls();
    try {
        if (gefiltert)
            pa.SetFiltered(false);
        for (pa.First(); !pa.Eof(); pa.Next())
            ids.push_back({pa.FieldByName("PruefauftragsID").AsString(), pa.FieldByName("Pakey").AsInteger()});
        if (gefiltert)
            pa.SetFiltered(true);
        // The cursor ends on the first row, not where it stood before.
        pa.First();
    } catch (...) {
        pa.EnableControls();
        throw;
    }
    pa.EnableControls();
    return ids;
}

TFoNeuerAuftrag::TFoNeuerAuftrag(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoNeuerAuftrag>())
    , FDM(*DMPRV)
{
    FUi->setupUi(this);
    FUi->ppgrid->SetSectionName("NeuerAuftrag_ppgrid");
    FUi->ppgrid->DataModel().SetReadOnly(true);
    FUi->ppgrid->SetColumns({{"PruefplanID", "Prüfplan"}, {"VersionID", "Version"}, {"Planer", "Planer"},
        {"Memo", "Memo"}, {"ZG_konfig", "Zündgerät"}, {"Tr_konfig", "Transientenrecorder"},
        {"Zuendstrom", "Zündstrom"}, {"Impulsdauer", "Impulsdauer"}, {"Aufzeichnungsdauer_12", "Dauer 12"},
        {"Aufzeichnungsdauer_34", "Dauer 34"}, {"Triggerquelle", "Trigger"}, {"Kanal_1", "Kanal 1"},
        {"Kanal_2", "Kanal 2"}, {"Kanal_3", "Kanal 3"}, {"Kanal_4", "Kanal 4"}, {"LV1_Konfig", "LV1"},
        {"LV2_Konfig", "LV2"}});
    FUi->ppgrid->SetDataSource(&FDM.DSpp);
    // A failed open is reported and the dialog still comes up; the plan grid is then empty and a
    // click reports the missing plan.
    try {
        if (!FDM.PP_.Active())
            FDM.PP_.Open();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    GridLayoutLaden(*FUi->ppgrid, LayoutDatei());
    connect(FUi->BtnNeuerAuftrag, &QPushButton::clicked, this, [this] { BtnNeuerAuftragClick(); });
    connect(FUi->BtnAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

TFoNeuerAuftrag::~TFoNeuerAuftrag()
{
    // done sets FGeschlossen, so the destructor runs the cleanup only for a dialog that was never
    // closed.
    if (!FGeschlossen)
        done(QDialog::Rejected);
}

void TFoNeuerAuftrag::done(int result)
{
    if (!FGeschlossen) {
        FGeschlossen = true;
        // The layout is stored while the grid is still attached to its data.
        FUi->ppgrid->StoreLayout(LayoutDatei());
        FUi->ppgrid->SetDataSource(nullptr);
        try {
            // A failing close is swallowed so that the dialog still closes.
            FDM.PP_.Close();
        } catch (...) {
        }
    }
    QDialog::done(result);
}

void TFoNeuerAuftrag::BtnNeuerAuftragClick()
{
    try {
        const std::string nr = Text(FUi->Auftragsnr->text());
        // No open table or an empty one gives an empty plan ID.
        const std::string planID
            = FDM.PP_.Active() && !FDM.PP_.IsEmpty() ? FDM.PP_.FieldByName("PruefplanID").AsString() : std::string();
        std::vector<std::string> ids;
        for (const TAuftragsEintrag& a : AlleAuftraege(FDM))
            ids.push_back(a.ID);
        // A refusal keeps the dialog open with everything typed, for the operator to mend.
        const std::string fehler = PruefeNeuenAuftrag(nr, planID, ids);
        if (!fehler.empty()) {
            vxlib::MsgError(fehler);
            // An empty plan ID means the plan was missing, so the focus goes to the grid;
            // otherwise the number was refused.
            if (planID.empty())
                FUi->ppgrid->Table()->setFocus();
            else
                FUi->Auftragsnr->setFocus();
            return;
        }
        // AuftragAnlegen has already reported its error; the dialog stays open.
        if (!AuftragAnlegen(nr))
            return;
    } catch (const std::exception& e) {
        platform::ReportException(e);
        return;
    }
    // Reached only after the order exists.
    accept();
}

bool TFoNeuerAuftrag::AuftragAnlegen(const std::string& auftragsnr)
{
    quill::TQuillTable& pa = FDM.PA_;
    quill::TQuillTable& pp = FDM.PP_;
    // The global plan key is set from the current plan row before the order row is inserted.
    AktPPKey = pp.FieldByName("PPKey").AsInteger();
    // -1 means no order key is known yet; only a key of 0 or more triggers the removal below.
    std::int32_t pakey = -1;
    try {
        pa.Insert();
        pa.FieldByName("Status").SetAsInteger(0);
        pa.FieldByName("PruefplanIDVersion")
            .SetAsString(MakeVersionString(pp.FieldByName("PruefplanID").AsString(), pp.FieldByName("VersionID").AsString()));
        pa.FieldByName("PruefauftragsID").SetAsString(auftragsnr);
        const platform::TDateTime ohneSchuss = platform::EncodeDate(OhneSchussJahr, 1, 1);
        pa.FieldByName("ErstePruefung").SetAsDateTime(ohneSchuss);
        pa.FieldByName("LetztePruefung").SetAsDateTime(ohneSchuss);
        pa.FieldByName("AnzahlGeprueft").SetAsInteger(0);
        pa.FieldByName("Erstelldatum").SetAsDateTime(platform::Now());
        pa.FieldByName("Pruef_TL").SetAsString(Text(FUi->EditPruef_TL->text()));
        pa.FieldByName("Pruefvorrichtung").SetAsString(Text(FUi->EditPruefvorrichtung->text()));
        pa.FieldByName("Object").SetAsString(Text(FUi->EditObject->text()));
        pa.FieldByName("Temp").SetAsString(Text(FUi->EditTemp->text()));
        pa.FieldByName("Losnr").SetAsString(Text(FUi->EditLosnr->text()));
        pa.FieldByName("use_Kennung").SetAsInteger(FUi->CH_Use_Kennung->isChecked() ? 1 : 0);
        // The data module fills in the plan's settings and posts the row, then copies the
        // characteristics; the key is known from that post on.
        FDM.CreateAuftragFromPlan();
        pakey = AktPakey;
        FDM.PaMerk_.Open();
        return true;
    } catch (const std::exception& e) {
        // A row still in insert or edit state means the failure came before the post; that row is
        // dropped.
        if (pa.State() == platform::dsInsert || pa.State() == platform::dsEdit)
            pa.Cancel();
        // When the post succeeded but the key was not yet read, the current row is taken as the
        // new order if it carries the typed number.
        if (pakey < 0 && pa.Active() && !pa.IsEmpty() && pa.FieldByName("PruefauftragsID").AsString() == auftragsnr)
            pakey = pa.FieldByName("Pakey").AsInteger();
        if (pakey >= 0) {
            try {
                // Removes the half-made order; an error here is swallowed so that the first error
                // is the one reported.
                FDM.DeleteAuftragData(pakey, "", true);
            } catch (...) {
            }
            AktPakey = 0;
        }
        platform::ReportException(e);
        return false;
    }
}

bool NeuerAuftragAnlegen()
{
    // Without a data module no dialog is shown and the result is false.
    if (DMPRV == nullptr)
        return false;
    TFoNeuerAuftrag dialog;
    return dialog.exec() == QDialog::Accepted;
}

} // namespace prv
