/*
 * Drives the export wizard dialog through its widgets: SetSpec fills the column grid from a
 * specification and a data set, and Spec reads back what the widgets hold. ShowExportWizard runs
 * the dialog modally, and the tests close it from a zero-delay timer that fires once the modal
 * loop is running.
 */
#include "app/core/uExportWizard.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QTableWidget>
#include <QTimer>

#include "app/core/uDatenexport.h"
#include "support/TempDir.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;

namespace {

// Three fields of different types and one row, so the export shows integer, text and float
// formatting.
void MakeTable(dbtest::TMemDataSet& ds)
{
    ds.AddTableField("SCHUSS", platform::ftInteger);
    ds.AddTableField("KENNUNG", platform::ftString, 20);
    ds.AddTableField("WERT", platform::ftFloat);
    ds.Open();
    ds.Append();
    ds.FieldByName("SCHUSS").SetAsInteger(3);
    ds.FieldByName("KENNUNG").SetAsString("A");
    ds.FieldByName("WERT").SetAsFloat(1.5);
    ds.Post();
}

} // namespace

TEST(ExportWizard, ShowsASpecificationAndGivesBackWhatWasChosen)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds);
    platform::TExportSpec spec = StandardExportSpec("Export csv Zündungen", platform::TExportFormat::CSV);
    spec.FieldSeparator = "\t";
    spec.Columns = {{"WERT", "Wert [bar]", 8}};
    TExportWizard wizard;
    EXPECT_EQ(wizard.objectName(), QStringLiteral("SMEWizard"));
    wizard.SetSpec(spec, ds);

    auto* grid = wizard.findChild<QTableWidget*>("GridSpalten");
    ASSERT_NE(grid, nullptr);
    // One row per field of the data set: the specification's column WERT first and checked, then
    // the fields it leaves out, unchecked.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("WERT"));
    EXPECT_EQ(grid->item(1, 0)->checkState(), Qt::Unchecked);
    // With nothing changed, reading the widgets back gives the same specification text.
    const platform::TExportSpec same = wizard.Spec();
    EXPECT_EQ(same.ToText(), spec.ToText());

    grid->item(2, 0)->setCheckState(Qt::Checked); // KENNUNG
    grid->item(2, 1)->setText(QStringLiteral("Kennung"));
    // Index 4 of the format box is Excel, as the check below shows.
    wizard.findChild<QComboBox*>("CbFormat")->setCurrentIndex(4);
    wizard.findChild<QCheckBox*>("ChAnhaengen")->setChecked(true);
    const platform::TExportSpec chosen = wizard.Spec();
    EXPECT_EQ(chosen.Format, platform::TExportFormat::Excel);
    EXPECT_TRUE(chosen.Append);
    EXPECT_EQ(chosen.FieldSeparator, "\t");
    // Only checked rows become columns, in grid order, so KENNUNG follows WERT with the title
    // typed into the second grid column.
    ASSERT_EQ(chosen.Columns.size(), 2u);
    EXPECT_EQ(chosen.Columns[1].Field, "KENNUNG");
    EXPECT_EQ(chosen.Columns[1].Title, "Kennung");
}

TEST(ExportWizard, OkSavesTheSpecificationAndExportsTheBlock)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds);
    testsupport::TempDir dir;
    platform::TExportDocument doc(dir / "a.txt");
    for (bool accept : {false, true}) {
        // Runs inside the dialog's modal loop; a failing ASSERT_NE there only leaves the lambda.
        QTimer::singleShot(0, [accept] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            accept ? dialog->accept() : dialog->reject();
        });
        // Rejecting returns false and exports nothing; accepting returns true, saves spec.sme and
        // adds one block.
        EXPECT_EQ(ShowExportWizard("Export txt Auftrag", ds, dir / "spec.sme", doc), accept);
    }
    ASSERT_EQ(doc.Blocks().size(), 1u);
    EXPECT_EQ(platform::TExportSpec::LoadFromFile(dir / "spec.sme").Columns.size(), 3u);
    doc.Save();
    // The saved specification lists all three fields, separated by semicolons, and writes 1.5 with
    // a decimal comma.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.txt"), "[AUFTRAG]\r\nSCHUSS;KENNUNG;WERT\r\n3;A;1,5\r\n");
}
