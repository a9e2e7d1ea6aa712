/*
 * Tests how TAuswertungsGrid fills a string grid with one row per shot, one column per feature and
 * a footer, and how it shows a USCAR acceptance table. The fixture swaps the global unit list for
 * "bar=1" and "ms=0" and puts the original back afterwards. Wert builds a measured value that
 * counts as NIO above 103. Each test fills the grid, then reads texts, colours and check boxes,
 * and records what the OnSchussSichtbar and OnValidGeaendert callbacks report.
 */
#include "app/evaluation/uAuswertungsGrid.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "app/core/uDMPRVSettings.h"
#include "app/evaluation/uUSCARAkzeptanz.h"

using namespace prv;

namespace {

// An infinite value is shown as "  NC" and is never counted in the footer.
constexpr double Inf = std::numeric_limits<double>::infinity();

class AuswertungsGridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The global list is saved before it is cleared, so TearDown can restore it and later
        // tests see the original units.
        FEinheiten.Assign(EinheitenListe);
        EinheitenListe.Clear();
        EinheitenListe.SetSorted(true);
        // Entries are name=value. In the first test the bar column's Min/Max shows one decimal and
        // the ms column shows none.
        for (const char* e : {"bar=1", "ms=0"})
            EinheitenListe.Add(e);
    }
    void TearDown() override { EinheitenListe.Assign(FEinheiten); }

    // SchussID is "A17_000" plus the shot number, so shot 1 gives "A17_0001", the ID the free grid
    // shows.
    static TGridMesswert Wert(int schuss, const char* bez, const char* einheit, double wert, bool valid = true)
    {
        TGridMesswert w;
        w.Schuss = schuss;
        w.SchussID = "A17_000" + std::to_string(schuss);
        w.Kennung = "K" + std::to_string(schuss);
        w.Valid = valid;
        w.Merkmalbez = bez;
        w.Einheit = einheit;
        w.Wert = wert;
        // With this threshold 104 is NIO and 100 is IO, which decides the cell colours checked
        // below.
        w.NIO = wert > 103;
        return w;
    }

    platform::TStringList FEinheiten;
    platform::TStringGrid FGrid;
};

} // namespace

TEST_F(AuswertungsGridTest, OrderGridTicksDecideWhatTheFooterCounts)
{
    TAuswertungsGrid g(FGrid, TAuswertungsGrid::TArt::Auftrag);
    std::map<int, bool> sichtbar;
    std::map<int, bool> valid;
    g.OnSchussSichtbar = [&](std::int32_t s, bool v) { sichtbar[s] = v; };
    g.OnValidGeaendert = [&](std::int32_t s, bool v) { valid[s] = v; };
    // Shot 3's two values are not valid, so its row starts unticked and is left out of the footer.
    ASSERT_TRUE(g.Fuellen({Wert(1, "P max", "bar", 100), Wert(1, "t", "ms", 2), Wert(2, "P max", "bar", 104),
                           Wert(2, "t", "ms", Inf), Wert(3, "P max", "bar", 90, false), Wert(3, "t", "ms", 4, false)},
                          true));
    platform::TStringGridModel& m = FGrid.Cells();
    // Four columns: shot, Kennung and the two features.
    ASSERT_EQ(m.ColCount(), 4);
    ASSERT_EQ(m.RowCount(), 8); // header, 3 shots, 4 footer rows
    // The blank in "P max" is dropped, and the unit goes on a second line after "\r".
    EXPECT_EQ(m.Cells(2, 0), "Pmax\r[bar]");
    EXPECT_EQ(m.Cells(3, 0), "t\r[ms]");
    EXPECT_EQ(m.Cells(0, 2), "2");
    EXPECT_EQ(m.Cells(1, 2), "K2");
    EXPECT_EQ(m.Cells(3, 2), "  NC");
    // Shot 2's 104 gets the NIO colour and shot 1's 100 gets the IO colour.
    EXPECT_EQ(m.Cell(2, 2).Background, ColorToQColor(Farbe_NIO));
    EXPECT_EQ(m.Cell(2, 1).Background, ColorToQColor(Farbe_IO));
    EXPECT_FALSE(m.Checked(0, 3));
    EXPECT_EQ(m.Cells(0, 4), "Min\rMax");
    // Shot 3 is not ticked: only 100 and 104 count; the NC of shot 2 never does.
    EXPECT_EQ(m.Cells(2, 4), "100,0\r104,0");
    // The mean of the two ticked values: (100 + 104) / 2 = 102.
    EXPECT_EQ(m.Cells(2, 5), "102,00");
    // Only shot 1's 2 ms counts: shot 2 is NC and shot 3 is unticked.
    EXPECT_EQ(m.Cells(3, 4), "2\r2");
    // With a single counted value, row 6 stays empty in the t column.
    EXPECT_EQ(m.Cells(3, 6), "");
    EXPECT_EQ(m.Cell(2, 3).Foreground, QColor(128, 128, 128));
    EXPECT_FALSE(sichtbar[3]);
    EXPECT_TRUE(sichtbar[1]);

    // Unticking shot 2 greys its row, hides its curves, updates the footer and reports it.
    ASSERT_TRUE(m.setData(m.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(valid, (std::map<int, bool> {{2, false}}));
    EXPECT_FALSE(sichtbar[2]);
    // Only 100 is left, so Min and Max are both 100,0.
    EXPECT_EQ(m.Cells(2, 4), "100,0\r100,0");
    EXPECT_EQ(m.Cell(2, 2).Foreground, QColor(128, 128, 128));
    // Ticking it again restores its value colour.
    ASSERT_TRUE(m.setData(m.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(m.Cell(2, 2).Background, ColorToQColor(Farbe_NIO));
    EXPECT_EQ(m.Cells(2, 4), "100,0\r104,0");
    EXPECT_TRUE(sichtbar[2]);
}

TEST_F(AuswertungsGridTest, FreeGridMergesShotIdsWithoutRegardToCase)
{
    TAuswertungsGrid g(FGrid, TAuswertungsGrid::TArt::Frei);
    TGridMesswert a = Wert(1, "Pmax", "bar", 100);
    TGridMesswert b = Wert(1, "t", "ms", std::numeric_limits<double>::quiet_NaN());
    // This ID differs from "A17_0001" only in case and a blank, and it still joins shot 1's row.
    b.SchussID = "a17 _0001";
    TGridMesswert c = Wert(2, "Pmax", "bar", 101);
    ASSERT_TRUE(g.Fuellen({a, b, c}));
    platform::TStringGridModel& m = FGrid.Cells();
    // Header, two shots and four footer rows. The free grid has no Kennung column, so column 1 is
    // Pmax.
    EXPECT_EQ(m.RowCount(), 7);
    EXPECT_EQ(m.Cells(0, 1), "A17_0001");
    EXPECT_EQ(m.Cells(2, 1), "  NC"); // NaN cannot be shown in the free evaluation
    EXPECT_EQ(m.Cells(1, 3), "100,0\r101,0");
    // The free grid's value cell is cyan, not the IO colour.
    EXPECT_EQ(m.Cell(1, 1).Background, QColor(0, 255, 255));
    // Filling with no values returns false.
    EXPECT_FALSE(g.Fuellen({}));
}

TEST_F(AuswertungsGridTest, USCARTableInTheGrid)
{
    TUSCARSummen summen;
    // One valid value and one NC for the same feature.
    TMMSumme& s = summen["PMAX"];
    s.Name = "Pmax";
    s.Einheit = "bar";
    s.Nachkommastellen = 1;
    s.Nominal = 100;
    s.OT = 5;
    s.UT = -5;
    s.Add("A17_0001_P1", 100, 1);
    s.AddNC("A17_0002_P1");
    USCARTabelleZeigen(USCARAkzeptanzTabelle(summen, 3), FGrid);
    platform::TStringGridModel& m = FGrid.Cells();
    // The table has 12 rows, and its last row is the attribute acceptance.
    EXPECT_EQ(m.RowCount(), 12);
    EXPECT_EQ(m.Cells(1, 2), "NC");
    EXPECT_TRUE(m.Cell(1, 2).Alignment & Qt::AlignLeft);
    EXPECT_EQ(m.Cells(0, 11), "Attr. Accept.");
    EXPECT_EQ(m.Cell(1, 11).Background, ColorToQColor(USCARFarbePass));
    // Showing an empty table overwrites the earlier cells instead of leaving them.
    USCARTabelleZeigen(USCARAkzeptanzTabelle({}, 3), FGrid);
    EXPECT_EQ(m.Cells(1, 1), "");
}
