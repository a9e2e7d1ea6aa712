/*
 * Helpers shared by the evaluation screens. TZiehenAblegen links named source and target widgets
 * through one event filter: a drag carries only the source name in a private MIME format, and the
 * Erlaubt and OnAblegen callbacks decide whether and how a drop acts. TAchsenSetups drives a combo
 * box of named axis setups over a list of charts; loading, saving, overwriting and deleting go
 * through its context menu and AxisSetupListe, and the last loaded name is kept in SetupName and
 * stored under its key. The remaining functions choose files through replaceable hooks, open and
 * close the order datasets of TDMPRV, set up and size grids, find a shot's curve series and fill
 * the report head variables.
 */
#include "app/evaluation/uAuswertungsHilfen.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "app/core/uChartAchsen.h"
#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uChartWerkzeuge.h"
#include "app/evaluation/uFreiAuswertung.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"
#include "platform/ui/QtText.h"

namespace prv {

// The MIME type that carries the source name; drags without it are passed on to the widget.
const char* const ZiehFormat = "application/x-prv450-ziehen";

// ---------------------------------------------------------------------------------------------
// Drag and drop

void TZiehenAblegen::Quelle(QWidget* widget, const std::string& name)
{
    // Sources get the filter so that presses and moves can start a drag.
    FEintraege.push_back({widget, name, true});
    widget->installEventFilter(this);
}

void TZiehenAblegen::Ziel(QWidget* widget, const std::string& name)
{
    FEintraege.push_back({widget, name, false});
    widget->setAcceptDrops(true);
    // When the widget's parent is an item view, that view must accept drops as well.
    if (auto* view = qobject_cast<QAbstractItemView*>(widget->parentWidget()))
        view->setAcceptDrops(true);
    widget->installEventFilter(this);
}

// A widget may be registered both as a source and as a target, and quelle selects which entry is
// found.
const TZiehenAblegen::TEintrag* TZiehenAblegen::Finde(QObject* widget, bool quelle) const
{
    for (const TEintrag& e : FEintraege)
        if (e.Widget == widget && e.Quelle == quelle)
            return &e;
    return nullptr;
}

void TZiehenAblegen::Starten(const std::string& quelle)
{
    QWidget* widget = nullptr;
    // If several sources share a name, the last one registered is used.
    for (const TEintrag& e : FEintraege)
        if (e.Quelle && e.Name == quelle)
            widget = e.Widget;
    if (widget == nullptr)
        return;
    auto* drag = new QDrag(widget);
    auto* daten = new QMimeData;
    daten->setData(ZiehFormat, QByteArray::fromStdString(quelle));
    drag->setMimeData(daten);
    // The drag is parented to the source widget, and exec runs until the drop or cancel finishes.
    drag->exec(Qt::CopyAction);
}

bool TZiehenAblegen::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* maus = static_cast<QMouseEvent*>(event);
        // The press position is remembered only for registered sources and the left button.
        if (Finde(watched, true) != nullptr && maus->button() == Qt::LeftButton) {
            FStart = maus->position().toPoint();
            FGedrueckt = true;
        }
        break;
    }
    // Any release cancels a pending drag.
    case QEvent::MouseButtonRelease: FGedrueckt = false; break;
    case QEvent::MouseMove: {
        auto* maus = static_cast<QMouseEvent*>(event);
        const TEintrag* quelle = Finde(watched, true);
        if (quelle != nullptr && FGedrueckt && (maus->buttons() & Qt::LeftButton)
            && (maus->position().toPoint() - FStart).manhattanLength() >= QApplication::startDragDistance()) {
            FGedrueckt = false;
            Starten(quelle->Name);
            return true;
        }
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        const TEintrag* ziel = Finde(watched, false);
        if (ziel == nullptr || !drag->mimeData()->hasFormat(ZiehFormat))
            break;
        const std::string quelle = drag->mimeData()->data(ZiehFormat).toStdString();
        // Without Erlaubt every drag in the format is accepted. The event is claimed either way,
        // so the widget's own drag handling never sees it.
        if (!Erlaubt || Erlaubt(quelle, ziel->Name))
            drag->acceptProposedAction();
        else
            drag->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const TEintrag* ziel = Finde(watched, false);
        if (ziel == nullptr || !drop->mimeData()->hasFormat(ZiehFormat))
            break;
        const std::string quelle = drop->mimeData()->data(ZiehFormat).toStdString();
        const std::string zielName = ziel->Name;
        // The drop is accepted before the check, so a drop that Erlaubt refuses still completes
        // but calls no OnAblegen.
        drop->acceptProposedAction();
        if (OnAblegen && (!Erlaubt || Erlaubt(quelle, zielName)))
            OnAblegen(quelle, zielName);
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------------------------
// Axis setups

TAchsenSetups::TAchsenSetups(QComboBox& pick, std::string schluessel, std::vector<TChartEintrag> charts,
    const std::string& menuePrefix, QObject* parent)
    : QObject(parent)
    , FPick(pick)
    , FSchluessel(std::move(schluessel))
    , FCharts(std::move(charts))
{
    // The menu is a child of the combo box and goes with it.
    FMenue = new QMenu(&FPick);
    FMenue->setObjectName(platform::ToQString("Setupmenu" + menuePrefix));
    // Each entry gives an action text, an object name (the prefix plus Name) and the member called
    // when the action is triggered.
    const struct {
        const char* Name;
        const char* Text;
        void (TAchsenSetups::*Aktion)();
    } eintraege[] = {
        {"SetupUeberschreiben", "vorhandes Setup überschreiben", &TAchsenSetups::Ueberschreiben},
        {"SetupSpeichernUnter", "Einstellung als neues Setup speichern", &TAchsenSetups::SpeichernUnter},
        {"Setuploeschen", "aktuelles Setup löschen", &TAchsenSetups::Loeschen},
    };
    for (const auto& e : eintraege) {
        QAction* action = FMenue->addAction(platform::ToQString(e.Text));
        action->setObjectName(platform::ToQString(menuePrefix + e.Name));
        connect(action, &QAction::triggered, this, [this, f = e.Aktion] { (this->*f)(); });
    }
    FPick.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&FPick, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& p) { FMenue->popup(FPick.mapToGlobal(p)); });
    // activated fires only on a user's choice, not on setCurrentIndex, so choosing in the list
    // loads that setup.
    connect(&FPick, &QComboBox::activated, this, [this] { SetupLaden(FPick.currentText().toStdString()); });
}

void TAchsenSetups::PickFuellen()
{
    // Signals are blocked so that rebuilding the list triggers no handler.
    FPick.blockSignals(true);
    FPick.clear();
    for (int i = 0; i < AxisSetupListe.Count(); ++i)
        FPick.addItem(platform::ToQString(AxisSetupListe[i]));
    FPick.blockSignals(false);
}

void TAchsenSetups::Waehlen(const std::string& name)
{
    for (int i = 0; i < FPick.count(); ++i)
        if (platform::AnsiSameText(FPick.itemText(i).toStdString(), name)) {
            FPick.setCurrentIndex(i);
            SetupLaden(FPick.itemText(i).toStdString());
            return;
        }
}

void TAchsenSetups::SetupLaden(const std::string& name)
{
    // An empty name, as from an empty combo box, loads nothing.
    if (name.empty())
        return;
    try {
        // Each chart loads its part stored under the chart's name. If one throws, charts loaded
        // before it keep the new settings and SetupName stays unchanged.
        for (const TChartEintrag& c : FCharts)
            LadeAchsenSetup(name, c.Name, *c.Chart);
        SetupName = name;
        SetupWahlSpeichern(FSchluessel, name);
    } catch (const std::exception&) {
        // a setup that does not load leaves the charts as they are
    }
}

bool TAchsenSetups::SetupSpeichern(const std::string& name)
{
    if (name.empty())
        return false;
    // A name that would break the stored list, or whose settings are another setup's, is
    // refused before anything is written.
    if (const std::string fehler = SetupNameFehler(name); !fehler.empty()) {
        vxlib::MsgError(fehler);
        return false;
    }
    for (const TChartEintrag& c : FCharts)
        if (const std::string fehler = AchsenSetupFehler(*c.Chart); !fehler.empty()) {
            vxlib::MsgError("Setup " + name + "<br>nicht möglich: " + fehler);
            return false;
        }
    try {
        bool geschrieben = true;
        // The write comes before && so that every chart is written even after one fails.
        for (const TChartEintrag& c : FCharts)
            geschrieben = SpeichereAchsenSetup(name, c.Name, *c.Chart) && geschrieben;
        // A write that failed is undone: the setup is not stored, and is not listed.
        if (!geschrieben) {
            EinstellungsdateiNichtGeschrieben("Das Setup " + name + " wurde nicht gespeichert.");
            return false;
        }
        // When AxisSetupAufnehmen reports true, the list is rebuilt and the stored choice is
        // written again from SetupName.
        if (AxisSetupAufnehmen(name)) {
            PickFuellen();
            SetupWahlSpeichern(FSchluessel, SetupName);
        }
        if (NachSpeichern)
            NachSpeichern();
    } catch (const std::exception&) {
        // the charts keep their settings; nothing else depends on the save
    }
    return true;
}

void TAchsenSetups::Ueberschreiben()
{
    const std::string name = FPick.currentText().toStdString();
    if (vxlib::Frage("Setup " + name + "<br>mit aktuellen Einstellungen überschreiben"))
        SetupSpeichern(name);
}

void TAchsenSetups::SpeichernUnter()
{
    // The suggested name; after a save the name is selected and loaded through Waehlen.
    std::string name = "Neues Setup";
    if (vxlib::Eingabe("Setup speichern unter :", name) && SetupSpeichern(name))
        Waehlen(name);
}

void TAchsenSetups::Loeschen()
{
    const std::string name = FPick.currentText().toStdString();
    if (!vxlib::Achtung("Setup " + name + "<br>wirklich löschen"))
        return;
    // After removal the first remaining setup is selected and loaded; an empty list leaves the
    // charts as they are.
    AxisSetupEntfernen(name);
    PickFuellen();
    if (FPick.count() > 0) {
        FPick.setCurrentIndex(0);
        SetupLaden(FPick.itemText(0).toStdString());
    }
}

// ---------------------------------------------------------------------------------------------

TReportWahl ReportWahlHook;

std::string WaehleReport(
    const std::string& caption, const std::string& ordner, const std::string& datei, const std::string& filter)
{
    // A set hook answers instead of the dialog and gets the same arguments.
    if (ReportWahlHook)
        return ReportWahlHook(caption, ordner, datei, filter);
    // The dialog starts at the file if one is given, else at the folder; a cancelled dialog gives
    // an empty string.
    const QString start = platform::ToQString(datei.empty() ? ordner : datei);
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), platform::ToQString(caption), start,
        platform::ToQString(filter))
        .toStdString();
}

TSpeicherWahl SpeicherWahlHook;

std::string WaehleSpeicherDatei(const std::string& caption, const std::string& ordner, const std::string& datei)
{
    if (SpeicherWahlHook)
        return SpeicherWahlHook(caption, ordner, datei);
    // The file is placed inside the folder as the dialog's start.
    const QString start = platform::ToQString(datei.empty() ? ordner : ordner + "/" + datei);
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), platform::ToQString(caption), start)
        .toStdString();
}

void AuftraegeOeffnen(TDMPRV& dm, std::initializer_list<platform::TDataSet*> weitere)
{
    try {
        // The details are closed before the order table and opened after it; the order table is
        // reopened filtered to status below 2 with at least one tested part.
        dm.DSPA.SetEnabled(false);
        dm.PA_Zuendungen.Close();
        dm.PA_Messwerte.Close();
        dm.PA_.Close();
        dm.PA_.SetFilter("(Status<2) and (Anzahlgeprueft>0)");
        dm.PA_.SetFiltered(true);
        dm.PA_.Open();
        dm.DSPA.SetEnabled(true);
        for (platform::TDataSet* ds : {&dm.PA_Zuendungen, &dm.PA_Messwerte})
            ds->Open();
        // Extra datasets are opened only if they are not already open.
        for (platform::TDataSet* ds : weitere)
            if (!ds->Active())
                ds->Open();
    } catch (const std::exception& e) {
        // On failure DSPA is enabled again so that it is not left switched off.
        dm.DSPA.SetEnabled(true);
        platform::ReportException(e);
    }
}

void AuftraegeSchliessen(TDMPRV& dm)
{
    try {
        // The order table is left closed with its filter back to status below 2 only, and
        // unfiltered.
        dm.PA_.Close();
        dm.PA_.SetFiltered(false);
        dm.PA_.SetFilter("(Status<2)");
    } catch (const std::exception&) {
        // the order table is opened again by the next screen
    }
}

bool FreiSchussKopieren(TDMPRV& dm)
{
    platform::TDataSet& fz = dm.frei_zuendungen;
    try {
        // The current shot is copied into frei_zuendungen, and its SchussID is built from the
        // order ID and the shot number.
        vxlib::CopyRecord(dm.PA_Zuendungen, fz, false, true);
        fz.FieldByName("SchussID").SetAsString(FreiSchussID(
            dm.PA_.FieldByName("PruefauftragsID").AsString(), dm.PA_Zuendungen.FieldByName("Schuss").AsInteger()));
        fz.Post();
        return true;
    } catch (const std::exception&) {
        // On failure a pending insert or edit is cancelled, so no half-written record stays.
        if (fz.State() == platform::dsInsert || fz.State() == platform::dsEdit)
            fz.Cancel();
        return false;
    }
}

void AuftragsGridsEinrichten(platform::TDBGrid& auftraege, platform::TDBGrid& zuendungen)
{
    // Each column gives its field key and, where different, its caption.
    auftraege.SetColumns({{"PruefauftragsID", "Auftrag"}, {"Losnr"}, {"AnzahlGeprueft", "geprüft"},
        {"ErstePruefung", "1. Prüfung"}, {"LetztePruefung", "Letzte Prüfung"}, {"Object"}});
    zuendungen.SetColumns(
        {{"Schuss"}, {"Kennung", "ID"}, {"Zeitpunkt"}, platform::TGridColumn::CheckBoxColumn("Gezuendet", "1", "0")});
    for (platform::TDBGrid* grid : {&auftraege, &zuendungen})
        grid->DataModel().SetReadOnly(true);
}

void SpaltenVerbergen(platform::TGridView& grid, std::initializer_list<const char*> felder)
{
    for (const char* feld : felder) {
        // Field keys with no column are skipped.
        const int spalte = grid.ColumnOfKey(feld);
        if (spalte >= 0)
            grid.SetColumnVisible(spalte, false);
    }
}

void KompakteZeilen(platform::TGridView& grid)
{
    // For example, a font height of 16 gives 22 pixels; smaller fonts are held at 21.
    const int hoehe = std::max(21, grid.fontMetrics().height() + 6);
    // The body, the footer and their frozen parts all get the same row height.
    for (QTableView* ansicht : {static_cast<QTableView*>(grid.Table()), static_cast<QTableView*>(grid.Footer()),
             grid.Table()->FrozenView(), grid.Footer()->FrozenView()}) {
        ansicht->verticalHeader()->setMinimumSectionSize(hoehe);
        ansicht->verticalHeader()->setDefaultSectionSize(hoehe);
    }
}

int GridHoehe(const platform::TGridView& grid, int zeilen)
{
    const QTableView& tabelle = *grid.Table();
    const QHeaderView& kopf = *tabelle.horizontalHeader();
    // Sums the header, up to `zeilen` visible body rows, the visible footer rows, the default
    // height for missing rows, the scroll bar and the frames. For example, a 30-pixel header, 3
    // rows of 21 and zeilen 5 give 30 + 63 + 2 × 21 = 135 before the scroll bar and frames.
    int hoehe = kopf.isHidden() ? 0 : std::max(kopf.height(), kopf.sizeHint().height());
    const int n = tabelle.model() != nullptr ? tabelle.model()->rowCount() : 0;
    int gezeigt = 0;
    for (int r = 0; r < n; ++r) {
        if (!tabelle.isRowHidden(r) && gezeigt < zeilen) {
            hoehe += tabelle.rowHeight(r);
            ++gezeigt;
        }
        if (grid.FooterRows() > 0 && !grid.Footer()->isRowHidden(r))
            hoehe += grid.Footer()->rowHeight(r);
    }
    hoehe += std::max(zeilen - gezeigt, 0) * tabelle.verticalHeader()->defaultSectionSize();
    hoehe += tabelle.horizontalScrollBar()->sizeHint().height() + 2 * tabelle.frameWidth();
    if (grid.FooterRows() > 0)
        hoehe += 2 * grid.Footer()->frameWidth();
    return hoehe;
}

void ErsteZellenLeeren(platform::TStringGrid& grid)
{
    platform::TStringGridModel& m = grid.Cells();
    // Only the top-left cells, at most two columns by two rows, are emptied.
    for (int c = 0; c < 2 && c < m.ColCount(); ++c)
        for (int r = 0; r < 2 && r < m.RowCount(); ++r)
            m.SetCells(c, r, "");
}

std::vector<platform::TCurveSeries*> SchussSerien(const platform::TCurveChart& chart, const std::string& id,
    const std::vector<const platform::TCurveSeries*>& andere)
{
    std::vector<platform::TCurveSeries*> serien;
    for (int i = 0; i < chart.SeriesCount(); ++i) {
        platform::TCurveSeries& s = chart.Series(i);
        // Series listed in andere are skipped.
        if (std::find(andere.begin(), andere.end(), &s) != andere.end())
            continue;
        // Titles are the ID plus one of the six suffixes, compared case-insensitively; "A12"
        // matches "A12_P1" or "a12_e".
        for (const char* endung : {"_P1", "_P2", "_U", "_I", "_R", "_E"})
            if (platform::SameText(s.Title(), id + endung)) {
                serien.push_back(&s);
                break;
            }
    }
    return serien;
}

namespace {

const char* const KopfAuftraege = "Auswertung.Auftraege";
const char* const KopfPlaene = "Auswertung.Pruefplaene";
const char* const KopfDatum = "Auswertung.Pruefdatum";

std::string Liste(const std::vector<std::string>& teile)
{
    std::string text;
    for (const std::string& teil : teile)
        text += (text.empty() ? "" : ", ") + teil;
    return text;
}

} // namespace

void ReportKopfSetzen(TDMPRV& dm)
{
    std::vector<std::string> auftraege;
    double erster = 0;
    double letzter = 0;
    bool datum = false;
    platform::TDataSet& fz = dm.frei_zuendungen;
    // The position is saved and the controls are disabled so that the scan does not move the
    // visible record; both are restored afterwards.
    const platform::TBookmark stelle = fz.GetBookmark();
    fz.DisableControls();
    try {
        for (fz.First(); !fz.Eof(); fz.Next()) {
            const std::string id = fz.FieldByName("SchussID").AsString();
            const std::string auftrag = FreiSchussAuftrag(id);
            if (std::find(auftraege.begin(), auftraege.end(), auftrag) == auftraege.end())
                auftraege.push_back(auftrag);
            const platform::TField& zeitpunkt = fz.FieldByName("Zeitpunkt");
            if (zeitpunkt.IsNull())
                continue;
            // The whole part of the date value is the day; the first dated record sets both ends,
            // and later ones widen the range.
            const double tag = std::floor(zeitpunkt.AsFloat());
            erster = datum ? std::min(erster, tag) : tag;
            letzter = datum ? std::max(letzter, tag) : tag;
            datum = true;
        }
        // The bookmark is restored only if it is still valid.
        if (!stelle.empty() && fz.BookmarkValid(stelle))
            fz.GotoBookmark(stelle);
    } catch (const std::exception&) {
        // the head shows what was read
    }
    fz.EnableControls();
    std::sort(auftraege.begin(), auftraege.end());

    // The plans from the orders, archived ones too: the screens show only the open orders.
    std::vector<std::string> plaene;
    platform::TDataSet& pa = dm.PA_;
    const platform::TBookmark auftrag = pa.GetBookmark();
    const bool gefiltert = pa.Filtered();
    pa.DisableControls();
    try {
        // The filter is lifted so that archived orders are found too, and it is restored in its
        // own try so that a failed lookup still restores it.
        pa.SetFiltered(false);
        for (const std::string& id : auftraege)
            if (pa.Locate("PruefauftragsID", platform::Variant(id), {})) {
                const std::string plan = pa.FieldByName("PruefplanIDVersion").AsString();
                if (!plan.empty() && std::find(plaene.begin(), plaene.end(), plan) == plaene.end())
                    plaene.push_back(plan);
            }
    } catch (const std::exception&) {
        // an order that cannot be read names no plan
    }
    try {
        pa.SetFiltered(gefiltert);
        if (!auftrag.empty() && pa.BookmarkValid(auftrag))
            pa.GotoBookmark(auftrag);
    } catch (const std::exception&) {
        // the order grid then stands on another order
    }
    pa.EnableControls();

    std::string tage;
    if (datum)
        tage = platform::DateToStr(erster) + (letzter > erster ? " - " + platform::DateToStr(letzter) : "");
    vxlib::SetVariable(KopfAuftraege, platform::Variant(Liste(auftraege)), false, 0);
    vxlib::SetVariable(KopfPlaene, platform::Variant(Liste(plaene)), false, 0);
    vxlib::SetVariable(KopfDatum, platform::Variant(tage), false, 0);
}

std::string GridLayoutDatei() { return vxlib::ConfigPath + "/forms.ini"; }

void GridLayoutLaden(platform::TGridView& grid, const std::string& datei)
{
    bool gespeichert = false;
    try {
        // The section is checked before loading, and an unreadable file counts as no saved layout.
        gespeichert = platform::TMemIniFile(datei).SectionExists(grid.LayoutSection());
    } catch (const std::exception&) {
        // An unreadable file holds no layout.
    }
    grid.LoadLayout(datei);
    // Columns are sized automatically, with margin 8, only when no layout has been saved for this
    // grid.
    if (!gespeichert)
        grid.AutoSizeColumns(8);
}

} // namespace prv
