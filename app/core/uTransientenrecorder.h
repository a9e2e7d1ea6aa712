#pragma once
// The transient recorder: two two-channel oscilloscopes, instrument "12" with channel 1
// (pressure P1) and channel 2 (pressure P2), instrument "34" with channel 3 (ignition voltage
// U) and channel 4 (ignition current I), driven through the instrument library, which is
// loaded at run time by the file name in the settings. Here: the channel records and their
// calibration table, the recorder's settings, and the recorder itself: hardware start, channel
// scaling and zero adjust, set-up and arming, waiting for data, reading, and scaling the
// samples into a new shot record.
//
// Scaling of a sample: value = (raw volts - Null) x Maxvalue / ADCSense x ADCGain + ADCOffset.
// Time 0 of a record is its trigger sample: the one that the pre-sample ratio in effect puts
// at the trigger in the record length in effect.
//
// The recorder logs every step in its log pane through RecorderLog; the device form
// (uFoHardware) derives from it and routes the log, the form and the ports.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/uSchuss.h"
#include "platform/sys/DynamicLibrary.h"
#include "sim/instrsim/InstrumentApi.h"

namespace prv {

// One channel record: an entry of the calibration table, or a recorder channel of the coming
// shot.
struct TMesskanal {
    bool Aktiv = false; // channel in use for the coming shot
    std::string Title; // label, at most 20 characters
    double Maxvalue = 0; // physical value at the input's full scale
    double SkalaMax = 0; // upper end of the chart scale
    std::string Einheit; // unit, at most 10 characters
    double Ticks = 0; // chart tick step
    std::string Format; // display format, at most 10 characters
    double ADCSense = 0; // input range in volts, passed to the library as the range
    double ADCGain = 1; // gain correction
    double ADCOffset = 0; // added after scaling, in physical units
    float ADCNull = 0; // zero level of the input in volts
};

// The calibration table, from the settings sections "Transient.E", "Transient.R",
// "Transient.P1", "Transient.P2", "Transient.Strom.MB01".."MB03",
// "Transient.Spannung.MB01".."MB05" and "Transient.Ext1_MB00".."Transient.Ext4_MB03".
class TKalibrierung {
public:
    // Reads every entry (each key with its built-in value as default), then flushes the
    // settings file.
    void Lies();
    // The entry of a section (compared without regard to case); raises platform::Exception for
    // a section the table does not have.
    const TMesskanal& Eintrag(std::string_view sektion) const;
    // The section of a measuring range: prefix + the number with two digits
    // (Sektion("Transient.Strom.MB", 2) = "Transient.Strom.MB02").
    static std::string Sektion(std::string_view praefix, int nummer);
    // The entries read that cannot scale a channel (SkalierFehler), each as
    // "<section>: <why>". The station refuses to start with any.
    const std::vector<std::string>& Fehler() const { return FFehler; }

private:
    std::map<std::string, TMesskanal> FEintraege; // by upper-cased section
    std::vector<std::string> FFehler;
};

// Why a channel record cannot scale its samples ("" when it can): an input range (ADCSense)
// that is not above 0, a scale factor, offset or zero level that is not a finite number, or
// values that would scale a sample beyond single precision (every sample of the shot would
// be infinite). Without `mitMaxvalue` 1 stands for the full-scale value (an external input's
// comes from its full-range text when it fires).
std::string SkalierFehler(const TMesskanal& k, bool mitMaxvalue = true);

// Settings of section "Transientenrecorder".
struct TRecorderEinstellungen {
    std::string Bibliothek = "libinstrument.so"; // file name of the instrument library
    std::int32_t HS3_SN12 = 0; // serial numbers of the instruments
    std::int32_t HS3_SN34 = 0;
    bool useADC12 = true; // instrument required for the recorder to be ready
    bool useADC34 = true;
    double TriggerTimeout12 = 10.0; // s
    double TriggerTimeout34 = -1.0;
    std::int32_t Triggerintern_Wert = 0; // edge kind for trigger source 0
    std::int32_t AnzWertefuerNull1 = 10; // samples averaged for the zero levels
    std::int32_t AnzWertefuerNull2 = 10;
    std::array<bool, 4> KPositiv {true, true, true, true}; // K1Positiv..K4Positiv
    std::array<std::int32_t, 4> Coupling {1, 1, 1, 1}; // CouplingP1, CouplingP2, CouplingV, CouplingA
    std::int64_t Sampletime_ns = 0;
    double Samplerate_Hz = 0;
    std::int32_t MaxAufzeichnungsdauer = 250000;
    std::int32_t Triggerflankeansteigend_ConstWert = 1;
    std::int32_t Triggerflankeabfallend_Wert = 2;

    void Lies();
};

// Why a shot is refused in which neither instrument records.
inline constexpr const char* KeineAufzeichnung
    = "Transientenrecorder: kein Messgerät zeichnet auf (Dauer 0, oder Kanäle 34 bei LV-Trigger)";

// Text of an instrument library status code (empty for codes without one).
std::string LibStatusTextOf(std::int32_t status);

class TTransientenrecorder {
public:
    static constexpr std::int64_t PufferLaenge = 262144; // samples per channel and time axis

    TTransientenrecorder();
    virtual ~TTransientenrecorder();
    TTransientenrecorder(const TTransientenrecorder&) = delete;
    TTransientenrecorder& operator=(const TTransientenrecorder&) = delete;

    // Reads the settings and the calibration table.
    void LiesRecorderEinstellungen();

    // Hardware start: loads the library (once), lists and opens both instruments and decides
    // whether the recorder is ready; ends the program when instruments are missing (unless
    // IdeRunning).
    void InitScopes();
    // Channel scaling of all four channels and, on request, the zero levels of channels 1 and 2
    // measured on instrument 12. When a zero level asked for could not be measured (no data,
    // an unusable sample frequency, a read error), the channel keeps the calibration's and the
    // result says so for the operator; otherwise it is empty.
    std::string Nullabgleich(bool null1, bool null2);
    // Whether instrument 12 or 34 takes part in a shot of dauerNs at the wished interval with
    // the trigger set-up held now: open, an interval wished, a record of at least one sample,
    // and for instrument 34 the external trigger (a channel trigger is instrument 12's).
    bool ZeichnetAuf(int instrument, std::int64_t dauerNs, std::int64_t wunschNs) const;
    // Sets up and arms the instruments for the coming shot. False, and nothing armed, when the
    // recorder is not ready, an instrument refused its set-up or cannot take the whole duration
    // after the trigger, or neither instrument records: the shot must not be fired.
    bool SetupScopes();
    // Both armed instruments report data (instrument 34 only counts with use34).
    bool ScopesDataReady(bool use34);
    // Reads the samples of both instruments into the buffers and builds the time axes. False
    // when a read failed (reported in the message window).
    bool ReadScopes(std::int64_t count12, std::int64_t count34);
    // Once the armed instruments have data: reads and scales them into a new shot, which it
    // hands to the caller, and returns true. False while no data is there, and false, with
    // ZGAbbruch set and the caller's shot kept, when reading failed or when an instrument's
    // trigger time-out ran out (Abbruchgrund says so): whatever it holds then may have been
    // recorded without the firing.
    bool AcquireSchuss(TSchussPtr& schuss);
    // Logs the text of the library's last status.
    void LibStatusText();

    // A library table of the caller's instead of loading the library by its file name (tests).
    void SetzeInstrumentApi(const TInstrumentApi& api);
    const TInstrumentApi* InstrumentApi() const { return FApiGeladen ? &FApi : nullptr; }

    // Channel records of the coming shot and the calibration table.
    TMesskanal Kanal1, Kanal2, Kanal3, Kanal4;
    TMesskanal& Kanal(int n); // 1..4
    TKalibrierung Kalibrierung;
    TRecorderEinstellungen Recorder;

    double Faktor1 = 0, Faktor2 = 0, Faktor3 = 0, Faktor4 = 0;
    double Offset1 = 0, Offset2 = 0, Offset3 = 0, Offset4 = 0;
    float Null1 = 0, Null2 = 0, Null3 = 0, Null4 = 0;
    std::vector<double> Zeit12, Zeit34; // ms, 0 at the trigger sample
    std::vector<float> Daten1, Daten2, Daten3, Daten4; // raw samples in volts
    std::int32_t Intervall12 = 0, Intervall34 = 0; // wanted sample interval in ns; <= 0: not used
    std::int64_t Dauer12 = 0, Dauer34 = 0; // record duration in ns
    double Frequenz12 = 0, Frequenz34 = 0; // sample frequency in Hz
    std::int64_t Laenge12 = 0, Laenge34 = 0; // record length in samples; 0 when not used
    std::int32_t Vorlauf12 = 0, Vorlauf34 = 0; // samples before the trigger sample
    std::int64_t LaengeMax12 = 0, LaengeMax34 = 0;
    std::int32_t TriggerKanal = 0; // 0 channel 1, 1 channel 2, 2 external trigger input
    std::int32_t TriggerFlanke = 0;
    double TriggerLevelBar = 0;
    std::int32_t PretriggerProz = 0;
    double TriggerLevelVolt = 0;
    std::int32_t PretriggerAnteil = 0; // minus the pretrigger share of the record in percent
    bool RecorderBereit = false;
    bool Scharf = false;
    // Why the last set-up or acquisition gave no shot, where the operator must read it; empty
    // otherwise.
    std::string Abbruchgrund;

    TInstrHandle hScope12 = 0, hScope34 = 0;
    bool Scope12Open = false, Scope34Open = false;
    std::uint16_t ExtTriggerIndex = 0;

protected:
    // A line for the recorder's log pane.
    virtual void RecorderLog(const std::string& text) = 0;
    // Time shift of the pressure curve of channel 1 or 2 in ms (the amplifier's low-pass).
    virtual double Zeitversatz(int kanal);
    // The program ends: show the device form (with the lines of the reason, logged before,
    // where the operator reads them), close the ports, end the application, close the form.
    virtual void FormZeigen(const std::vector<std::string>& /*gruende*/) { }
    virtual void PortsSchliessen() { }
    virtual void AnwendungBeenden() { }
    virtual void FormSchliessen() { }

private:
    struct TInstrument;
    TInstrument Instrument12();
    TInstrument Instrument34();
    bool LadeBibliothek();
    void LogGeraet(std::int32_t serienNr);
    bool ArmeInstrument(TInstrument& instrument, std::int64_t intervall);
    // Starts a measurement (one still running is ended first); the reason when the instrument
    // would not start, empty when it did.
    std::string StarteMessung(TInstrHandle h, const std::string& name);
    bool LiesInstrument(TInstrument& instrument, std::int64_t count);
    void SchreibeDump(const std::string& datei, const TInstrument& instrument, std::int64_t count);
    void SkaliereKanaele(TSchuss& schuss, const TInstrument& instrument, std::int64_t laenge);
    // Scale factor, offset and zero level of channel n (1..4).
    struct TSkalierung {
        double& Faktor;
        double& Offset;
        float& Null;
    };
    TSkalierung Skalierung(int n);
    void KanalSkalierung(int n);

    platform::TDynamicLibrary FBibliothek;
    TInstrumentApi FApi;
    bool FApiGeladen = false;
    std::uint16_t FExtTriggerIndex34 = 0;
    std::uint64_t FStartZeit = 0; // the clock before the last measurement was started
    // The clock from which the data of the armed shot may come from an instrument's own
    // time-out trigger, and that time-out's name.
    std::optional<std::uint64_t> FTriggerFrist;
    std::string FTriggerFristText;
};

} // namespace prv
