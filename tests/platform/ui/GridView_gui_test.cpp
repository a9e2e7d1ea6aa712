/*
 * Tests of the grid views. The first two tests store a data grid's column layout (order, widths,
 * visibility) into an INI file and load it into a fresh grid, and check that missing, malformed or
 * binary files leave the default layout. The last test checks a string grid: its last rows move
 * into a separate footer view, fixed columns appear in a frozen view, widths are shared, and check
 * boxes toggle. The fixture builds a named form and a grid over a three-row in-memory table.
 * MakeGrid can be called again for more grids on the same form, each with the same default
 * columns.
 */
#include "platform/ui/GridView.h"

#include "GuiDriver.h"
#include "platform/rtl/IniFile.h"
#include "support/TempDir.h"
#include "tests/platform/db/MemDataSet.h"

#include <QHeaderView>
#include <gtest/gtest.h>

using namespace platform;

namespace {

class GridLayoutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dbtest::MakeNumberedTable(FTable, 3);
        // The layout section is built from this form name and the grid's name, giving
        // "FoStammdaten_Grid".
        FForm.setObjectName(QStringLiteral("FoStammdaten"));
        FGrid = MakeGrid();
    }

    TDBGrid* MakeGrid()
    {
        // Each grid is parented to FForm, so grids made inside tests are torn down with the form.
        auto* grid = new TDBGrid(&FForm);
        grid->setObjectName(QStringLiteral("Grid"));
        grid->SetDataSource(&FSource);
        // The third column shows field ID again under the title "Nummer", so column keys repeat.
        // This is why the stored key for it is "ID#2".
        grid->SetColumns({{"ID"}, {"NAME"}, {"ID", "Nummer"}});
        return grid;
    }

    // Shown order of the columns, by key and title.
    static std::vector<std::string> Order(const TGridView& grid)
    {
        std::vector<std::string> order;
        const QHeaderView* header = grid.Table()->horizontalHeader();
        // Walks the visual positions and maps each one to its logical column, so a moved section
        // is reported where it is shown.
        for (int visual = 0; visual < header->count(); ++visual)
            order.push_back(
                grid.Model()->headerData(header->logicalIndex(visual), Qt::Horizontal).toString().toStdString());
        return order;
    }

    testsupport::TempDir FDir;
    dbtest::TMemDataSet FTable;
    TDataSource FSource {&FTable};
    // Members are destroyed in reverse order, so the form and its grids go before FSource and
    // FTable, which they still refer to.
    QWidget FForm;
    TDBGrid* FGrid = nullptr;
};

TEST_F(GridLayoutTest, StoredLayoutComesBackAndOtherSectionsStay)
{
    const std::string file = FDir / "forms.ini";
    // An unrelated section written beforehand must survive StoreLayout (checked below).
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "[Kennfelder]\r\nCount=1\r\nColumn1=Title\r\n"));
    EXPECT_EQ(FGrid->LayoutSection(), "FoStammdaten_Grid");
    FGrid->SetColumnWidth(0, 55);
    FGrid->SetColumnWidth(1, 140);
    FGrid->SetColumnVisible(0, false);
    // Moves "Nummer" from visual position 2 to the front, giving Nummer, ID, NAME.
    FGrid->Table()->horizontalHeader()->moveSection(2, 0);
    ASSERT_TRUE(FGrid->StoreLayout(file));

    TDBGrid* second = MakeGrid();
    // A fresh grid starts in declaration order until a layout is loaded.
    EXPECT_EQ(Order(*second), (std::vector<std::string> {"ID", "NAME", "Nummer"}));
    ASSERT_TRUE(second->LoadLayout(file));
    EXPECT_EQ(Order(*second), (std::vector<std::string> {"Nummer", "ID", "NAME"}));
    EXPECT_FALSE(second->ColumnVisible(0));
    // The hidden column still reports its stored width of 55.
    EXPECT_EQ(second->ColumnWidth(0), 55);
    EXPECT_EQ(second->ColumnWidth(1), 140);
    second->SetColumnVisible(0, true);
    // Showing the column again gives the table view the stored width back.
    EXPECT_EQ(second->Table()->columnWidth(0), 55);

    const TMemIniFile written(file);
    EXPECT_EQ(written.ReadString("Kennfelder", "Column1", ""), "Title");
    EXPECT_EQ(written.ReadString("FoStammdaten_Grid", "Column1", ""), "ID#2"); // the second column of field ID
    // An explicit section name replaces the one built from the form and grid names.
    second->SetSectionName("Pruefplaene");
    EXPECT_EQ(second->LayoutSection(), "Pruefplaene");
}

TEST_F(GridLayoutTest, MissingOrNonsenseValuesKeepTheDefaults)
{
    static const char Junk[] = "\x01\x02[FoStammdaten_Grid\0\xff]\r\n=\r\n\x80\x81=\x82\r\nColumn1\0=NAME\r\n";
    // Taken from the fixture grid before any load, as the width every case without a usable entry
    // must keep.
    const int defaultWidth = FGrid->ColumnWidth(1);
    struct TCase {
        const char* Name;
        std::string Content;
        std::vector<std::string> Order;
        int NameWidth;
        bool NameVisible;
    };
    // In "nonsense values" the order becomes NAME, ID, Nummer, and NAME keeps its default width.
    // So neither its width of -5 nor the 12 of its duplicate Column3 entry is applied, and the
    // unknown "Unbekannt" does not take a place. In "count far too large", the lowercase "name"
    // still matches NAME and its width 77 is applied.
    const std::vector<TCase> cases = {
        {"no file", {}, {"ID", "NAME", "Nummer"}, defaultWidth, true},
        {"nonsense values",
            "[FoStammdaten_Grid]\r\nCount=viele\r\nColumn1=NAME\r\nColumn1.Width=-5\r\n"
            "Column1.Visible=vielleicht\r\nColumn2=Unbekannt\r\nColumn2.Width=80\r\n"
            "Column3=NAME\r\nColumn3.Width=12\r\nColumn4=ID\r\nColumn4.Width=99999999999\r\n",
            {"NAME", "ID", "Nummer"}, defaultWidth, true},
        {"count far too large", "[FoStammdaten_Grid]\r\nCount=2000000000\r\nColumn1=name\r\nColumn1.Width=77\r\n",
            {"NAME", "ID", "Nummer"}, 77, true},
        {"binary junk", std::string(Junk, sizeof Junk - 1),
            {"ID", "NAME", "Nummer"}, defaultWidth, true},
    };
    for (const TCase& c : cases) {
        const std::string file = FDir / (std::string(c.Name) + ".ini");
        // The "no file" case writes nothing; LoadLayout must still succeed on an absent file.
        if (!c.Content.empty()) {
            ASSERT_TRUE(testsupport::WriteFileBytes(file, c.Content));
        }
        // A new grid per case, so one case's layout cannot carry into the next.
        TDBGrid* grid = MakeGrid();
        EXPECT_TRUE(grid->LoadLayout(file)) << c.Name;
        EXPECT_EQ(Order(*grid), c.Order) << c.Name;
        // Logical column 1 is NAME, whatever its visual position.
        EXPECT_EQ(grid->ColumnWidth(1), c.NameWidth) << c.Name;
        EXPECT_EQ(grid->ColumnVisible(1), c.NameVisible) << c.Name;
    }

    // A file that cannot be read is neither read nor overwritten.
    EXPECT_FALSE(FGrid->LoadLayout(FDir.Path()));
    EXPECT_FALSE(FGrid->StoreLayout(FDir.Path()));
}

TEST(StringGrid, FooterRowsStandApartAndFrozenColumnsStayInPlace)
{
    TStringGrid grid;
    grid.resize(400, 300);
    TStringGridModel& cells = grid.Cells();
    cells.SetColCount(3);
    cells.SetRowCount(6); // header and five rows
    // With five data rows and two footer rows, rows 3 and 4 belong to the footer.
    grid.SetFooterRows(2);
    grid.SetFixedCols(1);
    // Cells row 0 is the header row, and cells rows 1 and up are model rows 0 and up.
    cells.SetCells(1, 0, "Druck\r[bar]");
    // Cells row 4 is model row 3, a footer row. Its long text is what auto-sizing must fit below.
    cells.SetCells(1, 4, "Min\rMax sehr lang geschriebener Wert");
    cells.SetCheckBox(0, 1, true, true);
    grid.show();

    // The header shows the CR as a line break, while Cells keeps the text as it was set.
    EXPECT_EQ(grid.Model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Druck\n[bar]"));
    EXPECT_EQ(cells.Cells(1, 0), "Druck\r[bar]");
    grid.SetHeaderHeight(34);
    EXPECT_EQ(grid.Table()->horizontalHeader()->height(), 34);
    for (int row = 0; row < 5; ++row) {
        // The main table hides the footer rows and the footer hides the rest, so each row is shown
        // exactly once.
        EXPECT_EQ(grid.Table()->isRowHidden(row), row >= 3) << row;
        EXPECT_EQ(grid.Footer()->isRowHidden(row), row < 3) << row;
    }
    EXPECT_TRUE(grid.Footer()->isVisible());
    QTableView* frozen = grid.Table()->FrozenView();
    EXPECT_TRUE(frozen->isVisible());
    EXPECT_FALSE(frozen->isColumnHidden(0));
    EXPECT_TRUE(frozen->isColumnHidden(1));
    // With one fixed column, the frozen view shows only column 0 and is exactly as wide as it.
    EXPECT_EQ(frozen->width(), grid.Table()->columnWidth(0));
    // Fixed-column cells are painted in the palette's button colour.
    EXPECT_EQ(cells.data(cells.index(0, 0), Qt::BackgroundRole).value<QColor>(),
        QApplication::palette().color(QPalette::Button));

    // A row appended before the footer moves the footer down.
    cells.SetRowCount(7);
    // With six data rows, rows 4 and 5 are now the footer, and row 3 returns to the main table.
    EXPECT_FALSE(grid.Table()->isRowHidden(3));
    EXPECT_TRUE(grid.Table()->isRowHidden(4));
    EXPECT_TRUE(grid.Footer()->isRowHidden(3));

    // Widths follow the rows into the footer; the footer's texts count when sizing.
    int userResizes = 0;
    QObject::connect(&grid, &TGridView::ColumnResizedByUser, [&](int) { ++userResizes; });
    grid.AutoSizeColumns(3);
    // The width covers text that sits only in a footer row.
    EXPECT_GE(grid.Table()->columnWidth(1),
        grid.fontMetrics().horizontalAdvance(QStringLiteral("Max sehr lang geschriebener Wert")));
    EXPECT_EQ(grid.Footer()->columnWidth(1), grid.Table()->columnWidth(1));
    // Sizing by code does not raise ColumnResizedByUser, whereas a header resize does (below).
    EXPECT_EQ(userResizes, 0);
    grid.Table()->horizontalHeader()->resizeSection(2, 90);
    EXPECT_EQ(userResizes, 1);
    EXPECT_EQ(grid.Footer()->columnWidth(2), 90);

    // The check box of a row can be toggled; the screen hears of it.
    int toggled = 0;
    QObject::connect(&cells, &TStringGridModel::CheckToggled, [&](int col, int row) {
        EXPECT_EQ(col, 0);
        EXPECT_EQ(row, 1);
        ++toggled;
    });
    // Model index (0, 0) is cells row 1, column 0, where the check box was set.
    EXPECT_TRUE(cells.setData(cells.index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(cells.Checked(0, 1));
    EXPECT_EQ(toggled, 1);
    EXPECT_FALSE(cells.flags(cells.index(0, 1)) & Qt::ItemIsEditable);
    // Column 3 is out of range with three columns (0 to 2).
    EXPECT_THROW(cells.SetCells(3, 0, "x"), EListError);

    // A grid shown wide can still be made narrow: the footer strip follows the rows.
    grid.resize(900, 300);
    QApplication::processEvents();
    // A grid once shown wide still allows a minimum width below 300.
    EXPECT_LT(grid.minimumSizeHint().width(), 300);
    grid.resize(250, 300);
    QApplication::processEvents();
    EXPECT_LE(grid.Footer()->width(), 250);
}

} // namespace
