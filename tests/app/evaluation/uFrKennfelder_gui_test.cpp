#include "app/evaluation/uFrKennfelder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/evaluation/uKennfeldChart.h"
#include "lib/VXInit.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "tests/app/evaluation/PlanungFixture.h"

using namespace prv;
using platform::Variant;
using testsupport::Prompts;

namespace {

class Kennfelder : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        Zeile(DM().KF, {{"Title", Variant("K1")}, {"Daten", Variant("2;1;3;\r\n1;;5;\r\n1.5;2;4;\r\n")}});
        Zeile(DM().KF, {{"Title", Variant("K2")}, {"Daten", Variant("")}});
        DM().KF.Close();
        Screen.SetDaten(DM());
    }

    void TearDown() override
    {
        if (Screen.Offen())
            Screen.Verlassen();
        TPlanungTest::TearDown();
    }

    std::string Zelle(int col, int row) { return Screen.Tabelle().Cells().Cells(col, row); }
    // Types a cell as the operator does (through the grid's model).
    void Tippen(int col, int row, const std::string& text)
    {
        QAbstractItemModel* model = Screen.Tabelle().Table()->model();
        model->setData(model->index(row - 1, col), QString::fromStdString(text), Qt::EditRole);
    }
    std::vector<std::pair<double, double>> Punkte(int serie)
    {
        std::vector<std::pair<double, double>> p;
        const platform::TCurveSeries& s = Screen.Chart().Series(serie);
        for (int i = 0; i < s.Count(); ++i)
            p.emplace_back(s.XValue(i), s.YValue(i));
        return p;
    }
    std::string Daten() { return DM().KF.FieldByName("Daten").AsString(); }

    TFrKennfelder Screen;
};

using P = std::vector<std::pair<double, double>>;

} // namespace

TEST_F(Kennfelder, AMapShowsSortedByTimeAndOnlyNumbersAreDrawn)
{
    Screen.Anzeigen();
    ASSERT_TRUE(DM().KF.Active());
    DM().KF.First();
    EXPECT_EQ(Screen.Chart().Title(), "K1");
    // Stored 2, 1, 1.5: shown 1, 2, then the row whose time is no number.
    const std::vector<std::vector<std::string>> erwartet {{"1", "", "5"}, {"2", "1", "3"}, {"1.5", "2", "4"}, {"", "", ""}};
    ASSERT_EQ(Screen.Tabelle().Cells().RowCount(), 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Zelle(c, r + 1), erwartet[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "/" << c;
    // Time 1 has only an upper limit: a point of OT alone; "1.5" is not drawn.
    EXPECT_EQ(Punkte(0), (P {{1, 5}, {2, 3}}));
    EXPECT_EQ(Punkte(1), (P {{2, 1}}));
    EXPECT_NE(Daten().find("1.5;2;4;"), std::string::npos);
}

TEST_F(Kennfelder, EditedCellsAreWrittenBackAndAnEmptiedRowLosesItsLine)
{
    Screen.Anzeigen();
    DM().KF.First();
    Tippen(2, 2, "3,5");
    EXPECT_EQ(DM().KF.State(), platform::dsEdit);
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n1.5;2;4;\r\n");
    EXPECT_EQ(Punkte(0), (P {{1, 5}, {2, 3.5}}));
    for (int c = 0; c < 3; ++c)
        Tippen(c, 3, "");
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n");
    // A point typed into the empty last row is kept, a new empty row appears, and the table is
    // sorted once the editor closes.
    Tippen(0, 4, "0,5");
    Tippen(1, 4, "0");
    EXPECT_EQ(Screen.Tabelle().Cells().RowCount(), 6);
    emit Screen.Tabelle().Table()->itemDelegate()->closeEditor(nullptr);
    EXPECT_EQ(Zelle(0, 1), "0,5");
    EXPECT_EQ(Zelle(1, 1), "0");
    EXPECT_EQ(Punkte(1), (P {{0.5, 0}, {2, 1}}));
    DM().KF.Post();
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n0,5;0;;\r\n");
}

TEST_F(Kennfelder, AnEmptyMapShowsOneEmptyRowAndLeavingStoresTheLayout)
{
    Screen.Anzeigen();
    DM().KF.Last();
    EXPECT_EQ(Screen.Chart().Title(), "K2");
    EXPECT_EQ(Screen.Tabelle().Cells().RowCount(), 2);
    EXPECT_EQ(Zelle(0, 1), "");
    EXPECT_EQ(Screen.Chart().Series(0).Count(), 0);
    EXPECT_EQ(Screen.Chart().Series(1).Count(), 0);
    Screen.Verlassen();
    EXPECT_FALSE(DM().KF.Active());
    platform::TMemIniFile forms(vxlib::ConfigPath + "/forms.ini");
    EXPECT_TRUE(forms.SectionExists("Kennfelder"));
}

TEST_F(Kennfelder, LeavingAChangedMapAsksFirst)
{
    Screen.Anzeigen();
    DM().KF.First();
    Tippen(0, 1, "7");
    Prompts().ExpectWarning("Änderungen übernehmen", false);
    QKeyEvent taste(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(Screen.Grid().Table(), &taste);
    EXPECT_EQ(DM().KF.State(), platform::dsBrowse);
    DM().KF.First();
    EXPECT_EQ(Zelle(0, 1), "1") << "the answer cancelled the change";
    Prompts().ExpectWarning("Änderungen übernehmen", true);
    Tippen(0, 1, "7");
    Screen.Navigator().Click(vxlib::nbNext);
    DM().KF.First();
    EXPECT_NE(Daten().find("7;;5;"), std::string::npos) << "posted";
    EXPECT_EQ(Zelle(0, 2), "7") << "shown sorted by time";
}

TEST_F(Kennfelder, TheChartStyleIsSharedThroughTheProfileFolder)
{
    platform::ForceDirectories(vxlib::GetProfilePath());
    ASSERT_TRUE(testsupport::WriteFileBytes(KennlinienStilDatei(), "[Serie1]\r\nFarbe=#00FF00\r\nSichtbar=1\r\n[Serie2]\r\nSichtbar=0\r\n"));
    Screen.Anzeigen();
    EXPECT_EQ(Screen.Chart().Series(0).Color(), QColor(0, 255, 0));
    EXPECT_FALSE(Screen.Chart().Series(1).Visible());
    auto* liste = Screen.findChild<TSerienListe*>("ChartListBox");
    ASSERT_NE(liste, nullptr);
    ASSERT_EQ(liste->count(), 2);
    liste->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Screen.Chart().Series(1).Visible());
    EXPECT_EQ(testsupport::ReadFileBytes(KennlinienStilDatei()),
        "[Serie1]\r\nFarbe=#00FF00\r\nSichtbar=1\r\n[Serie2]\r\nFarbe=#0000FF\r\nSichtbar=1\r\n");
}
