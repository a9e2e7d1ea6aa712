#include "app/core/uFoMain.h"

#include <QApplication>
#include <QTimer>
#include <gtest/gtest.h>

TEST(FoMain, ShowsTheStationTitleAndClosesCleanly)
{
    prv::TFoMain window;
    EXPECT_EQ(window.objectName(), QStringLiteral("FoMain"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("PRV 450 - Zünderprüfung"));
    EXPECT_GE(window.minimumWidth(), 1024);
    window.show();
    QTimer::singleShot(0, &window, &QWidget::close);
    QTimer::singleShot(0, qApp, &QApplication::quit);
    QApplication::exec();
    EXPECT_FALSE(window.isVisible());
}
