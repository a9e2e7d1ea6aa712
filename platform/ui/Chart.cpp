/*
 * Draws line curves with QCustomPlot, keeping a wrapper for each axis and each series that the
 * chart owns. TChartAxis puts its own ticker on its axis to format tick labels. TCurveSeries keeps
 * the x and y extents of its points as they are set or added, so FitAutomaticAxes can fit
 * automatic axes without reading the data again. TCurveChart keeps its axes in FAxes in the order
 * bottom, left, right, then added ones, and saves ranges in that order for zoom and panning.
 * Before each replot the legend is placed, either inset in the plotting area or in a column beside
 * it with a scroll bar; Picture changes the viewport and legend for the length of one offscreen
 * drawing and then puts them back.
 */
#include "platform/ui/Chart.h"

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"
#include "platform/ui/QtText.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace platform {

namespace {

// Tick labels in the axis's value format, or plain numbers with the program's decimal separator.
class TFormatTicker : public QCPAxisTicker {
public:
    // Read at every label; an empty pattern falls back to plain numbers.
    std::string Format;

protected:
    // The locale is ignored: with a pattern, FormatFloat formats the tick. Otherwise Qt formats it
    // with its own format character and precision, and each '.' becomes the program's decimal
    // separator, so 2.5 reads "2,5" where the separator is a comma.
    QString getTickLabel(double tick, const QLocale& locale, QChar formatChar, int precision) override
    {
        (void)locale;
        if (!Format.empty())
            return ToQString(FormatFloat(Format, tick));
        QString text = QString::number(tick, formatChar.toLatin1(), precision);
        text.replace(QLatin1Char('.'), QLatin1Char(FormatSettings().DecimalSeparator));
        return text;
    }
};

// The cast holds only for an axis whose ticker the TChartAxis constructor set and nothing replaced
// since.
TFormatTicker& TickerOf(QCPAxis* axis)
{
    return static_cast<TFormatTicker&>(*axis->ticker());
}

// A range that QCustomPlot accepts: ends in order and apart.
QCPRange ValidRange(double minimum, double maximum)
{
    // Swapped ends are put in order first, so 5..1 becomes 1..5.
    if (minimum > maximum)
        std::swap(minimum, maximum);
    // Equal ends are moved apart. For 0..0 the margin is 0.5, giving -0.5..0.5. For 200..200 it is
    // 1 % of the value, giving 198..202.
    if (!(maximum - minimum > 0)) {
        const double margin = minimum == 0 ? 0.5 : std::fabs(minimum) * 0.01;
        minimum -= margin;
        maximum += margin;
    }
    return {minimum, maximum};
}

// Grows a range to take in a value. The first value sets both ends and NaN values are skipped, so
// 3, NaN, -1 give {3,3} and then {-1,3}.
void Widen(QCPRange& range, bool& has, double value)
{
    if (std::isnan(value))
        return;
    if (!has) {
        range = {value, value};
        has = true;
    } else {
        range.lower = std::min(range.lower, value);
        range.upper = std::max(range.upper, value);
    }
}

// When there is no range the outputs are left untouched and false is returned.
bool ReadRange(const QCPRange& range, bool has, double& minimum, double& maximum)
{
    if (has) {
        minimum = range.lower;
        maximum = range.upper;
    }
    return has;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// TChartAxis

TChartAxis::TChartAxis(QCPAxis* axis)
    : FAxis(axis)
{
    // The ticker is made here and owned by the axis through the shared pointer; TickerOf and
    // SetFormat rely on it.
    FAxis->setTicker(QSharedPointer<QCPAxisTicker>(new TFormatTicker));
}

void TChartAxis::SetMinMax(double minimum, double maximum)
{
    // A NaN end leaves the range as it was.
    if (std::isnan(minimum) || std::isnan(maximum))
        return;
    FAxis->setRange(ValidRange(minimum, maximum));
}

std::string TChartAxis::Title() const
{
    return ToStdString(FAxis->label());
}

void TChartAxis::SetTitle(std::string_view value)
{
    FAxis->setLabel(ToQString(value));
}

// The copy in the ticker is used from the next replot on.
void TChartAxis::SetFormat(std::string value)
{
    FFormat = std::move(value);
    TickerOf(FAxis).Format = FFormat;
}

TAxisSettings TChartAxis::Settings() const
{
    // The range is read from the axis as it is now, so a zoomed or fitted range is what gets kept.
    return {Minimum(), Maximum(), FAutomatic, Title(), FFormat};
}

void TChartAxis::ApplySettings(const TAxisSettings& settings)
{
    // The range goes first. With Automatic set, the next FitAutomaticAxes replaces it anyway.
    SetMinMax(settings.Minimum, settings.Maximum);
    SetAutomatic(settings.Automatic);
    SetTitle(settings.Title);
    SetFormat(settings.Format);
}

// ---------------------------------------------------------------------------------------------
// TCurveSeries

TCurveSeries::TCurveSeries(QCPGraph* graph, TChartAxis& valueAxis)
    : FGraph(graph)
    , FValueAxis(valueAxis)
{
    // Adaptive sampling thins out dense points while drawing.
    FGraph->setAdaptiveSampling(true);
    FGraph->setLineStyle(QCPGraph::lsLine);
}

void TCurveSeries::SetTitle(std::string value)
{
    FTitle = std::move(value);
    FGraph->setName(ToQString(FTitle));
}

void TCurveSeries::SetColor(const QColor& color)
{
    // Each pen setter copies the pen, changes one property and sets it back, so the color, style
    // and width are kept apart.
    QPen pen = FGraph->pen();
    pen.setColor(color);
    FGraph->setPen(pen);
}

void TCurveSeries::SetStyle(Qt::PenStyle style)
{
    QPen pen = FGraph->pen();
    pen.setStyle(style);
    FGraph->setPen(pen);
}

void TCurveSeries::SetWidth(int width)
{
    QPen pen = FGraph->pen();
    pen.setWidth(width);
    FGraph->setPen(pen);
}

void TCurveSeries::Extend(double x, double y)
{
    Widen(FXRange, FHasX, x);
    Widen(FYRange, FHasY, y);
}

// The extents are rebuilt from these points only. The caller's arrays must hold count values each,
// and a negative count gives an empty series. The sorted flag tells QCustomPlot whether it has to
// sort: x values 1, 3, 2 clear it.
void TCurveSeries::SetData(const double* x, const double* y, int count)
{
    FHasX = FHasY = false;
    QVector<QCPGraphData> points(std::max(0, count));
    bool sorted = true;
    for (int i = 0; i < count; ++i) {
        points[i].key = x[i];
        points[i].value = y[i];
        if (i > 0 && x[i] < x[i - 1])
            sorted = false;
        Extend(x[i], y[i]);
    }
    FGraph->data()->set(points, sorted);
}

void TCurveSeries::SetData(const std::vector<double>& x, const std::vector<double>& y)
{
    // Only as many points as the shorter vector holds are used.
    SetData(x.data(), y.data(), static_cast<int>(std::min(x.size(), y.size())));
}

// The extents only grow; only SetData and Clear reset them.
void TCurveSeries::AddXY(double x, double y)
{
    FGraph->data()->add(QCPGraphData(x, y));
    Extend(x, y);
}

void TCurveSeries::Clear()
{
    FGraph->data()->clear();
    // The old ranges stay in FXRange and FYRange but are ignored until the flags are set again.
    FHasX = FHasY = false;
}

// The index counts points in the container's order, which is sorted by x, not in the order they
// were added. An index out of range gives NaN.
double TCurveSeries::XValue(int index) const
{
    if (index < 0 || index >= Count())
        return std::nan("");
    return (FGraph->data()->constBegin() + index)->key;
}

double TCurveSeries::YValue(int index) const
{
    if (index < 0 || index >= Count())
        return std::nan("");
    return (FGraph->data()->constBegin() + index)->value;
}

// Returns the cached extents, so a series with only NaN values, or none at all, returns false.
bool TCurveSeries::XRange(double& minimum, double& maximum) const
{
    return ReadRange(FXRange, FHasX, minimum, maximum);
}

bool TCurveSeries::YRange(double& minimum, double& maximum) const
{
    return ReadRange(FYRange, FHasY, minimum, maximum);
}

// ---------------------------------------------------------------------------------------------
// TCurveChart

TCurveChart::TCurveChart(QWidget* parent)
    : QCustomPlot(parent)
{
    // The order of FAxes is fixed: 0 is the bottom axis, 1 the left, 2 the right. BottomAxis,
    // LeftAxis, RightAxis and AxisSetup rely on these indices.
    FAxes.push_back(std::make_unique<TChartAxis>(xAxis));
    FAxes.push_back(std::make_unique<TChartAxis>(yAxis));
    FAxes.push_back(std::make_unique<TChartAxis>(yAxis2));
    yAxis2->setVisible(false);
    legend->setVisible(false);
    // No built-in interactions: dragging, panning and legend clicks go through the overridden
    // mouse handlers.
    setInteractions(QCP::Interactions());
    // In custom mode the selection rectangle only reports the dragged rectangle, and RectSelected
    // decides what happens.
    setSelectionRectMode(QCP::srmCustom);
    selectionRect()->setPen(QPen(Qt::blue, 1, Qt::SolidLine));
    connect(selectionRect(), &QCPSelectionRect::accepted, this,
        [this](const QRect& rect, QMouseEvent*) { RectSelected(rect); });

    // Whenever the chart is drawn: the legend shows when it has entries and stands where it is
    // asked to.
    connect(this, &QCustomPlot::beforeReplot, this, [this] {
        // PlaceLegend may create or remove the legend column, so the column is checked again
        // before it is sized for the screen.
        PlaceLegend();
        if (FLegendColumn != nullptr)
            PlaceLegendBeside(false);
    });
    // The legend's scroll bar follows the legend beside the plotting area.
    connect(this, &QCustomPlot::afterLayout, this, [this] {
        // Skipped while Picture draws, since that layout is for the picture's viewport and not for
        // the widget. The bar sits at the right inside the legend's box, one pixel in from its top
        // and bottom.
        if (FPainting || FLegendScroll == nullptr || !FLegendScroll->isVisibleTo(this))
            return;
        const QRect box = legend->outerRect();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        FLegendScroll->setGeometry(box.right() - bar, box.top() + 1, bar, std::max(0, box.height() - 2));
    });
    // The cross-hair lives on QCustomPlot's own overlay layer, which has a paint buffer of its
    // own already: a layer added here would make every chart set up its paint buffers when it
    // is made, even one that is only ever drawn into a picture.
    FOverlay = layer(QStringLiteral("overlay"));
    // Both cross-hair lines are set up alike and take absolute pixel positions, so ShowCrosshair
    // can set widget pixels without any axis conversion.
    for (QCPItemStraightLine** line : {&FCrossX, &FCrossY}) {
        *line = new QCPItemStraightLine(this);
        (*line)->setLayer(FOverlay);
        (*line)->point1->setType(QCPItemPosition::ptAbsolute);
        (*line)->point2->setType(QCPItemPosition::ptAbsolute);
        (*line)->setVisible(false);
        (*line)->setSelectable(false);
    }
}

// The wrappers in FAxes and FSeries are destroyed here; the axes and graphs they point to belong
// to QCustomPlot.
TCurveChart::~TCurveChart() = default;

// An empty title removes the title row, and simplify drops the row that is left empty. A first
// title inserts row 0 above the plotting area, in a bold font one point larger than the widget's.
void TCurveChart::SetTitle(std::string_view value)
{
    FTitleText = value;
    if (value.empty()) {
        if (FTitle != nullptr) {
            plotLayout()->remove(FTitle);
            plotLayout()->simplify();
            FTitle = nullptr;
        }
        return;
    }
    if (FTitle == nullptr) {
        plotLayout()->insertRow(0);
        FTitle = new QCPTextElement(this, QString(), QFont(font().family(), font().pointSize() + 1, QFont::Bold));
        plotLayout()->addElement(0, 0, FTitle);
    }
    FTitle->setText(ToQString(value));
}

// Nothing is shown while there are no entries. PlaceLegend checks this again at every replot.
void TCurveChart::SetLegendVisible(bool value)
{
    FLegendShown = value;
    legend->setVisible(value && legend->itemCount() > 0);
}

namespace {

// A legend entry: the series' line and title, with a check box before them on a chart whose
// legend has check boxes (ticked while the series is shown). An entry the legend does not show
// (scrolled away, or more than a picture takes) is hidden and takes no room.
class TLegendItem : public QCPPlottableLegendItem {
public:
    // The entry keeps a pointer to the plottable's graph; RemoveSeries removes the graph and its
    // entry together.
    TLegendItem(QCPLegend* legend, QCPAbstractPlottable* plottable)
        : QCPPlottableLegendItem(legend, plottable)
    {
    }

    // The entry's size when shown.
    QSize NaturalSize() const
    {
        // The width of the check box and its gap is added only when the chart has check boxes.
        QSize size = QCPPlottableLegendItem::minimumOuterSizeHint();
        if (Checks())
            size.rwidth() += Box + Gap;
        return size;
    }

    // Shows, in place of the series, how many more entries the legend has (0: the series).
    void SetMore(int more) { FMore = more; }
    // The entry may be narrower than its title, which then loses characters in its middle.
    void SetShrinkable(bool value) { FShrinkable = value; }

protected:
    static constexpr int Box = 10;
    static constexpr int Gap = 4;

    // A "more" entry draws only its count text. Without check boxes and shortening, QCustomPlot
    // draws the entry. Otherwise box, line icon and title are drawn one after another from the
    // left, each moving the rectangle's left edge. The title of a hidden series is grey and is
    // shortened in its middle to fit.
    void draw(QCPPainter* painter) override
    {
        QRect rect = mRect;
        painter->setFont(font());
        if (FMore > 0) {
            painter->setPen(QPen(textColor()));
            painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                QStringLiteral("+ %1 weitere").arg(FMore));
            return;
        }
        if (!Checks() && !FShrinkable) {
            QCPPlottableLegendItem::draw(painter);
            return;
        }
        const bool shown = mPlottable->visible();
        if (Checks()) {
            const QRect box(rect.left(), rect.top() + (rect.height() - Box) / 2, Box, Box);
            painter->setPen(QPen(Qt::black, 1));
            painter->setBrush(Qt::white);
            painter->drawRect(box);
            if (shown) {
                painter->setPen(QPen(Qt::black, 2));
                painter->drawLine(
                    QPointF(box.left() + 2, box.center().y()), QPointF(box.left() + 4.5, box.bottom() - 2));
                painter->drawLine(
                    QPointF(box.left() + 4.5, box.bottom() - 2), QPointF(box.right() - 1, box.top() + 2));
            }
            rect.setLeft(rect.left() + Box + Gap);
        }
        const QSize iconSize = mParentLegend->iconSize();
        const QRect icon(rect.left(), rect.top() + (rect.height() - iconSize.height()) / 2, iconSize.width(),
            iconSize.height());
        // The series' line (the series of a chart with check boxes have no point marks).
        painter->setPen(mPlottable->pen());
        painter->drawLine(
            QLineF(icon.left(), icon.center().y() + 0.5, icon.right() + 1, icon.center().y() + 0.5));
        rect.setLeft(icon.right() + 1 + mParentLegend->iconTextPadding());
        painter->setPen(QPen(Checks() && !shown ? QColor(Qt::gray) : textColor()));
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
            painter->fontMetrics().elidedText(mPlottable->name(), Qt::ElideMiddle, rect.width()));
    }

    // A hidden entry reports 0x0, so the legend grid gives it no room. A shrinkable entry may
    // shrink to the box, icon, padding, margins and an ellipsis.
    QSize minimumOuterSizeHint() const override
    {
        if (!visible())
            return {0, 0};
        QSize size = NaturalSize();
        if (FShrinkable)
            size.setWidth(std::min(size.width(),
                (Checks() ? Box + Gap : 0) + mParentLegend->iconSize().width()
                    + mParentLegend->iconTextPadding()
                    + QFontMetrics(font()).horizontalAdvance(QStringLiteral("...")) + mMargins.left()
                    + mMargins.right()));
        return size;
    }

private:
    // Asks the chart at each call, so switching check boxes needs only a replot.
    bool Checks() const
    {
        const auto* chart = qobject_cast<const TCurveChart*>(mParentPlot);
        return chart != nullptr && chart->LegendCheckBoxes();
    }

    int FMore = 0;
    bool FShrinkable = false;
};

// Room between the legend beside the plotting area and the chart's right edge.
constexpr int LegendGap = 4;
// The least share of the chart's width the plotting area keeps beside the legend, on the
// screen and in a picture (whose legend shows every entry in columns).
constexpr double PlotShare = 0.6;
constexpr double PicturePlotShare = 0.5;

} // namespace

// Any entry the graph already has is replaced by a TLegendItem, so each graph has one entry and it
// is of this class.
void TCurveChart::AddLegendItem(TCurveSeries& series)
{
    if (QCPPlottableLegendItem* old = legend->itemWithPlottable(series.Graph()))
        legend->removeItem(old);
    legend->addItem(new TLegendItem(legend, series.Graph()));
}

void TCurveChart::SetLegendCheckBoxes(bool value)
{
    // Does nothing when the value is unchanged; otherwise the entries redraw with or without boxes
    // at the next replot.
    if (value == FLegendChecks)
        return;
    FLegendChecks = value;
    replot(rpQueuedReplot);
}

// Entries hidden by scrolling are skipped, since their rectangles are out of date. A hit is
// matched to its series through the graph pointer.
TCurveSeries* TCurveChart::LegendSeriesAt(const QPoint& pixel) const
{
    if (!legend->visible())
        return nullptr;
    for (int i = 0; i < legend->itemCount(); ++i) {
        auto* item = qobject_cast<QCPPlottableLegendItem*>(legend->item(i));
        if (item == nullptr || !item->visible() || !item->outerRect().contains(pixel))
            continue;
        for (const auto& series : FSeries)
            if (series->Graph() == item->plottable())
                return series.get();
    }
    return nullptr;
}

void TCurveChart::SetLegendLeft(int pixels)
{
    // Any value below -1 is taken as -1, which puts the legend inset in the plotting area.
    FLegendLeft = std::max(pixels, -1);
    replot(rpQueuedReplot);
}

// Runs before every replot. The legend shows only when asked for and not empty, and it stands
// beside the plotting area only when a left edge is set.
void TCurveChart::PlaceLegend()
{
    const bool shown = FLegendShown && legend->itemCount() > 0;
    legend->setVisible(shown);
    LegendBeside(shown && FLegendLeft >= 0);
}

// Does nothing when the legend is already where it is asked to be. The legend's look in the
// plotting area is saved on the way out and restored on the way back.
void TCurveChart::LegendBeside(bool beside)
{
    if (beside == (FLegendColumn != nullptr))
        return;
    QCPLayoutGrid* grid = plotLayout();
    if (beside) {
        // The title, when present, takes row 0, so the row of the axis rectangle is looked up.
        int row = 0;
        for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->element(r, 0) == axisRect())
                row = r;
        FLegendMargins = legend->margins();
        FLegendIcon = legend->iconSize();
        FLegendRowSpacing = legend->rowSpacing();
        // Short icons and close rows: more entries in the height.
        legend->setIconSize(20, 16);
        legend->setRowSpacing(0);
        // The legend is taken out of the inset layout first, because a layout element can be in
        // one layout only.
        if (legend->layout() != nullptr)
            legend->layout()->take(legend);
        // The column holds the legend at its top, as high as its entries, and room below it.
        FLegendColumn = new QCPLayoutGrid;
        grid->addElement(row, 1, FLegendColumn);
        FLegendColumn->addElement(0, 0, legend);
        FLegendColumn->addElement(1, 0, new QCPLayoutElement(this));
        FLegendColumn->setRowStretchFactors({1.0, 0.001});
        FLegendColumn->setRowSpacing(0);
        // Never taller than the chart, whatever the entries would need.
        legend->setMinimumSize(1, 1);
        return;
    }
    // The legend is taken out before the column is removed, because remove deletes the column with
    // everything still in it.
    FLegendColumn->take(legend);
    grid->remove(FLegendColumn);
    FLegendColumn = nullptr;
    grid->simplify();
    legend->setMinimumSize(0, 0);
    legend->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    legend->setMargins(FLegendMargins);
    legend->setIconSize(FLegendIcon);
    legend->setRowSpacing(FLegendRowSpacing);
    // Entries shortened, hidden or marked as "more" while beside are made whole again.
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto* item = dynamic_cast<TLegendItem*>(legend->item(i))) {
            item->SetMore(0);
            item->SetShrinkable(false);
            item->setVisible(true);
        }
    legend->setWrap(0);
    legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    // Puts the legend back in the top right corner of the plotting area.
    axisRect()->insetLayout()->addElement(legend, Qt::AlignRight | Qt::AlignTop);
    if (FLegendScroll != nullptr)
        FLegendScroll->hide();
}

// The sizes come from the widest and tallest natural entry. The entry size starts at 1x1 so the
// divisors below stay above zero.
void TCurveChart::PlaceLegendBeside(bool picture)
{
    const QRect view = viewport();
    const int count = legend->itemCount();
    QSize entry(1, 1);
    for (int i = 0; i < count; ++i)
        if (auto* item = dynamic_cast<TLegendItem*>(legend->item(i))) {
            item->SetMore(0);
            entry = entry.expandedTo(item->NaturalSize());
        }
    const int rowSpacing = legend->rowSpacing();
    const int columnSpacing = legend->columnSpacing();
    const QMargins& m = FLegendMargins;
    // The legend's row is the chart's height but for the title's.
    int height = view.height();
    if (FTitle != nullptr)
        height -= static_cast<const QCPLayoutElement*>(FTitle)->minimumOuterSizeHint().height()
            + plotLayout()->rowSpacing();
    // For example, a height of 400, top and bottom margins of 7, row spacing 0 and entries 16 high
    // give (400 - 14 - 2) / 16 = 24 rows.
    const int rows
        = std::max(1, (height - m.top() - m.bottom() - 2 + rowSpacing) / (entry.height() + rowSpacing));
    int columns = 1;
    int first = 0;
    int shown = count;
    // On screen, more entries than rows means scrolling. With 30 entries and 24 rows, the first
    // entry is clamped to 0..6.
    const bool scroll = !picture && count > rows;
    if (picture) {
        // A picture fills columns of rows entries. For example, 100 entries in 24 rows want 5
        // columns. If half of an 800 wide picture, minus gap and margins of 14 with column spacing
        // 8, leaves room for (400 - 4 - 14 + 8) / 128 = 3 columns of entries 120 wide, then 72
        // places show and the last of them reads 29 more.
        columns = (count + rows - 1) / rows;
        const int most = std::max(1,
            (qRound(view.width() * (1 - PicturePlotShare)) - LegendGap - m.left() - m.right() + columnSpacing)
                / (entry.width() + columnSpacing));
        if (columns > most) {
            columns = most;
            shown = columns * rows;
        }
    } else if (scroll) {
        first = std::clamp(FLegendFirst, 0, count - rows);
        shown = rows;
    }
    // A picture leaves the screen's scroll position alone.
    if (!picture)
        FLegendFirst = first;
    for (int i = 0; i < count; ++i)
        if (auto* item = dynamic_cast<TLegendItem*>(legend->item(i))) {
            item->setVisible(i >= first && i < first + shown);
            item->SetShrinkable(!picture);
            // The last place of a full picture tells how many entries it leaves out.
            if (shown < count && picture && i == shown - 1)
                item->SetMore(count - shown + 1);
        }
    // A wrap of rows puts a picture's entries in columns, while 0 keeps one column on screen. The
    // fill order is set again after a change of wrap so the entries are laid out anew.
    const int wrap = picture ? rows : 0;
    if (legend->wrap() != wrap) {
        legend->setWrap(wrap);
        legend->setFillOrder(QCPLayoutGrid::foRowsFirst, true);
    }
    // The scroll bar stands in the legend's right margin.
    const QMargins margins
        = m + QMargins(0, 0, scroll ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0, 0);
    legend->setMargins(margins);
    const int shownRows = std::min(rows, shown);
    const QSize entries(columns * entry.width() + (columns - 1) * columnSpacing,
        shownRows * entry.height() + (shownRows - 1) * rowSpacing);
    const QSize box = entries.grownBy(margins);
    // At its asked edge (a picture: at its right edge) when the chart is wide enough, else as
    // far left as its entries need; the plotting area keeps its share of the width, and titles
    // too long for the rest are shortened.
    int left = picture ? view.width() : FLegendLeft;
    left = std::max(std::min(left, view.width() - box.width() - LegendGap),
        qRound(view.width() * (picture ? PicturePlotShare : PlotShare)));
    const int column = view.width() - left;
    FLegendColumn->setMinimumSize(column, 1);
    FLegendColumn->setMaximumSize(column, QWIDGETSIZE_MAX);
    // Sizes of the legend's inner rectangle, inside its margins.
    legend->setMaximumSize(
        std::min(box.width(), column - LegendGap) - margins.left() - margins.right(), entries.height());
    if (picture)
        return;
    // The scroll bar is made the first time scrolling is needed. Its value sets the first entry
    // shown at the next replot.
    if (scroll && FLegendScroll == nullptr) {
        FLegendScroll = new QScrollBar(Qt::Vertical, this);
        FLegendScroll->setObjectName(QStringLiteral("LegendScroll"));
        connect(FLegendScroll, &QScrollBar::valueChanged, this, [this](int value) {
            FLegendFirst = value;
            replot(rpQueuedReplot);
        });
    }
    if (FLegendScroll != nullptr) {
        // Signals are blocked so that setting the range and value here does not start another
        // replot through valueChanged.
        const QSignalBlocker blocker(FLegendScroll);
        FLegendScroll->setRange(0, std::max(0, count - rows));
        FLegendScroll->setPageStep(rows);
        FLegendScroll->setValue(first);
        FLegendScroll->setVisible(scroll);
    }
}

TChartAxis& TCurveChart::AddValueAxis(bool right)
{
    // The axis rectangle owns the new axis. Its wrapper gets the next index in FAxes, 3 or above.
    QCPAxis* axis = axisRect()->addAxis(right ? QCPAxis::atRight : QCPAxis::atLeft);
    FAxes.push_back(std::make_unique<TChartAxis>(axis));
    return *FAxes.back();
}

TChartAxis* TCurveChart::FindAxis(const QCPAxis* axis) const
{
    for (const auto& item : FAxes)
        if (item->Axis() == axis)
            return item.get();
    return nullptr;
}

TAxisSetup TCurveChart::AxisSetup() const
{
    // FAxes[1] is the left axis and FAxes[0] the bottom one.
    return {FTitleText, FAxes[1]->Settings(), FAxes[0]->Settings()};
}

void TCurveChart::ApplyAxisSetup(const TAxisSetup& setup)
{
    SetTitle(setup.Title);
    LeftAxis().ApplySettings(setup.Left);
    BottomAxis().ApplySettings(setup.Bottom);
    // Clearing the zoom flag lets Redraw fit the automatic axes again.
    FZoomed = false;
    Redraw();
}

// --- Series

TCurveSeries& TCurveChart::AddSeries(std::string title, const QColor& color, TChartAxis* valueAxis)
{
    // The key axis is always the bottom axis. A hidden value axis, such as the right one at first,
    // is shown once a series uses it.
    TChartAxis& value = valueAxis != nullptr ? *valueAxis : LeftAxis();
    QCPGraph* graph = addGraph(xAxis, value.Axis());
    if (!value.Visible())
        value.SetVisible(true);
    // The series lives in a unique_ptr, so the reference returned stays valid as FSeries grows,
    // until the series is removed.
    FSeries.push_back(std::make_unique<TCurveSeries>(graph, value));
    TCurveSeries& series = *FSeries.back();
    AddLegendItem(series);
    series.SetTitle(std::move(title));
    series.SetColor(color);
    return series;
}

int TCurveChart::IndexOf(const TCurveSeries* series) const
{
    for (std::size_t i = 0; i < FSeries.size(); ++i)
        if (FSeries[i].get() == series)
            return static_cast<int>(i);
    return -1;
}

// Linear search that returns the first title matching without regard to case.
TCurveSeries* TCurveChart::FindSeries(std::string_view title) const
{
    for (const auto& series : FSeries)
        if (SameText(series->Title(), title))
            return series.get();
    return nullptr;
}

std::vector<TCurveSeries*> TCurveChart::SeriesStartingWith(std::string_view prefix) const
{
    std::vector<TCurveSeries*> result;
    for (const auto& series : FSeries)
        if (StartsText(prefix, series->Title()))
            result.push_back(series.get());
    return result;
}

// A pointer that is null or not of this chart does nothing. Otherwise removeGraph removes the
// graph from the plot and the wrapper is destroyed, so the pointer must not be used after this.
void TCurveChart::RemoveSeries(TCurveSeries* series)
{
    const int index = IndexOf(series);
    if (index < 0)
        return;
    removeGraph(series->Graph());
    FSeries.erase(FSeries.begin() + index);
}

void TCurveChart::RemoveSeriesFrom(int first)
{
    // Removes from the back, one by one; a negative first removes every series.
    while (static_cast<int>(FSeries.size()) > std::max(0, first))
        RemoveSeries(FSeries.back().get());
}

// --- Drawing

void TCurveChart::updateLayout()
{
    // For example, a plotting area 250 wide and 100 high gets 250 / 60 = 4 ticks across and 100 /
    // 30 = 3 up. An area 700 wide gives 11, which is clamped to 5.
    QCustomPlot::updateLayout();
    // A small plotting area gets fewer ticks, so that its labels never overlap; the ticks and
    // the margins they need follow the counts in a second pass. Laid out for every drawing, on
    // the screen and in a picture, the counts always fit the area drawn.
    const QRect area = axisRect()->rect();
    if (area.width() <= 0 || area.height() <= 0)
        return;
    bool changed = false;
    for (const auto& axis : FAxes) {
        const bool horizontal = axis->Axis()->orientation() == Qt::Horizontal;
        const int length = horizontal ? area.width() : area.height();
        const int count = std::clamp(length / (horizontal ? 60 : 30), 2, 5);
        if (axis->Axis()->ticker()->tickCount() != count) {
            axis->Axis()->ticker()->setTickCount(count);
            changed = true;
        }
    }
    if (changed)
        QCustomPlot::updateLayout();
}

// A zoomed chart keeps its ranges. The bottom axis takes the x extents of every visible series,
// and each value axis only the y extents of its own visible series. Hidden series do not count.
void TCurveChart::FitAutomaticAxes()
{
    if (FZoomed)
        return;
    for (const auto& axis : FAxes) {
        if (!axis->Automatic())
            continue;
        const bool keys = axis->Axis() == xAxis;
        QCPRange range;
        bool found = false;
        for (const auto& series : FSeries) {
            if (!series->Visible() || (!keys && &series->ValueAxis() != axis.get()))
                continue;
            double minimum = 0;
            double maximum = 0;
            if (keys ? series->XRange(minimum, maximum) : series->YRange(minimum, maximum)) {
                Widen(range, found, minimum);
                Widen(range, found, maximum);
            }
        }
        // The headroom goes on top only: y values 0..10 with headroom 0.1 give 0..11.
        if (found && !keys && axis->Headroom() > 0)
            range.upper += (range.upper - range.lower) * axis->Headroom();
        // With no data the axis keeps its range. Equal ends are widened by SetMinMax through
        // ValidRange.
        if (found)
            axis->SetMinMax(range.lower, range.upper);
    }
}

void TCurveChart::Redraw()
{
    FitAutomaticAxes();
    replot(rpQueuedReplot);
}

// Sizes of 0 or less take the widget's size, or 640x480 when the widget has none yet. The
// cross-hair, the viewport and the legend are changed only while drawing and then restored.
QImage TCurveChart::Picture(int width, int height, double scale)
{
    if (width <= 0)
        width = this->width() > 0 ? this->width() : 640;
    if (height <= 0)
        height = this->height() > 0 ? this->height() : 480;
    const bool crosshair = CrosshairVisible();
    if (crosshair) {
        FCrossX->setVisible(false);
        FCrossY->setVisible(false);
    }
    // A scale below 1 is taken as 1. Width 800 at scale 2 gives a 1600 pixel wide image, laid out
    // at 800 and drawn through a painter scaled by 2. Non-cosmetic mode makes lines scale as well.
    scale = std::max(scale, 1.0);
    QImage image(qRound(width * scale), qRound(height * scale), QImage::Format_ARGB32_Premultiplied);
    // Fonts in points come out alike whatever the screen's resolution.
    image.setDotsPerMeterX(qRound(96 / 0.0254));
    image.setDotsPerMeterY(qRound(96 / 0.0254));
    image.fill(Qt::white);
    // The legend beside the plotting area shows every entry in the picture.
    PlaceLegend();
    const QRect view = viewport();
    // Set while the picture's viewport is in place, so the afterLayout handler leaves the scroll
    // bar where it is.
    FPainting = true;
    if (FLegendColumn != nullptr) {
        setViewport(QRect(0, 0, width, height));
        PlaceLegendBeside(true);
    }
    {
        QCPPainter painter(&image);
        if (scale > 1) {
            painter.setMode(QCPPainter::pmNonCosmetic);
            painter.scale(scale, scale);
        }
        toPainter(&painter, width, height);
    }
    setViewport(view);
    FPainting = false;
    // Lays out the legend for the widget again and queues a screen replot.
    if (FLegendColumn != nullptr) {
        PlaceLegendBeside(false);
        replot(rpQueuedReplot);
    }
    if (crosshair) {
        FCrossX->setVisible(true);
        FCrossY->setVisible(true);
    }
    return image;
}

bool TCurveChart::SavePicture(const std::string& fileName, int width, int height)
{
    const QString suffix = QFileInfo(ToQString(fileName)).suffix().toUpper();
    // The extension is upper-cased, so "chart.jpeg" is written as JPG. Any other extension returns
    // false before anything is drawn.
    const char* format = suffix == QLatin1String("PNG") ? "PNG"
        : suffix == QLatin1String("JPG") || suffix == QLatin1String("JPEG") ? "JPG"
        : suffix == QLatin1String("BMP")                                     ? "BMP"
                                                                             : nullptr;
    if (format == nullptr)
        return false;
    // The image is encoded into memory first, so the file is written only when encoding worked.
    // Errors from SaveFileBytes become false.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Picture(width, height).save(&buffer, format))
        return false;
    try {
        SaveFileBytes(fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// --- Zoom and panning

void TCurveChart::SetZoomEnabled(bool value)
{
    FZoomEnabled = value;
    // With the mode at none, dragging draws no rectangle and RectSelected is not called.
    setSelectionRectMode(value ? QCP::srmCustom : QCP::srmNone);
}

// Only the first zoom or pan step saves ranges, so UndoZoom goes back to the ranges before the
// first zoom, however many follow.
void TCurveChart::SaveRanges()
{
    if (FZoomed)
        return;
    FRangesBeforeZoom.clear();
    for (const auto& axis : FAxes)
        FRangesBeforeZoom.push_back(axis->Axis()->range());
    FZoomed = true;
}

void TCurveChart::ZoomRect(const QRect& rect)
{
    // A rectangle under 4 pixels either way, such as a click, is ignored.
    const QRect area = rect.normalized();
    if (area.width() < 4 || area.height() < 4)
        return;
    SaveRanges();
    QList<QCPAxis*> axes;
    for (const auto& axis : FAxes)
        axes << axis->Axis();
    axisRect()->zoom(QRectF(area), axes);
    replot(rpQueuedReplot);
    emit Zoomed();
}

void TCurveChart::UndoZoom()
{
    // Ranges are restored by index. Axes added after the zoom have no saved range and keep theirs.
    // The redraw and the signal happen even when not zoomed.
    if (FZoomed) {
        for (std::size_t i = 0; i < FAxes.size() && i < FRangesBeforeZoom.size(); ++i)
            FAxes[i]->Axis()->setRange(FRangesBeforeZoom[i]);
        FZoomed = false;
    }
    Redraw();
    emit ZoomUndone();
}

void TCurveChart::RectSelected(const QRect& rect)
{
    if (!FZoomEnabled)
        return;
    // A rectangle drawn towards the top left undoes the zoom.
    if (rect.right() < rect.left() || rect.bottom() < rect.top())
        UndoZoom();
    else
        ZoomRect(rect);
}

void TCurveChart::mousePressEvent(QMouseEvent* event)
{
    // A left click on a legend entry with a check box switches its series and goes no further.
    if (FLegendChecks && event->button() == Qt::LeftButton) {
        if (TCurveSeries* series = LegendSeriesAt(event->pos())) {
            series->SetVisible(!series->Visible());
            replot(rpQueuedReplot);
            event->accept();
            return;
        }
    }
    // A snapshot of every range is taken at the press. Each move measures from it, so offsets do
    // not add up.
    if (FPanEnabled && event->button() == Qt::RightButton) {
        FPanning = true;
        FPanStart = event->pos();
        FPanRanges.clear();
        for (const auto& axis : FAxes)
            FPanRanges.push_back(axis->Axis()->range());
        event->accept();
        return;
    }
    QCustomPlot::mousePressEvent(event);
}

void TCurveChart::mouseMoveEvent(QMouseEvent* event)
{
    emit MouseMoved(event->pos());
    if (FPanning) {
        // The ranges are saved at the first move, so a right click without a move does not count
        // as a zoom.
        SaveRanges();
        for (std::size_t i = 0; i < FAxes.size() && i < FPanRanges.size(); ++i) {
            QCPAxis* axis = FAxes[i]->Axis();
            const bool horizontal = axis->orientation() == Qt::Horizontal;
            // The start range is set back first, so both pixels are converted in the same range.
            // For example, range 0..100 over 500 pixels dragged 50 pixels to the right gives from
            // - to = -10 and range -10..90, so the curve follows the mouse.
            axis->setRange(FPanRanges[i]);
            const double from = axis->pixelToCoord(horizontal ? FPanStart.x() : FPanStart.y());
            const double to = axis->pixelToCoord(horizontal ? event->pos().x() : event->pos().y());
            axis->setRange(FPanRanges[i].lower + from - to, FPanRanges[i].upper + from - to);
        }
        replot(rpQueuedReplot);
        event->accept();
        return;
    }
    QCustomPlot::mouseMoveEvent(event);
}

void TCurveChart::mouseReleaseEvent(QMouseEvent* event)
{
    // Only the release of the right button ends panning.
    if (FPanning && event->button() == Qt::RightButton) {
        FPanning = false;
        event->accept();
        return;
    }
    QCustomPlot::mouseReleaseEvent(event);
}

void TCurveChart::contextMenuEvent(QContextMenuEvent* event)
{
    // Charts have no context menu.
    event->accept();
}

void TCurveChart::wheelEvent(QWheelEvent* event)
{
    // The wheel over the legend scrolls its entries.
    if (FLegendScroll != nullptr && FLegendScroll->isVisibleTo(this) && legend->visible()
        && legend->outerRect().contains(event->position().toPoint())) {
        // The event goes to the scroll bar, which moves its value and so the first entry shown.
        QApplication::sendEvent(FLegendScroll, event);
        event->accept();
        return;
    }
    QCustomPlot::wheelEvent(event);
}

// --- Cross-hair

void TCurveChart::ShowCrosshair(const QPoint& pixel, const QColor& color)
{
    // A straight line through two points spans the whole plot, so the points only need the pixel's
    // x for one line and its y for the other.
    FCrossX->point1->setCoords(pixel.x(), 0);
    FCrossX->point2->setCoords(pixel.x(), 1);
    FCrossY->point1->setCoords(0, pixel.y());
    FCrossY->point2->setCoords(1, pixel.y());
    for (QCPItemStraightLine* line : {FCrossX, FCrossY}) {
        line->setPen(QPen(color, 1));
        line->setVisible(true);
    }
    // Only the overlay layer is drawn again; the curves stay in their own buffer.
    FOverlay->replot();
}

void TCurveChart::HideCrosshair()
{
    // Does nothing when already hidden, so no overlay replot happens.
    if (!CrosshairVisible())
        return;
    FCrossX->setVisible(false);
    FCrossY->setVisible(false);
    FOverlay->replot();
}

bool TCurveChart::CrosshairVisible() const
{
    // Both lines are always shown and hidden together, so checking one of them is enough.
    return FCrossX->visible();
}

TCurveChart* FindChart(std::string_view name)
{
    const QString wanted = ToQString(name);
    // Looks through every widget of the application and returns the first chart found whose name
    // matches; the order of allWidgets decides which one when names repeat.
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* chart = qobject_cast<TCurveChart*>(widget))
            if (chart->objectName().compare(wanted, Qt::CaseInsensitive) == 0)
                return chart;
    return nullptr;
}

} // namespace platform
