// Program start of the test station.
#include <QApplication>

#include "app/core/uExportWizard.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uPRVStart.h"
#include "db/ui/QTblEngineDialogs.h"
#include "lib/CPortDispatch.h"
#include "lib/CPortQtDispatch.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_Setup.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_QtPrompts.h"
#include "lib/vxlib_QtTimers.h"
#include "platform/sys/Application.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(prv::PRVApplicationTitle));
    // Waits in code below the windows keep the user interface alive through this hook.
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });

    // Settings, folders and the second-instance check come before any window; a failure has
    // been shown and ends the program.
    if (!vxlib::VXInit(vxlib::CommandLineParams(argc, argv))) {
        platform::SetProcessMessagesHook(nullptr);
        return 1;
    }
    // Serial port events and the debug log's flush timer run on the user-interface thread.
    vxlib::TQtComDispatcher comDispatcher;
    vxlib::SetComDispatcher(&comDispatcher);
    vxlib::SetLogFlushTimerFactory(vxlib::QtLogFlushTimerFactory());
    prv::InstallPasswortEingabe(vxlib::InstallQtPrompts());
    quill::InstallEngineDialogs();
    vxlib::InitFormSetup();
    prv::InstallExportWizard();

    int result;
    {
        prv::TPRVStation station;
        station.Start();
        station.MainWindow()->showMaximized();
        result = QApplication::exec();
    }

    vxlib::DoneFormSetup();
    vxlib::SetComDispatcher(nullptr);
    vxlib::VXDone();
    platform::SetProcessMessagesHook(nullptr);
    return result;
}
