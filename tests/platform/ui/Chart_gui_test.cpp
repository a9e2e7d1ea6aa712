/*
 * GUI tests for TCurveChart, a QCustomPlot widget. They cover series lookup and automatic axes,
 * axis setups and tick labels, zooming by drag, a cross-hair drawn without a replot, off-screen
 * pictures and saving, tick spacing after a resize, and a legend beside the plot that scrolls.
 * FillCurve supplies half-sine data and ShowCurve shows it. Mouse and Drag deliver synthetic mouse
 * events straight to the widget. PlotRahmen finds the plot frame in a rendered picture, so picture
 * layouts can be measured without the widget.
 */
#include "platform/ui/Chart.h"

#include "ChartPicture.h"
#include "GuiDriver.h"
#include "support/TempDir.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A pressure curve over 0 to 10 ms peaking at 250 bar.
void FillCurve(TCurveSeries& series, int count, double scale = 1.0)
{
    // Count must be at least 2 or the time step divides by zero. For count 5: t is 0, 2.5, 5, 7.5,
    // 10 and p is 0, about 176.8, 250, about 176.8, 0.
    std::vector<double> t(static_cast<std::size_t>(count));
    std::vector<double> p(t.size());
    for (int i = 0; i < count; ++i) {
        t[static_cast<std::size_t>(i)] = 10.0 * i / (count - 1);
        p[static_cast<std::size_t>(i)] = scale * 250.0 * std::sin(M_PI * i / (count - 1));
    }
    series.SetData(t, p);
}

// The chart at that size with one pressure curve, shown and drawn.
void ShowCurve(TCurveChart& chart, int width, int height, int count)
{
    chart.resize(width, height);
    FillCurve(chart.AddSeries("0001_P1", Qt::red), count);
    chart.Redraw();
    chart.show();
    // An immediate refresh paints now rather than queuing a repaint, so geometry and pixels are
    // ready when the test reads them.
    chart.replot(QCustomPlot::rpImmediateRefresh);
}

void Mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    // A release carries NoButton as the held-button state because the button is already up; a
    // press or move carries the button as held.
    QMouseEvent event(type, at, widget.mapToGlobal(at), button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Drag(QWidget& widget, QPoint from, QPoint to)
{
    Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    // The midpoint move gives the chart a drag in progress between press and release.
    Mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

// FindSeries ignores letter case, and SeriesStartingWith returns matches in the order they were
// added. All 262144 points are kept.
TEST(CurveChart, SeriesAreFoundByTitleAndAutomaticAxesFitTheirData)
{
    TCurveChart chart;
    TCurveSeries& upper = chart.AddSeries("OT", Qt::blue);
    TCurveSeries& lower = chart.AddSeries("UT", Qt::blue);
    upper.SetStyle(Qt::DotLine);
    chart.LeftAxis().SetAutomatic(false);
    chart.LeftAxis().SetMinMax(0, 100);
    // Switching back to automatic means the next Redraw refits the axis, so the 0 to 100 range set
    // here does not last.
    chart.LeftAxis().SetAutomatic(true);
    TCurveSeries& p1 = chart.AddSeries("0001_P1", Qt::red);
    TCurveSeries& p2 = chart.AddSeries("0001_P2", Qt::blue);
    TCurveSeries& u = chart.AddSeries("0001_U", Qt::red, &chart.RightAxis());
    FillCurve(p1, 262144);
    FillCurve(p2, 1000, 0.5);
    u.AddXY(-1, 3);
    u.AddXY(12, 5);
    // A NaN point does not spoil the fitted range: the left minimum stays 0.
    lower.AddXY(0, std::nan(""));

    EXPECT_EQ(chart.FindSeries("0001_p1"), &p1);
    EXPECT_EQ(chart.FindSeries("0002_P1"), nullptr);
    EXPECT_EQ(chart.SeriesStartingWith("0001_"), (std::vector<TCurveSeries*> {&p1, &p2, &u}));
    EXPECT_EQ(p1.Count(), 262144);
    EXPECT_DOUBLE_EQ(p1.XValue(262143), 10.0);

    chart.Redraw();
    EXPECT_NEAR(chart.LeftAxis().Maximum(), 250.0, 1e-6);
    EXPECT_NEAR(chart.LeftAxis().Minimum(), 0.0, 1e-6);
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Minimum(), -1.0); // the right axis's series counts in time
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum(), 12.0);
    EXPECT_DOUBLE_EQ(chart.RightAxis().Minimum(), 3.0);
    EXPECT_TRUE(chart.RightAxis().Visible());

    // A hidden series no longer counts; removing curves keeps the limit lines.
    p1.SetVisible(false);
    chart.Redraw();
    EXPECT_NEAR(chart.LeftAxis().Maximum(), 125.0, 1e-3);
    // Removes every series from index 2 onward, so the two limit lines stay, along with their two
    // graphs.
    chart.RemoveSeriesFrom(2);
    ASSERT_EQ(chart.SeriesCount(), 2);
    EXPECT_EQ(&chart.Series(1), &lower);
    EXPECT_EQ(chart.graphCount(), 2);
}

TEST(CurveChart, AxisSetupsComeBackAndFormatTheTicks)
{
    TCurveChart chart;
    const TAxisSetup setup {"Druckkurve", {0, 300, false, "[bar]", "0.0"}, {-0.5, 4.25, false, "ms", "0.000"}};
    // The setup comes back equal, and the tick labels use its "0.000" format with a decimal comma,
    // so 0.2 reads "0,200".
    chart.ApplyAxisSetup(setup);
    EXPECT_EQ(chart.AxisSetup(), setup);

    QVector<double> ticks;
    QVector<QString> labels;
    chart.BottomAxis().Axis()->ticker()->generate(QCPRange(0, 1), QLocale(), QLatin1Char('g'), 6, ticks, nullptr, &labels);
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_TRUE(labels.contains(QStringLiteral("0,200"))) << labels.join(QLatin1Char(' ')).toStdString();

    // Swapped or equal ends still give a usable range.
    chart.LeftAxis().SetMinMax(5, 1);
    EXPECT_EQ(chart.LeftAxis().Minimum(), 1);
    chart.LeftAxis().SetMinMax(2, 2);
    EXPECT_LT(chart.LeftAxis().Minimum(), 2);
    EXPECT_GT(chart.LeftAxis().Maximum(), 2);

    chart.SetTitle("");
    EXPECT_EQ(chart.AxisSetup().Title, "");
}

// Dragging down-right from a quarter to half of the plot zooms; on the 0 to 10 ms axis that gives
// about 2.5 to 5.0. Dragging the other way undoes the zoom.
TEST(CurveChart, DraggedRectanglesZoomAndReverseOnesUndo)
{
    TCurveChart chart;
    ShowCurve(chart, 600, 400, 5000);
    int zooms = 0;
    int undos = 0;
    QObject::connect(&chart, &TCurveChart::Zoomed, [&] { ++zooms; });
    QObject::connect(&chart, &TCurveChart::ZoomUndone, [&] { ++undos; });

    const QRect area = chart.axisRect()->rect();
    const QPoint from = area.topLeft() + QPoint(area.width() / 4, area.height() / 4);
    const QPoint to = area.topLeft() + QPoint(area.width() / 2, area.height() / 2);
    Drag(chart, from, to);
    EXPECT_EQ(zooms, 1);
    EXPECT_TRUE(chart.IsZoomed());
    EXPECT_NEAR(chart.BottomAxis().Minimum(), 2.5, 0.1);
    EXPECT_NEAR(chart.BottomAxis().Maximum(), 5.0, 0.1);
    chart.Redraw(); // a zoomed chart keeps its ranges
    EXPECT_NEAR(chart.BottomAxis().Maximum(), 5.0, 0.1);

    Drag(chart, to, from);
    EXPECT_EQ(undos, 1);
    EXPECT_FALSE(chart.IsZoomed());
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Minimum(), 0.0);
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum(), 10.0);

    // Zoom off: dragging changes nothing.
    chart.SetZoomEnabled(false);
    Drag(chart, from, to);
    EXPECT_EQ(zooms, 1);
    EXPECT_DOUBLE_EQ(chart.BottomAxis().Maximum(), 10.0);
}

// The cross-hair moves over the curves on the screen without the chart being drawn again.
TEST(CurveChart, TheCrosshairShowsOnTheScreenWithoutARedraw)
{
    // The cross-hair at (150, 90) draws a vertical line through x = 150 and a horizontal line
    // through y = 90. Moving it to x = 170 clears the old vertical line. A replot count of 0 shows
    // this is done without redrawing the chart.
    TCurveChart chart;
    chart.resize(320, 200);
    FillCurve(chart.AddSeries("0001_P1", QColor(255, 0, 0)), 2000);
    chart.show();
    chart.FitAutomaticAxes();
    chart.replot();
    int replots = 0;
    QObject::connect(&chart, &QCustomPlot::afterReplot, [&replots] { ++replots; });
    auto greenAt = [&chart](QPoint pixel) {
        const QColor color = chart.grab().toImage().pixelColor(pixel);
        return color.green() > 100 && color.red() < 80 && color.blue() < 80;
    };
    chart.ShowCrosshair(QPoint(150, 90), Qt::green);
    EXPECT_TRUE(greenAt(QPoint(150, 60)));
    EXPECT_TRUE(greenAt(QPoint(120, 90)));
    chart.ShowCrosshair(QPoint(170, 90), Qt::green);
    EXPECT_FALSE(greenAt(QPoint(150, 60)));
    EXPECT_TRUE(greenAt(QPoint(170, 60)));
    chart.HideCrosshair();
    EXPECT_FALSE(greenAt(QPoint(170, 60)));
    EXPECT_EQ(replots, 0);
}

TEST(CurveChart, PicturesAreDrawnOffscreenAndSavedByExtension)
{
    TCurveChart chart;
    chart.setObjectName(QStringLiteral("ChDruck"));
    // FindChart matches the object name without regard to letter case.
    EXPECT_EQ(FindChart("chdruck"), &chart);
    EXPECT_EQ(FindChart("ChStrom"), nullptr);
    FillCurve(chart.AddSeries("0001_P1", QColor(255, 0, 0)), 20000);
    chart.Redraw();
    chart.ShowCrosshair(QPoint(100, 100), Qt::green);
    // The off-screen picture omits the cross-hair while the screen keeps it.
    const QImage picture = chart.Picture(320, 200);
    ASSERT_EQ(picture.size(), QSize(320, 200));
    int red = 0;
    int green = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            red += pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80;
            green += pixel.green() > 100 && pixel.red() < 80 && pixel.blue() < 80;
        }
    EXPECT_GT(red, 200); // the curve
    EXPECT_EQ(green, 0); // the cross-hair is no part of the picture
    EXPECT_TRUE(chart.CrosshairVisible());

    testsupport::TempDir dir;
    // The format follows the extension in any letter case. An unknown extension or a missing
    // folder makes SavePicture return false.
    for (const char* name : {"kurve.png", "kurve.JPG", "kurve.bmp"}) {
        ASSERT_TRUE(chart.SavePicture(dir / name, 200, 120)) << name;
        EXPECT_EQ(QImage(QString::fromStdString(dir / name)).size(), QSize(200, 120)) << name;
    }
    EXPECT_FALSE(chart.SavePicture(dir / "kurve.xyz"));
    EXPECT_FALSE(chart.SavePicture(dir / "fehlt/kurve.png"));
}

// A chart made small (moved from the top panel into a small one) keeps its tick labels apart
// from its first drawing at the new size on.
TEST(CurveChart, TickLabelsKeepApartFromTheFirstDrawingAtANewSize)
{
    // Each size is reached from the same drawn 600 × 400 state. After one event pass, ticks must
    // be at least 40 px apart on the bottom axis and 15 px apart on the left axis.
    TCurveChart chart;
    ShowCurve(chart, 600, 400, 500);
    for (const QSize groesse : {QSize(600, 90), QSize(160, 400)}) {
        SCOPED_TRACE(std::to_string(groesse.width()) + " x " + std::to_string(groesse.height()));
        chart.resize(600, 400);
        chart.replot();
        // The chart draws itself anew for the new size, once.
        chart.resize(groesse);
        QApplication::processEvents();
        for (QCPAxis* achse : {chart.LeftAxis().Axis(), chart.BottomAxis().Axis()}) {
            const bool waagrecht = achse->orientation() == Qt::Horizontal;
            const QVector<double> ticks = achse->tickVector();
            for (int i = 1; i < ticks.size(); ++i)
                EXPECT_GE(std::fabs(achse->coordToPixel(ticks[i]) - achse->coordToPixel(ticks[i - 1])),
                    waagrecht ? 40 : 15)
                    << (waagrecht ? "bottom" : "left") << " axis, tick " << i;
        }
    }
}

// The legend beside the plotting area: at its asked left edge, one column that scrolls through
// many entries while the plot keeps the chart's height; on a chart too narrow for that edge it
// moves left, the plot keeping 60 % of the width; a picture shows every entry in columns.
TEST(CurveChart, ALegendBesideThePlotStandsAtItsEdgeAndScrollsItsEntries)
{
    struct TFall {
        int Breite;
        int Hoehe;
        int Eintraege;
    };
    // At 1000 px the legend fits at its 700 edge. At 560 and 360 px it must move left but stay at
    // or right of three fifths of the width (336 px for 560). With 3 entries no scrolling is
    // needed.
    for (const TFall fall :
        {TFall {1000, 400, 29}, TFall {560, 300, 29}, TFall {360, 300, 29}, TFall {1000, 400, 3}}) {
        SCOPED_TRACE(std::to_string(fall.Breite) + " x " + std::to_string(fall.Hoehe) + ", "
            + std::to_string(fall.Eintraege) + " entries");
        TCurveChart chart;
        chart.resize(fall.Breite, fall.Hoehe);
        chart.SetTitle("Druckkurve");
        chart.SetLegendCheckBoxes(true);
        chart.SetLegendVisible(true);
        chart.SetLegendLeft(700);
        std::vector<TCurveSeries*> serien;
        for (int i = 0; i < fall.Eintraege; ++i) {
            // Every curve in a colour of its own, so that a picture tells its legend entries apart.
            serien.push_back(&chart.AddSeries("A17_00" + std::to_string(10 + i) + "_P1",
                QColor::fromHsv(i * 359 / fall.Eintraege, 255, 200)));
            FillCurve(*serien.back(), 500, 1.0 - i * 0.01);
        }
        chart.Redraw();
        chart.show();
        chart.replot();

        const QRect legende = chart.legend->outerRect();
        const QRect plot = chart.axisRect()->rect();
        ASSERT_TRUE(chart.legend->visible());
        if (fall.Breite > 700 + legende.width())
            EXPECT_EQ(legende.left(), 700) << "at its edge";
        else
            EXPECT_LE(legende.right(), fall.Breite) << "inside the chart";
        EXPECT_GE(legende.left(), fall.Breite * 3 / 5) << "the plot keeps its share of the width";
        EXPECT_LT(plot.right(), legende.left()) << "beside the plot, not over it";
        EXPECT_GT(plot.width(), fall.Breite * 3 / 5 - 80);
        EXPECT_GT(plot.height(), fall.Hoehe - 90) << "the legend takes none of the plot's height";
        EXPECT_LE(legende.bottom(), fall.Hoehe);

        // The entries shown, from the top down.
        const auto gezeigt = [&chart] {
            std::vector<TCurveSeries*> liste;
            const QRect box = chart.legend->outerRect();
            for (int y = box.top(); y <= box.bottom(); ++y) {
                TCurveSeries* s = chart.LegendSeriesAt({box.left() + 20, y});
                if (s != nullptr && (liste.empty() || liste.back() != s))
                    liste.push_back(s);
            }
            return liste;
        };
        QScrollBar* leiste = chart.LegendScrollBar();
        if (fall.Eintraege == 3) {
            EXPECT_EQ(gezeigt(), serien);
            EXPECT_TRUE(leiste == nullptr || !leiste->isVisible());
            EXPECT_LT(legende.height(), fall.Hoehe / 3) << "as high as its entries";
            continue;
        }
        const std::vector<TCurveSeries*> oben = gezeigt();
        ASSERT_GT(oben.size(), 5u);
        ASSERT_LT(oben.size(), serien.size());
        EXPECT_EQ(oben.front(), serien.front());
        ASSERT_NE(leiste, nullptr);
        EXPECT_TRUE(leiste->isVisible());
        // The scroll maximum is the entry count minus the entries shown, so the scroll value is
        // the index of the first entry shown.
        EXPECT_EQ(leiste->maximum(), fall.Eintraege - static_cast<int>(oben.size()));
        EXPECT_TRUE(legende.contains(leiste->geometry())) << "the bar lies in the legend";

        // The wheel over the legend scrolls it; over the plot it does not.
        const auto rad = [&chart](QPoint wo) {
            QWheelEvent event(wo, chart.mapToGlobal(wo), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&chart, &event);
            chart.replot();
        };
        rad(plot.center());
        EXPECT_EQ(leiste->value(), 0);
        rad(legende.center());
        ASSERT_GT(leiste->value(), 0);
        EXPECT_EQ(gezeigt().front(), serien[static_cast<std::size_t>(leiste->value())]);
        leiste->setValue(leiste->maximum());
        chart.replot();
        EXPECT_EQ(gezeigt().back(), serien.back());
        EXPECT_EQ(gezeigt().size(), oben.size());
        // A check box of a scrolled-in entry hides its curve.
        const QRect box = chart.legend->outerRect();
        // Scanning up from the bottom, 8 px in, hits the last entry's check box; a press alone
        // toggles it.
        for (int y = box.bottom(); y > box.top(); --y)
            if (chart.LegendSeriesAt({box.left() + 8, y}) == serien.back()) {
                Mouse(chart, QEvent::MouseButtonPress, {box.left() + 8, y}, Qt::LeftButton);
                break;
            }
        EXPECT_FALSE(serien.back()->Visible());

        // A picture: the plot keeps most of the height and half the width, and the legend at
        // its right shows every entry (in its curve's colour).
        const QImage bild = chart.Picture(720, 340);
        const uitest::TPlotRahmen rahmen = uitest::PlotRahmen(bild);
        EXPECT_GT(rahmen.Hoehe, 340 * 3 / 4);
        EXPECT_GT(rahmen.Breite, 720 * 2 / 5);
        // The last series, whose curve was just hidden, is left out. Each other colour must appear
        // right of the plot frame, within a summed channel difference of 24.
        for (std::size_t i = 0; i + 1 < serien.size(); ++i) {
            bool da = false;
            const QColor farbe = serien[i]->Color();
            for (int y = 0; y < bild.height() && !da; ++y)
                for (int x = rahmen.Rechts + 2; x < bild.width() && !da; ++x) {
                    const QColor c = bild.pixelColor(x, y);
                    da = std::abs(c.red() - farbe.red()) + std::abs(c.green() - farbe.green())
                            + std::abs(c.blue() - farbe.blue())
                        < 24;
                }
            EXPECT_TRUE(da) << serien[i]->Title();
        }
        // The screen's legend is as it was.
        chart.replot();
        // Drawing the picture leaves the on-screen legend's geometry and scroll state unchanged.
        EXPECT_EQ(chart.legend->outerRect(), box);
        EXPECT_TRUE(leiste->isVisible());
        EXPECT_EQ(gezeigt().back(), serien.back());
    }

    // More entries than half a picture's width takes: the plot keeps its room all the same.
    TCurveChart chart;
    chart.SetLegendVisible(true);
    chart.SetLegendLeft(700);
    for (int i = 0; i < 150; ++i)
        FillCurve(chart.AddSeries("A17_" + std::to_string(1000 + i) + "_P1", Qt::red), 100);
    chart.Redraw();
    const uitest::TPlotRahmen rahmen = uitest::PlotRahmen(chart.Picture(720, 340));
    EXPECT_GT(rahmen.Hoehe, 340 * 3 / 4);
    EXPECT_GT(rahmen.Breite, 720 * 2 / 5);
}

} // namespace
