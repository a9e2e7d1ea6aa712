#pragma once
// Charts of report templates: the series a <Chart> object collected from its datasets, laid out
// as lines, shapes and texts of the sheet, so that the preview, the printer, the PDF file and a
// saved prepared report all draw the same vector chart.
//
// Layout inside the chart's box: a thin frame, the title on top, the legend on the right (one
// entry per series, for a pie one per slice), the plot area with its axes, grid lines and tick
// labels. Vertical kinds put the x values (keys) along the bottom axis and the y values along
// the left one; horizontal kinds the other way round. Bars of several bar series stand side by
// side; areas are filled down to the value 0 (or the axis end nearest to it). A chart with a
// pie draws only its pies, side by side, slices clockwise from the top.
#include "platform/report/ReportEngine.h"

#include <string>
#include <vector>

namespace platform {

struct TReportChartPoint {
    double X = 0, Y = 0;
    std::string Label;
};

struct TReportChartSeries {
    TReportSeriesKind Kind = TReportSeriesKind::Line;
    std::string Title;
    TReportColor Color = ReportBlack;
    std::vector<TReportChartPoint> Points;
};

// The colour of the n-th series (and of a pie's n-th slice) when the template gives none.
TReportColor ReportChartColor(int index);

// Appends the chart's items; the box is in millimetres on the sheet.
void LayoutReportChart(const std::string& title, bool legend, const std::vector<TReportChartSeries>& series,
    double left, double top, double width, double height, std::vector<TPreparedItem>& items);

} // namespace platform
