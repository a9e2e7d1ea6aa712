/*
 * Tests that TChartEditor loads the chart's title, axis ranges and series into its fields, and
 * that Uebernehmen writes the edited values back. Numbers are read with the current decimal
 * separator. A range text that is not a number keeps the existing range.
 */
#include "app/evaluation/uChartEditor.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "platform/rtl/NumFormat.h"
#include "platform/ui/Chart.h"

using namespace prv;

TEST(ChartEditor, AppliesTitleAxesAndCurvesAndKeepsARangeThatIsNoNumber)
{
    // The format settings are global, so they are saved here and restored at the end. Only EXPECTs
    // follow, so the restore always runs.
    const platform::TFormatSettings vorher = platform::FormatSettings();
    // With a comma as separator, "2,5" below is read as 2.5.
    platform::FormatSettings().DecimalSeparator = ',';
    platform::TCurveChart chart;
    chart.SetTitle("Druckkurve");
    chart.LeftAxis().SetMinMax(0, 10);
    chart.BottomAxis().SetMinMax(-1, 5);
    chart.AddSeries("1_P1", Qt::red).AddXY(0, 1);
    chart.AddSeries("2_P1", Qt::red).AddXY(0, 2);
    TChartEditor editor(chart);
    auto feld = [&](const char* name) { return editor.findChild<QLineEdit*>(name); };
    EXPECT_EQ(feld("EdLinksMax")->text(), "10");
    EXPECT_EQ(feld("EdUntenMin")->text(), "-1");

    feld("EdTitel")->setText("Druck");
    feld("EdLinksMin")->setText("2,5");
    feld("EdLinksMax")->setText("250");
    feld("EdLinksFormat")->setText("0.0");
    editor.findChild<QCheckBox*>("ChLinksAuto")->setChecked(false);
    // "viel" is not a number, so the bottom maximum must stay 5.
    feld("EdUntenMax")->setText("viel");
    editor.findChild<QCheckBox*>("ChUntenAuto")->setChecked(false);
    // Item 1 is the second series, "2_P1". Unticking it hides only that series.
    editor.findChild<QListWidget*>("Serien")->item(1)->setCheckState(Qt::Unchecked);
    editor.Uebernehmen();

    EXPECT_EQ(chart.Title(), "Druck");
    EXPECT_DOUBLE_EQ(chart.LeftAxis().Minimum(), 2.5);
    EXPECT_DOUBLE_EQ(chart.LeftAxis().Maximum(), 250);
    EXPECT_EQ(chart.LeftAxis().Format(), "0.0");
    EXPECT_FALSE(chart.LeftAxis().Automatic());
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum(), 5) << "a range text that is no number keeps the range";
    EXPECT_TRUE(chart.Series(0).Visible());
    EXPECT_FALSE(chart.Series(1).Visible());
    platform::FormatSettings() = vorher;
}
