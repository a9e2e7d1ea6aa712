#include "app/core/uPRVStart.h"

#include <QApplication>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "app/core/uKurvenfunktionen.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "lib/vxlib_fr4.h"

namespace prv {

TPRVStation::TPRVStation() = default;

TPRVStation::~TPRVStation()
{
    // The main window goes first: it leaves the hosted screen and forgets the forms it knew.
    FFoMain.reset();
    FFoPasswortaendern.reset();
    FFoZuendeinrichten.reset();
    DonePasswoerter();
}

void TPRVStation::Start()
{
    InitModules();
    QApplication::setApplicationDisplayName(QString::fromUtf8(PRVApplicationTitle));
    vxlib::ShowStartup();
    CreateForms();
    StartDevices();
    vxlib::CloseStartup();
}

void TPRVStation::InitModules()
{
    InitDMPRVSettings();
    InitKurvenFunktionen();
    InitPasswoerter();
}

void TPRVStation::CreateForms()
{
    vxlib::StartupActivity("Formulare erstellen");
    FFoMain = std::make_unique<TFoMain>();
    vxlib::CreateFr4();
    FFoZuendeinrichten = std::make_unique<TFoZuendeinrichten>();
    FoZuendeinrichten = FFoZuendeinrichten.get();
    FFoPasswortaendern = std::make_unique<TFoPasswortaendern>();
    FoPasswortaendern = FFoPasswortaendern.get();
    BindCommands();
}

void TPRVStation::StartDevices()
{
    vxlib::StartupActivity("Messgeräte werden initialisiert");
}

void TPRVStation::BindCommands()
{
    FFoMain->SetCommand(TMainCommand::Zuendbereich, [] {
        if (FoZuendeinrichten)
            FoZuendeinrichten->exec();
    });
}

} // namespace prv
