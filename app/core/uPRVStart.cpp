#include "app/core/uPRVStart.h"

#include <QApplication>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenUSCAR.h"
#include "app/evaluation/uFrAuswertenfrei.h"
#include "app/evaluation/uFrFormelsammlung.h"
#include "app/evaluation/uFrKennfelder.h"
#include "app/evaluation/uFrPruefplaene.h"
#include "lib/VXLIB_INI.h"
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
    FFrAuswertenAuftrag.reset();
    FFrAuswertenUSCAR.reset();
    FFrAuswertenfrei.reset();
    FFrPruefplaene.reset();
    FFrFormelsammlung.reset();
    FFrKennfelder.reset();
    FFRPruefen.reset();
    FFoHardware.reset();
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
    FFoHardware = std::make_unique<TFoHardware>();
    FFRPruefen = std::make_unique<TFRPruefen>();
    FFrAuswertenAuftrag = std::make_unique<TFrAuswertenAuftrag>();
    FFrAuswertenfrei = std::make_unique<TFrAuswertenfrei>();
    FFrAuswertenUSCAR = std::make_unique<TFrAuswertenUSCAR>();
    FFrKennfelder = std::make_unique<TFrKennfelder>();
    FFrFormelsammlung = std::make_unique<TFrFormelsammlung>();
    FFrPruefplaene = std::make_unique<TFrPruefplaene>();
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
    FFoHardware->StartHardware();
}

void TPRVStation::BindCommands()
{
    // The testing screen answers whether an unaccepted shot may be discarded, at the exit and
    // at every close of the window; on close the ports are closed.
    FFoMain->ConfirmDiscardSchuss = [this] { return FFRPruefen->ConfirmDiscardSchuss(); };
    FFoMain->OnClose = [this] { FFoHardware->ClosePorts(); };
    FFoMain->AfterEinstellungen = [this] { FFoHardware->setVisible(vxlib::DebugMode); };
    FFoMain->SetCommand(TMainCommand::MessgeraeteReset, [this] {
        FFoHardware->ClosePorts();
        FFoHardware->StartHardware();
    });
    // The testing screen's "auswerten" opens the order evaluation, which asks whether to print
    // when the settings say so.
    TPruefenDaten daten = FFRPruefen->Daten();
    daten.AuswertungOeffnen = [this](const std::string& auftragsID) {
        FFrAuswertenAuftrag->Anzeigen(auftragsID, Druckenfrage_stellen);
    };
    FFRPruefen->SetDaten(daten);
    FFoMain->SetCommand(
        TMainCommand::AuswertenFrei, [this] { FFrAuswertenfrei->Anzeigen(); }, FFrAuswertenfrei.get());
    FFoMain->SetCommand(
        TMainCommand::AuswertenUSCAR, [this] { FFrAuswertenUSCAR->Anzeigen(); }, FFrAuswertenUSCAR.get());
    // Planning screens: characteristic maps, formula collection, test plans. They work on the
    // station's data module as it is when they open.
    FFoMain->SetCommand(TMainCommand::Kennfelder, [this] {
        if (DMPRV != nullptr) {
            FFrKennfelder->SetDaten(*DMPRV);
            FFrKennfelder->Anzeigen();
        }
    }, FFrKennfelder.get());
    FFoMain->SetCommand(TMainCommand::Formelsammlung, [this] {
        if (DMPRV != nullptr) {
            FFrFormelsammlung->SetDaten(*DMPRV);
            FFrFormelsammlung->Anzeigen();
        }
    }, FFrFormelsammlung.get());
    FFoMain->SetCommand(TMainCommand::Pruefplaene, [this] {
        if (DMPRV != nullptr) {
            FFrPruefplaene->SetDaten(*DMPRV);
            FFrPruefplaene->Anzeigen();
        }
    }, FFrPruefplaene.get());
    FFoMain->SetCommand(TMainCommand::Zuendbereich, [] {
        if (FoZuendeinrichten)
            FoZuendeinrichten->exec();
    });
}

} // namespace prv
