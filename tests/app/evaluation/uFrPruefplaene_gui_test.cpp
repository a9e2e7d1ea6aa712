/*
 * GUI tests for the inspection-plan list (TFrPruefplaene) and the plan editor (TFoPruefplan),
 * driven through navigator clicks, editor methods and scripted answers to prompts. The Pruefplaene
 * fixture writes two plans and their characteristics into the database, leaves PP_ closed, hands
 * the data module to the list and replaces the list's editor with a hook that records the plan
 * key. The Pruefplan fixture adds amplifier set-ups, an external sensor, two maps and a formula,
 * opens PP_ again, and uses Oeffnen to put PP_ on a plan, set AktPPKey and show a fresh editor.
 * Each test then reads the tables back through Spalte and Nummern to check what was stored.
 */
#include "app/evaluation/uFrPruefplaene.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <array>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QLineEdit>

#include <filesystem>

#include "app/evaluation/uFoPruefplan.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/Chart.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/GridView.h"
#include "tests/app/evaluation/PlanungFixture.h"
#include "tests/app/evaluation/ReportVorschau.h"
#include "tests/platform/ui/GuiDriver.h"
#include "tests/platform/report/ReportFixture.h"
#include "tests/support/TempDir.h"

using namespace prv;
using platform::Variant;
using testsupport::Prompts;

namespace {

// Plan A has a planner, an ignition current, LV1 active and characteristics 1 and 3. Plan B has
// only characteristic 1. The tests rely on these numbers.
class Pruefplaene : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        // The key is read straight after Zeile, so it comes from the row that Zeile leaves the
        // data set on.
        Zeile(DM().PP_, {{"PruefplanID", Variant("Plan A")}, {"VersionID", Variant("1")}, {"Planer", Variant("Meier")},
                            {"Zuendstrom", Variant(1200.0)}, {"LV1_aktiv", Variant(1)}});
        PlanA = DM().PP_.FieldByName("PPKey").AsInteger();
        Zeile(DM().PP_, {{"PruefplanID", Variant("Plan B")}, {"VersionID", Variant("1")}});
        PlanB = DM().PP_.FieldByName("PPKey").AsInteger();
        Merkmal(PlanA, 1, "Pmax");
        Merkmal(PlanA, 3, "Tmax");
        Merkmal(PlanB, 1, "Andere");
        // PP_ is closed again so that the list starts from a closed table. The editing test relies
        // on it being inactive after leaving with no plan chosen, and Pruefplan::SetUp reopens it
        // for the editor.
        DM().PP_.Close();
        Liste.SetDaten(DM());
        // No real editor is built. Each call only appends the AktPPKey of that moment, so tests
        // can check both which plan the editor would open on and how many times it was asked for.
        Liste.EditorHook = [this] { EditorKeys.push_back(AktPPKey); };
    }

    void TearDown() override
    {
        // Several tests call Verlassen themselves, so the list is left only if it is still open.
        if (Liste.Offen())
            Liste.Verlassen();
        TPlanungTest::TearDown();
    }

    // Writes one characteristic row into pp_merkmale through a table of its own on the same
    // database as DM().KF, then closes that table again.
    void Merkmal(std::int32_t ppkey, int nr, const std::string& bez)
    {
        quill::TQuillTable t;
        t.SetDatabaseName(DM().KF.DatabaseName());
        t.SetTableName("pp_merkmale");
        Zeile(t, {{"Ppkey", Variant(ppkey)}, {"Merkmalnr", Variant(nr)}, {"Merkmalbez", Variant(bez)}});
        t.Close();
    }

    // ASSERT_TRUE inside a void helper returns only from the helper, so a failed locate marks the
    // test failed but the test body keeps running.
    void Plan(std::int32_t key) { ASSERT_TRUE(DM().PP_.Locate("PPKey", Variant(key), {})); }

    // The values come back as strings in the order Spalte gives them. After a drop into plan A the
    // expected result is {"1", "3", "2"}, so this order is not sorted by number.
    std::vector<std::string> Nummern(std::int32_t ppkey) { return Spalte("pp_merkmale", "Merkmalnr", "Ppkey", ppkey); }

    TFrPruefplaene Liste;
    std::int32_t PlanA = 0, PlanB = 0;
    std::vector<std::int32_t> EditorKeys;
};

} // namespace

// Writes defaults for Planer and Memo so the copy can show that they are not applied. Planer keeps
// the source's "Meier" instead of "Vorgabe", and Memo stays null.
TEST_F(Pruefplaene, CopyingGivesNeuWithEveryFieldAndCharacteristicButNoDefaults)
{
    vxlib::IniWriteString("Defaultwerte_Pruefplan", "Planer", "Vorgabe");
    vxlib::IniWriteString("Defaultwerte_Pruefplan", "Memo", "Vorgabe");
    Liste.Anzeigen();
    Plan(PlanA);
    Liste.Navigator().Click(vxlib::nbCopyRecord);
    platform::TDataSet& pp = DM().PP_;
    // The copy is already posted by the time the click returns; only then does the editor hook see
    // its key.
    ASSERT_EQ(pp.State(), platform::dsBrowse);
    const std::int32_t neu = pp.FieldByName("PPKey").AsInteger();
    EXPECT_NE(neu, PlanA);
    EXPECT_EQ(pp.FieldByName("PruefplanID").AsString(), "Neu");
    EXPECT_EQ(pp.FieldByName("VersionID").AsString(), "1");
    EXPECT_EQ(pp.FieldByName("Planer").AsString(), "Meier");
    EXPECT_TRUE(pp.FieldByName("Memo").IsNull()) << "no default value";
    EXPECT_EQ(pp.FieldByName("Zuendstrom").AsFloat(), 1200.0);
    EXPECT_EQ(Spalte("pp_merkmale", "Merkmalbez", "Ppkey", neu), (std::vector<std::string> {"Pmax", "Tmax"}));
    EXPECT_EQ(Nummern(neu), (std::vector<std::string> {"1", "3"}));
    EXPECT_EQ(Nummern(PlanA), (std::vector<std::string> {"1", "3"})) << "the source is unchanged";
    EXPECT_EQ(EditorKeys, (std::vector<std::int32_t> {neu})) << "the editor opens on the copy";
    // The flag has to be false again after the copy, or later new plans would also go without
    // defaults.
    EXPECT_FALSE(DM().NoPlanDefaults);
    // Locating the source again shows that the copy did not overwrite Plan A's own row.
    Plan(PlanA);
    EXPECT_EQ(pp.FieldByName("PruefplanID").AsString(), "Plan A");
}

TEST_F(Pruefplaene, DeletingRemovesThePlansCharacteristicsOnlyWhenConfirmed)
{
    Liste.Anzeigen();
    Plan(PlanA);
    // The prompt script answers the exact delete question with "No". Both the plan row and its
    // characteristics must stay.
    Prompts().ExpectMessageBox("Möchten Sie die Datensätze löschen ?", platform::mrNo);
    Liste.Navigator().Click(vxlib::nbDelete);
    EXPECT_EQ(Spalte("pp_plaene", "PruefplanID").size(), 2u);
    EXPECT_EQ(Nummern(PlanA).size(), 2u) << "Nein keeps the characteristics too";
    Plan(PlanA);
    // With "Yes", only Plan A's characteristics go; Plan B's characteristic 1 is checked to show
    // that the delete is limited to the plan's key.
    Prompts().ExpectMessageBox("Möchten Sie die Datensätze löschen ?", platform::mrYes);
    Liste.Navigator().Click(vxlib::nbDelete);
    EXPECT_EQ(Spalte("pp_plaene", "PruefplanID"), (std::vector<std::string> {"Plan B"}));
    EXPECT_TRUE(Nummern(PlanA).empty());
    EXPECT_EQ(Nummern(PlanB), (std::vector<std::string> {"1"}));

    // A plan whose row cannot be deleted keeps its characteristics.
    Plan(PlanB);
    // The delete of the plan row is made to fail. The exception must reach the test through Click,
    // and Plan B's characteristic must survive it.
    DM().PP_.BeforeDelete = [](platform::TDataSet&) { throw platform::Exception("gesperrt"); };
    Prompts().ExpectMessageBox("Möchten Sie die Datensätze löschen ?", platform::mrYes);
    EXPECT_ANY_THROW(Liste.Navigator().Click(vxlib::nbDelete));
    // Removes the hook again so that no later delete or teardown step throws.
    DM().PP_.BeforeDelete = nullptr;
    EXPECT_EQ(Spalte("pp_plaene", "PruefplanID"), (std::vector<std::string> {"Plan B"}));
    EXPECT_EQ(Nummern(PlanB), (std::vector<std::string> {"1"}));
}

TEST_F(Pruefplaene, EditingOpensTheEditorAndLeavingKeepsAChosenPlanOpen)
{
    Liste.Anzeigen();
    // No plan has been chosen yet, so the editing key starts at zero.
    EXPECT_EQ(AktPPKey, 0);
    Plan(PlanB);
    Liste.Navigator().Click(vxlib::nbEdit);
    EXPECT_EQ(EditorKeys, (std::vector<std::int32_t> {PlanB}));
    Liste.Verlassen();
    // Leaving the list keeps PP_ open once a plan has been chosen for editing.
    EXPECT_TRUE(DM().PP_.Active()) << "AktPPKey is set";
    // A second round without an edit click ends with PP_ closed.
    Liste.Anzeigen();
    Liste.Verlassen();
    EXPECT_FALSE(DM().PP_.Active());
}

namespace {

// Adds two amplifier set-ups, an external sensor, two maps and one formula. Those tables are
// closed again and PP_ is opened for the editor.
class Pruefplan : public Pruefplaene {
protected:
    void SetUp() override
    {
        Pruefplaene::SetUp();
        // Kistler 1 is checked later as TC "1", LP shown as "100 Hz", TS "2,500 pC/bar" and SC
        // "10,000 bar/V". Kistler 2 gives "TP aus", "1,000 pC/kPa" and "100,000 kPa/V" on the plan
        // sheet.
        Zeile(DM().LV, {{"Title", Variant("Kistler 1")}, {"TC", Variant(1)}, {"LP", Variant(3)}, {"TS", Variant(2.5)},
                           {"SC", Variant(10.0)}, {"MU", Variant("bar")}});
        Zeile(DM().LV, {{"Title", Variant("Kistler 2")}, {"TC", Variant(0)}, {"LP", Variant(0)}, {"TS", Variant(1.0)},
                           {"SC", Variant(100.0)}, {"MU", Variant("kPa")}});
        Zeile(DM().EX, {{"Title", Variant("Sensor")}, {"Fullrange", Variant("0-10 bar")}, {"ADCSense", Variant(4.0)}});
        // Map rows are semicolon-separated and end in CRLF. K1 has two rows, which the chart shows
        // as two points. K100 reaches 100 on the value axis and 50 on the other, which the axis
        // checks use.
        Zeile(DM().KF, {{"Title", Variant("K1")}, {"Daten", Variant("0;1;2;\r\n10;1;3;\r\n")}});
        Zeile(DM().KF, {{"Title", Variant("K100")}, {"Daten", Variant("0;20;30;\r\n50;80;100;\r\n")}});
        Zeile(DM().Fo, {{"Merkmalbez", Variant("Pmax")}, {"Formel", Variant("max(P1)")}, {"Messgroesse", Variant("bar")}});
        for (quill::TQuillTable* t : {&DM().LV, &DM().EX, &DM().KF, &DM().Fo})
            t->Close();
        DM().PP_.Open();
    }

    // Follows the list's edit path by hand: PP_ on the plan, AktPPKey set to it, and a new editor
    // over DM() shown on screen.
    void Oeffnen(std::int32_t key)
    {
        Plan(key);
        AktPPKey = key;
        Editor = std::make_unique<TFoPruefplan>(DM());
        Editor->show();
    }

    void TearDown() override
    {
        // What a test left pending is given up without the closing question.
        for (platform::TDataSet* t : {static_cast<platform::TDataSet*>(&DM().ppmerk_), static_cast<platform::TDataSet*>(&DM().PP_)})
            if (t->Active() && (t->State() == platform::dsEdit || t->State() == platform::dsInsert))
                t->Cancel();
        // The characteristics table is cancelled before the plan table, and the editor is rejected
        // and destroyed before the list fixture leaves the list.
        if (Editor)
            Editor->reject();
        Editor.reset();
        Pruefplaene::TearDown();
    }

    // Returns the field as text, so numbers are compared as strings such as "2" or "0".
    std::string Feld(const char* name) { return DM().PP_.FieldByName(name).AsString(); }

    std::unique_ptr<TFoPruefplan> Editor;
};

} // namespace

TEST_F(Pruefplan, DroppedFormulasTakeTheFirstFreeNumber)
{
    Oeffnen(PlanB);
    // Plan B has 1: the drops give 2 and 3; a new plan gets 1, 2, 3.
    Editor->FormelEinfuegen();
    Editor->FormelEinfuegen();
    EXPECT_EQ(Nummern(PlanB), (std::vector<std::string> {"1", "2", "3"}));
    // The new plan is appended but not posted, so it has no stored key yet. The drops that follow
    // must post it first, and the key is read only afterwards.
    DM().PP_.Append();
    DM().PP_.FieldByName("PruefplanID").SetAsString("Plan C");
    for (int i = 0; i < 3; ++i)
        Editor->FormelEinfuegen();
    const std::int32_t planC = DM().PP_.FieldByName("PPKey").AsInteger();
    EXPECT_EQ(DM().PP_.State(), platform::dsBrowse) << "the new plan was posted first";
    EXPECT_EQ(Nummern(planC), (std::vector<std::string> {"1", "2", "3"}));
    // Each drop takes the formula of Fo's current row, here "max(P1)" three times.
    EXPECT_EQ(Spalte("pp_merkmale", "Formel", "Ppkey", planC), (std::vector<std::string> {"max(P1)", "max(P1)", "max(P1)"}));
    // The flag that suppresses characteristic defaults during a drop must be cleared afterwards.
    EXPECT_FALSE(DM().NoMerkmalDefaults);
}

TEST_F(Pruefplan, IntoAPlanWithOneAndThreeADropGivesTwo)
{
    Oeffnen(PlanA);
    Editor->FormelEinfuegen();
    // The gap between 1 and 3 is filled with 2, and the row is added after the existing ones
    // rather than sorted in.
    EXPECT_EQ(Nummern(PlanA), (std::vector<std::string> {"1", "3", "2"}));
}

TEST_F(Pruefplan, EqualAmplifierSetUpsAreRefused)
{
    Oeffnen(PlanA); // LV1 active, LV2 not
    // Amplifier 2 is inactive, so sharing Kistler 1 with nothing active is accepted and the unit
    // "bar" is copied along.
    Editor->VerstaerkerGewaehlt(2, "Kistler 1");
    EXPECT_EQ(Feld("LV2_Konfig"), "Kistler 1") << "amplifier 2 is inactive";
    EXPECT_EQ(Feld("LV2_MU"), "bar");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, MeldungLVGleich);
    // The name differs from amplifier 2's set-up only in case and is still refused, so the
    // comparison ignores case. The refused field is cleared, not kept.
    Editor->VerstaerkerGewaehlt(1, "kistler 1");
    EXPECT_TRUE(DM().PP_.FieldByName("LV1_Konfig").IsNull()) << "amplifier 1 is cleared even so";
    // With both amplifiers active, choosing amplifier 2's set-up for amplifier 2 equals amplifier
    // 1's new Kistler 2 and is refused.
    DM().PP_.FieldByName("LV2_aktiv").SetAsInteger(1);
    Editor->VerstaerkerGewaehlt(1, "Kistler 2");
    EXPECT_EQ(Feld("LV1_Konfig"), "Kistler 2");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, MeldungLVGleich);
    Editor->VerstaerkerGewaehlt(2, "Kistler 2");
    EXPECT_TRUE(DM().PP_.FieldByName("LV2_Konfig").IsNull()) << "both active";
}

TEST_F(Pruefplan, AmplifierValuesShowTheirUnit)
{
    Plan(PlanA);
    DM().PP_.Edit();
    // The values are stored before the editor opens, so the editor has to show stored values with
    // German decimal commas and their units.
    DM().PP_.FieldByName("Aufzeichnungsdauer_12").SetAsFloat(10);
    DM().PP_.FieldByName("Samplerate_12").SetAsFloat(0.5);
    DM().PP_.Post();
    Oeffnen(PlanA);
    EXPECT_EQ(apptest::Child<QLineEdit>(Editor.get(), "EditAufzeichnungsdauer_12")->text().toStdString(), "10,000 ms");
    EXPECT_EQ(apptest::Child<QLineEdit>(Editor.get(), "EditSamplerate_12")->text().toStdString(), "0,500 µs");
    Editor->VerstaerkerGewaehlt(1, "Kistler 1");
    EXPECT_EQ(Feld("LV1_TC"), "1");
    EXPECT_EQ(apptest::Child<QLineEdit>(Editor.get(), "EditLV1_SC")->text().toStdString(), "10,000 bar/V");
    EXPECT_EQ(apptest::Child<QLineEdit>(Editor.get(), "EditLV1_TS")->text().toStdString(), "2,500 pC/bar");
    // LP 3 of Kistler 1 is shown in the list as "100 Hz".
    EXPECT_EQ(apptest::Child<QComboBox>(Editor.get(), "ComboLV1_LP")->currentText().toStdString(), "100 Hz");
}

// The set-ups hold units of 10 characters, the plan's amplifier fields 5: a set-up whose unit
// the plan cannot hold whole is refused, and the plan keeps the set-up it had, also when the
// choice comes from the list while the plan is being edited.
TEST_F(Pruefplan, AnAmplifierUnitLongerThanThePlansFieldIsRefused)
{
    // "mbar/" is exactly five characters and fits. "mbar/ms" in the next row is seven.
    Zeile(DM().LV, {{"Title", Variant("Fuenf")}, {"TC", Variant(2)}, {"SC", Variant(5.0)}, {"MU", Variant("mbar/")}});
    Zeile(DM().LV, {{"Title", Variant("Sieben")}, {"TC", Variant(0)}, {"SC", Variant(7.0)}, {"MU", Variant("mbar/ms")}});
    DM().LV.Close();
    Oeffnen(PlanA);
    Editor->VerstaerkerGewaehlt(1, "Kistler 1");
    // Each accepted choice is posted, so the next choice starts from browse and must begin its own
    // edit.
    DM().PP_.Post();
    Editor->VerstaerkerGewaehlt(1, "Fuenf");
    EXPECT_EQ(Feld("LV1_MU"), "mbar/") << "five characters fit";
    EXPECT_EQ(Feld("LV1_TC"), "2");
    DM().PP_.Post();

    const auto unveraendert = [this](const char* wie) {
        EXPECT_EQ(Feld("LV1_Konfig"), "Fuenf") << wie;
        EXPECT_EQ(Feld("LV1_MU"), "mbar/") << wie;
        EXPECT_EQ(Feld("LV1_TC"), "2") << wie;
        EXPECT_EQ(DM().PP_.FieldByName("LV1_SC").AsFloat(), 5.0) << wie;
    };
    // Called directly, the refusal surfaces as ETextTooLong. The edit begun for this choice must
    // still be cancelled, leaving the plan browsing.
    EXPECT_THROW(Editor->VerstaerkerGewaehlt(1, "Sieben"), platform::ETextTooLong);
    unveraendert("refused");
    EXPECT_EQ(DM().PP_.State(), platform::dsBrowse) << "the edit begun for the choice is given up";

    // From the list, with a change pending: the change stays, the amplifier is as it was.
    DM().PP_.Edit();
    DM().PP_.FieldByName("Memo").SetAsString("offen");
    auto* liste = apptest::Child<QComboBox>(Editor.get(), "ComboLV1");
    const int sieben = liste->findText("Sieben");
    ASSERT_GE(sieben, 0);
    // Through the list, the same refusal arrives as a message box naming the unit and the field's
    // 5 characters, answered with OK.
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "\u201Embar/ms\u201C ist länger als die 5 Zeichen des Feldes.",
        platform::mrOk);
    liste->setCurrentIndex(sieben);
    // QComboBox emits activated only on user interaction, not on setCurrentIndex, so the signal is
    // emitted by hand to imitate a user's choice.
    emit liste->activated(sieben);
    unveraendert("refused from the list");
    EXPECT_EQ(liste->currentText().toStdString(), "Fuenf") << "the list shows the plan's set-up again";
    EXPECT_EQ(DM().PP_.State(), platform::dsEdit);
    EXPECT_EQ(Feld("Memo"), "offen");
    // The SC display appends "/V" to the stored unit, so "mbar/" shows as "5,000 mbar//V".
    EXPECT_EQ(apptest::Child<QLineEdit>(Editor.get(), "EditLV1_SC")->text().toStdString(), "5,000 mbar//V");
}

TEST_F(Pruefplan, ExternalSourcesAndTheMapLimits)
{
    Oeffnen(PlanA);
    // The external source list stays disabled until channel 1 is set to 1 and PlanZeigen
    // re-evaluates the plan.
    EXPECT_FALSE(apptest::Child<QComboBox>(Editor.get(), "ComboExt1_Title")->isEnabled());
    DM().PP_.Edit();
    DM().PP_.FieldByName("Kanal_1").SetAsInteger(1);
    Editor->PlanZeigen();
    EXPECT_TRUE(apptest::Child<QComboBox>(Editor.get(), "ComboExt1_Title")->isEnabled());
    // The sensor's Fullrange is copied as it stands, and its ADCSense 4.0 becomes the plan's
    // Ext1_ADCRange, read back as "4".
    Editor->ExternGewaehlt(1, "Sensor");
    EXPECT_EQ(Feld("Ext1_Fullrange"), "0-10 bar");
    EXPECT_EQ(Feld("Ext1_ADCRange"), "4");
    // An unknown title clears title and full range, but ADCRange is set to 0 rather than to null.
    Editor->ExternGewaehlt(1, "Unbekannt");
    EXPECT_TRUE(DM().PP_.FieldByName("Ext1_Title").IsNull());
    EXPECT_TRUE(DM().PP_.FieldByName("Ext1_Fullrange").IsNull());
    EXPECT_EQ(Feld("Ext1_ADCRange"), "0");

    // Series 0 stays hidden while no map is chosen and becomes visible once K1 is picked.
    EXPECT_FALSE(Editor->Chart().Series(0).Visible()) << "no map chosen";
    Editor->KennfeldGewaehlt("K1");
    EXPECT_TRUE(Editor->Chart().Series(0).Visible());
    EXPECT_EQ(Editor->Chart().Series(0).Count(), 2);
    EXPECT_EQ(Editor->Chart().Series(1).YValue(1), 1.0);
    // The chart's scale follows the map, up to 100 bar as well.
    Editor->KennfeldGewaehlt("K100");
    // After switching to K100 the axes must cover its values: at least up to 100 and down to 20 on
    // the left axis, and up to 50 on the bottom axis.
    EXPECT_GE(Editor->Chart().LeftAxis().Maximum(), 100.0);
    EXPECT_LE(Editor->Chart().LeftAxis().Minimum(), 20.0);
    EXPECT_GE(Editor->Chart().BottomAxis().Maximum(), 50.0);
}

TEST_F(Pruefplan, EscapeAsksForAPendingChangeAndLeavesThePlanBrowsing)
{
    // Runs once answering "No" and once answering "Yes". Editor.reset at the end of each round
    // makes the next Oeffnen build a fresh editor.
    for (const bool uebernehmen : {false, true}) {
        SCOPED_TRACE(uebernehmen);
        Oeffnen(PlanA);
        const std::string vorher = Feld("Memo");
        DM().PP_.Edit();
        DM().PP_.FieldByName("Memo").SetAsString("geändert");
        Prompts().ExpectWarning("Änderungen übernehmen", uebernehmen);
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // Either answer closes the editor and leaves PP_ browsing. Only "Yes" keeps the new Memo.
        QApplication::sendEvent(Editor.get(), &escape);
        EXPECT_FALSE(Editor->isVisible());
        EXPECT_EQ(DM().PP_.State(), platform::dsBrowse);
        EXPECT_EQ(Feld("Memo"), uebernehmen ? "geändert" : vorher);
        Editor.reset();
    }
}

// "Neu laden" on the plan asks for a pending change as the moves do: "Nein" gives it up, "Ja"
// stores it, and the plan shows again as stored.
TEST_F(Pruefplan, ReloadingAChangedPlanAsksFirst)
{
    for (const bool uebernehmen : {false, true}) {
        SCOPED_TRACE(uebernehmen);
        Oeffnen(PlanA);
        const std::string vorher = Feld("Memo");
        DM().PP_.Edit();
        DM().PP_.FieldByName("Memo").SetAsString("neu geladen");
        Prompts().ExpectWarning("Änderungen übernehmen", uebernehmen);
        // The refresh button on the plan's own navigator triggers the same question as a move to
        // another record.
        apptest::Child<vxlib::TKNGDBNavigator>(Editor.get(), "Navigator")->Click(vxlib::nbRefresh);
        // Fails if the expected warning was not asked, and clears the script for the next round.
        Prompts().VerifyAndClear();
        EXPECT_EQ(DM().PP_.State(), platform::dsBrowse);
        EXPECT_EQ(Feld("Memo"), uebernehmen ? "neu geladen" : vorher);
        Editor->reject();
        Editor.reset();
    }
}

TEST_F(Pruefplan, AFormulaOfACharacteristicIsStoredOnOneLine)
{
    Oeffnen(PlanA);
    // Puts ppmerk_ on the first characteristic, whose stored formula is then read as the first
    // entry for Plan A.
    DM().ppmerk_.First();
    // Replaces the formula dialog. Returning true accepts the text, which holds CRLF and LF on
    // purpose.
    FormelEditorHook = [](std::string& formel) {
        formel = "a\r\n+b\nc";
        return true;
    };
    Editor->FormelBearbeitenClick();
    // The line breaks are removed and not replaced by spaces: "a\r\n+b\nc" is stored as "a+bc".
    EXPECT_EQ(Spalte("pp_merkmale", "Formel", "Ppkey", PlanA).front(), "a+bc");
    Editor->reject();
    Editor.reset();
    // Closing the editor closes the characteristics table but leaves the plan table open.
    EXPECT_FALSE(DM().ppmerk_.Active());
    EXPECT_TRUE(DM().PP_.Active()) << "the plan table stays open for the list";
}

// Each device box enables its own "Titel" list at the click that ticks it.
TEST_F(Pruefplan, EachDeviceBoxEnablesItsOwnTitleListAtOnce)
{
    Oeffnen(PlanB);
    const char* boxen[] = {"CheckZG", "CheckLV1", "CheckLV2"};
    const char* listen[] = {"ComboZG", "ComboLV1", "ComboLV2"};
    const struct {
        int Box; // clicked
        std::array<bool, 3> Frei; // the lists enabled after the click
    } klicks[] = {{0, {true, false, false}}, {2, {true, false, true}}, {1, {true, true, true}}, {0, {false, true, true}}};
    for (const auto& k : klicks) {
        SCOPED_TRACE(boxen[k.Box]);
        apptest::Child<QCheckBox>(Editor.get(), boxen[k.Box])->click();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(apptest::Child<QComboBox>(Editor.get(), listen[i])->isEnabled(), k.Frei[static_cast<std::size_t>(i)])
                << listen[i];
    }
    EXPECT_EQ(Feld("ZG_aktiv"), "0");
    EXPECT_EQ(Feld("LV1_aktiv"), "1");
}

// A characteristic number the plan has already is refused with one message, in German; the
// row stays to be mended.
TEST_F(Pruefplan, ADuplicateCharacteristicNumberIsSaidOnce)
{
    Oeffnen(PlanA); // numbers 1 and 3
    // The row with number 3 is made current so that its number can be changed to the 1 that
    // already exists.
    ASSERT_TRUE(DM().ppmerk_.Locate("Merkmalnr", Variant(3), {}));
    platform::TDBGrid& grid = Editor->MerkmalGrid();
    // Column 0 of the grid's current row is the number cell. Writing through the model with
    // EditRole stands in for typing into the cell.
    const QModelIndex zelle = grid.DataModel().index(grid.Table()->currentIndex().row(), 0);
    ASSERT_TRUE(grid.DataModel().setData(zelle, QStringLiteral("1"), Qt::EditRole));
    // Exactly one note with the duplicate message is scripted for the post click.
    Prompts().ExpectNote(MerkmalnrVergeben("1"));
    apptest::Child<vxlib::TKNGDBNavigator>(Editor.get(), "NavigatorMerkmale")->Button(vxlib::nbPost).click();
    Prompts().VerifyAndClear();
    // The row stays in edit so the number can be corrected. Cancelling restores 3 and leaves the
    // stored numbers as before.
    EXPECT_EQ(DM().ppmerk_.State(), platform::dsEdit);
    DM().ppmerk_.Cancel();
    EXPECT_EQ(Nummern(PlanA), (std::vector<std::string> {"1", "3"}));
}

// A characteristic begun and not filled in goes without the question when the bar moves, and
// when the editor is closed.
TEST_F(Pruefplan, ANewCharacteristicNobodyFilledInGoesWithoutAQuestion)
{
    Oeffnen(PlanA);
    auto* navigator = apptest::Child<vxlib::TKNGDBNavigator>(Editor.get(), "NavigatorMerkmale");
    for (const bool schliessen : {false, true}) {
        SCOPED_TRACE(schliessen);
        navigator->Click(vxlib::nbInsert);
        // Lets queued work from the insert click run before the state is checked.
        QApplication::processEvents();
        ASSERT_EQ(DM().ppmerk_.State(), platform::dsInsert);
        if (schliessen)
            Editor->reject();
        else
            navigator->Click(vxlib::nbNext);
        // In both rounds the empty row is gone without a prompt and no characteristic was stored.
        EXPECT_NE(DM().ppmerk_.State(), platform::dsInsert);
        EXPECT_EQ(Nummern(PlanA), (std::vector<std::string> {"1", "3"}));
    }
    EXPECT_FALSE(Editor->isVisible());
}

// After "+" in the characteristics the keys go into the new characteristic's cell, not into
// the plan field that had the keyboard before.
TEST_F(Pruefplan, KeysAfterANewCharacteristicGoIntoItsCell)
{
    Oeffnen(PlanB);
    // The editor must be the active window before focus can be given. SpinUntil waits until the
    // plan ID field really holds focus.
    QApplication::setActiveWindow(Editor.get());
    auto* planID = apptest::Child<QWidget>(Editor.get(), "EditPruefplanID");
    planID->setFocus();
    ASSERT_TRUE(uitest::SpinUntil([&] { return QApplication::focusWidget() == planID; }));
    apptest::Child<vxlib::TKNGDBNavigator>(Editor.get(), "NavigatorMerkmale")->Button(vxlib::nbInsert).click();
    ASSERT_EQ(DM().ppmerk_.State(), platform::dsInsert);
    uitest::TypeKeys(Editor.get(), QStringLiteral("7"));
    // Return commits the typed "7" to the new row's number cell, and Spin lets the commit's events
    // run.
    uitest::PressKey(QApplication::focusWidget(), Qt::Key_Return);
    uitest::Spin(10);
    EXPECT_EQ(DM().ppmerk_.FieldByName("Merkmalnr").AsString(), "7");
    // The plan ID is unchanged, which shows the keys did not reach the field that had focus
    // before.
    EXPECT_EQ(Feld("PruefplanID"), "Plan B");
}

// On a screen smaller than the editor is designed for, the editor stays on the screen with its
// frame, and every group can be scrolled to.
TEST_F(Pruefplan, EveryGroupCanBeReachedOnASmallScreen)
{
    const QRect frei = QGuiApplication::primaryScreen()->availableGeometry();
    // Precondition: the work area must be at most 1024 wide, so that it is smaller than the
    // editor's design.
    ASSERT_LE(frei.width(), 1024);
    Oeffnen(PlanA);
    QApplication::processEvents();
    EXPECT_TRUE(frei.contains(Editor->frameGeometry())) << Editor->width() << "x" << Editor->height();
    // A window manager's frame is kept inside the work area too.
    const QSize rahmen(4, 28);
    // FensterImBereich(area, frame, client size) returns the framed window's rectangle. In a
    // 1600x1000 area, 1280x900 plus the 4x28 frame gives 1284x928 unchanged; in 1024x768 it is
    // shrunk to fit.
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(FensterImBereich(QRect(0, 0, 1024, 768), rahmen, QSize(1280, 900))));
    EXPECT_EQ(FensterImBereich(QRect(0, 0, 1600, 1000), rahmen, QSize(1280, 900)).size(), QSize(1284, 928));

    auto* scroll = apptest::Child<QScrollArea>(Editor.get(), "Scrollbereich");
    // The viewport's rectangle in editor coordinates, which each group corner must fall into after
    // scrolling.
    const QRect sicht(scroll->viewport()->mapTo(Editor.get(), QPoint(0, 0)), scroll->viewport()->size());
    EXPECT_TRUE(Editor->rect().contains(sicht));
    for (const char* name : {"GroupKopf", "GroupZG", "GroupLV2", "GroupTransienten", "GroupExt1", "GroupExt4",
             "GroupKennfeld", "merkmalgrid", "FormelGrid"}) {
        SCOPED_TRACE(name);
        auto* w = apptest::Child<QWidget>(Editor.get(), name);
        // Both corners of the group can be scrolled into view.
        for (const QPoint ecke : {QPoint(0, 0), QPoint(w->width() - 1, w->height() - 1)}) {
            // ensureVisible takes coordinates of the scrolled content widget, so the corner is
            // mapped there first and mapped back to editor coordinates to be checked.
            const QPoint imInhalt = w->mapTo(scroll->widget(), ecke);
            scroll->ensureVisible(imInhalt.x(), imInhalt.y(), 1, 1);
            QApplication::processEvents();
            const QPoint p = w->mapTo(Editor.get(), ecke);
            EXPECT_TRUE(sicht.contains(p)) << p.x() << "," << p.y();
        }
    }
}

// The plan sheet that "print record" shows: every setting of the plan once with its unit, the
// trigger, both charge amplifiers, and the plan's map drawn as its two lines; an amplifier that
// is off says so, and a plan without a map draws no lines.
TEST_F(Pruefplan, ThePlanSheetPrintsEachSettingOnceWithItsUnitTheAmplifiersAndTheMap)
{
    // The report template is copied into the reports folder so that "print record" can find it.
    std::filesystem::create_directories(vxlib::ReportsPath);
    std::filesystem::copy_file(std::filesystem::path(testsupport::SourceTree()) / "data/reports/PRV_PP.fr3",
        std::filesystem::path(vxlib::ReportsPath) / "PRV_PP.fr3");
    Oeffnen(PlanA);
    platform::TDataSet& pp = DM().PP_;
    pp.Edit();
    for (const auto& [feld, wert] : std::vector<std::pair<const char*, Variant>> {{"ZG_aktiv", Variant(1)},
             {"ZG_konfig", Variant("Standard 800 mA")}, {"Zuendstrom", Variant(800.0)}, {"Impulsdauer", Variant(3.0)},
             {"ZuendRampe", Variant(1.5)}, {"FTestRampe", Variant(0.5)}, {"Tr_konfig", Variant("TR 10 ms")},
             {"Aufzeichnungsdauer_12", Variant(10.0)}, {"Samplerate_12", Variant(0.1)},
             {"Aufzeichnungsdauer_34", Variant(20.0)}, {"Samplerate_34", Variant(0.2)}, {"Triggerquelle", Variant(3)},
             {"Triggerlevel", Variant(12.5)}, {"Pretrigger", Variant(10)}, {"LV2_aktiv", Variant(1)}})
        pp.FieldByName(feld).SetAsVariant(wert);
    Editor->VerstaerkerGewaehlt(1, "Kistler 1");
    Editor->VerstaerkerGewaehlt(2, "Kistler 2");
    Editor->KennfeldGewaehlt("K100");
    pp.Post();

    // The lime pixels of the sheet's pictures (the map's lines, smoothed at their edges).
    const auto kennfeldPixel = [](const platform::TPreparedReport& bericht) {
        int pixel = 0;
        for (const platform::TPreparedPage& seite : bericht.Pages)
            for (const platform::TPreparedItem& item : seite.Items)
                if (item.Kind == platform::TPreparedKind::Picture)
                    for (int y = 0; y < item.Image.height(); ++y)
                        for (int x = 0; x < item.Image.width(); ++x) {
                            const QColor farbe = item.Image.pixelColor(x, y);
                            pixel += farbe.alpha() > 0 && farbe.green() > 200 && farbe.red() < 100 && farbe.blue() < 100;
                        }
        return pixel;
    };
    const std::string pdf = Root() + "/PRV_PP.pdf";
    const auto drucken = [&] { Editor->Navigator().Click(vxlib::nbPrintrecord); };
    // Runs the print click, saves the preview as PDF and returns the prepared report, or nothing
    // if no preview appeared.
    const auto bericht = apptest::VorschauAlsPdf(drucken, pdf);
    ASSERT_TRUE(bericht.has_value()) << "no preview";
    std::string text = reporttest::PdfText(pdf);
    for (const char* teil : {"Prüfplan Plan A", "Standard 800 mA", "800,0 mA", "3,000 ms", "1,50 A/µs", "0,5 A/s",
             "TR 10 ms", "10,000 ms", "0,100 µs", "20,000 ms", "0,200 µs", "LV1 ansteigend", "12,50 bar", "10 %",
             "Kistler 1", "Short", "100 Hz", "2,500 pC/bar", "10,000 bar/V", "Kistler 2", "DC(long)", "TP aus",
             "1,000 pC/kPa", "100,000 kPa/V", "Kennfeld K100", "Pmax", "Tmax"})
        EXPECT_NE(text.find(teil), std::string::npos) << "\"" << teil << "\" not in\n" << text;
    // A unit written by the sheet and again by the value's format would show up as one of these
    // doubled pairs.
    for (const char* doppelt : {"mA mA", "ms ms", "A/µs A/µs", "A/s A/s", "µs µs", "bar bar", "% %"})
        EXPECT_EQ(text.find(doppelt), std::string::npos) << doppelt << " in\n" << text;
    // More than 1000 such pixels are taken as proof that the map's two lines were drawn.
    EXPECT_GT(kennfeldPixel(*bericht), 1000) << "the map's lines are drawn";

    pp.Edit();
    // With amplifier 2 switched off and the map cleared, the second run must drop Kistler 2's
    // values and every map pixel, and show "aus" instead.
    pp.FieldByName("LV2_aktiv").SetAsInteger(0);
    pp.FieldByName("Kennfeld_title").Clear();
    pp.Post();
    const auto ohne = apptest::VorschauAlsPdf(drucken, pdf);
    ASSERT_TRUE(ohne.has_value()) << "no preview";
    text = reporttest::PdfText(pdf);
    EXPECT_EQ(text.find("Kistler 2"), std::string::npos) << text;
    EXPECT_EQ(text.find("kPa"), std::string::npos) << "no values of an amplifier that is off\n" << text;
    EXPECT_NE(text.find("aus"), std::string::npos) << text;
    EXPECT_EQ(kennfeldPixel(*ohne), 0) << "no map, no lines";
}
