/*
 * A modal dialog for archiving test orders. A grid shows the whole order table PA_ with every
 * status, rows are selected by hand or by a date range, and a folder tree and the archive folder
 * edit follow each other. The buttons hand the selected order keys and the folder to
 * TArchivierung. Each long operation runs under TLauf, which disables the buttons, refuses a
 * second operation and closing, and then restores the buttons and refreshes the selection count
 * and folder state. While the dialog is open the Status field shows archive wording; done() hands
 * it back and stores the grid layout.
 */
#include "app/evaluation/uFoArchivierung.h"

#include <QDateEdit>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTreeView>

#include "app/core/uDMPRV.h"
#include "app/core/uDatenexport.h"
#include "app/core/uKurvendatei.h"
#include "app/evaluation/uArchivierung.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_msg.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/sys/FileSystem.h"
#include "platform/sys/Paths.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "ui_uFoArchivierung.h"

namespace prv {

namespace {

// The grid layout file, loaded in the constructor and stored in done.
std::string LayoutDatei() { return vxlib::ConfigPath + "/forms.ini"; }

// The edit's day as a TDateTime built from year, month and day only.
platform::TDateTime Tag(const QDate& d) { return platform::EncodeDate(d.year(), d.month(), d.day()); }

// "1 Auftrag", "3 Aufträge".
std::string AuftraegeText(int n) { return platform::IntToStr(n) + (n == 1 ? " Auftrag" : " Aufträge"); }

} // namespace

// Example: 1 gives "archiviert"; any code without a word, such as 7, is shown as the number "7".
std::string ArchivStatusText(int status)
{
    switch (status) {
    case 0:
        return "vorhanden";
    case 1:
        return "archiviert";
    case 2:
        return "gelöscht";
    default:
        return platform::IntToStr(status);
    }
}

TFoArchivierung::TFoArchivierung(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , FUi(std::make_unique<Ui::TFoArchivierung>())
    , FDM(*DMPRV)
{
    FUi->setupUi(this);
    FOrdnerModell = new QFileSystemModel(this);
    // Only folders and drives are listed, and the tree shows just the name column.
    FOrdnerModell->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    FOrdnerModell->setRootPath(QStringLiteral("/"));
    FUi->ShellTreeView->setModel(FOrdnerModell);
    for (int c = 1; c < FOrdnerModell->columnCount(); ++c)
        FUi->ShellTreeView->hideColumn(c);

    platform::TDBGrid& grid = *FUi->PaGrid;
    grid.SetSectionName("Archivierung_PaGrid");
    grid.DataModel().SetReadOnly(true);
    grid.SetColumns({{"PruefauftragsID", "Auftrags ID"}, {"ErstePruefung", "1. Prüfung"},
        {"AnzahlGeprueft", "Anz.geprüft"}, {"Object", "Object"}, {"Losnr", "Losnr"}, {"Pruef_TL", "Teilenr"},
        {"Anzuendung", "Anzündung"}, {"Verantwortlich", "Verantwortlich"}, {"Status", "Status"}});
    // Several whole rows can be selected, so one run archives many orders.
    grid.Table()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid.Table()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.LoadLayout(LayoutDatei());

    const QDate heute = QDate::currentDate();
    // The range starts on the first day of the current month and ends today.
    FUi->vonDatum->setDate(QDate(heute.year(), heute.month(), 1));
    FUi->bisDatum->setDate(heute);
    // Enabled only while deleting local data is checked, as the handler below keeps it.
    FUi->checkLoeschenKopfdaten->setEnabled(false);

    // Activation: no current order; every order, whatever its status.
    AktPakey = 0;
    try {
        // The filter is switched off so every order shows; a failure is reported and the dialog
        // still opens.
        FDM.PA_.SetFiltered(false);
        if (!FDM.PA_.Active())
            FDM.PA_.Open();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    // Set before the grid gets its data, so the first display already uses the archive wording.
    StatusTexteSetzen(true);
    grid.SetDataSource(&FDM.DSPA);

    connect(grid.Table()->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelektionAnzeigen(); });
    connect(FUi->ShellTreeView, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        // A click in the tree stops the tree following the edit, so folders still loading do not
        // pull the selection away from the clicked one.
        FBaumFolgt = false;
        SetArchivordner(FOrdnerModell->filePath(index).toStdString());
    });
    // The tree reads its folders in the background: each folder read on the way to the archive
    // folder opens the next.
    connect(FOrdnerModell, &QFileSystemModel::directoryLoaded, this, [this] {
        if (FBaumFolgt)
            OrdnerImBaumZeigen();
    });
    connect(FUi->Archivordner, &QLineEdit::textChanged, this, [this] { SetArchivordner(Archivordner()); });
    connect(FUi->checkloeschenDaten, &QCheckBox::toggled, this, [this](bool an) {
        FUi->checkLoeschenKopfdaten->setEnabled(an);
        // Head data can only be deleted together with the data, so unchecking one box also
        // unchecks the other.
        if (!an)
            FUi->checkLoeschenKopfdaten->setChecked(false);
    });
    connect(FUi->BtnNeu, &QPushButton::clicked, this, [this] { NeuClick(); });
    connect(FUi->BtnSelektieren, &QPushButton::clicked, this, [this] { SelektierenClick(); });
    connect(FUi->BtnAufheben, &QPushButton::clicked, this, [this] { AufhebenClick(); });
    connect(FUi->archivbtn, &QPushButton::clicked, this, [this] { archivbtnClick(); });
    connect(FUi->rearchivbtn, &QPushButton::clicked, this, [this] { rearchivbtnClick(); });
    connect(FUi->RegisterAll, &QPushButton::clicked, this, [this] { RegisterAllClick(); });
    connect(FUi->AuftraegeVerifizieren, &QPushButton::clicked, this, [this] { AuftraegeVerifizierenClick(); });
    connect(FUi->BtnFertig, &QPushButton::clicked, this, &QDialog::accept);

    // Starts at the configured archive path; SetArchivordner also sets the free-space text, the
    // rearchive button and the tree.
    FUi->Archivordner->setText(QString::fromStdString(vxlib::ArchivPath));
    SetArchivordner(vxlib::ArchivPath);
    SelektionAnzeigen();
}

TFoArchivierung::~TFoArchivierung()
{
    // A dialog destroyed without closing still stores its layout and returns the status texts.
    if (!FGeschlossen)
        done(QDialog::Rejected);
}

// While one operation of the form runs (its copies process events), its buttons, "Fertig" and
// the closing of the form wait: a second operation would start inside the first one's progress.
class TFoArchivierung::TLauf {
public:
    // FFrei is false when an operation already runs; such a guard then does nothing in its
    // constructor and destructor.
    explicit TLauf(TFoArchivierung& form)
        : FForm(form)
        , FFrei(!form.FLaeuft)
    {
        if (!FFrei)
            return;
        form.FLaeuft = true;
        // Each button's previous state is kept in Knoepfe order; the destructor restores it by
        // index, so Knoepfe must list the same buttons in the same order each time.
        for (QWidget* knopf : form.Knoepfe()) {
            FWarAn.push_back(knopf->isEnabled());
            knopf->setEnabled(false);
        }
    }
    ~TLauf()
    {
        if (!FFrei)
            return;
        FForm.FLaeuft = false;
        const std::vector<QWidget*> knoepfe = FForm.Knoepfe();
        for (std::size_t i = 0; i < knoepfe.size(); ++i)
            knoepfe[i]->setEnabled(FWarAn[i]);
        // What the operation changed decides these two.
        FForm.SelektionAnzeigen();
        // Passing the edit's own text refreshes the free space and the rearchive button for a
        // folder that the operation may have changed.
        FForm.SetArchivordner(FForm.Archivordner());
    }
    TLauf(const TLauf&) = delete;
    TLauf& operator=(const TLauf&) = delete;
    // False when another operation of the form runs: this one does not start.
    bool Frei() const { return FFrei; }

private:
    TFoArchivierung& FForm;
    const bool FFrei;
    std::vector<bool> FWarAn;
};

std::vector<QWidget*> TFoArchivierung::Knoepfe() const
{
    // BtnFertig is among them, so the dialog cannot be finished while an operation runs.
    return {FUi->archivbtn, FUi->rearchivbtn, FUi->RegisterAll, FUi->AuftraegeVerifizieren, FUi->BtnFertig,
        FUi->BtnNeu};
}

void TFoArchivierung::done(int result)
{
    // Closing is ignored while an operation runs, whatever asks for it.
    if (FLaeuft)
        return;
    // The cleanup runs only once, whether done or the destructor comes first.
    if (!FGeschlossen) {
        FGeschlossen = true;
        FUi->PaGrid->StoreLayout(LayoutDatei());
        // The grid is detached before the status text handler changes.
        FUi->PaGrid->SetDataSource(nullptr);
        StatusTexteSetzen(false);
    }
    QDialog::done(result);
}

void TFoArchivierung::StatusTexteSetzen(bool eigene)
{
    // Nothing to do when the table is closed or has no Status field.
    platform::TField* status = FDM.PA_.Active() ? FDM.PA_.FindField("Status") : nullptr;
    if (status == nullptr)
        return;
    // Closing gives the status column back to the order list when that is open.
    const bool liste = FrPruefauftraege != nullptr && FrPruefauftraege->Offen();
    // With the order list closed, the handler is removed and the status shows its raw number.
    if (!eigene && !liste) {
        status->OnGetText = nullptr;
        return;
    }
    status->OnGetText = [eigene](platform::TField& f, std::string& text, bool) {
        // A null status shows as empty text; otherwise `eigene` chooses between the archive
        // wording and the order list's.
        text = f.IsNull() ? std::string() : eigene ? ArchivStatusText(f.AsInteger()) : AuftragStatusText(f.AsInteger());
    };
}

std::string TFoArchivierung::Archivordner() const { return platform::Trim(FUi->Archivordner->text().toStdString()); }

void TFoArchivierung::SetArchivordner(const std::string& ordner)
{
    // The edit is written only when it differs, with its signals blocked, so textChanged does not
    // call this method again.
    if (Archivordner() != ordner) {
        const QSignalBlocker ruhe(FUi->Archivordner);
        FUi->Archivordner->setText(QString::fromStdString(ordner));
    }
    FUi->StatusBar2->setText(QString::fromStdString(FreierPlatzText(ordner)));
    // Rearchiving needs a folder holding the order snapshot file, its name matched without regard
    // to case, and no running operation.
    FUi->rearchivbtn->setEnabled(!FLaeuft && !ordner.empty() && platform::FileExists(platform::ResolvePathIgnoreCase(platform::JoinPath(ordner, SnapshotAuftrag))));
    OrdnerImBaumZeigen();
}

void TFoArchivierung::OrdnerImBaumZeigen()
{
    const std::string ordner = Archivordner();
    // A folder that does not exist leaves the tree as it is.
    if (ordner.empty() || !platform::DirectoryExists(ordner))
        return;
    const QModelIndex index = FOrdnerModell->index(QString::fromStdString(ordner));
    if (!index.isValid())
        return;
    const QSignalBlocker ruhe(FUi->ShellTreeView);
    // Every ancestor is expanded so that the folder row can be shown; the tree's signals stay
    // blocked meanwhile.
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent())
        FUi->ShellTreeView->expand(p);
    FUi->ShellTreeView->setCurrentIndex(index);
    FUi->ShellTreeView->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

std::vector<std::int32_t> TFoArchivierung::SelektierteAuftraege() const
{
    std::vector<std::int32_t> keys;
    QModelIndexList zeilen = FUi->PaGrid->Table()->selectionModel()->selectedRows();
    // Sorted by row, so the keys follow the grid's order rather than the order of the clicks.
    std::sort(zeilen.begin(), zeilen.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& z : zeilen)
        FUi->PaGrid->DataModel().WithRow(
            z.row(), [&] { keys.push_back(FDM.PA_.FieldByName("Pakey").AsInteger()); });
    return keys;
}

void TFoArchivierung::SelektionAnzeigen()
{
    const int n = static_cast<int>(FUi->PaGrid->Table()->selectionModel()->selectedRows().size());
    FUi->StatusBar1->setText(QString::fromStdString("selektiert : " + platform::IntToStr(n)));
    // Archiving needs at least one selected order and no running operation.
    FUi->archivbtn->setEnabled(n > 0 && !FLaeuft);
}

void TFoArchivierung::GridAuffrischen()
{
    try {
        // The filter is switched off again and the data reread after every operation.
        FDM.PA_.SetFiltered(false);
        if (!FDM.PA_.Active())
            FDM.PA_.Open();
        FDM.PA_.Refresh();
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    StatusTexteSetzen(true); // a reopened table has new fields
    SelektionAnzeigen();
}

void TFoArchivierung::SelektierenClick()
{
    QItemSelectionModel& auswahl = *FUi->PaGrid->Table()->selectionModel();
    // The date range replaces the selection instead of adding to it.
    auswahl.clearSelection();
    try {
        FDM.PA_.SetFiltered(false);
        const platform::TDateTime von = Tag(FUi->vonDatum->date());
        const platform::TDateTime bis = Tag(FUi->bisDatum->date());
        platform::TDataSetModel& modell = FUi->PaGrid->DataModel();
        QItemSelection neu;
        for (int r = 0; r < modell.rowCount(); ++r) {
            bool passt = false;
            modell.WithRow(r, [&] {
                // A row matches when ImZeitraum accepts its first and last test dates for the
                // range.
                passt = ImZeitraum(FDM.PA_.FieldByName("ErstePruefung").AsDateTime(),
                    FDM.PA_.FieldByName("LetztePruefung").AsDateTime(), von, bis);
            });
            if (passt)
                neu.select(modell.index(r, 0), modell.index(r, modell.columnCount() - 1));
        }
        // The matching rows are selected in one call after the loop, so an exception while reading
        // leaves nothing selected.
        auswahl.select(neu, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    SelektionAnzeigen();
}

void TFoArchivierung::AufhebenClick()
{
    FUi->PaGrid->Table()->selectionModel()->clearSelection();
    SelektionAnzeigen();
}

bool TFoArchivierung::ArchivordnerPruefen()
{
    const std::string fehler = ArchivordnerFehler(Archivordner());
    if (fehler.empty())
        return true;
    vxlib::MsgError(fehler);
    // The folder text is focused and selected so that it can be corrected at once.
    FUi->Archivordner->setFocus();
    FUi->Archivordner->selectAll();
    return false;
}

void TFoArchivierung::archivbtnClick()
{
    // The guard is built before the folder check, so the check also waits for a running operation.
    const TLauf lauf(*this);
    if (!lauf.Frei() || !ArchivordnerPruefen())
        return;
    const std::vector<std::int32_t> keys = SelektierteAuftraege();
    const bool loeschen = FUi->checkloeschenDaten->isChecked();
    const std::string ordner = Archivordner();
    // What was not archived is said in a note before this summary.
    const int n = TArchivierung(FDM).Archivieren(keys, ordner, loeschen,
        FUi->checkLoeschenKopfdaten->isEnabled() && FUi->checkLoeschenKopfdaten->isChecked());
    // Example: 3 of 5 selected orders archived with deletion on reports "3 von 5 Aufträgen",
    // followed by the note that local data was deleted.
    vxlib::MsgInfo("Archivierung beendet:<BR>" + platform::IntToStr(n) + " von "
        + platform::IntToStr(static_cast<std::int64_t>(keys.size())) + " Aufträgen nach " + ordner
        + " archiviert" + (loeschen && n > 0 ? ", lokale Daten gelöscht" : ""));
    // The selection is cleared because the archived rows change.
    FUi->PaGrid->Table()->selectionModel()->clearSelection();
    GridAuffrischen();
}

void TFoArchivierung::rearchivbtnClick()
{
    const TLauf lauf(*this);
    if (!lauf.Frei())
        return;
    const std::string ordner = Archivordner();
    // The message shows only on success; the grid is refreshed either way.
    if (TArchivierung(FDM).Rearchivieren(ordner))
        vxlib::MsgInfo("Rearchivierung beendet:<BR>" + ordner + " ist wieder im Datenordner");
    GridAuffrischen();
}

void TFoArchivierung::RegisterAllClick()
{
    const TLauf lauf(*this);
    const std::string ordner = Archivordner();
    // The question is asked only when no other operation runs.
    if (!lauf.Frei() || !vxlib::Frage("Alle Daten in <BR>" + ordner + "<BR>reachivieren ?"))
        return;
    const int n = TArchivierung(FDM).AlleRegistrieren(ordner);
    vxlib::MsgInfo("Registrierung beendet:<BR>" + AuftraegeText(n) + " registriert");
    GridAuffrischen();
}

void TFoArchivierung::AuftraegeVerifizierenClick()
{
    const TLauf lauf(*this);
    // Asks for confirmation only when no other operation runs.
    if (!lauf.Frei() || !vxlib::Achtung("Alle Aufträge ohne Zünddaten<BR>löschen ?"))
        return;
    const int n = TArchivierung(FDM).OhneDatenLoeschen();
    vxlib::MsgInfo(AuftraegeText(n) + " ohne Daten gelöscht");
    GridAuffrischen();
}

void TFoArchivierung::NeuClick()
{
    // Checks the running flag without a guard, since creating a folder runs no long operation.
    if (FLaeuft || !ArchivordnerPruefen())
        return;
    const std::string ordner = platform::FromSettingsPath(Archivordner());
    // The folder is created in the form the settings use; only on success does it become the
    // configured archive path.
    if (!OrdnerAnlegen(ordner)) {
        vxlib::MsgError("Der Archivordner " + ordner + "<BR>kann nicht angelegt werden.");
        FUi->Archivordner->setFocus();
        return;
    }
    vxlib::ArchivPath = ordner;
    SetArchivordner(ordner);
}

void ArchivierungZeigen()
{
    // Without the data module nothing opens, since the dialog's constructor dereferences it.
    if (DMPRV == nullptr)
        return;
    TFoArchivierung form;
    form.exec();
}

} // namespace prv
