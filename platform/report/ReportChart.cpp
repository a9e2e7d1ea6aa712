/*
 * Lays out a chart as prepared report items (frames, lines, shapes and texts, measured in
 * millimetres) inside a given rectangle. LayoutReportChart hands the series to a TChartLayout,
 * which draws the white frame and the title, reserves a legend column when there is room, and then
 * draws either pies or an axis plot. A single pie series turns the whole chart into pies, and the
 * other series are then not drawn. Plot first gathers the ranges of all series and rounds them
 * into the scales FH and FV, then fixes the plot rectangle. X, Y and At depend on this state, so
 * Area, Bars and Lines only run afterwards.
 */
#include "platform/report/ReportChart.h"

#include "platform/rtl/NumFormat.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace platform {

namespace {

// Ten colours with a full opacity byte at the top, as Translucent shows. ReportChartColor cycles
// through them.
constexpr TReportColor Palette[] = { 0xFFD02020u, 0xFF1E9E1Eu, 0xFF2050D0u, 0xFFE0A000u, 0xFF9020C0u,
    0xFF00A0A0u, 0xFF808000u, 0xFFE060A0u, 0xFF606060u, 0xFF904000u };
constexpr TReportColor GridColor = 0xFFD8D8D8u;
constexpr TReportColor AxisColor = 0xFF404040u;
constexpr TReportColor White = 0xFFFFFFFFu;
// Font size and box height shared by legend entries and pie titles.
constexpr double LabelPoints = 6.5;
constexpr double LabelHeight = 3.2; // mm
// Axis texts are readable on paper and never drawn smaller: room is made for them, and where the
// labels of all ticks do not fit beside each other only every n-th tick gets one.
constexpr double AxisPoints = 8;
constexpr double AxisHeight = 3.8; // mm, a line of axis text
constexpr double AxisCharWidth = 1.9; // mm, a character of a number (the widest sans-serif digits)
constexpr double LegendRow = 4; // mm

// Builds a single-line text item, vertically centred, that may shrink to fit its box.
TPreparedItem TextItem(const std::string& text, double left, double top, double width, double height,
    TReportAlign align, double points = LabelPoints, bool bold = false)
{
    TPreparedItem item;
    item.Kind = TPreparedKind::Text;
    item.Text = text;
    item.Left = left;
    item.Top = top;
    item.Width = width;
    item.Height = height;
    item.Align = align;
    item.VAlign = TReportVAlign::Center;
    item.WordWrap = false;
    item.Shrink = true;
    item.Font.Size = points;
    item.Font.Bold = bold;
    return item;
}

TPreparedItem AxisText(const std::string& text, double left, double top, double width, TReportAlign align)
{
    // Axis text keeps its size; labels that would collide are thinned out through LabelStep
    // instead of being shrunk.
    TPreparedItem item = TextItem(text, left, top, width, AxisHeight, align, AxisPoints);
    item.Shrink = false;
    return item;
}

// The width a number needs as axis text.
double NumberWidth(const std::string& text)
{
    // Estimates the width from the byte count plus a 0.6 mm margin: "-12.5" (5 characters) needs
    // 1.9 × 5 + 0.6 = 10.1 mm.
    return AxisCharWidth * static_cast<double>(text.size()) + 0.6;
}

// Every how many ticks, `spacing` apart, a label `needed` long fits.
std::size_t LabelStep(double spacing, double needed)
{
    // Zero, negative or NaN spacing gives 1, so every tick is labelled. Ticks 4 mm apart with a
    // 10.1 mm label give ceil(2.525) = 3, so every third tick gets a label. The 1e-9 keeps an
    // exact fit such as 8/4 at 2 rather than 3.
    if (!(spacing > 0))
        return 1;
    return static_cast<std::size_t>(std::max(1.0, std::ceil(needed / spacing - 1e-9)));
}

TPreparedItem LineItem(double x1, double y1, double x2, double y2, TReportColor color, double width)
{
    TPreparedItem item;
    item.Kind = TPreparedKind::Line;
    item.X1 = x1;
    item.Y1 = y1;
    item.X2 = x2;
    item.Y2 = y2;
    item.Color = color;
    item.FrameWidth = width;
    return item;
}

TPreparedItem BoxItem(double left, double top, double width, double height, TReportColor fill,
    TReportColor frameColor, double frameWidth)
{
    TPreparedItem item;
    item.Kind = TPreparedKind::Frame;
    item.Left = left;
    item.Top = top;
    item.Width = width;
    item.Height = height;
    item.Fill = fill;
    item.FrameColor = frameColor;
    item.FrameWidth = frameWidth;
    return item;
}

TPreparedItem ShapeItem(std::vector<TReportPoint> points, bool closed, TReportColor fill, TReportColor color,
    double width)
{
    TPreparedItem item;
    item.Kind = TPreparedKind::Shape;
    item.Points = std::move(points);
    item.Closed = closed;
    item.Fill = fill;
    item.Color = color;
    item.FrameWidth = width;
    return item;
}

TReportColor Translucent(TReportColor color)
{
    // Keeps the colour and sets the opacity byte to 0xA0, so grid lines drawn earlier show through
    // filled areas.
    return (color & 0x00FFFFFFu) | 0xA0000000u;
}

// An axis range with round ends and a round step between about five ticks.
struct TScale {
    double Min = 0, Max = 1, Step = 0.2;
    int Decimals = 1;
};

TScale NiceScale(double low, double high)
{
    // Non-finite or reversed input falls back to 0..1. A range of near-zero width is widened by
    // 10% of its value on each side, or by 1 around 0.
    TScale scale;
    if (!std::isfinite(low) || !std::isfinite(high) || low > high) {
        low = 0;
        high = 1;
    }
    if (high - low <= 1e-12 * std::max(1.0, std::fabs(high))) {
        const double pad = low == 0 ? 1 : std::fabs(low) * 0.1;
        low -= pad;
        high += pad;
    }
    // The step is a fifth of the range, rounded up to 1, 2, 2.5, 5 or 10 times a power of ten, and
    // the ends snap outward to multiples of it. Example: 3..47 gives raw 8.8, magnitude 1, factor
    // 10, step 10, and a scale from 0 to 50 with 0 decimals.
    const double raw = (high - low) / 5;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double norm = raw / magnitude;
    double factor = 10;
    for (double f : { 1.0, 2.0, 2.5, 5.0, 10.0 })
        if (norm <= f + 1e-9) {
            factor = f;
            break;
        }
    scale.Step = factor * magnitude;
    scale.Min = std::floor(low / scale.Step + 1e-9) * scale.Step;
    scale.Max = std::ceil(high / scale.Step - 1e-9) * scale.Step;
    if (scale.Max <= scale.Min)
        scale.Max = scale.Min + scale.Step;
    // Decimals follow the step: a step of 0.2 gives 1, and the 2.5 factor adds one more, so 0.25
    // gives 2.
    scale.Decimals = std::max(0, static_cast<int>(-std::floor(std::log10(scale.Step) + 1e-9)));
    if (factor == 2.5)
        ++scale.Decimals;
    return scale;
}

// The tick values of a scale (at most 50).
std::vector<double> Ticks(const TScale& scale)
{
    std::vector<double> ticks;
    // The step count is rounded so floating error cannot drop the last tick. The loop stops after
    // 50 steps.
    const double n = std::round((scale.Max - scale.Min) / scale.Step);
    for (int i = 0; i <= std::min(n, 50.0); ++i) {
        const double t = scale.Min + scale.Step * i;
        // Values within a billionth of a step of zero become exactly 0, so the middle tick of
        // -1..1 prints as "0" and not as a tiny residue.
        ticks.push_back(std::fabs(t) < scale.Step * 1e-9 ? 0.0 : t);
    }
    return ticks;
}

std::string NumberText(double value, int decimals)
{
    std::string format = "0";
    if (decimals > 0)
        format += "." + std::string(static_cast<std::size_t>(std::min(decimals, 10)), '0');
    return FormatFloat(format, value);
}

bool IsBar(TReportSeriesKind kind)
{
    return kind == TReportSeriesKind::Bar || kind == TReportSeriesKind::HorizBar;
}

bool IsArea(TReportSeriesKind kind)
{
    return kind == TReportSeriesKind::Area || kind == TReportSeriesKind::HorizArea;
}

struct TLegendEntry {
    std::string Text;
    TReportColor Color;
    TReportSeriesKind Kind;
};

class TChartLayout {
public:
    // Holds references to the caller's series and item list, so both must outlive the layout.
    // LayoutReportChart uses it as a temporary within one call.
    TChartLayout(const std::vector<TReportChartSeries>& series, std::vector<TPreparedItem>& items)
        : FSeries(series)
        , FItems(items)
    {
    }

    void Run(const std::string& title, bool legend, double left, double top, double width, double height)
    {
        // The frame covers the whole rectangle, and the content keeps 1.5 mm from every side. A
        // title takes a 5 mm line in 8 pt bold and moves the drawing area's top down to 6.5 mm.
        FItems.push_back(BoxItem(left, top, width, height, White, AxisColor, 0.15));
        double areaTop = top + 1.5;
        if (!title.empty()) {
            FItems.push_back(TextItem(title, left + 2, top + 1, width - 4, 5, TReportAlign::Center, 8, true));
            areaTop = top + 6.5;
        }
        double right = left + width - 1.5;
        const bool pie = HasPie();
        std::vector<TLegendEntry> entries = LegendEntries(pie);
        if (legend && !entries.empty() && width > 60) {
            // The legend takes 42 mm or 28% of the width, whichever is smaller. It appears only
            // for charts wider than 60 mm that have entries; at 100 mm wide it takes 28 mm.
            const double legendWidth = std::min(42.0, width * 0.28);
            right -= legendWidth;
            Legend(entries, right + 2, areaTop, legendWidth - 2, top + height - 1.5 - areaTop);
        }
        const double bottom = top + height - 1.5;
        if (pie)
            Pies(left + 1.5, areaTop, right - left - 1.5, bottom - areaTop);
        else
            Plot(left + 1.5, areaTop, right - left - 1.5, bottom - areaTop);
    }

private:
    bool HasPie() const
    {
        for (const TReportChartSeries& s : FSeries)
            if (s.Kind == TReportSeriesKind::Pie)
                return true;
        return false;
    }

    static std::string SliceText(const TReportChartPoint& point, std::size_t index)
    {
        // An unlabelled slice is named by its 1-based position among all the series' points,
        // skipped ones included.
        return point.Label.empty() ? std::to_string(index + 1) : point.Label;
    }

    std::vector<TLegendEntry> LegendEntries(bool pie) const
    {
        // In pie mode each positive, finite slice of each pie series becomes an entry, coloured by
        // a slice number that runs across all pies in the same order Pies uses. Otherwise there is
        // one entry per non-pie series.
        std::vector<TLegendEntry> entries;
        for (const TReportChartSeries& s : FSeries) {
            if (pie != (s.Kind == TReportSeriesKind::Pie))
                continue;
            if (!pie) {
                entries.push_back({ s.Title, s.Color, s.Kind });
                continue;
            }
            int slice = 0;
            for (std::size_t i = 0; i < s.Points.size(); ++i)
                if (std::isfinite(s.Points[i].Y) && s.Points[i].Y > 0)
                    entries.push_back({ SliceText(s.Points[i], i), ReportChartColor(slice++), s.Kind });
        }
        return entries;
    }

    void Legend(const std::vector<TLegendEntry>& entries, double left, double top, double width, double height)
    {
        // Entries beyond the legend's height are dropped: 40 mm of height shows 10.
        const int rows = std::max(0, static_cast<int>(height / LegendRow));
        for (int i = 0; i < rows && i < static_cast<int>(entries.size()); ++i) {
            const TLegendEntry& entry = entries[static_cast<std::size_t>(i)];
            const double y = top + i * LegendRow;
            // Bars, areas, pies and points get a filled swatch; the line kinds get a short stroke
            // instead.
            if (IsBar(entry.Kind) || IsArea(entry.Kind) || entry.Kind == TReportSeriesKind::Pie
                || entry.Kind == TReportSeriesKind::Point)
                FItems.push_back(BoxItem(left, y + 0.9, 4, 2.2, entry.Color, AxisColor, 0.1));
            else
                FItems.push_back(LineItem(left, y + 2, left + 4, y + 2, entry.Color, 0.5));
            FItems.push_back(TextItem(entry.Text, left + 5, y + 0.4, width - 5, LabelHeight, TReportAlign::Left));
        }
    }

    // --- Pies

    void Pies(double left, double top, double width, double height)
    {
        // Each pie series gets an equal-width cell, side by side. When there is more than one pie,
        // a 4 mm title line sits above each. The radius is half of the cell's smaller side minus 2
        // mm, and at least 1 mm.
        std::vector<const TReportChartSeries*> pies;
        for (const TReportChartSeries& s : FSeries)
            if (s.Kind == TReportSeriesKind::Pie)
                pies.push_back(&s);
        const double cell = width / static_cast<double>(pies.size());
        int slice = 0;
        for (std::size_t p = 0; p < pies.size(); ++p) {
            const TReportChartSeries& s = *pies[p];
            double total = 0;
            for (const TReportChartPoint& point : s.Points)
                if (std::isfinite(point.Y) && point.Y > 0)
                    total += point.Y;
            const double cellLeft = left + cell * static_cast<double>(p);
            double textHeight = 0;
            if (pies.size() > 1) {
                textHeight = 4;
                FItems.push_back(TextItem(s.Title, cellLeft, top, cell, LabelHeight, TReportAlign::Center));
            }
            const double radius = std::max(1.0, std::min(cell, height - textHeight) / 2 - 2);
            const double cx = cellLeft + cell / 2;
            const double cy = top + textHeight + (height - textHeight) / 2;
            if (total <= 0) {
                NoData(cellLeft, top, cell, height);
                continue;
            }
            double start = 0; // degrees clockwise from the top
            for (const TReportChartPoint& point : s.Points) {
                if (!std::isfinite(point.Y) || point.Y <= 0)
                    continue;
                // Each slice's share of 360 degrees: values 1 and 3 give 90° and 270°.
                const double sweep = point.Y / total * 360;
                std::vector<TReportPoint> shape;
                // A lone slice covering the full circle omits the centre point, so no radius line
                // is drawn from it.
                if (sweep < 359.999)
                    shape.push_back({ cx, cy });
                // One segment per 3 degrees, and at least two: 90° gives 30 segments.
                const int steps = std::max(2, static_cast<int>(std::ceil(sweep / 3)));
                for (int i = 0; i <= steps; ++i) {
                    const double angle = (start + sweep * i / steps) * std::numbers::pi / 180;
                    // Angles run clockwise from the top, so x uses sin and y uses −cos, because
                    // page y grows downward.
                    shape.push_back({ cx + radius * std::sin(angle), cy - radius * std::cos(angle) });
                }
                FItems.push_back(ShapeItem(std::move(shape), true, ReportChartColor(slice++), White, 0.2));
                start += sweep;
            }
        }
    }

    // --- Axes and the series on them

    struct TRange {
        // A range starts empty, with Low above High; Add ignores non-finite values.
        double Low = std::numeric_limits<double>::infinity();
        double High = -std::numeric_limits<double>::infinity();
        void Add(double v)
        {
            if (!std::isfinite(v))
                return;
            Low = std::min(Low, v);
            High = std::max(High, v);
        }
        bool Empty() const { return Low > High; }
    };

    void Plot(double left, double top, double width, double height)
    {
        TRange h, v; // bottom and left axis
        double barSpacing = std::numeric_limits<double>::infinity();
        bool barsVertical = false, barsHorizontal = false, any = false;
        const std::vector<TReportChartPoint>* categories = nullptr;
        for (const TReportChartSeries& s : FSeries) {
            // Horizontal series swap roles: their keys go to the left axis and their values to the
            // bottom axis.
            const bool horizontal = ReportSeriesHorizontal(s.Kind);
            TRange& keys = horizontal ? v : h;
            TRange& values = horizontal ? h : v;
            std::vector<double> sorted;
            for (const TReportChartPoint& p : s.Points) {
                if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                    continue;
                any = true;
                keys.Add(p.X);
                values.Add(p.Y);
                sorted.push_back(p.X);
            }
            // Bars and areas always put 0 into their value range, so they stand on the zero line.
            if (IsBar(s.Kind) || IsArea(s.Kind))
                values.Add(0);
            if (IsBar(s.Kind)) {
                (horizontal ? barsHorizontal : barsVertical) = true;
                std::sort(sorted.begin(), sorted.end());
                // barSpacing is the smallest gap between distinct keys of any bar series: keys 1,
                // 2 and 4 give 1. With no gap found it becomes 1.
                for (std::size_t i = 1; i < sorted.size(); ++i)
                    if (sorted[i] - sorted[i - 1] > 1e-12)
                        barSpacing = std::min(barSpacing, sorted[i] - sorted[i - 1]);
                bool labelled = false;
                for (const TReportChartPoint& p : s.Points)
                    labelled = labelled || !p.Label.empty();
                // The first bar series with any label supplies category labels, which replace the
                // numbers on its key axis.
                if (labelled && !categories)
                    categories = &s.Points;
            }
        }
        if (!any) {
            NoData(left, top, width, height);
            return;
        }
        if (!std::isfinite(barSpacing))
            barSpacing = 1;
        if (barsVertical) {
            // Widens the key range by half a spacing on each side so the outer bars fit: keys 1..5
            // with spacing 1 become 0.5..5.5 before scaling.
            h.Add(h.Low - barSpacing / 2);
            h.Add(h.High + barSpacing / 2);
        }
        if (barsHorizontal) {
            v.Add(v.Low - barSpacing / 2);
            v.Add(v.High + barSpacing / 2);
        }
        FH = NiceScale(h.Low, h.High);
        FV = NiceScale(v.Low, v.High);

        // Room for the tick labels of the left axis and below the bottom one.
        const std::vector<double> hTicks = Ticks(FH);
        const std::vector<double> vTicks = Ticks(FV);
        // The left label column is at least 6 mm, grows to the widest tick label, and is at least
        // 18 mm for category labels.
        double labelWidth = 6;
        for (double t : vTicks)
            labelWidth = std::max(labelWidth, NumberWidth(NumberText(t, FV.Decimals)) + 1.2);
        if (barsHorizontal && categories)
            labelWidth = std::max(labelWidth, 18.0);
        FLeft = left + labelWidth;
        FTop = top + 1.5;
        FWidth = std::max(5.0, width - labelWidth - 3);
        // Leaves one line of axis text below the plot; both sizes are at least 5 mm.
        FHeight = std::max(5.0, height - AxisHeight - 3);
        const double bottom = FTop + FHeight;

        // Grid and tick labels.
        double hLabelWidth = 0;
        for (double t : hTicks)
            hLabelWidth = std::max(hLabelWidth, NumberWidth(NumberText(t, FH.Decimals)) + 1);
        // Millimetres between ticks: 100 mm over 5 steps gives 20 mm.
        const double hSpacing = FWidth / ((FH.Max - FH.Min) / FH.Step);
        const std::size_t hEvery = LabelStep(hSpacing, hLabelWidth);
        // Each label gets a box as wide as the spacing or the widest label, centred on its tick.
        const double hTickWidth = std::max(hLabelWidth, hSpacing);
        for (std::size_t i = 0; i < hTicks.size(); ++i) {
            const double x = X(hTicks[i]);
            FItems.push_back(LineItem(x, FTop, x, bottom, GridColor, 0.1));
            // With categories on this axis the grid lines stay, but the numeric labels are left
            // out.
            if (!(barsVertical && categories) && i % hEvery == 0)
                FItems.push_back(AxisText(NumberText(hTicks[i], FH.Decimals), x - hTickWidth / 2, bottom + 0.8,
                    hTickWidth, TReportAlign::Center));
        }
        // Vertical labels are one line tall, so their thinning uses AxisHeight.
        const std::size_t vEvery = LabelStep(FHeight / ((FV.Max - FV.Min) / FV.Step), AxisHeight);
        for (std::size_t i = 0; i < vTicks.size(); ++i) {
            const double y = Y(vTicks[i]);
            FItems.push_back(LineItem(FLeft, y, FLeft + FWidth, y, GridColor, 0.1));
            if (!(barsHorizontal && categories) && i % vEvery == 0)
                FItems.push_back(AxisText(NumberText(vTicks[i], FV.Decimals), left, y - AxisHeight / 2,
                    labelWidth - 1.2, TReportAlign::Right));
        }
        if (categories) {
            for (const TReportChartPoint& p : *categories) {
                if (!std::isfinite(p.X))
                    continue;
                if (barsVertical) {
                    // A category label is as wide as one bar spacing in millimetres, and at least
                    // 6 mm.
                    const double w = std::max(6.0, FWidth * barSpacing / (FH.Max - FH.Min));
                    FItems.push_back(AxisText(p.Label, X(p.X) - w / 2, bottom + 0.8, w, TReportAlign::Center));
                } else
                    FItems.push_back(
                        AxisText(p.Label, left, Y(p.X) - AxisHeight / 2, labelWidth - 1.2, TReportAlign::Right));
            }
        }

        // Areas first, then bars, lines and points, each in the order of the series.
        int barCount = 0;
        // The number of bar series, so Bars can share each key's width among them.
        for (const TReportChartSeries& s : FSeries)
            barCount += IsBar(s.Kind) ? 1 : 0;
        for (const TReportChartSeries& s : FSeries)
            if (IsArea(s.Kind))
                Area(s);
        int barIndex = 0;
        for (const TReportChartSeries& s : FSeries)
            if (IsBar(s.Kind))
                Bars(s, barIndex++, barCount, barSpacing);
        for (const TReportChartSeries& s : FSeries)
            if (!IsArea(s.Kind) && !IsBar(s.Kind))
                Lines(s);

        FItems.push_back(LineItem(FLeft, FTop, FLeft, bottom, AxisColor, 0.25));
        FItems.push_back(LineItem(FLeft, bottom, FLeft + FWidth, bottom, AxisColor, 0.25));
    }

    // Linear maps from scale values to page millimetres; Y is inverted because page y grows
    // downward. NiceScale keeps Max above Min, so neither map divides by zero.
    double X(double value) const { return FLeft + (value - FH.Min) / (FH.Max - FH.Min) * FWidth; }
    double Y(double value) const { return FTop + FHeight - (value - FV.Min) / (FV.Max - FV.Min) * FHeight; }
    // The point of a key and a value of the series' orientation.
    TReportPoint At(const TReportChartSeries& s, double key, double value) const
    {
        if (ReportSeriesHorizontal(s.Kind))
            return { X(value), Y(key) };
        return { X(key), Y(value) };
    }

    // The value line areas and bars start from: 0, or the axis end nearest to it.
    double Base(const TReportChartSeries& s) const
    {
        const TScale& scale = ReportSeriesHorizontal(s.Kind) ? FH : FV;
        return std::clamp(0.0, scale.Min, scale.Max);
    }

    void Area(const TReportChartSeries& s)
    {
        // The filled shape is closed down to the base line at the first and last key, while the
        // outline follows only the data. Non-finite points are skipped without breaking the area.
        std::vector<TReportPoint> shape, outline;
        double firstKey = 0, lastKey = 0;
        for (const TReportChartPoint& p : s.Points) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                continue;
            if (outline.empty())
                firstKey = p.X;
            lastKey = p.X;
            outline.push_back(At(s, p.X, p.Y));
        }
        if (outline.empty())
            return;
        shape.push_back(At(s, firstKey, Base(s)));
        shape.insert(shape.end(), outline.begin(), outline.end());
        shape.push_back(At(s, lastKey, Base(s)));
        FItems.push_back(ShapeItem(std::move(shape), true, Translucent(s.Color), ReportNoColor, 0));
        FItems.push_back(ShapeItem(std::move(outline), false, ReportNoColor, s.Color, 0.3));
    }

    void Bars(const TReportChartSeries& s, int index, int count, double spacing)
    {
        // 80% of each key's spacing is shared by the bar series side by side, and each bar uses
        // 90% of its slot. With spacing 1 and two series the slot is 0.4, so series 0 spans
        // x−0.38..x−0.02 and series 1 spans x+0.02..x+0.38.
        const double slot = spacing * 0.8 / count;
        for (const TReportChartPoint& p : s.Points) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                continue;
            const double k0 = p.X - spacing * 0.4 + slot * index + slot * 0.05;
            const double k1 = k0 + slot * 0.9;
            const TReportPoint a = At(s, k0, Base(s));
            const TReportPoint b = At(s, k1, p.Y);
            // Bounds are normalised because a bar may run below its base or, when horizontal, to
            // the left of it.
            FItems.push_back(BoxItem(std::min(a.X, b.X), std::min(a.Y, b.Y), std::fabs(b.X - a.X),
                std::fabs(b.Y - a.Y), s.Color, AxisColor, 0.1));
        }
    }

    void Lines(const TReportChartSeries& s)
    {
        if (s.Kind == TReportSeriesKind::Point) {
            for (const TReportChartPoint& p : s.Points) {
                if (!std::isfinite(p.X) || !std::isfinite(p.Y))
                    continue;
                const TReportPoint c = At(s, p.X, p.Y);
                // Point series are drawn as 1.4 mm squares centred on the value.
                FItems.push_back(BoxItem(c.X - 0.7, c.Y - 0.7, 1.4, 1.4, s.Color, AxisColor, 0.1));
            }
            return;
        }
        // A missing value breaks the line.
        const double width = s.Kind == TReportSeriesKind::FastLine ? 0.3 : 0.4;
        std::vector<TReportPoint> run;
        auto flush = [&] {
            // A run of a single point gets a second point 0.01 mm to the right, so it still shows
            // as a dot.
            if (run.size() == 1)
                run.push_back({ run[0].X + 0.01, run[0].Y });
            if (!run.empty())
                FItems.push_back(ShapeItem(std::move(run), false, ReportNoColor, s.Color, width));
            run.clear();
        };
        for (const TReportChartPoint& p : s.Points) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
                flush();
                continue;
            }
            run.push_back(At(s, p.X, p.Y));
        }
        flush();
    }

    void NoData(double left, double top, double width, double height)
    {
        FItems.push_back(TextItem("Keine Daten", left, top + height / 2 - 3, width, 6, TReportAlign::Center, 8));
    }

    const std::vector<TReportChartSeries>& FSeries;
    std::vector<TPreparedItem>& FItems;
    TScale FH, FV;
    double FLeft = 0, FTop = 0, FWidth = 1, FHeight = 1;
};

} // namespace

TReportColor ReportChartColor(int index)
{
    constexpr int count = static_cast<int>(sizeof Palette / sizeof Palette[0]);
    // Wraps any index, negative ones too: with ten colours, 12 gives colour 2 and −1 gives colour
    // 9.
    return Palette[((index % count) + count) % count];
}

void LayoutReportChart(const std::string& title, bool legend, const std::vector<TReportChartSeries>& series,
    double left, double top, double width, double height, std::vector<TPreparedItem>& items)
{
    TChartLayout(series, items).Run(title, legend, left, top, width, height);
}

} // namespace platform
