#include "app/core/uPRVStart.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sys/stat.h>

#include "app/core/uDMPRV.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uFrStammdaten.h"
#include "app/core/uPRVSchema.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "lib/KNGDBControls.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "platform/ui/Led.h"
#include "platform/sys/FileHandle.h"
#include "platform/sys/FileSystem.h"
#include "tests/platform/ui/GuiDriver.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/app/core/HardwareFixture.h"
#include "tests/app/core/StationDemoFixture.h"
#include "tests/app/core/StationFixture.h"
#include "tests/support/Watchdog.h"

using namespace prv;

namespace {

class StationStart : public apptest::TStationStart { };

} // namespace

TEST_F(StationStart, SplashNamesEachStepWhileTheFormsAndDevicesStart)
{
    TPRVStation station;
    TPRVStation::InitModules();
    vxlib::ShowStartup();
    station.CreateForms();
    EXPECT_EQ(SplashActivity(), "Formulare erstellen");
    ASSERT_NE(station.MainWindow(), nullptr);
    EXPECT_EQ(FoMain, station.MainWindow());
    EXPECT_EQ(DMPRV, station.Daten());
    EXPECT_EQ(FoHardware, station.Hardware());
    EXPECT_EQ(FRPruefen, station.Pruefen());
    EXPECT_NE(FoPasswortaendern, nullptr);
    EXPECT_NE(FoZuendeinrichten, nullptr);
    EXPECT_TRUE(station.MainWindow()->CommandEnabled(TMainCommand::Zuendbereich));
    EXPECT_TRUE(station.MainWindow()->CommandEnabled(TMainCommand::MessgeraeteReset));
    EXPECT_TRUE(station.MainWindow()->CommandEnabled(TMainCommand::AuswertenFrei));
    EXPECT_TRUE(station.MainWindow()->CommandEnabled(TMainCommand::AuswertenUSCAR));
    for (TMainCommand c : {TMainCommand::Messen, TMainCommand::Ladungsverstaerker, TMainCommand::Transientenrecorder,
             TMainCommand::Zuendgeraet, TMainCommand::ExterneQuelle, TMainCommand::Datensicherung,
             TMainCommand::DBCheckPack})
        EXPECT_TRUE(station.MainWindow()->CommandEnabled(c)) << static_cast<int>(c);
    EXPECT_FALSE(station.Hardware()->RecorderBereit) << "the devices start after every form exists";
    station.StartDevices();
    EXPECT_EQ(SplashActivity(), "Messgeräte werden initialisiert");
    EXPECT_TRUE(station.Hardware()->RecorderBereit);
    EXPECT_TRUE(station.Hardware()->ZGBereit);
    vxlib::CloseStartup();
    EXPECT_EQ(SplashActivity(), "<none>");
}

TEST_F(StationStart, LeavesTheMainWindowReadyAndFreesItsFormsAtTheEnd)
{
    {
        TPRVStation station;
        station.Start();
        EXPECT_EQ(vxlib::StartupForm(), nullptr);
        EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("PRV 450 - Zünderprüfung"));
        EXPECT_FALSE(station.MainWindow()->isVisible());
        EXPECT_EQ(station.MainWindow()->HostedFrame(), nullptr);
        EXPECT_FALSE(station.Pruefen()->isVisible());
        EXPECT_EQ(station.Pruefen()->parent(), nullptr) << "screens are created unparented";
        EXPECT_EQ(FrAuswertenAuftrag, station.AuswertungAuftrag());
        EXPECT_FALSE(station.AuswertungAuftrag()->isVisible());
        EXPECT_TRUE(station.Pruefen()->Daten().AuswertungOeffnen) << "the testing screen opens the evaluation";
    }
    EXPECT_EQ(FoMain, nullptr);
    EXPECT_EQ(DMPRV, nullptr);
    EXPECT_EQ(FoHardware, nullptr);
    EXPECT_EQ(FRPruefen, nullptr);
    EXPECT_EQ(FrAuswertenAuftrag, nullptr);
    EXPECT_EQ(FoPasswortaendern, nullptr);
    EXPECT_EQ(FoZuendeinrichten, nullptr);
}

TEST_F(StationStart, RefusesToStartWithoutItsDatabase)
{
    platform::DeleteFile(vxlib::DataPath + "/PRV450.qdb");
    TPRVStation station;
    EXPECT_THROW(station.Start(), EDatenbankFehler);
    EXPECT_EQ(vxlib::StartupForm(), nullptr) << "the splash is closed";
    EXPECT_EQ(DMPRV, nullptr);
    EXPECT_EQ(FoHardware, nullptr) << "nothing after the data module is created";
}

// An input whose calibration cannot scale its samples (an input range of 0 makes the factor
// infinite) is named, and the station does not start.
TEST_F(StationStart, RefusesToStartWithACalibrationThatCannotScale)
{
    const struct {
        const char* Sektion;
        const char* Schluessel;
        const char* Wert;
        const char* Vorgabe; // the built-in value, set again afterwards
    } faelle[] = {
        {"Transient.P1", "ADCSense", "0", "8"},
        {"Transient.Ext2_MB01", "ADCSense", "0,000", "4"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Sektion);
        vxlib::IniWriteString(fall.Sektion, fall.Schluessel, fall.Wert);
        TPRVStation station;
        try {
            station.Start();
            ADD_FAILURE() << "started";
        } catch (const platform::Exception& e) {
            const std::string text = e.what();
            const std::string anfang = "Unzulässige Kalibrierung in den Einstellungen:<BR>" + std::string(fall.Sektion) + ": ";
            EXPECT_EQ(text.rfind(anfang, 0), 0u) << text;
            EXPECT_NE(text.find("ADCSense 0, ADCGain 1, "), std::string::npos) << text;
            EXPECT_NE(text.find("ergeben keine endliche Skalierung"), std::string::npos) << text;
            EXPECT_EQ(text.find("<BR>", anfang.size()), std::string::npos) << "only the one entry: " << text;
        }
        ASSERT_NE(station.Hardware(), nullptr);
        EXPECT_FALSE(station.Hardware()->RecorderBereit) << "no device was started";
        vxlib::IniWriteString(fall.Sektion, fall.Schluessel, fall.Vorgabe);
    }
    TPRVStation station;
    EXPECT_NO_THROW(station.Start());
}

// A negative pause of the amplifiers would be waited as some 49 days in the middle of a shot:
// the station names it and does not start.
TEST_F(StationStart, RefusesToStartWithANegativePause)
{
    for (const char* schluessel : {"Resetdelay", "Paramdelay", "Startdelay"}) {
        SCOPED_TRACE(schluessel);
        vxlib::IniWriteString("Ladungsverstaerker", schluessel, "-5");
        TPRVStation station;
        try {
            station.Start();
            ADD_FAILURE() << "started";
        } catch (const platform::Exception& e) {
            EXPECT_EQ(std::string(e.what()),
                "Unzulässige Einstellungen:<BR>Ladungsverstaerker: " + std::string(schluessel) + " -5 ist negativ");
        }
        ASSERT_NE(station.Hardware(), nullptr);
        EXPECT_FALSE(station.Hardware()->RecorderBereit) << "no device was started";
        vxlib::IniWriteString("Ladungsverstaerker", schluessel, "0");
    }
    TPRVStation station;
    EXPECT_NO_THROW(station.Start());
}

// The event loop runs until the main window closes: a window still up (the device form, as in
// debug mode) does not keep the program running; instruments the device reset no longer finds
// end the running loop with exit code 1 after their message.
TEST_F(StationStart, TheEventLoopEndsWithTheMainWindowOrWhenTheDevicesEndTheProgram)
{
    struct TCase {
        const char* Situation;
        std::function<void(TPRVStation&)> Action;
        int ExitCode;
        bool Beendet;
    };
    const TCase cases[] = {
        {"the main window closes while the device form is up",
            [](TPRVStation& station) {
                station.Hardware()->show();
                station.MainWindow()->close();
            },
            0, false},
        {"the device reset finds no instrument",
            [this](TPRVStation& station) {
                station.Hardware()->Recorder.HS3_SN12 = 1;
                station.Hardware()->Recorder.HS3_SN34 = 2;
                Prompts().ExpectMessage(platform::TPromptKind::EndingMessage, "Programm wird beendet");
                station.MainWindow()->RunCommand(TMainCommand::MessgeraeteReset);
            },
            1, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Situation);
        platform::SetProgramEnding(false);
        TPRVStation station;
        station.Start();
        ASSERT_FALSE(station.Beendet());
        station.Hardware()->DatensichernbeiProgrammende = false;
        station.MainWindow()->show();
        QTimer aktion;
        aktion.setSingleShot(true);
        QObject::connect(&aktion, &QTimer::timeout, [&] { c.Action(station); });
        aktion.start(0);
        // A loop that would not end on its own is ended here, with a code of its own.
        QTimer wache;
        wache.setSingleShot(true);
        QObject::connect(&wache, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        wache.start(hwtest::Patience);
        EXPECT_EQ(QApplication::exec(), c.ExitCode);
        EXPECT_EQ(station.Beendet(), c.Beendet);
        station.Hardware()->hide();
    }
    platform::SetProgramEnding(false);
}

namespace {

class StationDemo : public apptest::TStationDemo {
protected:
    // The demo order made and picked on the testing screen of the started station (the
    // amplifiers without pauses); its key.
    std::int32_t PruefenOeffnen(TPRVStation& station)
    {
        const std::int32_t pakey = DemoAuftrag(*station.Daten());
        station.Hardware()->Paramdelay = station.Hardware()->Startdelay = station.Hardware()->Resetdelay = 0;
        EXPECT_TRUE(PasswortSetzen(TPasswort::Admin, "chef"));
        Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
        station.MainWindow()->RunCommand(TMainCommand::Messen);
        station.Pruefen()->AuftragWaehlen("DEMO-1");
        EXPECT_EQ(AktPakey, pakey);
        station.Pruefen()->TimerTimer();
        return pakey;
    }

    struct TBefehl {
        const char* Name;
        std::function<void()> Aktion;
    };
    // The main window's commands that put another screen in the testing screen's place, and
    // "abmelden".
    static std::vector<TBefehl> AndereBildschirme(TFoMain& main)
    {
        const auto befehl = [&main](TMainCommand c) { return [&main, c] { main.RunCommand(c); }; };
        return {{"Prüfaufträge", befehl(TMainCommand::Pruefauftraege)},
            {"Prüfpläne", befehl(TMainCommand::Pruefplaene)}, {"Auswerten frei", befehl(TMainCommand::AuswertenFrei)},
            {"Auswerten USCAR", befehl(TMainCommand::AuswertenUSCAR)},
            {"Stammdaten", befehl(TMainCommand::Ladungsverstaerker)},
            {"abmelden", [&main] { C<QToolButton>(&main, "ToolButton13")->click(); }}};
    }

    // Every command that would leave the testing screen, take the ports and the recorder from
    // the ignition device or close the tables: it waits while the device works.
    static std::vector<TBefehl> WartendeBefehle(TFoMain& main, TFRPruefen& pruefen, TFoHardware& hw)
    {
        std::vector<TBefehl> befehle = AndereBildschirme(main);
        befehle.insert(befehle.end(), {
            {"Datensicherung", [&main] { main.RunCommand(TMainCommand::Datensicherung); }},
            {"DB Check && Pack", [&main] { main.RunCommand(TMainCommand::DBCheckPack); }},
            {"Archivierung", [&main] { main.RunCommand(TMainCommand::Archivierung); }},
            {"Messgeräte-Reset", [&main] { main.RunCommand(TMainCommand::MessgeraeteReset); }},
            {"Ende", [&main] { C<QToolButton>(&main, "ExitButton")->click(); }},
            {"window closed", [&main] { EXPECT_FALSE(main.close()); }},
            {"auswerten", [&pruefen] { pruefen.auswertenBtnClick(); }},
            {"LV 1 Open", [&hw] { C<QPushButton>(&hw, "opencom1")->click(); }},
            {"KLD Close", [&hw] { C<QPushButton>(&hw, "closecom3")->click(); }},
            {"device form closed", [&hw] { EXPECT_FALSE(hw.close()); }},
        });
        return befehle;
    }

    // Gives the commands once `laeuft` holds while `operation` runs on the testing screen (the
    // waits for the devices let them in): each leaves the screen, the ports, the login and the
    // window as they are. `dabei` looks at the screen at that moment.
    void BefehleWaehrend(TPRVStation& station, const std::vector<TBefehl>& befehle,
        const std::function<bool()>& laeuft, const std::function<void()>& operation,
        const std::function<void()>& dabei = {})
    {
        TFoMain& main = *station.MainWindow();
        TFRPruefen& pruefen = *station.Pruefen();
        TFoHardware& hw = *station.Hardware();
        bool gegeben = false;
        std::function<void()> waehrend;
        // Goes first: a look still pending when the operation ends goes with it.
        QObject wache;
        waehrend = [&] {
            if (!laeuft()) {
                QTimer::singleShot(0, &wache, waehrend);
                return;
            }
            gegeben = true;
            if (dabei)
                dabei();
            for (const TBefehl& befehl : befehle) {
                SCOPED_TRACE(befehl.Name);
                befehl.Aktion();
                EXPECT_EQ(main.HostedFrame(), &pruefen);
                EXPECT_TRUE(hw.ZGCom.Connected() && hw.LV1Com.Connected());
            }
        };
        QTimer::singleShot(0, &wache, waehrend);
        operation();
        Prompts().VerifyAndClear();
        ASSERT_TRUE(gegeben);
        EXPECT_EQ(main.HostedFrame(), &pruefen);
        EXPECT_TRUE(vxlib::HasRight({"Admin"})) << "not logged off";
        EXPECT_FALSE(platform::ProgramEnding());
        EXPECT_TRUE(main.isVisible());
    }

    // The next igniter fired: its shot waits on the screen.
    void Feuern(TFRPruefen& pruefen)
    {
        for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
                 "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
            Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);
        pruefen.zuendenBtnClick();
        ASSERT_TRUE(pruefen.PruefSchuss);
    }
};

} // namespace

TEST_F(StationDemo, AnOperatorSetsThePasswordsMeasuresFiresAndStoresAShot)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = DemoAuftrag(dm);
    TFoHardware& hw = *station.Hardware();
    hw.Paramdelay = hw.Startdelay = hw.Resetdelay = 0;
    TFoMain& main = *station.MainWindow();
    TFRPruefen& pruefen = *station.Pruefen();
    Bildschirmfoto(main, "hauptfenster");
    Bildschirmfoto(hw, "geraeteformular");

    // A fresh station: "Messen" first has the passwords set, then asks for one.
    Prompts().ExpectNote(
        "Für diese Station sind noch keine Passwörter festgelegt.<BR>Bitte legen Sie die Passwörter jetzt fest.");
    uitest::WhenModal([](QWidget* modal) {
        for (const auto& [edit, text] : std::vector<std::pair<const char*, const char*>> {{"EditAdmin", "chef"},
                 {"EditAdminWdh", "chef"}, {"Editloeschen", "weg"}, {"EditloeschenWdh", "weg"}})
            apptest::Tippen(C<QLineEdit>(modal, edit), text);
        C<QPushButton>(modal, "JvBitBtn1")->click();
    });
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Die neuen Passwörter sind gespeichert.");
    Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
    main.RunCommand(TMainCommand::Messen);
    ASSERT_EQ(main.HostedFrame(), &pruefen);
    for (const char* key : {"AdminPasswort", "LoeschenPasswort"}) {
        const std::string stored = platform::TMemIniFile(SettingsFile()).ReadString("PROGRAMM", key, "");
        EXPECT_EQ(stored.rfind("PBKDF2-SHA256$", 0), 0u) << key << ": " << stored;
    }

    // The demo order is offered; picking it activates it on the devices.
    auto* auswahl = C<QComboBox>(&pruefen, "SelectAuftrag");
    ASSERT_GE(auswahl->findText("DEMO-1"), 0);
    Sent("zg");
    Sent("lv1");
    pruefen.AuftragWaehlen("DEMO-1");
    ASSERT_EQ(AktPakey, pakey);
    EXPECT_TRUE(std::regex_match(Sent("zg"), std::regex("S0000\\d{2};S0000\\d{2};"))) << "switches sent twice";
    std::string lv1;
    EXPECT_TRUE(hwtest::SpinUntil([&] {
        lv1 += Sent("lv1");
        return std::regex_search(lv1, std::regex("TC1:LP3:TS[^:]*:SC[^:\\\\]*"));
    })) << lv1;
    pruefen.TimerTimer();
    ASSERT_TRUE(C<QPushButton>(&pruefen, "zuendenBtn")->isEnabled());

    pruefen.MessenR();
    EXPECT_EQ(C<QLineEdit>(&pruefen, "Rvor")->text(), "2,500 Ω");

    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
             "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);
    pruefen.zuendenBtnClick();
    ASSERT_TRUE(pruefen.PruefSchuss);
    EXPECT_TRUE(pruefen.Gezuendet);
    Bildschirmfoto(main, "pruefen_nach_schuss");

    C<QLineEdit>(&pruefen, "EdKennung")->setText("Z-001");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();

    // The shot row, its curve files and the order's snapshots.
    const std::string ordner = vxlib::DataPath + "/DEMO1";
    for (const char* datei : {"Schuss_0001_K1.csv", "Schuss_0001_K3.csv", "Schuss_0001_K4.csv", "Zuendungen.ini",
             "Auftrag.ini", "Merkmale.ini"})
        EXPECT_TRUE(platform::FileExists(ordner + "/" + datei)) << datei;
    EXPECT_FALSE(platform::FileExists(ordner + "/Schuss_0001_K2.csv")) << "amplifier 2 is off";
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(dm.QPa.FieldByName("AnzahlGeprueft").AsInteger(), 1);
    EXPECT_EQ(dm.QPa.FieldByName("ErstePruefung").AsFloat(), dm.QPa.FieldByName("LetztePruefung").AsFloat());
    EXPECT_GT(dm.QPa.FieldByName("ErstePruefung").AsFloat(), 0);
    ASSERT_EQ(Zeilen(dm.QPazuendungen), 1);
    dm.QPazuendungen.First();
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Schuss").AsInteger(), 1);
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Kennung").AsString(), "Z-001");
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Gezuendet").AsInteger(), 1);
    EXPECT_DOUBLE_EQ(dm.QPazuendungen.FieldByName("R_vorher").AsFloat(), 2.5);
    EXPECT_EQ(Zeilen(dm.QPamesswerte), 3) << "one value for each characteristic of the plan";
    for (dm.QPamesswerte.First(); !dm.QPamesswerte.Eof(); dm.QPamesswerte.Next()) {
        EXPECT_EQ(dm.QPamesswerte.FieldByName("Valid").AsInteger(), 1);
        EXPECT_EQ(dm.QPamesswerte.FieldByName("Kennung").AsString(), "Z-001");
    }
    EXPECT_EQ(C<QLineEdit>(&pruefen, "EdSchussnr")->text(), "2");

    // The running station refuses a second start on the machine.
    platform::TFileHandle zweiter;
    ASSERT_TRUE(zweiter.Open(InstanceLock(), platform::TFileAccess::ReadWrite,
        platform::TFileShare::ReadWrite, platform::TFileCreation::OpenAlways));
    EXPECT_FALSE(zweiter.LockFile(true));
}

TEST_F(StationDemo, AnExportedAmplifierRowIsTheNextNewRowsDefault)
{
    TPRVStation station;
    station.Start();
    ASSERT_TRUE(PasswortSetzen(TPasswort::Admin, "chef"));
    Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
    station.MainWindow()->RunCommand(TMainCommand::Ladungsverstaerker);
    TFrLadungsverstaerker& screen = *station.Ladungsverstaerker();
    ASSERT_EQ(station.MainWindow()->HostedFrame(), &screen);
    platform::TDataSet& lv = station.Daten()->LV;
    ASSERT_TRUE(lv.Locate("Title", platform::Variant("Druck 250 bar"), {}));
    screen.Navigator().Click(vxlib::nbExport);
    screen.Navigator().Click(vxlib::nbInsert);
    ASSERT_EQ(lv.State(), platform::dsInsert);
    EXPECT_EQ(lv.FieldByName("Title").AsString(), "");
    EXPECT_EQ(lv.FieldByName("TC").AsInteger(), 1);
    EXPECT_EQ(lv.FieldByName("LP").AsInteger(), 3);
    EXPECT_DOUBLE_EQ(lv.FieldByName("TS").AsFloat(), 2.5);
    EXPECT_DOUBLE_EQ(lv.FieldByName("SC").AsFloat(), 250.0);
    EXPECT_EQ(lv.FieldByName("MU").AsString(), "bar");
    lv.Cancel();
}

// The keys that follow "+", copy or edit in a screen with a grid go into the row's cell, from
// wherever the keyboard was before: here the tool bar's "Stammdaten" button, where its menu
// leaves it. A "d" there is a letter, not the debug switch, and a blank does not open the menu.
TEST_F(StationDemo, KeysAfterANewCopiedOrEditedRowGoIntoItsCell)
{
    TPRVStation station;
    station.Start();
    ASSERT_TRUE(PasswortSetzen(TPasswort::Admin, "chef"));
    Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
    TFoMain& main = *station.MainWindow();
    main.show();
    QApplication::setActiveWindow(&main);
    auto* stammdaten = C<QToolButton>(&main, "GeraeteEinstellungen");
    struct TFall {
        TMainCommand Befehl;
        vxlib::TKNGNavBtns Knopf;
        const char* Feld;
    };
    const auto tippen = [&](const TFall& f) {
        main.RunCommand(f.Befehl);
        QWidget* screen = main.HostedFrame();
        ASSERT_NE(screen, nullptr);
        SCOPED_TRACE(screen->objectName().toStdString());
        auto* navigator = screen->findChild<vxlib::TKNGDBNavigator*>();
        auto* grid = screen->findChild<platform::TDBGrid*>();
        ASSERT_TRUE(navigator != nullptr && grid != nullptr);
        platform::TDataSet& tabelle = *navigator->DataSource()->DataSet();
        if (tabelle.State() != platform::dsBrowse)
            tabelle.Cancel();
        stammdaten->setFocus();
        ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == stammdaten; }));
        vxlib::DebugMode = false;

        navigator->Button(f.Knopf).click();
        ASSERT_NE(tabelle.State(), platform::dsBrowse);
        uitest::TypeKeys(&main, QStringLiteral("Neu"));
        QWidget* editor = QApplication::focusWidget();
        ASSERT_TRUE(editor != nullptr && grid->Table()->isAncestorOf(editor))
            << "the keys went to " << (editor != nullptr ? editor->metaObject()->className() : "nothing");
        uitest::TypeKeys(&main, QStringLiteral(" d"));
        EXPECT_FALSE(vxlib::DebugMode);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        uitest::PressKey(editor, Qt::Key_Return);
        uitest::Spin(10);
        EXPECT_EQ(tabelle.FieldByName(f.Feld).AsString(), "Neu d");
        tabelle.Cancel();
    };
    for (const TFall& f : {TFall {TMainCommand::Ladungsverstaerker, vxlib::nbInsert, "Title"},
             TFall {TMainCommand::Ladungsverstaerker, vxlib::nbCopyRecord, "Title"},
             TFall {TMainCommand::Ladungsverstaerker, vxlib::nbEdit, "Title"},
             TFall {TMainCommand::Transientenrecorder, vxlib::nbInsert, "Title"},
             TFall {TMainCommand::Zuendgeraet, vxlib::nbInsert, "Title"},
             TFall {TMainCommand::ExterneQuelle, vxlib::nbInsert, "Title"},
             TFall {TMainCommand::Kennfelder, vxlib::nbInsert, "Title"},
             TFall {TMainCommand::Formelsammlung, vxlib::nbInsert, "Merkmalbez"},
             TFall {TMainCommand::Formelsammlung, vxlib::nbEdit, "Merkmalbez"}}) {
        SCOPED_TRACE(vxlib::DefaultNavHint(f.Knopf));
        tippen(f);
    }

    // The plan list edits a plan in the plan editor, and the USCAR evaluation starts a new
    // characteristic in its check box: the keyboard goes to their grids all the same, also once
    // the editor has closed.
    for (const auto& [befehl, knopf] : {std::pair {TMainCommand::Pruefplaene, vxlib::nbEdit},
             std::pair {TMainCommand::AuswertenUSCAR, vxlib::nbInsert}}) {
        main.RunCommand(befehl);
        QWidget* screen = main.HostedFrame();
        ASSERT_NE(screen, nullptr);
        SCOPED_TRACE(screen->objectName().toStdString());
        auto* navigator = screen->findChild<vxlib::TKNGDBNavigator*>();
        ASSERT_NE(navigator, nullptr);
        auto* grid = static_cast<platform::TDBGrid*>(nullptr);
        for (auto* g : screen->findChildren<platform::TDBGrid*>())
            if (g->DataSource() == navigator->DataSource())
                grid = g;
        ASSERT_NE(grid, nullptr);
        stammdaten->setFocus();
        ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == stammdaten; }));
        if (knopf == vxlib::nbEdit)
            uitest::WhenModal([](QWidget* editor) { static_cast<QDialog*>(editor)->reject(); });
        navigator->Button(knopf).click();
        QApplication::setActiveWindow(&main);
        EXPECT_EQ(main.focusWidget(), grid->Table());
        platform::TDataSet& tabelle = *navigator->DataSource()->DataSet();
        if (tabelle.State() != platform::dsBrowse)
            tabelle.Cancel();
    }
    vxlib::DebugMode = false;
    Prompts().VerifyAndClear();
}

TEST_F(StationDemo, DecliningToOverwriteKeepsTheShotToBeStoredUnderAnotherNumber)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = PruefenOeffnen(station);
    TFRPruefen& pruefen = *station.Pruefen();
    auto* nummer = C<QLineEdit>(&pruefen, "EdSchussnr");
    auto* kennung = C<QLineEdit>(&pruefen, "EdKennung");
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    const auto feuern = [&] { Feuern(pruefen); };
    ASSERT_NO_FATAL_FAILURE(feuern());
    kennung->setText("ERSTER");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    EXPECT_EQ(station.MainWindow()->StatusText(), "Daten sind gespeichert");
    const std::string kurve = vxlib::DataPath + "/DEMO1/Schuss_0001_K1.csv";
    const auto inhalt = [](const std::string& datei) {
        std::ifstream f(datei, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string kurveAlt = inhalt(kurve);
    ASSERT_FALSE(kurveAlt.empty());

    // The next igniter is fired; the operator types the number already stored and says no.
    ASSERT_NO_FATAL_FAILURE(feuern());
    const TSchuss* schuss = pruefen.PruefSchuss.get();
    nummer->setText("1");
    kennung->setText("ZWEITER");
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", false);
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear(); // no error message
    EXPECT_EQ(station.MainWindow()->StatusText(), "") << "the status line tells of the earlier store";
    EXPECT_EQ(pruefen.PruefSchuss.get(), schuss) << "the shot stays on the screen";
    EXPECT_TRUE(uebernehmen->isEnabled());
    EXPECT_EQ(nummer->text(), "1");
    EXPECT_EQ(kennung->text(), "ZWEITER");
    dm.OpenAuftragQueries(pakey);
    ASSERT_EQ(Zeilen(dm.QPazuendungen), 1) << "the store is untouched";
    dm.QPazuendungen.First();
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Kennung").AsString(), "ERSTER");
    EXPECT_EQ(inhalt(kurve), kurveAlt);

    // Stored under another number, it counts as the order's second shot.
    nummer->setText("2");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    EXPECT_FALSE(uebernehmen->isEnabled());
    EXPECT_EQ(nummer->text(), "3");
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(dm.QPa.FieldByName("AnzahlGeprueft").AsInteger(), 2);
    ASSERT_EQ(Zeilen(dm.QPazuendungen), 2);
    ASSERT_TRUE(dm.QPazuendungen.Locate("Schuss", platform::Variant(2), {}));
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Kennung").AsString(), "ZWEITER");
}

// A store that fails (here a FIFO in the place of the order's shot snapshot) stores nothing and
// keeps the fired shot on the screen with its values, and the status line no longer says that
// it is storing; once the cause is gone, "übernehmen" stores it.
TEST_F(StationDemo, AShotWhoseStoreFailedIsStoredOnceTheCauseIsGone)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = PruefenOeffnen(station);
    TFRPruefen& pruefen = *station.Pruefen();
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    ASSERT_NO_FATAL_FAILURE(Feuern(pruefen));
    const TSchuss* schuss = pruefen.PruefSchuss.get();
    const std::string snapshot = vxlib::DataPath + "/DEMO1/Zuendungen.ini";
    ASSERT_TRUE(platform::ForceDirectories(vxlib::DataPath + "/DEMO1"));
    ASSERT_EQ(::mkfifo(snapshot.c_str(), 0600), 0);
    testsupport::TWatchdog watchdog("storing beside a FIFO");
    Prompts().ExpectNote("Fehler beim Abspeichern der Werte");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Schussdaten konnten nicht gespeichert werden");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(Zeilen(dm.QPazuendungen), 0);
    EXPECT_EQ(pruefen.PruefSchuss.get(), schuss) << "the shot stays on the screen";
    EXPECT_TRUE(uebernehmen->isEnabled());
    EXPECT_EQ(station.MainWindow()->StatusText(), "");
    auto* grid = C<platform::TGridView>(&pruefen, "MMGrid");
    EXPECT_TRUE(grid->ColumnVisible(3)) << "the values";
    EXPECT_FALSE(grid->ColumnVisible(2)) << "the units";

    platform::DeleteFile(snapshot);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    EXPECT_FALSE(uebernehmen->isEnabled());
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(Zeilen(dm.QPazuendungen), 1);
    EXPECT_EQ(dm.QPa.FieldByName("AnzahlGeprueft").AsInteger(), 1);
}

// The order row takes each shot in the same store, before the order's snapshot: Auftrag.ini
// says what the row holds after the shot (the first shot's date, the count), as the backup
// copies it. A row that cannot take the shot stores nothing and says so; the shot waits and is
// stored, counted once, when the cause is gone.
TEST_F(StationDemo, TheOrderRowTakesTheShotInTheSameStore)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = PruefenOeffnen(station);
    TFRPruefen& pruefen = *station.Pruefen();
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    const std::string ordner = vxlib::DataPath + "/DEMO1";
    const auto snapshot = [&](const char* feld) {
        return platform::TMemIniFile(ordner + "/Auftrag.ini").ReadString("RECORD_0000", feld, "-");
    };
    const auto gleich = [&](int anzahl) {
        dm.OpenAuftragQueries(pakey);
        EXPECT_EQ(Zeilen(dm.QPazuendungen), anzahl);
        EXPECT_EQ(dm.QPa.FieldByName("AnzahlGeprueft").AsInteger(), anzahl);
        EXPECT_EQ(snapshot("AnzahlGeprueft"), std::to_string(anzahl));
        for (const char* feld : {"ErstePruefung", "LetztePruefung"})
            EXPECT_EQ(snapshot(feld), dm.QPa.FieldByName(feld).AsString()) << feld;
    };
    for (int schuss = 1; schuss <= 3; ++schuss) {
        SCOPED_TRACE(schuss);
        ASSERT_NO_FATAL_FAILURE(Feuern(pruefen));
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
        pruefen.AcceptSchuss();
        Prompts().VerifyAndClear();
        gleich(schuss);
    }

    ASSERT_NO_FATAL_FAILURE(Feuern(pruefen));
    const TSchuss* schuss = pruefen.PruefSchuss.get();
    dm.PA_.BeforePost = [](platform::TDataSet&) { throw platform::Exception("Platte voll"); };
    Prompts().ExpectNote(
        "Fehler beim Abspeichern der Werte<BR>Auftragsdaten konnten nicht gespeichert werden: Platte voll");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Schussdaten konnten nicht gespeichert werden");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    dm.PA_.BeforePost = nullptr;
    EXPECT_EQ(pruefen.PruefSchuss.get(), schuss) << "the shot waits";
    EXPECT_TRUE(uebernehmen->isEnabled());
    EXPECT_EQ(C<QLineEdit>(&pruefen, "EdSchussnr")->text(), "4");
    EXPECT_FALSE(platform::FileExists(ordner + "/Schuss_0004_K1.csv"));
    gleich(3);

    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    EXPECT_FALSE(uebernehmen->isEnabled());
    gleich(4);
}

// The operator types the number of a stored shot before firing a new igniter, whose values
// differ; its values are shown, and neither declining to overwrite nor discarding it changes
// the stored shot's values. The status line never tells of a store while the new shot waits.
TEST_F(StationDemo, AShotNotStoredNeverChangesTheValuesOfTheStoredShotOfItsNumber)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = PruefenOeffnen(station);
    station.MainWindow()->show(); // a waiting shot is discarded only when the operator agrees
    TFRPruefen& pruefen = *station.Pruefen();
    auto* nummer = C<QLineEdit>(&pruefen, "EdSchussnr");
    const auto feuern = [&] { Feuern(pruefen); };
    // The characteristics' values as the grid shows them.
    const auto angezeigt = [&] {
        std::string text;
        for (dm.PaMerk_.First(); !dm.PaMerk_.Eof(); dm.PaMerk_.Next())
            text += dm.PaMerk_.FieldByName("MWTemp").AsString() + "|";
        return text;
    };
    ASSERT_NO_FATAL_FAILURE(feuern());
    C<QLineEdit>(&pruefen, "EdKennung")->setText("ERSTER");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    EXPECT_EQ(station.MainWindow()->StatusText(), "Daten sind gespeichert");
    const std::string gespeichert = apptest::Wertzeilen(pakey, 1);
    ASSERT_NE(gespeichert.find("|1|ERSTER|"), std::string::npos) << gespeichert;
    const std::string gezeigt = angezeigt();

    // Another sensor doubles the pressure of the next igniter.
    Ok("amp 1 sensor=5");
    nummer->setText("1");
    ASSERT_NO_FATAL_FAILURE(feuern());
    EXPECT_EQ(station.MainWindow()->StatusText(), "") << "the new shot is not stored";
    EXPECT_NE(angezeigt(), gezeigt) << "the new shot's values are shown";
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), gespeichert);
    // What the status line says while the overwrite question is open.
    struct TStatusBeiFrage : platform::TPromptService {
        TFoMain& Main;
        platform::TPromptService& Weiter;
        std::vector<std::string> Gesehen;
        TStatusBeiFrage(TFoMain& main, platform::TPromptService& weiter)
            : Main(main)
            , Weiter(weiter)
        {
        }
        platform::TPromptAnswer Prompt(const platform::TPromptRequest& frage) override
        {
            if (frage.Kind == platform::TPromptKind::Question)
                Gesehen.push_back(Main.StatusText());
            return Weiter.Prompt(frage);
        }
    } beiFrage(*station.MainWindow(), Prompts());
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", false);
    {
        platform::TPromptServiceScope scope(beiFrage);
        pruefen.AcceptSchuss();
    }
    Prompts().VerifyAndClear();
    EXPECT_EQ(beiFrage.Gesehen, std::vector<std::string> {""});
    EXPECT_EQ(station.MainWindow()->StatusText(), "");
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), gespeichert) << "declined";
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(Zeilen(dm.QPamesswerte), 3) << "the order's valid values still hold the stored shot";

    // Fired again under that number, the waiting shot is discarded.
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    ASSERT_NO_FATAL_FAILURE(feuern());
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    ASSERT_TRUE(pruefen.ConfirmDiscardSchuss());
    Prompts().VerifyAndClear();
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), gespeichert) << "discarded";

    // Stored over the earlier shot, the new values are the shot's.
    ASSERT_NO_FATAL_FAILURE(feuern());
    C<QLineEdit>(&pruefen, "EdKennung")->setText("NEU");
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", true);
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    const std::string ueberschrieben = apptest::Wertzeilen(pakey, 1);
    EXPECT_NE(ueberschrieben, gespeichert);
    EXPECT_NE(ueberschrieben.find("|1|NEU|"), std::string::npos) << ueberschrieben;
}

// The operator fires, the igniter then loses its contact and "messen" finds none, and the ID
// typed is one the shot table cannot hold: the ID is refused with the shot kept, and the shot
// stored with another ID has every field, its resistance after firing empty (not measured),
// and loads so again.
TEST_F(StationDemo, AnIDTheTableCannotHoldIsRefusedAndAFailedMeasurementIsStoredAsNone)
{
    TPRVStation station;
    station.Start();
    TDMPRV& dm = *station.Daten();
    const std::int32_t pakey = PruefenOeffnen(station);
    TFRPruefen& pruefen = *station.Pruefen();
    auto* kennung = C<QLineEdit>(&pruefen, "EdKennung");
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    ASSERT_NO_FATAL_FAILURE(Feuern(pruefen));
    EXPECT_EQ(C<QLineEdit>(&pruefen, "Rnach")->text(), "2,500 Ω");
    Ok("fault zg code M E1 1");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Kontaktfehler");
    pruefen.RMessenBtnClick();
    EXPECT_EQ(C<QLineEdit>(&pruefen, "Rnach")->text(), " ∞ ");

    QString omega;
    for (int i = 0; i < 20; ++i)
        omega += QChar(0x03A9);
    kennung->setText(omega);
    const TSchuss* schuss = pruefen.PruefSchuss.get();
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Die Schuss-ID enthält Zeichen, die nicht gespeichert werden können: Ω");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    EXPECT_EQ(pruefen.PruefSchuss.get(), schuss) << "the shot stays to be stored";
    EXPECT_TRUE(uebernehmen->isEnabled());
    dm.OpenAuftragQueries(pakey);
    EXPECT_EQ(Zeilen(dm.QPazuendungen), 0);

    kennung->setText("OHM-1");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    dm.OpenAuftragQueries(pakey);
    ASSERT_EQ(Zeilen(dm.QPazuendungen), 1);
    dm.QPazuendungen.First();
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Kennung").AsString(), "OHM-1");
    EXPECT_DOUBLE_EQ(dm.QPazuendungen.FieldByName("R_vorher").AsFloat(), 2.5);
    EXPECT_TRUE(dm.QPazuendungen.FieldByName("R_Nachher").IsNull());
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Gezuendet").AsInteger(), 1);
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Aktiv1").AsInteger(), 1);

    SchussCache().Clear();
    dm.PA_Zuendungen.Close();
    dm.PA_Zuendungen.Open();
    ASSERT_TRUE(dm.PA_Zuendungen.Locate("Pakey;Schuss", platform::VarArrayOf({platform::Variant(pakey), platform::Variant(1)}), {}));
    bool unvollstaendig = false;
    const TSchussPtr geladen = dm.LoadSchuss("DEMO-1", pakey, 1, unvollstaendig);
    ASSERT_TRUE(geladen);
    EXPECT_DOUBLE_EQ(geladen->R_vorher, 2.5);
    EXPECT_TRUE(std::isnan(geladen->R_Nachher)) << geladen->R_Nachher;
}

// Every command that would take the testing screen away while a fired shot waits to be stored
// asks first; "no" keeps the screen with the shot, its curves and "übernehmen". The same holds
// for the shot kept after "no" to the overwrite question.
TEST_F(StationDemo, LeavingTheTestingScreenAsksBeforeAShotNotStoredGoes)
{
    TPRVStation station;
    station.Start();
    PruefenOeffnen(station);
    TFoMain& main = *station.MainWindow();
    main.show();
    TFRPruefen& pruefen = *station.Pruefen();
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    const TSchuss* schuss = nullptr;
    int kurven = 0;
    const auto feuern = [&] {
        Feuern(pruefen);
        schuss = pruefen.PruefSchuss.get();
        kurven = pruefen.Chart(TFRPruefen::ChDruck1).SeriesCount();
    };
    const auto wartet = [&] {
        EXPECT_EQ(main.HostedFrame(), &pruefen);
        EXPECT_EQ(pruefen.PruefSchuss.get(), schuss);
        EXPECT_TRUE(uebernehmen->isEnabled());
        EXPECT_EQ(pruefen.Chart(TFRPruefen::ChDruck1).SeriesCount(), kurven);
    };
    ASSERT_NO_FATAL_FAILURE(feuern());
    ASSERT_EQ(kurven, 3) << "limit lines and the shot's curve";

    for (const TBefehl& befehl : AndereBildschirme(main)) {
        SCOPED_TRACE(befehl.Name);
        Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", false);
        befehl.Aktion();
        Prompts().VerifyAndClear();
        wartet();
    }
    EXPECT_TRUE(vxlib::HasRight({"Admin"})) << "not logged off";

    // Kept after "no" to overwriting a stored shot, it is asked for as well.
    C<QLineEdit>(&pruefen, "EdKennung")->setText("ERSTER");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    ASSERT_NO_FATAL_FAILURE(feuern());
    C<QLineEdit>(&pruefen, "EdSchussnr")->setText("1");
    Prompts().ExpectQuestion("Schussdaten existieren bereits<BR>Überschreiben ?", false);
    pruefen.AcceptSchuss();
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", false);
    main.RunCommand(TMainCommand::Pruefauftraege);
    Prompts().VerifyAndClear();
    wartet();

    // "Yes" lets it go, and the screen goes.
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    main.RunCommand(TMainCommand::Pruefauftraege);
    Prompts().VerifyAndClear();
    EXPECT_NE(main.HostedFrame(), &pruefen);
    EXPECT_NE(main.HostedFrame(), nullptr);
    // Nothing is left to ask for on the way back and out again.
    main.RunCommand(TMainCommand::Messen);
    EXPECT_FALSE(uebernehmen->isEnabled());
    main.RunCommand(TMainCommand::Pruefplaene);
    Prompts().VerifyAndClear();
}

// While a shot is being fired, the sequence waits for the ignition device and the recorder and
// lets the window work meanwhile. Every command given then that would leave the testing screen,
// take the ports and the recorder from the sequence or close the tables waits for the shot: it
// is refused with the reason, and the shot is recorded, fired cleanly and offered for storing.
TEST_F(StationDemo, CommandsGivenWhileAShotIsFiredWaitForIt)
{
    TPRVStation station;
    station.Start();
    const std::int32_t pakey = PruefenOeffnen(station);
    TFoMain& main = *station.MainWindow();
    main.show();
    TFRPruefen& pruefen = *station.Pruefen();
    TFoHardware& hw = *station.Hardware();
    // An end that went through would not ask for a backup folder.
    hw.DatensichernbeiProgrammende = false;
    const std::vector<TBefehl> befehle = WartendeBefehle(main, pruefen, hw);
    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung"})
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);
    for (std::size_t i = 0; i < befehle.size(); ++i)
        Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, SchussLaeuftText);
    for (const char* text : {"Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, text);

    // The commands come while the igniter fires.
    auto* zuendungLaeuft = C<platform::TLed>(&pruefen, "LedZuendunglaeuft");
    ASSERT_NO_FATAL_FAILURE(BefehleWaehrend(
        station, befehle, [&] { return pruefen.SchussLaeuft && zuendungLaeuft->Active(); },
        [&] { pruefen.zuendenBtnClick(); }));
    ASSERT_TRUE(pruefen.PruefSchuss);
    EXPECT_TRUE(pruefen.Gezuendet);
    auto* uebernehmen = C<QPushButton>(&pruefen, "uebernehmenBtn");
    EXPECT_TRUE(uebernehmen->isVisible() && uebernehmen->isEnabled());
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Schussdaten gespeichert");
    pruefen.AcceptSchuss();
    Prompts().VerifyAndClear();
    TDMPRV& dm = *station.Daten();
    dm.OpenAuftragQueries(pakey);
    ASSERT_EQ(Zeilen(dm.QPazuendungen), 1);
    dm.QPazuendungen.First();
    EXPECT_EQ(dm.QPazuendungen.FieldByName("Gezuendet").AsInteger(), 1);

    // Once the shot is recorded, the commands do what they do.
    main.RunCommand(TMainCommand::Pruefauftraege);
    EXPECT_NE(main.HostedFrame(), &pruefen);
}

// "messen" waits for the ignition device's reply as the firing does, and lets the window work
// meanwhile. The same commands wait for the measurement, and no order can be picked or made:
// the resistance comes into Rv, and the screen, the ports and the login stay.
TEST_F(StationDemo, CommandsGivenWhileTheResistanceIsMeasuredWaitForIt)
{
    TPRVStation station;
    station.Start();
    PruefenOeffnen(station);
    TFoMain& main = *station.MainWindow();
    main.show();
    TFRPruefen& pruefen = *station.Pruefen();
    TFoHardware& hw = *station.Hardware();
    hw.DatensichernbeiProgrammende = false;
    const std::vector<TBefehl> befehle = WartendeBefehle(main, pruefen, hw);
    for (std::size_t i = 0; i < befehle.size(); ++i)
        Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, MessungLaeuftText);
    auto* auswahl = C<QComboBox>(&pruefen, "SelectAuftrag");
    auto* neu = C<QPushButton>(&pruefen, "NeuerAuftragBtn");
    auto* messungLaeuft = C<platform::TLed>(&pruefen, "LedMessunglaeuft");
    ASSERT_NO_FATAL_FAILURE(BefehleWaehrend(
        station, befehle, [&] { return pruefen.MessungLaeuft && messungLaeuft->Active(); },
        [&] { pruefen.RMessenBtnClick(); },
        [&] {
            EXPECT_FALSE(auswahl->isEnabled());
            EXPECT_FALSE(neu->isEnabled());
        }));
    EXPECT_TRUE(std::isfinite(pruefen.RVorher)) << pruefen.RVorher;
    EXPECT_TRUE(auswahl->isEnabled());
    EXPECT_TRUE(neu->isEnabled());

    // Once the resistance is in, the commands do what they do.
    main.RunCommand(TMainCommand::Pruefauftraege);
    EXPECT_NE(main.HostedFrame(), &pruefen);
}

// What the operator types into the order's fields on the testing screen (Temp, Object, Pruef_TL,
// the memo, "ID eingeben") is stored on every way off the screen, also while the focus is still
// in the field. A text the order cannot hold keeps the screen, with the text, to be mended.
// A screen command given during another screen's pause is refused: the panel holds the screen
// entered, "abmelden" leaves it with its tables, and the station frees each screen once at its
// end.
TEST_F(StationDemo, AScreenCommandDuringAnotherScreensPauseIsRefused)
{
    TPRVStation station;
    station.Start();
    TFoMain& main = *station.MainWindow();
    main.show();
    EXPECT_TRUE(PasswortSetzen(TPasswort::Admin, "chef"));
    Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
    {
        const uitest::TImWarten klick([&] { main.CommandAction(TMainCommand::Ladungsverstaerker)->trigger(); },
            [] { QCoreApplication::processEvents(); });
        main.CommandAction(TMainCommand::Pruefplaene)->trigger();
    }
    const TFrLadungsverstaerker& lv = *station.Ladungsverstaerker();
    EXPECT_EQ(main.PanelCaption(), "[Prüfpläne]");
    EXPECT_EQ(lv.parentWidget(), nullptr);
    EXPECT_FALSE(station.Daten()->LV.Active());

    C<QToolButton>(&main, "ToolButton13")->click();
    EXPECT_EQ(main.HostedFrame(), nullptr);
    EXPECT_TRUE(C<QWidget>(&main, "MainpanelClient")
                    ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                    .isEmpty());
    EXPECT_FALSE(station.Daten()->LV.Active());
    Prompts().VerifyAndClear();
}

TEST_F(StationDemo, TheOrdersFieldsTypedOnTheTestingScreenAreStoredOnEveryWayOff)
{
    TPRVStation station;
    station.Start();
    const std::int32_t pakey = PruefenOeffnen(station);
    TDMPRV& dm = *station.Daten();
    TFoMain& main = *station.MainWindow();
    main.show();
    QApplication::setActiveWindow(&main);
    TFRPruefen& pruefen = *station.Pruefen();
    const auto tippen = [&](const char* feld, const char* text) {
        auto* control = C<QWidget>(&pruefen, feld);
        control->setFocus();
        ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == control; })) << feld;
        uitest::PressKey(control, Qt::Key_A, Qt::ControlModifier);
        uitest::TypeKeys(&main, QString::fromUtf8(text));
    };
    const auto gespeichert = [&](const char* feld) {
        dm.OpenAuftragQueries(pakey);
        return dm.QPa.FieldByName(feld).AsString();
    };
    const auto messen = [&] {
        if (!vxlib::HasRight({"Messen"}))
            Prompts().ExpectInput(apptest::PasswortPrompt, "chef");
        main.RunCommand(TMainCommand::Messen);
        ASSERT_EQ(main.HostedFrame(), &pruefen);
    };
    struct TEingabe {
        const char* Control;
        const char* Feld;
        const char* Text;
    };
    const struct {
        const char* Weg;
        std::function<void()> Verlassen;
        std::vector<TEingabe> Eingaben; // the last keeps the focus
        bool Kennung; // "ID eingeben" ticked
    } faelle[] = {
        {"Prüfaufträge", [&] { main.RunCommand(TMainCommand::Pruefauftraege); },
            {{"DBTemp", "Temp", "85 Grad"}}, false},
        {"abmelden", [&] { C<QToolButton>(&main, "ToolButton13")->click(); },
            {{"DBObject", "Object", "Los 7"}, {"DBPruef_TL", "Pruef_TL", "TL 4711"}}, true},
        {"auswerten", [&] { pruefen.auswertenBtnClick(); }, {{"DBMemo", "Memo", "Deckel geprüft"}}, false},
        {"Stammdaten", [&] { main.RunCommand(TMainCommand::Kennfelder); },
            {{"DBMemo", "Memo", "zweiter Satz"}, {"DBTemp", "Temp", "-40 Grad"}}, true},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Weg);
        if (main.HostedFrame() != &pruefen) {
            ASSERT_NO_FATAL_FAILURE(messen());
        }
        auto* kennung = C<QCheckBox>(&pruefen, "ch_use_Kennung");
        if (kennung->isChecked() != fall.Kennung)
            kennung->click();
        for (const TEingabe& e : fall.Eingaben)
            ASSERT_NO_FATAL_FAILURE(tippen(e.Control, e.Text));
        fall.Verlassen();
        Prompts().VerifyAndClear();
        EXPECT_NE(main.HostedFrame(), &pruefen);
        for (const TEingabe& e : fall.Eingaben)
            EXPECT_EQ(gespeichert(e.Feld), e.Text) << e.Feld;
        EXPECT_EQ(gespeichert("use_Kennung"), fall.Kennung ? "1" : "0");
    }

    // Text without a form in the order's characters: the screen stays with it, and once it is
    // mended, it is stored.
    ASSERT_NO_FATAL_FAILURE(messen());
    ASSERT_NO_FATAL_FAILURE(tippen("DBTemp", "Łódź"));
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "no Windows-1252 form", platform::mrOk);
    main.RunCommand(TMainCommand::Pruefauftraege);
    Prompts().VerifyAndClear();
    EXPECT_EQ(main.HostedFrame(), &pruefen);
    EXPECT_EQ(C<QLineEdit>(&pruefen, "DBTemp")->text(), QStringLiteral("Łódź"));
    ASSERT_NO_FATAL_FAILURE(tippen("DBTemp", "20 Grad"));
    main.RunCommand(TMainCommand::Pruefauftraege);
    EXPECT_NE(main.HostedFrame(), &pruefen);
    EXPECT_EQ(gespeichert("Temp"), "20 Grad");
}
