/*
 * The settings dialog loads global program state into its controls when built: the export switches
 * into the checkable list, the unit list into a two-column grid under a header row, the two
 * zero-adjust counts into a one-row grid, and the debug mode and department names into their
 * edits. The Delete and Insert keys reach the grids through an event filter on their tables;
 * context-menu actions offer the same commands. accept gathers the grid rows, lets
 * PruefeEinstellungen and EinstellungsTextFehler check them, and only then updates memory and the
 * settings file, reporting every failed write with one message at the end.
 */
#include "app/evaluation/uFoEinstellungen.h"

#include <QAction>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <array>
#include <set>
#include <utility>
#include <vector>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/Text.h"
#include "platform/ui/GridView.h"
#include "ui_uFoEinstellungen.h"

namespace prv {

namespace {

// Settings-file section of the zero-adjust counts; reading and writing share it so that both use
// the same keys.
constexpr const char* RecorderSektion = "Transientenrecorder";
// Count returned when the hardware form does not exist and the file holds no value for the key.
constexpr int StandardAnzWertefuerNull = 10;

// The export switches in the order of the list's items (.jpg .bmp .xls .csv .txt .html .xml).
std::array<bool*, 7> ExportSchalter()
{
    // Index i of this array must match item i of Check_Export: the constructor shows the switches
    // through these pointers and accept writes the items back through them, so reordering only one
    // side mixes up the formats.
    return {&Export_JPG, &Export_Bmp, &Export_XLS, &Export_CSV, &Export_TXT, &Export_HTM, &Export_XML};
}

// Shorthand for putting std::string values into Qt widgets.
QString Q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// Only 1 selects the first recorder; any other value reads the second count (2, but also 0 or 3).
// While the hardware form exists its in-memory value is returned and the file is not read.
int AnzWertefuerNull(int oszilloskop)
{
    if (FoHardware != nullptr)
        return oszilloskop == 1 ? FoHardware->Recorder.AnzWertefuerNull1 : FoHardware->Recorder.AnzWertefuerNull2;
    return vxlib::MainIniFile().ReadInteger(
        RecorderSektion, oszilloskop == 1 ? "AnzWertefuerNull1" : "AnzWertefuerNull2", StandardAnzWertefuerNull);
}

// The in-memory value is changed before the file is written and stays changed when the write
// fails; the result reports only the file write.
bool SetAnzWertefuerNull(int oszilloskop, int anzahl)
{
    if (FoHardware != nullptr)
        (oszilloskop == 1 ? FoHardware->Recorder.AnzWertefuerNull1 : FoHardware->Recorder.AnzWertefuerNull2) = anzahl;
    return vxlib::IniWriteInteger(RecorderSektion, oszilloskop == 1 ? "AnzWertefuerNull1" : "AnzWertefuerNull2", anzahl);
}

TFoSetupKLD::TFoSetupKLD(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoSetupKLD>())
{
    FUi->setupUi(this);
    // Item i of the list is checked exactly when the switch at index i is set.
    const std::array<bool*, 7> schalter = ExportSchalter();
    for (int i = 0; i < static_cast<int>(schalter.size()); ++i)
        FUi->Check_Export->item(i)->setCheckState(*schalter[static_cast<std::size_t>(i)] ? Qt::Checked : Qt::Unchecked);

    // Row 0 holds the headers and units start at grid row 1, which is where accept starts reading.
    platform::TStringGridModel& einheiten = FUi->Ed_Masseinheiten->Cells();
    einheiten.SetColCount(2);
    einheiten.SetEditable(true);
    einheiten.SetCells(0, 0, "Maßeinheit");
    einheiten.SetCells(1, 0, "Nachstellen");
    // At least two rows, so an empty unit list still leaves one editable row below the header;
    // three units give four rows.
    einheiten.SetRowCount(std::max(2, EinheitenListe.Count() + 1));
    for (int i = 0; i < EinheitenListe.Count(); ++i) {
        // The second column shows the unit's decimals as number text; accept hands these texts to
        // PruefeEinstellungen.
        const std::string name = EinheitenListe.Names(i);
        einheiten.SetCells(0, i + 1, name);
        einheiten.SetCells(1, i + 1, std::to_string(EinheitNachkommastellen(name)));
    }

    // One header row and one value row: column 0 is P1 and column 1 is P2, read back by accept
    // from cells (0,1) and (1,1).
    platform::TStringGridModel& null = FUi->Ed_WertefuerNull->Cells();
    null.SetColCount(2);
    null.SetRowCount(2);
    null.SetEditable(true);
    null.SetCells(0, 0, "Kanal P1");
    null.SetCells(1, 0, "Kanal P2");
    null.SetCells(0, 1, std::to_string(AnzWertefuerNull(1)));
    null.SetCells(1, 1, std::to_string(AnzWertefuerNull(2)));

    FUi->Check_Debugmodus->setChecked(vxlib::DebugMode);
    FUi->ED_Abteilung_Lang->setText(Q(Abteilungsname_lang));
    FUi->Ed_Abteilung_kurz->setText(Q(Abteilungsname_kurz));

    connect(FUi->BtnZeileAnfuegen, &QPushButton::clicked, this, [this] { ZeileAnfuegen(); });
    connect(FUi->BtnZeileEinfuegen, &QPushButton::clicked, this, [this] { ZeileEinfuegen(); });
    // The zero-adjust grid inserts rows too: with the Insert key or from its context menu.
    auto* einfuegen = new QAction(QStringLiteral("Zeile einfügen"), FUi->Ed_WertefuerNull->Table());
    einfuegen->setObjectName("NullZeileEinfuegen");
    connect(einfuegen, &QAction::triggered, this, [this] { NullZeileEinfuegen(); });
    FUi->Ed_WertefuerNull->Table()->addAction(einfuegen);
    FUi->Ed_WertefuerNull->Table()->setContextMenuPolicy(Qt::ActionsContextMenu);
    // A unit is deleted with the Delete key or from the unit grid's context menu.
    auto* loeschen = new QAction(QStringLiteral("Maßeinheit löschen"), FUi->Ed_Masseinheiten->Table());
    loeschen->setObjectName("EinheitLoeschen");
    connect(loeschen, &QAction::triggered, this, [this] { EinheitLoeschen(); });
    FUi->Ed_Masseinheiten->Table()->addAction(loeschen);
    FUi->Ed_Masseinheiten->Table()->setContextMenuPolicy(Qt::ActionsContextMenu);
    FUi->Ed_Masseinheiten->Table()->setToolTip(
        QStringLiteral("Entf oder Kontextmenü: Maßeinheit löschen. Eine Zeile ohne Maßeinheit entfällt mit OK."));
    // eventFilter compares the watched object with these same two tables; without this filter,
    // Delete and Insert would do nothing.
    for (platform::TStringGrid* grid : {FUi->Ed_Masseinheiten, FUi->Ed_WertefuerNull})
        grid->Table()->installEventFilter(this);
    // OK goes to the overriding accept, which keeps the dialog open while a value is refused.
    connect(FUi->JvBitBtn1, &QPushButton::clicked, this, &TFoSetupKLD::accept);
    connect(FUi->JvBitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

TFoSetupKLD::~TFoSetupKLD() = default;

void TFoSetupKLD::ZeileAnfuegen()
{
    // Adds a row at the bottom, whatever cell is current.
    platform::TStringGridModel& g = FUi->Ed_Masseinheiten->Cells();
    g.SetRowCount(g.RowCount() + 1);
}

void TFoSetupKLD::ZeileEinfuegen()
{
    ZeileEinfuegen(*FUi->Ed_Masseinheiten);
}

void TFoSetupKLD::NullZeileEinfuegen()
{
    ZeileEinfuegen(*FUi->Ed_WertefuerNull);
}

void TFoSetupKLD::ZeileEinfuegen(platform::TStringGrid& grid)
{
    // View rows count from 0 while grid rows count the header too, hence the +1. With no current
    // cell the row is -1, aktuell becomes 0 and the clamp inserts at row 1, just below the header;
    // current view row 2 gives InsertRow(3).
    const int aktuell = grid.Table()->currentIndex().row() + 1; // grid row
    grid.Cells().InsertRow(aktuell >= 1 ? aktuell : 1);
}

void TFoSetupKLD::EinheitLoeschen()
{
    QAbstractItemView& tabelle = *FUi->Ed_Masseinheiten->Table();
    // A set, so that several selected cells of one row count once and rows are visited in
    // ascending order.
    std::set<int> zeilen; // grid rows
    for (const QModelIndex& index : tabelle.selectionModel()->selectedIndexes())
        zeilen.insert(index.row() + 1);
    // The current cell is used only when nothing is selected.
    if (zeilen.empty() && tabelle.currentIndex().isValid())
        zeilen.insert(tabelle.currentIndex().row() + 1);
    platform::TStringGridModel& g = FUi->Ed_Masseinheiten->Cells();
    for (int zeile : zeilen) {
        // Skips the header row and rows past the grid's end.
        if (zeile < 1 || zeile >= g.RowCount())
            continue;
        // Rows are emptied, not removed, so the other rows keep their positions.
        g.SetCells(0, zeile, "");
        g.SetCells(1, zeile, "");
    }
}

bool TFoSetupKLD::eventFilter(QObject* watched, QEvent* event)
{
    // The Delete key deletes the selected units (not while a cell is being edited: the editor
    // has the key then).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete
        && watched == FUi->Ed_Masseinheiten->Table()) {
        EinheitLoeschen();
        return true;
    }
    // The Insert key inserts a row above the current one in either grid.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Insert) {
        // Insert works in whichever of the two tables has the key; returning true consumes the key
        // press.
        for (platform::TStringGrid* grid : {FUi->Ed_Masseinheiten, FUi->Ed_WertefuerNull})
            if (watched == grid->Table()) {
                ZeileEinfuegen(*grid);
                return true;
            }
    }
    // Other events go on to the base class unchanged.
    return QDialog::eventFilter(watched, event);
}

void TFoSetupKLD::accept()
{
    // Every row below the header is read, empty ones included.
    const platform::TStringGridModel& g = FUi->Ed_Masseinheiten->Cells();
    std::vector<TEinheitZeile> zeilen;
    for (int r = 1; r < g.RowCount(); ++r)
        zeilen.push_back({g.Cells(0, r), g.Cells(1, r)});
    const platform::TStringGridModel& null = FUi->Ed_WertefuerNull->Cells();
    TEinstellungsWerte werte;
    // An empty result means all units and both counts are valid; werte then holds the unit entries
    // and counts that are stored below.
    std::string fehler = PruefeEinstellungen(zeilen, null.Cells(0, 1), null.Cells(1, 1), werte);
    const std::string abteilungLang = FUi->ED_Abteilung_Lang->text().toStdString();
    const std::string abteilungKurz = FUi->Ed_Abteilung_kurz->text().toStdString();
    // Checking stops at the first error, so only one message is shown.
    if (fehler.empty())
        fehler = EinstellungsTextFehler("Abteilung lang", abteilungLang);
    if (fehler.empty())
        fehler = EinstellungsTextFehler("Abteilung kurz", abteilungKurz);
    if (!fehler.empty()) {
        // Returning before any assignment leaves memory and the file untouched and the dialog
        // open.
        vxlib::Hinweis(fehler);
        return;
    }

    // Every value is written, also after a write that failed; the operator then learns that
    // the file keeps what it held.
    bool geschrieben = true;
    const std::array<bool*, 7> schalter = ExportSchalter();
    for (int i = 0; i < static_cast<int>(schalter.size()); ++i)
        *schalter[static_cast<std::size_t>(i)] = FUi->Check_Export->item(i)->checkState() == Qt::Checked;
    // Pairs each key with the switch value just updated; the order here differs from the list's
    // and only decides the order of the writes.
    const std::pair<const char*, bool> exportSchluessel[] = {{"Export_TXT", Export_TXT}, {"Export_HTM", Export_HTM},
        {"Export_XLS", Export_XLS}, {"Export_JPG", Export_JPG}, {"Export_Bmp", Export_Bmp},
        {"Export_XML", Export_XML}, {"Export_CSV", Export_CSV}};
    for (const auto& [name, wert] : exportSchluessel)
        geschrieben = vxlib::IniWriteBool("Export", name, wert) && geschrieben;

    // The list is rebuilt from the checked entries only, so emptied rows are gone.
    EinheitenListe.Clear();
    for (const std::string& zeile : werte.Einheiten) {
        // Each entry is split at its first '='; the part before it names the variable
        // "Maßeinheit.<name>", the part after it is the value.
        const std::size_t gleich = zeile.find('=');
        vxlib::SetVariable(
            "Maßeinheit." + zeile.substr(0, gleich), platform::Variant(zeile.substr(gleich + 1)), false, 0);
        EinheitenListe.Add(zeile);
    }
    // The file holds the units in the order the list keeps them, as the next start reads them.
    std::vector<std::string> einheiten;
    for (int i = 0; i < EinheitenListe.Count(); ++i)
        einheiten.push_back(EinheitenListe[i]);
    // EinheitenIniWert joins the list into the single "Einheiten" value.
    geschrieben = vxlib::IniWriteString("Programm", "Einheiten", EinheitenIniWert(einheiten)) && geschrieben;

    // Goes through SetAnzWertefuerNull, so the hardware form's counts change too when that form
    // exists.
    geschrieben = SetAnzWertefuerNull(1, werte.AnzWertefuerNull1) && geschrieben;
    geschrieben = SetAnzWertefuerNull(2, werte.AnzWertefuerNull2) && geschrieben;

    vxlib::DebugMode = FUi->Check_Debugmodus->isChecked();
    geschrieben = vxlib::IniWriteBool("Programm", "Debugmodus", vxlib::DebugMode) && geschrieben;

    Abteilungsname_lang = abteilungLang;
    Abteilungsname_kurz = abteilungKurz;
    geschrieben = vxlib::IniWriteString("Reporting", "Abteilungsname_lang", Abteilungsname_lang) && geschrieben;
    geschrieben = vxlib::IniWriteString("Reporting", "Abteilungsname_kurz", Abteilungsname_kurz) && geschrieben;
    // One message covers every failed write; the values are already in memory.
    if (!geschrieben)
        EinstellungsdateiNichtGeschrieben("Die Einstellungen gelten nur bis zum Programmende.");
    // The dialog closes only here, after every value has been taken into memory.
    QDialog::accept();
}

} // namespace prv
