/*
 * Holds the master-data screens (charge amplifiers, transient recorders, ignition devices,
 * external sources), each built on TFrStammdaten: a navigator above a grid whose columns come from
 * the subclass's SpaltenVorbereiten. Anzeigen builds the columns and their editors (spin box or
 * list), opens the table and hooks each field's OnGetText/OnSetText so that typed input is checked
 * and refused with a message naming the column. TTitelPruefung guards the unique title column: it
 * must not be empty, must fit the field and must not be taken, counted by a supplied function. It
 * also remembers the stored title when an edit starts, so the row being edited does not count
 * against itself. SetDaten must come before Anzeigen, and the destructors unhook the OnSetText
 * handlers, which hold the screen.
 */
#include "app/core/uFrStammdaten.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenaenderung.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uSampleInterval.h"
#include "app/core/uTabellenregeln.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_DB.h"
#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_STR.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "platform/ui/QtPromptService.h"

namespace prv {

using namespace vxlib;

namespace {

// The editor of a list column: the list's texts; a stored value that is not among them is
// offered first, so that opening and leaving the cell keeps it.
class TListenDelegate : public QStyledItemDelegate {
public:
    // The texts are the whole list the editor offers; the delegate lives as long as the table view
    // that is its parent.
    TListenDelegate(std::vector<std::string> texte, QObject* parent)
        : QStyledItemDelegate(parent)
        , FTexte(std::move(texte))
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // A fresh combo box for each cell edit, filled in list order and showing at most ten
        // entries before it scrolls.
        auto* combo = new QComboBox(parent);
        combo->setObjectName(QStringLiteral("PickList"));
        combo->setMaxVisibleItems(10);
        for (const std::string& t : FTexte)
            combo->addItem(QString::fromStdString(t));
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        const QString wert = index.data(Qt::EditRole).toString();
        // A stored value that is not in the list is inserted at the top, so that leaving the cell
        // writes it back unchanged. An empty stored value stays unselected (index -1), and
        // setModelData then writes nothing, so an empty cell stays empty.
        int i = combo->findText(wert);
        if (i < 0 && !wert.isEmpty()) {
            combo->insertItem(0, wert);
            i = 0;
        }
        combo->setCurrentIndex(i);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* combo = static_cast<QComboBox*>(editor);
        // Only a selected entry is written; with no selection the cell keeps what it had.
        if (combo->currentIndex() >= 0)
            model->setData(index, combo->currentText(), Qt::EditRole);
    }

private:
    std::vector<std::string> FTexte;
};

// A whole number between limits, stepped with the arrows.
class TDrehDelegate : public QStyledItemDelegate {
public:
    TDrehDelegate(int minimum, int maximum, QObject* parent)
        : QStyledItemDelegate(parent)
        , FMinimum(minimum)
        , FMaximum(maximum)
    {
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* spin = new QSpinBox(parent);
        spin->setObjectName(QStringLiteral("SpinEdit"));
        spin->setRange(FMinimum, FMaximum);
        return spin;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        bool ok = false;
        const int wert = index.data(Qt::EditRole).toString().toInt(&ok);
        // A stored text that is empty or not a whole number starts the spin box at its minimum. A
        // number outside the range is clamped by QSpinBox, so a stored 7 with limits 1 to 4 shows
        // as 4.
        static_cast<QSpinBox*>(editor)->setValue(ok ? wert : FMinimum);
    }
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        auto* spin = static_cast<QSpinBox*>(editor);
        // Takes digits that were typed but not yet confirmed; without this, value() would still
        // return the number from before the typing.
        spin->interpretText();
        // Written as text, so the field's OnSetText hook checks and converts it like typed input.
        model->setData(index, QString::number(spin->value()), Qt::EditRole);
    }

private:
    int FMinimum;
    int FMaximum;
};

} // namespace

// Each interval is in nanoseconds and is shown in microseconds with three decimals, e.g. 2500 ns
// gives 2.5 written with three decimals. These are the same texts the numeric list columns compare
// against.
std::vector<std::string> SampleIntervallTexte()
{
    std::vector<std::string> texte;
    texte.reserve(SampleIntervalle.size());
    for (std::int64_t ns : SampleIntervalle)
        texte.push_back(FloatToStrDecimals(3, static_cast<double>(ns) / 1000));
    return texte;
}

namespace {

std::string SpaltenName(const TStammdatenSpalte& spalte)
{
    // A column without a caption is named by its field.
    return spalte.Titel.empty() ? spalte.Feld : spalte.Titel;
}

// A refusal in the words the grids use: the column, the text as typed, why.
platform::Exception Ablehnung(const std::string& spalte, const std::string& eingabe, const std::string& grund)
{
    // For example, column "TS", input "abc" and reason "ist keine gültige Zahl" give: TS: „abc“
    // ist keine gültige Zahl.
    return platform::Exception(spalte + ": \u201E" + eingabe + "\u201C " + grund + ".");
}

platform::Exception Ablehnung(const TStammdatenSpalte& spalte, const std::string& eingabe, const std::string& grund)
{
    return Ablehnung(SpaltenName(spalte), eingabe, grund);
}

std::string LeerText(const std::string& spalte)
{
    return spalte + " darf nicht leer sein.";
}

// Empty when the text fits the field, else why not.
std::string LaengeFehler(const std::string& spalte, const platform::TField& feld, const std::string& text)
{
    // Counts characters with platform::CharCount rather than bytes. A field size of 0 or less
    // means no limit. For example, with size 20 and 23 characters typed the result is "Titel:
    // höchstens 20 Zeichen, eingegeben 23."
    const std::size_t zeichen = platform::CharCount(text);
    if (feld.Size() <= 0 || zeichen <= static_cast<std::size_t>(feld.Size()))
        return {};
    return spalte + ": höchstens " + std::to_string(feld.Size()) + " Zeichen, eingegeben " + std::to_string(zeichen)
        + ".";
}

std::string BereichText(const TStammdatenSpalte& spalte)
{
    // Limits at or beyond ±1e300 mean none. Callers use this only when at least one limit is set,
    // so the last branch always names a real maximum.
    const bool unten = spalte.Minimum > -1e300;
    const bool oben = spalte.Maximum < 1e300;
    if (unten && oben)
        return "liegt nicht zwischen " + platform::FloatToStr(spalte.Minimum) + " und " + platform::FloatToStr(spalte.Maximum);
    if (unten)
        return "ist kleiner als " + platform::FloatToStr(spalte.Minimum);
    return "ist größer als " + platform::FloatToStr(spalte.Maximum);
}

} // namespace

// `offen` tells whether the screen is shown; UpdateData checks nothing while it returns false.
TTitelPruefung::TTitelPruefung(platform::TDBGrid& grid, std::function<bool()> offen)
    : FGrid(grid)
    , FOffen(std::move(offen))
{
}

TTitelPruefung::~TTitelPruefung()
{
    // The field may outlive the check while another user keeps the table open.
    platform::TDataSet* t = DataSet();
    if (t != nullptr && t->Active() && !FFeld.empty())
        if (platform::TField* f = t->FindField(FFeld))
            f->OnSetText = nullptr;
}

// Only records the names and the counter; FeldEinrichten must run after the table is open to hook
// the field.
void TTitelPruefung::Einrichten(std::string feld, std::string spaltenName, TAnzahl anzahl)
{
    FFeld = std::move(feld);
    FSpaltenName = std::move(spaltenName);
    FAnzahl = std::move(anzahl);
}

void TTitelPruefung::FeldEinrichten()
{
    platform::TDataSet* t = DataSet();
    // Nothing is hooked when no column was set up or the table lacks the field.
    platform::TField* f = t != nullptr && !FFeld.empty() ? t->FindField(FFeld) : nullptr;
    if (f == nullptr)
        return;
    // Typed text is trimmed before it is checked and stored. A refused title throws, so the field
    // keeps its old value and the grid shows the message.
    f->OnSetText = [this](platform::TField& field, const std::string& eingabe) {
        const std::string text = platform::Trim(eingabe);
        // Leaving a cell unchanged writes nothing.
        if (text == platform::Trim(field.Text()))
            return;
        const std::string fehler = Fehler(field, text);
        if (!fehler.empty())
            throw platform::Exception(fehler);
        field.SetAsString(text);
    };
}

std::string TTitelPruefung::Fehler(const platform::TField& feld, const std::string& titel) const
{
    // Checks in order: empty, too long, already taken; the first failure is the message.
    if (titel.empty())
        return LeerText(FSpaltenName);
    if (std::string fehler = LaengeFehler(FSpaltenName, feld, titel); !fehler.empty())
        return fehler;
    // Without a counting function, duplicate titles are not checked.
    if (!FAnzahl)
        return {};
    // FAnzahl counts the rows holding this title, including the row being edited if its stored
    // title matches.
    int andere = FAnzahl(titel);
    // The row being edited is counted with its stored title.
    const platform::TDataSet* t = DataSet();
    // For example, a row stored as "A" is edited and "A" typed again: the count 1 drops to 0 and
    // the title passes. If another row also holds "A", the count 2 drops to 1 and the title is
    // refused. A new row (dsInsert) is counted in full.
    if (t != nullptr && t->State() == platform::dsEdit && FGespeicherterTitel
        && TitelGleich(*FGespeicherterTitel, titel))
        --andere;
    if (andere > 0)
        return Ablehnung(FSpaltenName, titel, "gibt es schon").what();
    return {};
}

void TTitelPruefung::EditingChanged()
{
    platform::TDataSet* t = DataSet();
    platform::TField* titel = t != nullptr && !FFeld.empty() ? t->FindField(FFeld) : nullptr;
    // At the start of an edit the row's buffer still holds what is stored.
    if (titel != nullptr && Editing() && t->State() == platform::dsEdit)
        FGespeicherterTitel = titel->AsString();
    else
        FGespeicherterTitel.reset();
}

void TTitelPruefung::UpdateData()
{
    platform::TDataSet* t = DataSet();
    // Checks only while the screen is shown and a row is being edited or inserted.
    if (!FOffen || !FOffen() || t == nullptr || (t->State() != platform::dsEdit && t->State() != platform::dsInsert))
        return;
    platform::TField* f = FFeld.empty() ? nullptr : t->FindField(FFeld);
    if (f == nullptr)
        return;
    const std::string titel = f->AsString();
    // An edited row whose title still equals the snapshot exactly is not checked again, so an
    // existing duplicate does not block posting other changes.
    if (t->State() == platform::dsEdit && FGespeicherterTitel == titel)
        return;
    const std::string fehler = Fehler(*f, platform::Trim(titel));
    if (fehler.empty())
        return;
    platform::TDataSetModel& model = FGrid.DataModel();
    // The message is shown on the title cell of the current row before platform::Abort is called,
    // so the row stays unposted to be mended.
    FGrid.Table()->ShowRefusal(model.index(model.CurrentRow(), model.ColumnOfField(FFeld)), QString::fromStdString(fehler));
    platform::Abort();
}

// `buttons` sets which navigator buttons show, and `defaultsSection` the settings section the
// export writes to. An empty section turns the defaults off.
TFrStammdaten::TFrStammdaten(const char* name, std::string captionPath, std::string layoutSection,
    TKNGNavBtnSet buttons, std::string defaultsSection, QWidget* parent)
    : TPRVFrame(parent)
    , FCaptionPath(std::move(captionPath))
    , FLayoutSection(std::move(layoutSection))
    , FDefaultsSection(std::move(defaultsSection))
{
    setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    FNavigator = new TKNGDBNavigator(this);
    FNavigator->setObjectName(QStringLiteral("Navigator"));
    FNavigator->SetVisibleButtons(buttons);
    layout->addWidget(FNavigator);
    FArbeitsflaeche = new QWidget(this);
    auto* flaeche = new QHBoxLayout(FArbeitsflaeche);
    flaeche->setContentsMargins(0, 0, 0, 0);
    FGrid = new platform::TDBGrid(FArbeitsflaeche);
    FGrid->setObjectName(QStringLiteral("Grid"));
    FGrid->SetSectionName(FLayoutSection);
    flaeche->addWidget(FGrid, 1);
    layout->addWidget(FArbeitsflaeche, 1);
    // Arrow and page keys in the table go through eventFilter, so a row that cannot be left keeps
    // the cursor.
    FGrid->Table()->installEventFilter(this);
    // A new, copied or edited row is typed into at once.
    FNavigator->FocusEditControl = FGrid->Table();

    // When ZeileVerlassen returns false, `process` stops the navigator action and the row stays.
    FNavigator->BeforeAction = [this](TKNGDBNavigator&, TKNGNavBtns& button, bool& process) {
        // A new or copied row and "Neu laden" leave the row being edited as a move does (the
        // new row and the reload would store it).
        if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbRefresh
            || button == nbInsert || button == nbCopyRecord)
            process = ZeileVerlassen();
    };
    FNavigator->AfterAction = [this](TKNGDBNavigator&, TKNGNavBtns button) {
        // The exported row becomes the defaults of the table's new rows.
        if (button == nbExport && !FDefaultsSection.empty() && FDaten.Tabelle != nullptr
            && FDaten.Tabelle->Active() && !FDaten.Tabelle->IsEmpty())
            VorgabenSpeichern();
    };
    // The title check reads FOffen, which only Anzeigen and Verlassen change.
    FTitel = std::make_unique<TTitelPruefung>(*FGrid, [this] { return FOffen; });
    // Hidden until Anzeigen shows the screen through MainShowframe.
    hide();
}

TFrStammdaten::~TFrStammdaten()
{
    // The fields may outlive the screen while another user keeps the table open.
    if (FDaten.Tabelle != nullptr && FDaten.Tabelle->Active())
        for (const TStammdatenSpalte& s : FSpalten)
            if (platform::TField* f = FDaten.Tabelle->FindField(s.Feld))
                f->OnSetText = nullptr;
}

void TFrStammdaten::SetDaten(const TStammdatenDaten& daten)
{
    // One source feeds the navigator, the grid and the title check; Anzeigen expects it to be set.
    FDaten = daten;
    FNavigator->SetDataSource(FDaten.Quelle);
    FGrid->SetDataSource(FDaten.Quelle);
    FTitel->SetDataSource(FDaten.Quelle);
}

// Writes the current row into the defaults section. A file that cannot be written, or an
// exception, only informs the operator; nothing is thrown.
void TFrStammdaten::VorgabenSpeichern()
{
    try {
        if (!SaveRecordToIni(*FDaten.Tabelle, FDefaultsSection))
            EinstellungsdateiNichtGeschrieben("Die Vorgabewerte für neue Zeilen bleiben, wie sie waren.");
    } catch (const std::exception& e) {
        vxlib::Hinweis("Die Vorgabewerte für neue Zeilen wurden nicht gespeichert:<BR>" + std::string(e.what()));
    }
}

bool TFrStammdaten::ZeileVerlassen()
{
    // A row that is not posted (its title cell or a message says why) stays to be mended.
    return FDaten.Tabelle == nullptr || AenderungKlaeren(*FDaten.Tabelle, FGrid, FDaten.ConfirmPostOrCancel);
}

bool TFrStammdaten::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FGrid->Table() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is swallowed when the row cannot be left; other keys go on to the base filter.
        if ((key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            && !ZeileVerlassen())
            return true;
    }
    return TPRVFrame::eventFilter(watched, event);
}

void TFrStammdaten::Anzeigen()
{
    // Set first, so that the title check is active once the table opens.
    FOffen = true;
    MainShowframe(this, FCaptionPath);
    // Rebuilt on every entry, since limits such as the recorder's longest duration come from the
    // device form at that moment.
    FSpalten = SpaltenVorbereiten();
    for (const TStammdatenSpalte& s : FSpalten)
        if (s.Eindeutig)
            FTitel->Einrichten(s.Feld, SpaltenName(s), FDaten.TitelAnzahl);
    std::vector<platform::TGridColumn> spalten;
    for (const TStammdatenSpalte& s : FSpalten) {
        platform::TGridColumn c(s.Feld, s.Titel, s.Format);
        // Columns with code texts show those texts in the grid's pick list, while the others show
        // their plain value list.
        c.PickList = s.Texte.empty() ? s.Auswahl : s.Texte;
        spalten.push_back(std::move(c));
    }
    FGrid->SetColumns(std::move(spalten));
    QTableView* tabelle = FGrid->Table();
    for (int i = 0; i < static_cast<int>(FSpalten.size()); ++i) {
        const TStammdatenSpalte& sp = FSpalten[static_cast<std::size_t>(i)];
        QAbstractItemDelegate* alt = tabelle->itemDelegateForColumn(i);
        QAbstractItemDelegate* neu = nullptr;
        // Columns with code texts, and columns without a list or spin box, get the view's default
        // editor (nullptr).
        if (sp.Drehfeld)
            neu = new TDrehDelegate(static_cast<int>(sp.Minimum), static_cast<int>(sp.Maximum), tabelle);
        else if (!sp.Auswahl.empty() && sp.Texte.empty())
            neu = new TListenDelegate(sp.Auswahl, tabelle);
        tabelle->setItemDelegateForColumn(i, neu);
        // setItemDelegateForColumn does not delete the previous delegate. Without this line each
        // entry would add another one, parented to the table, until the table is destroyed.
        delete alt;
    }
    try {
        if (FDaten.Tabelle != nullptr) {
            // An open failure is reported, and the screen stays shown without working fields.
            FDaten.Tabelle->Open();
            FelderEinrichten();
        }
    } catch (const std::exception& e) {
        platform::ReportException(e);
    }
    // Loaded after SetColumns, so the stored widths and order apply to the columns just built.
    FGrid->LoadLayout(ConfigPath + "/forms.ini");
}

void TFrStammdaten::Verlassen()
{
    // The layout is stored before the table closes; close failures are ignored so the screen is
    // always hidden.
    FGrid->StoreLayout(ConfigPath + "/forms.ini");
    FOffen = false;
    try {
        if (FDaten.Tabelle != nullptr)
            FDaten.Tabelle->Close();
    } catch (...) {
    }
    hide();
}

// Needs the table open, since fields are looked up by name; columns whose field is missing are
// skipped.
void TFrStammdaten::FelderEinrichten()
{
    for (const TStammdatenSpalte& s : FSpalten) {
        platform::TField* f = FDaten.Tabelle->FindField(s.Feld);
        if (f == nullptr)
            continue;
        if (!s.Texte.empty()) {
            const std::vector<std::string> texte = s.Texte;
            const int erster = s.ErsterCode;
            f->OnGetText = [texte, erster](platform::TField& field, std::string& text, bool) {
                if (field.IsNull()) {
                    text.clear();
                    return;
                }
                // A stored code maps to text number code minus ErsterCode. For example, with
                // ErsterCode 1 a stored 3 shows the third text, while a code outside the list
                // shows as its number.
                const int i = field.AsInteger() - erster;
                text = i >= 0 && i < static_cast<int>(texte.size()) ? texte[static_cast<std::size_t>(i)]
                                                                     : std::to_string(field.AsInteger());
            };
            f->OnSetText = [texte, erster](platform::TField& field, const std::string& text) {
                for (std::size_t i = 0; i < texte.size(); ++i)
                    if (platform::AnsiSameText(texte[i], text)) {
                        field.SetAsInteger(static_cast<std::int32_t>(i) + erster);
                        return;
                    }
                throw platform::Exception("'" + text + "' ist kein gültiger Wert für " + field.FieldName());
            };
        }
        // The unique column gets the title check, and plain columns get the typed-input checks.
        // Code columns keep only the two handlers above.
        if (s.Eindeutig)
            FTitel->FeldEinrichten();
        else if (s.Texte.empty())
            EingabeEinrichten(*f, s);
    }
}

void TFrStammdaten::EingabeEinrichten(platform::TField& f, const TStammdatenSpalte& s)
{
    // The limits are the editor's: they hold for what the operator types into a cell, never for
    // what the program writes (defaults of new rows, corrections before posting).
    const bool zahl = f.DataType() == platform::ftFloat || f.DataType() == platform::ftSmallint
        || f.DataType() == platform::ftInteger || f.DataType() == platform::ftWord;
    const bool text = f.DataType() == platform::ftString;
    const bool liste = !s.Auswahl.empty();
    const bool grenzen = s.Minimum > -1e300 || s.Maximum < 1e300;
    // A field that is neither a number, a string nor in a list, and not required, is left without
    // a handler.
    if (!zahl && !liste && !text && !s.Pflicht)
        return;
    if (zahl && liste) {
        // A list of numbers: the editor finds the value among the list's texts.
        platform::TFieldGetTextEvent anzeige = f.OnGetText;
        // For editing, the value is given with three decimals, so that it matches a list text from
        // SampleIntervallTexte (2.5 matches the 2500 ns entry). Display text still comes from a
        // handler set earlier, if any.
        f.OnGetText = [anzeige](platform::TField& field, std::string& text, bool displayText) {
            if (displayText && anzeige) {
                anzeige(field, text, true);
                return;
            }
            text = field.IsNull() ? std::string() : FloatToStrDecimals(3, field.AsFloat());
        };
    }
    // A copy, because the next Anzeigen replaces FSpalten while the handler stays on the field.
    const TStammdatenSpalte spalte = s;
    f.OnSetText = [this, spalte, zahl, liste, grenzen](platform::TField& field, const std::string& eingabe) {
        // Numbers are trimmed, but text keeps its blanks as typed.
        const std::string text = zahl ? platform::Trim(eingabe) : eingabe;
        // Leaving a cell unchanged writes nothing.
        if (text == platform::Trim(field.Text()))
            return;
        if (text.empty()) {
            // Required and list columns refuse an empty cell; other columns are set to null.
            if (spalte.Pflicht || liste)
                throw platform::Exception(LeerText(SpaltenName(spalte)));
            field.Clear();
            return;
        }
        // Compared exactly, unlike the code columns: "BAR" is not accepted for "bar".
        if (liste && std::find(spalte.Auswahl.begin(), spalte.Auswahl.end(), text) == spalte.Auswahl.end())
            throw Ablehnung(spalte, text, "ist nicht in der Liste");
        if (!zahl) {
            if (std::string fehler = LaengeFehler(SpaltenName(spalte), field, text); !fehler.empty())
                throw platform::Exception(fehler);
            TFullrange bereich;
            // A measuring-range column takes only text that ParseFullrange reads.
            if (spalte.Messbereich && !ParseFullrange(text, bereich))
                throw Ablehnung(spalte, text, "ist kein Messbereich wie \u201E250,00 bar\u201C");
            field.SetAsString(text);
            return;
        }
        double v = 0;
        bool gelesen = platform::TryStrToFloat(text, v);
        // Retried with the locale's decimal separator only when the text has a point and no comma.
        // For example, where the separator is a comma, "2.5" fails, becomes "2,5" and reads as
        // 2.5.
        if (!gelesen && text.find('.') != std::string::npos && text.find(',') == std::string::npos) {
            // "2.5" as typed on a keyboard with a decimal point.
            std::string komma = text;
            std::replace(komma.begin(), komma.end(), '.', platform::FormatSettings().DecimalSeparator);
            gelesen = platform::TryStrToFloat(komma, v);
        }
        // Text that does not parse, and infinite or NaN values, are refused.
        if (!gelesen || !std::isfinite(v))
            throw Ablehnung(spalte, text, "ist keine gültige Zahl");
        // For example, a TS of 0 falls below 0.01 and is refused with "liegt nicht zwischen" and
        // both limits.
        if (grenzen && (v < spalte.Minimum || v > spalte.Maximum))
            throw Ablehnung(spalte, text, BereichText(spalte));
        if (field.DataType() == platform::ftFloat) {
            field.SetAsFloat(v);
        } else {
            // An integer field refuses fractions, e.g. 2.5 typed into TTFGkanal.
            if (v != std::floor(v))
                throw Ablehnung(spalte, text, "ist keine gültige ganze Zahl");
            field.SetAsInteger(static_cast<std::int32_t>(v));
        }
    };
}

namespace {

TKNGNavBtnSet Knoepfe(bool refresh, bool exportBtn)
{
    // Every screen has moving, insert, copy, delete, edit, post and cancel. Reload and export are
    // added per screen.
    TKNGNavBtnSet set {nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbCopyRecord, nbDelete, nbEdit, nbPost, nbCancel};
    if (refresh)
        set.Include(nbRefresh);
    if (exportBtn)
        set.Include(nbExport);
    return set;
}

// Every screen's title: a name of its own that plans choose the set-up by.
TStammdatenSpalte Titel()
{
    // Required, unbounded, with no list.
    TStammdatenSpalte titel {"Title", "Titel", {}, -1e300, 1e300, true, {}, 0, {}};
    // Makes Anzeigen hand this column to the title check.
    titel.Eindeutig = true;
    return titel;
}

} // namespace

// Offers reload and export; the export fills the "Defaultwerte_LV" defaults.
TFrLadungsverstaerker::TFrLadungsverstaerker(QWidget* parent)
    : TFrStammdaten("FrLadungsverstaerker", "Stammdaten Ladungsverstärker", "Ladungsverstaerker", Knoepfe(true, true),
        "Defaultwerte_LV", parent)
{
}

std::vector<TStammdatenSpalte> TFrLadungsverstaerker::SpaltenVorbereiten()
{
    // TC and LP store codes from 0 shown as the listed texts, and MU must be one of its three
    // units.
    return {Titel(), {"TC", "TC", {}, 0, 2, false, {"DC(long)", "Short", "Medium"}, 0, {}},
        {"LP", "LP", {}, 0, 8, false,
            {"TP aus", "10 Hz", "30 Hz", "100 Hz", "300 Hz", "1 kHz", "3 kHz", "10 kHz", "30 kHz"}, 0, {}},
        {"TS", "TS", ",0.0000 pC/M.U.", 0.01, 9999, true, {}, 0, {}},
        {"SC", "SC", ",0.0000 MU/V", 0.0001, 999900000, true, {}, 0, {}},
        {"MU", "MU", {}, -1e300, 1e300, false, {}, 0, {"bar", "kPa", "MPa"}}};
}

TFrTransientenrecorder::TFrTransientenrecorder(QWidget* parent)
    : TFrStammdaten("FrTransientenrecorder", "Stammdaten Transientenrecorder", "Transientenrecorder",
        Knoepfe(false, true), "Defaultwerte_TR", parent)
{
    // Grid and chart side by side, the divide movable and kept with the screen's layout.
    FSplitter = new QSplitter(Qt::Horizontal, Arbeitsflaeche());
    FSplitter->setObjectName(QStringLiteral("SplitterTransienten"));
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setHandleWidth(6);
    FSplitter->setStyleSheet(SplitterStil);
    // The grid is taken out of the work area's layout before the splitter reparents it.
    Arbeitsflaeche()->layout()->removeWidget(&Grid());
    FSplitter->addWidget(&Grid());
    FChartPanel = new QWidget(FSplitter);
    FChartPanel->setObjectName(QStringLiteral("ChartPanel"));
    FChartPanel->setMinimumWidth(240);
    // The panel's resizes reach eventFilter, which lays out the chart.
    FChartPanel->installEventFilter(this);
    FSplitter->addWidget(FChartPanel);
    FSplitter->setStretchFactor(0, 3);
    FSplitter->setStretchFactor(1, 2);
    Arbeitsflaeche()->layout()->addWidget(FSplitter);

    FChart = new platform::TCurveChart(FChartPanel);
    FChart->setObjectName(QStringLiteral("Transienten"));
    FChart->SetTitle("Transienten");
    // One red curve for each of the four channels, K1 to K4.
    for (int i = 0; i < 4; ++i)
        FChart->AddSeries("K" + std::to_string(i + 1), QColor(Qt::red));
}

bool TFrTransientenrecorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FChartPanel && event->type() == QEvent::Resize && FChart != nullptr) {
        // The chart keeps a 4:3 shape as far as the panel allows and sits centred in it.
        const QSize panel = FChartPanel->size();
        // For example, a 400×500 panel gives a height of 300 placed 100 down. A 200×150 panel
        // wants 180 but gets only the 150 the panel has.
        const int hoehe = std::min(panel.height(), std::max(180, panel.width() * 3 / 4));
        FChart->setGeometry(0, (panel.height() - hoehe) / 2, panel.width(), hoehe);
    }
    return TFrStammdaten::eventFilter(watched, event);
}

void TFrTransientenrecorder::Anzeigen()
{
    TFrStammdaten::Anzeigen();
    // The divide is restored after the base has shown the screen and loaded the grid layout.
    LadeSplitter(*FSplitter, ConfigPath + "/forms.ini", "Stammdaten_Splitter");
}

void TFrTransientenrecorder::Verlassen()
{
    // Stored before the base closes the table and hides the screen.
    SpeichereSplitter(*FSplitter, ConfigPath + "/forms.ini", "Stammdaten_Splitter");
    TFrStammdaten::Verlassen();
}

std::vector<TStammdatenSpalte> TFrTransientenrecorder::SpaltenVorbereiten()
{
    // Without the device form, record durations have no upper limit.
    const double maxDauer = FoHardware != nullptr ? FoHardware->Recorder.MaxAufzeichnungsdauer : 1e300;
    const std::vector<std::string> intervalle = SampleIntervallTexte();
    return {Titel(),
        {"Triggerquelle", "Triggerquelle", {}, 0, 6, false,
            {"Intern", "Extern ansteigend", "Extern abfallend", "LV1 ansteigend", "LV1 abfallend", "LV2 ansteigend",
                "LV2 abfallend"},
            0, {}},
        // Trigger level and channel-3/4 timing show as the data module's rules say (by the
        // trigger source).
        {"Triggerlevel_bar", "Triggerlevel", {}, -1e300, 5000, true, {}, 0, {}},
        // The testing screen takes no negative pretrigger.
        {"PretriggerProz", "Pretrigger", ",0 %", 0, 50, false, {}, 0, {}},
        {"Aufzeichnungsdauer_12", "Dauer 12", ",0.000 ms", 0.01, maxDauer, false, {}, 0, {}},
        {"Aufzeichnungsdauer_34", "Dauer 34", ",0.000 ms", 0.01, maxDauer, false, {}, 0, {}},
        {"Samplerate_12", "Samplerate 12", {}, -1e300, 1e300, false, {}, 0, intervalle},
        {"Samplerate_34", "Samplerate 34", {}, -1e300, 1e300, false, {}, 0, intervalle},
        {"TTFGkanal", "TTFGkanal", {}, 1, 4, false, {}, 0, {}, true}};
}

TFrZuendgeraete::TFrZuendgeraete(QWidget* parent)
    : TFrStammdaten("FrZuendgeraete", "Stammdaten Zündgeräte", "Zuendgeraete", Knoepfe(false, true),
        "Defaultwerte_ZG", parent)
{
}

std::vector<TStammdatenSpalte> TFrZuendgeraete::SpaltenVorbereiten()
{
    // With the device form, the titles of the five calibrated voltage ranges show codes 1 to 5
    // (ErsterCode 1); without it the codes stay plain numbers and the limits stay open.
    std::vector<std::string> bereiche;
    double maxImpuls = 1e300, maxFTest = 1e300, maxZuenden = 1e300;
    if (FoHardware != nullptr) {
        for (int i = 1; i <= 5; ++i)
            bereiche.push_back(FoHardware->Kalibrierung.Eintrag(TKalibrierung::Sektion("Transient.Spannung.MB", i)).Title);
        maxImpuls = FoHardware->MaxImpulsdauer;
        maxFTest = FoHardware->MaxSteigung_FTest;
        maxZuenden = FoHardware->MaxSteigung_Zuenden;
    }
    return {Titel(), {"Zuendstrom", "Zuendstrom", ",0 mA", 10, 5000, true, {}, 0, {}},
        {"Impulsdauer", "Impulsdauer", ",0.000 ms", 0, maxImpuls, false, {}, 0, {}},
        {"MB_Spannung", "MB_Spannung", {}, 1, 5, false, bereiche, 1, {}},
        {"Zuendrampe", "Zünden Steilheit", ",0.00 A/µs", 0.01, maxZuenden, false, {}, 0, {}},
        {"FTestRampe", "FuTest Steilheit", ",0.0 A/s", 0, maxFTest, false, {}, 0, {}}};
}

// Offers reload but no export, so no defaults are written from this screen.
TFrExternDevice::TFrExternDevice(QWidget* parent)
    : TFrStammdaten("FrExternDevice", "Stammdaten Externe Quellen", "ExternDevice", Knoepfe(true, false),
        "Defaultwerte_Extern", parent)
{
}

std::vector<TStammdatenSpalte> TFrExternDevice::SpaltenVorbereiten()
{
    TStammdatenSpalte fullrange {"Fullrange", "Fullrange", {}, -1e300, 1e300, false, {}, 0, {}};
    // Typed text must be read by ParseFullrange, e.g. "250,00 bar".
    fullrange.Messbereich = true;
    // The range goes into the plans as a whole number of their SmallInt field.
    return {Titel(), fullrange,
        {"ADCSense", "ADCSense", ",0.00 V", std::numeric_limits<std::int16_t>::min(),
            std::numeric_limits<std::int16_t>::max(), true, {}, 0, {}},
        {"Beschreibung", "Beschreibung", {}, -1e300, 1e300, false, {}, 0, {}}};
}

} // namespace prv
