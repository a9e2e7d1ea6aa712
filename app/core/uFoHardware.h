#pragma once
// The device form TFoHardware (global instance FoHardware): the device layer of the test
// station. It owns the serial ports of the ignition device (ZGCom) and the two charge
// amplifiers (LV1Com, LV2Com), the ignition device's reply time-out, the transient recorder
// with its buffers, and all device state; it reads the hardware settings when it is created,
// shows the device traffic in four log panes in debug mode (hidden otherwise), keeps the ports
// open and starts the hardware.
//
// Devices are numbered as their log panes: 1 amplifier "LV 1", 2 amplifier "LV 2", 3 the
// ignition device ("KLD"), 4 the recorder ("Transienten").
//
// Everything runs on the user-interface thread. The ports' receive and error events reach the
// form through the ports' dispatcher (the program installs the Qt one); every pause and
// time-out runs through the device layer's clock (uHardwareUhr), and every wait keeps the
// application's messages flowing, so the receive events of all ports run inside waits.
//
// A port's event thread waits until the form has handled its event: no further characters of
// that port arrive before the handler returns. A handler therefore never lets the
// application's messages run (no pause, no message window): an operator's command or the
// status poll started from inside it would wait for replies that cannot come. Its log lines
// are shown once it has returned, its error texts go to the message window from the waiting
// operation (or right after the event), and a port that failed in it is closed afterwards.
//
// The operations the testing screen and the firing sequence call are the free functions
// below (ZGMessenR, ZGZuenden, LVSetParameter ...); they work on FoHardware.
#include <QTimer>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/uLVProtokoll.h"
#include "app/core/uTransientenrecorder.h"
#include "app/core/uZGProtokoll.h"
#include "lib/CPort.h"

class QPlainTextEdit;
class QCheckBox;

namespace Ui {
class TFoHardware;
}

namespace prv {

// Supervision of one port.
struct TPortUeberwachung {
    bool aktivieren = true; // the device is used (settings key "aktivieren")
    std::int32_t NoConTimeout = 60000; // ms after which an unanswered query closes the port
    bool PortLebt = false; // the device answered since the port was last closed or found silent
    std::uint64_t LetzteAktivitaet = 0; // clock (ms) at the last open, send or receive
};

// The ignition device's reply time-out: running from its start until stopped or elapsed on
// the device layer's clock; the form checks it in every reply wait and from a Qt timer.
struct TZGTimeoutTimer {
    bool Enabled = false;
    std::uint32_t Interval = 1000; // ms
    std::uint64_t Start = 0;
};

class TFoHardware : public QWidget, public TZGProtokoll, public TTransientenrecorder {
    Q_OBJECT
public:
    // Creates the form and its ports and reads the hardware settings (the settings store
    // must be started). Becomes FoHardware when there is none.
    explicit TFoHardware(QWidget* parent = nullptr);
    ~TFoHardware() override;

    Ui::TFoHardware& Form() const { return *FUi; }

    // --- Settings read at creation.
    double MaxImpulsdauer = 13; // Zuendgeraet: longest pulse in ms the testing screen accepts
    std::int32_t MaxSekundenbisZuendung = 20; // Zuendgeraet "MaxSekundenbisZündung": acquisition limit in s
    bool Sampletimesenden = true; // Zuendgeraet: the pulse command carries the record time
    double MaxSteigung_Zuenden = 100; // Zuendgeraet "MaxSteigung_Zünden"
    double MaxSteigung_FTest = 100;
    bool DatensichernbeiProgrammende = true; // Programm
    std::int32_t ZVZ = 2; // Ladungsverstaerker: ms after each character sent; 0 sends a frame at once
    std::int32_t NK_ts = 4; // decimals of TS and SC sent
    std::int32_t NK_sc = 4;
    std::int32_t Resetdelay = 200; // ms, used by the firing sequence
    std::int32_t Startdelay = 500;
    std::int32_t Paramdelay = 700;
    double ZeitOffsetTiefpass = 0; // ms shift of a pressure curve whose amplifier low-pass is on
    // The settings read that the station cannot work with, each as "<section>: <key> <value>
    // <why>" (a negative pause). The station refuses to start with any.
    std::vector<std::string> EinstellungsFehler;

    // --- Ports, amplifiers, supervision, time-out.
    vxlib::TComPort LV1Com {"LV1Com"};
    vxlib::TComPort LV2Com {"LV2Com"};
    vxlib::TComPort ZGCom {"ZGCom"};
    TLVProtokoll LV1, LV2;
    TPortUeberwachung LV1Port, LV2Port, ZGPort;
    TZGTimeoutTimer zgtimeouttimer;

    // Port, supervision and amplifier of a device (1 LV1, 2 LV2, 3 ignition device; LV only 1
    // and 2); raise platform::Exception for another number.
    vxlib::TComPort& ComPort(int device);
    TPortUeberwachung& Port(int device);
    TLVProtokoll& LV(int device);

    // Hardware start: ignition device (version query), amplifiers (set-up and status query),
    // recorder; a device's failure is contained and the start goes on with the next.
    void StartHardware();
    // "Messgeräte-Reset": closes all ports and runs the hardware start again, unless the
    // devices are busy.
    void MessgeraeteReset();
    // Asked before the operator closes or restarts ports (the reset, the Open and Close
    // buttons of the amplifiers, Close of the ignition device, closing the form): true while an
    // operation runs on the devices that would lose its data (a shot being fired, the resistance
    // measured); it has told the operator why. Nothing is refused while it is unset.
    std::function<bool()> GeraeteBelegt;
    // A line in a device's log pane (1..4): only in debug mode, which also shows the form;
    // otherwise the form is hidden and nothing is logged.
    void LogLine(int device, const std::string& text);
    // Opens a closed port of an enabled device; closes an open one whose query has waited
    // longer than its NoConTimeout (the next check reopens it).
    void CheckPort(int device);
    void ClosePort(int device);
    // Checks every port whose device has not answered since it was last closed, or has left
    // its query unanswered for longer than its NoConTimeout.
    void KeepPortsAlive();
    // The port is open and its query (or the ignition device's reply) has waited longer than
    // its NoConTimeout.
    bool Verstummt(int device);
    void ClosePorts();
    // Sends a command frame to a device: Text + CR to an amplifier, Text + ";" to the ignition
    // device (which then awaits its reply). With `abfrage` the frame is an amplifier's status
    // query, open from before its first character goes out.
    void SendCommand(int device, const std::string& text, bool abfrage = false);
    // Starts the ignition device's reply time-out with its interval.
    void ZGTimeoutStarten();
    // Fires the reply time-out when it has elapsed.
    void ZGTimeoutPruefen();
    // Shows the error texts that replies brought while a port's event was being handled, all
    // in one message.
    void FehlermeldungenZeigen();
    // Counts the device errors shown in the message window.
    int FehlermeldungenGezeigt = 0;
    // True while the form handles a receive or error event of a port.
    bool InPortEreignis() const { return FPortEreignis > 0; }

    // --- Event handlers of the form and its components.
    void opencom1Click();
    void opencom2Click();
    void opencom3Click();
    void closecom1Click();
    void closecom2Click();
    void closecom3Click();
    void chDebugmodusClick();
    void LV1ComRxChar(int count);
    void LV2ComRxChar(int count);
    void ZGComRxChar(int count);
    void LV1ComError();
    void LV2ComError();
    void ZGComError();
    void zgtimeouttimerTimer();

    // Ends the application when the recorder's instruments are missing. The owner of the
    // application's start sets it: only it knows whether the event loop runs yet (a quit
    // before the loop would be lost). Nothing happens without it.
    std::function<void()> OnAnwendungBeenden;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    void RecorderLog(const std::string& text) override;
    double Zeitversatz(int kanal) override;
    void FormZeigen(const std::vector<std::string>& gruende) override;
    void PortsSchliessen() override;
    void AnwendungBeenden() override;
    void FormSchliessen() override;

private:
    void LiesEinstellungen();
    // GeraeteBelegt, asked when it is set.
    bool Belegt() const;
    // At the bottom right corner of `platz` (part of the screen's work area), as large as fits
    // there.
    void Platzieren(const QRect& platz);
    void RichtePortEin(vxlib::TComPort& port, const char* name, int device);
    void LVRxChar(int device, int count);
    void PortFehler(int device);
    // A device error in the message window.
    void GeraetefehlerZeigen(const std::string& text);
    static std::size_t PortIndex(int device);
    QPlainTextEdit* Pane(int device) const;
    QCheckBox* PaneSchalter(int device) const;

    std::unique_ptr<Ui::TFoHardware> FUi;
    QTimer FZGTimeoutPoll;
    // The characters of the frame going out to each amplifier, not yet written; a frame sent in
    // the pauses between them writes them first.
    std::array<std::string, 2> FSendeRest;
    void SchreibeZeichenweise(int device, vxlib::TComPort& port);
    bool FPlatziert = false; // the form has been placed on the screen once
    // Counts the port events being handled (see the head of this file).
    struct TPortEreignis {
        explicit TPortEreignis(TFoHardware& form)
            : FForm(form)
        {
            ++FForm.FPortEreignis;
        }
        ~TPortEreignis() { --FForm.FPortEreignis; }
        TPortEreignis(const TPortEreignis&) = delete;
        TPortEreignis& operator=(const TPortEreignis&) = delete;
        TFoHardware& FForm;
    };
    int FPortEreignis = 0;
    std::vector<std::string> FFehlermeldungen; // error texts of replies, not yet shown
    int FOeffnet = 0; // the device whose port CheckPort is opening
    std::string FOeffnenFehler; // why it did not open
};

// The device form of the program (nullptr before it is created).
extern TFoHardware* FoHardware;

// --- Operations of the device layer on FoHardware. All of them return at once (false) when
// there is no device form.

// Waits (10 ms pauses, at least one) while a reply is awaited, no error came and the program
// is not ending.
void WaitZGReply();
// Resistance measurement ("M"). False, with ZGAbbruch set, on a contact fault, a time-out or
// when the program ends; true otherwise, Msg then holding the reply's error text if any. R is
// NaN unless the reply held a resistance.
bool ZGMessenR(double& R, std::string& Msg);
// Firing: the pulse command, then "Z". False, with ZGAbbruch set, when the pulse was not taken
// (error reply or time-out), on a contact fault, when the fire reply did not come, or when the
// program ends. Msg is the fire reply's text ("" after a clean firing); R is NaN unless the
// reply held a resistance.
bool ZGZuenden(std::int32_t Strom_mA, std::int32_t RecordMs, double& R, double RampeZuenden, double RampeFTest,
    double Dauer_ms, std::string& Msg, std::int32_t MinTimeout);
// Version query ("V"); true when the device replied.
bool ZGVersion();
// State query ("S;"): the six switch digits; false without a reply of six digits.
bool ZGGetSchalter(std::int32_t& D0, std::int32_t& Kanal1, std::int32_t& Kanal2, std::int32_t& Kanal3,
    std::int32_t& Kanal4, std::int32_t& Triggerquelle);
// Records the recorder's trigger set-up for the trigger source and sends the switch setting
// twice, 50 ms apart: first with trigger digit "1" for source 0 (else "0"), then with the
// source itself.
void ZGSetSchalter(std::int32_t D0, std::int32_t Kanal1, std::int32_t Kanal2, std::int32_t Kanal3,
    std::int32_t Kanal4, std::int32_t Triggerquelle, double Triggerlevel, double Pretrigger);
// Amplifier 1 or 2: time constant, low-pass, sensitivity and scale.
void LVSetParameter(std::int32_t Device, std::int32_t TC, std::int32_t LP, double TS, double SC);
// Amplifier 1 or 2: "RO1" (operate) or "RO0" (reset).
void LVOperate(std::int32_t Device, bool Operate);
// Amplifier 1 or 2: status query, unless one is open.
void LVStatusAbfrage(std::int32_t Device);
// Amplifier 1 or 2: forgets the TS and SC it reported last, sends the status query and waits
// up to `ms` (on the device layer's clock) until the amplifier has reported both. False when
// they did not come (port closed, no answer, program ending).
bool LVParameterLesen(std::int32_t Device, std::uint32_t ms);
bool ScopesDataReady(bool Use34);

} // namespace prv
