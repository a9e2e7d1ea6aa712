// Drops between the evaluation screens' widgets.
#include "app/evaluation/uAuswertungsHilfen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>

#include "platform/ui/Chart.h"

using namespace prv;

namespace {

// Sends an enter and a drop carrying `daten` (format, bytes) to the widget; tells whether the
// enter was accepted.
bool Ablegen(QWidget& ziel, const QString& format, const QByteArray& daten)
{
    QMimeData mime;
    mime.setData(format, daten);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ziel, &enter);
    const bool angenommen = enter.isAccepted();
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&ziel, &drop);
    return angenommen;
}

TEST(ZiehenAblegen, DropsReachTheHandlerOnlyFromAllowedSources)
{
    QWidget quelle, ziel;
    TZiehenAblegen ziehen;
    ziehen.Quelle(&quelle, "Liste");
    ziehen.Ziel(&ziel, "Chart");
    ziehen.Erlaubt = [](const std::string& q, const std::string& z) { return q == "Liste" && z == "Chart"; };
    std::vector<std::string> abgelegt;
    ziehen.OnAblegen = [&](const std::string& q, const std::string& z) { abgelegt.push_back(q + ">" + z); };

    const QString format = "application/x-prv450-ziehen";
    EXPECT_TRUE(Ablegen(ziel, format, "Liste"));
    EXPECT_FALSE(Ablegen(ziel, format, "Fremd"));
    Ablegen(ziel, "text/plain", "Liste");
    EXPECT_EQ(abgelegt, (std::vector<std::string> {"Liste>Chart"}));
    EXPECT_TRUE(ziel.acceptDrops());
}

// A shot's series are those titled with its ID and a curve's ending, whole; a map line of the
// screen is never one of them, whatever its title.
TEST(SchussSerien, OnlyTheShotsOwnCurvesAndNeverAMapLine)
{
    platform::TCurveChart chart;
    platform::TCurveSeries& karte = chart.AddSeries("1_p1", Qt::green);
    for (const char* titel : {"1_P1", "11_P1", "1_P1_OT", "1_U", "1_Grenzen_UT"})
        chart.AddSeries(titel, Qt::red);
    std::vector<std::string> titel;
    for (const platform::TCurveSeries* s : SchussSerien(chart, "1", {&karte}))
        titel.push_back(s->Title());
    EXPECT_EQ(titel, (std::vector<std::string> {"1_P1", "1_U"}));
}

} // namespace
