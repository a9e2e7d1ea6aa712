/*
 * Runs the start-up splash and hourglass from shared module state. InitStartupModule reads the
 * setting once, and ShowStartup, StartupActivity and CloseStartup each call it first, so the
 * setting is in place whichever runs first. The splash is one frameless window held by a QPointer,
 * which becomes null once the window is deleted, so the next call builds a new one. With the
 * splash off, the calls only switch the cursor.
 */
#include "lib/VXLIB_Startup_Korvelin.h"

#include "lib/VXLIB_ABOUT_Korvelin.h"
#include "lib/VXLIB_Ani.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/QtText.h"
#include "ui_VXLIB_Startup_Korvelin.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

namespace vxlib {

using platform::ToQString;

namespace {

bool ModuleRead = false;
bool SplashOff = true;
std::string ActivityText;
QPointer<TFoStartupKorvelin> Splash;

// Reuses an existing window but always clears the activity text, so a StartupActivity that has to
// open the splash shows an empty line.
void OpenSplash()
{
    if (Splash == nullptr)
        Splash = new TFoStartupKorvelin();
    Ui::TFoStartupKorvelin& form = Splash->Form();
    ActivityText.clear();
    form.ActivityLabel->clear();
    const std::string name = !ProjectName.empty() ? ProjectName : ProductName;
    form.Programmlabel->setText(ToQString(name + "\n" + BuildInfo));
    form.KundenLabel->setText(ToQString(CustomerInfo));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = Splash->frameGeometry();
        frame.moveCenter(screen->geometry().center());
        Splash->move(frame.topLeft());
    }
    Splash->show();
    Splash->repaint();
    Splash->raise();
    // Lets the window paint before start-up work keeps the event loop busy.
    QCoreApplication::processEvents();
}

} // namespace

TFoStartupKorvelin::TFoStartupKorvelin(QWidget* parent)
    : QFrame(parent, Qt::Window | Qt::FramelessWindowHint)
    , FUi(std::make_unique<Ui::TFoStartupKorvelin>())
{
    FUi->setupUi(this);
    resize(318, 251);
    QPixmap logo(300, 82);
    logo.fill(Qt::white);
    FUi->WebImage->setPixmap(logo);
    for (QLabel* label : {FUi->Programmlabel, FUi->ActivityLabel, FUi->KundenLabel})
        MakeLinkLabel(label, OpenHomepage, true);
    MakeLinkLabel(FUi->WebImage, OpenHomepage, false);
}

TFoStartupKorvelin::~TFoStartupKorvelin() = default;

void InitStartupModule()
{
    if (ModuleRead)
        return;
    ModuleRead = true;
    // Until this runs, SplashOff stays true, so no splash is shown.
    SplashOff = !IniReadBool("Programm", "Showbootlogo", false);
}

void DoneStartupModule()
{
    ModuleRead = false;
    ActivityText.clear();
    delete Splash.data();
}

void ShowStartup()
{
    InitStartupModule();
    SetScreenCursor(crHourGlass);
    if (SplashOff)
        return;
    OpenSplash();
}

void StartupActivity(std::string_view text)
{
    InitStartupModule();
    if (SplashOff)
        return;
    ActivityText = text;
    SetScreenCursor(crHourGlass);
    // A window that was hidden or deleted is opened again rather than updated.
    if (Splash == nullptr || !Splash->isVisible()) {
        OpenSplash();
        return;
    }
    Splash->Form().ActivityLabel->setText(ToQString(ActivityText));
    QCoreApplication::processEvents();
}

void CloseStartup()
{
    InitStartupModule();
    SetScreenCursor(crDefault);
    if (SplashOff)
        return;
    // Deleting a null pointer does nothing, and the QPointer then reads nullptr for StartupForm.
    delete Splash.data();
}

TFoStartupKorvelin* StartupForm()
{
    return Splash;
}

} // namespace vxlib
