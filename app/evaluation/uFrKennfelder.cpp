#include "app/evaluation/uFrKennfelder.h"

#include "ui_uFrKennfelder.h"

#include <QKeyEvent>

#include "app/core/uDMPRV.h"
#include "app/core/uDatenaenderung.h"
#include "app/evaluation/uKennfeldChart.h"
#include "lib/VXInit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "platform/rtl/Text.h"
#include "lib/VXLIB_STR.h"

#include <algorithm>

namespace prv {

using namespace vxlib;

namespace {

constexpr int SpalteZeit = 0;
constexpr int SpalteUnten = 1;
constexpr int SpalteOben = 2;
constexpr int ErsteZeilen = 50;

} // namespace

TFrKennfelder::TFrKennfelder(QWidget* parent)
    : TPRVFrame(parent)
    , FUi(std::make_unique<Ui::TFrKennfelder>())
{
    FUi->setupUi(this);
    FUi->Navigator->SetVisibleButtons(
        {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit, nbPost, nbCancel});
    FUi->Navigator->SetDataSource(&FQuelle);
    FUi->Kennfelder_->SetDataSource(&FQuelle);
    FUi->Kennfelder_->SetSectionName("Kennfelder");
    FUi->Kennfelder_->SetColumns({{"Title", "Kennfeld"}, {"Daten"}});
    FTitel = std::make_unique<TTitelPruefung>(*FUi->Kennfelder_, [this] { return FOffen; });
    FTitel->SetDataSource(&FQuelle);
    FUi->Kennfelder_->Table()->installEventFilter(this);
    // A new, copied or edited map is named at once; its points are typed into the table beside
    // the grid, so going there keeps a new map.
    FUi->Navigator->FocusEditControl = FUi->Kennfelder_->Table();
    FUi->Kennfelder_->SetCancelNewRowOnExit(false);

    platform::TStringGridModel& cells = FUi->kfdaten->Cells();
    cells.SetColCount(3);
    cells.SetRowCount(ErsteZeilen + 1);
    cells.SetCells(SpalteZeit, 0, "Zeit (ms)");
    cells.SetCells(SpalteUnten, 0, "unten (bar)");
    cells.SetCells(SpalteOben, 0, "oben (bar)");
    cells.SetEditable(true);
    // A cell holds a number or nothing; numbers show with three decimals.
    cells.OnValidateText = [](int col, int, const std::string& text) -> std::string {
        double wert = 0;
        if (platform::Trim(text).empty() || KennfeldZahl(text, wert))
            return {};
        const char* const titel[] = {"Zeit (ms)", "unten (bar)", "oben (bar)"};
        return std::string(titel[col]) + ": \u201E" + text + "\u201C ist keine gültige Zahl.";
    };
    cells.OnGetDisplayText = [](int, int, const std::string& text) {
        double wert = 0;
        return KennfeldZahl(text, wert) ? FloatToStrDecimals(3, wert) : text;
    };
    connect(&cells, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& from, const QModelIndex&) {
        ZelleGeaendert(from.column(), from.row() + 1);
    });
    // A new point is typed into a row added below the last one (Down, or Tab from the last
    // cell).
    FUi->kfdaten->Table()->OnAppendRow = [this] { return ZeileAnhaengen(); };

    KennfeldChartEinrichten(*FUi->kfchart);
    FUi->kfchart->installEventFilter(this);

    FUi->Navigator->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        // A new or copied map leaves the map being edited as a move does (it would store it).
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbInsert
            || button == nbCopyRecord)
            process = ZeileVerlassen();
    };
    FQuelle.OnDataChange = [this](platform::TDataSource&, platform::TField* field) {
        // Moving to another map (or posting, cancelling, reopening) shows it, sorted by time:
        // a row typed in is sorted only once the map is posted. Points written into Daten other
        // than by the screen's own write-back (the navigator's copy, the grid's Daten cell) are
        // shown too, so that the table never writes back another map's points.
        if (!FSchreiben && (field == nullptr || platform::SameText(field->FieldName(), "Daten")))
            KennfeldZeigen();
    };
    hide();
}

TFrKennfelder::~TFrKennfelder() = default;

vxlib::TKNGDBNavigator& TFrKennfelder::Navigator() const { return *FUi->Navigator; }
platform::TDBGrid& TFrKennfelder::Grid() const { return *FUi->Kennfelder_; }
platform::TStringGrid& TFrKennfelder::Tabelle() const { return *FUi->kfdaten; }
platform::TCurveChart& TFrKennfelder::Chart() const { return *FUi->kfchart; }

void TFrKennfelder::SetDaten(TDMPRV& dm)
{
    FDM = &dm;
    FQuelle.SetDataSet(&dm.KF);
    FTitel->Einrichten("Title", "Kennfeld", [&dm](const std::string& titel) { return TDMPRV::TitelAnzahl(dm.KF, titel); });
}

void TFrKennfelder::Anzeigen()
{
    FOffen = true;
    KennlinienStilLaden(*FUi->kfchart);
    FUi->ChartListBox->SetChart(FUi->kfchart);
    MainShowframe(this, "Stammdaten Kennfelder");
    try {
        if (FDM != nullptr && !FDM->KF.Active())
            FDM->KF.Open();
        FTitel->FeldEinrichten();
        KennfeldZeigen();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    FUi->Kennfelder_->LoadLayout(ConfigPath + "/forms.ini");
}

void TFrKennfelder::Verlassen()
{
    FUi->Kennfelder_->StoreLayout(ConfigPath + "/forms.ini");
    FOffen = false;
    try {
        if (FDM != nullptr)
            FDM->KF.Close();
    } catch (...) {
    }
    hide();
}

bool TFrKennfelder::ZeileVerlassen()
{
    // A point still being typed belongs to the map.
    return FDM == nullptr
        || (FUi->kfdaten->Table()->CommitEditor()
            && AenderungKlaeren(FDM->KF, FUi->Kennfelder_, TDMPRV::ConfirmPostOrCancel));
}

bool TFrKennfelder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FUi->Kennfelder_->Table() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            && !ZeileVerlassen())
            return true;
    } else if (watched == FUi->kfchart && event->type() == QEvent::MouseButtonDblClick) {
        ChartEditorOeffnen(*FUi->kfchart, this);
        FUi->ChartListBox->Aktualisieren();
        return true;
    }
    return TPRVFrame::eventFilter(watched, event);
}

std::vector<TKennfeldZeile> TFrKennfelder::TabellenZeilen() const
{
    const platform::TStringGridModel& cells = FUi->kfdaten->Cells();
    std::vector<TKennfeldZeile> zeilen;
    for (int r = 1; r < cells.RowCount(); ++r)
        zeilen.push_back({cells.Cells(SpalteZeit, r), cells.Cells(SpalteUnten, r), cells.Cells(SpalteOben, r)});
    return zeilen;
}

void TFrKennfelder::TabelleFuellen(const std::vector<TKennfeldZeile>& zeilen)
{
    platform::TStringGridModel& cells = FUi->kfdaten->Cells();
    FFuellen = true;
    // One row per point; a map without points shows one empty row.
    cells.SetRowCount(std::max<int>(1, static_cast<int>(zeilen.size())) + 1);
    for (int r = 1; r < cells.RowCount(); ++r) {
        const std::size_t i = static_cast<std::size_t>(r - 1);
        const bool belegt = i < zeilen.size();
        cells.SetCells(SpalteZeit, r, belegt ? zeilen[i].Zeit : std::string());
        cells.SetCells(SpalteUnten, r, belegt ? zeilen[i].Unten : std::string());
        cells.SetCells(SpalteOben, r, belegt ? zeilen[i].Oben : std::string());
    }
    FFuellen = false;
}

void TFrKennfelder::KennfeldZeigen()
{
    if (!FOffen || FDM == nullptr || !FDM->KF.Active())
        return;
    platform::TDataSet& kf = FDM->KF;
    std::vector<TKennfeldZeile> zeilen;
    std::string titel;
    if (!kf.IsEmpty()) {
        zeilen = KennfeldTabelle(kf.FieldByName("Daten").AsString());
        titel = kf.FieldByName("Title").AsString();
    }
    TabelleFuellen(zeilen);
    FUi->kfchart->SetTitle(titel);
    ChartZeichnen();
}

void TFrKennfelder::ZelleGeaendert(int, int row)
{
    if (FFuellen || !FOffen || row < 1)
        return;
    try {
        DatenSchreiben();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    ChartZeichnen();
}

bool TFrKennfelder::ZeileAnhaengen()
{
    // Only when the last row holds something.
    platform::TStringGridModel& cells = FUi->kfdaten->Cells();
    const int letzte = cells.RowCount() - 1;
    if (!FOffen
        || (cells.Cells(SpalteZeit, letzte).empty() && cells.Cells(SpalteUnten, letzte).empty()
            && cells.Cells(SpalteOben, letzte).empty()))
        return false;
    FFuellen = true;
    cells.SetRowCount(letzte + 2);
    FFuellen = false;
    return true;
}

void TFrKennfelder::DatenSchreiben()
{
    if (!FOffen || FDM == nullptr || !FDM->KF.Active())
        return;
    platform::TDataSet& kf = FDM->KF;
    // Taking the row into edit announces a changed record: the table, not the stored text, is
    // what the operator sees now.
    FSchreiben = true;
    try {
        if (kf.State() != platform::dsEdit && kf.State() != platform::dsInsert)
            kf.Edit();
        kf.FieldByName("Daten").SetAsString(KennfeldDaten(TabellenZeilen()));
    } catch (...) {
        FSchreiben = false;
        throw;
    }
    FSchreiben = false;
}

void TFrKennfelder::ChartZeichnen()
{
    if (!FOffen)
        return;
    std::vector<TKennfeldPunkt> ot, ut;
    KennfeldLinien(TabellenZeilen(), ot, ut);
    KennfeldZeichnen(*FUi->kfchart, ot, ut);
}

} // namespace prv
