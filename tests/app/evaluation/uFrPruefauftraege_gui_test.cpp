/*
 * Tests the order list TFrPruefauftraege and the order form TFoPruefAuftrag on a station that
 * TDatenStation starts. Its data module FDM holds the orders PA_, the plans PP_, the order
 * characteristics PaMerk_ and the shot rows PA_Zuendungen. The fixture makes an order in one of
 * two ways: directly, with stored shots and a set status, or through the new-order dialog from a
 * plan, whose key is read from AktPakey. StandardreportWahlHook stands in for the report chooser
 * and is restored after each test. Prompts() scripts each expected message and its answer.
 */
#include "app/evaluation/uFrPruefauftraege.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uFoNeuerAuftrag.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "lib/KNGDBControls.h"
#include "lib/VXLIB_INI.h"
#include "platform/db/Fields.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/GridView.h"
#include "support/ScriptedPrompts.h"
#include "tests/app/evaluation/AuftragFixture.h"
#include "tests/app/core/StationFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::TPromptKind;
using platform::Variant;
using testsupport::Prompts;

namespace {

class PruefauftraegeTest : public ::testing::Test {
protected:
    apptest::TDatenStation FStation;
    // FDM binds to what Start returns. Members are set up in the order they are declared, so
    // FStation exists before Start is called on it.
    TDMPRV& FDM = FStation.Start();

    // The rights list is cleared because one test grants Admin, which would otherwise carry into
    // the tests that run after it.
    ~PruefauftraegeTest() override { vxlib::RightsList().Clear(); }

    // An order with status and shots (stored, so its folder and rows exist).
    std::int32_t Auftrag(const std::string& id, int status, int schuesse)
    {
        // The order row comes from the station. Each sample shot is then stored under the order's
        // folder, Daten()/id, so the shot files and PA_Zuendungen rows exist before status and
        // count are set.
        const std::int32_t key = FStation.Auftrag(id);
        for (int s = 1; s <= schuesse; ++s) {
            bool neu = false;
            EXPECT_TRUE(FDM.StoreSchuss(FStation.Daten() + "/" + id, key, apptest::BeispielSchuss(s, {1}), false, neu));
        }
        // The filter is switched off so that Locate finds the new row whatever filter PA_ carries.
        FDM.PA_.SetFiltered(false);
        EXPECT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
        FDM.PA_.Edit();
        // Status and AnzahlGeprueft are written and posted separately from the shots;
        // AnzahlGeprueft is set to the number of shots stored above.
        FDM.PA_.FieldByName("Status").SetAsInteger(status);
        FDM.PA_.FieldByName("AnzahlGeprueft").SetAsInteger(schuesse);
        FDM.PA_.Post();
        return key;
    }

    // Makes the order `id` from the plan with that key through the new-order dialog.
    std::int32_t AuftragAusPlan(const std::string& id, std::int32_t ppkey)
    {
        // The dialog takes the plan from PP_'s current row, so PP_ is moved there first. After the
        // button the dialog must have closed Accepted, and the new key is read from AktPakey.
        TFoNeuerAuftrag dialog;
        EXPECT_TRUE(FDM.PP_.Locate("PPKey", Variant(ppkey), {}));
        uitest::Child<QLineEdit>(&dialog, "Auftragsnr")->setText(QString::fromStdString(id));
        dialog.BtnNeuerAuftragClick();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return AktPakey;
    }

    // Only a key press is sent, straight to the widget, with no release.
    static void Enter(QWidget* w)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
};

// FREI has status 0 and 2 shots, ARCH has status 1 and 1 shot, GEL has status 2 and none. Only the
// first two are listed. AuftragStatusText gives a known status a leading blank and an unknown one
// its number.
TEST_F(PruefauftraegeTest, ListShowsStatusTextsAndDeletesOnlyWhatMayGo)
{
    const std::int32_t frei = Auftrag("FREI", 0, 2);
    const std::int32_t arch = Auftrag("ARCH", 1, 1);
    Auftrag("GEL", 2, 0);
    EXPECT_EQ(AuftragStatusText(1), " archiviert");
    EXPECT_EQ(AuftragStatusText(7), "7");

    TFrPruefauftraege screen;
    // Making ARCH current before Anzeigen checks that opening the list keeps that order current.
    AktPakey = arch;
    screen.Anzeigen();
    platform::TDBGrid& grid = *uitest::Child<platform::TDBGrid>(&screen, "Pruefauftraege_");
    platform::TDataSetModel& modell = grid.DataModel();
    ASSERT_EQ(modell.rowCount(), 2) << "orders with status 2 are not listed";
    EXPECT_EQ(FDM.PA_.FieldByName("Pakey").AsInteger(), arch) << "the current order stays current";
    const int spalte = modell.ColumnOfField("Status");
    std::vector<QString> texte;
    for (int r = 0; r < 2; ++r)
        texte.push_back(modell.data(modell.index(r, spalte)).toString());
    // The texts are sorted so the check does not depend on the grid's row order.
    std::sort(texte.begin(), texte.end());
    EXPECT_EQ(texte, (std::vector<QString> {QStringLiteral(" archiviert"), QStringLiteral(" freigegeben")}));

    auto* nav = uitest::Child<vxlib::TKNGDBNavigator>(&screen, "navigator");
    EXPECT_FALSE(nav->VisibleButtons().Contains(vxlib::nbDelete)) << "delete needs the admin right";
    vxlib::RightsList().Add("Admin=1");
    // The Delete button follows the rights only when the screen opens, so the screen is left and
    // shown again after Admin is added.
    screen.Verlassen();
    EXPECT_TRUE(FDM.PA_.Active()) << "a chosen order keeps the table open";
    screen.Anzeigen();
    ASSERT_TRUE(nav->VisibleButtons().Contains(vxlib::nbDelete));

    // A released order with shots is refused without a word.
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(frei), {}));
    // No prompt is scripted here, so the refusal of a released order with shots must come without
    // any message box.
    nav->Click(vxlib::nbDelete);
    EXPECT_TRUE(FDM.PA_.Locate("Pakey", Variant(frei), {}));
    EXPECT_TRUE(platform::DirectoryExists(FStation.Daten() + "/FREI"));

    // An archived one goes with its shots and folder.
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(arch), {}));
    Prompts().ExpectMessageBox("Möchten Sie diesen Prüfauftrag löschen ?", platform::mrYes);
    // After "yes", the archived order loses its row, its shot rows and its folder, and AktPakey
    // drops to 0. FREI's 2 shot rows are untouched.
    nav->Click(vxlib::nbDelete);
    EXPECT_FALSE(FDM.PA_.Locate("Pakey", Variant(arch), {}));
    EXPECT_FALSE(platform::DirectoryExists(FStation.Daten() + "/ARCH"));
    EXPECT_EQ(apptest::ZeilenMit(FDM.PA_Zuendungen, "Pakey", arch), 0);
    EXPECT_EQ(apptest::ZeilenMit(FDM.PA_Zuendungen, "Pakey", frei), 2);
    EXPECT_EQ(AktPakey, 0) << "the deleted order is no longer the current one";

    // An order whose row cannot be deleted keeps its shots and its folder.
    const std::int32_t fest = Auftrag("FEST", 1, 1);
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(fest), {}));
    // BeforeDelete throws after the question is answered, so the exception leaves Click. The
    // checks below show that the order row, its shot file and its shot row all stay.
    FDM.PA_.BeforeDelete = [](platform::TDataSet&) { throw platform::Exception("gesperrt"); };
    Prompts().ExpectMessageBox("Möchten Sie diesen Prüfauftrag löschen ?", platform::mrYes);
    EXPECT_ANY_THROW(nav->Click(vxlib::nbDelete));
    FDM.PA_.BeforeDelete = nullptr;
    EXPECT_TRUE(FDM.PA_.Locate("Pakey", Variant(fest), {}));
    EXPECT_TRUE(platform::FileExists(FStation.Daten() + "/FEST/Schuss_0001_K1.csv"));
    EXPECT_EQ(apptest::ZeilenMit(FDM.PA_Zuendungen, "Pakey", fest), 1);
    // Unlike the earlier Verlassen, this one is expected to close PA_.
    screen.Verlassen();
    EXPECT_FALSE(FDM.PA_.Active());
}

TEST_F(PruefauftraegeTest, DataFormStoresTheReportAndChangesThePlanOnceWhenCommitted)
{
    // Two versions of Plan A; the order is made from version 1, and version 10 later brings three
    // characteristic rows and "KF 10" as map title.
    const std::int32_t v1 = apptest::Plan(FDM, "Plan A", "1", 1);
    const std::int32_t v10 = apptest::Plan(FDM, "Plan A", "10", 3);
    FDM.PP_.Close();
    const std::int32_t key = AuftragAusPlan("A-7", v1);
    const std::string reports = FStation.Root() + "/Reports";
    const std::string reportsVorher = vxlib::ReportsPath;
    // ReportsPath points into the station root for this test and is restored after the form block.
    vxlib::ReportsPath = reports;
    std::string antwort;
    std::string start;
    const TStandardreportWahl wahlVorher = StandardreportWahlHook;
    // The hook records the start file it was given and returns antwort, or the start file when
    // antwort is empty, which stands for cancelling the chooser.
    StandardreportWahlHook = [&](const std::string&, const std::string& datei) {
        start = datei;
        return antwort.empty() ? datei : antwort;
    };

    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    {
        TFoPruefAuftrag form;
        // The standard report: a file of the reports folder by placeholder, any other by path;
        // cancelling stores the previous value again in the same form.
        antwort = reports + "/PRV_PA.fr3";
        form.StandardreportClick();
        // A file inside ReportsPath is stored by placeholder with a backslash, not by its full
        // path.
        EXPECT_EQ(FDM.PA_.FieldByName("Standardreport").AsString(), "$Reportspath\\PRV_PA.fr3");
        antwort.clear();
        form.StandardreportClick();
        // The chooser opens at the full resolved path of the stored placeholder, and handing that
        // back leaves the placeholder in place.
        EXPECT_EQ(start, reports + "/PRV_PA.fr3");
        EXPECT_EQ(FDM.PA_.FieldByName("Standardreport").AsString(), "$Reportspath\\PRV_PA.fr3");
        antwort = FStation.Root() + "/anders/X.fr3";
        form.StandardreportClick();
        EXPECT_EQ(FDM.PA_.FieldByName("Standardreport").AsString(), antwort);
        // A path longer than the field holds is refused, not stored cut.
        const std::string vorher = antwort;
        // The name alone is 84 characters, so the path is over 80 whatever the station root is.
        antwort = FStation.Root() + "/" + std::string(80, 'r') + ".fr3";
        Prompts().ExpectMessage(
            TPromptKind::ErrorMessage, "Der Pfad des Standardreports ist länger als 80 Zeichen:<BR>" + antwort);
        form.StandardreportClick();
        EXPECT_EQ(FDM.PA_.FieldByName("Standardreport").AsString(), vorher);

        // Typing in "Temp" posts at once; it takes as many characters as the field holds.
        auto* temp = uitest::Child<platform::TDBEdit>(&form, "EditTemp");
        apptest::Tippen(temp, "5");
        EXPECT_EQ(FDM.PA_.State(), platform::dsBrowse);
        EXPECT_EQ(FDM.PA_.FieldByName("Temp").AsString(), "5");
        // Twenty-five zeros are typed but the editor keeps 20 characters, and the posted field
        // holds the same cut text.
        apptest::Tippen(temp, std::string(25, '0'));
        EXPECT_EQ(temp->text().size(), 20);
        EXPECT_EQ(FDM.PA_.FieldByName("Temp").AsString(), temp->text().toStdString());

        // "Plan A Version: 1" then "0": one change, when the text is committed.
        auto* plan = uitest::Child<platform::TDBComboBox>(&form, "EditPruefplan");
        EXPECT_EQ(plan->currentText(), QStringLiteral("Plan A Version: 1"));
        EXPECT_EQ(plan->count(), 2);
        // The typed "0" lands at the end of "Plan A Version: 1", giving "Plan A Version: 10".
        // While typing, PPKey must not change.
        apptest::Tippen(plan->lineEdit(), "0");
        EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v1) << "no change while typing";
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");
        // Return and editingFinished both reach the form, yet the "Merkmalliste wird erzeugt"
        // message is scripted once, so the plan changes only once.
        Enter(plan->lineEdit());
        emit plan->lineEdit()->editingFinished();
        EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v10);
        EXPECT_EQ(FDM.PA_.FieldByName("PruefplanIDVersion").AsString(), "Plan A Version: 10");
        EXPECT_EQ(FDM.PA_.FieldByName("Kennfeld_Title").AsString(), "KF 10");
        EXPECT_EQ(apptest::ZeilenMit(FDM.PaMerk_, "PaKey", key), 3);
        FDM.PaMerk_.Open();

        // A version that does not exist changes nothing.
        plan->lineEdit()->setText(QStringLiteral("Plan A Version: 11"));
        // A version that does not exist is refused with a message, and the combo shows the order's
        // current plan again.
        Prompts().ExpectMessage(TPromptKind::ErrorMessage,
            "Prüfplan Plan A Version: 11 existiert nicht.<BR>Keine Änderung des Auftrags.");
        emit plan->lineEdit()->editingFinished();
        EXPECT_EQ(plan->currentText(), QStringLiteral("Plan A Version: 10"));
        // reject closes the form, but what was already posted stays, as the checks after the block
        // show.
        form.reject();
    }
    StandardreportWahlHook = wahlVorher;
    vxlib::ReportsPath = reportsVorher;
    ASSERT_TRUE(FDM.PA_.Active());
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v10);
    EXPECT_EQ(FDM.PA_.FieldByName("PruefplanIDVersion").AsString(), "Plan A Version: 10");
    EXPECT_EQ(apptest::ZeilenMit(FDM.PaMerk_, "PaKey", key), 3);
}

// Enter in "Prüfplan" of the shown form takes the plan and presses no button: the report
// choice does not open.
TEST_F(PruefauftraegeTest, EnterInThePlanFieldPressesNoButton)
{
    const std::int32_t v1 = apptest::Plan(FDM, "Plan A", "1", 1);
    const std::int32_t v2 = apptest::Plan(FDM, "Plan A", "2", 2);
    FDM.PP_.Close();
    const std::int32_t key = AuftragAusPlan("A-9", v1);
    // gewaehlt counts calls to the report chooser, so a Return that pressed a default button
    // leading to the chooser would show up here.
    int gewaehlt = 0;
    const TStandardreportWahl wahlVorher = StandardreportWahlHook;
    StandardreportWahlHook = [&](const std::string&, const std::string& datei) {
        ++gewaehlt;
        return datei;
    };
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    {
        TFoPruefAuftrag form;
        // The form is shown so that Return goes through the dialog's default-button handling.
        form.show();
        auto* plan = uitest::Child<platform::TDBComboBox>(&form, "EditPruefplan");
        plan->lineEdit()->setFocus();
        plan->lineEdit()->setText(QStringLiteral("Plan A Version: 2"));
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");
        Enter(plan->lineEdit());
        EXPECT_EQ(gewaehlt, 0) << "the report choice opened";
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v2);
        // No push button of the form may be the default, so Return anywhere in it presses none of
        // them.
        for (const QPushButton* knopf : form.findChildren<QPushButton*>())
            EXPECT_FALSE(knopf->isDefault()) << knopf->objectName().toStdString();
        form.reject();
    }
    StandardreportWahlHook = wahlVorher;
}

// A plan whose texts the order cannot hold whole is refused as the order's plan: the order keeps
// its plan, its settings and its characteristics.
TEST_F(PruefauftraegeTest, APlanChangeTheOrderCannotHoldLeavesTheOrderAsItWas)
{
    const std::int32_t v1 = apptest::Plan(FDM, "Plan A", "1", 1);
    apptest::Plan(FDM, "Plan A", "2", 2);
    // This edits the row PP_ stands on after the second Plan call, giving version 2 two
    // 40-character texts and an active LV2.
    FDM.PP_.Edit();
    FDM.PP_.FieldByName("LV1_Konfig").SetAsString(std::string(40, 'A'));
    FDM.PP_.FieldByName("LV2_Konfig").SetAsString(std::string(40, 'B'));
    FDM.PP_.FieldByName("LV2_aktiv").SetAsInteger(1);
    FDM.PP_.Post();
    FDM.PP_.Close();
    const std::int32_t key = AuftragAusPlan("A-6", v1);
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    const std::string messwandler = FDM.PA_.FieldByName("Messwandler").AsString();
    {
        TFoPruefAuftrag form;
        auto* plan = uitest::Child<platform::TDBComboBox>(&form, "EditPruefplan");
        plan->lineEdit()->setText(QStringLiteral("Plan A Version: 2"));
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");
        // The refusal box is matched by the text "Messwandler: " and answered OK.
        Prompts().ExpectContaining(TPromptKind::MessageBox, "Messwandler: ", platform::mrOk);
        emit plan->lineEdit()->editingFinished();
        // After the refusal the combo must show version 1 again.
        EXPECT_EQ(plan->currentText(), QStringLiteral("Plan A Version: 1"));
        // This second commit has no prompt scripted, so committing the restored text must change
        // nothing.
        emit plan->lineEdit()->editingFinished();
        form.reject();
    }
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v1);
    EXPECT_EQ(FDM.PA_.FieldByName("PruefplanIDVersion").AsString(), "Plan A Version: 1");
    EXPECT_EQ(FDM.PA_.FieldByName("Messwandler").AsString(), messwandler);
    // The order keeps its Messwandler, LV2 stays off, and it keeps its single characteristic row,
    // all from version 1.
    EXPECT_EQ(FDM.PA_.FieldByName("LV2_aktiv").AsInteger(), 0);
    EXPECT_EQ(apptest::ZeilenMit(FDM.PaMerk_, "PaKey", key), 1);
}

// "Verantwortlich" takes a name picked from the list or typed, posts it at once, and the form
// opened again shows it.
TEST_F(PruefauftraegeTest, VerantwortlichKeepsAPickedOrTypedName)
{
    const std::int32_t key = AuftragAusPlan("A-8", apptest::Plan(FDM, "Plan B", "1", 1));
    // The pick list holds two names. The cases pick the second, type a new one, then pick the
    // first.
    Userliste.SetText("A. Bauer\r\nM.Bediener\r\n");
    const struct {
        int Eintrag; // -1: typed
        std::string Name;
    } faelle[] = {{1, "M.Bediener"}, {-1, "Z. Neu"}, {0, "A. Bauer"}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Name);
        ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
        {
            TFoPruefAuftrag form;
            auto* box = uitest::Child<platform::TDBComboBox>(&form, "EditVerantwortlich");
            ASSERT_EQ(box->count(), 2);
            if (f.Eintrag >= 0) {
                box->setCurrentIndex(f.Eintrag);
                // Setting the index alone is not a pick, so activated is emitted as an operator's
                // choice would do.
                emit box->activated(f.Eintrag);
            } else {
                // selectAll makes the typed name replace the shown one rather than add to it.
                box->lineEdit()->selectAll();
                apptest::Tippen(box->lineEdit(), f.Name);
            }
            EXPECT_EQ(FDM.PA_.State(), platform::dsBrowse) << "posted at once";
            EXPECT_EQ(FDM.PA_.FieldByName("Verantwortlich").AsString(), f.Name);
            EXPECT_EQ(box->currentText().toStdString(), f.Name);
            form.reject();
        }
        ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
        // A new form on the same order has to show the stored name.
        TFoPruefAuftrag wieder;
        EXPECT_EQ(uitest::Child<platform::TDBComboBox>(&wieder, "EditVerantwortlich")->currentText().toStdString(), f.Name);
        wieder.reject();
    }
}

// The form takes the plan its text names: the one spelled so, else the one alike without regard
// to case, whose own spelling the order then carries; a text that names several alike changes
// nothing. Plan text, settings and characteristics of the order always come from one plan.
TEST_F(PruefauftraegeTest, APlanChangeTakesThePlanItsTextNames)
{
    // "ab" and "AB" differ only in case. "Zünder" has one case-insensitive match, and "Typ
    // Version: 2" carries the version marker in its own name.
    const std::int32_t klein = apptest::Plan(FDM, "ab", "1", 1);
    const std::int32_t gross = apptest::Plan(FDM, "AB", "1", 2);
    const std::int32_t solo = apptest::Plan(FDM, "Zünder", "1", 3);
    const std::int32_t wort = apptest::Plan(FDM, "Typ Version: 2", "1", 4);
    ASSERT_TRUE(FDM.PP_.Locate("PPKey", Variant(gross), {}));
    FDM.PP_.Edit();
    // Only AB gets LV1_TS 2; the other plans' expected value of 2.5 shows which plan's settings
    // the order took.
    FDM.PP_.FieldByName("LV1_TS").SetAsFloat(2);
    FDM.PP_.Post();
    FDM.PP_.Close();
    const std::int32_t key = AuftragAusPlan("AB-1", klein);
    ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
    TFoPruefAuftrag form;
    auto* plan = uitest::Child<platform::TDBComboBox>(&form, "EditPruefplan");
    const struct {
        const char* Text;
        bool Knopf; // "Merkmale aktualisieren" instead of committing the text
        std::int32_t Plan;
        const char* PlanText;
        double TS;
        int Merkmale;
        const char* Fehler; // "" when the plan changes
    } faelle[] = {
        {"AB Version: 1", false, gross, "AB Version: 1", 2, 2, ""},
        {"ab Version: 1", true, klein, "ab Version: 1", 2.5, 1, ""},
        {"AB Version: 1", true, gross, "AB Version: 1", 2, 2, ""},
        {"Ab Version: 1", false, gross, "AB Version: 1", 2, 2,
            "Prüfplan Ab Version: 1 ist nicht eindeutig.<BR>Keine Änderung des Auftrags."},
        {"ZÜNDER version: 1", false, solo, "Zünder Version: 1", 2.5, 3, ""},
        {"Typ Version: 2 Version: 1", true, wort, "Typ Version: 2 Version: 1", 2.5, 4, ""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Text);
        plan->lineEdit()->setText(QString::fromUtf8(f.Text));
        if (*f.Fehler != 0)
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, f.Fehler);
        else
            Prompts().ExpectMessage(TPromptKind::InfoMessage, "Merkmalliste wird erzeugt");
        if (f.Knopf)
            uitest::Child<QPushButton>(&form, "BtnMerkmale")->click();
        else
            emit plan->lineEdit()->editingFinished();
        // VerifyAndClear fails the case if the scripted message did not appear, and clears it so
        // the next case cannot use it.
        Prompts().VerifyAndClear();
        EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), f.Plan);
        EXPECT_EQ(FDM.PA_.FieldByName("PruefplanIDVersion").AsString(), f.PlanText);
        EXPECT_EQ(plan->currentText().toStdString(), f.PlanText);
        EXPECT_DOUBLE_EQ(FDM.PA_.FieldByName("LV1_TS").AsFloat(), f.TS);
        EXPECT_EQ(apptest::ZeilenMit(FDM.PaMerk_, "PaKey", key), f.Merkmale);
    }
    form.reject();
}

// An order with shots keeps the plan its shots were fired and computed with, an archived one
// that of its archive copy: a plan change is refused and leaves the order as it was.
TEST_F(PruefauftraegeTest, AnOrderWithShotsOrArchivedKeepsItsPlan)
{
    const std::int32_t v1 = apptest::Plan(FDM, "Plan C", "1", 1);
    apptest::Plan(FDM, "Plan C", "2", 2);
    FDM.PP_.Close();
    const struct {
        const char* Id;
        int Status;
        int Schuesse;
        const char* Fehler;
    } faelle[] = {
        {"C-1", 0, 3, "Auftrag C-1 hat schon Schüsse.<BR>Keine Änderung des Auftrags."},
        {"C-2", 1, 0, "Auftrag C-2 ist archiviert.<BR>Keine Änderung des Auftrags."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Id);
        const std::int32_t key = AuftragAusPlan(f.Id, v1);
        ASSERT_TRUE(FDM.PA_.Locate("Pakey", Variant(key), {}));
        FDM.PA_.Edit();
        FDM.PA_.FieldByName("Status").SetAsInteger(f.Status);
        FDM.PA_.FieldByName("AnzahlGeprueft").SetAsInteger(f.Schuesse);
        // Memo and Erstelldatum get set values only so that the checks below can show the refused
        // change left them alone.
        FDM.PA_.FieldByName("Memo").SetAsString("Notiz");
        FDM.PA_.FieldByName("Erstelldatum").SetAsDateTime(45000);
        FDM.PA_.Post();
        TFoPruefAuftrag form;
        auto* plan = uitest::Child<platform::TDBComboBox>(&form, "EditPruefplan");
        // Committing the text and the BtnMerkmale button must both be refused with the same
        // message, and each puts the combo back to version 1.
        for (bool knopf : {false, true}) {
            plan->lineEdit()->setText(QStringLiteral("Plan C Version: 2"));
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, f.Fehler);
            if (knopf)
                uitest::Child<QPushButton>(&form, "BtnMerkmale")->click();
            else
                emit plan->lineEdit()->editingFinished();
            Prompts().VerifyAndClear();
            EXPECT_EQ(plan->currentText(), QStringLiteral("Plan C Version: 1"));
            EXPECT_EQ(FDM.PA_.FieldByName("PPKey").AsInteger(), v1);
            EXPECT_EQ(FDM.PA_.FieldByName("PruefplanIDVersion").AsString(), "Plan C Version: 1");
            EXPECT_EQ(FDM.PA_.FieldByName("Status").AsInteger(), f.Status);
            EXPECT_EQ(FDM.PA_.FieldByName("Memo").AsString(), "Notiz");
            EXPECT_DOUBLE_EQ(FDM.PA_.FieldByName("Erstelldatum").AsDateTime(), 45000);
            EXPECT_EQ(apptest::ZeilenMit(FDM.PaMerk_, "PaKey", key), 1);
        }
        form.reject();
    }
}

} // namespace
