#include "app/core/uPRVStart.h"

#include <QApplication>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFoHardware.h"
#include "app/core/uFoMain.h"
#include "app/core/uFoPasswortaendern.h"
#include "app/core/uFoZuendeinrichten.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uFrStammdaten.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenUSCAR.h"
#include "app/evaluation/uFrAuswertenfrei.h"
#include "app/evaluation/uFoArchivierung.h"
#include "app/evaluation/uFoEinstellungen.h"
#include "app/evaluation/uFoNeuerAuftrag.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "app/evaluation/uFrFormelsammlung.h"
#include "app/evaluation/uFrKennfelder.h"
#include "app/evaluation/uFrPruefplaene.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_Startup_Korvelin.h"
#include "lib/vxlib_fr4.h"
#include "platform/rtl/Exceptions.h"

namespace prv {

TPRVStation::TPRVStation() = default;

TPRVStation::~TPRVStation()
{
    // The main window goes first: it gives back every screen that stands in its panel (the
    // screens are freed here, once) and forgets the forms it knew. The data module goes last,
    // after every screen that used it.
    FFoMain.reset();
    AuswertungsAufrufe = {};
    FFoPasswortaendern.reset();
    FFoZuendeinrichten.reset();
    FFrExternDevice.reset();
    FFrZuendgeraete.reset();
    FFrTransientenrecorder.reset();
    FFrLadungsverstaerker.reset();
    FFrAuswertenAuftrag.reset();
    FFrAuswertenUSCAR.reset();
    FFrAuswertenfrei.reset();
    FFrPruefplaene.reset();
    FFrFormelsammlung.reset();
    FFrKennfelder.reset();
    FFRPruefen.reset();
    FFrPruefauftraege.reset();
    FFoHardware.reset();
    FDMPRV.reset();
    DonePasswoerter();
}

void TPRVStation::Start()
{
    InitModules();
    QApplication::setApplicationDisplayName(QString::fromUtf8(PRVApplicationTitle));
    vxlib::ShowStartup();
    try {
        CreateForms();
        StartDevices();
    } catch (...) {
        vxlib::CloseStartup();
        throw;
    }
    vxlib::CloseStartup();
}

void TPRVStation::InitModules()
{
    InitDMPRVSettings();
    InitKurvenFunktionen();
    InitPasswoerter();
}

void TPRVStation::BindPruefenDaten(TPruefenDaten& p, TDMPRV& dm)
{
    p.Auftraege = &dm.PA_;
    p.DSPA = &dm.DSPA;
    p.Merkmale = &dm.PaMerk_;
    p.DSPa_Merk = &dm.DSPa_Merk;
    p.Zuendungen = &dm.PA_Zuendungen;
    p.Messwerte = &dm.PA_Messwerte;
    p.Kennfelder = &dm.KF;
    p.StoreSchuss = [&dm](const std::string& ordner, std::int32_t pakey, const TSchuss& shot, bool overwrite,
                        bool& inserted, bool& abgelehnt) {
        return dm.StoreSchuss(ordner, pakey, shot, overwrite, inserted, &abgelehnt, true);
    };
    p.EvaluateMerkmale = [&dm](const TSchussPtr& shot, bool& geaendert, TMerkmalAusgabe ausgabe) {
        dm.EvaluateMerkmale(shot, geaendert, ausgabe);
    };
}

void TPRVStation::CreateForms()
{
    vxlib::StartupActivity("Formulare erstellen");
    FFoMain = std::make_unique<TFoMain>();
    FDMPRV = std::make_unique<TDMPRV>();
    FFoHardware = std::make_unique<TFoHardware>();
    // A calibration that cannot scale its channel would give shots whose samples are no
    // numbers: the station does not start with one.
    // Nor with a pause that would wait for weeks.
    const auto ablehnen = [](const char* titel, const std::vector<std::string>& fehler) {
        if (fehler.empty())
            return;
        std::string text = titel;
        for (const std::string& f : fehler)
            text += "<BR>" + f;
        throw platform::Exception(text);
    };
    ablehnen("Unzulässige Kalibrierung in den Einstellungen:", FFoHardware->Kalibrierung.Fehler());
    ablehnen("Unzulässige Einstellungen:", FFoHardware->EinstellungsFehler);
    FFRPruefen = std::make_unique<TFRPruefen>();
    FFrAuswertenAuftrag = std::make_unique<TFrAuswertenAuftrag>();
    FFrAuswertenfrei = std::make_unique<TFrAuswertenfrei>();
    FFrAuswertenUSCAR = std::make_unique<TFrAuswertenUSCAR>();
    FFrLadungsverstaerker = std::make_unique<TFrLadungsverstaerker>();
    FFrTransientenrecorder = std::make_unique<TFrTransientenrecorder>();
    FFrZuendgeraete = std::make_unique<TFrZuendgeraete>();
    FFrExternDevice = std::make_unique<TFrExternDevice>();
    FFrPruefauftraege = std::make_unique<TFrPruefauftraege>();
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
    TDMPRV& dm = *FDMPRV;

    // The end the devices ask for: a loop that runs ends; one that has not started yet would
    // drop the request, so the flag keeps it from starting.
    FFoHardware->OnAnwendungBeenden = [this] {
        FBeendet = true;
        QCoreApplication::exit(1);
    };
    // The testing screen answers whether an unaccepted shot may be discarded, at the exit and
    // at every close of the window; on close the ports are closed and, when the settings ask
    // for it, the data are backed up.
    FFoMain->ConfirmDiscardSchuss = [this] { return FFRPruefen->ConfirmDiscardSchuss(); };
    FFoMain->OnClose = [this, &dm] {
        FFoHardware->ClosePorts();
        if (FFoHardware->DatensichernbeiProgrammende)
            dm.Datensicherung(true);
    };
    FFoMain->OnBeenden = [&dm] { dm.DeleteFreiData("", ""); };
    // The event loop runs until the main window closes, also while another window is still up
    // (a message that stays, the device form in debug mode).
    QObject::connect(FFoMain.get(), &TFoMain::Geschlossen, qApp, [] { QCoreApplication::exit(0); });
    FFoMain->SetCommand(TMainCommand::Datensicherung, [&dm] { dm.Datensicherung(); });
    FFoMain->SetCommand(TMainCommand::DBCheckPack, [&dm] { dm.DBCheckAndPack(); });
    FFoMain->AfterEinstellungen = [this] { FFoHardware->setVisible(vxlib::DebugMode); };
    FFoMain->SetCommand(TMainCommand::MessgeraeteReset, [this] { FFoHardware->MessgeraeteReset(); });
    // The ports stay with a shot being fired until it is recorded.
    FFoHardware->GeraeteBelegt = [this] { return FFRPruefen->MussBleiben(); };
    // The testing screen's "auswerten" opens the order evaluation, which asks whether to print
    // when the settings say so.
    TPruefenDaten daten = FFRPruefen->Daten();
    // A screen entered from another one is refused, like a command, while the main window
    // runs an operation, and holds off the window's commands while it is entered.
    daten.AuswertungOeffnen = [this](const std::string& auftragsID) {
        MainAusfuehren([&] { FFrAuswertenAuftrag->Anzeigen(auftragsID, Druckenfrage_stellen); });
    };
    FFRPruefen->SetDaten(daten);
    FFoMain->SetCommand(
        TMainCommand::AuswertenFrei, [this] { FFrAuswertenfrei->Anzeigen(); }, FFrAuswertenfrei.get());
    FFoMain->SetCommand(
        TMainCommand::AuswertenUSCAR, [this] { FFrAuswertenUSCAR->Anzeigen(); }, FFrAuswertenUSCAR.get());
    // The order list and the order data form hand the chosen order to the evaluation.
    AuswertungsAufrufe.Auftrag = [this](const std::string& auftragsID) {
        MainAusfuehren([&] { FFrAuswertenAuftrag->Anzeigen(auftragsID, false); });
    };
    AuswertungsAufrufe.USCAR = [this](const std::string& auftragsID) {
        MainAusfuehren([&] { FFrAuswertenUSCAR->Anzeigen(auftragsID); });
    };
    AuswertungsAufrufe.Frei = [this](const std::string& auftragsID) {
        MainAusfuehren([&] { FFrAuswertenfrei->Anzeigen(auftragsID); });
    };
    // New orders are made in the new-order dialog, from the testing screen too.
    TPruefenDaten pruefen = FFRPruefen->Daten();
    pruefen.NeuerAuftragAnlegen = [] { return NeuerAuftragAnlegen(); };
    FFRPruefen->SetDaten(pruefen);
    FFoMain->SetCommand(
        TMainCommand::Pruefauftraege,
        [this] {
            if (DMPRV != nullptr)
                FFrPruefauftraege->Anzeigen();
        },
        FFrPruefauftraege.get());
    FFoMain->SetCommand(TMainCommand::Archivierung, [] { ArchivierungZeigen(); });
    FFoMain->SetCommand(TMainCommand::Einstellungen, [this] {
        TFoSetupKLD dialog(FFoMain.get());
        dialog.exec();
    });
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

    // Testing screen.
    {
        TPruefenDaten p = FFRPruefen->Daten();
        BindPruefenDaten(p, dm);
        FFRPruefen->SetDaten(p);
        FFoMain->SetCommand(TMainCommand::Messen, [this] { FFRPruefen->Anzeigen(); }, FFRPruefen.get());
    }

    // Device master data.
    BindStammdaten(TMainCommand::Ladungsverstaerker, *FFrLadungsverstaerker, dm.LV, dm.dslv);
    BindStammdaten(TMainCommand::Transientenrecorder, *FFrTransientenrecorder, dm.TR, dm.dstr);
    BindStammdaten(TMainCommand::Zuendgeraet, *FFrZuendgeraete, dm.ZG, dm.dszg);
    BindStammdaten(TMainCommand::ExterneQuelle, *FFrExternDevice, dm.EX, dm.dsex);
}

void TPRVStation::BindStammdaten(
    TMainCommand command, TFrStammdaten& screen, quill::TQuillTable& tabelle, platform::TDataSource& quelle)
{
    screen.SetDaten({&tabelle, &quelle, &TDMPRV::ConfirmPostOrCancel,
        [&tabelle](const std::string& titel) { return TDMPRV::TitelAnzahl(tabelle, titel); }});
    FFoMain->SetCommand(command, [&screen] { screen.Anzeigen(); }, &screen);
}

} // namespace prv
