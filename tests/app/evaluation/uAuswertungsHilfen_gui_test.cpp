// Drops between the evaluation screens' widgets.
#include "app/evaluation/uAuswertungsHilfen.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QWidget>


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

} // namespace
