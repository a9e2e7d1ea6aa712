/*
 * Tests the dialog that creates a test order from the plan the plan table stands on, working
 * against a station database set up by the fixture. Each test seeds plans or orders, closes the
 * plan table, builds the dialog and only then locates the plan, types into the dialog's edits by
 * object name and presses the create button. It then checks the dialog's result together with the
 * order table, the current-order globals and the characteristics copied over. A refused input must
 * raise the scripted prompt and leave the order count as it was. Tests that change the reports
 * folder or the default report restore both at the end.
 */
#include "app/evaluation/uFoNeuerAuftrag.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "app/evaluation/uPlanungRegeln.h"
#include "lib/VXLIB_INI.h"
#include "tests/app/core/FruehereDatenbank.h"
#include "platform/rtl/DateTime.h"
#include "support/ScriptedPrompts.h"
#include "tests/app/evaluation/AuftragFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::Variant;
using testsupport::Prompts;

namespace {

class FoNeuerAuftragTest : public ::testing::Test {
protected:
    // Declared before FDM so that the station exists when FDM is bound to the database its Start
    // opens.
    apptest::TDatenStation FStation;
    TDMPRV& FDM = FStation.Start();

    // Closes the order table, drops its filter and reopens it, so the count covers every stored
    // order and not the filtered or stale view the dialog may have left.
    int Auftraege()
    {
        FDM.PA_.Close();
        FDM.PA_.SetFiltered(false);
        FDM.PA_.Open();
        return FDM.PA_.RecordCount();
    }
};

TEST_F(FoNeuerAuftragTest, CreatesTheOrderFromTheChosenPlan)
{
    apptest::Plan(FDM, "Plan A", "1", 1);
    const std::int32_t ppkey = apptest::Plan(FDM, "Plan B", "7", 2);
    FDM.PP_.Close();
    TFoNeuerAuftrag dialog;
    // The plan is located only once the dialog exists, because the dialog creates the order from
    // the row the plan table stands on.
    ASSERT_TRUE(FDM.PP_.Locate("PPKey", Variant(ppkey), {}));
    auto* nr = uitest::Child<QLineEdit>(&dialog, "Auftragsnr");
    EXPECT_EQ(nr->text(), QStringLiteral("neue Auftragsnr"));
    nr->setText(QStringLiteral("A-1"));
    uitest::Child<QLineEdit>(&dialog, "EditObject")->setText(QStringLiteral("Zünder"));
    uitest::Child<QLineEdit>(&dialog, "EditLosnr")->setText(QStringLiteral("L9"));
    uitest::Child<QCheckBox>(&dialog, "CH_Use_Kennung")->setChecked(true);
    dialog.BtnNeuerAuftragClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    quill::TQuillTable& pa = FDM.PA_;
    ASSERT_EQ(pa.FieldByName("PruefauftragsID").AsString(), "A-1");
    const std::int32_t pakey = pa.FieldByName("Pakey").AsInteger();
    EXPECT_EQ(AktPakey, pakey);
    EXPECT_EQ(AktPPKey, ppkey);
    EXPECT_EQ(pa.FieldByName("Status").AsInteger(), 0);
    EXPECT_EQ(pa.FieldByName("AnzahlGeprueft").AsInteger(), 0);
    // Neither test date has happened yet, so both hold the fixed date 2000-01-01.
    EXPECT_EQ(pa.FieldByName("ErstePruefung").AsDateTime(), platform::EncodeDate(2000, 1, 1));
    EXPECT_EQ(pa.FieldByName("LetztePruefung").AsDateTime(), platform::EncodeDate(2000, 1, 1));
    // The cast to int drops the time of day, so only the creation day is compared.
    EXPECT_EQ(static_cast<int>(pa.FieldByName("Erstelldatum").AsDateTime()), static_cast<int>(platform::Date()));
    // The plan text is built as "<ID> Version: <version>" from the chosen plan, not from the first
    // one.
    EXPECT_EQ(pa.FieldByName("PruefplanIDVersion").AsString(), "Plan B Version: 7");
    EXPECT_EQ(pa.FieldByName("PPKey").AsInteger(), ppkey);
    EXPECT_EQ(pa.FieldByName("Object").AsString(), "Zünder");
    EXPECT_EQ(pa.FieldByName("Losnr").AsString(), "L9");
    EXPECT_EQ(pa.FieldByName("use_Kennung").AsInteger(), 1);
    EXPECT_EQ(pa.FieldByName("Kennfeld_Title").AsString(), "KF 7");
    EXPECT_TRUE(FDM.PaMerk_.Active());
    EXPECT_EQ(FDM.PaMerk_.RecordCount(), 2);
    EXPECT_EQ(FDM.PaMerk_.FieldByName("Merkmalbez").AsString(), "M1 V7");
    EXPECT_FALSE(FDM.PP_.Active()) << "the dialog closes the plan table";
}

TEST_F(FoNeuerAuftragTest, RefusedNumbersLeaveNoRow)
{
    apptest::Plan(FDM, "Plan A", "1", 1);
    FStation.Auftrag("ABC");
    FStation.Auftrag("LOS4711A");
    FStation.Auftrag("ALT");
    FDM.PA_.Edit();
    FDM.PA_.FieldByName("Status").SetAsInteger(2);
    FDM.PA_.Post();
    // Counted after the third order is given status 2, so the later checks show that none of the
    // refused numbers added a row.
    const int vorher = Auftraege();
    // A refusal keeps the dialog with what was typed; the mended number is then taken.
    TFoNeuerAuftrag dialog;
    auto* nummer = uitest::Child<QLineEdit>(&dialog, "Auftragsnr");
    uitest::Child<QLineEdit>(&dialog, "EditObject")->setText(QStringLiteral("Zünder"));
    // The cases are lower case, a space and slashes, slashes alone, a number already used by an
    // order of status 2, and an empty number.
    for (const char* nr : {"abc", "Los 4711/A", "///", "ALT", ""}) {
        SCOPED_TRACE(nr);
        nummer->setText(QString::fromUtf8(nr));
        // The expected prompt is scripted before the click, because the click is what raises it.
        Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, std::string(MeldungAuftragsnr));
        dialog.BtnNeuerAuftragClick();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(nummer->text(), QString::fromUtf8(nr));
        EXPECT_EQ(uitest::Child<QLineEdit>(&dialog, "EditObject")->text(), QStringLiteral("Zünder"));
        EXPECT_EQ(Auftraege(), vorher);
    }
    // The same dialog, after five refusals, still accepts a good number and adds exactly one row.
    nummer->setText(QStringLiteral("NEU-1"));
    dialog.BtnNeuerAuftragClick();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Auftraege(), vorher + 1);
}

TEST_F(FoNeuerAuftragTest, WithoutAPlanNoOrderIsMade)
{
    // No plan exists, so the plan table has no row to create the order from.
    TFoNeuerAuftrag dialog;
    uitest::Child<QLineEdit>(&dialog, "Auftragsnr")->setText(QStringLiteral("NEU"));
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, std::string(MeldungKeinPruefplan));
    dialog.BtnNeuerAuftragClick();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(Auftraege(), 0);
}

// The texts the order is given go into it whole: the evaluation's report template directly in
// the reports folder by its name, however long that folder's path; a text the order cannot hold
// whole (a cut one would name no report, or half the amplifiers) makes no order and says why.
TEST_F(FoNeuerAuftragTest, TheOrdersTextsAreWholeOrThereIsNoOrder)
{
    const std::string reportsVorher = vxlib::ReportsPath;
    const std::string standardVorher = StdReportAuswertungAuftrag;
    const std::int32_t ppkey = apptest::Plan(FDM, "Plan A", "1", 2);
    // Each call starts from a closed plan table and a fresh dialog, locates the plan and returns
    // whether the dialog accepted.
    const auto anlegen = [&](const std::string& nr) {
        FDM.PP_.Close();
        TFoNeuerAuftrag dialog;
        EXPECT_TRUE(FDM.PP_.Locate("PPKey", Variant(ppkey), {}));
        uitest::Child<QLineEdit>(&dialog, "Auftragsnr")->setText(QString::fromStdString(nr));
        dialog.BtnNeuerAuftragClick();
        return dialog.result() == QDialog::Accepted;
    };
    // A 70-character folder name makes the absolute path of the template longer than the field
    // could hold.
    vxlib::ReportsPath = FStation.Root() + "/" + std::string(70, 'r');
    StdReportAuswertungAuftrag = vxlib::ReportsPath + "/PRV_AuswertungAuftrag.fr3";
    ASSERT_TRUE(anlegen("A-1"));
    // Inside the reports folder the template is stored as the placeholder, a backslash and the
    // file name, so its length does not depend on the folder's path.
    EXPECT_EQ(FDM.PA_.FieldByName("Standardreport").AsString(), "$Reportspath\\PRV_AuswertungAuftrag.fr3");
    const int vorher = Auftraege();

    // A template outside the reports folder keeps its full path, which the 80 x's alone push past
    // the 80 characters of the field.
    const std::string ausserhalb = FStation.Root() + "/" + std::string(80, 'x') + "/PRV_AuswertungAuftrag.fr3";
    const struct {
        std::string Report;
        bool Lang; // both amplifiers active, with titles of 40 characters
        std::string Meldung;
    } faelle[] = {
        {ausserhalb, false, "Standardreport: \"" + ausserhalb + "\" ist länger als die 80 Zeichen des Feldes"},
        {StdReportAuswertungAuftrag, true,
            "Messwandler: \"1: " + std::string(40, 'A') + "  2: " + std::string(40, 'B')
                + "  \" ist länger als die 80 Zeichen des Feldes"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Meldung);
        StdReportAuswertungAuftrag = f.Report;
        // The lambda left the plan table closed, so it is reopened before the plan is edited.
        FDM.PP_.Open();
        ASSERT_TRUE(FDM.PP_.Locate("PPKey", Variant(ppkey), {}));
        FDM.PP_.Edit();
        FDM.PP_.FieldByName("LV1_Konfig").SetAsString(f.Lang ? std::string(40, 'A') : "LV A");
        FDM.PP_.FieldByName("LV2_Konfig").SetAsString(f.Lang ? std::string(40, 'B') : "");
        FDM.PP_.FieldByName("LV2_aktiv").SetAsInteger(f.Lang ? 1 : 0);
        FDM.PP_.Post();
        Prompts().ExpectMessageBox(f.Meldung, platform::mrOk);
        // The refused text is reported by a message box answered with OK, and no second order is
        // added.
        EXPECT_FALSE(anlegen("A-2"));
        EXPECT_EQ(Auftraege(), vorher);
    }
    vxlib::ReportsPath = reportsVorher;
    StdReportAuswertungAuftrag = standardVorher;
}

} // namespace

// A plan ID of 40 characters with its version makes an order whose plan text is whole ("<ID>
// Version: <version>", up to 60 characters), also on a database of the earlier schema, where the
// field held 50 and the start widens it; "Merkmale aktualisieren" then finds the plan.
TEST(FoNeuerAuftragPlantext, ALongPlanAndVersionAreStoredWholeAndFoundAgain)
{
    apptest::TDatenStation station;
    // The earlier table is written before Start, so it is Start that has to widen the field.
    apptest::FruehereAuftragstabelle(station.DatenbankDatei(), "FRUEHER");
    TDMPRV& dm = station.Start();
    // Forty characters plus " Version: 1.0" make 53, more than the old 50 and within the 60
    // allowed.
    const std::string id(40, 'P');
    const std::int32_t ppkey = apptest::Plan(dm, id, "1.0", 2);
    // A second plan with the same ID and version "1.01", whose version begins with "1.0", so the
    // lookup at the end must still pick the plan of version 1.0.
    apptest::Plan(dm, id, "1.01", 1);
    dm.PP_.Close();
    {
        TFoNeuerAuftrag dialog;
        ASSERT_TRUE(dm.PP_.Locate("PPKey", Variant(ppkey), {}));
        uitest::Child<QLineEdit>(&dialog, "Auftragsnr")->setText(QStringLiteral("LANG"));
        dialog.BtnNeuerAuftragClick();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(dm.PA_.FieldByName("PruefplanIDVersion").AsString(), id + " Version: 1.0");

    TFoPruefAuftrag form;
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");
    uitest::Child<QPushButton>(&form, "BtnMerkmale")->click();
    EXPECT_EQ(dm.PA_.FieldByName("PPKey").AsInteger(), ppkey);
    EXPECT_EQ(dm.PA_.FieldByName("PruefplanIDVersion").AsString(), id + " Version: 1.0");
    form.reject();
}
