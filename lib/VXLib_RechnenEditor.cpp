/*
 * Runs the formula editor window: the palettes and the operand menu feed InsertAtCaret, which
 * edits the Original memo, and TestFormula evaluates that text and shows the evaluated text in
 * Formel, with the result or a marker line in Fehleranzeige. One dialog, reached through
 * TheEditor, serves both EditFormula and ShowFormulaError. FormulaEditorOpen is set by showEvent
 * and cleared by done or the destructor, and ShowFormulaError waits on it before reusing the
 * window. Both memos get a highlighter and a filter that turns Return into OK.
 */
#include "lib/VXLib_RechnenEditor.h"

#include <cmath>

#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/VXLib_Rechnen.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/ui/QtText.h"
#include "ui_VXLib_RechnenEditor.h"

#include <QKeyEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSyntaxHighlighter>

namespace vxlib {

using platform::ToQString;
using platform::ToStdString;

namespace {

// Palette items are inserted as they stand; the two quoted items insert a text comparison with
// empty quotes.
const char* const Operators[]
    = {"+", "-", "*", "/", "<", ">", "=", ">=", "<=", "<>", "(", ")", "and", "or", "not", "''=''", "''<>''"};
// The "(r)" of each entry is inserted as "( )"; "***" inserts nothing and opens the operand menu
// instead.
const char* const Functions[] = {"sin(r)", "cos(r)", "arctan(r)", "trunc(r)", "round(r)", "abs(r)", "sqr(r)",
    "log(r)", "ln(r)", "exp(r)", "sqrt(r)", "***"};

// A guarded pointer: it turns null when the window is deleted, so TheEditor then makes a new one
// and FormulaEditor reports nullptr.
QPointer<TFoFormeleditor> Editor;

// Colours of a formula: numbers, the built-in functions and words, registered operands, texts.
class TFormulaHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Each pass's setFormat overrides the earlier ones on shared characters, so the order sets
    // priority: registered operand names, then built-in words (a registered name spelt like one
    // shows blue), then numbers, and quoted texts last, so everything between quotes is green.
    void highlightBlock(const QString& text) override
    {
        // The word boundaries keep the digits of a name such as X1 from counting as a number; both
        // "." and "," are taken as decimal signs.
        static const QRegularExpression numbers(QStringLiteral("\\b[0-9]+([.,][0-9]+)?\\b"));
        static const QRegularExpression words(QStringLiteral(
            "\\b(sin|cos|arctan|trunc|round|abs|sqr|log|ln|exp|sqrt|gleich|and|or|not)\\b"),
            QRegularExpression::CaseInsensitiveOption);
        // Every identifier is looked up in OperandList, which ignores the case of ASCII letters;
        // only registered names get coloured.
        static const QRegularExpression names(QStringLiteral("\\b[A-Za-z_][A-Za-z0-9_]*\\b"));
        // A quote without a closing partner on the line matches nothing and stays uncoloured.
        static const QRegularExpression texts(QStringLiteral("'[^']*'"));
        QTextCharFormat operand;
        operand.setForeground(QColor(128, 0, 0));
        for (auto it = names.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (OperandList.IndexOf(ToStdString(match.captured())) >= 0)
                setFormat(int(match.capturedStart()), int(match.capturedLength()), operand);
        }
        QTextCharFormat function;
        function.setForeground(Qt::blue);
        for (auto it = words.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), function);
        }
        QTextCharFormat number;
        number.setForeground(QColor(0, 128, 128));
        for (auto it = numbers.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), number);
        }
        QTextCharFormat quoted;
        quoted.setForeground(QColor(0, 128, 0));
        for (auto it = texts.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            setFormat(int(match.capturedStart()), int(match.capturedLength()), quoted);
        }
    }
};

// Return in a one-line memo confirms the dialog instead of breaking the line.
class TOneLineFilter : public QObject {
public:
    using QObject::QObject;

protected:
    // Installed on both memos with the memo as its parent; Return and Enter are swallowed and
    // click BtnOK, which ends the dialog with result 1.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                static_cast<QWidget*>(watched)->window()->findChild<QPushButton*>(QStringLiteral("BtnOK"))->click();
                return true;
            }
        }
        return false;
    }
};

QString PlainText(const QPlainTextEdit* memo)
{
    return memo->toPlainText();
}

void SetCaret(QPlainTextEdit* memo, int column)
{
    QTextCursor cursor = memo->textCursor();
    // Clamped to the text, so a negative position puts the caret at the start and one past the end
    // puts it at the end.
    cursor.setPosition(std::clamp(column, 0, static_cast<int>(PlainText(memo).size())));
    memo->setTextCursor(cursor);
}

TFoFormeleditor& TheEditor()
{
    if (Editor == nullptr)
        Editor = new TFoFormeleditor(); // kept for the rest of the program
    return *Editor;
}

std::string Trimmed(const QPlainTextEdit* memo)
{
    return platform::Trim(ToStdString(PlainText(memo)));
}

} // namespace

std::string FormulaMarkerLine(int errorPos, std::string_view errorText)
{
    // Width is the marker's column plus one: errorPos 3 gives width 4, so two blanks go before "^
    // " to give "  ^ " with "^" under the third character; errorPos 1 gives "^ ", and errorPos 0
    // gives width 1, cutting it to "^" with the text right after.
    const std::size_t width = static_cast<std::size_t>(std::max(errorPos, 0)) + 1;
    std::string marker = "^ ";
    if (marker.size() < width)
        marker.insert(0, width - marker.size(), ' ');
    marker.resize(width);
    return marker + std::string(errorText);
}

// ---------------------------------------------------------------------------------------------
// TFoFormeleditor

TFoFormeleditor::TFoFormeleditor(QWidget* parent)
    : QDialog(parent)
    , FUi(std::make_unique<Ui::TFoFormeleditor>())
{
    FUi->setupUi(this);
    // A tool window that stays on top, with only the title shown in its title bar.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
    for (const char* item : Operators)
        FUi->OperandenList->addItem(QString::fromUtf8(item));
    for (const char* item : Functions)
        FUi->GlobalFunctions->addItem(QString::fromUtf8(item));
    // Courier New where it is installed, else the system's fixed-pitch font: the error marker
    // must stand under the failing character. The formulas are navy.
    for (QWidget* line : {static_cast<QWidget*>(FUi->Original), static_cast<QWidget*>(FUi->Formel),
             static_cast<QWidget*>(FUi->Fehleranzeige)}) {
        QFont font = line->font();
        font.setFamilies({QStringLiteral("Courier New"), QStringLiteral("monospace")});
        line->setFont(font);
    }
    for (QPlainTextEdit* memo : {FUi->Original, FUi->Formel}) {
        QPalette palette = memo->palette();
        palette.setColor(QPalette::Text, QColor(0, 0, 128));
        memo->setPalette(palette);
    }
    // The highlighters are children of the documents and live as long as the memos.
    new TFormulaHighlighter(FUi->Original->document());
    new TFormulaHighlighter(FUi->Formel->document());
    for (QPlainTextEdit* memo : {FUi->Original, FUi->Formel})
        memo->installEventFilter(new TOneLineFilter(memo));
    // The result line stays hidden until a test or an error shows it.
    FUi->Fehleranzeige->hide();
    FOperands.setObjectName(QStringLiteral("LokalFormeln"));
    FOperands.setToolTipsVisible(true);
    connect(FUi->OperandenList, &QListWidget::itemClicked, this, &TFoFormeleditor::PaletteClicked);
    connect(FUi->GlobalFunctions, &QListWidget::itemClicked, this, &TFoFormeleditor::PaletteClicked);
    connect(FUi->BtnFormeltest, &QPushButton::clicked, this, &TFoFormeleditor::TestFormula);
    // Result 1 is the only one that EditFormula and ShowFormulaError take as confirmation; Btnesc
    // ends with 2.
    connect(FUi->BtnOK, &QPushButton::clicked, this, [this] { done(1); });
    connect(FUi->Btnesc, &QPushButton::clicked, this, [this] { done(2); });
}

TFoFormeleditor::~TFoFormeleditor()
{
    // A window destroyed while shown never passes done, so the flag is cleared here.
    if (isVisible())
        FormulaEditorOpen = false;
}

void TFoFormeleditor::FillOperandMenu()
{
    // Rebuilt on every show, so operands registered since the last show appear and the previous
    // actions are gone.
    FOperands.clear();
    for (int i = 0; i < OperandHintList.Count(); ++i) {
        const std::string& entry = OperandHintList[i];
        // Entries read "name(suffix)=hint"; the split at the first "=" gives caption and tooltip,
        // and an entry without "=" gets no tooltip.
        const std::size_t equal = entry.find('=');
        const std::string caption = equal == std::string::npos ? entry : entry.substr(0, equal);
        QAction* action = FOperands.addAction(ToQString(caption));
        if (equal != std::string::npos)
            action->setToolTip(ToQString(entry.substr(equal + 1)));
        // The caption goes through InsertAtCaret, so "P(r)" is inserted as "P( )".
        connect(action, &QAction::triggered, this, [this, caption] { InsertAtCaret(caption); });
    }
}

void TFoFormeleditor::PaletteClicked(QListWidgetItem* item)
{
    const std::string text = ToStdString(item->text());
    if (text == "***") {
        // Opens at the mouse pointer, 20 pixels to the left and 10 up.
        FOperands.popup(QCursor::pos() + QPoint(-20, -10));
        return;
    }
    InsertAtCaret(text);
}

void TFoFormeleditor::InsertAtCaret(const std::string& item)
{
    QPlainTextEdit* original = FUi->Original;
    const QString text = PlainText(original);
    const int column = original->textCursor().position();
    QString inserted = ToQString(item);
    // Without a parenthesis pair the caret ends after the inserted text.
    int caret = column + static_cast<int>(inserted.size());
    const qsizetype open = inserted.indexOf(QLatin1Char('('));
    const qsizetype close = inserted.indexOf(QLatin1Char(')'));
    // Example: "sin(r)" at position 5 gives open 3 and close 5; the "r" becomes " ", "sin( )" is
    // inserted and the caret goes to 5 + 3 + 1 = 9, just after "(".
    if (open >= 0 && close > open) {
        // The argument's place holder becomes a blank (" , " for two arguments).
        const bool two = inserted.mid(open + 1, close - open - 1).contains(QLatin1Char(','));
        inserted.replace(open + 1, close - open - 1, two ? QStringLiteral(" , ") : QStringLiteral(" "));
        caret = column + static_cast<int>(open) + 1;
    }
    // The whole text is replaced; positions count the plain text's UTF-16 units, as cursor
    // positions do.
    original->setPlainText(text.left(column) + inserted + text.mid(column));
    SetCaret(original, caret);
    original->setFocus();
}

void TFoFormeleditor::TestFormula()
{
    std::string formula = ToStdString(PlainText(FUi->Original));
    FUi->Formel->setPlainText(ToQString(formula));
    double value = 0;
    // With showEditor false no error editor opens; the error lands in FormulaErrorText and
    // FormulaErrorPos. Either way formula comes back as the evaluated text, which Formel then
    // shows.
    if (EvaluateFormula(formula, value, false, {}, {})) {
        FUi->Formel->setPlainText(ToQString(formula));
        // A curve function without a value gives infinity: mostly no shot is loaded.
        if (std::isfinite(value))
            FUi->Fehleranzeige->setText(ToQString(TranslateText("Ergebnis") + " = " + FloatToStrDefault(value)));
        else
            FUi->Fehleranzeige->setText(
                QStringLiteral("Kein Ergebnis: kein Schuss geladen, oder die Kurve erreicht den gefragten Wert nicht"));
    } else {
        FUi->Formel->setPlainText(ToQString(formula));
        // The 1-based error position used as a cursor position puts the caret just after the
        // failing character, while the marker line puts "^" under it.
        SetCaret(FUi->Formel, FormulaErrorPos);
        FUi->Fehleranzeige->setText(ToQString(FormulaMarkerLine(FormulaErrorPos, FormulaErrorText)));
    }
    FUi->Fehleranzeige->show();
}

void TFoFormeleditor::showEvent(QShowEvent* event)
{
    FillOperandMenu();
    // Set on every show; done and the destructor clear it.
    FormulaEditorOpen = true;
    QDialog::showEvent(event);
}

void TFoFormeleditor::done(int result)
{
    // Every way out of the dialog (OK, Btnesc, Return, reject) passes here, so the flag drops
    // before exec returns.
    FormulaEditorOpen = false;
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------
// Operations

bool EditFormula(std::string& formula)
{
    TFoFormeleditor& editor = TheEditor();
    Ui::TFoFormeleditor& ui = editor.Form();
    // The marker of an earlier error or test is hidden; Formel keeps its former text.
    ui.Fehleranzeige->hide();
    editor.setWindowTitle(ToQString(TranslateText("Formel bearbeiten")));
    ui.Original->setPlainText(ToQString(formula));
    // Anything but 1, such as Btnesc's 2 or a reject, counts as cancel and leaves formula as it
    // was.
    if (editor.exec() != 1)
        return false;
    formula = Trimmed(ui.Original);
    return true;
}

void ShowFormulaError(std::string& original, std::string& formula, const std::string& title, int errorPos,
    const std::string& errorText)
{
    const std::string marker = FormulaMarkerLine(errorPos, errorText);
    // The single window may already be on screen; the flag is polled every 100 ms until it is
    // closed or the program ends, and only then is the window refilled. Before the window exists
    // nothing waits.
    if (Editor != nullptr)
        while (FormulaEditorOpen && !platform::ProgramEnding())
            DelayMs(100);
    TFoFormeleditor& editor = TheEditor();
    Ui::TFoFormeleditor& ui = editor.Form();
    editor.setWindowTitle(ToQString(TranslateText("Fehler in Formel") + " " + title));
    ui.Original->setPlainText(ToQString(original));
    ui.Formel->setPlainText(ToQString(formula));
    SetCaret(ui.Formel, errorPos);
    ui.Fehleranzeige->setText(ToQString(marker));
    ui.Fehleranzeige->show();
    if (editor.exec() != 1)
        return;
    // Only a confirmation writes back; the user may have edited either memo.
    original = Trimmed(ui.Original);
    formula = Trimmed(ui.Formel);
}

void InstallFormulaEditor()
{
    // From now on an evaluation asked to show its error opens ShowFormulaError.
    ShowFormulaErrorHook = ShowFormulaError;
}

TFoFormeleditor* FormulaEditor()
{
    // nullptr before first use and again after the window is destroyed.
    return Editor;
}

} // namespace vxlib
