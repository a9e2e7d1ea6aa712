#include "lib/vxlib_msg.h"

#include "lib/VXLIB_Eingabe.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_Logging.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtPromptService.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

using namespace vxlib;
using platform::TPromptKind;

namespace {

class MessageWindowTest : public libtest::TStartupTest {
protected:
    void TearDown() override
    {
        if (TFoMsg* window = MessageWindow())
            window->hide();
        DoneMessageSettings();
        libtest::TStartupTest::TearDown();
    }

    // Starts the station with these message settings, the module started as the program
    // starts it, and the message window behind the prompt service.
    void StartWith(const std::string& settings)
    {
        DoneMessageSettings();
        WriteSettings("[PROGRAMM]\r\nDebugModus=ja\r\n" + settings);
        ASSERT_TRUE(Start());
        InitMessageSettings();
        for (TPromptKind kind :
            {TPromptKind::ErrorMessage, TPromptKind::InfoMessage, TPromptKind::SystemNote, TPromptKind::EndingMessage})
            FService.SetHandler(kind, ShowMsgWindow);
        FService.SetHideHandler(HideMsgWindow);
    }

    static TFoMsg& Window()
    {
        TFoMsg* window = MessageWindow();
        EXPECT_NE(window, nullptr);
        return *window;
    }
    static QString Shown() { return uitest::Child<QLabel>(&Window(), "MsgLabel")->text(); }
    static QString Header() { return uitest::Child<QLabel>(&Window(), "Cappanel")->text(); }
    // The operator's click on the window.
    static void Click()
    {
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(&Window(), &click);
    }

    std::string LogText() const
    {
        LogFile->Flush();
        return platform::Cp1252ToUtf8(testsupport::ReadFileBytes(LogFile->FileName()));
    }

    platform::TQtPromptService FService;
    platform::TPromptServiceScope FScope {FService};
};

TEST_F(MessageWindowTest, AMessageHidesAfterItsTimeAndShowsTheSystemNoteAgain)
{
    StartWith("Fehlermeldezeit=30\r\n");
    MsgError("Schussdaten konnten nicht<br>gespeichert werden");
    ASSERT_TRUE(Window().isVisible());
    EXPECT_EQ(Header(), QStringLiteral(" F e h l e r "));
    EXPECT_EQ(Shown(), QStringLiteral("Schussdaten konnten nicht\ngespeichert werden"));
    EXPECT_EQ(uitest::Child<QLabel>(&Window(), "MsgLabel")->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(uitest::SpinUntil([] { return !Window().isVisible(); }));
    EXPECT_NE(LogText().find(";ErrInfo   ;Schussdaten konnten nicht  gespeichert werden"), std::string::npos);

    // A remembered system note comes back whenever a message has timed out.
    MsgSystemNote("Simulationsbetrieb");
    EXPECT_EQ(Header(), QStringLiteral(" S Y S T E M - H i n w e i s "));
    EXPECT_FALSE(Window().Timer1().isActive());
    MsgInfo("Schussdaten gespeichert");
    EXPECT_EQ(Shown(), QStringLiteral("Schussdaten gespeichert"));
    ASSERT_TRUE(uitest::SpinUntil([] { return Shown() == QStringLiteral("Simulationsbetrieb"); }));
    EXPECT_TRUE(Window().isVisible());
    MsgHide();
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(SystemNoteText(), "Simulationsbetrieb");
}

TEST_F(MessageWindowTest, StayingMessagesAndTheirTimers)
{
    StartWith("Fehlermeldezeit=60000\r\n");
    // Each message starts the time again.
    MsgError("erste");
    EXPECT_TRUE(Window().Timer1().isActive());
    EXPECT_EQ(Window().Timer1().interval(), 60000);
    MsgError("zweite", 0, true);
    EXPECT_FALSE(Window().Timer1().isActive());
    EXPECT_FALSE(Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    MsgInfo("bleibt", true);
    EXPECT_FALSE(Window().Timer1().isActive());
    EXPECT_TRUE(Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    MsgInfo("geht wieder");
    EXPECT_TRUE(Window().Timer1().isActive());
    EXPECT_TRUE(Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint)); // from then on
    // A click on the window hides it; the error that stays and was not clicked away yet comes
    // back until it is.
    Click();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Shown(), QStringLiteral("zweite"));
    Click();
    EXPECT_FALSE(Window().isVisible());
}

// What must be read stays until the operator clicks it away: later messages show over an
// error that stays for their time and the program's MsgHide takes away only its own message.
TEST_F(MessageWindowTest, AnErrorThatStaysComesBackUntilItIsClickedAway)
{
    StartWith("Fehlermeldezeit=30\r\n");
    MsgError("Datenbank defekt", 0, true);
    MsgInfo("Datenexport läuft");
    EXPECT_EQ(Shown(), QStringLiteral("Datenexport läuft"));
    ASSERT_TRUE(uitest::SpinUntil([] { return Shown() == QStringLiteral("Datenbank defekt"); }, 2000));
    EXPECT_EQ(Header(), QStringLiteral(" F e h l e r "));
    uitest::SpinUntil([] { return false; }, 150);
    EXPECT_TRUE(Window().isVisible());
    MsgInfo("Zündung", true);
    MsgHide();
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(Shown(), QStringLiteral("Datenbank defekt"));
    EXPECT_EQ(LogText().find(";ErrInfo   ;Datenbank defekt", LogText().find(";ErrInfo   ;Datenbank defekt") + 1),
        std::string::npos)
        << "shown again, not logged again";

    // Two of them come back newest first, one click each.
    MsgError("Archiv nicht erreichbar", 0, true);
    Click();
    EXPECT_EQ(Shown(), QStringLiteral("Datenbank defekt"));
    Click();
    EXPECT_FALSE(Window().isVisible());
    MsgHide();
    EXPECT_FALSE(Window().isVisible());
}

// Messages that arrive while a timed one is being shown (its pending events run): the timed
// one's timer never hides them.
TEST_F(MessageWindowTest, AMessageThatArrivesWhileAnotherIsShownKeepsItsOwnTime)
{
    StartWith("Fehlermeldezeit=30\r\n");
    for (const bool error : {true, false}) {
        SCOPED_TRACE(error ? "error" : "note");
        QTimer::singleShot(0, [error] { error ? MsgError("bleibt", 0, true) : MsgInfo("bleibt", true); });
        MsgInfo("kurz");
        ASSERT_EQ(Shown(), QStringLiteral("bleibt"));
        uitest::SpinUntil([] { return false; }, 150);
        EXPECT_TRUE(Window().isVisible());
        EXPECT_EQ(Shown(), QStringLiteral("bleibt"));
        Click();
        EXPECT_FALSE(Window().isVisible());
    }
}

// A message shown while a question is open stands in front of it and beside it, so that it
// hides neither the question nor itself; so does one that is shown when the question opens.
TEST_F(MessageWindowTest, AMessageStandsBesideAnOpenDialogInFrontOfIt)
{
    StartWith("");
    FService.SetHandler(TPromptKind::Question, ShowInputDialog);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "shown before the question" : "shown while the question is open");
        if (before)
            MsgError("Schussdaten konnten nicht gespeichert werden");
        bool beside = false;
        bool onTop = false;
        uitest::WhenModal([&](QWidget* dialog) {
            if (!before)
                MsgError("Schussdaten konnten nicht gespeichert werden");
            uitest::SpinUntil([&] { return Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint); }, 2000);
            beside = Window().isVisible() && !Window().frameGeometry().intersects(dialog->frameGeometry());
            onTop = Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            uitest::Child<QPushButton>(dialog, "ESCBtn")->click();
        });
        EXPECT_FALSE(platform::AskQuestion("Weiter ?"));
        EXPECT_TRUE(beside);
        EXPECT_TRUE(onTop);
        // Only while the dialog is open.
        EXPECT_FALSE(Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        MsgHide();
    }
}

// A question asked over another modal dialog: a message shown meanwhile stays in front of the
// dialog that is still open when the question closes, and leaves the front once that one closes.
TEST_F(MessageWindowTest, AMessageStaysInFrontOfTheDialogUnderAClosedQuestion)
{
    StartWith("");
    FService.SetHandler(TPromptKind::Question, ShowInputDialog);
    QDialog form;
    form.setModal(true);
    form.resize(300, 200);
    bool afterQuestion = false;
    uitest::WhenModal([&](QWidget* outer) {
        // The question, once it stands over the form.
        auto answer = std::make_shared<std::function<void()>>();
        *answer = [outer, answer] {
            QWidget* question = QApplication::activeModalWidget();
            if (question == nullptr || question == outer || !question->isVisible()) {
                QTimer::singleShot(5, [answer] {
                    if (*answer)
                        (*answer)();
                });
                return;
            }
            MsgError("Archiv nicht erreichbar", 0, true);
            uitest::Child<QPushButton>(question, "ESCBtn")->click();
            *answer = nullptr; // breaks the cycle
        };
        QTimer::singleShot(0, [answer] { (*answer)(); });
        EXPECT_FALSE(platform::AskQuestion("Weiter ?"));
        afterQuestion = Window().isVisible() && Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        static_cast<QDialog*>(outer)->reject();
    });
    form.exec();
    EXPECT_TRUE(afterQuestion);
    EXPECT_FALSE(Window().windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    Click();
}

TEST_F(MessageWindowTest, PlacementFollowsTheSettings)
{
    StartWith("FehlerAnzeige_X=20\r\nFehlerAnzeige_Y=0\r\nFehlerAnzeige_X1=40\r\nFehlerAnzeige_X2=50\r\n");
    // Read when the module starts, the missing key written then, before any message; a later
    // change of the file is not seen.
    EXPECT_NE(ReadSettings().find("Fehlermeldezeit=2000\r\n"), std::string::npos);
    IniWriteInteger("Programm", "FehlerAnzeige_X", 300);
    MsgError("links");
    EXPECT_EQ(Window().pos(), QPoint(20, 142));
    MsgInfo("Platz 2", false, 2);
    EXPECT_EQ(Window().pos(), QPoint(50, 142));
    MsgError("Platz 1", 1);
    EXPECT_EQ(Window().pos(), QPoint(40, 142));
    MsgError("bleibt", 7);
    EXPECT_EQ(Window().pos(), QPoint(40, 142));
}

// A place kept from a larger screen, or beyond this one, shows the whole window on this screen,
// as near to that place as it goes; so does a text longer than the designed window holds.
TEST_F(MessageWindowTest, TheWindowIsAlwaysWhollyOnTheScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const int w = screen.width();
    const int h = screen.height();
    std::string lang;
    for (int i = 1; i <= 12; ++i)
        lang += "Zeile " + std::to_string(i) + "<BR>";
    std::string pfad = "/mnt/archiv";
    for (int i = 0; i < 12; ++i)
        pfad += "/Unterordner" + std::to_string(i);
    struct Case {
        std::string Settings;
        int Position;
        std::string Text;
        int Left; // -1: as far right as the window goes
        int Top;  // -1: as far down as it goes
    } cases[] = {
        {"FehlerAnzeige_X=" + std::to_string(w + 500), 0, "rechts daneben", -1, 142},
        {"FehlerAnzeige_X=" + std::to_string(w - 200), 0, "zu weit rechts", -1, 142},
        {"FehlerAnzeige_X=20\r\nFehlerAnzeige_Y=" + std::to_string(h + 300), 0, "darunter", 20, -1},
        {"FehlerAnzeige_X=-900\r\nFehlerAnzeige_Y=-50", 0, "links darüber", 0, 0},
        {"FehlerAnzeige_X=20\r\nFehlerAnzeige_Y=30\r\nFehlerAnzeige_X1=" + std::to_string(w * 3), 1, "Platz 1", -1, 30},
        {"FehlerAnzeige_X=20\r\nFehlerAnzeige_Y=" + std::to_string(h - 200), 0, "Nicht archiviert:<BR>" + lang, 20, -1},
        {"FehlerAnzeige_X=20", 0, pfad + " Auftrag ORD4711", 20, 142},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Settings + " " + c.Text);
        StartWith(c.Settings + "\r\n");
        MsgError(c.Text, c.Position);
        const QRect frame = Window().frameGeometry();
        EXPECT_TRUE(screen.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x"
                                            << frame.height();
        EXPECT_EQ(frame.left(), c.Left < 0 ? screen.right() + 1 - frame.width() : c.Left);
        EXPECT_EQ(frame.top(), c.Top < 0 ? screen.bottom() + 1 - frame.height() : c.Top);
        // The whole text: the label holds every line, and no line is wider than it.
        const auto* label = uitest::Child<QLabel>(&Window(), "MsgLabel");
        EXPECT_EQ(frame.width(), 739);
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        EXPECT_LE(label->fontMetrics().boundingRect(QRect(0, 0, label->width(), 100000),
                      Qt::TextWordWrap, label->text()).width(),
            label->width());
        EXPECT_EQ(QString(label->text()).remove(QChar(0x200B)),
            QString::fromStdString(platform::StringReplace(c.Text, "<BR>", "\n", platform::rfReplaceAll)));
        Window().hide();
    }
}

TEST_F(MessageWindowTest, AfterTheEndingMessageNothingIsShownOrLogged)
{
    StartWith("");
    MsgProgramEnding();
    EXPECT_TRUE(platform::ProgramEnding());
    EXPECT_EQ(Shown(), QStringLiteral("Programm wird beendet"));
    EXPECT_EQ(Header(), QStringLiteral(" H i n w e i s "));
    EXPECT_FALSE(Window().Timer1().isActive());
    MsgError("zu spät");
    MsgInfo("zu spät");
    MsgHide();
    // Code below the windows that asks the service directly is silenced as well.
    platform::ShowMessageWindow(TPromptKind::ErrorMessage, "zu spät");
    EXPECT_EQ(Shown(), QStringLiteral("Programm wird beendet"));
    EXPECT_TRUE(Window().isVisible());
    EXPECT_EQ(LogText().find("zu spät"), std::string::npos);
}

// Where a window goes beside another: below, above, right, left, the first the screen holds;
// where none does it stays, on the screen.
TEST(MessagePlace, BesideAnObstacleWhereTheScreenHoldsIt)
{
    const QRect area(0, 0, 1024, 768);
    const QRect message(142, 298, 739, 171);
    const struct {
        QRect Obstacle;
        QPoint Expected;
    } cases[] = {
        {QRect(0, 0, 100, 100), QPoint(142, 298)}, // no overlap: stays
        {QRect(274, 307, 476, 154), QPoint(142, 468)}, // below
        {QRect(274, 450, 476, 300), QPoint(142, 272)}, // above
        {QRect(100, 60, 150, 700), QPoint(257, 298)}, // right
        {QRect(800, 60, 200, 700), QPoint(54, 298)}, // left
        {QRect(10, 60, 1000, 690), QPoint(142, 298)}, // no room: stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Obstacle.y());
        EXPECT_EQ(PlaceBeside(message, c.Obstacle, area).topLeft(), c.Expected);
    }
    EXPECT_EQ(PlaceBeside(QRect(900, 700, 739, 171), QRect(0, 0, 10, 10), area).topLeft(), QPoint(285, 597));
}

TEST(MessageOperations, ReachTheScriptedServiceUntilTheProgramEnds)
{
    testsupport::Prompts()
        .ExpectMessage(TPromptKind::ErrorMessage, "kaputt")
        .ExpectMessage(TPromptKind::InfoMessage, "gut")
        .ExpectMessage(TPromptKind::EndingMessage, "Programm wird beendet");
    MsgError("kaputt", 0, true);
    MsgInfo("gut", false, 1);
    MsgProgramEnding();
    MsgError("nicht mehr");
    MsgHide();
    platform::SetProgramEnding(false);
    const auto& history = testsupport::Prompts().History();
    ASSERT_EQ(history.size(), 3u);
    EXPECT_TRUE(history[0].Stay);
    EXPECT_EQ(history[1].Position, 1);
    EXPECT_EQ(testsupport::Prompts().HideCount(), 0);
}

} // namespace
