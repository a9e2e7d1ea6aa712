#pragma once
// Start-up of the station after the library's start (VXInit): the modules read their settings,
// the forms that live for the whole run are created in their fixed order (the main window
// first, so it is the application's main window; the data module right after it; the device
// form before the screens), and the devices start only when every screen and dialog exists.
//
// The object owns what it created and frees it: the main window first, the data module last.
// Screens are created hidden and unparented; none is shown until a command of the main window
// opens it.
#include <memory>

namespace platform {
class TDataSet;
class TDataSource;
} // namespace platform

namespace quill {
class TQuillTable;
} // namespace quill

namespace prv {

enum class TMainCommand;

class TDMPRV;
class TFoHardware;
class TFoMain;
class TFoPasswortaendern;
class TFoZuendeinrichten;
class TFRPruefen;
class TFrAuswertenAuftrag;
class TFrAuswertenfrei;
class TFrAuswertenUSCAR;
class TFrExternDevice;
class TFrStammdaten;
class TFrLadungsverstaerker;
class TFrTransientenrecorder;
class TFrZuendgeraete;
class TFrPruefauftraege;
class TFrKennfelder;
class TFrFormelsammlung;
class TFrPruefplaene;
struct TPruefenDaten;

class TPRVStation {
public:
    TPRVStation();
    ~TPRVStation();
    TPRVStation(const TPRVStation&) = delete;
    TPRVStation& operator=(const TPRVStation&) = delete;

    // The whole start: InitModules, the application title and the splash, CreateForms,
    // StartDevices, the splash closed. The main window is created but not shown.
    void Start();
    // The devices asked the program to end (the recorder's instruments are missing). Asked
    // during the start, before the event loop runs, the program must not show its main window
    // nor run the loop; asked later, the running loop ends with exit code 1.
    bool Beendet() const { return FBeendet; }

    // The modules' own start: the data module's settings, the curve functions of the formula
    // language, the stored passwords.
    static void InitModules();
    // Points the testing screen's data at the data module's tables and its shot store and
    // evaluation.
    static void BindPruefenDaten(TPruefenDaten& p, TDMPRV& dm);
    // Splash "Formulare erstellen"; the forms in their order. Raises the data module's
    // EDatenbankFehler when the database is missing or incomplete, and platform::Exception
    // naming every calibration entry that cannot scale its channel.
    void CreateForms();
    // Splash "Messgeräte werden initialisiert"; the devices start.
    void StartDevices();

    TFoMain* MainWindow() const { return FFoMain.get(); }
    TDMPRV* Daten() const { return FDMPRV.get(); }
    TFoHardware* Hardware() const { return FFoHardware.get(); }
    TFRPruefen* Pruefen() const { return FFRPruefen.get(); }
    TFrAuswertenAuftrag* AuswertungAuftrag() const { return FFrAuswertenAuftrag.get(); }
    TFrAuswertenfrei* AuswertungFrei() const { return FFrAuswertenfrei.get(); }
    TFrAuswertenUSCAR* AuswertungUSCAR() const { return FFrAuswertenUSCAR.get(); }
    TFrLadungsverstaerker* Ladungsverstaerker() const { return FFrLadungsverstaerker.get(); }
    TFrTransientenrecorder* Transientenrecorder() const { return FFrTransientenrecorder.get(); }
    TFrZuendgeraete* Zuendgeraete() const { return FFrZuendgeraete.get(); }
    TFrExternDevice* ExternDevice() const { return FFrExternDevice.get(); }

private:
    void BindCommands();
    void BindStammdaten(
        TMainCommand command, TFrStammdaten& screen, quill::TQuillTable& tabelle, platform::TDataSource& quelle);

    std::unique_ptr<TFoMain> FFoMain;
    std::unique_ptr<TDMPRV> FDMPRV;
    std::unique_ptr<TFoHardware> FFoHardware;
    std::unique_ptr<TFRPruefen> FFRPruefen;
    std::unique_ptr<TFrAuswertenAuftrag> FFrAuswertenAuftrag;
    std::unique_ptr<TFrAuswertenfrei> FFrAuswertenfrei;
    std::unique_ptr<TFrAuswertenUSCAR> FFrAuswertenUSCAR;
    std::unique_ptr<TFrLadungsverstaerker> FFrLadungsverstaerker;
    std::unique_ptr<TFrTransientenrecorder> FFrTransientenrecorder;
    std::unique_ptr<TFrZuendgeraete> FFrZuendgeraete;
    std::unique_ptr<TFrExternDevice> FFrExternDevice;
    std::unique_ptr<TFrPruefauftraege> FFrPruefauftraege;
    std::unique_ptr<TFrKennfelder> FFrKennfelder;
    std::unique_ptr<TFrFormelsammlung> FFrFormelsammlung;
    std::unique_ptr<TFrPruefplaene> FFrPruefplaene;
    std::unique_ptr<TFoZuendeinrichten> FFoZuendeinrichten;
    std::unique_ptr<TFoPasswortaendern> FFoPasswortaendern;
    bool FBeendet = false;
};

// The application's title.
inline constexpr const char* PRVApplicationTitle = "PRV 450 - Zünderprüfung";

} // namespace prv
