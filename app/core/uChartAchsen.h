#pragma once
// Axis setups on the station's charts: the named setups of the settings file (SaveAxisSetup,
// LoadAxisSetup of the data module's settings) applied to and taken from a curve chart.
#include <string>
#include <string_view>

namespace platform {
class TCurveChart;
}

namespace prv {

// Loads the setup for the chart name into the chart (a setup not stored yet is written from
// the chart's current values first) and redraws it. Nothing for an empty setup name.
void LadeAchsenSetup(std::string_view setup, std::string_view chartName, platform::TCurveChart& chart);
// Stores the chart's title and axes under the setup and chart name; false when a value did not
// reach the settings file.
bool SpeichereAchsenSetup(std::string_view setup, std::string_view chartName, const platform::TCurveChart& chart);
// Why the chart's title and axes cannot be stored: a title or format holds a character the
// settings file cannot hold (AxisSetupTextFehler). Empty when they can.
std::string AchsenSetupFehler(const platform::TCurveChart& chart);

} // namespace prv
