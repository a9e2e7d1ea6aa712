/*
 * Checks that an axis setup stored from one chart loads onto another chart, and that a setup not
 * stored yet keeps the chart's own values and writes them to the settings.
 */
#include "app/core/uChartAchsen.h"

#include <gtest/gtest.h>

#include "platform/ui/Chart.h"
#include "tests/app/core/StationFixture.h"

using namespace prv;

namespace {

class ChartAchsen : public apptest::TStationTest {
protected:
    void SetUp() override { StartStation(); }
};

} // namespace

TEST_F(ChartAchsen, ASetupCarriesTitleAndAxesFromOneChartToAnother)
{
    platform::TCurveChart chart;
    // The left axis is manual, with a maximum of 123.4567, so the stored limit can be checked for
    // rounding.
    chart.ApplyAxisSetup({"Druckkurve", {0, 123.4567, false, "[bar]", "0.00"}, {-1, 20, true, "[ms]", ""}});
    SpeichereAchsenSetup("Prüfung 1", "Druck", chart);

    platform::TCurveChart other;
    LadeAchsenSetup("Prüfung 1", "Druck", other);
    const platform::TAxisSetup setup = other.AxisSetup();
    EXPECT_EQ(setup.Title, "Druckkurve");
    EXPECT_EQ(setup.Left.Title, "[bar]");
    EXPECT_EQ(setup.Left.Format, "0.00");
    EXPECT_FALSE(setup.Left.Automatic);
    EXPECT_DOUBLE_EQ(setup.Left.Maximum, 123.457); // limits are kept with 3 decimals
    EXPECT_TRUE(setup.Bottom.Automatic);
    EXPECT_EQ(setup.Bottom.Title, "[ms]");

    // A setup not stored yet takes the chart as it is.
    platform::TCurveChart third;
    third.ApplyAxisSetup({"Strom", {0, 5, false, "[A]", ""}, {0, 10, false, "[ms]", ""}});
    // Nothing is stored under "Neu" yet, so the load keeps third's axes and adds an AXISSETUP_NEU
    // section to the settings.
    LadeAchsenSetup("Neu", "Strom", third);
    EXPECT_EQ(third.AxisSetup().Left.Maximum, 5);
    EXPECT_NE(ReadSettings().find("[AXISSETUP_NEU]"), std::string::npos);
}
