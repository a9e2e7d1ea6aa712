#pragma once
// The chart of a characteristic map's limit lines, as the map screen and the plan editor show
// it: axes "ms" and "bar", no zoom, the upper line first and the lower line second. The colours
// and visibility of the two lines are the planner's style, kept in Kennlinien.cfg in the profile
// folder and shared by both charts: a missing or unreadable file leaves the chart as designed.
//
// TSerienListe lists a chart's series with a check box each (visibility) and changes a series'
// colour on a double click; it saves the style after every change.
#include <QListWidget>
#include <string>
#include <vector>

#include "app/core/uTabellenregeln.h"

namespace platform {
class TCurveChart;
class TCurveSeries;
} // namespace platform

namespace prv {

// <profile folder>/Kennlinien.cfg
std::string KennlinienStilDatei();

// Sets the chart up for map lines and gives it the series "OT" and "UT" (when it has none yet).
void KennfeldChartEinrichten(platform::TCurveChart& chart);
platform::TCurveSeries& KennfeldOT(platform::TCurveChart& chart);
platform::TCurveSeries& KennfeldUT(platform::TCurveChart& chart);
// After the data module loaded a map into the chart's two lines (TDMPRV::LoadKennfeld): both
// are shown when it loaded, else emptied and hidden; then the chart is redrawn.
void KennfeldGrenzenZeigen(platform::TCurveChart& chart, bool geladen);
// Replaces the points of both lines and redraws.
void KennfeldZeichnen(platform::TCurveChart& chart, const std::vector<TKennfeldPunkt>& ot,
    const std::vector<TKennfeldPunkt>& ut);

// Applies the stored style to the chart's series in their order; false when the file is missing
// or unreadable (the chart stays as it is).
bool KennlinienStilLaden(platform::TCurveChart& chart);
// Writes the style of the chart's series (no data) through a temporary file; false on failure.
bool KennlinienStilSpeichern(platform::TCurveChart& chart);

class TSerienListe : public QListWidget {
    Q_OBJECT
public:
    explicit TSerienListe(QWidget* parent = nullptr);
    // Shows the chart's series; nullptr empties the list.
    void SetChart(platform::TCurveChart* chart);
    // Refills the list from the chart.
    void Aktualisieren();
    // Chooses the series' colour (dialog) and saves the style.
    void FarbeWaehlen(int index);

private:
    void ItemChanged(QListWidgetItem* item);

    platform::TCurveChart* FChart = nullptr;
    bool FFuellen = false;
};

// Opens the chart editor on the chart modally, then saves the style.
void ChartEditorOeffnen(platform::TCurveChart& chart, QWidget* parent);

} // namespace prv
