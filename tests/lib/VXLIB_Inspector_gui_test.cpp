#include "lib/VXLIB_Inspector.h"

#include "lib/VXLIB_FormDesigner.h"
#include "lib/VXLIB_SetupMarks.h"
#include "platform/rtl/Text.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QGridLayout>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <utility>

using namespace vxlib;
using testsupport::Prompts;

namespace {

void Mouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

void Keys(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
    }
}

void Key(QWidget* widget, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
}

class InspectorTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        FLabel.setObjectName("Label1");
        FLabel.setFrameShape(QFrame::StyledPanel);
        FLabel.setLineWidth(1);
        FInspector.resize(300, 600);
        FInspector.show();
        FInspector.InspectObject(&FLabel);
    }

    // The middle of a row's name or value column, in the list's viewport.
    QPoint At(int row, bool value)
    {
        const QRect r = FInspector.visualItemRect(FInspector.item(row));
        return { value ? FInspector.Separator() + 20 : 10, r.center().y() };
    }

    int Row(const char* name)
    {
        const int row = FInspector.FindRow(name);
        EXPECT_GE(row, 0) << name;
        return row;
    }

    bool Configured(const std::string& name)
    {
        for (const std::string& configured : ConfiguredPropertyNames())
            if (configured == name)
                return true;
        return false;
    }

    QLabel FLabel;
    TVXObjectInspector FInspector;
};

TEST_F(InspectorTest, FiltersPropertiesByNameParts)
{
    const int all = FInspector.RowCount();
    EXPECT_GT(all, 20);
    EXPECT_GE(FInspector.FindRow("Left"), 0);
    EXPECT_EQ(FInspector.FindRow("x"), -1);
    FInspector.VisibleProperties = { "Color" };
    FInspector.InspectObject(&FLabel);
    EXPECT_EQ(FInspector.RowCount(), all); // a single name filters nothing
    FInspector.VisibleProperties = { "Color", "Font" };
    FInspector.InspectObject(&FLabel);
    ASSERT_GE(FInspector.RowCount(), 2);
    for (int i = 0; i < FInspector.RowCount(); ++i) {
        const std::string name = FInspector.RowAt(i).Name;
        EXPECT_TRUE(platform::ContainsText(name, "color") || platform::ContainsText(name, "font")) << name;
    }
    FInspector.InspectObject(nullptr);
    EXPECT_FALSE(FInspector.isVisible());
}

// Typed values: a text that does not parse is refused with a message and changes nothing, but
// the property is listed for storing all the same; a good one is written.
TEST_F(InspectorTest, EditsIntegersAndRefusesWhatDoesNotParse)
{
    FInspector.setCurrentRow(Row("lineWidth"));
    Keys(&FInspector, "1"); // the first key opens the editor
    Keys(FInspector.Editor(), "2x");
    EXPECT_TRUE(FInspector.Editor()->isVisible());
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "'12x' ist kein gültiger Wert für lineWidth");
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_FALSE(FInspector.Editor()->isVisible());
    EXPECT_EQ(FLabel.lineWidth(), 1);
    EXPECT_TRUE(Configured("lineWidth"));
    EXPECT_TRUE(IsMarkedChanged(&FLabel));

    Keys(&FInspector, "7");
    Key(FInspector.Editor(), Qt::Key_Tab);
    EXPECT_EQ(FLabel.lineWidth(), 7);
    EXPECT_EQ(FInspector.RowAt(Row("lineWidth")).ValueText, "7");

    // The widget's place and size are writable.
    FInspector.setCurrentRow(Row("Width"));
    Keys(&FInspector, "144");
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_EQ(FLabel.width(), 144);
    EXPECT_TRUE(Configured("Width"));
}

// A number beyond the property's type is refused, not cut to its width; Escape takes the
// typing back and changes nothing.
TEST_F(InspectorTest, RefusesIntegersTheTypeCannotHoldAndEscapeCancels)
{
    struct TCase {
        const char* Row;
        const char* Typed;
        int Key;
        int Expected; // the value afterwards
        bool Refused;
    };
    const TCase cases[] = {
        { "margin", "4294967297", Qt::Key_Return, 3, true },
        { "margin", "2147483648", Qt::Key_Return, 3, true },
        { "margin", "-2147483649", Qt::Key_Tab, 3, true },
        { "Width", "4294967496", Qt::Key_Return, 100, true },
        { "margin", "2147483647", Qt::Key_Return, 2147483647, false },
        { "margin", "-2147483648", Qt::Key_Return, -2147483647 - 1, false },
        { "margin", "77", Qt::Key_Escape, 3, false },
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Row) + " " + c.Typed);
        FLabel.setMargin(3);
        FLabel.resize(100, 20);
        ClearChangedMark(&FLabel);
        FInspector.InspectObject(&FLabel);
        FInspector.setCurrentRow(Row(c.Row));
        const QString typed = QString::fromLatin1(c.Typed);
        Keys(&FInspector, typed.left(1)); // the first key opens the editor
        Keys(FInspector.Editor(), typed.mid(1));
        if (c.Refused)
            Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
                "'" + std::string(c.Typed) + "' ist kein gültiger Wert für " + c.Row);
        Key(FInspector.Editor(), c.Key);
        EXPECT_FALSE(FInspector.Editor()->isVisible());
        EXPECT_EQ(std::string(c.Row) == "Width" ? FLabel.width() : FLabel.margin(), c.Expected);
        EXPECT_EQ(IsMarkedChanged(&FLabel), c.Key != Qt::Key_Escape);
    }
}

// A key that types no character (Ctrl+C, Ctrl+A, Ctrl+Z, Alt+X, Tab) leaves the value as it is:
// it does not open an emptied editor whose leaving writes "" or refuses it.
TEST_F(InspectorTest, KeysThatTypeNothingLeaveTheValue)
{
    struct TKey {
        int Key;
        Qt::KeyboardModifiers Modifiers;
        QString Text;
    };
    const TKey keys[] = {
        { Qt::Key_C, Qt::ControlModifier, QString(QChar(3)) },
        { Qt::Key_A, Qt::ControlModifier, QString(QChar(1)) },
        { Qt::Key_Z, Qt::ControlModifier, QString(QChar(26)) },
        { Qt::Key_X, Qt::AltModifier, QStringLiteral("x") },
        { Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t") },
    };
    for (const char* row : { "text", "lineWidth" })
        for (const TKey& k : keys) {
            SCOPED_TRACE(std::string(row) + " key " + std::to_string(k.Key));
            FLabel.setText(QStringLiteral("Wert bleibt"));
            FLabel.setLineWidth(2);
            ClearChangedMark(&FLabel);
            FInspector.InspectObject(&FLabel);
            FInspector.setCurrentRow(Row(row));
            QKeyEvent press(QEvent::KeyPress, k.Key, k.Modifiers, k.Text);
            QApplication::sendEvent(&FInspector, &press);
            if (FInspector.Editor()->isVisible())
                Key(FInspector.Editor(), Qt::Key_Up);
            EXPECT_EQ(FLabel.text(), QStringLiteral("Wert bleibt"));
            EXPECT_EQ(FLabel.lineWidth(), 2);
            EXPECT_FALSE(IsMarkedChanged(&FLabel));
        }
}

// A text longer than the drawn value is edited whole: a key typed at its end keeps all of it.
TEST_F(InspectorTest, EditsLongTextsWhole)
{
    for (const int length : {85, 40000}) {
        SCOPED_TRACE(length);
        QString lang = QString(length - 10, QLatin1Char('a')) + QStringLiteral("BBBBBCCCCC");
        FLabel.setText(lang);
        FInspector.InspectObject(&FLabel);
        const int text = Row("text");
        EXPECT_EQ(FInspector.RowAt(text).ValueText.size(), 75u); // drawn cut
        FInspector.setCurrentRow(text);
        Mouse(FInspector.viewport(), QEvent::MouseButtonPress, At(text, true));
        Mouse(FInspector.viewport(), QEvent::MouseButtonRelease, At(text, true), Qt::NoButton);
        ASSERT_TRUE(FInspector.Editor()->isVisible());
        Key(FInspector.Editor(), Qt::Key_End);
        Keys(FInspector.Editor(), "x");
        Key(FInspector.Editor(), Qt::Key_Return);
        EXPECT_EQ(FLabel.text(), lang + QLatin1Char('x'));
    }
}

// A place or size typed at the ends of an Integer keeps a control wholly on its form, and a
// form's place keeps it on the screen.
TEST_F(InspectorTest, PlacesAndSizesAtTheEndsOfAnIntegerStayInReach)
{
    QWidget form;
    form.setObjectName("Form1");
    form.setGeometry(50, 50, 400, 300);
    auto* edit = new QLineEdit(&form);
    edit->setObjectName("Edit1");
    form.show();
    const QRect screen = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    for (QWidget* target : {static_cast<QWidget*>(edit), &form})
        for (const char* row : {"Left", "Top", "Width", "Height"})
            for (const char* typed : {"2147483647", "-2147483648", "2147483000"}) {
                if (target == &form && (std::string(row) == "Width" || std::string(row) == "Height"))
                    continue; // a window's size is the window system's to bound
                SCOPED_TRACE(target->objectName().toStdString() + " " + row + "=" + typed);
                form.setGeometry(50, 50, 400, 300);
                edit->setGeometry(10, 10, 100, 20);
                FInspector.InspectObject(target);
                FInspector.setCurrentRow(Row(row));
                const QString t = QString::fromLatin1(typed);
                Keys(&FInspector, t.left(1));
                Keys(FInspector.Editor(), t.mid(1));
                Key(FInspector.Editor(), Qt::Key_Return);
                if (target == edit)
                    EXPECT_TRUE(QRect(QPoint(), form.size()).contains(edit->geometry()));
                else
                    EXPECT_LE(form.frameGeometry().left(), screen.right());
            }
}

// An enumeration steps on with a double-click and wraps; a set expands into its elements,
// which toggle.
TEST_F(InspectorTest, StepsEnumerationsAndTogglesSetElements)
{
    const int shape = Row("frameShape");
    FLabel.setFrameShape(QFrame::StyledPanel); // the highest value
    Mouse(FInspector.viewport(), QEvent::MouseButtonDblClick, At(shape, true));
    EXPECT_EQ(FLabel.frameShape(), QFrame::NoFrame);
    EXPECT_EQ(FInspector.RowAt(shape).ValueText, "NoFrame");
    Mouse(FInspector.viewport(), QEvent::MouseButtonDblClick, At(shape, true));
    EXPECT_EQ(FLabel.frameShape(), QFrame::Box);

    const int alignment = Row("alignment");
    EXPECT_EQ(FInspector.RowAt(alignment).ValueText, "(Set...)");
    const int before = FInspector.RowCount();
    Mouse(FInspector.viewport(), QEvent::MouseButtonDblClick, At(alignment, false));
    ASSERT_EQ(FInspector.RowCount(), before + 9); // the single-bit alignments
    EXPECT_EQ(FInspector.RowAt(alignment + 2).Name, "AlignRight");
    EXPECT_EQ(FInspector.RowAt(alignment + 2).Level, 1);
    EXPECT_EQ(FInspector.RowAt(alignment + 2).ValueText, "False");
    Mouse(FInspector.viewport(), QEvent::MouseButtonDblClick, At(alignment + 2, true));
    EXPECT_TRUE(FLabel.alignment() & Qt::AlignRight);
    EXPECT_EQ(FInspector.RowAt(alignment + 2).ValueText, "True");
    EXPECT_TRUE(Configured("alignment"));
    Mouse(FInspector.viewport(), QEvent::MouseButtonDblClick, At(alignment, false));
    EXPECT_EQ(FInspector.RowCount(), before);

    // The drop-down offers every value of an enumeration.
    FInspector.setCurrentRow(shape);
    Mouse(FInspector.viewport(), QEvent::MouseButtonPress, FInspector.ButtonRect().center());
    ASSERT_TRUE(FInspector.DropDownOpen());
    EXPECT_EQ(FInspector.DropDownList()->count(), 7);
    emit FInspector.DropDownList()->itemClicked(FInspector.DropDownList()->item(2));
    EXPECT_EQ(FLabel.frameShape(), QFrame::Panel);
    EXPECT_FALSE(FInspector.DropDownOpen());
}

// The refusal of a typed value and the colour and font dialogs let other events run; one of
// them may point the inspector at another object, which frees the rows the edit was made in.
// The edit is then dropped: nothing is written into either object, nothing of the old rows is
// used. An edit whose object went meanwhile is dropped without a word.
TEST_F(InspectorTest, AnEditWhoseRowsWentIsDropped)
{
    QLabel other;
    other.setObjectName("Label2");
    other.setLineWidth(3);
    struct TWaehrendDerMeldung : platform::TPromptService {
        std::function<void()> Dann;
        std::vector<std::string> Texte;
        platform::TPromptAnswer Prompt(const platform::TPromptRequest& request) override
        {
            Texte.push_back(request.Text);
            if (const std::function<void()> dann = std::exchange(Dann, nullptr))
                dann();
            return {};
        }
    } meldungen;
    const platform::TPromptServiceScope scope(meldungen);

    FInspector.setCurrentRow(Row("lineWidth"));
    Keys(&FInspector, "12x");
    meldungen.Dann = [&] { FInspector.InspectObject(&other); };
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_EQ(meldungen.Texte, std::vector<std::string> {"'12x' ist kein gültiger Wert für lineWidth"});
    EXPECT_EQ(FInspector.InspectedObject(), &other);
    EXPECT_EQ(FLabel.lineWidth(), 1);
    EXPECT_EQ(other.lineWidth(), 3);
    EXPECT_EQ(FInspector.RowAt(Row("lineWidth")).ValueText, "3");

    const QColor vorher = other.palette().color(other.backgroundRole());
    FInspector.ChooseColor = [&](QColor& color) {
        FInspector.InspectObject(&FLabel);
        color = QColor(255, 0, 0);
        return true;
    };
    FInspector.setCurrentRow(Row("Color"));
    FInspector.ColorButton()->click();
    EXPECT_EQ(other.palette().color(other.backgroundRole()), vorher);
    EXPECT_NE(FLabel.palette().color(FLabel.backgroundRole()), QColor(255, 0, 0));

    FInspector.ChooseFont = [&](QFont& font) {
        FInspector.InspectObject(&other);
        font.setPointSize(31);
        return true;
    };
    FInspector.setCurrentRow(Row("font"));
    FInspector.FontButton()->click();
    EXPECT_NE(FLabel.font().pointSize(), 31);
    EXPECT_NE(other.font().pointSize(), 31);

    // The object goes while its value is being typed.
    auto* weg = new QLabel;
    weg->setObjectName("Weg");
    FInspector.InspectObject(weg);
    FInspector.setCurrentRow(Row("lineWidth"));
    Keys(&FInspector, "7x");
    delete weg;
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_EQ(meldungen.Texte.size(), 1U) << "no refusal for an object that is gone";
    EXPECT_FALSE(FInspector.Editor()->isVisible());
}

TEST_F(InspectorTest, EditsColoursAndFontsThroughTheirDialogs)
{
    FInspector.ChooseColor = [](QColor& color) {
        color = QColor(255, 0, 0);
        return true;
    };
    FInspector.ChooseFont = [](QFont& font) {
        font.setBold(true);
        font.setPointSize(17);
        return true;
    };
    FInspector.setCurrentRow(Row("Color"));
    ASSERT_TRUE(FInspector.ColorButton()->isVisible());
    FInspector.ColorButton()->click();
    EXPECT_EQ(FLabel.palette().color(FLabel.backgroundRole()), QColor(255, 0, 0));
    EXPECT_EQ(FInspector.RowAt(Row("Color")).ValueText, "255");
    EXPECT_TRUE(Configured("Color"));

    FInspector.setCurrentRow(Row("font"));
    EXPECT_FALSE(FInspector.ColorButton()->isVisible());
    ASSERT_TRUE(FInspector.FontButton()->isVisible());
    FInspector.FontButton()->click();
    EXPECT_TRUE(FLabel.font().bold());
    EXPECT_EQ(FLabel.font().pointSize(), 17);
    EXPECT_TRUE(Configured("font"));

    // A colour typed by name.
    FInspector.setCurrentRow(Row("Color"));
    Keys(&FInspector, "clBlue");
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_EQ(FLabel.palette().color(FLabel.backgroundRole()), QColor(0, 0, 255));

    // A number beyond red, green and blue is refused, not cut to its low bytes.
    for (const char* typed : { "16777216", "33554687", "$10000FF" }) {
        SCOPED_TRACE(typed);
        FInspector.setCurrentRow(Row("Color"));
        Keys(&FInspector, QString::fromLatin1(typed));
        Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "'" + std::string(typed) + "' ist kein gültiger Wert für Color");
        Key(FInspector.Editor(), Qt::Key_Return);
        EXPECT_EQ(FLabel.palette().color(FLabel.backgroundRole()), QColor(0, 0, 255));
    }
    Keys(&FInspector, "16777215");
    Key(FInspector.Editor(), Qt::Key_Return);
    EXPECT_EQ(FLabel.palette().color(FLabel.backgroundRole()), QColor(255, 255, 255));
}

TEST_F(InspectorTest, SeparatorStaysInsideTheList)
{
    const int y = At(0, false).y();
    Mouse(FInspector.viewport(), QEvent::MouseButtonPress, { FInspector.Separator() + 1, y });
    Mouse(FInspector.viewport(), QEvent::MouseMove, { 5, y }, Qt::LeftButton);
    Mouse(FInspector.viewport(), QEvent::MouseButtonRelease, { 5, y }, Qt::NoButton);
    EXPECT_EQ(FInspector.Separator(), 20);
}

// A form with controls of every kind of Tag, a panel with a label, and a second form.
class FormDesignerTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        FForm.setObjectName("FoTest");
        FForm.setGeometry(100, 100, 400, 300);
        for (auto [edit, name, tag] : { std::tuple { &FEdit, "Edit1", 0 }, std::tuple { &FEdit5, "Edit5", 5 },
                 std::tuple { &FExcluded, "EditMinus", -1 } }) {
            edit->setParent(&FForm);
            edit->setObjectName(name);
            SetComponentTag(edit, tag);
        }
        FEdit.setGeometry(10, 10, 100, 20);
        FEdit5.setGeometry(10, 40, 100, 20);
        FExcluded.setGeometry(10, 70, 100, 20);
        FPanel.setParent(&FForm);
        FPanel.setObjectName("Panel1");
        FPanel.setGeometry(150, 10, 200, 200);
        FLabel.setParent(&FPanel);
        FLabel.setObjectName("Label1");
        FLabel.setGeometry(5, 5, 60, 15);
        FEdit5.setCursor(Qt::PointingHandCursor);
        FForm.show();
        FOther.setObjectName("FoOther");
        FOtherEdit.setParent(&FOther);
        FOtherEdit.setObjectName("Other");
        FOtherEdit.setGeometry(10, 10, 100, 20);
        FOther.show();
    }

    // Presses at `from` inside the control, moves by `by` and releases.
    void Drag(QWidget* control, QPoint from, QPoint by)
    {
        Mouse(control, QEvent::MouseButtonPress, from);
        Mouse(control, QEvent::MouseMove, from + by, Qt::LeftButton);
        Mouse(control, QEvent::MouseButtonRelease, from + by, Qt::NoButton);
    }

    QWidget FForm;
    QLineEdit FEdit, FEdit5, FExcluded;
    QFrame FPanel;
    QLabel FLabel;
    QWidget FOther;
    QLineEdit FOtherEdit;
};

TEST_F(FormDesignerTest, ZonesOfAControl)
{
    using D = TVXUserFormDesigner;
    const QSize size(100, 20);
    const std::pair<QPoint, D::TZone> cases[] = {
        { { 97, 17 }, D::zBottomRight }, { { 50, 10 }, D::zMove }, { { 2, 2 }, D::zTopLeft },
        { { 2, 18 }, D::zBottomLeft }, { { 2, 10 }, D::zLeft }, { { 95, 3 }, D::zTopRight }, { { 50, 3 }, D::zTop },
        { { 95, 10 }, D::zRight }, { { 50, 15 }, D::zBottom } };
    for (const auto& [point, zone] : cases)
        EXPECT_EQ(D::HitZone(size, point), zone) << point.x() << "," << point.y();
    EXPECT_EQ(D::ZoneCursor(D::zBottomRight), Qt::SizeFDiagCursor);
}

TEST_F(FormDesignerTest, MovesAndSizesControlsOfItsFormOnly)
{
    auto* designer = new TVXUserFormDesigner(&FForm);
    designer->SetActive(true);
    designer->SetActive(true); // a second switch-on changes nothing

    Drag(&FEdit, { 97, 17 }, { 10, 5 }); // bottom-right corner
    EXPECT_EQ(FEdit.geometry(), QRect(10, 10, 110, 25));
    EXPECT_TRUE(IsMarkedChanged(&FEdit));
    EXPECT_EQ(ComponentTag(&FEdit), 0);

    Drag(&FEdit5, { 50, 10 }, { 20, 30 }); // the middle moves
    EXPECT_EQ(FEdit5.geometry(), QRect(30, 70, 100, 20));
    EXPECT_EQ(ComponentTag(&FEdit5), 5);
    Drag(&FExcluded, { 50, 10 }, { 0, 10 });
    EXPECT_EQ(FExcluded.y(), 80);
    EXPECT_FALSE(IsMarkedChanged(&FExcluded));
    EXPECT_EQ(ComponentTag(&FExcluded), -1);

    // A label is dropped with its top-left corner at the drop point on its panel.
    Mouse(&FLabel, QEvent::MouseButtonPress, { 5, 5 });
    const QPoint drop = FPanel.mapToGlobal(QPoint(120, 90));
    QMouseEvent release(QEvent::MouseButtonRelease, FLabel.mapFromGlobal(drop), drop, Qt::LeftButton, Qt::NoButton,
        Qt::NoModifier);
    QApplication::sendEvent(&FLabel, &release);
    EXPECT_EQ(FLabel.pos(), QPoint(120, 90));
    EXPECT_EQ(FLabel.parentWidget(), &FPanel);
    EXPECT_TRUE(IsMarkedChanged(&FLabel));

    // The other form's controls are left alone; moving over a control shows its zone.
    Drag(&FOtherEdit, { 50, 10 }, { 20, 20 });
    EXPECT_EQ(FOtherEdit.pos(), QPoint(10, 10));
    Mouse(&FEdit, QEvent::MouseMove, { 2, 10 }, Qt::NoButton);
    EXPECT_EQ(FEdit.cursor().shape(), Qt::SizeHorCursor);

    // Switched off: the cursors from before, and presses reach the controls again.
    designer->SetActive(false);
    EXPECT_EQ(FEdit.cursor().shape(), Qt::IBeamCursor);
    EXPECT_EQ(FEdit5.cursor().shape(), Qt::PointingHandCursor);
    Drag(&FEdit, { 50, 10 }, { 30, 30 });
    EXPECT_EQ(FEdit.pos(), QPoint(10, 10));

    // Freed while active: nothing stays installed.
    designer->SetActive(true);
    delete designer;
    Drag(&FEdit, { 50, 10 }, { 30, 30 });
    EXPECT_EQ(FEdit.pos(), QPoint(10, 10));
}

// A control taken out of its grid stays where it is put when the grid runs again, its slot
// held for the others, and stands in its slot again at once when it goes back.
TEST_F(FormDesignerTest, PlacedControlLeavesItsSlotAndComesBack)
{
    QWidget form;
    auto* grid = new QGridLayout(&form);
    QLineEdit* edits[3];
    for (int i = 0; i < 3; ++i) {
        edits[i] = new QLineEdit(&form);
        edits[i]->setObjectName(QString("Edit%1").arg(i));
        grid->addWidget(edits[i], i, 0);
    }
    form.resize(300, 150);
    form.show();
    edits[0]->hide();
    grid->activate();
    const QRect secondAlone = edits[1]->geometry(); // the first hidden
    edits[0]->show();
    grid->activate();
    const QRect first = edits[0]->geometry(), second = edits[1]->geometry();
    EXPECT_EQ(LayoutOf(edits[0]), grid);

    PlaceControlFreely(edits[0]);
    EXPECT_TRUE(IsPlacedFreely(edits[0]));
    EXPECT_EQ(LayoutOf(edits[0]), nullptr);
    EXPECT_EQ(edits[0]->geometry(), first);
    edits[0]->move(first.topLeft() + QPoint(40, 60));
    grid->invalidate();
    grid->activate();
    EXPECT_EQ(edits[0]->pos(), first.topLeft() + QPoint(40, 60));
    EXPECT_EQ(edits[1]->geometry(), second);
    edits[0]->hide(); // its slot goes with it, as a hidden control's does
    grid->activate();
    EXPECT_EQ(edits[1]->geometry(), secondAlone);
    edits[0]->show();

    ReturnToLayout(edits[0]);
    EXPECT_FALSE(IsPlacedFreely(edits[0]));
    EXPECT_EQ(LayoutOf(edits[0]), grid);
    EXPECT_EQ(edits[0]->geometry(), first);
    EXPECT_EQ(edits[1]->geometry(), second);
}

// A form closed and destroyed while its designer is active (the designer was made after the
// form's controls, so they go first): no crash, and the designer's filter goes with it.
TEST_F(FormDesignerTest, FormDestroyedWhileItsDesignerIsActive)
{
    auto* form = new QWidget;
    form->setObjectName("FoWeg");
    auto* panel = new QFrame(form);
    panel->setObjectName("Panel1");
    (new QLineEdit(panel))->setObjectName("Edit1");
    (new QLabel("x", form))->setObjectName("Label1");
    QPointer<TVXUserFormDesigner> designer = new TVXUserFormDesigner(form);
    designer->SetActive(true);
    form->show();
    delete form;
    EXPECT_TRUE(designer.isNull());
    Drag(&FEdit, { 50, 10 }, { 30, 30 });
    EXPECT_EQ(FEdit.pos(), QPoint(10, 10));
}

} // namespace
