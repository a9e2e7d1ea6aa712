/*
 * Shows the plans of PP_ through DSpp in a grid, with VorAktion and NachAktion hooked around each
 * navigator action. VorAktion stores in FMerkKey the key of a plan about to be copied or deleted,
 * and sets NoPlanDefaults for a copy. NachAktion then opens the editor after insert or edit,
 * removes the characteristics of a deleted plan, finishes a copy, or prints the list and returns
 * to the row it was on. Bearbeiten records the plan in AktPPKey, which Verlassen reads to keep PP_
 * open; Anzeigen resets it to 0. SetDaten must come first, or nothing opens.
 */
#include "app/evaluation/uFrPruefplaene.h"

#include "ui_uFrPruefplaene.h"

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uFoPruefplan.h"
#include "lib/VXInit.h"
#include "lib/vxlib_fr4.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"

namespace prv {

using namespace vxlib;

void PruefplanBearbeiten(TDMPRV& dm)
{
    // The editor lives on the stack: exec blocks until it closes, and it is destroyed at the end
    // of the call.
    TFoPruefplan editor(dm);
    editor.exec();
}

TFrPruefplaene::TFrPruefplaene(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrPruefplaene>())
{
    FUi->setupUi(this);
    FUi->Navigator->SetVisibleButtons({nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit,
        nbRefresh, nbPrintList});
    FUi->Pruefplaene_->SetSectionName("Pruefplaene");
    FUi->Pruefplaene_->SetColumns({{"PruefplanID", "Prüfplan"}, {"VersionID", "Version"}, {"PPKey"}, {"Planer"},
        {"Memo"}, platform::TGridColumn::CheckBoxColumn("ZG_aktiv", "1", "0", "ZG Aktiv"),
        {"ZG_konfig", "Zündgerät"}, {"Zuendstrom", "Zündstrom", ",0 mA"}, {"Impulsdauer", "Impulsdauer", ",0.000 ms"},
        {"Tr_konfig", "Transientenrecorder"}, platform::TGridColumn::CheckBoxColumn("LV1_aktiv", "1", "0", "LV1 aktiv"),
        {"LV1_Konfig", "Kistler 1"}, platform::TGridColumn::CheckBoxColumn("LV2_aktiv", "1", "0", "LV2 aktiv"),
        {"LV2_Konfig", "Kistler 2"}, {"Kennfeld_title", "Kennfeld"}});
    FUi->Pruefplaene_->DataModel().SetReadOnly(true);
    // Column 2 is PPKey, in the order given to SetColumns.
    FUi->Pruefplaene_->SetColumnVisible(2, false);
    connect(FUi->Pruefplaene_->Table(), &QAbstractItemView::doubleClicked, this, [this] {
        if (FOffen)
            Bearbeiten();
    });
    FUi->Navigator->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        VorAktion(button, process);
    };
    // The plan is edited in the editor; when it closes, the keys go to the list again.
    FUi->Navigator->FocusEditControl = FUi->Pruefplaene_->Table();
    FUi->Navigator->AfterAction = [this](TKNGDBNavigator&, TKNGNavBtns button) { NachAktion(button); };
    hide();
}

TFrPruefplaene::~TFrPruefplaene() = default;

vxlib::TKNGDBNavigator& TFrPruefplaene::Navigator() const { return *FUi->Navigator; }
platform::TDBGrid& TFrPruefplaene::Grid() const { return *FUi->Pruefplaene_; }

void TFrPruefplaene::SetDaten(TDMPRV& dm)
{
    FDM = &dm;
    FUi->Navigator->SetDataSource(&dm.DSpp);
    FUi->Pruefplaene_->SetDataSource(&dm.DSpp);
}

void TFrPruefplaene::Anzeigen()
{
    FOffen = true;
    MainShowframe(this, "Prüfpläne");
    try {
        if (FDM != nullptr && !FDM->PP_.Active())
            FDM->PP_.Open();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    // AktPPKey is reset on every show, so leaving without editing a plan closes PP_ again.
    AktPPKey = 0;
    FUi->Pruefplaene_->LoadLayout(ConfigPath + "/forms.ini");
}

void TFrPruefplaene::Verlassen()
{
    FUi->Pruefplaene_->StoreLayout(ConfigPath + "/forms.ini");
    FOffen = false;
    // A plan chosen for a new order keeps the table open for it.
    try {
        if (FDM != nullptr && AktPPKey == 0)
            FDM->PP_.Close();
    } catch (...) {
    }
    hide();
}

void TFrPruefplaene::Bearbeiten()
{
    if (FDM == nullptr || !FDM->PP_.Active())
        return;
    AktPPKey = FDM->PP_.FieldByName("PPKey").AsInteger();
    // A set EditorHook replaces the modal editor, with AktPPKey already set.
    if (EditorHook)
        EditorHook();
    else
        PruefplanBearbeiten(*FDM);
}

void TFrPruefplaene::VorAktion(int button, bool&)
{
    if (FDM == nullptr)
        return;
    // Both values are reset for every action, so only a copy that has a current row runs without
    // plan defaults.
    FMerkKey = -1;
    FDM->NoPlanDefaults = false;
    platform::TDataSet& pp = FDM->PP_;
    const bool zeile = pp.Active() && !pp.IsEmpty();
    if (button == nbCopyRecord && zeile) {
        FMerkKey = pp.FieldByName("PPKey").AsInteger();
        // The copy takes the source's values, not the defaults of new plans.
        FDM->NoPlanDefaults = true;
    } else if (button == nbDelete && zeile) {
        FMerkKey = pp.FieldByName("PPKey").AsInteger();
    }
}

void TFrPruefplaene::NachAktion(int button)
{
    if (FDM == nullptr)
        return;
    switch (button) {
    case nbInsert:
    case nbEdit:
        Bearbeiten();
        break;
    case nbDelete:
        // The plan's characteristics go once its row is gone: not when the delete was declined
        // or failed, which leaves the plan whole.
        if (FMerkKey >= 0) {
            try {
                // The check opens a separate table, and any error leaves the characteristics in
                // place.
                if (!PlanDa(FMerkKey))
                    MerkmaleLoeschen(FMerkKey);
            } catch (...) {
            }
        }
        break;
    case nbCopyRecord:
        try {
            NachKopieren();
        } catch (...) {
            // A failed copy ends here; the navigator's own action has happened.
        }
        break;
    case nbPrintList: {
        platform::TDataSet& pp = FDM->PP_;
        // The key is -1 without a current row; otherwise the cursor is put back on that plan after
        // the preview.
        const std::int32_t key = pp.Active() && !pp.IsEmpty() ? pp.FieldByName("PPKey").AsInteger() : -1;
        try {
            if (!vxlib::ReportTemplateName(StdReportPPListe).empty())
                ReportPreview(StdReportPPListe);
            if (key >= 0)
                pp.Locate("ppkey", platform::Variant(key), {});
        } catch (...) {
        }
        break;
    }
    default:
        break;
    }
}

// Posting the copy as "Neu" gives it its own PPKey. For example, a copy of plan 12 is posted as
// 40, the cursor moves to 12 so that CopyPlanMerkmale reads its characteristics, and then returns
// to 40 for the editor. If the new key equals the source key, or there was no source, no
// characteristics are copied. If locating the source fails, the cursor still returns to the copy.
void TFrPruefplaene::NachKopieren()
{
    platform::TDataSet& pp = FDM->PP_;
    pp.FieldByName("PruefplanID").SetAsString("Neu");
    pp.Post();
    // The defaults are needed off only until the post, and are switched back on at once.
    FDM->NoPlanDefaults = false;
    const std::int32_t neu = pp.FieldByName("PPKey").AsInteger();
    if (neu != FMerkKey && FMerkKey >= 0) {
        AktPPKey = neu;
        // The characteristics come from the source plan (the detail follows the current plan).
        if (pp.Locate("PpKey", platform::Variant(FMerkKey), {}))
            FDM->CopyPlanMerkmale();
        pp.Locate("PpKey", platform::Variant(neu), {});
    }
    Bearbeiten();
}

bool TFrPruefplaene::PlanDa(std::int32_t ppkey)
{
    // A table of its own on the same database and table, so PP_'s cursor does not move; it is
    // opened and closed on each call.
    quill::TQuillTable tabelle;
    tabelle.SetDatabaseName(FDM->PP_.DatabaseName());
    tabelle.SetTableName(FDM->PP_.TableName());
    tabelle.Open();
    const bool da = tabelle.Locate("PPKey", platform::Variant(ppkey), {});
    tabelle.Close();
    return da;
}

void TFrPruefplaene::MerkmaleLoeschen(std::int32_t ppkey)
{
    quill::TQuillTable& merkmale = FDM->ppmerk_;
    const bool offen = merkmale.Active();
    quill::TQuillTable tabelle;
    tabelle.SetDatabaseName(FDM->ppmerk_.DatabaseName());
    tabelle.SetTableName(FDM->ppmerk_.TableName());
    tabelle.Open();
    tabelle.First();
    // The loop advances only past a row it keeps, because after Delete the cursor stands on the
    // following row. For example, keys 3, 5, 3 with ppkey 3 delete the first row, step past 5,
    // delete the last row and reach Eof.
    while (!tabelle.Eof()) {
        if (tabelle.FieldByName("Ppkey").AsInteger() == ppkey)
            tabelle.Delete();
        else
            tabelle.Next();
    }
    tabelle.Close();
    // ppmerk_ is refreshed only if it was open, so it no longer shows the deleted rows.
    if (offen)
        merkmale.Refresh();
}

} // namespace prv
