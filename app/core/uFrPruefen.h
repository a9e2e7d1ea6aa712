#pragma once
// The testing screen "Messen Auftrag": the operator picks a test order, the screen activates it
// (its device settings are shown, the switch settings go to the ignition device and the
// parameters to the charge amplifiers) and then polls the devices every 500 ms. The resistance
// measurement, the firing sequence, the drawing of a recorded shot with its derived curves and
// characteristic values, and accepting (storing) the shot all run on this screen.
//
// The screen works on the data module's order tables through TPruefenDaten (datasets, data
// sources and the data module's operations), and on the devices through the device form's
// operations (uFoHardware). Everything runs on the user-interface thread; the flags
// SchussLaeuft, MessungLaeuft, AktivierungLaeuft and AuswahlOffen keep the status poll out of
// the firing sequence, a resistance measurement, the activation and an open order list.
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/uDMPRV.h"
#include "app/core/uPRVMainForm.h"
#include "app/core/uSchuss.h"
#include "app/core/uZGProtokoll.h"

namespace platform {
class TDataSet;
class TDataSource;
class TCurveChart;
class TCurveSeries;
} // namespace platform

class QSplitter;
class QString;

namespace Ui {
class TFRPruefen;
}

namespace prv {

class TKalibrierung;

// What the testing screen takes from the data module.
struct TPruefenDaten {
    platform::TDataSet* Auftraege = nullptr; // test orders (PA_auftraege), the screen filters them
    platform::TDataSource* DSPA = nullptr; // source of the order fields and of the details
    platform::TDataSet* Merkmale = nullptr; // the order's characteristics (detail of DSPA)
    platform::TDataSource* DSPa_Merk = nullptr;
    platform::TDataSet* Zuendungen = nullptr; // stored shots (detail of DSPA)
    platform::TDataSet* Messwerte = nullptr; // stored values
    platform::TDataSet* Kennfelder = nullptr; // characteristic maps (Title, Daten)
    // Stores the shot into the order folder and counts it in the order row (count, dates,
    // status) in the same store: false when it was not stored; `inserted` is true for a new
    // row, `abgelehnt` when the operator declined to overwrite a stored shot of that number.
    std::function<bool(const std::string& folder, std::int32_t pakey, const TSchuss& shot, bool overwrite,
        bool& inserted, bool& abgelehnt)>
        StoreSchuss;
    // Evaluates the current order's characteristics on the shot (TDMPRV::EvaluateMerkmale).
    std::function<void(const TSchussPtr& shot, bool& geaendert, TMerkmalAusgabe ausgabe)> EvaluateMerkmale;
    // The new-order dialog: true when an order was created (AktPakey is then its key).
    std::function<bool()> NeuerAuftragAnlegen;
    // Opens the order evaluation for the order ID (after the screen was left).
    std::function<void(const std::string& auftragsID)> AuswertungOeffnen;
};

// --- Texts and checks of the firing sequence.

// A splitter's sizes as kept in a layout file (key: its object name, value: the sizes joined
// by ","); a stored list that does not fit the splitter is ignored.
// The look of the screens' divides: a visible bar.
extern const QString SplitterStil;
// True when sizes were stored for it.
bool LadeSplitter(QSplitter& splitter, const std::string& fileName, const std::string& section);
void SpeichereSplitter(const QSplitter& splitter, const std::string& fileName, const std::string& section);

// The resistance as the fields Rv and Rn show it: three decimals and the ohm sign ("2,500 Ω").
std::string RText(double ohm);
inline constexpr const char* RTextLeer = "-,--- Ω"; // before a measurement
inline constexpr const char* RTextFehler = " ∞ "; // after a failed measurement or firing

// Why a command waits while a shot is being fired.
inline constexpr const char* SchussLaeuftText
    = "Der Schuss läuft noch.<BR>Bitte warten, bis die Daten aufgenommen sind.";
// Why a command waits while the resistance is being measured.
inline constexpr const char* MessungLaeuftText
    = "Die Widerstandsmessung läuft noch.<BR>Bitte warten, bis sie beendet ist.";

// The settings of a shot that are checked before any device is touched.
struct TZuendParameter {
    double TB12_ms = 0; // record durations
    double TB34_ms = 0;
    double Sr12 = 0; // sample intervals in µs
    double Sr34 = 0;
    int Triggerquelle = 0;
    double ZDauer_ms = 0; // pulse duration
    double ZStrom_mA = 0; // firing current
    double RampeFTest = 0; // function-test slope in A/s
    double RampeZuenden = 0; // firing slope in A/µs
    // What the screen's fields take for the current, the pulse duration and the two slopes (in
    // that order); a value outside (or none, NaN) is refused. Without limits for an order
    // without ignition device.
    struct TBereich {
        double Minimum = -std::numeric_limits<double>::infinity();
        double Maximum = std::numeric_limits<double>::infinity();
        int Nachkommastellen = 0;
        std::string Einheit;
    };
    std::array<TBereich, 4> Bereiche {};
};
// The message refusing the settings, empty when they pass.
std::string PruefeZuendParameter(const TZuendParameter& p);
// The message refusing a value outside the range, naming it by `name` (NaN: the value is
// missing); empty when the range takes it. A maximum of TZahlEdit::OhneGrenze is no limit.
std::string BereichsFehler(const std::string& name, double wert, const TZuendParameter::TBereich& b);

// The current range (1 to 3) for the firing current: the smallest whose scale reaches it,
// else range 3.
int StromBereich(double zstrom_mA, const TKalibrierung& kalibrierung);

// The shot number typed into the field: 1 to 9999, nothing otherwise.
std::optional<std::int32_t> LiesSchussNr(std::string_view text);
// How long the firing sequence waits for an amplifier to report its settings, in ms.
inline constexpr std::uint32_t LVAntwortZeit = 1000;
// The longest shot ID the shot table stores.
inline constexpr std::size_t KennungLaenge = 20;
// Why the shot table cannot store the ID (longer than its field, or characters without a
// Windows-1252 form): the message for the operator, empty when it can.
std::string KennungFehler(std::string_view kennung);

class TFRPruefen : public TPRVFrame {
    Q_OBJECT
public:
    explicit TFRPruefen(QWidget* parent = nullptr);
    ~TFRPruefen() override;

    Ui::TFRPruefen& Form() const { return *FUi; }
    void SetDaten(const TPruefenDaten& daten);
    const TPruefenDaten& Daten() const { return FDaten; }

    // Enters the screen (hosted under "Messen Auftrag") and activates the current order when
    // AktPakey names one.
    void Anzeigen();
    void Verlassen() override;
    // The order named by AktPakey comes back as when it was picked.
    void Wiederanzeigen() override;
    // The order's fields typed on the screen are stored before it is left.
    bool VerlassenVorbereiten() override;
    // While a shot is being fired or the resistance measured, the screen is not left, nor are
    // the devices taken from it: the operator is told that what he asked for waits until the
    // shot is recorded or the measurement done, and the answer is true.
    bool MussBleiben() override;

    // Selects and activates the order; an empty or unknown ID leaves the screen without order.
    void AuftragWaehlen(const std::string& id);
    // Activates the order under the cursor of the order table.
    void ActivateAuftrag();
    // The 500 ms status poll.
    void TimerTimer();
    // When a recorded shot has not been accepted: asks whether it may be discarded.
    bool ConfirmDiscardSchuss();

    // One resistance measurement into Rv (before firing) or Rn; false when the device did not
    // measure (no connection, no reply, an error or fault reply: its text into `fehler`).
    bool MessenR(std::string* fehler = nullptr);
    // The recorder's interval for each duration; a larger one is put into the field with a
    // note, and the result is false. False too, with the reason in `fehler`, when a record
    // would end before its duration after the trigger even so, or when neither instrument
    // records.
    bool CheckDauerSamplerate(std::string& fehler);
    // The firing sequence ("&zünden" and "auf&zeichnen").
    void zuendenBtnClick();
    // Draws the shot with its derived curves and evaluates the order's characteristics on it.
    void DrawSchuss(TSchuss& schuss);
    // Stores the shot on screen ("&übernehmen").
    void AcceptSchuss();
    void auswertenBtnClick();
    void NeuerAuftragBtnClick();
    void RMessenBtnClick();
    // Removes the curves of earlier shots (the pressure charts keep their limit lines).
    void RemoveCurves();
    void ClearLimitLines();
    // Loads the named characteristic map into the limit lines of both pressure charts.
    void editKennfeldChange();
    void PickSetupSelectionChange();

    // --- Screen state.
    bool FrameAktiv = false;
    bool AktivierungLaeuft = false;
    bool SchussLaeuft = false;
    bool MessungLaeuft = false; // a resistance measurement waits for its reply
    bool AuswahlOffen = false;
    bool MemoGeaendert = false;
    bool LV1Aktiv = false;
    bool LV2Aktiv = false;
    bool ZGAktiv = false;
    std::string LV1MU;
    std::string LV2MU;
    bool RvorModus = true;
    double RVorher = KeinWiderstand; // ohms; NaN when not measured
    double RNachher = KeinWiderstand; // NaN when not measured, +infinity after a failed firing
    bool Gezuendet = false;
    double Schusszeit = 0;
    TSchussPtr PruefSchuss;
    std::string AchsenSetup;
    QTimer Timer;

    // The six charts: pressure 1 and 2, voltage, current, resistance, energy.
    enum TChartNr { ChDruck1, ChDruck2, ChSpannung, ChStrom, ChWiderstand, ChEnergie, ChartAnzahl };
    platform::TCurveChart& Chart(TChartNr nr) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Gives the operating groups below the charts the height they need at the screen's width.
    void PasseBedienHoeheAn();
    bool FBedienHoeheFest = false; // the operator has set the divide (or it was stored)
    void ResetState();
    // Shows why the firing sequence stopped, or what the operator must know of the shot it
    // recorded (empty: nothing); it stays until the next action.
    void SetAbbruch(const std::string& text);
    std::string ZGFehlerText(const std::string& msg) const;
    // Reads back amplifier n's settings: the reason to refuse the shot, or "" when they are the
    // order's.
    std::string PruefeLVSkalierung(int n);
    void SetRvorModus(bool vorher);
    // A firing or a resistance measurement waits for the ignition device.
    bool GeraetBeschaeftigt() const;
    // The order list and "Neuer Auftrag", closed while the ignition device works.
    void AuftragsWahlFrei(bool frei);
    // A recorded shot waits to be stored ("&übernehmen" enabled).
    bool SchussWartet() const;
    // The order's switch settings to the ignition device (none while a pick of them names no
    // entry), its parameters to amplifier n.
    void SendeSchalter();
    // An order pick that names no entry of the screen's pick: the sources of the four channels
    // and the trigger, which go to the ignition device as digits of its switch command, and, when
    // `mitSpannung`, the voltage range that scales channel 3 when the ignition device records it.
    // The message names the pick and the value; empty when every pick names an entry.
    std::string AuswahlFehler(bool mitSpannung) const;
    // Why the shot cannot be recorded with the settings the screen shows: an order pick naming
    // no entry, a record duration its field does not take, a negative pretrigger, or a value
    // the field shows as 0 where the order's is not 0. Empty when nothing stands against it.
    std::string EinstellungsFehler() const;
    void SendeLVParameter(int n);
    // Whether device n (1, 2 amplifiers, 3 ignition device) answers again after a poll found it
    // without answer.
    bool GeraetZurueck(int device, bool antwortet);
    std::array<bool, 3> FGeraetWeg {};
    void ZeigeR(double ohm, bool ok, bool vorher);
    void SetMemo(const std::string& text);
    void SetGroupColor(QWidget* group, const QColor& color);
    void SetParentColor(QWidget* group);
    void FillAuftragsliste();
    // The order list shows the active order (empty without one).
    void ZeigeAktivenAuftrag();
    // What stands in the order's fields (Object, Pruef_TL, Temp, the memo, "ID eingeben") goes
    // into the order row, and the row is stored; false when it could not be (the reason shown),
    // the typed values then staying to be mended.
    bool AuftragSpeichern();
    bool FAuftragWahl = false; // an order is being chosen (AuftragWaehlen runs)
    // The shot and value tables of the order picked.
    void OeffneSchussTabellen();
    void StelleKanaeleEin(double zstrom_mA, std::string& unplausibel);
    void StelleExternEin(int n, std::string& unplausibel);
    void ZeigeMerkmalWerte(bool werte);
    // The shot read is shown, with the device values it was fired with.
    void SchussAufgenommen(const TZuendParameter& p);
    std::string AuftragsText(const char* field) const;
    bool AuftragsFlag(const char* field) const;
    double AuftragsZahl(const char* field) const;
    std::int32_t AuftragsGanzzahl(const char* field) const;

    std::unique_ptr<Ui::TFRPruefen> FUi;
    QPointer<QWidget> FAuswahlListe; // the order list's drop-down window
    TPruefenDaten FDaten;
    std::array<platform::TCurveChart*, ChartAnzahl> FCharts {};
    // Limit lines of the pressure charts: OT1, UT1, OT2, UT2.
    std::array<platform::TCurveSeries*, 4> FGrenzen {};
};

extern QPointer<TFRPruefen> FRPruefen;

} // namespace prv
