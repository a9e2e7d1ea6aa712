// Every screen that shows a characteristic map takes its two limit lines from the data module:
// titled "<map>_OT" and "<map>_UT", both lime, with the points of the map's lines.
#include "app/evaluation/uKennfeldChart.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include "app/core/uFrPruefen.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "app/evaluation/uFoPruefplan.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenfrei.h"
#include "platform/ui/Chart.h"
#include "tests/app/evaluation/PlanungFixture.h"

using namespace prv;
using platform::Variant;

namespace {

// Stores map K1 in the data module's map table on top of the TPlanungTest setup, so that every
// screen below reads the same rows.
class KennfeldLinien : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        // The third line has no lower limit, the fourth a point for the decimal comma.
        Zeile(DM().KF, {{"Title", Variant("K1")}, {"Daten", Variant("0;1;2;\r\n10;1,5;3;\r\n20;;4;\r\n30;1.5;5;\r\n")}});
        // The table is closed so each screen opens it on its own; the TFRPruefen block opens it by
        // hand because it only receives the dataset.
        DM().KF.Close();
    }

    // Collects a series' points as (x, y) pairs so that a whole line can be compared in one
    // EXPECT_EQ.
    static std::vector<std::pair<double, double>> Punkte(const platform::TCurveSeries& s)
    {
        std::vector<std::pair<double, double>> p;
        for (int i = 0; i < s.Count(); ++i)
            p.emplace_back(s.XValue(i), s.YValue(i));
        return p;
    }

    // The limit lines of map K1 as every screen shows them.
    static void SindK1(const platform::TCurveSeries* ot, const platform::TCurveSeries* ut)
    {
        ASSERT_NE(ot, nullptr);
        ASSERT_NE(ut, nullptr);
        EXPECT_EQ(ot->Title(), "K1_OT");
        EXPECT_EQ(ut->Title(), "K1_UT");
        for (const platform::TCurveSeries* s : {ot, ut}) {
            EXPECT_EQ(s->Color(), QColor(0, 255, 0)) << s->Title();
            EXPECT_TRUE(s->Visible()) << s->Title();
        }
        using P = std::vector<std::pair<double, double>>;
        // The upper line has all four rows, because each row has an upper value.
        EXPECT_EQ(Punkte(*ot), (P {{0, 2}, {10, 3}, {20, 4}, {30, 5}}));
        // The lower line stops at 10: row 20 has an empty lower cell, and the "1.5" of row 30 is
        // not drawn as a number.
        EXPECT_EQ(Punkte(*ut), (P {{0, 1}, {10, 1.5}}));
    }
};

} // namespace

TEST_F(KennfeldLinien, EveryScreenShowsTheMapAsTheDataModuleLoadsIt)
{
    // A plan row and an order row that name K1, so that the plan editor and the order form load
    // its lines.
    Zeile(DM().PP_, {{"PruefplanID", Variant("Plan")}, {"VersionID", Variant("1")}, {"Kennfeld_title", Variant("K1")}});
    Zeile(DM().PA_, {{"PruefauftragsID", Variant("A-1")}, {"Status", Variant(0)}, {"Kennfeld_Title", Variant("K1")}});
    {
        // Each screen lives in its own block, so it is destroyed before the next one is built.
        TFoPruefplan editor(DM());
        editor.show();
        // The plan editor's chart holds the two limit lines as its first two series.
        SindK1(&editor.Chart().Series(0), &editor.Chart().Series(1));
        editor.reject();
    }
    {
        TFoPruefAuftrag form;
        // The chart is looked up by its object name among the form's children.
        platform::TCurveChart& chart = *apptest::Child<platform::TCurveChart>(&form, "Kennfeldgrenzen");
        SindK1(&chart.Series(0), &chart.Series(1));
        form.reject();
    }
    {
        TFRPruefen pruefen;
        TPruefenDaten daten;
        // The map table reaches this screen only through TPruefenDaten, and it is opened before
        // SetDaten hands it over.
        daten.Kennfelder = &DM().KF;
        DM().KF.Open();
        pruefen.SetDaten(daten);
        // Selecting K1 in the map box must draw the limit lines on both pressure-measurement
        // charts.
        auto* kennfeld = apptest::Child<QComboBox>(&pruefen, "EditKennfeld");
        kennfeld->addItem(QStringLiteral("K1"));
        kennfeld->setCurrentText(QStringLiteral("K1"));
        for (const char* name : {"ChDruck1_Messen", "ChDruck2_Messen"}) {
            SCOPED_TRACE(name);
            platform::TCurveChart& chart = *apptest::Child<platform::TCurveChart>(&pruefen, name);
            SindK1(&chart.Series(0), &chart.Series(1));
        }
    }
    {
        TFrAuswertenfrei frei;
        // Typing the map name is enough for the free evaluation; its lines are found by title
        // rather than by series index.
        apptest::Child<QLineEdit>(&frei, "EdKennfeld1")->setText(QStringLiteral("K1"));
        platform::TCurveChart& chart = *apptest::Child<platform::TCurveChart>(&frei, "ChDruck_frei");
        SindK1(chart.FindSeries("K1_OT"), chart.FindSeries("K1_UT"));
    }
}
