/*
 * Tests the formula-collection screen TFrFormelsammlung against the Fo table. Each test starts
 * from two stored rows, Pmax and Tmax, with Fo closed and the screen bound to the data module. The
 * screen is opened with Anzeigen and left with Verlassen. FormelEditorHook stands in for the
 * formula editor: it gets the current formula by reference and returns whether the operator
 * confirmed. Prompts() scripts each expected question or message and its answer, and Spalte reads
 * back what setup_fo really holds.
 */
#include "app/evaluation/uFrFormelsammlung.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <functional>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include "app/core/uDMPRVSettings.h"
#include "lib/KNGDBControls.h"
#include "platform/ui/GridView.h"
#include "tests/app/evaluation/PlanungFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using platform::Variant;
using testsupport::Prompts;

namespace {

class Formelsammlung : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        Zeile(DM().Fo, {{"Merkmalbez", Variant("Pmax")}, {"Formel", Variant("max(P1)")}, {"Messgroesse", Variant("bar")}});
        Zeile(DM().Fo, {{"Merkmalbez", Variant("Tmax")}, {"Formel", Variant("t(P1)")}, {"Messgroesse", Variant("ms")}});
        // Fo is left closed so that opening it is the screen's job in Anzeigen;
        // TheUnitPickListFollowsTheUnitListAtEachOpening also checks that Verlassen closes it
        // again.
        DM().Fo.Close();
        Screen.SetDaten(DM());
    }

    void TearDown() override
    {
        // The check is needed because some tests leave the screen themselves, or leave it and open
        // it again, before teardown.
        if (Screen.Offen())
            Screen.Verlassen();
        TPlanungTest::TearDown();
    }

    TFrFormelsammlung Screen;
};

} // namespace

// The hook first sees the stored "max(P1)" and returns a text with a CRLF break, which is posted
// without the break as "max(P1) +2". A hook that confirms without changing its argument must not
// start an edit. One that returns false leaves the field as it was, even though it overwrote its
// argument.
TEST_F(Formelsammlung, AFormulaOverTwoLinesIsStoredJoinedAndAnUnchangedOneLeavesTheRow)
{
    Screen.Anzeigen();
    DM().Fo.First();
    std::string gesehen;
    FormelEditorHook = [&gesehen](std::string& formel) {
        gesehen = formel;
        formel = "max(P1) +\r\n2";
        return true;
    };
    Screen.FormelBearbeitenClick();
    EXPECT_EQ(gesehen, "max(P1)");
    EXPECT_EQ(DM().Fo.State(), platform::dsBrowse) << "posted";
    EXPECT_EQ(Spalte("setup_fo", "Formel"), (std::vector<std::string> {"max(P1) +2", "t(P1)"}));

    FormelEditorHook = [](std::string&) { return true; };
    Screen.FormelBearbeitenClick();
    EXPECT_EQ(DM().Fo.State(), platform::dsBrowse) << "confirmed unchanged: no edit";
    FormelEditorHook = [](std::string& formel) {
        formel = "verworfen";
        return false;
    };
    Screen.FormelBearbeitenClick();
    EXPECT_EQ(DM().Fo.FieldByName("Formel").AsString(), "max(P1) +2") << "cancelled";
}

// A formula the field cannot hold as it stands is refused with a message before the row is
// touched; its length counts without the line breaks the editor leaves.
TEST_F(Formelsammlung, AFormulaTheFieldCannotHoldIsRefusedNotCut)
{
    Screen.Anzeigen();
    DM().Fo.First();
    std::string lang = "max(P1)";
    // "max(P1)" has 7 characters and each step adds 10, so the loop stops after 30 steps at 7 +
    // 300 = 307, the length the first expected message quotes.
    while (lang.size() < 300)
        lang += " + max(P1)";
    struct TCase {
        std::string Formel;
        std::string Meldung;
    };
    // The cases are the full 307-character text, a cut of 256 characters that is one past the
    // limit of 255, and a text that holds a character the field cannot store.
    const TCase cases[] = {
        {lang, "Die Formel ist zu lang (höchstens 255 Zeichen, eingegeben 307)."},
        {lang.substr(0, 256), "Die Formel ist zu lang (höchstens 255 Zeichen, eingegeben 256)."},
        {"max(P1) * 2\u03A9", "Die Formel enthält Zeichen, die nicht gespeichert werden können: \u03A9"},
    };
    // Each case runs once from browse and once with a pending Merkmalbez edit. That edit must
    // survive the refusal, so the state stays dsEdit and the field still reads "Pneu".
    for (const bool bearbeitet : {false, true}) {
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Meldung);
            if (bearbeitet) {
                DM().Fo.Edit();
                DM().Fo.FieldByName("Merkmalbez").SetAsString("Pneu");
            }
            FormelEditorHook = [&c](std::string& formel) { formel = c.Formel; return true; };
            // The scripted box is answered OK; VerifyAndClear below fails the case if the box was
            // not shown, and then forgets it.
            Prompts().ExpectMessageBox(c.Meldung, platform::mrOk);
            Screen.FormelBearbeitenClick();
            Prompts().VerifyAndClear();
            EXPECT_EQ(DM().Fo.State(), bearbeitet ? platform::dsEdit : platform::dsBrowse);
            EXPECT_EQ(DM().Fo.FieldByName("Formel").AsString(), "max(P1)");
            EXPECT_EQ(Spalte("setup_fo", "Formel")[0], "max(P1)");
            if (bearbeitet) {
                EXPECT_EQ(DM().Fo.FieldByName("Merkmalbez").AsString(), "Pneu") << "the edit stays";
                // Cancel drops the Merkmalbez edit, so the next case again starts from the stored
                // row.
                DM().Fo.Cancel();
            }
        }
    }
    // Exactly as long as the field once joined: stored whole.
    const std::string passt = lang.substr(0, 250) + "\r\n" + lang.substr(250, 5);
    // passt is 250 characters, a CRLF, then 5 more: 257 with the break and 255 once joined. So it
    // is exactly at the limit and is stored whole, equal to lang.substr(0, 255).
    FormelEditorHook = [&passt](std::string& formel) { formel = passt; return true; };
    Screen.FormelBearbeitenClick();
    FormelEditorHook = {};
    EXPECT_EQ(DM().Fo.State(), platform::dsBrowse);
    EXPECT_EQ(Spalte("setup_fo", "Formel")[0], lang.substr(0, 255));
}

TEST_F(Formelsammlung, TheUnitPickListFollowsTheUnitListAtEachOpening)
{
    // Each EinheitenListe entry is name=value, and the pick list shows only the names: "bar=1"
    // gives "bar" and "mJ=" gives "mJ".
    EinheitenListe.Clear();
    EinheitenListe.Add("bar=1");
    Screen.Anzeigen();
    // The column is looked up by field; the ASSERT stops the test before a negative result is used
    // as a column index.
    const int spalte = Screen.Grid().DataModel().ColumnOfField("Messgroesse");
    ASSERT_GE(spalte, 0);
    EXPECT_EQ(Screen.Grid().DataModel().Column(spalte).PickList, (std::vector<std::string> {"bar"}));
    EXPECT_EQ(Screen.Grid().DataModel().Column(spalte).Title, "Einheit");
    Screen.Verlassen();
    EXPECT_FALSE(DM().Fo.Active());
    // The entry is added while the screen is closed, so the second pick list shows that Anzeigen
    // rebuilds the list at each opening.
    EinheitenListe.Add("mJ=");
    Screen.Anzeigen();
    EXPECT_EQ(Screen.Grid().DataModel().Column(spalte).PickList, (std::vector<std::string> {"bar", "mJ"}));
}

TEST_F(Formelsammlung, MovingOffAChangedRowAsksFirst)
{
    Screen.Anzeigen();
    DM().Fo.First();
    DM().Fo.Edit();
    DM().Fo.FieldByName("Merkmalbez").SetAsString("geändert");
    Prompts().ExpectWarning("Änderungen übernehmen", true);
    QKeyEvent taste(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // The key event goes straight to the grid's table widget, so the row change takes the
    // operator's path without the window being shown.
    QApplication::sendEvent(Screen.Grid().Table(), &taste);
    EXPECT_EQ(Spalte("setup_fo", "Merkmalbez"), (std::vector<std::string> {"geändert", "Tmax"}));

    // A new or copied row asks as well before it begins, where it stored the change unasked;
    // "Nein" leaves the stored row.
    for (const vxlib::TKNGNavBtns button : {vxlib::nbInsert, vxlib::nbCopyRecord}) {
        SCOPED_TRACE(vxlib::DefaultNavHint(button));
        DM().Fo.First();
        DM().Fo.Edit();
        DM().Fo.FieldByName("Merkmalbez").SetAsString("nicht gespeichert");
        Prompts().ExpectWarning("Änderungen übernehmen", false);
        Screen.Navigator().Click(button);
        Prompts().VerifyAndClear();
        EXPECT_EQ(DM().Fo.State(), platform::dsInsert);
        DM().Fo.Cancel();
        EXPECT_EQ(Spalte("setup_fo", "Merkmalbez"), (std::vector<std::string> {"geändert", "Tmax"}));
    }
}

// A formula row begun and not filled in goes without the question, however the operator leaves
// it; no empty row is stored.
TEST_F(Formelsammlung, ANewRowNobodyFilledInGoesWithoutAQuestion)
{
    // The window is shown and made active because the cases below use real key presses and
    // selection changes on the table.
    Screen.resize(800, 500);
    Screen.show();
    Screen.Anzeigen();
    QApplication::setActiveWindow(&Screen);
    QTableView* tabelle = Screen.Grid().Table();
    auto& fo = DM().Fo;
    // neueZeile runs pending events so the grid follows the new row. Its ASSERT only ends the
    // lambda, not the test.
    const auto neueZeile = [&] {
        Screen.Navigator().Click(vxlib::nbInsert);
        QApplication::processEvents();
        ASSERT_EQ(fo.State(), platform::dsInsert);
    };
    // Five ways of leaving an untouched new row: the Down key, the Next button, selecting table
    // row 2 directly, a second new row escaped at once, and leaving and reopening the screen. No
    // prompt is scripted for any of them.
    const struct {
        const char* Wie;
        std::function<void()> Verlassen;
    } faelle[] = {
        {"Down", [&] { uitest::PressKey(tabelle, Qt::Key_Down); }},
        {"next", [&] { Screen.Navigator().Click(vxlib::nbNext); }},
        {"another row",
            [&] { tabelle->selectionModel()->setCurrentIndex(tabelle->model()->index(2, 0), QItemSelectionModel::ClearAndSelect); }},
        {"another new row", [&] {
             neueZeile();
             uitest::PressKey(tabelle, Qt::Key_Escape);
         }},
        {"the screen", [&] {
             Screen.Verlassen();
             Screen.Anzeigen();
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Wie);
        fo.First();
        neueZeile();
        f.Verlassen();
        // After each way the row must be gone without a question: Fo is back in browse and
        // setup_fo still holds only Pmax and Tmax.
        EXPECT_EQ(fo.State(), platform::dsBrowse);
        EXPECT_EQ(Spalte("setup_fo", "Merkmalbez"), (std::vector<std::string> {"Pmax", "Tmax"}));
    }
}

// The station's unit list offers "bar/ms" before "bar" and "kPa/ms" before "kPa": what the
// operator types into the "Einheit" cell and leaves with Tab is what is stored. The first key
// opens the cell's editor and replaces the unit that stood there.
TEST_F(Formelsammlung, ATypedUnitIsStoredAsTyped)
{
    Screen.resize(800, 500);
    Screen.show();
    Screen.Anzeigen();
    QApplication::setActiveWindow(&Screen);
    QTableView* tabelle = Screen.Grid().Table();
    const int spalte = Screen.Grid().DataModel().ColumnOfField("Messgroesse");
    for (const char* einheit : {"bar", "kPa", "mJ"}) {
        SCOPED_TRACE(einheit);
        DM().Fo.Last();
        tabelle->setFocus();
        // The current cell is the Einheit column of the Tmax row, so typing there opens the cell's
        // PickList editor.
        tabelle->setCurrentIndex(tabelle->model()->index(1, spalte));
        uitest::TypeKeys(&Screen, QString::fromLatin1(einheit));
        auto* combo = tabelle->findChild<QComboBox*>(QStringLiteral("PickList"));
        ASSERT_NE(combo, nullptr);
        // The typed keys must have put the focus into the combo, and its text must be exactly what
        // was typed, not a longer unit that starts the same way.
        ASSERT_EQ(QApplication::focusWidget(), combo);
        EXPECT_EQ(combo->currentText().toStdString(), einheit);
        uitest::PressKey(combo, Qt::Key_Tab);
        // This runs the closed editor's deferred delete, so the findChild in the next round cannot
        // return the old combo.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Tab may or may not have posted the row already; posting only when it is still in edit
        // lets the check read the stored value either way.
        if (DM().Fo.State() == platform::dsEdit)
            DM().Fo.Post();
        EXPECT_EQ(Spalte("setup_fo", "Messgroesse"), (std::vector<std::string> {"bar", einheit}));
    }
}
