#include "platform/ui/DBControls.h"

#include "GuiDriver.h"
#include "platform/db/DataSet.h"
#include "support/ScriptedPrompts.h"
#include "tests/platform/db/MemDataSet.h"

#include <QFocusEvent>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::Prompts;

namespace {

void Type(QWidget* widget, const QString& text)
{
    for (QChar ch : text)
        uitest::PressKey(widget, ch == QLatin1Char('\n') ? Qt::Key_Return : Qt::Key_unknown, Qt::NoModifier,
            QString(ch));
}

void LoseFocus(QWidget* widget)
{
    QFocusEvent event(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &event);
}

// An order row: text, number, pick, flag and memo fields.
class DBControlsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOrder.AddTableField("Object", ftString, 30);
        FOrder.AddTableField("Zuendstrom", ftFloat);
        FOrder.AddTableField("TC", ftString, 1);
        FOrder.AddTableField("use_Kennung", ftString, 1);
        FOrder.AddTableField("Memo", ftMemo);
        FOrder.AddTableField("Anzahl", ftInteger);
        FOrder.Open();
        FOrder.AppendRecord({Variant("A-100"), Variant(1200.5), Variant("1"), Variant("1"), Variant(), Variant(3)});
        FOrder.AppendRecord({Variant("B-200"), Variant(), Variant("2"), Variant("0"), Variant(), Variant(4)});
        FOrder.First();
        for (TDBControl* control : std::initializer_list<TDBControl*> {&FEdit, &FSpin, &FCombo, &FCheck, &FMemo})
            control->SetDataSource(&FSource);
        FEdit.SetDataField("Object");
        FSpin.setDecimals(1);
        FSpin.setSuffix(QStringLiteral(" mA"));
        FSpin.SetDataField("Zuendstrom");
        FCombo.SetItems({"DC(long)", "Short", "Medium"}, {"0", "1", "2"});
        FCombo.SetDataField("TC");
        FCheck.SetValueChecked("1");
        FCheck.SetValueUnchecked("0");
        FCheck.SetDataField("use_Kennung");
        FMemo.SetDataField("Memo");
    }

    dbtest::TMemDataSet FOrder;
    TDataSource FSource {&FOrder};
    TDBEdit FEdit;
    TDBSpinEdit FSpin;
    TDBComboBox FCombo;
    TDBCheckBox FCheck;
    TDBMemo FMemo;
};

TEST_F(DBControlsTest, ControlsShowTheCurrentRecordAndFollowIt)
{
    EXPECT_EQ(FEdit.text(), QStringLiteral("A-100"));
    EXPECT_EQ(FSpin.text(), QStringLiteral("1200,5 mA"));
    EXPECT_EQ(FCombo.currentText(), QStringLiteral("Short"));
    EXPECT_TRUE(FCheck.isChecked());
    EXPECT_FALSE(FEdit.isReadOnly());
    FOrder.Next();
    EXPECT_EQ(FEdit.text(), QStringLiteral("B-200"));
    EXPECT_EQ(FSpin.cleanText(), QString()); // an empty field, not a zero
    EXPECT_EQ(FCombo.currentText(), QStringLiteral("Medium"));
    EXPECT_FALSE(FCheck.isChecked());
    FOrder.Close();
    EXPECT_EQ(FEdit.text(), QString());
    EXPECT_TRUE(FEdit.isReadOnly());
    EXPECT_EQ(FCombo.currentIndex(), -1);
}

TEST_F(DBControlsTest, WhatTheUserEntersReachesTheRecord)
{
    FEdit.selectAll();
    Type(&FEdit, QStringLiteral("C-300"));
    EXPECT_EQ(FOrder.State(), dsEdit);
    EXPECT_EQ(FEdit.text(), QStringLiteral("C-300")); // the switch into edit state kept the typing
    EXPECT_EQ(FOrder.FieldByName("Object").AsString(), "A-100");

    FSpin.selectAll();
    Type(&FSpin, QStringLiteral("75,25"));
    Type(&FMemo, QStringLiteral("Zeile 1\nZeile 2"));
    FOrder.Post(); // the controls hand over what they hold
    EXPECT_EQ(FOrder.FieldByName("Object").AsString(), "C-300");
    EXPECT_DOUBLE_EQ(FOrder.FieldByName("Zuendstrom").AsFloat(), 75.2); // one decimal in the box
    EXPECT_EQ(FOrder.FieldByName("Memo").AsString(), "Zeile 1\r\nZeile 2");
    EXPECT_EQ(FSpin.text(), QStringLiteral("75,2 mA"));

    // Lists and check boxes write at once.
    FCheck.click();
    EXPECT_EQ(FOrder.FieldByName("use_Kennung").AsString(), "0");
    FCombo.setCurrentIndex(0);
    emit FCombo.activated(0);
    EXPECT_EQ(FOrder.FieldByName("TC").AsString(), "0");
    FOrder.Post();

    // Escape brings back the field's value; leaving the edit writes it.
    Type(&FEdit, QStringLiteral("X"));
    uitest::PressKey(&FEdit, Qt::Key_Escape);
    EXPECT_EQ(FEdit.text(), QStringLiteral("C-300"));
    FEdit.end(false);
    Type(&FEdit, QStringLiteral("D"));
    LoseFocus(&FEdit);
    EXPECT_EQ(FOrder.FieldByName("Object").AsString(), "C-300D");
    FOrder.Cancel();
    EXPECT_EQ(FEdit.text(), QStringLiteral("C-300"));
}

TEST_F(DBControlsTest, RefusedValuesAreReportedAndReadOnlyDataCannotBeChanged)
{
    TDBEdit count;
    count.SetDataSource(&FSource);
    count.SetDataField("Anzahl");
    count.selectAll();
    Type(&count, QStringLiteral("drei"));
    Prompts().ExpectContaining(TPromptKind::MessageBox, "is not a valid", mrOk);
    LoseFocus(&count);
    EXPECT_EQ(count.text(), QStringLiteral("drei")); // the user's text stays for correction
    EXPECT_EQ(FOrder.FieldByName("Anzahl").AsInteger(), 3);
    FOrder.Cancel();

    FOrder.SetReadOnly(true);
    FOrder.Close();
    FOrder.Open();
    EXPECT_TRUE(FEdit.isReadOnly());
    EXPECT_TRUE(FMemo.isReadOnly());
    FCheck.click();
    EXPECT_TRUE(FCheck.isChecked());
    EXPECT_EQ(FOrder.State(), dsBrowse);

    // The control's own switch.
    FOrder.SetReadOnly(false);
    FOrder.Close();
    FOrder.Open();
    EXPECT_FALSE(FEdit.isReadOnly());
    FEdit.SetReadOnly(true);
    EXPECT_TRUE(FEdit.isReadOnly());
    Type(&FEdit, QStringLiteral("X"));
    EXPECT_EQ(FEdit.text(), QStringLiteral("A-100"));
    EXPECT_EQ(FOrder.State(), dsBrowse);
}

// A text field holds its size in characters: an edit, an editable list and a memo take no more,
// typed or pasted, so that the stored text is the one shown (a line end takes two); a longer list
// item is refused. A field that translates its texts, a list of coded items and a memo field set
// no limit.
TEST_F(DBControlsTest, TextControlsTakeNoMoreThanTheirFieldHolds)
{
    dbtest::TMemDataSet notiz;
    notiz.AddTableField("Kurz", ftString, 6);
    notiz.AddTableField("Code", ftString, 1);
    notiz.AddTableField("Lang", ftMemo);
    notiz.Open();
    notiz.AppendRecord({Variant("ab"), Variant("1"), Variant()});
    TDataSource quelle {&notiz};
    TDBEdit edit;
    TDBComboBox frei;
    frei.setEditable(true);
    TDBMemo memo;
    TDBMemo langMemo;
    for (TDBControl* control : std::initializer_list<TDBControl*> {&edit, &frei, &memo})
        control->SetDataSource(&quelle);
    edit.SetDataField("Kurz");
    frei.SetDataField("Kurz");
    memo.SetDataField("Kurz");
    langMemo.SetDataSource(&quelle);
    langMemo.SetDataField("Lang");

    edit.end(false);
    Type(&edit, QStringLiteral("cdefgh"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcdef"));
    edit.insert(QStringLiteral("pasted"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcdef"));
    LoseFocus(&edit);
    EXPECT_EQ(notiz.FieldByName("Kurz").AsString(), "abcdef");
    notiz.Cancel();

    frei.lineEdit()->end(false);
    Type(frei.lineEdit(), QStringLiteral("cdefgh"));
    EXPECT_EQ(frei.currentText(), QStringLiteral("abcdef"));
    notiz.Cancel();

    // A list item longer than the field is refused when it is chosen, not stored cut.
    TDBComboBox liste;
    liste.SetDataSource(&quelle);
    liste.SetItems({"kurz", "zu lang"}, {});
    liste.SetDataField("Kurz");
    Prompts().ExpectContaining(
        TPromptKind::MessageBox, "Kurz: \u201Ezu lang\u201C ist länger als die 6 Zeichen des Feldes.", mrOk);
    liste.setCurrentIndex(1);
    emit liste.activated(1);
    EXPECT_EQ(notiz.FieldByName("Kurz").AsString(), "ab");
    liste.setCurrentIndex(0);
    emit liste.activated(0);
    EXPECT_EQ(notiz.FieldByName("Kurz").AsString(), "kurz");
    notiz.Cancel();

    memo.moveCursor(QTextCursor::End);
    Type(&memo, QStringLiteral("\ncdefgh"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("ab\ncd"));
    memo.insertPlainText(QStringLiteral("lang eingefügt"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("ab\ncd"));
    memo.moveCursor(QTextCursor::Start);
    Type(&memo, QStringLiteral("x"));
    EXPECT_EQ(memo.toPlainText(), QStringLiteral("ab\ncd")) << "nothing goes in front either";
    LoseFocus(&memo);
    EXPECT_EQ(notiz.FieldByName("Kurz").AsString(), "ab\r\ncd");
    notiz.Cancel();

    // No limit where the field translates what is shown, nor on a memo field.
    notiz.FieldByName("Kurz").OnGetText = [](TField& field, std::string& text, bool) { text = field.AsString(); };
    edit.SetDataField("Code"); // bound again, so that it reads the field as it is now
    edit.SetDataField("Kurz");
    edit.end(false);
    Type(&edit, QStringLiteral("cdefgh"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefgh"));
    notiz.Cancel();
    const QString lang(300, QLatin1Char('x'));
    langMemo.insertPlainText(lang);
    EXPECT_EQ(langMemo.toPlainText(), lang);
    notiz.Cancel();
}

TEST_F(DBControlsTest, TypingGoesOnAtTheCursorWhenEveryChangeIsPosted)
{
    // As the order form's header texts: each typed character is written and posted at once.
    QWidget window;
    TDBEdit edit(&window);
    TDBComboBox box(&window);
    box.setEditable(true);
    box.SetItems({"A-100", "B-200"});
    struct TFall {
        TDBControl* Control;
        QWidget* Widget;
        QLineEdit* Line;
    };
    for (const TFall& f : {TFall {&edit, &edit, &edit}, TFall {&box, &box, box.lineEdit()}}) {
        f.Control->SetDataSource(&FSource);
        f.Control->SetDataField("Object");
        QObject::connect(f.Line, &QLineEdit::textEdited, &window, [this, &f] {
            if (f.Control->UpdateRecord() && FOrder.State() == dsEdit)
                FOrder.Post();
        });
    }
    window.show();
    QApplication::setActiveWindow(&window);
    for (const TFall& f : {TFall {&edit, &edit, &edit}, TFall {&box, &box, box.lineEdit()}}) {
        SCOPED_TRACE(f.Widget->metaObject()->className());
        f.Widget->setFocus();
        ASSERT_TRUE(uitest::SpinUntil([&f] { return f.Widget->hasFocus(); }));
        f.Line->setCursorPosition(2);
        Type(f.Line, QStringLiteral("xy"));
        EXPECT_EQ(FOrder.FieldByName("Object").AsString(), "A-xy100");
        EXPECT_EQ(f.Line->text(), QStringLiteral("A-xy100"));
        EXPECT_EQ(f.Line->cursorPosition(), 4);
        FOrder.Edit();
        FOrder.FieldByName("Object").SetAsString("A-100");
        FOrder.Post();
    }
}

} // namespace
