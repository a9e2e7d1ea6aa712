#include "app/core/uFoMain.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_fr4.h"
#include "platform/report/ReportDesigner.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "support/TempDir.h"
#include "tests/app/core/StationFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::TPromptKind;
using testsupport::Prompts;

namespace {

// A screen that records when it opens and leaves.
class TRecordingFrame : public TPRVFrame {
public:
    TRecordingFrame(std::string name, std::string captionPath, std::vector<std::string>& log)
        : FName(std::move(name))
        , FCaptionPath(std::move(captionPath))
        , FLog(log)
    {
        setObjectName(QString::fromStdString(FName));
        auto* layout = new QVBoxLayout(this);
        Edit = new QLineEdit(this);
        layout->addWidget(Edit);
    }

    void Anzeigen()
    {
        MainShowframe(this, FCaptionPath);
        FLog.push_back("open " + FName); // the tables open after the old screen has left
    }
    void Verlassen() override
    {
        FLog.push_back("leave " + FName);
        hide();
    }
    void Wiederanzeigen() override { Anzeigen(); }
    bool VerlassenVorbereiten() override
    {
        ++Gefragt;
        return Geklaert;
    }
    bool MussBleiben() override
    {
        ++BleibenGefragt;
        return Bleibt;
    }

    QLineEdit* Edit;
    bool Geklaert = true; // the screen's rows are settled when it is asked
    int Gefragt = 0;
    bool Bleibt = false; // an operation runs on the screen
    int BleibenGefragt = 0;

private:
    std::string FName;
    std::string FCaptionPath;
    std::vector<std::string>& FLog;
};

class MainWindow : public apptest::TStationTest {
protected:
    void SetUp() override
    {
        StartStation("AdminPasswort=" + apptest::SchnellerHash("admin") + "\r\n");
        Window = std::make_unique<TFoMain>();
    }
    void TearDown() override
    {
        Window.reset();
        apptest::TStationTest::TearDown();
    }

    std::unique_ptr<TFoMain> Window;
    std::vector<std::string> Log;
};

} // namespace

TEST_F(MainWindow, ShowsTheStationTitleAndItsControls)
{
    EXPECT_EQ(Window->objectName(), QStringLiteral("FoMain"));
    EXPECT_EQ(FoMain, Window.get());
    EXPECT_EQ(Window->windowTitle().toStdString(), vxlib::ProductInfo);
    EXPECT_GE(Window->minimumWidth(), 1024);
    EXPECT_GE(Window->minimumHeight(), 768);
    for (const char* name : {"JvToolBar1", "Mainpanel", "Systembar", "GeraeteEinstellungen", "Pruefplaene",
             "ToolButton1", "ToolButton3", "ToolButton4", "ToolButton5", "ToolButton13", "SystemBtn",
             "ToolButton16", "ExitButton", "geraeteMenu", "systemmenu", "ReportMenu"})
        EXPECT_NE(Window->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    // Screens of other parts of the station stay disabled until they are bound.
    EXPECT_FALSE(Window->CommandEnabled(TMainCommand::Messen));
    EXPECT_FALSE(Window->CommandEnabled(TMainCommand::Archivierung));
    EXPECT_TRUE(Window->CommandEnabled(TMainCommand::Passwortverwaltung));
    EXPECT_TRUE(Window->CommandEnabled(TMainCommand::SchussCacheLoeschen));
}

TEST_F(MainWindow, HostsOneScreenAtATime)
{
    TRecordingFrame messen("FRPruefen", "A&b/C", Log);
    TRecordingFrame plaene("FrPruefplaene", "Prüfpläne", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    Window->SetCommand(TMainCommand::Pruefplaene, [&] { plaene.Anzeigen(); }, &plaene);
    EXPECT_TRUE(Window->CommandEnabled(TMainCommand::Messen));
    vxlib::RightsList().SetText("Admin=1");

    Window->CommandAction(TMainCommand::Messen)->trigger();
    EXPECT_EQ(Window->HostedFrame(), &messen);
    EXPECT_EQ(messen.parentWidget(), Window->findChild<QWidget*>("MainpanelClient"));
    EXPECT_EQ(Window->PanelCaption(), "[Ab][C]");

    // The hosted screen is neither left nor opened again.
    Window->RunCommand(TMainCommand::Messen);
    EXPECT_EQ(Log, (std::vector<std::string> {"open FRPruefen"}));

    // The old screen leaves before the new one opens, a pause of 100 ms between.
    QElapsedTimer clock;
    clock.start();
    Window->RunCommand(TMainCommand::Pruefplaene);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_EQ(Log, (std::vector<std::string> {"open FRPruefen", "leave FRPruefen", "open FrPruefplaene"}));
    EXPECT_EQ(messen.parentWidget(), nullptr);
    EXPECT_FALSE(messen.isVisible());
    EXPECT_EQ(Window->PanelCaption(), "[Prüfpläne]");

    // "abmelden": no screen, no rights; the next command asks for a password again.
    Window->findChild<QAbstractButton*>("ToolButton13")->click();
    EXPECT_EQ(Log.back(), "leave FrPruefplaene");
    EXPECT_EQ(Window->HostedFrame(), nullptr);
    EXPECT_EQ(Window->PanelCaption(), "");
    EXPECT_TRUE(vxlib::RightsList().Empty());
    Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Berechtigung.");
    Window->RunCommand(TMainCommand::Messen);
    EXPECT_EQ(Window->HostedFrame(), nullptr);
    EXPECT_EQ(Log.size(), 4u);
}

TEST_F(MainWindow, CommandsAskForTheirLevel)
{
    const TMainCommand guarded[] = {TMainCommand::Zuendbereich, TMainCommand::DBCheckPack,
        TMainCommand::Datensicherung, TMainCommand::MessgeraeteReset, TMainCommand::FreieAuswahl,
        TMainCommand::Messen, TMainCommand::Pruefplaene, TMainCommand::Einstellungen};
    std::vector<TMainCommand> ran;
    for (TMainCommand c : guarded)
        Window->SetCommand(c, [&ran, c] { ran.push_back(c); });
    int afterSettings = 0;
    Window->AfterEinstellungen = [&] { ++afterSettings; };

    const struct {
        const char* Rights;
        std::vector<TMainCommand> Granted;
    } cases[] = {
        {"Messen=1", {TMainCommand::Datensicherung, TMainCommand::MessgeraeteReset, TMainCommand::Messen}},
        // "Freie Auswahl" opens the report templates as "Reports bearbeiten" does.
        {"Planen=1", {TMainCommand::Datensicherung, TMainCommand::MessgeraeteReset, TMainCommand::FreieAuswahl,
                         TMainCommand::Pruefplaene}},
        {"Loeschen=1", {TMainCommand::Datensicherung, TMainCommand::MessgeraeteReset}},
        {"Admin=1", {std::begin(guarded), std::end(guarded)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Rights);
        ran.clear();
        afterSettings = 0;
        for (TMainCommand command : guarded) {
            vxlib::RightsList().SetText(c.Rights);
            if (std::find(c.Granted.begin(), c.Granted.end(), command) == c.Granted.end()) {
                Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
                Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Berechtigung.");
            }
            Window->RunCommand(command);
            Prompts().VerifyAndClear();
        }
        EXPECT_EQ(ran, c.Granted);
        EXPECT_EQ(afterSettings, 1); // also when the level was refused
    }
}

// A template setting without ".fr3" (as the settings spell them: $Reportspath\PRV_PA) opens the
// template that printing reads, and a new one is saved under the name printing reads.
TEST_F(MainWindow, ReportItemsEditTheTemplateThatPrintingReads)
{
    vxlib::RightsList().SetText("Planen=1");
    const std::string vorlage = "<PrvReport version=\"1\"><Page/></PrvReport>\n";
    platform::SaveFileBytes(vxlib::ReportsPath + "/prv_pa.FR3", vorlage);
    const std::string vorherPA = StdReportPruefauftrag;
    const std::string vorherListe = StdReportPaListe;
    StdReportPruefauftrag = "$Reportspath\\PRV_PA";
    StdReportPaListe = vxlib::ReportsPath + "/PRV_PAListe";

    std::string text = "(kein Editor)";
    QTimer::singleShot(0, [&text] {
        if (auto* designer = qobject_cast<platform::TReportDesigner*>(QApplication::activeModalWidget())) {
            text = designer->Text();
            designer->close();
        }
    });
    Window->RunCommand(TMainCommand::RepAuftrag);
    EXPECT_EQ(text, vorlage);

    bool gespeichert = false;
    QTimer::singleShot(0, [&gespeichert] {
        if (auto* designer = qobject_cast<platform::TReportDesigner*>(QApplication::activeModalWidget())) {
            gespeichert = designer->Save();
            designer->close();
        }
    });
    Window->RunCommand(TMainCommand::RepAuftragsliste);
    EXPECT_TRUE(gespeichert);
    EXPECT_TRUE(platform::FileExists(vxlib::ReportsPath + "/PRV_PAListe.fr3"));
    EXPECT_FALSE(platform::FileExists(vxlib::ReportsPath + "/PRV_PAListe"));

    StdReportPruefauftrag = vorherPA;
    StdReportPaListe = vorherListe;
    delete vxlib::Fr4;
}

// The maintenance commands close the data module's tables: the hosted screen is left for them
// and entered again afterwards, also when one fails; one that does not begin (a cancelled
// folder choice) leaves the screen alone, and so does a "no" to discarding an unaccepted shot.
TEST_F(MainWindow, MaintenanceLeavesTheScreenAndEntersItAgain)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    vxlib::RightsList().SetText("Admin=1");
    bool verwerfen = true;
    Window->ConfirmDiscardSchuss = [&] {
        Log.push_back("discard?");
        return verwerfen;
    };
    const struct {
        TMainCommand Befehl;
        bool LaesstSelbst; // the operation leaves the screen itself once it begins
        bool Wirft;
        bool Verwerfen;
        std::vector<std::string> Erwartet;
    } faelle[] = {
        {TMainCommand::DBCheckPack, true, false, true,
            {"discard?", "leave FRPruefen", "run (hosted: none)", "open FRPruefen"}},
        {TMainCommand::Datensicherung, true, false, true,
            {"discard?", "leave FRPruefen", "run (hosted: none)", "open FRPruefen"}},
        {TMainCommand::Datensicherung, false, false, true, {"discard?", "run (hosted: FRPruefen)"}},
        {TMainCommand::Archivierung, false, false, true,
            {"discard?", "leave FRPruefen", "run (hosted: none)", "open FRPruefen"}},
        {TMainCommand::DBCheckPack, true, true, true,
            {"discard?", "leave FRPruefen", "run (hosted: none)", "open FRPruefen"}},
        {TMainCommand::DBCheckPack, true, false, false, {"discard?"}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(static_cast<int>(fall.Befehl));
        Window->RunCommand(TMainCommand::Messen);
        Log.clear();
        verwerfen = fall.Verwerfen;
        Window->SetCommand(fall.Befehl, [&] {
            if (fall.LaesstSelbst)
                MainLeaveframe();
            Log.push_back(std::string("run (hosted: ")
                + (Window->HostedFrame() != nullptr ? Window->HostedFrame()->objectName().toStdString() : "none") + ")");
            if (fall.Wirft)
                throw platform::EDatabaseError("kaputt");
        });
        if (fall.Wirft)
            Prompts().ExpectMessageBox("kaputt", platform::mrOk);
        Window->RunCommand(fall.Befehl);
        EXPECT_EQ(Log, fall.Erwartet);
        EXPECT_EQ(Window->HostedFrame(), &messen);
        EXPECT_EQ(Window->PanelCaption(), "[Messen Auftrag]");
    }
}

// The password management is greyed whenever the System menu drops down without the
// administrator in the rights list (no password is asked for that), and the command itself still
// asks for the level.
TEST_F(MainWindow, PasswordManagementIsOfferedToTheAdministratorOnly)
{
    auto* menu = Window->findChild<QMenu*>("systemmenu");
    QAction* item = Window->CommandAction(TMainCommand::Passwortverwaltung);
    for (const char* rechte : {"", "Loeschen=1", "Messen=1\nPlanen=1"}) {
        vxlib::RightsList().SetText(rechte);
        emit menu->aboutToShow();
        EXPECT_FALSE(item->isEnabled()) << rechte;
    }

    Prompts().ExpectInputCancelled(apptest::PasswortPrompt);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Berechtigung.");
    Window->RunCommand(TMainCommand::Passwortverwaltung);
    Prompts().VerifyAndClear();

    QString shown;
    uitest::WhenModal([&shown](QWidget* modal) {
        shown = modal->objectName();
        static_cast<QDialog*>(modal)->reject();
    });
    Prompts().ExpectInput(apptest::PasswortPrompt, "admin");
    Window->RunCommand(TMainCommand::Passwortverwaltung);
    EXPECT_EQ(shown, QStringLiteral("FoPasswortaendern"));
    EXPECT_TRUE(vxlib::HasRight({"Admin"}));
    emit menu->aboutToShow();
    EXPECT_TRUE(item->isEnabled());

    Window->Abmelden();
    emit menu->aboutToShow();
    EXPECT_FALSE(item->isEnabled());
}

TEST_F(MainWindow, EndingWaitsForTheOperatorToDiscardAShot)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    vxlib::RightsList().SetText("Admin=1");
    Window->RunCommand(TMainCommand::Messen);
    Window->show();
    bool discard = false;
    int asked = 0;
    int freeDataDeleted = 0;
    Window->ConfirmDiscardSchuss = [&] {
        ++asked;
        return discard;
    };
    Window->OnBeenden = [&] { ++freeDataDeleted; };

    Window->findChild<QAbstractButton*>("ExitButton")->click();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(platform::ProgramEnding());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Window->HostedFrame(), &messen);
    // Device waits still wait.
    QElapsedTimer clock;
    clock.start();
    vxlib::DelayMs(50);
    EXPECT_GE(clock.elapsed(), 50);
    // Closing the window by other means asks too.
    EXPECT_FALSE(Window->close());
    EXPECT_EQ(asked, 2);

    discard = true;
    Window->Beenden();
    EXPECT_TRUE(platform::ProgramEnding());
    EXPECT_EQ(Window->HostedFrame(), nullptr);
    EXPECT_EQ(Log.back(), "leave FRPruefen");
    EXPECT_EQ(freeDataDeleted, 1);
    EXPECT_FALSE(Window->isVisible());
}

// A screen whose changed row could not be stored stays, whatever would leave it; once its rows are
// settled, the command goes on.
TEST_F(MainWindow, AScreenWhoseRowCannotBeStoredStays)
{
    TRecordingFrame stammdaten("FrStammdaten", "Stammdaten", Log);
    TRecordingFrame plaene("FrPruefplaene", "Prüfpläne", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { stammdaten.Anzeigen(); }, &stammdaten);
    Window->SetCommand(TMainCommand::Pruefplaene, [&] { plaene.Anzeigen(); }, &plaene);
    Window->SetCommand(TMainCommand::DBCheckPack, [&] { Log.push_back("pack"); });
    vxlib::RightsList().SetText("Admin=1");
    Window->show();
    Window->RunCommand(TMainCommand::Messen);
    stammdaten.Geklaert = false;
    const std::vector<std::pair<const char*, std::function<void()>>> wege {
        {"another screen", [&] { Window->RunCommand(TMainCommand::Pruefplaene); }},
        {"maintenance", [&] { Window->RunCommand(TMainCommand::DBCheckPack); }},
        {"abmelden", [&] { Window->Abmelden(); }},
        {"end", [&] { Window->Beenden(); }},
        {"window closed", [&] { EXPECT_FALSE(Window->close()); }},
    };
    for (const auto& [weg, verlassen] : wege) {
        SCOPED_TRACE(weg);
        Log.clear();
        stammdaten.Gefragt = 0;
        verlassen();
        EXPECT_EQ(stammdaten.Gefragt, 1);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(Window->HostedFrame(), &stammdaten);
        EXPECT_FALSE(platform::ProgramEnding());
        EXPECT_TRUE(Window->isVisible());
    }
    stammdaten.Geklaert = true;
    Log.clear();
    Window->RunCommand(TMainCommand::Pruefplaene);
    EXPECT_EQ(Log, (std::vector<std::string> {"leave FrStammdaten", "open FrPruefplaene"}));
}

// A screen that must stay (a shot is being fired on it) is left by no command: every command
// that would leave it is refused before a password, the discard question or the screen's rows are
// asked for; the commands that leave it in place still run.
TEST_F(MainWindow, AScreenThatMustStayIsLeftByNoCommand)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    TRecordingFrame andere("FrAndere", "Andere", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    const TMainCommand screens[] = {TMainCommand::Transientenrecorder, TMainCommand::Zuendgeraet,
        TMainCommand::Ladungsverstaerker, TMainCommand::ExterneQuelle, TMainCommand::Kennfelder,
        TMainCommand::Formelsammlung, TMainCommand::Pruefplaene, TMainCommand::Pruefauftraege,
        TMainCommand::AuswertenFrei, TMainCommand::AuswertenUSCAR};
    const TMainCommand wartung[] = {TMainCommand::Datensicherung, TMainCommand::DBCheckPack,
        TMainCommand::Archivierung};
    const auto name = [](TMainCommand c) { return "run " + std::to_string(static_cast<int>(c)); };
    for (TMainCommand c : screens)
        Window->SetCommand(c, [&] { andere.Anzeigen(); }, &andere);
    for (TMainCommand c : wartung)
        Window->SetCommand(c, [&, c] { Log.push_back(name(c)); });
    Window->SetCommand(TMainCommand::SchussCacheLoeschen,
        [&] { Log.push_back(name(TMainCommand::SchussCacheLoeschen)); });
    int discard = 0;
    Window->ConfirmDiscardSchuss = [&] {
        ++discard;
        return true;
    };
    vxlib::RightsList().SetText("Admin=1");
    Window->show();
    Window->RunCommand(TMainCommand::Messen);
    messen.Bleibt = true;
    // Without rights, any level would be asked for with a password.
    vxlib::RightsList().SetText("Messen=1");

    std::vector<std::pair<std::string, std::function<void()>>> wege;
    for (TMainCommand c : screens)
        wege.emplace_back("screen " + name(c), [this, c] { Window->RunCommand(c); });
    for (TMainCommand c : wartung)
        wege.emplace_back("maintenance " + name(c), [this, c] { Window->RunCommand(c); });
    wege.emplace_back("abmelden", [this] { Window->findChild<QAbstractButton*>("ToolButton13")->click(); });
    wege.emplace_back("Ende", [this] { Window->findChild<QAbstractButton*>("ExitButton")->click(); });
    wege.emplace_back("window closed", [this] { EXPECT_FALSE(Window->close()); });
    for (const auto& [weg, befehl] : wege) {
        SCOPED_TRACE(weg);
        Log.clear();
        messen.BleibenGefragt = 0;
        befehl();
        EXPECT_EQ(messen.BleibenGefragt, 1);
        EXPECT_TRUE(Log.empty());
        EXPECT_EQ(Window->HostedFrame(), &messen);
        EXPECT_EQ(Window->PanelCaption(), "[Messen Auftrag]");
        EXPECT_FALSE(platform::ProgramEnding());
        EXPECT_TRUE(Window->isVisible());
    }
    EXPECT_EQ(discard, 0);
    EXPECT_EQ(messen.Gefragt, 0);
    EXPECT_FALSE(vxlib::RightsList().Empty()) << "not logged off";

    // A command that leaves the screen where it is runs.
    Log.clear();
    Window->RunCommand(TMainCommand::SchussCacheLoeschen);
    EXPECT_EQ(Log, (std::vector<std::string> {name(TMainCommand::SchussCacheLoeschen)}));

    // Once the operation is over, the screen is left as before.
    messen.Bleibt = false;
    Log.clear();
    Window->RunCommand(TMainCommand::Pruefauftraege);
    EXPECT_EQ(Log, (std::vector<std::string> {"leave FRPruefen", "open FrAndere"}));
    EXPECT_EQ(discard, 1);
}

// Entering a screen waits with message processing (the pause after leaving the old one, a
// maintenance entering the screen again): what the operator clicks meanwhile neither enters a
// second screen nor the same one twice, and "abmelden" is done once the screen is in. The panel
// holds one screen at a time, and every screen entered is left.
TEST_F(MainWindow, WhatComesDuringAScreenChangeLeavesOneScreen)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    TRecordingFrame plaene("FrPruefplaene", "Prüfpläne", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    Window->SetCommand(TMainCommand::Pruefplaene, [&] { plaene.Anzeigen(); }, &plaene);
    Window->SetCommand(TMainCommand::DBCheckPack, [&] {
        MainLeaveframe();
        Log.push_back("pack");
    });
    Window->show();
    QWidget* panel = Window->findChild<QWidget*>("MainpanelClient");
    const auto messenAnzeigen = [&] { Window->CommandAction(TMainCommand::Messen)->trigger(); };
    const struct {
        const char* Was;
        bool MessenVorher; // the testing screen is hosted before
        std::function<void()> Laeuft;
        std::function<void()> Dazwischen;
        std::vector<std::string> Erwartet;
        QWidget* Gezeigt;
    } faelle[] = {
        {"another screen's command", false, messenAnzeigen,
            [&] { Window->CommandAction(TMainCommand::Pruefplaene)->trigger(); }, {"open FRPruefen"}, &messen},
        {"the same command again", false, messenAnzeigen, messenAnzeigen, {"open FRPruefen"}, &messen},
        {"abmelden", false, messenAnzeigen, [&] { Window->findChild<QAbstractButton*>("ToolButton13")->click(); },
            {"open FRPruefen", "leave FRPruefen"}, nullptr},
        // A screen entered by a button of its own, which passes no command.
        {"a screen entered from another", false, messenAnzeigen, [&] { plaene.Anzeigen(); },
            {"open FrPruefplaene", "leave FrPruefplaene", "open FRPruefen"}, &messen},
        {"another screen's command while a maintenance enters the screen again", true,
            [&] { Window->RunCommand(TMainCommand::DBCheckPack); },
            [&] { Window->CommandAction(TMainCommand::Pruefplaene)->trigger(); },
            {"leave FRPruefen", "pack", "open FRPruefen"}, &messen},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Was);
        Window->leaveframe();
        vxlib::RightsList().SetText("Admin=1");
        if (fall.MessenVorher)
            Window->RunCommand(TMainCommand::Messen);
        Log.clear();
        {
            const uitest::TImWarten klick(fall.Dazwischen);
            fall.Laeuft();
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(Log, fall.Erwartet);
        EXPECT_EQ(Window->HostedFrame(), fall.Gezeigt);
        const QList<QWidget*> imPanel = panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        EXPECT_EQ(imPanel, fall.Gezeigt != nullptr ? QList<QWidget*> {fall.Gezeigt} : QList<QWidget*> {});
        EXPECT_EQ(vxlib::RightsList().Empty(), fall.Gezeigt == nullptr);
    }
}

// " Ende" runs once: a second " Ende", a screen's command or a close of the window during its wait
// is refused, so the free evaluation's data are emptied and the ports closed once, and no screen
// is entered after the last one has left.
TEST_F(MainWindow, TheExitRunsOnceWhateverComesDuringItsWait)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    TRecordingFrame plaene("FrPruefplaene", "Prüfpläne", Log);
    Window->SetCommand(TMainCommand::Messen, [&] { messen.Anzeigen(); }, &messen);
    Window->SetCommand(TMainCommand::Pruefplaene, [&] { plaene.Anzeigen(); }, &plaene);
    vxlib::RightsList().SetText("Admin=1");
    Window->show();
    Window->RunCommand(TMainCommand::Messen);
    int beendet = 0;
    int geschlossen = 0;
    Window->OnBeenden = [&] { ++beendet; };
    Window->OnClose = [&] { ++geschlossen; };
    Log.clear();
    {
        const uitest::TImWarten klick([&] {
            Window->findChild<QAbstractButton*>("ExitButton")->click();
            Window->CommandAction(TMainCommand::Pruefplaene)->trigger();
            Window->close();
        });
        Window->findChild<QAbstractButton*>("ExitButton")->click();
    }
    EXPECT_EQ(beendet, 1);
    EXPECT_EQ(geschlossen, 1);
    EXPECT_EQ(Log, (std::vector<std::string> {"leave FRPruefen"}));
    EXPECT_EQ(Window->HostedFrame(), nullptr);
    EXPECT_EQ(plaene.parentWidget(), nullptr);
    EXPECT_FALSE(Window->isVisible());
}

TEST_F(MainWindow, LowerCaseDSwitchesTheDebugModeOnlyOutsideTextFields)
{
    TRecordingFrame messen("FRPruefen", "Messen Auftrag", Log);
    auto* text = new QPlainTextEdit(&messen);
    auto* zahl = new QDoubleSpinBox(&messen);
    auto* liste = new QComboBox(&messen);
    liste->setEditable(true);
    // A master-data grid: typing into a cell starts to edit it.
    QStandardItemModel zellen(2, 2);
    auto* grid = new QTableView(&messen);
    grid->setModel(&zellen);
    grid->setCurrentIndex(zellen.index(0, 1));
    auto* knopf = new QPushButton(QStringLiteral("OK"), &messen);
    for (QWidget* w : std::initializer_list<QWidget*> {text, zahl, liste, grid, knopf})
        messen.layout()->addWidget(w);
    Window->Showframe(&messen, "Messen Auftrag");
    Window->show();
    QApplication::setActiveWindow(Window.get());
    const bool before = vxlib::DebugMode;

    for (QWidget* feld : std::initializer_list<QWidget*> {messen.Edit, text, zahl, liste, grid}) {
        SCOPED_TRACE(feld->metaObject()->className());
        feld->setFocus();
        ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == feld; }));
        uitest::PressKey(feld, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
        EXPECT_EQ(vxlib::DebugMode, before);
    }
    EXPECT_EQ(messen.Edit->text(), QStringLiteral("d")) << "the letter is typed";

    // Elsewhere the lower-case letter switches, the upper-case one does not.
    knopf->setFocus();
    ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == knopf; }));
    uitest::PressKey(knopf, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    EXPECT_EQ(vxlib::DebugMode, !before);
    uitest::PressKey(knopf, Qt::Key_D, Qt::ShiftModifier, QStringLiteral("D"));
    EXPECT_EQ(vxlib::DebugMode, !before);
    uitest::PressKey(knopf, Qt::Key_D, Qt::NoModifier, QStringLiteral("d"));
    EXPECT_EQ(vxlib::DebugMode, before);
    vxlib::DebugMode = before;
    Window->leaveframe();
}

TEST_F(MainWindow, StatusLineShowsTheLastText)
{
    MainStatusanzeige("Daten werden geladen");
    EXPECT_EQ(Window->StatusText(), "Daten werden geladen");
    MainStatusanzeige("");
    EXPECT_EQ(Window->StatusText(), "");
}

// The lock keys as the keyboard's lights report them; no lights, no panel.
TEST_F(MainWindow, KeyStatusFollowsTheKeyboardsLights)
{
    const std::string leds = Root() + "/leds";
    for (const auto& [name, hell] : {std::pair {"input3::capslock", "1\n"}, {"input3::numlock", "0\n"},
             {"mmc0::", "1\n"}, {"input4::capslock", "0\n"}}) {
        ASSERT_TRUE(platform::ForceDirectories(leds + "/" + name));
        ASSERT_TRUE(testsupport::WriteFileBytes(leds + "/" + name + "/brightness", hell));
    }
    ASSERT_TRUE(platform::ForceDirectories(leds + "/input3::scrolllock")); // no brightness to read
    const TSperrtasten tasten = SperrtastenLesen(leds);
    EXPECT_TRUE(tasten.Gemeldet);
    EXPECT_TRUE(tasten.Caps);
    EXPECT_FALSE(tasten.Num);
    EXPECT_FALSE(tasten.Scroll);
    EXPECT_FALSE(SperrtastenLesen(Root() + "/keine").Gemeldet);
}

// Fullscreen shows the window maximised; otherwise it takes the screen sizes of the settings,
// within its minimum and the work area, centred.
TEST_F(MainWindow, WindowFollowsFullscreenAndTheScreenSizes)
{
    const QRect flaeche(0, 0, 1600, 1000);
    const QSize minimum(1024, 768);
    const struct {
        int Breite, Hoehe;
        QRect Rechteck;
    } cases[] = {
        {1280, 900, QRect(160, 50, 1280, 900)},
        {2000, 1200, QRect(0, 0, 1600, 1000)},
        {800, 600, QRect(288, 116, 1024, 768)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FensterRechteck(flaeche, c.Breite, c.Hoehe, minimum), c.Rechteck) << c.Breite;
    EXPECT_EQ(FensterRechteck(QRect(0, 0, 1024, 740), 1024, 740, QSize(1024, 740)), QRect(0, 0, 1024, 740));

    vxlib::FullScreen = false;
    Window->Zeigen();
    EXPECT_FALSE(Window->isMaximized());
    const QRect verfuegbar = Window->screen()->availableGeometry();
    EXPECT_LE(Window->width(), verfuegbar.width());
    EXPECT_LE(Window->height(), verfuegbar.height());
    vxlib::FullScreen = true;
    vxlib::ScreenWidthMax = 640; // only for the window that is not maximised
    vxlib::ScreenHeightMax = 480;
    Window->Zeigen();
    EXPECT_TRUE(Window->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(Window->geometry(), verfuegbar);
}

// Only a click on the bar itself shows the about box, not one on a control of the bar that
// passes it on (a greyed button), nor one anywhere else.
TEST_F(MainWindow, AboutBoxOnlyFromTheBarItself)
{
    Window->resize(1024, 768);
    Window->show();
    auto* bar = Window->findChild<QWidget*>("JvToolBar1");
    auto* button = Window->findChild<QToolButton*>("ToolButton3"); // "Messen", unbound: greyed
    ASSERT_FALSE(button->isEnabled());
    int shown = 0;
    auto press = [](QWidget* w, QPoint at) {
        QMouseEvent e(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    auto expectAbout = [&shown] {
        uitest::WhenModal([&shown](QWidget* modal) {
            ++shown;
            static_cast<QDialog*>(modal)->reject();
        });
    };
    press(button, QPoint(5, 5));
    press(Window->findChild<QWidget*>("MainpanelClient"), QPoint(20, 20));
    QApplication::processEvents();
    EXPECT_EQ(shown, 0);

    expectAbout();
    QPoint gap(-1, -1);
    for (int y = 0; y < bar->height() && gap.x() < 0; ++y)
        for (int x = 0; x < bar->width() && gap.x() < 0; ++x)
            if (bar->childAt(x, y) == nullptr)
                gap = QPoint(x, y);
    ASSERT_GE(gap.x(), 0) << "no free place on the bar";
    press(bar, gap);
    EXPECT_EQ(shown, 1);
}

// The platform's entry for mouse input, as a window system delivers it.
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
    Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);

namespace {

// Under X11 the main window hears of no leave while a mouse button is held on it (the press
// that drops a menu down grabs the pointer); the offscreen platform reports one. This filter
// gives the main window the X11 behaviour.
class TKeinVerlassenBeiGedrueckterTaste : public QObject {
protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        return event->type() == QEvent::Leave && QGuiApplication::mouseButtons() != Qt::NoButton;
    }
};

} // namespace

TEST_F(MainWindow, DropDownButtonIsDrawnUpAfterItsCommandsDialog)
{
    int dialogs = 0;
    Window->SetCommand(TMainCommand::Zuendbereich, [&] {
        QDialog dialog(Window.get());
        uitest::WhenModal([&dialogs](QWidget* modal) {
            ++dialogs;
            static_cast<QDialog*>(modal)->reject();
        });
        dialog.exec();
    });
    vxlib::RightsList().SetText("Admin=1");
    Window->show();
    QApplication::processEvents();
    TKeinVerlassenBeiGedrueckterTaste keinVerlassen;
    Window->windowHandle()->installEventFilter(&keinVerlassen);
    auto* button = Window->findChild<QToolButton*>("SystemBtn");
    int zeit = 0;
    const auto maus = [&zeit](QWidget* widget, QPoint global, Qt::MouseButtons state, Qt::MouseButton taste,
                          QEvent::Type type) {
        QWindow* fenster = widget->window()->windowHandle();
        qt_handleMouseEvent(fenster, fenster->mapFromGlobal(global), global, state, taste, type, Qt::NoModifier, ++zeit);
        QApplication::processEvents();
    };

    const QPoint aufKnopf = button->mapToGlobal(button->rect().center());
    QCursor::setPos(aufKnopf);
    QApplication::processEvents();
    ASSERT_TRUE(button->underMouse());
    // Pressing the button drops its menu down; the operator moves to "Zündbereich einstellen"
    // and clicks it: the command's dialog comes and goes.
    bool gewaehlt = false;
    QTimer::singleShot(100, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        const QPoint eintrag = menu->mapToGlobal(menu->actionGeometry(Window->CommandAction(TMainCommand::Zuendbereich)).center());
        QCursor::setPos(eintrag);
        maus(menu, eintrag, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        maus(menu, eintrag, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
        gewaehlt = true;
    });
    maus(button, aufKnopf, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
    ASSERT_TRUE(uitest::SpinUntil([&] { return gewaehlt && QApplication::activePopupWidget() == nullptr; }));
    uitest::Spin(50);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(button->isDown());
    EXPECT_FALSE(button->underMouse()) << "the button is still drawn under the mouse";
}
