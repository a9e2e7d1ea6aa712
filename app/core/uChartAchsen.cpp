/*
 * Converts a curve chart's title and axes to the settings module's axis setup and back, so that
 * named setups can be loaded into, stored from and checked against a chart; each public function
 * starts from the chart's current values.
 */
#include "app/core/uChartAchsen.h"

#include "app/core/uDMPRVSettings.h"
#include "platform/ui/Chart.h"

namespace prv {

namespace {

TAxisSetupAchse Achse(const platform::TAxisSettings& a)
{
    return {a.Maximum, a.Minimum, a.Automatic, a.Title, a.Format};
}

platform::TAxisSettings Achse(const TAxisSetupAchse& a)
{
    return {a.Min, a.Max, a.Automatik, a.Titel, a.Format};
}

// Only the title and the left and bottom axes are taken.
TAxisSetup Werte(const platform::TCurveChart& chart)
{
    const platform::TAxisSetup current = chart.AxisSetup();
    return {current.Title, Achse(current.Left), Achse(current.Bottom)};
}

} // namespace

void LadeAchsenSetup(std::string_view setup, std::string_view chartName, platform::TCurveChart& chart)
{
    TAxisSetup values = Werte(chart);
    // LoadAxisSetup receives the chart's current values as its starting point; when it returns
    // false, the chart keeps its axes unchanged.
    if (!LoadAxisSetup(setup, chartName, values))
        return;
    chart.ApplyAxisSetup({values.Titel, Achse(values.Links), Achse(values.Unten)});
}

bool SpeichereAchsenSetup(std::string_view setup, std::string_view chartName, const platform::TCurveChart& chart)
{
    return SaveAxisSetup(setup, chartName, Werte(chart));
}

std::string AchsenSetupFehler(const platform::TCurveChart& chart)
{
    return AxisSetupTextFehler(Werte(chart));
}

} // namespace prv
