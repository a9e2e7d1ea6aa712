/*
 * Tests the startup splash, the progress window, the about box and the on-screen keyboard by
 * calling the library's free functions and then reading child widgets found by object name. Each
 * test first calls the fixture's Start(). The checks cover widget text and the screen cursor,
 * which is the hourglass while a window is up and the default after it closes. TearDown closes
 * whatever a test left open, so a failing test leaves no splash, progress window or hourglass for
 * the next one. Shown() turns a label's text into the text it displays, so escaped markup can be
 * compared with plain strings.
 */
#include "lib/VXLIB_Startup_Korvelin.h"

#include "lib/VXLIB_ABOUT_Korvelin.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Progress.h"
#include "lib/vxlib_keyboard.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QDialog>
#include <QPointer>
#include <QLabel>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vxlib;

namespace {

class SmallWindowsTest : public libtest::TStartupTest {
protected:
    void TearDown() override
    {
        // The cleanup runs before the base fixture's TearDown, so the startup module, the progress
        // window and the cursor are reset while the fixture's environment still exists.
        DoneStartupModule();
        ProgressClose();
        SetScreenCursor(crDefault);
        libtest::TStartupTest::TearDown();
    }
};

TEST_F(SmallWindowsTest, WithoutTheBootLogoTheSplashOnlySwitchesTheCursor)
{
    // The settings here do not switch the boot logo on, so ShowStartup only sets the hourglass and
    // StartupActivity creates no splash window.
    ASSERT_TRUE(Start());
    ShowStartup();
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    StartupActivity("Messgeräte werden initialisiert");
    EXPECT_EQ(StartupForm(), nullptr);
    CloseStartup();
    EXPECT_EQ(ScreenCursor(), crDefault);
    EXPECT_NE(ReadSettings().find("Showbootlogo="), std::string::npos); // the default written back
}

// The text a label shows, as the operator reads it.
QString Shown(const QLabel& label)
{
    // The format is decided the way QLabel decides it: AutoText counts as rich only when
    // Qt::mightBeRichText accepts the text.
    const bool rich = label.textFormat() == Qt::RichText
        || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    // For rich text, parsing the HTML and taking the plain text turns entities and breaks back
    // into what is displayed. For example, "a&lt;b<BR>c" becomes "a<b", a newline, and "c".
    return rich ? QTextDocumentFragment::fromHtml(label.text()).toPlainText() : label.text();
}

// The customer's header stands in the splash as the settings give it, also with '<' and '&'.
TEST_F(SmallWindowsTest, TheSplashShowsProductBuildAndActivity)
{
    // The settings use INI text with CRLF line ends, and "ja" switches the splash on. The header
    // holds '<' and '&', so the label must display them literally rather than read them as markup.
    WriteSettings("[Programm]\r\nShowbootlogo=ja\r\nKundenProgrammHeader=Halle 3 <B> & Co\r\n");
    ASSERT_TRUE(Start());
    // An activity before the splash opens it with an empty line; the next one shows its text.
    StartupActivity("Formulare erstellen");
    ASSERT_NE(StartupForm(), nullptr);
    QWidget* splash = StartupForm();
    EXPECT_TRUE(uitest::Child<QLabel>(splash, "ActivityLabel")->text().isEmpty());
    EXPECT_EQ(uitest::Child<QLabel>(splash, "Programmlabel")->text(), QString::fromStdString(ProductName + "\n" + BuildInfo));
    EXPECT_EQ(CustomerInfo, "Halle 3 <B> & Co");
    // The comparison uses the displayed text, so it passes whether the label escapes the header or
    // shows it as plain text.
    EXPECT_EQ(Shown(*uitest::Child<QLabel>(splash, "KundenLabel")), QString::fromStdString(CustomerInfo));
    StartupActivity("Messgeräte werden initialisiert");
    EXPECT_EQ(Shown(*uitest::Child<QLabel>(splash, "ActivityLabel")), QStringLiteral("Messgeräte werden initialisiert"));
    EXPECT_EQ(ScreenCursor(), crHourGlass);
    CloseStartup();
    EXPECT_EQ(StartupForm(), nullptr);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

TEST_F(SmallWindowsTest, ProgressReportsItsCancelUntilTheNextShow)
{
    ASSERT_TRUE(Start());
    ProgressClose(); // without a window only the cursor
    EXPECT_EQ(ScreenCursor(), crDefault);
    ProgressShow("Datensicherung <b>Tabellen</b>", 10, true);
    TProgressform* form = ProgressForm();
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), QString::fromStdString(ProductName));
    EXPECT_EQ(form->height(), uitest::Child<QPushButton>(form, "BESC")->y() + uitest::Child<QPushButton>(form, "BESC")->height() + 5);
    // The flag starts as true so that the expected false proves ProgressUpdate wrote it.
    bool cancelled = true;
    ProgressUpdate("", 40, cancelled);
    EXPECT_FALSE(cancelled);
    // kept, and shown as written
    EXPECT_EQ(uitest::Child<QLabel>(form, "Textfeld")->text(), QStringLiteral("Datensicherung &lt;b&gt;Tabellen&lt;/b&gt;"));
    EXPECT_EQ(uitest::Child<QProgressBar>(form, "PBar")->value(), 40);
    uitest::Child<QPushButton>(form, "BESC")->click();
    // The lower-case "<br>" comes back as "<BR>" and still breaks the line, while the '<' and '&'
    // of the file name are escaped.
    ProgressUpdate("Archivierung<br>/daten/a<b & c.csv", 50, cancelled);
    EXPECT_TRUE(cancelled);
    // A name shows as written; only "<BR>" breaks the line.
    EXPECT_EQ(uitest::Child<QLabel>(form, "Textfeld")->text(), QStringLiteral("Archivierung<BR>/daten/a&lt;b &amp; c.csv"));
    ProgressUpdate(" Los  7<BR>Halle   3", 55, cancelled); // blanks as written
    EXPECT_EQ(Shown(*uitest::Child<QLabel>(form, "Textfeld")), QStringLiteral(" Los  7\nHalle   3"));
    // An empty or new text does not clear a pressed cancel: it is reported at every update until
    // the next ProgressShow.
    ProgressUpdate("weiter", 60, cancelled);
    EXPECT_TRUE(cancelled);
    ProgressShow("neu", 0, false);
    EXPECT_EQ(form->height(), uitest::Child<QProgressBar>(form, "PBar")->y() + uitest::Child<QProgressBar>(form, "PBar")->height() + 5);
    // After ProgressShow("neu", ...) the earlier cancel is forgotten.
    ProgressUpdate("", 5, cancelled);
    EXPECT_FALSE(cancelled);
    ProgressClose();
    EXPECT_EQ(ProgressForm(), nullptr);
    EXPECT_EQ(ScreenCursor(), crDefault);
}

// An operation that starts while another one's progress processes its events (a double click,
// a timer) shows its own progress over the other's; the other's update then reports only its
// own cancel, and its window keeps its caption, text and button when the inner one closes.
TEST_F(SmallWindowsTest, AProgressInsideAnotherLeavesTheOuterOneItsWindowAndItsCancel)
{
    ASSERT_TRUE(Start());
    // The lambda clicks the cancel button of whatever window ProgressForm() returns at that
    // moment. Inside the timer callback, that is the inner operation's window.
    const auto cancel = [] { uitest::Child<QPushButton>(ProgressForm(), "BESC")->click(); };
    struct Case {
        const char* Name;
        bool OuterPressed;
        bool InnerPressed;
    } cases[] = {
        {"nobody presses", false, false},
        {"the inner one is cancelled", false, true},
        {"the outer one was cancelled before", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ProgressShow("Archivierung A", 10, true);
        if (c.OuterPressed)
            cancel();
        // Each flag starts as the opposite of its expected value, so the later checks prove that
        // the update wrote it.
        bool inner = !c.InnerPressed;
        bool innerRan = false;
        // The zero-delay timer fires while one of the outer operation's updates processes events,
        // which nests the inner operation inside it.
        QTimer::singleShot(0, [&] {
            innerRan = true;
            // The inner operation shows once before the TProgressScope and once while it exists,
            // and it closes while the scope is still alive.
            ProgressShow("Datensicherung B", 0, false);
            const TProgressScope scope;
            ProgressShow("Datensicherung B", 0, true);
            if (c.InnerPressed)
                cancel();
            ProgressUpdate("", 50, inner);
            ProgressClose();
        });
        // Both positions are checked, so the outer window's caption, text, bar and button are
        // verified again after the inner operation has closed.
        for (int position : {20, 30}) {
            bool cancelled = !c.OuterPressed;
            ProgressUpdate("", position, cancelled);
            EXPECT_EQ(cancelled, c.OuterPressed);
            TProgressform* form = ProgressForm();
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), QString::fromStdString(ProductName));
            EXPECT_EQ(uitest::Child<QLabel>(form, "Textfeld")->text(), QStringLiteral("Archivierung A"));
            EXPECT_EQ(uitest::Child<QProgressBar>(form, "PBar")->value(), position);
            EXPECT_FALSE(uitest::Child<QPushButton>(form, "BESC")->isHidden());
            EXPECT_EQ(ScreenCursor(), crHourGlass);
        }
        EXPECT_TRUE(innerRan);
        EXPECT_EQ(inner, c.InnerPressed);
        ProgressClose();
        EXPECT_EQ(ProgressForm(), nullptr);
        EXPECT_EQ(ScreenCursor(), crDefault);
    }
}

TEST_F(SmallWindowsTest, AboutBoxClosesOnItsLabels)
{
    ASSERT_TRUE(Start());
    QString product;
    // WhenModal runs the callback once ShowAbout's modal box is up. The mouse release on
    // VersionLabel has to close the box, otherwise ShowAbout would not return.
    uitest::WhenModal([&](QWidget* dialog) {
        auto& about = *qobject_cast<TAboutKorvelinForm*>(dialog);
        product = uitest::Child<QLabel>(&about, "Produktlabel")->text();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(uitest::Child<QLabel>(&about, "VersionLabel"), &release);
    });
    ShowAbout();
    EXPECT_EQ(product, QString::fromStdString(ProductName));
}

TEST_F(SmallWindowsTest, OnScreenKeyboardStaysHiddenUnlessSwitchedOn)
{
    ASSERT_TRUE(Start());
    QDialog form;
    auto* edit = new QLineEdit(&form);
    auto* ok = new QPushButton(QStringLiteral("OK"), &form);
    // Pressing {ENTER} must click this button, which the test sees as confirmed becoming 1.
    ok->setObjectName(QStringLiteral("OKBtn"));
    int confirmed = 0;
    QObject::connect(ok, &QPushButton::clicked, [&] { ++confirmed; });
    // With KeyboardEnabled not switched on, neither placement creates a TFoKb under the form.
    ShowKeyboard(edit, 10, 10);
    ShowAlternateKeyboard(edit, 10, 10);
    EXPECT_TRUE(form.findChildren<TFoKb*>().isEmpty()); // off, as the station leaves it

    // Switched on with a layout of our own: keys type into the control, Enter confirms.
    ASSERT_TRUE(testsupport::WriteFileBytes(ResourcePath + "/Tastatur.txt", "A B C {BS}\r\n{SPACE} {ENTER} {ESC}\r\n"));
    KeyboardEnabled = true;
    KeyboardLayout = "Tastatur.txt";
    ShowKeyboard(edit, 10, 10);
    const auto keyboards = form.findChildren<TFoKb*>();
    ASSERT_EQ(keyboards.size(), 1);
    QPointer<TFoKb> keyboard = keyboards.front();
    keyboard->PressKey(QStringLiteral("A"));
    keyboard->PressKey(QStringLiteral("B"));
    keyboard->PressKey(QStringLiteral("{BS}"));
    uitest::PressKey(keyboard, Qt::Key_C, Qt::NoModifier, QStringLiteral("c")); // typed, upper-cased
    // Trace: "A" then "B" gives "AB", {BS} removes the "B", and the typed 'c' arrives as 'C',
    // which leaves "AC".
    EXPECT_EQ(edit->text(), QStringLiteral("AC"));
    keyboard->PressKey(QStringLiteral("{ENTER}"));
    EXPECT_EQ(confirmed, 1);
    EXPECT_TRUE(keyboard.isNull() || keyboard->isHidden()); // closed
    KeyboardLayout = "Fehlt.txt";
    // A layout file that does not exist makes ShowKeyboard throw instead of showing an empty
    // keyboard.
    EXPECT_THROW(ShowKeyboard(edit, 10, 10), platform::Exception);
    // The globals are switched back so that later tests again see the keyboard off.
    KeyboardEnabled = false;
    KeyboardLayout.clear();

    // Y acts as the control's lower edge and 26 as its height. Below the control, the keyboard
    // starts at Y+2, so 200 gives 202. If it would run off the bottom, it moves above the control:
    // 900-255-26-2 = 617. X is pulled left to 1280-604 = 676 when 900+604 exceeds 1280. The
    // alternate placement keeps X at 900 and skips the control height: 900-255-2 = 643.
    const QSize screen(1280, 1024);
    const QSize size(604, 255);
    struct TCase {
        int X, Y;
        bool Alternate;
        QPoint Expected;
    };
    const TCase cases[] = {
        {100, 200, false, {100, 202}},
        {900, 200, false, {676, 202}}, // pulled left onto the screen
        {100, 900, false, {100, 900 - 255 - 26 - 2}}, // above the control
        {900, 900, true, {900, 900 - 255 - 2}}, // the alternate placement corrects less
    };
    for (const TCase& c : cases)
        EXPECT_EQ(KeyboardPlace(screen, size, c.X, c.Y, 26, c.Alternate), c.Expected) << c.X << "," << c.Y;
}

} // namespace
