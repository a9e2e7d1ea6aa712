// Program start of the test station.
#include <QApplication>

#include "app/core/uFoMain.h"
#include "platform/sys/Application.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("PRV 450 - Zünderprüfung"));
    // Waits in code below the windows keep the user interface alive through this hook.
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    int result;
    {
        prv::TFoMain mainWindow;
        mainWindow.show();
        result = QApplication::exec();
    }
    platform::SetProcessMessagesHook(nullptr);
    return result;
}
