/*
 * Drives the charge-amplifier master-data screen through an in-memory table and checks its list
 * texts, field limits, questions about unsaved changes, and export of new-row defaults. The
 * fixture starts a station, builds a closed two-row table, and hands it to the screen with a data
 * source and a question callback. Each fixture test calls Anzeigen before touching rows, and
 * TearDown calls Verlassen before the station stops. Key presses go straight to the grid's table
 * widget, and navigator clicks stand in for the buttons. Gefragt counts how often the screen asked
 * about an unsaved change.
 */
#include "app/core/uFrStammdaten.h"

#include <QApplication>
#include <QKeyEvent>
#include <functional>
#include <gtest/gtest.h>

#include "lib/KNGDBControls.h"
#include "lib/VXInit.h"
#include "platform/db/DataSource.h"
#include "platform/rtl/IniFile.h"
#include "platform/ui/GridView.h"
#include "tests/app/core/StationFixture.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;

namespace {

class Stammdaten : public apptest::TStationTest {
protected:
    void SetUp() override
    {
        StartStation();
        using namespace platform;
        Tabelle.AddTableField("Title", ftString, 40);
        Tabelle.AddTableField("TC", ftSmallint);
        Tabelle.AddTableField("LP", ftSmallint);
        // TS holds the sample interval that the list texts and the limit checks below work with.
        Tabelle.AddTableField("TS", ftFloat);
        Tabelle.AddTableField("SC", ftFloat);
        Tabelle.AddTableField("MU", ftString, 10);
        Tabelle.Open();
        Tabelle.AppendRecord({Variant("Kistler 1"), Variant(1), Variant(3), Variant(2.5), Variant(10.0), Variant("bar")});
        Tabelle.AppendRecord({Variant("Kistler 2"), Variant(0), Variant(0), Variant(1.0), Variant(100.0), Variant("kPa")});
        Tabelle.First();
        // The table is handed over closed: the code-column test expects Anzeigen to open it, and
        // the layout test expects Verlassen to close it again.
        Tabelle.Close();
        // The callback counts each question and answers it by cancelling the edit, so a test sees
        // both that it was asked and that the change was dropped.
        Screen.SetDaten({&Tabelle, &Quelle, [this](platform::TDataSet& ds) {
                             ++Gefragt;
                             ds.Cancel();
                         },
            {}});
    }

    void TearDown() override
    {
        Screen.Verlassen();
        TStationTest::TearDown();
    }

    void Taste(int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        // sendEvent delivers the key synchronously, so the cursor move and any question have
        // happened when Taste returns.
        QApplication::sendEvent(Screen.Grid().Table(), &press);
    }

    dbtest::TMemDataSet Tabelle;
    platform::TDataSource Quelle {&Tabelle};
    TFrLadungsverstaerker Screen;
    int Gefragt = 0;
};

} // namespace

TEST(StammdatenListen, SampleIntervalsIn3DecimalMicroseconds)
{
    const std::vector<std::string> texte = SampleIntervallTexte();
    // 34 texts, with comma decimals and three places, run from 0,020 to 100000,000; entry 3 is
    // 0,100.
    ASSERT_EQ(texte.size(), 34u);
    EXPECT_EQ(texte.front(), "0,020");
    EXPECT_EQ(texte[3], "0,100");
    EXPECT_EQ(texte.back(), "100000,000");
}

TEST_F(Stammdaten, CodeColumnsShowTheirTextsAndLimitsRefuseValues)
{
    Screen.Anzeigen();
    ASSERT_TRUE(Tabelle.Active());
    EXPECT_EQ(Tabelle.FieldByName("TC").DisplayText(), "Short");
    EXPECT_EQ(Tabelle.FieldByName("LP").DisplayText(), "100 Hz");
    Tabelle.Edit();
    Tabelle.FieldByName("TC").SetText("Medium");
    // "Medium" maps to the stored code 2, while the row's code 1 displays as "Short".
    EXPECT_EQ(Tabelle.FieldByName("TC").AsInteger(), 2);
    EXPECT_THROW(Tabelle.FieldByName("TC").SetText("Long"), platform::Exception);
    EXPECT_THROW(Tabelle.FieldByName("TS").SetText("0,001"), platform::Exception);
    // These three texts must be refused, and the field must keep its old value.
    EXPECT_THROW(Tabelle.FieldByName("SC").SetText(""), platform::Exception) << "no empty scale";
    Tabelle.FieldByName("TS").SetText("9999");
    EXPECT_DOUBLE_EQ(Tabelle.FieldByName("TS").AsFloat(), 9999);
    Tabelle.Cancel();
}

TEST_F(Stammdaten, LeavingAChangedRowAsksFirst)
{
    Screen.Anzeigen();
    Tabelle.First();
    Tabelle.Edit();
    Tabelle.FieldByName("Title").SetAsString("geändert");
    // Down leaves a row that has a change, so the callback is expected to be asked once and its
    // cancel to leave the table browsing.
    Taste(Qt::Key_Down);
    EXPECT_EQ(Gefragt, 1);
    EXPECT_EQ(Tabelle.State(), platform::dsBrowse);
    Tabelle.First();
    EXPECT_EQ(Tabelle.FieldByName("Title").AsString(), "Kistler 1") << "the answer cancelled the change";
    // The cancel left row 1 unchanged, so this move must pass without a second question.
    Taste(Qt::Key_Down);
    EXPECT_EQ(Gefragt, 1) << "an unchanged row moves without a question";

    // "Neu laden", "Neuer Datensatz" and "Datensatz kopieren" ask as a move does, where the
    // reload and the new row stored the change unasked; the new row begins after the answer.
    for (const vxlib::TKNGNavBtns button : {vxlib::nbRefresh, vxlib::nbInsert, vxlib::nbCopyRecord}) {
        SCOPED_TRACE(vxlib::DefaultNavHint(button));
        Gefragt = 0;
        Tabelle.First();
        Tabelle.Edit();
        Tabelle.FieldByName("Title").SetAsString("geändert");
        Screen.Navigator().Click(button);
        EXPECT_EQ(Gefragt, 1);
        // Refresh ends in browse mode; insert and copy go on to a new row once the answer has
        // cancelled the change.
        EXPECT_EQ(Tabelle.State(), button == vxlib::nbRefresh ? platform::dsBrowse : platform::dsInsert);
        if (button == vxlib::nbCopyRecord) {
            EXPECT_EQ(Tabelle.FieldByName("Title").AsString(), "Kistler 1") << "the copy is of the stored row";
        }
        // Cancelling the new row leaves the two stored rows, which the record count checks.
        Tabelle.Cancel();
        Tabelle.First();
        EXPECT_EQ(Tabelle.FieldByName("Title").AsString(), "Kistler 1");
        EXPECT_EQ(Tabelle.RecordCount(), 2);
    }
}

// A new row that holds only what the table's defaults gave it goes without the question when
// the cursor moves or another row is begun.
TEST_F(Stammdaten, ANewRowNobodyFilledInGoesWithoutAQuestion)
{
    // The default fills MU, so the new row holds a value while nobody typed into it.
    Tabelle.AfterInsert = [](platform::TDataSet& ds) { ds.FieldByName("MU").SetAsString("bar"); };
    Screen.Anzeigen();
    const struct {
        const char* Wie;
        std::function<void()> Verlassen;
    } faelle[] = {
        {"Down", [&] { Taste(Qt::Key_Down); }},
        {"next", [&] { Screen.Navigator().Click(vxlib::nbNext); }},
        {"another new row", [&] {
             Screen.Navigator().Click(vxlib::nbInsert);
             EXPECT_EQ(Tabelle.RecordCount(), 2) << "the first one is not stored";
             Tabelle.Cancel();
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Wie);
        Tabelle.First();
        Screen.Navigator().Click(vxlib::nbInsert);
        // Lets queued events settle so the insert state is checked after the screen has reacted.
        QApplication::processEvents();
        ASSERT_EQ(Tabelle.State(), platform::dsInsert);
        f.Verlassen();
        EXPECT_EQ(Tabelle.State(), platform::dsBrowse);
        EXPECT_EQ(Tabelle.RecordCount(), 2);
    }
    EXPECT_EQ(Gefragt, 0);
}

// A row with a value the settings file cannot hold, and a settings file that cannot be
// written: the export says that the row did not become the defaults of new rows.
TEST_F(Stammdaten, ExportThatDoesNotReachTheSettingsIsReported)
{
    using testsupport::Prompts;
    Screen.Anzeigen();
    Tabelle.First();
    Tabelle.Edit();
    // The settings file cannot hold a value with a line break, so the export must name this field.
    Tabelle.FieldByName("Title").SetAsString("Kistler\r\n1"); // a line break
    Prompts().ExpectContaining(platform::TPromptKind::Note,
        "Die Vorgabewerte für neue Zeilen wurden nicht gespeichert:<BR>Title: ");
    Screen.Navigator().Click(vxlib::nbExport);
    Prompts().VerifyAndClear();
    Tabelle.Cancel();
    // A refused export must not write the defaults section.
    EXPECT_EQ(ReadSettings().find("DEFAULTWERTE_LV"), std::string::npos);

    // From here on settings writes fail, so the export must report that the defaults stay as they
    // were.
    libtest::SettingsWritesFail(Root() + "/Gesperrt");
    Prompts().ExpectNote("Die Einstellungsdatei konnte nicht geschrieben werden.<BR>"
                         "Die Vorgabewerte für neue Zeilen bleiben, wie sie waren.");
    Screen.Navigator().Click(vxlib::nbExport);
    Prompts().VerifyAndClear();
}

TEST_F(Stammdaten, ExportKeepsTheRowAsDefaultsAndLeavingStoresTheLayout)
{
    Screen.Anzeigen();
    Tabelle.First();
    Screen.Navigator().Click(vxlib::nbExport);
    Screen.Verlassen();
    // Leaving closes the table that Anzeigen opened.
    EXPECT_FALSE(Tabelle.Active());
    platform::TMemIniFile settings(SettingsFile());
    // The exported row 1 becomes the defaults, with its code stored as the number 1.
    EXPECT_EQ(settings.ReadString("Defaultwerte_LV", "Title", ""), "Kistler 1");
    EXPECT_EQ(settings.ReadString("Defaultwerte_LV", "TC", ""), "1");
    platform::TMemIniFile forms(vxlib::ConfigPath + "/forms.ini");
    // The layout is expected under the screen's own section in forms.ini.
    EXPECT_TRUE(forms.SectionExists("Ladungsverstaerker"));
}
