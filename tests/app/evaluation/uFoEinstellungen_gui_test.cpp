/*
 * Tests the TFoSetupKLD settings dialog through its controls, found by object name. On creation it
 * shows the values in use. OK (JvBitBtn1) takes every value into the globals and the settings
 * file. Cancel (JvBitBtn2), or any refused entry, leaves globals and file byte for byte unchanged.
 * If the file cannot be written, the values still apply for this run. Duplicate units from an old
 * file are shown once, and units can be inserted and deleted. The fixture restores the debug flag
 * afterwards.
 */
#include "app/evaluation/uFoEinstellungen.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/GridView.h"
#include "support/ScriptedPrompts.h"
#include "tests/platform/ui/GuiDriver.h"
#include "support/TempDir.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"
#include <QAction>
#include <QPushButton>
#include <QTableView>

using namespace prv;
using testsupport::Prompts;

namespace {

// The dialog's controls by component name.
struct TSetupUi {
    // Each control is looked up by name. A TSetupUi can be built whenever it is needed, because it
    // holds only pointers into the dialog.
    explicit TSetupUi(QWidget* d)
        : Check_Export(uitest::Child<QListWidget>(d, "Check_Export"))
        , Ed_Masseinheiten(uitest::Child<platform::TStringGrid>(d, "Ed_Masseinheiten"))
        , Ed_WertefuerNull(uitest::Child<platform::TStringGrid>(d, "Ed_WertefuerNull"))
        , Check_Debugmodus(uitest::Child<QCheckBox>(d, "Check_Debugmodus"))
        , ED_Abteilung_Lang(uitest::Child<QLineEdit>(d, "ED_Abteilung_Lang"))
        , Ed_Abteilung_kurz(uitest::Child<QLineEdit>(d, "Ed_Abteilung_kurz"))
        , JvBitBtn1(uitest::Child<QPushButton>(d, "JvBitBtn1"))
        , JvBitBtn2(uitest::Child<QPushButton>(d, "JvBitBtn2"))
    {
    }
    QListWidget* Check_Export;
    platform::TStringGrid* Ed_Masseinheiten;
    platform::TStringGrid* Ed_WertefuerNull;
    QCheckBox* Check_Debugmodus;
    QLineEdit* ED_Abteilung_Lang;
    QLineEdit* Ed_Abteilung_kurz;
    QPushButton* JvBitBtn1;
    QPushButton* JvBitBtn2;
};

class FoSetupKLDTest : public ::testing::Test {
protected:
    apptest::TDatenStation FStation;
    // Saved when the fixture is built, because tests toggle the debug flag. The destructor puts it
    // back.
    bool FDebugVorher = vxlib::DebugMode;

    ~FoSetupKLDTest() override { vxlib::DebugMode = FDebugVorher; }

    // Raw file bytes, so any rewrite, even of equal values, shows up as a difference.
    static std::string Datei() { return testsupport::ReadFileBytes(vxlib::IniFileName); }

    // Unit rows as typed, from grid row 1 on.
    static void Einheiten(TFoSetupKLD& dialog, const std::vector<std::pair<std::string, std::string>>& zeilen)
    {
        platform::TStringGridModel& g = TSetupUi(&dialog).Ed_Masseinheiten->Cells();
        // Row 0 is the header, so three pairs give four rows, filled from row 1.
        g.SetRowCount(static_cast<int>(zeilen.size()) + 1);
        for (std::size_t i = 0; i < zeilen.size(); ++i) {
            g.SetCells(0, static_cast<int>(i) + 1, zeilen[i].first);
            g.SetCells(1, static_cast<int>(i) + 1, zeilen[i].second);
        }
    }
};

TEST_F(FoSetupKLDTest, OkTakesEveryValueIntoMemoryAndTheFile)
{
    // The flags are set before the dialog is created, because creation shows the values in use.
    Export_TXT = true;
    Export_JPG = false;
    TFoSetupKLD dialog;
    TSetupUi ui(&dialog);
    // Creation shows the values in use.
    EXPECT_EQ(ui.Check_Export->item(4)->checkState(), Qt::Checked) << ".txt";
    EXPECT_EQ(ui.Check_Export->item(0)->checkState(), Qt::Unchecked) << ".jpg";
    // 10 is the zero-adjust value in use, which the next test also expects to stay.
    EXPECT_EQ(ui.Ed_WertefuerNull->Cells().Cells(0, 1), "10");
    ASSERT_GT(ui.Ed_Masseinheiten->Cells().RowCount(), 1);
    EXPECT_EQ(ui.Ed_Masseinheiten->Cells().Cells(0, 1), EinheitenListe.Names(0));

    ui.Check_Export->item(4)->setCheckState(Qt::Unchecked);
    ui.Check_Export->item(0)->setCheckState(Qt::Checked);
    // " mJ " is trimmed to "mJ" with empty decimals. The blank name with 2 is dropped, leaving two
    // units.
    Einheiten(dialog, {{" mJ ", ""}, {"  ", "2"}, {"bar", "1"}});
    ui.Ed_WertefuerNull->Cells().SetCells(0, 1, "64");
    // 262144 is accepted, while 262145 is refused in the next test.
    ui.Ed_WertefuerNull->Cells().SetCells(1, 1, "262144");
    ui.Check_Debugmodus->setChecked(!vxlib::DebugMode);
    // The expected debug state after OK is the opposite of the one before.
    const bool debug = !vxlib::DebugMode;
    ui.ED_Abteilung_Lang->setText(QStringLiteral("Prüflabor Süd"));
    ui.Ed_Abteilung_kurz->setText(QStringLiteral("PL-S"));
    ui.JvBitBtn1->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    EXPECT_FALSE(Export_TXT);
    EXPECT_TRUE(Export_JPG);
    // The lookup ignores case ("BAR" gives 1). Empty decimals read as 0.
    EXPECT_EQ(EinheitenListe.Count(), 2);
    EXPECT_EQ(EinheitNachkommastellen("BAR"), 1);
    EXPECT_EQ(EinheitNachkommastellen("mJ"), 0);
    EXPECT_EQ(AnzWertefuerNull(1), 64);
    EXPECT_EQ(AnzWertefuerNull(2), 262144);
    EXPECT_EQ(vxlib::DebugMode, debug);
    EXPECT_EQ(Abteilungsname_lang, "Prüflabor Süd");
    const std::string datei = Datei();
    // In the order the list keeps them, as the next start reads them.
    EXPECT_NE(datei.find("Einheiten=\"bar=1\",\"mJ=\"\r\n"), std::string::npos) << datei;
    EXPECT_EQ(EinheitenListe.Text(), "bar=1\r\nmJ=\r\n");
    EXPECT_NE(datei.find("AnzWertefuerNull1=64"), std::string::npos);
    EXPECT_NE(datei.find("Abteilungsname_kurz=PL-S"), std::string::npos);
    vxlib::FreeMainIniFile(); // read the file again
    EXPECT_FALSE(vxlib::IniReadBool("Export", "Export_TXT", true));
    EXPECT_TRUE(vxlib::IniReadBool("Export", "Export_JPG", false));
    EXPECT_EQ(vxlib::IniReadBool("Programm", "Debugmodus", !debug), debug);
    // The unit variables follow the new list.
    const vxlib::TVarObject* mj = vxlib::FindVariable("Maßeinheit.mJ");
    ASSERT_NE(mj, nullptr);
    EXPECT_EQ(mj->Value.AsString(), "");
    EXPECT_FALSE(mj->FromIni);
}

TEST_F(FoSetupKLDTest, CancelAndRefusedValuesChangeNothing)
{
    // Snapshot of file, unit list and .txt flag. Every case below must leave all three unchanged.
    const std::string vorher = Datei();
    const std::string einheitenVorher = EinheitenListe.Text();
    const bool txtVorher = Export_TXT;
    // One unit row with its decimals, the first zero-adjust value, part of the expected note and
    // the long department name. An empty note means the case is cancelled.
    struct TFall {
        const char* Name;
        const char* Null1;
        const char* Stellen;
        const char* Meldung; // empty: cancelled
        const char* Abteilung = "anders";
    };
    // The first case is cancelled. The others are refused for: a zero-adjust value that is not a
    // number, is too large or is negative; decimals of 16 or "1,5"; '=' or a quote in the name; a
    // duplicate of "mm" in another case or with blanks; or characters the file cannot hold.
    for (const TFall& f : {TFall {"bar", "32", "2", ""}, TFall {"bar", "abc", "2", "Nullabgleich Kanal P1"},
             TFall {"bar", "262145", "2", "Nullabgleich Kanal P1"}, TFall {"bar", "-1", "2", "Nullabgleich Kanal P1"},
             TFall {"bar", "32", "16", "Nachstellen"}, TFall {"bar", "32", "1,5", "Nachstellen"},
             TFall {"b=r", "32", "1", "'='"}, TFall {"b\"r", "32", "1", "'='"},
             TFall {"MM", "32", "5", "\"MM\": steht schon als \"mm\""},
             TFall {" mm ", "32", "1", "\"mm\": steht schon als \"mm\""},
             TFall {"Ω", "32", "1", "Maßeinheit \"Ω\" enthält Zeichen, die die Einstellungsdatei nicht aufnehmen kann: Ω"},
             TFall {"bar", "32", "1",
                 "Abteilung lang \"Prüffeld Łódź\" enthält Zeichen, die die Einstellungsdatei nicht aufnehmen kann: Łź",
                 "Prüffeld Łódź"}}) {
        SCOPED_TRACE(std::string(f.Name) + " " + f.Null1 + " " + f.Stellen);
        TFoSetupKLD dialog;
        TSetupUi ui(&dialog);
        // The .txt tick is flipped so that any value taken over would show up.
        ui.Check_Export->item(4)->setCheckState(txtVorher ? Qt::Unchecked : Qt::Checked);
        // "mm" comes first so the duplicate cases have something to collide with.
        Einheiten(dialog, {{"mm", "1"}, {f.Name, f.Stellen}});
        ui.Ed_WertefuerNull->Cells().SetCells(0, 1, f.Null1);
        ui.ED_Abteilung_Lang->setText(QString::fromUtf8(f.Abteilung));
        if (*f.Meldung == '\0') {
            ui.JvBitBtn2->click();
            EXPECT_EQ(dialog.result(), QDialog::Rejected);
        } else {
            Prompts().ExpectContaining(platform::TPromptKind::Note, f.Meldung);
            ui.JvBitBtn1->click();
            EXPECT_NE(dialog.result(), QDialog::Accepted);
        }
        EXPECT_EQ(Datei(), vorher);
        EXPECT_EQ(EinheitenListe.Text(), einheitenVorher);
        EXPECT_EQ(Export_TXT, txtVorher);
        EXPECT_EQ(AnzWertefuerNull(1), 10);
        // The typed department name never reaches the global, even when only another field was
        // refused.
        EXPECT_NE(Abteilungsname_lang, f.Abteilung);
    }
}

// A settings file that cannot be written: OK takes the values for this run and says that the
// file keeps what it held.
TEST_F(FoSetupKLDTest, AFileThatCannotBeWrittenIsReported)
{
    // Writes to the settings are made to fail. The note below must appear and the values must
    // still apply.
    libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
    TFoSetupKLD dialog;
    TSetupUi ui(&dialog);
    Einheiten(dialog, {{"bar", "1"}});
    ui.Ed_Abteilung_kurz->setText(QStringLiteral("PL-S"));
    Prompts().ExpectNote(
        "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Die Einstellungen gelten nur bis zum Programmende.");
    ui.JvBitBtn1->click();
    Prompts().VerifyAndClear();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Abteilungsname_kurz, "PL-S");
    EXPECT_EQ(EinheitenListe.Text(), "bar=1\r\n");
}

// Units of a settings file that an earlier version wrote with a name twice ("bar=2" and
// "BAR=5") or with blanks: the dialog shows each unit once, with its own decimals, and OK
// writes what it shows.
TEST_F(FoSetupKLDTest, EachUnitIsShownAndStoredOnce)
{
    // The same unit is stored twice in different case, and one unit has blanks. Reloading the
    // settings reads them back.
    vxlib::IniWriteString("Programm", "Einheiten", "\"bar=2\",\"BAR=5\",\" kPa =0\"");
    InitDMPRVSettings();
    TFoSetupKLD dialog;
    TSetupUi ui(&dialog);
    const platform::TStringGridModel& g = ui.Ed_Masseinheiten->Cells();
    // Header plus "bar" and "kPa": the first "bar=2" wins over "BAR=5", and " kPa " is trimmed.
    ASSERT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.Cells(0, 1), "bar");
    EXPECT_EQ(g.Cells(1, 1), "2");
    EXPECT_EQ(g.Cells(0, 2), "kPa");
    EXPECT_EQ(g.Cells(1, 2), "0");
    ui.JvBitBtn1->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // OK writes only the cleaned list, and the kPa variable follows it.
    EXPECT_NE(Datei().find("Einheiten=\"bar=2\",\"kPa=0\"\r\n"), std::string::npos) << Datei();
    EXPECT_EQ(EinheitNachkommastellen("BAR"), 2);
    EXPECT_EQ(vxlib::FindVariable("Maßeinheit.kPa")->Value.AsString(), "0");
}

TEST_F(FoSetupKLDTest, RowsAreInsertedAboveTheCurrentOne)
{
    TFoSetupKLD dialog;
    Einheiten(dialog, {{"a", "1"}, {"b", "2"}});
    auto* grid = TSetupUi(&dialog).Ed_Masseinheiten;
    // index(1, 0) is b's row, as the blank row inserted between "a" and "b" shows. ZeileAnfuegen
    // then adds a blank row at the end.
    grid->Table()->setCurrentIndex(grid->Table()->model()->index(1, 0));
    dialog.ZeileEinfuegen();
    dialog.ZeileAnfuegen();
    const platform::TStringGridModel& g = grid->Cells();
    ASSERT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.Cells(0, 1), "a");
    EXPECT_EQ(g.Cells(0, 2), "");
    EXPECT_EQ(g.Cells(0, 3), "b");
    EXPECT_EQ(g.Cells(1, 3), "2");
    EXPECT_EQ(g.Cells(0, 4), "");

    // The zero-adjust grid inserts rows as well, with the Insert key too.
    auto* null = TSetupUi(&dialog).Ed_WertefuerNull;
    // The Insert key adds a blank row above row 1, so "10" moves down to row 2.
    null->Table()->setCurrentIndex(null->Table()->model()->index(0, 0));
    uitest::PressKey(null->Table(), Qt::Key_Insert);
    ASSERT_EQ(null->Cells().RowCount(), 3);
    EXPECT_EQ(null->Cells().Cells(0, 1), "");
    EXPECT_EQ(null->Cells().Cells(0, 2), "10");
}

// A unit is deleted with the Delete key or the context menu: its row empties and OK leaves it
// out of the list and the file; the other units keep their order.
TEST_F(FoSetupKLDTest, DeletedUnitsAreLeftOutByOk)
{
    TFoSetupKLD dialog;
    TSetupUi ui(&dialog);
    Einheiten(dialog, {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}});
    QTableView* tabelle = ui.Ed_Masseinheiten->Table();
    tabelle->setCurrentIndex(tabelle->model()->index(1, 1)); // "b", its decimals
    // Delete empties the whole row, name and decimals, not only the current cell.
    uitest::PressKey(tabelle, Qt::Key_Delete);
    EXPECT_EQ(ui.Ed_Masseinheiten->Cells().Cells(0, 2), "");
    EXPECT_EQ(ui.Ed_Masseinheiten->Cells().Cells(1, 2), "");
    // The selection is cleared so the context action deletes only "d".
    tabelle->clearSelection();
    tabelle->setCurrentIndex(tabelle->model()->index(3, 0)); // "d"
    uitest::Child<QAction>(tabelle, "EinheitLoeschen")->trigger();
    ui.JvBitBtn1->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Emptied rows are left out by OK, and "a" and "c" keep their order.
    EXPECT_EQ(EinheitenListe.Text(), "a=1\r\nc=3\r\n");
    EXPECT_NE(Datei().find("Einheiten=\"a=1\",\"c=3\"\r\n"), std::string::npos) << Datei();
}

} // namespace
