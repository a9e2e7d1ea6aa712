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
#include "lib/vxlib_msg.h"
#include "platform/sys/Application.h"
#include "platform/ui/QtApplication.h"
#include "platform/ui/QtPromptService.h"

namespace {

// Everything between the library's start-up and the end of the message loop; returns the
// program's exit code.
int RunStation(
    int argc, char** argv, platform::TQtPromptService& prompts, vxlib::TQtComDispatcher& comDispatcher)
{
    // Settings, folders and the second-instance check come before any window; a failure has
    // been shown and ends the program.
    vxlib::TStartupParams params = vxlib::CommandLineParams(argc, argv);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        params.ScreenWorkAreaWidth = screen->availableGeometry().width();
        params.ScreenWorkAreaHeight = screen->availableGeometry().height();
    }
    // The debug log's flush timer runs on the user-interface thread, also for a line the
    // start-up logs.
    vxlib::SetLogFlushTimerFactory(vxlib::QtLogFlushTimerFactory());
    if (!vxlib::VXInit(params))
        return 1;
    vxlib::ApplyHintDuration();
    vxlib::LoadQtTranslations();
    vxlib::InitMessageSettings();
    // Serial port events run on the user-interface thread.
    vxlib::SetComDispatcher(&comDispatcher);
    prv::InstallPasswortEingabe(prompts);
    quill::InstallEngineDialogs();
    quill::obRegisterQueryComponent();
    vxlib::InitFormSetup();
    prv::InstallExportWizard();
    prv::OrdnerWahlHook = [](const std::string& caption, const std::string& start) {
        return QFileDialog::getExistingDirectory(
            prv::FoMain.data(), QString::fromStdString(caption), QString::fromStdString(start))
            .toStdString();
    };

    prv::TPRVStation station;
    try {
        station.Start();
        // The devices ended the program during the start: their message has been shown, and
        // no main window comes over it.
        if (station.Beendet())
            return 1;
        // Developers' screenshot round (tools/screenshots.sh), once the window is up.
        if (const QString fotos = qEnvironmentVariable("PRV_SCREENSHOTS"); !fotos.isEmpty())
            prv::StarteBildschirmfotos(*station.MainWindow(), prv::FoHardware, fotos.toStdString());
    } catch (const std::exception& e) {
        // A missing or incomplete database, or a form that could not be set up: the operator
        // sees why, and the program ends.
        platform::ReportException(e);
        return 1;
    }
    station.MainWindow()->Zeigen();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    // An exception that reaches the event loop from a control's handler is shown to the
    // operator and ends only that event.
    platform::TQtApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(prv::PRVApplicationTitle));
    // Waits in code below the windows keep the user interface alive through this hook.
    platform::SetProcessMessagesHook([] { QCoreApplication::processEvents(); });
    // Every message from here on, those of the start-up before any window included, reaches
    // the operator as a dialog.
    platform::TQtPromptService& prompts = vxlib::InstallQtPrompts();
    vxlib::InstallDialogEcho();

    vxlib::TQtComDispatcher comDispatcher;
    int result = 1;
    try {
        result = RunStation(argc, argv, prompts, comDispatcher);
    } catch (const std::exception& e) {
        // Whatever start-up did not foresee ends the program after a message, never silently.
        platform::ReportException(e);
    } catch (...) {
        platform::MessageDlg("Unerwarteter Fehler beim Programmstart", platform::mtError, platform::mbOK);
    }
    prv::OrdnerWahlHook = nullptr;

    vxlib::DoneFormSetup();
    vxlib::SetComDispatcher(nullptr);
    vxlib::VXDone();
    platform::SetProcessMessagesHook(nullptr);
    return result;
}
