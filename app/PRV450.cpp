// Program start of the test station.
#include <QApplication>

#include "app/core/uFoMain.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PRV 450 - Zünderprüfung"));
    prv::TFoMain mainWindow;
    mainWindow.show();
    return QApplication::exec();
}
