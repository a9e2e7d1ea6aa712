// The maintenance commands of the running station ("DB Check && Pack", "Datensicherung") with
// the screens that hold the data module's tables: the operator goes on where they were.
#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/core/uDMPRV.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uPRVStart.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Progress.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/DBControls.h"
#include "tests/app/core/StationDemoFixture.h"

using namespace prv;

namespace {

class Wartung : public apptest::TStationDemo {
protected:
    // The station started with the demo orders DEMO-1 and DEMO-2, the administrator logged in.
    void Starten()
    {
        FStation.Start();
        FPakey1 = DemoAuftrag(Dm(), "DEMO-1");
        FPakey2 = DemoAuftrag(Dm(), "DEMO-2");
        TFoHardware& hw = *FStation.Hardware();
        hw.Paramdelay = hw.Startdelay = hw.Resetdelay = 0;
        ASSERT_TRUE(PasswortSetzen(TPasswort::Admin, "chef"));
        Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
        ASSERT_TRUE(BerechtigungPruefen("Admin"));
        OrdnerWahlHook = [this](const std::string&, const std::string&) { return FSicherung; };
        // Shown, as the operator sees it: the testing screen asks about an unaccepted shot only
        // while its button is in sight.
        Main().resize(1024, 768);
        Main().show();
    }

    void TearDown() override
    {
        OrdnerWahlHook = nullptr;
        TStationDemo::TearDown();
    }

    TDMPRV& Dm() const { return *FStation.Daten(); }
    TFoMain& Main() const { return *FStation.MainWindow(); }
    TFRPruefen& Pruefen() const { return *FStation.Pruefen(); }

    void Packen()
    {
        Prompts().ExpectContaining(platform::TPromptKind::InfoMessage, "DB Check & Pack beendet<BR>");
        Main().RunCommand(TMainCommand::DBCheckPack);
    }
    void Sichern()
    {
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
        Prompts().ExpectContaining(platform::TPromptKind::InfoMessage, "Datensicherung beendet:<BR>");
        Main().RunCommand(TMainCommand::Datensicherung);
    }

    // The names of the data module's tables that are open.
    std::vector<std::string> OffeneTabellen() const
    {
        TDMPRV& dm = Dm();
        std::vector<std::string> namen;
        for (quill::TQuillTable* t : {&dm.PA_, &dm.PP_, &dm.LV, &dm.TR, &dm.ZG, &dm.EX, &dm.KF, &dm.Fo, &dm.ppmerk_,
                 &dm.PaMerk_, &dm.PA_Zuendungen, &dm.PA_Messwerte, &dm.frei_zuendungen, &dm.frei_messwerte,
                 &dm.frei_merkmale, &dm.USCAR_Messwerte, &dm.USCAR_Merkmale})
            if (t->Active())
                namen.push_back(t->Name());
        return namen;
    }

    std::string Feld(const char* name) const
    {
        return C<platform::TDBEdit>(&Pruefen(), name)->text().toStdString();
    }

    TPRVStation FStation;
    std::int32_t FPakey1 = 0;
    std::int32_t FPakey2 = 0;
    std::string FSicherung = Root() + "/Sicherung";
};

} // namespace

// With an order active on the testing screen, "DB Check && Pack" leaves the screen and enters
// it again: the order's fields are back, its buttons work, and another order can be picked; so
// also when no order was active.
TEST_F(Wartung, AfterThePackTheOperatorMeasuresFiresAndPicksAnotherOrder)
{
    Starten();
    Main().RunCommand(TMainCommand::Messen);
    ASSERT_EQ(Main().HostedFrame(), &Pruefen());
    auto* auswahl = C<QComboBox>(&Pruefen(), "SelectAuftrag");

    // No order active: afterwards the list still takes one.
    Packen();
    ASSERT_EQ(Main().HostedFrame(), &Pruefen());
    ASSERT_GE(auswahl->findText("DEMO-1"), 0);
    auswahl->setCurrentIndex(auswahl->findText("DEMO-1"));
    emit auswahl->activated(auswahl->currentIndex());
    ASSERT_EQ(AktPakey, FPakey1);

    Packen();
    EXPECT_EQ(Main().HostedFrame(), &Pruefen());
    EXPECT_EQ(Main().PanelCaption(), "[Messen Auftrag]");
    EXPECT_EQ(AktPakey, FPakey1);
    EXPECT_EQ(auswahl->currentText(), "DEMO-1");
    EXPECT_EQ(Feld("DBGeraeteTyp"), "PRV450");

    // The order field hands the focus to "messen": it compares its text with the order's.
    QFocusEvent weg(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(auswahl->lineEdit(), &weg);
    EXPECT_EQ(AktPakey, FPakey1);
    Pruefen().TimerTimer();
    ASSERT_TRUE(C<QPushButton>(&Pruefen(), "RMessenBtn")->isEnabled());
    C<QPushButton>(&Pruefen(), "RMessenBtn")->click();
    EXPECT_EQ(C<QLineEdit>(&Pruefen(), "Rvor")->text(), "2,500 Ω");

    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
             "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);
    C<QPushButton>(&Pruefen(), "zuendenBtn")->click();
    ASSERT_TRUE(Pruefen().PruefSchuss);

    // A shot not yet accepted would go with the screen: the operator is asked, and "no" keeps
    // it and the screen as they are.
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", false);
    Main().RunCommand(TMainCommand::DBCheckPack);
    EXPECT_EQ(Main().HostedFrame(), &Pruefen());
    ASSERT_TRUE(C<QPushButton>(&Pruefen(), "uebernehmenBtn")->isEnabled());
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    C<QPushButton>(&Pruefen(), "uebernehmenBtn")->click();
    Dm().OpenAuftragQueries(FPakey1);
    EXPECT_EQ(Dm().QPa.FieldByName("AnzahlGeprueft").AsInteger(), 1);

    Packen();
    auswahl->setCurrentIndex(auswahl->findText("DEMO-2"));
    emit auswahl->activated(auswahl->currentIndex());
    EXPECT_EQ(AktPakey, FPakey2);
    EXPECT_EQ(Dm().PA_.FieldByName("PruefauftragsID").AsString(), "DEMO-2");
    EXPECT_EQ(C<QLineEdit>(&Pruefen(), "EdSchussnr")->text(), "1");
}

// Every screen that works on the data module is entered again after the pack and after the
// backup, with the same tables open as before.
TEST_F(Wartung, EveryScreenIsBackWithItsTablesAfterPackAndBackup)
{
    Starten();
    using B = TMainCommand;
    const auto befehl = [this](B b) { return [this, b] { Main().RunCommand(b); }; };
    const struct {
        const char* Name;
        std::function<void()> Oeffnen;
    } screens[] = {
        {"Messen", [&] {
             Main().RunCommand(B::Messen);
             Pruefen().AuftragWaehlen("DEMO-1");
         }},
        {"Prüfaufträge", befehl(B::Pruefauftraege)},
        {"Prüfpläne", befehl(B::Pruefplaene)},
        {"Kennfelder", befehl(B::Kennfelder)},
        {"Formelsammlung", befehl(B::Formelsammlung)},
        {"Ladungsverstärker", befehl(B::Ladungsverstaerker)},
        {"Transientenrecorder", befehl(B::Transientenrecorder)},
        {"Zündgeräte", befehl(B::Zuendgeraet)},
        {"Externe Quellen", befehl(B::ExterneQuelle)},
        {"freie Auswertung", befehl(B::AuswertenFrei)},
        {"USCAR Auswertung", befehl(B::AuswertenUSCAR)},
        {"Auswertung Auftrag", [] { AuswertungsAufrufe.Auftrag("DEMO-1"); }},
    };
    // The evaluation loads its order a moment after it is entered.
    const auto geladen = [] {
        return FrAuswertenAuftrag == nullptr || !FrAuswertenAuftrag->isVisible()
            || hwtest::SpinUntil([] { return FrAuswertenAuftrag->GeladenerAuftrag() == "DEMO-1"; });
    };
    for (const auto& screen : screens) {
        for (const bool packen : {true, false}) {
            SCOPED_TRACE(std::string(screen.Name) + (packen ? ": pack" : ": backup"));
            // Only the screen's own tables are open.
            Dm().CloseAllTables();
            screen.Oeffnen();
            ASSERT_TRUE(geladen());
            QWidget* gehostet = Main().HostedFrame();
            ASSERT_NE(gehostet, nullptr);
            const std::string caption = Main().PanelCaption();
            const std::vector<std::string> offen = OffeneTabellen();
            EXPECT_FALSE(offen.empty());
            if (packen)
                Packen();
            else
                Sichern();
            EXPECT_EQ(Main().HostedFrame(), gehostet);
            EXPECT_TRUE(gehostet->isVisible());
            EXPECT_EQ(Main().PanelCaption(), caption);
            EXPECT_EQ(OffeneTabellen(), offen);
            EXPECT_TRUE(geladen()) << "the evaluation loads the order it had";
            Main().leaveframe();
        }
    }
    EXPECT_TRUE(platform::DirectoryExists(FSicherung + "/DEMO1"));
}

// The progress window of a maintenance lets the window work: every command given then waits for
// the maintenance. Another screen, a second maintenance, the end and closing the window are
// refused with the reason; the maintenance ends as it would have, the screen the operator had is
// back, and the operator is still logged in.
TEST_F(Wartung, CommandsGivenWhileAMaintenanceRunsWaitForIt)
{
    Starten();
    // An end that went through would ask for no backup folder.
    FStation.Hardware()->DatensichernbeiProgrammende = false;
    using B = TMainCommand;
    const auto befehl = [this](B b) { return [this, b] { Main().RunCommand(b); }; };
    const struct {
        const char* Name;
        std::function<void()> Aktion;
    } befehle[] = {
        {"Prüfaufträge", befehl(B::Pruefauftraege)},
        {"Messen", befehl(B::Messen)},
        {"Prüfpläne", befehl(B::Pruefplaene)},
        {"Datensicherung", befehl(B::Datensicherung)},
        {"DB Check && Pack", befehl(B::DBCheckPack)},
        {"Archivierung", befehl(B::Archivierung)},
        {"Schussdaten-Cache löschen", befehl(B::SchussCacheLoeschen)},
        {"Ende", [this] { C<QToolButton>(&Main(), "ExitButton")->click(); }},
        {"window closed", [this] { EXPECT_FALSE(Main().close()); }},
    };
    for (const bool packen : {true, false}) {
        SCOPED_TRACE(packen ? "pack" : "backup");
        Main().RunCommand(B::Pruefplaene);
        QWidget* const gehostet = Main().HostedFrame();
        ASSERT_NE(gehostet, nullptr);
        if (!packen)
            Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datensicherung läuft");
        for (std::size_t i = 0; i < std::size(befehle); ++i)
            Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, WartungLaeuftText);
        if (packen)
            Prompts().ExpectContaining(platform::TPromptKind::InfoMessage, "DB Check & Pack beendet<BR>");
        else
            Prompts().ExpectContaining(platform::TPromptKind::InfoMessage, "Datensicherung beendet:<BR>");

        // The commands come while the progress window stands.
        bool gegeben = false;
        bool fertig = false;
        std::function<void()> waehrendDerWartung = [&] {
            if (fertig || gegeben)
                return;
            if (vxlib::ProgressForm() == nullptr) {
                QTimer::singleShot(0, &Main(), waehrendDerWartung);
                return;
            }
            gegeben = true;
            for (const auto& b : befehle) {
                SCOPED_TRACE(b.Name);
                b.Aktion();
                EXPECT_EQ(Main().HostedFrame(), nullptr);
            }
        };
        QTimer::singleShot(0, &Main(), waehrendDerWartung);
        Main().RunCommand(packen ? B::DBCheckPack : B::Datensicherung);
        fertig = true;
        Prompts().VerifyAndClear();
        ASSERT_TRUE(gegeben);

        EXPECT_EQ(Main().HostedFrame(), gehostet);
        EXPECT_EQ(Main().PanelCaption(), "[Prüfpläne]");
        EXPECT_TRUE(vxlib::HasRight({"Admin"})) << "not logged off";
        EXPECT_FALSE(platform::ProgramEnding());
        EXPECT_TRUE(Main().isVisible());
        Main().leaveframe();
    }
    // Once the maintenance has ended, the commands do what they do.
    Main().RunCommand(B::Pruefauftraege);
    EXPECT_EQ(Main().PanelCaption(), "[Prüfaufträge]");
}

// An export lets the window's events through while it writes: a maintenance, another screen or
// the end given meanwhile waits for it, from the order list and from the order's evaluation, so
// the tables it reads stay open and the screen stays until the export is done.
TEST_F(Wartung, CommandsGivenWhileAnExportRunsWaitForIt)
{
    Starten();
    const std::string exportOrdner = Root() + "/Export";
    ASSERT_TRUE(platform::ForceDirectories(exportOrdner));
    using B = TMainCommand;
    const std::pair<B, const char*> befehle[]
        = {{B::DBCheckPack, "pack"}, {B::Datensicherung, "backup"}, {B::Pruefplaene, "plans"}, {B::Messen, "testing"}};
    for (const auto& [befehl, name] : befehle) {
        SCOPED_TRACE(name);
        Main().RunCommand(B::Pruefauftraege);
        QWidget* const gehostet = Main().HostedFrame();
        ASSERT_NE(gehostet, nullptr);
        bool gegeben = false;
        OrdnerWahlHook = [&](const std::string& titel, const std::string&) {
            EXPECT_EQ(titel, "Pfad für Datenexport") << "no maintenance asks for its folder";
            // Given once the export lets the events through.
            QTimer::singleShot(0, &Main(), [&] {
                gegeben = true;
                Main().RunCommand(befehl);
                EXPECT_EQ(Main().HostedFrame(), gehostet);
                EXPECT_FALSE(OffeneTabellen().empty());
            });
            return exportOrdner;
        };
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
        for (int i = 0; i < 5; ++i)
            Prompts().ExpectContaining(platform::TPromptKind::Question, "Wizard starten", platform::mrNo);
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
        Dm().ExportAuftrag(FPakey1);
        Prompts().VerifyAndClear();
        EXPECT_TRUE(gegeben);
        EXPECT_EQ(Main().HostedFrame(), gehostet);
        Main().leaveframe();
    }
    OrdnerWahlHook = nullptr;
}

// The evaluation's print lets the window's events through while it opens the order's queries: a
// maintenance, another screen or the end given meanwhile waits for it, so the report reads the
// order's queries open, on the screen it was started from.
TEST_F(Wartung, CommandsGivenWhileTheEvaluationPrintsWaitForIt)
{
    Starten();
    AuswertungsAufrufe.Auftrag("DEMO-1");
    ASSERT_TRUE(hwtest::SpinUntil([] { return FrAuswertenAuftrag->GeladenerAuftrag() == "DEMO-1"; }));
    QWidget* const gehostet = Main().HostedFrame();
    using B = TMainCommand;
    const std::pair<B, const char*> befehle[]
        = {{B::DBCheckPack, "pack"}, {B::Datensicherung, "backup"}, {B::Pruefplaene, "plans"}, {B::Messen, "testing"}};
    for (const auto& [befehl, name] : befehle) {
        SCOPED_TRACE(name);
        bool gegeben = false;
        bool gewaehlt = false;
        FrAuswertenAuftrag->ReportWahl = [&](const std::string&, const std::string&, const std::string&) {
            gewaehlt = true;
            EXPECT_TRUE(gegeben);
            EXPECT_EQ(Main().HostedFrame(), gehostet);
            for (const platform::TDataSet* q : {&Dm().QPa, &Dm().QPazuendungen, &Dm().QPamesswerte, &Dm().QPaMerk})
                EXPECT_TRUE(q->Active());
            return std::string();
        };
        // Given once the print lets the events through.
        QTimer::singleShot(0, &Main(), [&, befehl = befehl] {
            gegeben = true;
            Main().RunCommand(befehl);
        });
        FrAuswertenAuftrag->PrintAuftragBtnClick();
        EXPECT_TRUE(gewaehlt);
        EXPECT_EQ(Main().HostedFrame(), gehostet);
    }
    FrAuswertenAuftrag->ReportWahl = nullptr;
}
