// Program start of the test station.
#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <exception>

#include "app/core/uBildschirmfotos.h"
#include "app/core/uDMPRV.h"
#include "app/core/uExportWizard.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uPRVStart.h"
#include "db/sql/QTblQuery.h"
#include "db/ui/QTblEngineDialogs.h"
#include "lib/CPortDispatch.h"
#include "lib/CPortQtDispatch.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_Setup.h"
#include "lib/vxlib_Logging.h"
#include "lib/vxlib_QtApplication.h"
#include "lib/vxlib_QtPrompts.h"
#include "lib/vxlib_QtTimers.h"
#include "platform/sys/Application.h"
#include "platform/ui/QtPromptService.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(prv::PRVApplicationTitle));
    // Waits in code below the windows keep the user interface alive through this hook.
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });

    // Settings, folders and the second-instance check come before any window; a failure has
    // been shown and ends the program.
    vxlib::TStartupParams params = vxlib::CommandLineParams(argc, argv);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        params.ScreenWorkAreaWidth = screen->availableGeometry().width();
        params.ScreenWorkAreaHeight = screen->availableGeometry().height();
    }
    if (!vxlib::VXInit(params)) {
        platform::SetProcessMessagesHook(nullptr);
        return 1;
    }
    vxlib::ApplyHintDuration();
    vxlib::LoadQtTranslations();
    // Serial port events and the debug log's flush timer run on the user-interface thread.
    vxlib::TQtComDispatcher comDispatcher;
    vxlib::SetComDispatcher(&comDispatcher);
    vxlib::SetLogFlushTimerFactory(vxlib::QtLogFlushTimerFactory());
    prv::InstallPasswortEingabe(vxlib::InstallQtPrompts());
    quill::InstallEngineDialogs();
    quill::obRegisterQueryComponent();
    vxlib::InitFormSetup();
    prv::InstallExportWizard();
    prv::OrdnerWahlHook = [](const std::string& caption, const std::string& start) {
        return QFileDialog::getExistingDirectory(
            prv::FoMain.data(), QString::fromStdString(caption), QString::fromStdString(start))
            .toStdString();
    };

    int result = 1;
    {
        prv::TPRVStation station;
        bool started = false;
        try {
            station.Start();
            started = true;
            // Developers' screenshot round (tools/screenshots.sh), once the window is up.
            if (const QString fotos = qEnvironmentVariable("PRV_SCREENSHOTS"); !fotos.isEmpty())
                prv::StarteBildschirmfotos(*station.MainWindow(), prv::FoHardware, fotos.toStdString());
        } catch (const std::exception& e) {
            // A missing or incomplete database, or a form that could not be set up: the
            // operator sees why, and the program ends.
            platform::ReportException(e);
        }
        if (started) {
            station.MainWindow()->Zeigen();
            result = QApplication::exec();
        }
    }
    prv::OrdnerWahlHook = nullptr;

    vxlib::DoneFormSetup();
    vxlib::SetComDispatcher(nullptr);
    vxlib::VXDone();
    platform::SetProcessMessagesHook(nullptr);
    return result;
}
