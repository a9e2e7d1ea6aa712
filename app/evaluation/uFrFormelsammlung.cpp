/*
 * Lets the operator maintain the formula collection rows of the data module's Fo dataset, shown
 * through one data source that both the navigator and the grid use. Anzeigen opens Fo, rebuilds
 * the unit pick list and loads the grid layout; Verlassen stores the layout, closes Fo and hides
 * the screen. Moving off a row by navigator button or by arrow and page keys first runs
 * ZeileVerlassen, which blocks the move while a changed row stays unsettled. FormelFeldBearbeiten
 * checks the edited formula completely before putting the row into edit, so a refused formula
 * leaves the row untouched.
 */
#include "app/evaluation/uFrFormelsammlung.h"

#include "ui_uFrFormelsammlung.h"

#include <QKeyEvent>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenaenderung.h"
#include "app/core/uSchussZeile.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXInit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Text.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"

namespace prv {

using namespace vxlib;

void FormelFeldBearbeiten(platform::TDataSet& dataSet)
{
    // An inactive or empty dataset has no current row to edit.
    if (!dataSet.Active() || dataSet.IsEmpty())
        return;
    const std::string vorher = dataSet.FieldByName("Formel").AsString();
    std::string formel = vorher;
    // A cancelled editor or an unchanged text returns before any check, so the row is never put
    // into edit for nothing.
    if (!FormelBearbeiten(formel) || formel == vorher)
        return;
    formel = FormelEinzeilig(formel);
    // The field would cut a longer formula, or change a character it cannot hold, without a
    // word: such a formula is refused before the row is touched.
    platform::TField& feld = dataSet.FieldByName("Formel");
    if (const std::string ohne = ZeichenOhneAnsiForm(formel); !ohne.empty())
        throw platform::Exception("Die Formel enthält Zeichen, die nicht gespeichert werden können: " + ohne);
    const std::size_t zeichen = platform::CharCount(formel);
    // A size of zero or less skips the length check; with a size of 200 and 250 characters the
    // message names 200 and 250.
    if (const int platz = feld.Size(); platz > 0 && zeichen > static_cast<std::size_t>(platz))
        throw platform::Exception("Die Formel ist zu lang (höchstens " + std::to_string(platz) + " Zeichen, eingegeben "
            + std::to_string(zeichen) + ").");
    // A row already in insert or edit keeps that state; Edit is called only from browse.
    if (dataSet.State() != platform::dsEdit && dataSet.State() != platform::dsInsert)
        dataSet.Edit();
    feld.SetAsString(formel);
    dataSet.Post();
}

TFrFormelsammlung::TFrFormelsammlung(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrFormelsammlung>())
{
    FUi->setupUi(this);
    FUi->Navigator->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit, nbPost, nbCancel});
    FUi->Navigator->SetDataSource(&FQuelle);
    FUi->Formelsammlung_->SetDataSource(&FQuelle);
    FUi->Formelsammlung_->SetSectionName("Formelsammlung");
    FUi->Formelsammlung_->Table()->installEventFilter(this);
    // A new, copied or edited row is typed into at once.
    FUi->Navigator->FocusEditControl = FUi->Formelsammlung_->Table();
    // Setting process to false cancels the button's action, so the cursor stays on the row that
    // could not be posted.
    FUi->Navigator->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        // A new or copied row leaves the row being edited as a move does (it would store it).
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbInsert
            || button == nbCopyRecord)
            process = ZeileVerlassen();
    };
    connect(FUi->FormelButton, &QToolButton::clicked, this, [this] { FormelBearbeitenClick(); });
    // Column 1 is Formel, the second column set in Anzeigen.
    connect(FUi->Formelsammlung_->Table(), &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.column() == 1)
            FormelBearbeitenClick();
    });
    // The frame stays hidden until Anzeigen shows it through MainShowframe.
    hide();
}

TFrFormelsammlung::~TFrFormelsammlung() = default;

vxlib::TKNGDBNavigator& TFrFormelsammlung::Navigator() const { return *FUi->Navigator; }
platform::TDBGrid& TFrFormelsammlung::Grid() const { return *FUi->Formelsammlung_; }

void TFrFormelsammlung::SetDaten(TDMPRV& dm)
{
    FDM = &dm;
    FQuelle.SetDataSet(&dm.Fo);
}

void TFrFormelsammlung::Anzeigen()
{
    FOffen = true;
    MainShowframe(this, "Stammdaten Berechnungsformeln");
    // The unit pick list follows the unit list as it is now.
    std::vector<std::string> einheiten;
    // Rebuilt on every entry, so units added meanwhile appear in the pick list.
    for (int i = 0; i < EinheitenListe.Count(); ++i)
        einheiten.push_back(EinheitenListe.Names(i));
    platform::TGridColumn einheit("Messgroesse", "Einheit");
    einheit.PickList = std::move(einheiten);
    FUi->Formelsammlung_->SetColumns({{"Merkmalbez"}, {"Formel"}, std::move(einheit)});
    // A failure to open is reported, and the screen is still shown with its columns.
    try {
        if (FDM != nullptr && !FDM->Fo.Active())
            FDM->Fo.Open();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    // The layout is loaded after SetColumns, so it applies to the columns just set.
    FUi->Formelsammlung_->LoadLayout(ConfigPath + "/forms.ini");
}

void TFrFormelsammlung::Verlassen()
{
    FUi->Formelsammlung_->StoreLayout(ConfigPath + "/forms.ini");
    FOffen = false;
    // Errors while closing are swallowed so that leaving always ends with the frame hidden.
    try {
        if (FDM != nullptr)
            FDM->Fo.Close();
    } catch (...) {
    }
    hide();
}

void TFrFormelsammlung::FormelBearbeitenClick()
{
    if (FDM == nullptr)
        return;
    try {
        FormelFeldBearbeiten(FDM->Fo);
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
}

bool TFrFormelsammlung::ZeileVerlassen()
{
    // Without a data module there is nothing to post, and leaving is always allowed.
    return FDM == nullptr || AenderungKlaeren(FDM->Fo, FUi->Formelsammlung_, TDMPRV::ConfirmPostOrCancel);
}

bool TFrFormelsammlung::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->Formelsammlung_->Table() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys move the current row; the key press is swallowed while the changed row cannot
        // be left.
        if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            && !ZeileVerlassen())
            return true;
    }
    return TPRVFrame::eventFilter(watched, event);
}

} // namespace prv
