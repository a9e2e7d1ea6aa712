/*
 * Lists the test orders of the data module's PA_ table that have a status below 2, and hands the
 * current order's PruefauftragsID to the callbacks in AuswertungsAufrufe. The navigator's
 * BeforeAction checks a delete and stores the order's key and folder in FLoeschKey and
 * FLoeschOrdner. Its AfterAction removes the order's data only if the row is then really gone.
 * FLoeschKey also keeps the current key across a list printout, so that the cursor can return to
 * that order afterwards. Anzeigen binds the data source and then opens or refreshes the table;
 * Verlassen closes PA_ only while AktPakey is 0.
 */
#include "app/evaluation/uFrPruefauftraege.h"

#include <QPushButton>
#include <QTableView>
#include <utility>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "lib/KNGDBControls.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_fr4.h"
#include "platform/db/Fields.h"
#include "platform/rtl/NumFormat.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFrPruefauftraege.h"

namespace prv {

TAuswertungsAufrufe AuswertungsAufrufe;
TFrPruefauftraege* FrPruefauftraege = nullptr;

using namespace vxlib;

namespace {

std::string LayoutDatei() { return vxlib::ConfigPath + "/forms.ini"; }

// The delete button is shown only when loeschen is true: the constructor passes false, and
// Anzeigen passes the "Admin" right.
TKNGNavBtnSet Knoepfe(bool loeschen)
{
    TKNGNavBtnSet set {nbFirst, nbPrior, nbNext, nbLast, nbPrintList, nbExport};
    if (loeschen)
        set.Include(nbDelete);
    return set;
}

} // namespace

// Indexes AuftragStatusTexte with its leading blank kept, so 1 gives " archiviert", while -1 or 5
// fall outside the array and give "-1" or "5".
std::string AuftragStatusText(int status)
{
    if (status >= 0 && status < static_cast<int>(AuftragStatusTexte.size()))
        return std::string(AuftragStatusTexte[static_cast<std::size_t>(status)]);
    return platform::IntToStr(status);
}

TFrPruefauftraege::TFrPruefauftraege(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrPruefauftraege>())
{
    FUi->setupUi(this);
    // Only the first instance registers itself, and the destructor clears the pointer only when it
    // still points to that instance.
    if (FrPruefauftraege == nullptr)
        FrPruefauftraege = this;
    TKNGDBNavigator& nav = *FUi->navigator;
    nav.SetVisibleButtons(Knoepfe(false));
    nav.ConfirmDeleteText = "Möchten Sie diesen Prüfauftrag löschen ?";
    platform::TDBGrid& grid = *FUi->Pruefauftraege_;
    grid.DataModel().SetReadOnly(true);
    grid.SetColumns({{"PruefauftragsID", "Auftrags ID"}, {"Object"}, {"Losnr"}, {"Erstelldatum"},
        {"ErstePruefung", "1. Prüfung"}, {"LetztePruefung", "Letzte Prüfung"}, {"AnzahlGeprueft", "Anz.Geprüft"}, {"PruefplanIDVersion", "Prüfplan"},
        {"Pruefvorrichtung", "Druckgefäß"}, {"Pruef_TL", "Teilenr."}, {"Anzuendung", "Anzündung"}, {"Temp"},
        {"Messwandler"}, {"Filter"}, {"Verantwortlich"}, {"Cal_Faktor"}, {"Memo"}, {"Status"}});

    nav.BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        // Both fields are reset on every action, so a key left by an earlier delete or printout
        // never reaches AfterAction.
        FLoeschKey = -1;
        FLoeschOrdner.clear();
        if (button != nbDelete)
            return;
        quill::TQuillTable& pa = DMPRV->PA_;
        if (!pa.Active() || pa.IsEmpty()) {
            process = false;
            return;
        }
        // A released order that has shots is in use: it is not deleted.
        if (pa.FieldByName("Status").AsInteger() < 1 && pa.FieldByName("AnzahlGeprueft").AsInteger() != 0) {
            process = false;
            return;
        }
        if (!BerechtigungPruefen("Planen")) {
            process = false;
            return;
        }
        // The key is taken only once every check has passed, so AfterAction acts only on a delete
        // that was allowed to start.
        FLoeschKey = pa.FieldByName("Pakey").AsInteger();
        const std::string ident = MakeIdentifier(pa.FieldByName("PruefauftragsID").AsString());
        // An ID that yields no identifier leaves FLoeschOrdner empty, so no folder path is built
        // from DataPath alone.
        if (!ident.empty())
            FLoeschOrdner = platform::JoinPath(DataPath, ident);
    };
    nav.AfterAction = [this](TKNGDBNavigator&, TKNGNavBtns button) {
        quill::TQuillTable& pa = DMPRV->PA_;
        try {
            if (button == nbDelete && FLoeschKey >= 0) {
                // The order's shots, values, characteristics and folder go once its row is gone:
                // not when the delete was declined or failed, which leaves the order whole.
                const std::int32_t key = std::exchange(FLoeschKey, -1);
                // The row still exists when the confirmation (ConfirmDeleteText) was declined or
                // the delete failed, and then nothing of the order is removed.
                if (!DMPRV->AuftragVorhanden(key))
                    DMPRV->DeleteAuftragData(key, FLoeschOrdner, false);
            } else if (button == nbPrintList && pa.Active()) {
                // The current key is remembered before the preview, and the cursor is located back
                // on it afterwards; with no row it stays -1 and no locate happens.
                FLoeschKey = pa.IsEmpty() ? -1 : pa.FieldByName("Pakey").AsInteger();
                // The preview runs only when a report template is configured for the list.
                if (!vxlib::ReportTemplateName(StdReportPaListe).empty())
                    ReportPreview(StdReportPaListe);
                if (FLoeschKey >= 0)
                    pa.Locate("pakey", platform::Variant(FLoeschKey), {});
                FLoeschKey = -1;
            } else if (button == nbExport && pa.Active() && !pa.IsEmpty())
                DMPRV->ExportAuftrag(pa.FieldByName("Pakey").AsInteger());
        } catch (const std::exception&) {
        }
    };

    connect(grid.Table(), &QTableView::doubleClicked, this, [this] { GridDoppelklick(); });
    connect(FUi->AuswertenBtn, &QPushButton::clicked, this, [this] { AuswertenBtnClick(); });
    connect(FUi->AuswertenUSCARBtn, &QPushButton::clicked, this, [this] { AuswertenUSCARBtnClick(); });
    connect(FUi->AuswertenFreiBtn, &QPushButton::clicked, this, [this] { AuswertenFreiBtnClick(); });
    hide();
}

TFrPruefauftraege::~TFrPruefauftraege()
{
    if (FrPruefauftraege == this)
        FrPruefauftraege = nullptr;
}

void TFrPruefauftraege::Anzeigen()
{
    FOffen = true;
    MainShowframe(this, "Prüfaufträge");
    TDMPRV& dm = *DMPRV;
    FUi->navigator->SetDataSource(&dm.DSPA);
    FUi->Pruefauftraege_->SetDataSource(&dm.DSPA);
    quill::TQuillTable& pa = dm.PA_;
    try {
        // "Status<2" keeps released (0) and archived (1) orders. While the table opens or
        // refreshes, the filter is off and the data source is disabled; the filter is switched on
        // before First, and then the controls are enabled again.
        pa.SetFilter("Status<2");
        dm.DSPA.SetEnabled(false);
        pa.SetFiltered(false);
        if (pa.Active())
            pa.Refresh();
        else
            pa.Open();
        pa.SetFiltered(true);
        pa.First();
        dm.DSPA.SetEnabled(true);
        if (platform::TField* status = pa.FindField("Status"))
            status->OnGetText = [](platform::TField& f, std::string& text, bool) {
                text = f.IsNull() ? std::string() : AuftragStatusText(f.AsInteger());
            };
        dm.PaMerk_.Open();
        // A key stored by a double click or an evaluation brings the cursor back to that order
        // when the list is shown again.
        if (AktPakey > 0)
            pa.Locate("PAKEY", platform::Variant(AktPakey), {});
    } catch (const std::exception& e) {
        // The data source is enabled again after a failure, so that grid and navigator are not
        // left detached.
        dm.DSPA.SetEnabled(true);
        platform::ReportException(e);
    }
    FUi->Pruefauftraege_->setFocus();
    FUi->navigator->SetVisibleButtons(Knoepfe(HasRight({"Admin"})));
    GridLayoutLaden(*FUi->Pruefauftraege_, LayoutDatei());
}

void TFrPruefauftraege::Verlassen()
{
    FUi->Pruefauftraege_->StoreLayout(LayoutDatei());
    FOffen = false;
    if (DMPRV != nullptr) {
        try {
            // A non-zero AktPakey keeps PA_ open for the order that was picked. Errors while
            // closing are ignored.
            if (AktPakey == 0)
                DMPRV->PA_.Close();
            DMPRV->PaMerk_.Close();
        } catch (...) {
        }
    }
    hide();
}

std::string TFrPruefauftraege::AktuelleID() const
{
    // Gives an empty ID when there is no module, the table is closed or it is empty; the evaluate
    // buttons then do nothing.
    if (DMPRV == nullptr || !DMPRV->PA_.Active() || DMPRV->PA_.IsEmpty())
        return {};
    quill::TQuillTable& pa = DMPRV->PA_;
    return pa.FieldByName("PruefauftragsID").AsString();
}

void TFrPruefauftraege::GridDoppelklick()
{
    if (!FOffen || DMPRV == nullptr || !DMPRV->PA_.Active() || DMPRV->PA_.IsEmpty())
        return;
    AktPakey = DMPRV->PA_.FieldByName("Pakey").AsInteger();
    PruefauftragBearbeiten();
}

void TFrPruefauftraege::AuswertenBtnClick()
{
    const std::string id = AktuelleID();
    if (id.empty() || !AuswertungsAufrufe.Auftrag)
        return;
    // The key is stored before the screen is left: with a non-zero AktPakey, Verlassen keeps PA_
    // open and Anzeigen later returns to this order.
    AktPakey = DMPRV->PA_.FieldByName("Pakey").AsInteger();
    MainLeaveframe();
    AuswertungsAufrufe.Auftrag(id);
}

void TFrPruefauftraege::AuswertenUSCARBtnClick()
{
    const std::string id = AktuelleID();
    // Unlike Auftrag, the USCAR and free evaluations neither leave the screen nor set AktPakey.
    if (!id.empty() && AuswertungsAufrufe.USCAR)
        AuswertungsAufrufe.USCAR(id);
}

void TFrPruefauftraege::AuswertenFreiBtnClick()
{
    const std::string id = AktuelleID();
    if (!id.empty() && AuswertungsAufrufe.Frei)
        AuswertungsAufrufe.Frei(id);
}

} // namespace prv
