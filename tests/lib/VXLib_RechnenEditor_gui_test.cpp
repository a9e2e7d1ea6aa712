/*
 * Tests the formula editor dialog: palette items and operand actions that insert at the caret, the
 * test button that shows a result or an error marker, the error editor that EvaluateFormula opens
 * for a failed formula, and the fonts. The fixture sets four decimals and a comma separator, so
 * results read like "14,0000", and installs the editor. Its guard member restores the library's
 * globals, and TearDown clears the error hook. Drive queues a callback that runs once the modal
 * editor is up and then clicks a named button to close it. Drive must therefore be called before
 * the EditFormula or EvaluateFormula call that opens the dialog.
 */
#include "lib/VXLib_RechnenEditor.h"

#include "lib/VXLib_Rechnen.h"
#include "tests/lib/LibGlobalsGuard.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

using namespace vxlib;

namespace {

// The function exists only to give the registered operand R a function of the integer kind; its
// value is never read.
double TimesTwo(std::int32_t value)
{
    return 2.0 * value;
}

class FormulaEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DefaultDecimals = 4;
        platform::FormatSettings().DecimalSeparator = ',';
        // The editor is installed after the number format is set, so its results use the comma
        // separator.
        InstallFormulaEditor();
    }
    // ShowFormulaErrorHook is cleared here so that a later test's failed evaluation does not open
    // this dialog.
    void TearDown() override { ShowFormulaErrorHook = nullptr; }

    // Runs `drive` inside the editor once it is up, then closes it with `button`.
    void Drive(std::function<void(TFoFormeleditor&)> drive, const char* button = "BtnOK")
    {
        // The button name is a string literal, so capturing the pointer stays valid until the
        // callback runs.
        uitest::WhenModal([drive = std::move(drive), button](QWidget* dialog) {
            auto& editor = *qobject_cast<TFoFormeleditor*>(dialog);
            EXPECT_TRUE(FormulaEditorOpen);
            drive(editor);
            dialog->findChild<QPushButton*>(QString::fromLatin1(button))->click();
        });
    }

    // The caret is placed explicitly so that each later insertion point is known.
    static void SetOriginal(TFoFormeleditor& editor, const QString& text, int caret)
    {
        QPlainTextEdit* original = uitest::Child<QPlainTextEdit>(&editor, "Original");
        original->setPlainText(text);
        QTextCursor cursor = original->textCursor();
        cursor.setPosition(caret);
        original->setTextCursor(cursor);
    }

    static void ClickItem(QListWidget* palette, const QString& text)
    {
        const auto items = palette->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1) << text.toStdString();
        // The signal is emitted directly, which runs the editor's slot without a mouse click. An
        // ASSERT failure here leaves only this helper, so the caller still closes the dialog.
        emit palette->itemClicked(items.front());
    }

    libtest::TLibGlobalsGuard FGuard;
};

TEST_F(FormulaEditorTest, PaletteItemsGoInAtTheCaret)
{
    // An integer-kind function is listed in the operand menu as "R(i)", with its description as
    // the tooltip.
    RegisterOperand(OperandList, "R", TIntFunc(TimesTwo), 0, okIntFunction, "Widerstand der Messung");
    struct TSeen {
        QString Text;
        int Caret;
    };
    std::vector<TSeen> seen;
    auto note = [&](TFoFormeleditor& editor) {
        seen.push_back({uitest::Child<QPlainTextEdit>(&editor, "Original")->toPlainText(), uitest::Child<QPlainTextEdit>(&editor, "Original")->textCursor().position()});
    };
    // The starting text does not matter, because OK returns whatever Original holds last, which is
    // "1+R( )".
    std::string formula = "2*";
    Drive([&](TFoFormeleditor& editor) {
        SetOriginal(editor, QStringLiteral("2*"), 2);
        ClickItem(uitest::Child<QListWidget>(&editor, "GlobalFunctions"), QStringLiteral("sqrt(r)"));
        note(editor);
        SetOriginal(editor, QStringLiteral("A B"), 2);
        ClickItem(uitest::Child<QListWidget>(&editor, "OperandenList"), QStringLiteral("''<>''"));
        note(editor);
        // The operand menu lists what was registered, with the description as its hint.
        const QList<QAction*> operands = editor.LokalFormeln().actions();
        const auto r = std::find_if(operands.begin(), operands.end(),
            [](QAction* action) { return action->text() == QStringLiteral("R(i)"); });
        ASSERT_NE(r, operands.end());
        EXPECT_EQ((*r)->toolTip(), QStringLiteral("Widerstand der Messung"));
        SetOriginal(editor, QStringLiteral("1+"), 2);
        (*r)->trigger();
        note(editor);
    });
    EXPECT_TRUE(EditFormula(formula));
    EXPECT_FALSE(FormulaEditorOpen);
    ASSERT_EQ(seen.size(), 3u);
    // "sqrt(r)" inserts "sqrt( )". The caret lands at 2 + 5 = 7, between "(" and the blank.
    EXPECT_EQ(seen[0].Text, QStringLiteral("2*sqrt( )"));
    EXPECT_EQ(seen[0].Caret, 7); // between "(" and the blank
    // The item is inserted at caret 2 of "A B", and the caret ends after it at 2 + 6 = 8.
    EXPECT_EQ(seen[1].Text, QStringLiteral("A ''<>''B"));
    EXPECT_EQ(seen[1].Caret, 8);
    EXPECT_EQ(seen[2].Text, QStringLiteral("1+R( )"));
    EXPECT_EQ(formula, "1+R( )");
    OperandList.Clear();
    OperandHintList.Clear();
}

TEST_F(FormulaEditorTest, TestingShowsTheResultOrTheErrorMarker)
{
    struct TCase {
        const char* Formula;
        const char* Shown;
        const char* Evaluated;
    };
    // The marker has one blank fewer than the error position: for "1/0" the position is 3, which
    // gives two blanks and then "^". The "Evaluated" column shows the normalised text the editor
    // evaluates, such as AND becoming '&'.
    const TCase cases[] = {
        {"2+3*4", "Ergebnis = 14,0000", "2+3*4"},
        {"1/0", "  ^ Division durch 0", "1/0"},
        {"", "^", ""},
        {"sqrt(2) and 1", "Ergebnis = 0,0000", "SQRT(2)&1"},
        {"2 +\n3*4", "Ergebnis = 14,0000", "2+3*4"}, // pasted over two lines
    };
    for (const TCase& c : cases) {
        QString shown;
        QString evaluated;
        int caret = -1;
        // Closing with Btnesc makes EditFormula return false and leaves the formula unchanged,
        // whatever was tested.
        Drive(
            [&](TFoFormeleditor& editor) {
                EXPECT_TRUE(uitest::Child<QLineEdit>(&editor, "Fehleranzeige")->isHidden());
                uitest::Child<QPushButton>(&editor, "BtnFormeltest")->click();
                EXPECT_FALSE(uitest::Child<QLineEdit>(&editor, "Fehleranzeige")->isHidden());
                shown = uitest::Child<QLineEdit>(&editor, "Fehleranzeige")->text();
                evaluated = uitest::Child<QPlainTextEdit>(&editor, "Formel")->toPlainText();
                caret = uitest::Child<QPlainTextEdit>(&editor, "Formel")->textCursor().position();
            },
            "Btnesc");
        std::string formula = c.Formula;
        EXPECT_FALSE(EditFormula(formula));
        EXPECT_EQ(formula, c.Formula); // cancelled
        // Only the start is compared, because the display may continue after the result or
        // message.
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.Shown))) << c.Formula << ": " << shown.toStdString();
        EXPECT_EQ(evaluated, QString::fromUtf8(c.Evaluated));
        if (std::string(c.Formula) == "1/0") {
            EXPECT_EQ(caret, 3);
        }
    }
    // Worked values: position 1 gives no leading blank and one blank after '^', while position 0
    // gives neither.
    EXPECT_EQ(FormulaMarkerLine(1, "x"), "^ x");
    EXPECT_EQ(FormulaMarkerLine(0, "leer"), "^leer");
}

TEST_F(FormulaEditorTest, TheErrorEditorLetsTheUserCorrectAFailedFormula)
{
    // Corrected: the evaluation runs again with the user's text.
    Drive([](TFoFormeleditor& editor) {
        // The dialog title is "Fehler in Formel " followed by the title passed to EvaluateFormula.
        EXPECT_EQ(editor.windowTitle(), QStringLiteral("Fehler in Formel Merkmal 3"));
        // The divisor's "(" in "10/(2-2)" is the 4th character, so three blanks precede the
        // marker.
        EXPECT_EQ(uitest::Child<QLineEdit>(&editor, "Fehleranzeige")->text(), QStringLiteral("   ^ Division durch 0"));
        uitest::Child<QPlainTextEdit>(&editor, "Original")->setPlainText(QStringLiteral(" 10/4 "));
        uitest::Child<QPlainTextEdit>(&editor, "Formel")->setPlainText(QStringLiteral("10/4"));
    });
    std::string formula = "10/(2-2)";
    double value = 0;
    // Passing true lets a failed evaluation open the editor. OK re-evaluates the corrected "10/4",
    // which gives 2.5.
    EXPECT_TRUE(EvaluateFormula(formula, value, true, {}, "Merkmal 3"));
    EXPECT_DOUBLE_EQ(value, 2.5);

    // Cancelled: the evaluation fails without asking again.
    Drive([](TFoFormeleditor&) {}, "Btnesc");
    formula = "10/(2-2)";
    EXPECT_FALSE(EvaluateFormula(formula, value, true, {}, "Merkmal 3"));
    EXPECT_EQ(FormulaErrorText, "Division durch 0");
}

} // namespace

namespace {

// The formula, the evaluated formula and the error marker under it are written in one
// fixed-pitch font (Courier New where it is installed), so that the marker stands under the
// failing character; the formulas bold and navy.
TEST(FormulaEditorLook, FormulasAreBoldNavyInOneFixedPitchFont)
{
    TFoFormeleditor editor;
    // The dialog is shown without a modal loop, only so that its fonts resolve to the installed
    // ones.
    editor.show();
    auto* original = uitest::Child<QPlainTextEdit>(&editor, "Original");
    auto* formel = uitest::Child<QPlainTextEdit>(&editor, "Formel");
    auto* marker = uitest::Child<QLineEdit>(&editor, "Fehleranzeige");
    for (QWidget* memo : {static_cast<QWidget*>(original), static_cast<QWidget*>(formel)}) {
        SCOPED_TRACE(memo->objectName().toStdString());
        const QFontInfo shown(memo->font());
        EXPECT_TRUE(shown.fixedPitch()) << shown.family().toStdString();
        EXPECT_TRUE(shown.bold());
        EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 0, 128));
        EXPECT_EQ(shown.family(), QFontInfo(marker->font()).family());
    }
    EXPECT_TRUE(QFontInfo(marker->font()).fixedPitch());
    const QFontMetrics metrics(original->font());
    // Equal widths for "iiii" and "MMMM" confirm fixed pitch as actually drawn, beyond what
    // QFontInfo reports.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")), metrics.horizontalAdvance(QStringLiteral("MMMM")));
}

} // namespace
