#pragma once
// TCurveChart: the station's curve chart, drawn by QCustomPlot.
//
// A chart holds line series (TCurveSeries) of up to a few hundred thousand points each, drawn
// with adaptive sampling, over one bottom axis (time) and one or more value axes (left, right,
// further ones added on either side). Series are found by their title. Each axis has a range,
// an automatic flag (the range follows the data of the series on it at every Redraw), a
// caption and a value format (a FormatFloat pattern such as "0.000"; empty: plain numbers in
// the program's notation). TAxisSetup carries what a named axis setup keeps of a chart: its
// title and the settings of the left and bottom axes.
//
// The user zooms by dragging a rectangle from its top-left to its bottom-right corner; a
// rectangle drawn the other way undoes the zoom (as does UndoZoom). The right mouse button
// pans when panning is on. A zoomed chart keeps its ranges until the zoom is undone.
//
// Pictures: Picture renders the chart offscreen into an image of any size; SavePicture writes
// it as PNG, JPEG or BMP by the file name's extension.
#include <QColor>
#include <QImage>
#include <memory>
#include <qcustomplot.h>
#include <string>
#include <string_view>
#include <vector>

class QScrollBar;

namespace platform {

class TCurveChart;

struct TAxisSettings {
    double Minimum = 0.0;
    double Maximum = 1.0;
    bool Automatic = true;
    std::string Title;
    std::string Format;

    bool operator==(const TAxisSettings&) const = default;
};

// What an axis setup keeps of a chart.
struct TAxisSetup {
    std::string Title;
    TAxisSettings Left;
    TAxisSettings Bottom;

    bool operator==(const TAxisSetup&) const = default;
};

class TChartAxis {
public:
    explicit TChartAxis(QCPAxis* axis);
    TChartAxis(const TChartAxis&) = delete;
    TChartAxis& operator=(const TChartAxis&) = delete;

    QCPAxis* Axis() const { return FAxis; }
    double Minimum() const { return FAxis->range().lower; }
    double Maximum() const { return FAxis->range().upper; }
    // Sets both ends; a range whose ends are swapped is put in order.
    void SetMinMax(double minimum, double maximum);
    bool Automatic() const { return FAutomatic; }
    void SetAutomatic(bool value) { FAutomatic = value; }
    // Room an automatic axis leaves above its largest value, as a share of its range (0: the
    // largest value is the axis' end). Not part of the axis settings.
    double Headroom() const { return FHeadroom; }
    void SetHeadroom(double share) { FHeadroom = share; }
    std::string Title() const;
    void SetTitle(std::string_view value);
    const std::string& Format() const { return FFormat; }
    void SetFormat(std::string value);
    bool Visible() const { return FAxis->visible(); }
    void SetVisible(bool value) { FAxis->setVisible(value); }

    TAxisSettings Settings() const;
    // Range first, then the automatic flag, caption and format.
    void ApplySettings(const TAxisSettings& settings);

    // The axis value at a pixel of the widget, and the pixel of a value.
    double ValueAt(double pixel) const { return FAxis->pixelToCoord(pixel); }
    double PixelOf(double value) const { return FAxis->coordToPixel(value); }

private:
    QCPAxis* FAxis;
    bool FAutomatic = true;
    double FHeadroom = 0;
    std::string FFormat;
};

class TCurveSeries {
public:
    TCurveSeries(QCPGraph* graph, TChartAxis& valueAxis);
    TCurveSeries(const TCurveSeries&) = delete;
    TCurveSeries& operator=(const TCurveSeries&) = delete;

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string value);
    QColor Color() const { return FGraph->pen().color(); }
    void SetColor(const QColor& color);
    Qt::PenStyle Style() const { return FGraph->pen().style(); }
    void SetStyle(Qt::PenStyle style);
    int Width() const { return FGraph->pen().width(); }
    void SetWidth(int width);
    bool Visible() const { return FGraph->visible(); }
    void SetVisible(bool value) { FGraph->setVisible(value); }
    TChartAxis& ValueAxis() const { return FValueAxis; }

    // Replaces the points. X values in rising order are taken as they are; others are sorted.
    void SetData(const double* x, const double* y, int count);
    void SetData(const std::vector<double>& x, const std::vector<double>& y);
    // Appends one point.
    void AddXY(double x, double y);
    void Clear();
    int Count() const { return FGraph->dataCount(); }
    double XValue(int index) const;
    double YValue(int index) const;
    // The smallest and largest x or y value (not-a-number points left out); false when there is
    // none.
    bool XRange(double& minimum, double& maximum) const;
    bool YRange(double& minimum, double& maximum) const;

    QCPGraph* Graph() const { return FGraph; }

private:
    void Extend(double x, double y);

    QCPGraph* FGraph;
    TChartAxis& FValueAxis;
    std::string FTitle;
    QCPRange FXRange {0, 0};
    QCPRange FYRange {0, 0};
    bool FHasX = false;
    bool FHasY = false;
};

class TCurveChart : public QCustomPlot {
    Q_OBJECT
public:
    explicit TCurveChart(QWidget* parent = nullptr);
    ~TCurveChart() override;

    // --- Title and legend.
    std::string Title() const { return FTitleText; }
    void SetTitle(std::string_view value);
    // A legend without entries is not drawn.
    bool LegendVisible() const { return FLegendShown; }
    void SetLegendVisible(bool value);
    // Legend entries with a check box: a click on an entry shows or hides its series.
    bool LegendCheckBoxes() const { return FLegendChecks; }
    void SetLegendCheckBoxes(bool value);
    // Left edge of the legend in widget pixels (-1: the legend stands in the top right corner
    // of the plotting area). At an edge the legend stands beside the plotting area, which ends
    // there: one column of entries that scrolls (scroll bar, mouse wheel) when they do not fit
    // the chart's height. A chart too narrow for the legend at that edge moves it to the left
    // as far as its entries need, but the plotting area keeps 60 % of the chart's width; titles
    // too long for the rest are shortened in their middle. Pictures show the legend at their
    // right edge with every entry, in as many columns as their height needs, in at most half
    // their width (the last place then tells how many entries more there are).
    int LegendLeft() const { return FLegendLeft; }
    void SetLegendLeft(int pixels);
    // The scroll bar of the legend beside the plotting area; hidden while every entry shows.
    QScrollBar* LegendScrollBar() const { return FLegendScroll; }
    // The series of the legend entry at a widget pixel; nullptr when there is none.
    TCurveSeries* LegendSeriesAt(const QPoint& pixel) const;

    // --- Axes.
    TChartAxis& BottomAxis() { return *FAxes[0]; }
    TChartAxis& LeftAxis() { return *FAxes[1]; }
    // The right axis is hidden until a series uses it or the screen shows it.
    TChartAxis& RightAxis() { return *FAxes[2]; }
    // A further value axis on the left or right side, outside the existing ones.
    TChartAxis& AddValueAxis(bool right);
    int AxisCount() const { return static_cast<int>(FAxes.size()); }
    TChartAxis& Axis(int index) { return *FAxes.at(static_cast<std::size_t>(index)); }
    TChartAxis* FindAxis(const QCPAxis* axis) const;

    TAxisSetup AxisSetup() const;
    // Applies title, left and bottom axis settings and redraws.
    void ApplyAxisSetup(const TAxisSetup& setup);

    // --- Series.
    // A new series on the bottom axis and the value axis (the left one when none is given).
    TCurveSeries& AddSeries(std::string title, const QColor& color, TChartAxis* valueAxis = nullptr);
    int SeriesCount() const { return static_cast<int>(FSeries.size()); }
    TCurveSeries& Series(int index) const { return *FSeries.at(static_cast<std::size_t>(index)); }
    int IndexOf(const TCurveSeries* series) const;
    // The first series with that title, ignoring case; nullptr when there is none.
    TCurveSeries* FindSeries(std::string_view title) const;
    // Every series whose title begins with the text, ignoring case.
    std::vector<TCurveSeries*> SeriesStartingWith(std::string_view prefix) const;
    void RemoveSeries(TCurveSeries* series);
    // Removes every series from index `first` on.
    void RemoveSeriesFrom(int first);

    // --- Drawing.
    // Fits the automatic axes to their series (unless zoomed) and repaints when the event loop
    // runs.
    void Redraw();
    // Fits the automatic axes to their series.
    void FitAutomaticAxes();
    // The chart drawn offscreen at that size (the widget's size for 0), at 96 dots per inch; a
    // scale above 1 draws the same picture with that many times the pixels each way (fonts,
    // lines and all), for print.
    QImage Picture(int width = 0, int height = 0, double scale = 1);
    // PNG, JPEG or BMP by the extension; false when it cannot be written.
    bool SavePicture(const std::string& fileName, int width = 0, int height = 0);

    // --- Zoom and panning.
    bool ZoomEnabled() const { return FZoomEnabled; }
    void SetZoomEnabled(bool value);
    bool PanEnabled() const { return FPanEnabled; }
    void SetPanEnabled(bool value) { FPanEnabled = value; }
    bool IsZoomed() const { return FZoomed; }
    // Zooms to the rectangle of widget pixels.
    void ZoomRect(const QRect& rect);
    // Back to the ranges before the zoom (automatic axes fit their data again).
    void UndoZoom();

    // --- Cross-hair: a vertical and a horizontal line through a widget pixel, drawn on the
    // overlay layer, whose own paint buffer lets it move without redrawing the curves.
    void ShowCrosshair(const QPoint& pixel, const QColor& color);
    void HideCrosshair();
    bool CrosshairVisible() const;

signals:
    void Zoomed();
    void ZoomUndone();
    void MouseMoved(QPoint pixel);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void updateLayout() override;

private:
    friend class TChartAxis;
    friend class TCurveSeries;

    void RectSelected(const QRect& rect);
    void SaveRanges();
    void PlaceLegend();
    // The legend in its column beside the plotting area for the viewport's size (for a picture:
    // every entry, in columns).
    void PlaceLegendBeside(bool picture);
    void LegendBeside(bool beside);
    void AddLegendItem(TCurveSeries& series);

    std::vector<std::unique_ptr<TChartAxis>> FAxes;
    std::vector<std::unique_ptr<TCurveSeries>> FSeries;
    QCPTextElement* FTitle = nullptr;
    std::string FTitleText;
    bool FZoomEnabled = true;
    bool FPanEnabled = false;
    bool FZoomed = false;
    std::vector<QCPRange> FRangesBeforeZoom;
    // Panning with the right mouse button.
    bool FPanning = false;
    QPoint FPanStart;
    std::vector<QCPRange> FPanRanges;
    QCPLayer* FOverlay = nullptr;
    QCPItemStraightLine* FCrossX = nullptr;
    QCPItemStraightLine* FCrossY = nullptr;
    bool FLegendShown = false;
    bool FLegendChecks = false;
    int FLegendLeft = -1;
    // The column beside the plotting area that holds the legend, while it stands there.
    QCPLayoutGrid* FLegendColumn = nullptr;
    // The legend's look in the plotting area, while it stands beside it.
    QMargins FLegendMargins;
    QSize FLegendIcon;
    int FLegendRowSpacing = 0;
    QScrollBar* FLegendScroll = nullptr;
    int FLegendFirst = 0;
    bool FPainting = false;
};

// The chart whose object name is `name` (ignoring case) among every widget of the program;
// nullptr when there is none.
TCurveChart* FindChart(std::string_view name);

} // namespace platform
