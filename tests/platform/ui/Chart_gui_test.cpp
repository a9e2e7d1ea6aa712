#include "platform/ui/Chart.h"

#include "GuiDriver.h"
#include "support/TempDir.h"

#include <QMouseEvent>
#include <cmath>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A pressure curve over 0 to 10 ms peaking at 250 bar.
void FillCurve(TCurveSeries& series, int count, double scale = 1.0)
{
    std::vector<double> t(static_cast<std::size_t>(count));
    std::vector<double> p(t.size());
    for (int i = 0; i < count; ++i) {
        t[static_cast<std::size_t>(i)] = 10.0 * i / (count - 1);
        p[static_cast<std::size_t>(i)] = scale * 250.0 * std::sin(M_PI * i / (count - 1));
    }
    series.SetData(t, p);
}

void Mouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButton button)
{
    QMouseEvent event(type, at, widget.mapToGlobal(at), button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

void Drag(QWidget& widget, QPoint from, QPoint to)
{
    Mouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
    Mouse(widget, QEvent::MouseMove, to, Qt::LeftButton);
    Mouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton);
}

TEST(CurveChart, SeriesAreFoundByTitleAndAutomaticAxesFitTheirData)
{
    TCurveChart chart;
    TCurveSeries& upper = chart.AddSeries("OT", Qt::blue);
    TCurveSeries& lower = chart.AddSeries("UT", Qt::blue);
    upper.SetStyle(Qt::DotLine);
    chart.LeftAxis().SetAutomatic(false);
    chart.LeftAxis().SetMinMax(0, 100);
    chart.LeftAxis().SetAutomatic(true);
    TCurveSeries& p1 = chart.AddSeries("0001_P1", Qt::red);
    TCurveSeries& p2 = chart.AddSeries("0001_P2", Qt::blue);
    TCurveSeries& u = chart.AddSeries("0001_U", Qt::red, &chart.RightAxis());
    FillCurve(p1, 262144);
    FillCurve(p2, 1000, 0.5);
    u.AddXY(-1, 3);
    u.AddXY(12, 5);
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
    chart.RemoveSeriesFrom(2);
    ASSERT_EQ(chart.SeriesCount(), 2);
    EXPECT_EQ(&chart.Series(1), &lower);
    EXPECT_EQ(chart.graphCount(), 2);
}

TEST(CurveChart, AxisSetupsComeBackAndFormatTheTicks)
{
    TCurveChart chart;
    const TAxisSetup setup {"Druckkurve", {0, 300, false, "[bar]", "0.0"}, {-0.5, 4.25, false, "ms", "0.000"}};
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

TEST(CurveChart, DraggedRectanglesZoomAndReverseOnesUndo)
{
    TCurveChart chart;
    chart.resize(600, 400);
    FillCurve(chart.AddSeries("0001_P1", Qt::red), 5000);
    chart.Redraw();
    chart.show();
    chart.replot(QCustomPlot::rpImmediateRefresh);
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
    EXPECT_EQ(FindChart("chdruck"), &chart);
    EXPECT_EQ(FindChart("ChStrom"), nullptr);
    FillCurve(chart.AddSeries("0001_P1", QColor(255, 0, 0)), 20000);
    chart.Redraw();
    chart.ShowCrosshair(QPoint(100, 100), Qt::green);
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
    for (const char* name : {"kurve.png", "kurve.JPG", "kurve.bmp"}) {
        ASSERT_TRUE(chart.SavePicture(dir / name, 200, 120)) << name;
        EXPECT_EQ(QImage(QString::fromStdString(dir / name)).size(), QSize(200, 120)) << name;
    }
    EXPECT_FALSE(chart.SavePicture(dir / "kurve.xyz"));
    EXPECT_FALSE(chart.SavePicture(dir / "fehlt/kurve.png"));
}

} // namespace
