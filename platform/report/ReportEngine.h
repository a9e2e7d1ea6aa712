#pragma once
// Preparing a report: a template run over its datasets and variables gives the finished
// sheets, a list of positioned texts, lines, frames and pictures per sheet, which
// ReportOutput.h paints on the screen, a printer or a PDF file.
//
// Datasets are used as they stand: a closed one is opened for the run and closed again
// afterwards; every dataset the run moved returns to the row it stood on. Master-detail links
// of the datasets themselves work during the run (the datasets' controls stay enabled).
// Pictures of charts are taken once per run, name and size.
#include "platform/db/DataSet.h"
#include "platform/report/ReportTemplate.h"
#include "platform/rtl/DateTime.h"

#include <QImage>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The report's variables: names "Category.Name", found without regard to case.
class TReportVariables {
public:
    // Adds the variable or replaces the value of the one of that name (which keeps its
    // spelling).
    void Set(const std::string& name, const Variant& value);
    const Variant* Find(std::string_view name) const;
    // In the order they were first set.
    const std::vector<std::pair<std::string, Variant>>& Items() const { return FItems; }
    void Clear() { FItems.clear(); }

    // The category of a name: its part before the first "." (the whole name without one).
    static std::string Category(std::string_view name);

private:
    std::vector<std::pair<std::string, Variant>> FItems;
};

struct TReportDataSetRef {
    std::string Name; // the name templates use
    TDataSet* DataSet = nullptr;
};

struct TReportData {
    std::vector<TReportDataSetRef> DataSets;
    TReportVariables Variables;
    // The picture of the chart or window of that name for a box of that size on the sheet
    // (millimetres); a null image when there is none.
    std::function<QImage(const std::string& name, double widthMm, double heightMm)> Picture;
    // Folder of the template, where picture files are looked up.
    std::string TemplateFolder;
    // The moment of [Date], [Time] and [Now].
    TDateTime Now = 0;

    // The dataset of that name (without regard to case), nullptr when there is none.
    TDataSet* FindDataSet(std::string_view name) const;
};

enum class TPreparedKind { Text, Line, Frame, Picture, Shape };

struct TReportPoint {
    double X = 0, Y = 0;
    bool operator==(const TReportPoint&) const = default;
};

// One thing on a sheet; positions and sizes in millimetres from the sheet's top-left corner.
struct TPreparedItem {
    TPreparedKind Kind = TPreparedKind::Text;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0; // lines
    std::string Text;
    TReportFont Font;
    TReportAlign Align = TReportAlign::Left;
    TReportVAlign VAlign = TReportVAlign::Top;
    bool WordWrap = true;
    bool Shrink = false; // a text too long for its box is drawn smaller
    TReportColor Color = ReportBlack; // text, line or shape outline
    TReportColor Fill = ReportNoColor;
    TReportColor FrameColor = ReportBlack;
    double FrameWidth = 0; // border or line width
    QImage Image;
    TReportPictureFit Fit = TReportPictureFit::Keep;
    // Shape: a line through the points (FrameWidth wide, Color; no line when Color is none),
    // closed and filled with Fill when Closed.
    std::vector<TReportPoint> Points;
    bool Closed = false;
};

struct TPreparedPage {
    double Width = 210, Height = 297;
    std::vector<TPreparedItem> Items;
};

struct TPreparedReport {
    std::vector<TPreparedPage> Pages;
};

// A run never makes more sheets than this, nor charts with longer series.
inline constexpr int ReportMaxSheets = 10000;
inline constexpr std::size_t ReportMaxChartPoints = 1000000;

// Runs the template; raises EReportError (unknown dataset, field or variable, an expression
// that cannot be evaluated, a picture that cannot be had, too many sheets). The datasets are
// back where they stood also after an error.
TPreparedReport PrepareReport(const TReportTemplate& report, const TReportData& data);

} // namespace platform
