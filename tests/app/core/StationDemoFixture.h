#pragma once
// The station as it starts, in its folder with its devices on the simulated bench (run in the
// test's process), and the demo station on it: for the end-to-end tests of the whole station.
#include <QCoreApplication>
#include <QLabel>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/core/uDMPRV.h"
#include "app/core/uPRVSchema.h"
#include "app/core/uPasswortHash.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "platform/db/DataSet.h"
#include "tests/app/core/HardwareFixture.h"
#include "tests/app/core/StationFixture.h"

namespace apptest {

// The station started in its folder, its devices on the simulated bench.
class TStationStart : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        THardwareTest::SetUp();
        WriteSettings(BenchSettings("[Programm]\nShowbootlogo=1\n"));
        ASSERT_TRUE(Start());
        prv::ErstelleDatenbankDatei(vxlib::DataPath + "/PRV450.qdb");
    }

    static std::string SplashActivity()
    {
        vxlib::TFoStartupKorvelin* splash = vxlib::StartupForm();
        return splash == nullptr ? "<none>" : Child<QLabel>(splash, "ActivityLabel")->text().toStdString();
    }
};

// The demo station on the simulated bench: its database with the demo master data and plan,
// a 2.5 ohm igniter, a pressure sensor on amplifier 1.
class TStationDemo : public TStationStart {
protected:
    void SetUp() override
    {
        TStationStart::SetUp();
        prv::PasswortIterationenNeu = prv::PasswortIterationenMin;
        prv::ErstelleDemoDaten(vxlib::DataPath + "/PRV450.qdb");
        Ok("noise 0");
        Ok("igniter r=2.5 scatter=0");
        Ok("amp 1 sensor=matched");
    }

    void TearDown() override
    {
        prv::PasswortIterationenNeu = prv::PasswortIterationen;
        prv::AktPakey = 0;
        TStationStart::TearDown();
    }

    // The order (by default "DEMO-1") made from the demo plan as the new-order dialog makes it.
    static std::int32_t DemoAuftrag(prv::TDMPRV& dm, const char* id = "DEMO-1")
    {
        dm.PP_.Open();
        EXPECT_TRUE(dm.PP_.Locate("PruefplanID", platform::Variant("DEMO-ZUENDER"), {}));
        dm.PA_.Open();
        dm.PA_.Append();
        dm.PA_.FieldByName("PruefauftragsID").SetAsString(id);
        // The plan's own settings fire as they are: built-in sources, the first voltage range.
        dm.CreateAuftragFromPlan();
        const std::int32_t pakey = dm.PA_.FieldByName("Pakey").AsInteger();
        dm.PA_.Close();
        dm.PP_.Close();
        prv::AktPakey = 0;
        return pakey;
    }

    template <class T>
    static T* C(QWidget* form, const char* name)
    {
        return Child<T>(form, name);
    }

    // With PRV_SCREENSHOT_DIR set (a run under a display server), the window is shown at the
    // size of a station screen and saved there as <name>.png, for a look by eye.
    static void Bildschirmfoto(QWidget& fenster, const char* name)
    {
        const char* ordner = std::getenv("PRV_SCREENSHOT_DIR");
        if (ordner == nullptr)
            return;
        if (!fenster.isVisible()) {
            fenster.resize(fenster.minimumSize().expandedTo(QSize(1600, 1000)));
            fenster.show();
        }
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
        EXPECT_TRUE(fenster.grab().save(QString::fromUtf8(ordner) + "/" + name + ".png")) << name;
    }

    static std::int32_t Zeilen(platform::TDataSet& ds)
    {
        std::int32_t n = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            ++n;
        return n;
    }
};

} // namespace apptest
