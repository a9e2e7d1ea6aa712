#include "app/core/uPRVStart.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/core/uDMPRV.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uFrStammdaten.h"
#include "app/core/uPRVSchema.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "tests/app/core/HardwareFixture.h"
#include "tests/app/core/StationFixture.h"

using namespace prv;

namespace {

// The station started in its folder, its devices on the simulated bench.
class StationStart : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        THardwareTest::SetUp();
        WriteSettings(BenchSettings("[Programm]\nShowbootlogo=1\n"));
        ASSERT_TRUE(Start());
        ErstelleDatenbankDatei(vxlib::DataPath + "/PRV450.qdb");
    }

    static std::string SplashActivity()
    {
        vxlib::TFoStartupKorvelin* splash = vxlib::StartupForm();
        return splash == nullptr ? "<none>" : apptest::Child<QLabel>(splash, "ActivityLabel")->text().toStdString();
    }
};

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
