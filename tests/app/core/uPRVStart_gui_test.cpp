/*
 * Tests of the station start-up: the splash text reports each step as forms and devices start, and
 * the global form pointers are set during the station's life and null again once it is destroyed.
 */
#include "app/core/uPRVStart.h"

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "tests/app/core/StationFixture.h"

using namespace prv;

namespace {

class StationStart : public apptest::TStationTest {
protected:
    void SetUp() override { StartStation("Showbootlogo=1\r\n"); }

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
    EXPECT_NE(FoPasswortaendern, nullptr);
    EXPECT_NE(FoZuendeinrichten, nullptr);
    EXPECT_TRUE(station.MainWindow()->CommandEnabled(TMainCommand::Zuendbereich));
    station.StartDevices();
    EXPECT_EQ(SplashActivity(), "Messgeräte werden initialisiert");
    vxlib::CloseStartup();
    // Once the splash is closed there is no startup form left, so the helper returns the marker.
    EXPECT_EQ(SplashActivity(), "<none>");
}

TEST_F(StationStart, LeavesTheMainWindowReadyAndFreesItsFormsAtTheEnd)
{
    {
        // The inner block ends the station's life before the checks below, so they see what its
        // destructor left behind.
        TPRVStation station;
        station.Start();
        // Start closes the splash itself, unlike the step-by-step calls in the test above.
        EXPECT_EQ(vxlib::StartupForm(), nullptr);
        EXPECT_EQ(QApplication::applicationDisplayName(), QStringLiteral("PRV 450 - Zünderprüfung"));
        EXPECT_FALSE(station.MainWindow()->isVisible());
        EXPECT_EQ(station.MainWindow()->HostedFrame(), nullptr);
    }
    EXPECT_EQ(FoMain, nullptr);
    EXPECT_EQ(FoPasswortaendern, nullptr);
    EXPECT_EQ(FoZuendeinrichten, nullptr);
}
