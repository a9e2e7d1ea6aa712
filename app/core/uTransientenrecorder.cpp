/*
 * Drives two two-channel instruments, called 12 and 34, through a loaded instrument API to record
 * one firing. TKalibrierung and TRecorderEinstellungen read the calibration and recorder settings.
 * InitScopes loads the library and opens the instruments, and Nullabgleich measures the zero
 * levels of channels 1 and 2. SetupScopes arms the instruments, and AcquireSchuss polls for data,
 * reads it and scales it into a new TSchuss. TInstrument bundles references to one instrument's
 * handle, timing, buffers and channels, so ArmeInstrument, LiesInstrument, SchreibeDump and
 * SkaliereKanaele serve both instruments with one body. Scharf, Abbruchgrund, FTriggerFrist and
 * Laenge12/Laenge34 carry state from SetupScopes to AcquireSchuss, and SetupScopes needs
 * RecorderBereit, which InitScopes sets.
 */
#include "app/core/uTransientenrecorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/core/uHardwareUhr.h"
#include "app/core/uSampleInterval.h"
#include "app/core/uZGProtokoll.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"
#include "platform/sys/Application.h"
#include "platform/sys/Paths.h"

namespace prv {

namespace {

// Samples of the zero adjust: counts outside 0 .. the buffer length read as 10.
std::int32_t NullAnzahl(std::int32_t anzahl)
{
    // A count of 0 stays 0, and Nullabgleich then skips that channel's zero adjust. -1 or a count
    // above PufferLaenge becomes 10.
    return anzahl < 0 || anzahl > TTransientenrecorder::PufferLaenge ? 10 : anzahl;
}

std::string VersionText(std::uint64_t version)
{
    return std::to_string(version >> 48) + "." + std::to_string((version >> 32) & 0xFFFF) + "."
        + std::to_string((version >> 16) & 0xFFFF) + "." + std::to_string(version & 0xFFFF);
}

// One settings section with the channel values that stand whenever the section or a key is
// missing. The flags say which groups of keys Lies reads for it.
struct TKalibrierVorgabe {
    std::string Sektion;
    TMesskanal Kanal;
    bool Anzeige; // Title .. Format are read
    bool Eingang; // ADCSense .. ADCNull are read
};

// Fills only the display fields and ADCSense. ADCGain, ADCOffset and ADCNull keep TMesskanal's own
// initial values.
TMesskanal Vorgabe(const char* title, double maxvalue, double skalaMax, const char* einheit, double ticks,
    const char* format, double adcSense)
{
    TMesskanal k;
    k.Title = title;
    k.Maxvalue = maxvalue;
    k.SkalaMax = skalaMax;
    k.Einheit = einheit;
    k.Ticks = ticks;
    k.Format = format;
    k.ADCSense = adcSense;
    return k;
}

// The full list of sections that Lies knows. Eintrag throws for any section not built here.
std::vector<TKalibrierVorgabe> KalibrierVorgaben()
{
    std::vector<TKalibrierVorgabe> v;
    v.push_back({"Transient.E", Vorgabe("Energie", 10, 10, "mJ", 0.01, "#0.00", 0), true, false});
    v.push_back({"Transient.R", Vorgabe("Widerstand", 1000, 1000, "Ohm", 1, "#0.000", 0), true, false});
    v.push_back({"Transient.P1", Vorgabe("Druck", 10, 100, "mbar", 0.001, "#0", 8), true, true});
    v.push_back({"Transient.P2", Vorgabe("Druck", 100, 100, "mbar", 0.001, "#0", 8), true, true});
    v.push_back({TKalibrierung::Sektion("Transient.Strom.MB", 1), Vorgabe("Zündstrom", 500, 500, "mA", 10, "#0.0", 8),
        true, true});
    v.push_back({TKalibrierung::Sektion("Transient.Strom.MB", 2), Vorgabe("Zündstrom", 1000, 1000, "mA", 50, "#0", 8),
        true, true});
    v.push_back({TKalibrierung::Sektion("Transient.Strom.MB", 3), Vorgabe("Zündstrom", 5000, 5000, "mA", 200, "#0", 8),
        true, true});
    // For the voltage ranges, ADCSense and Maxvalue both equal spannung[i]. The scale top differs
    // only for the last range, where 0.8 is shown up to 1.
    const double spannung[] = {20, 8, 4, 2, 0.8};
    const double skala[] = {20, 8, 4, 2, 1};
    for (int i = 0; i < 5; ++i) {
        const std::string title = "Zündspannung B" + std::to_string(i + 1);
        v.push_back({TKalibrierung::Sektion("Transient.Spannung.MB", i + 1),
            Vorgabe(title.c_str(), spannung[i], skala[i], "V", 0.01, "#0.00", spannung[i]), true, true});
    }
    // External inputs 1 to 4 each get four range entries numbered from 0, while current and
    // voltage sections are numbered from 1. They carry input values only, so SkalierFehler checks
    // them without Maxvalue.
    const double extern_[] = {8, 4, 2, 0.8};
    for (int e = 1; e <= 4; ++e)
        for (int mb = 0; mb < 4; ++mb) {
            TMesskanal k;
            k.ADCSense = extern_[mb];
            v.push_back({TKalibrierung::Sektion("Transient.Ext" + std::to_string(e) + "_MB", mb), k, false, true});
        }
    return v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Calibration table and settings

std::string TKalibrierung::Sektion(std::string_view praefix, int nummer)
{
    return std::string(praefix) + vxlib::IntToStrZero(nummer, 2);
}

std::string SkalierFehler(const TMesskanal& k, bool mitMaxvalue)
{
    // The factor matches KanalSkalierung's: Maxvalue / ADCSense * ADCGain. For input-only sections
    // it is 1 / ADCSense * ADCGain.
    const double faktor = (mitMaxvalue ? k.Maxvalue : 1.0) / k.ADCSense * k.ADCGain;
    std::string werte = "ADCSense " + platform::FloatToStr(k.ADCSense) + ", ADCGain " + platform::FloatToStr(k.ADCGain);
    if (mitMaxvalue)
        werte += ", Maxvalue " + platform::FloatToStr(k.Maxvalue);
    werte += ", ADCOffset " + platform::FloatToStr(k.ADCOffset) + ", ADCNull " + platform::FloatToStr(k.ADCNull);
    // Zero ADCSense is caught here even when Maxvalue is also 0, so a zero range never reaches the
    // sign test below.
    if (k.ADCSense == 0 || !std::isfinite(faktor) || !std::isfinite(k.ADCOffset) || !std::isfinite(k.ADCNull))
        return werte + " ergeben keine endliche Skalierung";
    // The input range is a span of volts: a negative one inverts every sample (and a channel
    // that keeps its values positive then records only zeros).
    if (!(k.ADCSense > 0))
        return werte + ": ADCSense ist kein Messbereich (nicht größer als 0)";
    // Samples are held in single precision. The largest one: a raw value at one end of the
    // range less a zero level at its other end (the adjust measures it within the range) or
    // the calibration's, scaled.
    const double groesster
        = (2 * k.ADCSense + std::fabs(static_cast<double>(k.ADCNull))) * std::fabs(faktor) + std::fabs(k.ADCOffset);
    if (!(groesster <= std::numeric_limits<float>::max()))
        return werte + " ergeben Messwerte über dem Zahlenbereich der Kurven";
    return {};
}

void TKalibrierung::Lies()
{
    // Each call starts afresh: entries and errors of an earlier reading are dropped.
    FEintraege.clear();
    FFehler.clear();
    for (TKalibrierVorgabe& v : KalibrierVorgaben()) {
        TMesskanal& k = v.Kanal;
        const std::string& s = v.Sektion;
        if (v.Anzeige) {
            k.Title = platform::CharCopy(vxlib::IniReadString(s, "Title", k.Title), 0, 20);
            k.Maxvalue = vxlib::IniReadFloat(s, "Maxvalue", 0, k.Maxvalue);
            k.SkalaMax = vxlib::IniReadFloat(s, "SkalaMax", 0, k.SkalaMax);
            k.Einheit = platform::CharCopy(vxlib::IniReadString(s, "Einheit", k.Einheit), 0, 10);
            k.Ticks = vxlib::IniReadFloat(s, "Ticks", 0, k.Ticks);
            k.Format = platform::CharCopy(vxlib::IniReadString(s, "Format", k.Format), 0, 10);
        }
        if (v.Eingang) {
            k.ADCSense = vxlib::IniReadFloat(s, "ADCSense", 0, k.ADCSense);
            k.ADCGain = vxlib::IniReadFloat(s, "ADCGain", 0, k.ADCGain);
            k.ADCOffset = vxlib::IniReadFloat(s, "ADCOffset", 0, k.ADCOffset);
            k.ADCNull = static_cast<float>(vxlib::IniReadFloat(s, "ADCNull", 0, k.ADCNull));
            // A bad scaling is collected in FFehler, not thrown. The entry is still stored below
            // with the values as read.
            if (const std::string fehler = SkalierFehler(k, v.Anzeige); !fehler.empty())
                FFehler.push_back(s + ": " + fehler);
        }
        // Keys are stored upper-cased, so Eintrag finds a section whatever case its caller uses.
        FEintraege[platform::UpperCase(s)] = k;
    }
    vxlib::FlushIni();
}

const TMesskanal& TKalibrierung::Eintrag(std::string_view sektion) const
{
    const auto it = FEintraege.find(platform::UpperCase(sektion));
    if (it == FEintraege.end())
        throw platform::Exception("Kalibrierung: unbekannter Eintrag " + std::string(sektion));
    return it->second;
}

// Every key falls back to the field's current value, so a missing key keeps whatever the object
// held before the call.
void TRecorderEinstellungen::Lies()
{
    const char* const s = "Transientenrecorder";
    Bibliothek = vxlib::IniReadString(s, "Bibliothek", Bibliothek);
    HS3_SN12 = vxlib::IniReadInteger(s, "HS3_SN12", HS3_SN12);
    HS3_SN34 = vxlib::IniReadInteger(s, "HS3_SN34", HS3_SN34);
    useADC12 = vxlib::IniReadBool(s, "useADC12", useADC12);
    useADC34 = vxlib::IniReadBool(s, "useADC34", useADC34);
    TriggerTimeout12 = vxlib::IniReadFloat(s, "TriggerTimeout12", 0, TriggerTimeout12);
    TriggerTimeout34 = vxlib::IniReadFloat(s, "TriggerTimeout34", 0, TriggerTimeout34);
    Triggerintern_Wert = vxlib::IniReadInteger(s, "Triggerintern_Wert", Triggerintern_Wert);
    AnzWertefuerNull1 = NullAnzahl(vxlib::IniReadInteger(s, "AnzWertefuerNull1", AnzWertefuerNull1));
    AnzWertefuerNull2 = NullAnzahl(vxlib::IniReadInteger(s, "AnzWertefuerNull2", AnzWertefuerNull2));
    for (int n = 0; n < 4; ++n)
        KPositiv[n] = vxlib::IniReadBool(s, "K" + std::to_string(n + 1) + "Positiv", KPositiv[n]);
    const char* const coupling[] = {"CouplingP1", "CouplingP2", "CouplingV", "CouplingA"};
    for (int n = 0; n < 4; ++n)
        Coupling[n] = vxlib::IniReadInteger(s, coupling[n], Coupling[n]);
    // The sample time is read as a float and rounded by RundeGerade64 to whole nanoseconds.
    Sampletime_ns = RundeGerade64(vxlib::IniReadFloat(s, "Sampletime_ns", 0, static_cast<double>(Sampletime_ns)));
    Samplerate_Hz = vxlib::IniReadFloat(s, "Samplerate_Hz", 0, Samplerate_Hz);
    MaxAufzeichnungsdauer = vxlib::IniReadInteger(s, "MaxAufzeichnungsdauer", MaxAufzeichnungsdauer);
    Triggerflankeansteigend_ConstWert
        = vxlib::IniReadInteger(s, "Triggerflankeansteigend_ConstWert", Triggerflankeansteigend_ConstWert);
    Triggerflankeabfallend_Wert = vxlib::IniReadInteger(s, "Triggerflankeabfallend_Wert", Triggerflankeabfallend_Wert);
}

// Texts for the library's status codes, logged by LibStatusText. An unknown code gives an empty
// text, which is then logged as an empty line.
std::string LibStatusTextOf(std::int32_t status)
{
    switch (status) {
    case 1:
        return "One of the parameters of the last called function was outside the valid Sense and clipped to the "
               "closest limit.";
    case 2:
        return "One of the parameters of the last called function was within the valid Sense but not available. The "
               "closest valid value is set.";
    case -1:
        return "An error occurred during execution of the last called function.";
    case -2:
        return "The requested functionality is not supported by the hardware.";
    case -3:
        return "The handle to the device is invalid.";
    case -4:
        return "The requested value is invalid.";
    case -5:
        return "The requested channel number is invalid.";
    case -6:
        return "The requested trigger source is invalid.";
    case -7:
        return "The device type is invalid.";
    case -8:
        return "The device index is invalid, must be < LstGetCount().";
    case -9:
        return "There is no device with the requested product ID.";
    case -10:
        return "There is no device with the requested serial number.";
    case -11:
        return "The object indicated by the handle is no longer available.";
    case -12:
        return "The requested I2C address is an internally used address in the device.";
    case -13:
        return "The generator is currently not controllable, see #GenIsControllable.";
    case -14:
        return "The requested I2C operation generated a bit error.";
    case -15:
        return "The requested I2C operation generated \"No acknowledge\".";
    case -16:
        return "A device with the requested serial number is not available in the combined instrument, see "
               "#LstDevGetContainedSerialNumbers.";
    case -17:
        return "The requested trigger input is invalid.";
    case -18:
        return "The requested trigger output is invalid.";
    case -19:
        return "The currently installed driver is not supported, see LstDevGetRecommendedDriverVersion(). (Windows "
               "only)";
    case -20:
        return "With the current settings, the requested functionality is not available.";
    case -21:
        return "The currently used firmware is not supported \\cond EXTENDED_API , see "
               "LstDevGetRecommendedFirmwareVersion() \\endcond.";
    case -22:
        return "The requested index is invalid.";
    case -23:
        return "The instrument's EEPROM content is damaged, please contact the manufacturer's support.";
    case -24:
        return "The instrument's initialization failed, please contact the manufacturer's support.";
    case -25:
        return "The library is not initialized, see LibInit().";
    case -26:
        return "The current setup requires a trigger input to be enabled.";
    case -29:
        return "XXX";
    case -31:
        return "A measurement is already running.";
    default:
        return {};
    }
}

// ---------------------------------------------------------------------------------------------
// The recorder

// One instrument's share of the recorder state, by reference.
struct TTransientenrecorder::TInstrument {
    const char* Name; // "12" or "34"
    // The message shown to the operator when reading this instrument fails.
    const char* LeseFehlerMeldung;
    TInstrHandle& Handle;
    bool& Open;
    std::int32_t& Intervall;
    std::int64_t& Dauer;
    double& Frequenz;
    // The record length the instrument accepted for this shot; 0 means it records nothing.
    std::int64_t& Laenge;
    // Index of the trigger sample in the record; LiesInstrument puts time 0 there.
    std::int32_t& Vorlauf;
    // Sample times in ms relative to the trigger, written by LiesInstrument.
    std::vector<double>& Zeit;
    std::vector<float>& DatenA;
    std::vector<float>& DatenB;
    TMesskanal& KanalA;
    TMesskanal& KanalB;
    int ErsterKanal; // 1 or 3
    // In seconds, and a copy rather than a reference: it reflects the settings at the moment the
    // bundle is built.
    double TriggerTimeout;
};

TTransientenrecorder::TInstrument TTransientenrecorder::Instrument12()
{
    // The bundle is built afresh at each use and holds references into this object, so writes
    // through it land in the Scope12, Laenge12 and other members of instrument 12.
    return {"12", "Fehler beim Lesen von HS12", hScope12, Scope12Open, Intervall12, Dauer12, Frequenz12, Laenge12,
        Vorlauf12, Zeit12, Daten1, Daten2, Kanal1, Kanal2, 1, Recorder.TriggerTimeout12};
}

TTransientenrecorder::TInstrument TTransientenrecorder::Instrument34()
{
    return {"34", "Fehler beim Lesen von ADC34", hScope34, Scope34Open, Intervall34, Dauer34, Frequenz34, Laenge34,
        Vorlauf34, Zeit34, Daten3, Daten4, Kanal3, Kanal4, 3, Recorder.TriggerTimeout34};
}

// All six buffers start at PufferLaenge samples and are never resized. LiesInstrument caps its
// count at that size, and ArmeInstrument refuses longer records.
TTransientenrecorder::TTransientenrecorder()
    : Zeit12(PufferLaenge)
    , Zeit34(PufferLaenge)
    , Daten1(PufferLaenge)
    , Daten2(PufferLaenge)
    , Daten3(PufferLaenge)
    , Daten4(PufferLaenge)
{
}

TTransientenrecorder::~TTransientenrecorder() = default;

// Channels are numbered 1 to 4; any other number throws.
TMesskanal& TTransientenrecorder::Kanal(int n)
{
    switch (n) {
    case 1:
        return Kanal1;
    case 2:
        return Kanal2;
    case 3:
        return Kanal3;
    case 4:
        return Kanal4;
    default:
        throw platform::Exception("Kanal " + std::to_string(n) + " gibt es nicht");
    }
}

// The configured sample time and rate become both instruments' duration and frequency. SetupScopes
// later replaces the frequencies with those of the chosen intervals.
void TTransientenrecorder::LiesRecorderEinstellungen()
{
    Recorder.Lies();
    Dauer12 = Dauer34 = Recorder.Sampletime_ns;
    Frequenz12 = Frequenz34 = Recorder.Samplerate_Hz;
}

// Gives no time shift for any channel; SkaliereKanaele adds it to channels 1 and 2.
double TTransientenrecorder::Zeitversatz(int)
{
    return 0;
}

void TTransientenrecorder::SetzeInstrumentApi(const TInstrumentApi& api)
{
    // Any loaded library is unloaded and the given table is used from now on. LadeBibliothek then
    // returns true without loading from the settings.
    FBibliothek.Unload();
    FApi = api;
    FApiGeladen = true;
}

// Loads the library named in the settings once and resolves the API from its symbols. On failure
// the library is unloaded and the reason is logged and shown. FApiGeladen stays false, so a later
// call tries again.
bool TTransientenrecorder::LadeBibliothek()
{
    if (FApiGeladen)
        return true;
    try {
        FBibliothek.Load(Recorder.Bibliothek);
        TInstrumentApi api;
        ResolveInstrumentApi(api, [this](const char* name) { return FBibliothek.Symbol(name); });
        FApi = api;
        FApiGeladen = true;
    } catch (const platform::Exception& e) {
        FBibliothek.Unload();
        RecorderLog(e.what());
        vxlib::MsgError("Messgerätebibliothek konnte nicht initialisiert werden.", 0, true);
    }
    return FApiGeladen;
}

// Logs the text of the library's last status when it is not 0. Before the API is loaded it does
// nothing.
void TTransientenrecorder::LibStatusText()
{
    if (!FApiGeladen)
        return;
    const std::int32_t status = FApi.LibGetLastStatus();
    if (status != 0)
        RecorderLog(LibStatusTextOf(status));
}

void TTransientenrecorder::LogGeraet(std::int32_t serienNr)
{
    const auto sn = static_cast<std::uint32_t>(serienNr);
    const std::uint32_t kind = InstrIdKindSerialNumber;
    char name[256] = {};
    FApi.LstDevGetName(kind, sn, name, sizeof name);
    // The buffer is terminated by hand, so strlen stays inside it whatever the library wrote. The
    // name is then converted from Windows-1252.
    name[sizeof name - 1] = '\0';
    RecorderLog(platform::Cp1252ToUtf8(std::string_view(name, std::strlen(name))));
    RecorderLog(" Vendor ID:  " + std::to_string(FApi.LstDevGetVendorId(kind, sn)));
    RecorderLog(" Product ID: " + std::to_string(FApi.LstDevGetProductId(kind, sn)));
    RecorderLog(" Serial No:  " + std::to_string(FApi.LstDevGetSerialNumber(kind, sn)));
    RecorderLog(" Driver version: " + VersionText(FApi.LstDevGetDriverVersion(kind, sn)));
    RecorderLog(" Firmware version: " + VersionText(FApi.LstDevGetFirmwareVersion(kind, sn)));
    const std::uint32_t datum = FApi.LstDevGetCalibrationDate(kind, sn);
    RecorderLog(" Calibration date: " + std::to_string(datum >> 16) + "-" + std::to_string((datum >> 8) & 0xFF) + "-"
        + std::to_string(datum & 0xFF));
    RecorderLog("");
}

void TTransientenrecorder::InitScopes()
{
    // Both flags are cleared first, so an initialisation that fails or ends early leaves the
    // recorder unready and unarmed.
    RecorderBereit = false;
    Scharf = false;
    if (!LadeBibliothek())
        return;
    FApi.LibInit();
    RecorderLog("Instrument library version: " + VersionText(FApi.LibGetVersion()));
    RecorderLog("");
    FApi.LstUpdate();
    LogGeraet(Recorder.HS3_SN12);
    LogGeraet(Recorder.HS3_SN34);

    // Instruments are opened by the serial numbers in the settings; a handle of 0 means not found.
    hScope12 = FApi.LstOpenOscilloscope(InstrIdKindSerialNumber, static_cast<std::uint32_t>(Recorder.HS3_SN12));
    LibStatusText();
    hScope34 = FApi.LstOpenOscilloscope(InstrIdKindSerialNumber, static_cast<std::uint32_t>(Recorder.HS3_SN34));
    LibStatusText();
    // The program ends here only when neither instrument opened and it is not running in the IDE.
    // With one missing, the readiness check below decides.
    if (hScope12 == 0 && hScope34 == 0 && !vxlib::IdeRunning) {
        Scope12Open = Scope34Open = false;
        const std::string grund = "Nicht alle Geräte gefunden.";
        RecorderLog(grund);
        FormZeigen({grund});
        vxlib::MsgProgramEnding();
        HardwareUhr().WarteGanz(5000);
        AnwendungBeenden();
        return;
    }
    Scope12Open = hScope12 != 0;
    Scope34Open = hScope34 != 0;

    RecorderLog("Init ADCs");
    for (TInstrHandle h : {hScope12, hScope34})
        if (h != 0)
            FApi.ScpSetMeasureMode(h, InstrMeasureModeBlock);
    const TInstrHandle erstes = Scope12Open ? hScope12 : hScope34;
    if (erstes != 0)
        RecorderLog("Sample frequency Max: " + platform::FloatToStr(FApi.ScpGetSampleFrequencyMax(erstes)));
    for (TInstrHandle h : {hScope12, hScope34})
        if (h != 0) {
            FApi.ScpChSetEnabled(h, 0, 1);
            FApi.ScpSetResolution(h, 12);
        }
    LaengeMax12 = Scope12Open ? static_cast<std::int64_t>(FApi.ScpGetRecordLengthMax(hScope12)) : 0;
    LaengeMax34 = Scope34Open ? static_cast<std::int64_t>(FApi.ScpGetRecordLengthMax(hScope34)) : 0;
    RecorderLog("Samplesize Max 12 : " + std::to_string(LaengeMax12));
    RecorderLog("Samplesize Max 34 : " + std::to_string(LaengeMax34));
    RecorderLog(" ");
    RecorderLog("Samplefrequenzen ");
    // Logs, for each candidate interval, the frequency the first open instrument would actually
    // use. The frequency logs as 0 when no instrument is open.
    for (std::int64_t ns : SampleIntervalle) {
        const double f = erstes != 0 ? FApi.ScpVerifySampleFrequency(erstes, 1e9 / static_cast<double>(ns)) : 0;
        RecorderLog("   " + std::to_string(ns) + " ns = " + vxlib::FloatToStrDecimals(2, f) + " Hz");
    }

    // The external trigger input has the same index on both instruments.
    if (Scope12Open)
        ExtTriggerIndex = FApi.DevTrGetInputIndexById(hScope12, InstrTriggerInputExt1);
    if (Scope34Open)
        FExtTriggerIndex34 = FApi.DevTrGetInputIndexById(hScope34, InstrTriggerInputExt1);
    // Without instrument 12, the index of instrument 34 becomes ExtTriggerIndex, which
    // ArmeInstrument and Nullabgleich use.
    if (!Scope12Open)
        ExtTriggerIndex = FExtTriggerIndex34;

    // The recorder is not ready when an instrument that useADC12 or useADC34 requires did not
    // open. With useADC34 set and instrument 34 missing, the program ends unless it runs in the
    // IDE.
    RecorderBereit = !((!Scope34Open && Recorder.useADC34) || (!Scope12Open && Recorder.useADC12));
    if (!RecorderBereit && !vxlib::IdeRunning) {
        const std::vector<std::string> gruende {
            "Transientenrecorder nicht bereit", "Programm wird beendet.", "Messgerät aus- und einschalten."};
        for (const std::string& grund : gruende)
            RecorderLog(grund);
        // Program ending is flagged before the ports close. Every wait loop of this recorder
        // checks ProgramEnding and stops early from then on.
        platform::SetProgramEnding(true);
        PortsSchliessen();
        // The operator reads why on the device form, with or without debug mode, before the
        // program ends.
        FormZeigen(gruende);
        vxlib::MsgProgramEnding();
        HardwareUhr().WarteGanz(5000);
        AnwendungBeenden();
        FormSchliessen();
    }
}

// The bundle refers to channel n's Faktor, Offset and Null, so KanalSkalierung can write through
// it.
TTransientenrecorder::TSkalierung TTransientenrecorder::Skalierung(int n)
{
    switch (n) {
    case 1:
        return {Faktor1, Offset1, Null1};
    case 2:
        return {Faktor2, Offset2, Null2};
    case 3:
        return {Faktor3, Offset3, Null3};
    case 4:
        return {Faktor4, Offset4, Null4};
    default:
        throw platform::Exception("Kanal " + std::to_string(n) + " gibt es nicht");
    }
}

void TTransientenrecorder::KanalSkalierung(int n)
{
    const TMesskanal& k = Kanal(n);
    const TSkalierung s = Skalierung(n);
    // A raw sample v is later shown as (v - Null) * Faktor + Offset. Maxvalue 100, ADCSense 8 and
    // ADCGain 1 give 12.5 per volt.
    s.Faktor = k.Maxvalue / k.ADCSense * k.ADCGain;
    s.Offset = k.ADCOffset;
    s.Null = k.ADCNull;
}

// Sets all four scalings from the calibration. When asked for and possible, it then replaces Null1
// and Null2 with the mean of a short forced-trigger record on instrument 12. It returns a note
// only when a requested channel had to keep the calibration's zero.
std::string TTransientenrecorder::Nullabgleich(bool null1, bool null2)
{
    KanalSkalierung(1);
    KanalSkalierung(2);
    const std::int32_t anz1 = NullAnzahl(Recorder.AnzWertefuerNull1);
    const std::int32_t anz2 = NullAnzahl(Recorder.AnzWertefuerNull2);
    bool gemessen = false;
    std::string grund;
    // The whole measurement is skipped when both counts are 0, no channel is asked for, instrument
    // 12 is closed or the API is not loaded. The function then returns no note.
    if ((anz1 > 0 || anz2 > 0) && (null1 || null2) && Scope12Open && FApiGeladen) {
        const TInstrHandle h = hScope12;
        RecorderLog("Start Nullabgleich");
        for (std::uint16_t ch = 0; ch < 2; ++ch) {
            FApi.ScpChSetEnabled(h, ch, 1);
            FApi.ScpChSetAutoRanging(h, ch, 0);
            FApi.ScpChSetRange(h, ch, (ch == 0 ? Kanal1 : Kanal2).ADCSense);
            FApi.ScpChSetCoupling(h, ch, static_cast<std::uint64_t>(Recorder.Coupling[ch]));
            FApi.ScpChTrSetEnabled(h, ch, 0);
        }
        FApi.DevTrInSetEnabled(h, ExtTriggerIndex, 1);
        FApi.ScpSetTriggerTimeOut(h, 0.1);
        LibStatusText();
        FApi.ScpSetSampleFrequency(h, Frequenz12);
        const double frequenz = FApi.ScpGetSampleFrequency(h);
        LibStatusText();
        // A rate of 0, a negative rate or NaN is no usable frequency. The wait bound below divides
        // by it.
        if (!(frequenz > 0)) {
            grund = "Samplefrequenz " + platform::FloatToStr(frequenz);
            RecorderLog("Nullabgleich abgebrochen: " + grund);
        } else {
            Frequenz12 = frequenz;
            RecorderLog("SCV12=" + std::to_string(anz1));
            // One record long enough for the larger count serves both channels. Counts 10 and 50
            // record 50 samples and average the first 10 and the first 50.
            const std::int64_t laenge = std::max(anz1, anz2);
            const std::int64_t inKraft = static_cast<std::int64_t>(FApi.ScpSetRecordLength(h, static_cast<std::uint64_t>(laenge)));
            LibStatusText();
            FApi.ScpSetPreSampleRatio(h, 0);
            LibStatusText();
            // A start the instrument refuses leaves its last record ready: that is no zero level.
            grund = StarteMessung(h, "12");
            bool bereit = false;
            if (grund.empty()) {
                FApi.ScpForceTrigger(h);
                LibStatusText();

                // The wait ends at a bound: the record's own duration and two seconds more.
                THardwareUhr& uhr = HardwareUhr();
                const std::uint64_t start = uhr.Jetzt();
                // 50 samples at 1 MHz take 0.05 ms, so the wait gives up after about 2000 ms
                // without data. The record time in this bound is capped at 60 s.
                const double aufnahmeMs = std::min(60000.0, static_cast<double>(laenge) * 1000.0 / Frequenz12);
                const std::uint64_t grenze = 2000 + static_cast<std::uint64_t>(aufnahmeMs);
                // The loop also ends when the program is ending. bereit keeps whether data came
                // before the loop stopped.
                while (!platform::ProgramEnding() && !(bereit = FApi.ScpIsDataReady(h) != 0) && uhr.Jetzt() - start <= grenze)
                    uhr.Warte(10);
            }
            // Reads no more than the length the instrument accepted and no more than was asked
            // for.
            const std::int64_t gelesen = std::clamp<std::int64_t>(inKraft, 0, laenge);
            if (!grund.empty()) {
                RecorderLog("Nullabgleich abgebrochen: " + grund);
            } else if (!bereit) {
                grund = "keine Daten";
                RecorderLog("Nullabgleich: keine Daten");
            } else if (gelesen <= 0) {
                grund = "keine Daten";
                RecorderLog("Nullabgleich: keine Daten, SCV=" + std::to_string(inKraft));
            } else if (!ReadScopes(gelesen, 0)) {
                grund = "Lesefehler";
            } else {
                gemessen = true;
                // Averages the first min(count, read) samples in double; with no samples the mean
                // is 0.
                auto mittel = [gelesen](const std::vector<float>& daten, std::int32_t anzahl) {
                    const std::int64_t n = std::min<std::int64_t>(anzahl, gelesen);
                    double summe = 0;
                    for (std::int64_t i = 0; i < n; ++i)
                        summe += daten[static_cast<std::size_t>(i)];
                    return n > 0 ? static_cast<float>(summe / static_cast<double>(n)) : 0.0f;
                };
                const float mittel1 = mittel(Daten1, anz1);
                const float mittel2 = mittel(Daten2, anz2);
                // Only a channel that was asked for and has a positive count takes the mean. The
                // other keeps the calibration zero set above.
                if (null1 && anz1 > 0) {
                    Null1 = mittel1;
                    RecorderLog("Kanal 1 : " + vxlib::FloatToStrDecimals(4, Null1));
                }
                if (null2 && anz2 > 0) {
                    Null2 = mittel2;
                    RecorderLog("Kanal 2 : " + vxlib::FloatToStrDecimals(4, Null2));
                }
                // In debug mode the raw samples and both means go to Nullabgleich12.csv in the
                // temp folder. A failed write is ignored.
                if (vxlib::DebugMode) {
                    try {
                        platform::TStringList liste;
                        for (std::int64_t i = 0; i < gelesen; ++i)
                            liste.Add(vxlib::FloatToStrDecimals(4, Daten1[static_cast<std::size_t>(i)]) + ";"
                                + vxlib::FloatToStrDecimals(4, Daten2[static_cast<std::size_t>(i)]));
                        liste.Add("");
                        liste.Add(vxlib::FloatToStrDecimals(4, mittel1) + ";" + vxlib::FloatToStrDecimals(4, mittel2));
                        liste.SaveToFile(platform::JoinPath(vxlib::TempPath, "Nullabgleich12.csv"));
                    } catch (const std::exception&) {
                        // The dump is for debugging only.
                    }
                }
            }
        }
    }
    // Channels 3 and 4 always keep the calibration's scaling.
    KanalSkalierung(3);
    KanalSkalierung(4);
    // The channels asked for keep the zero level of the calibration: the shot goes on with it.
    const bool kanal1 = null1 && anz1 > 0;
    const bool kanal2 = null2 && anz2 > 0;
    // There is no note when the measurement succeeded, when it was never attempted, or when no
    // channel asked for a zero.
    if (gemessen || grund.empty() || !(kanal1 || kanal2))
        return {};
    const std::string kanaele = kanal1 && kanal2 ? "Kanal 1 und 2" : kanal1 ? "Kanal 1" : "Kanal 2";
    return "Nullabgleich ohne Ergebnis (" + grund + "): " + kanaele + " mit dem Nullpunkt der Kalibrierung";
}

// Returns an empty text once the instrument started, or the reason it refused. A refusal because a
// measurement is still running gets one retry after that measurement is forced to end.
std::string TTransientenrecorder::StarteMessung(TInstrHandle h, const std::string& name)
{
    // The clock before the start: the instrument's time-out runs from a moment after it.
    THardwareUhr& uhr = HardwareUhr();
    FStartZeit = uhr.Jetzt();
    if (FApi.ScpStart(h) != 0) {
        LibStatusText();
        return {};
    }
    const std::int32_t status = FApi.LibGetLastStatus();
    LibStatusText();
    // Refused for another reason than a measurement still running: nothing records, and the
    // instrument may still report the record of its last measurement as ready.
    if (status != InstrStatusMeasurementRunning) {
        RecorderLog("ADC" + name + " nicht gestartet");
        return "Messung nicht gestartet, Status " + std::to_string(status);
    }
    // An earlier measurement that never saw its trigger still runs, with the settings it was
    // started with: end it with a forced trigger and start afresh, so that no record of the
    // old settings is read as this one.
    LibStatusText();
    RecorderLog("ADC" + name + " laufende Messung beendet");
    FApi.ScpForceTrigger(h);
    const std::uint64_t start = uhr.Jetzt();
    // Waits up to 5 s for the forced record; if none comes, the second start is tried all the
    // same.
    while (!platform::ProgramEnding() && FApi.ScpIsDataReady(h) == 0 && uhr.Jetzt() - start <= 5000)
        uhr.Warte(10);
    // Taken again so that the trigger deadline in ArmeInstrument counts from this second start.
    FStartZeit = uhr.Jetzt();
    if (FApi.ScpStart(h) != 0) {
        LibStatusText();
        return {};
    }
    const std::int32_t erneut = FApi.LibGetLastStatus();
    LibStatusText();
    // A second refusal is final, whatever its status.
    RecorderLog("ADC" + name + " nicht gestartet");
    return "Messung nicht gestartet, Status " + std::to_string(erneut);
}

// Sets up one instrument's channels, trigger, frequency and record, then starts it. On failure it
// returns false with in.Laenge at 0, so the instrument counts as not recording. Abbruchgrund is
// set for every failure except an invalid frequency.
bool TTransientenrecorder::ArmeInstrument(TInstrument& in, std::int64_t intervall)
{
    const TInstrHandle h = in.Handle;
    const bool ist12 = in.ErsterKanal == 1;
    const std::string name = in.Name;
    for (std::uint16_t ch = 0; ch < 2; ++ch) {
        FApi.ScpChSetEnabled(h, ch, 1);
        FApi.ScpChSetAutoRanging(h, ch, 0);
        FApi.ScpChSetRange(h, ch, (ch == 0 ? in.KanalA : in.KanalB).ADCSense);
        // Channels 1 and 2 take coupling entries 0 and 1, channels 3 and 4 entries 2 and 3.
        FApi.ScpChSetCoupling(h, ch, static_cast<std::uint64_t>(Recorder.Coupling[in.ErsterKanal - 1 + ch]));
        FApi.ScpChTrSetEnabled(h, ch, 0);
    }
    FApi.ScpSetTriggerTimeOut(h, in.TriggerTimeout);
    LibStatusText();

    if (ist12) {
        TriggerLevelVolt = 0;
        // TriggerKanal 0 or 1 is a channel trigger on instrument 12; 2 selects the external input.
        if (TriggerKanal == 0 || TriggerKanal == 1) {
            // The level in volts is the sample that the channel's scaling turns into the level:
            // the trigger fires where the curve shows it.
            const int n = TriggerKanal + 1;
            const TSkalierung s = Skalierung(n);
            // Inverts the channel's scaling. 50 mbar with Faktor 12.5, Offset 0 and Null 0.1 gives
            // 50 / 12.5 + 0.1 = 4.1 V.
            TriggerLevelVolt = (TriggerLevelBar - s.Offset) / s.Faktor + s.Null;
            // A level beyond the input's range never triggers: the shot would be fired and lost.
            const TMesskanal& k = Kanal(n);
            if (!(std::fabs(TriggerLevelVolt) <= k.ADCSense)) {
                RecorderLog("ADC" + name + " Triggerlevel " + vxlib::FloatToStrDecimals(2, TriggerLevelVolt)
                    + " V außerhalb des Messbereichs");
                // The reachable span in the channel's unit is the input's two ends pushed through
                // the scaling. min and max order them, because a negative factor swaps them.
                const double a = (-k.ADCSense - s.Null) * s.Faktor + s.Offset;
                const double b = (k.ADCSense - s.Null) * s.Faktor + s.Offset;
                Abbruchgrund = "Aufzeichnung " + name + " nicht möglich: Triggerlevel " + platform::FloatToStr(TriggerLevelBar)
                    + " " + k.Einheit + " liegt außerhalb des Messbereichs von Kanal " + std::to_string(n) + " ("
                    + vxlib::FloatToStrDecimals(2, std::min(a, b)) + " bis " + vxlib::FloatToStrDecimals(2, std::max(a, b))
                    + " " + k.Einheit + ")";
                in.Laenge = 0;
                return false;
            }
        }
    }
    // Instrument 34 always uses the external trigger; instrument 12 uses it only when TriggerKanal
    // is 2.
    if (!ist12 || TriggerKanal == 2) {
        FApi.DevTrInSetEnabled(h, ExtTriggerIndex, 1);
        FApi.DevTrInSetKind(h, ExtTriggerIndex, static_cast<std::uint64_t>(TriggerFlanke));
    } else {
        const auto ch = static_cast<std::uint16_t>(TriggerKanal);
        FApi.DevTrInSetEnabled(h, ExtTriggerIndex, 0);
        FApi.ScpChTrSetEnabled(h, ch, 1);
        FApi.ScpChTrSetKind(h, ch, static_cast<std::uint64_t>(TriggerFlanke));
        FApi.ScpChTrSetLevelMode(h, ch, InstrTriggerLevelAbsolute);
        FApi.ScpChTrSetLevel(h, ch, 0, TriggerLevelVolt);
    }
    LibStatusText();

    // The requested frequency is capped at the instrument's maximum (when one is reported), then
    // replaced by the frequency the instrument actually set.
    const double maximum = FApi.ScpGetSampleFrequencyMax(h);
    if (in.Frequenz > maximum && maximum > 0)
        in.Frequenz = maximum;
    FApi.ScpSetSampleFrequency(h, in.Frequenz);
    const double frequenz = FApi.ScpGetSampleFrequency(h);
    LibStatusText();
    if (!(frequenz > 0) || !std::isfinite(frequenz)) {
        RecorderLog("ADC" + name + " Samplefrequenz ungültig: " + platform::FloatToStr(frequenz));
        in.Laenge = 0;
        return false;
    }
    in.Frequenz = frequenz;

    // record.Laenge is the length to ask for. record.Dauer, the samples needed after the trigger,
    // is checked against the accepted record below.
    const TRecordLaenge record = RecordLaenge(PretriggerProz, in.Dauer, intervall);
    const std::int64_t laenge = record.Laenge;
    in.Laenge = 0;
    // A record cut to the buffers, or one whose pretrigger leaves less than the duration after
    // the trigger, would end before the time the shot asks for.
    if (const std::string fehler = RecordFehler(PretriggerProz, in.Dauer, intervall); !fehler.empty()) {
        Abbruchgrund = "Aufzeichnung " + name + " nicht möglich: " + fehler;
        RecorderLog("ADC" + name + " " + fehler);
        return false;
    }

    if (ist12)
        RecorderLog("Sampletime12=" + std::to_string(in.Dauer));
    RecorderLog("Trigger" + name + "=" + std::to_string(ist12 ? TriggerKanal : 2) + " " + std::to_string(TriggerFlanke)
        + " " + vxlib::FloatToStrDecimals(2, ist12 ? TriggerLevelVolt : 0));
    RecorderLog("Frequenz" + name + "=" + std::to_string(intervall) + " ns");
    RecorderLog("SCV" + name + "=" + std::to_string(laenge));

    const std::uint64_t inKraft = FApi.ScpSetRecordLength(h, static_cast<std::uint64_t>(laenge));
    LibStatusText();
    const double anteil = FApi.ScpSetPreSampleRatio(h, PretriggerProz / 100.0);
    LibStatusText();
    // The instrument puts the trigger at this sample of the record it actually takes; that
    // record must still hold the duration after the trigger.
    const std::int64_t vorlauf = anteil >= 0 && anteil <= 1 ? TriggerSample(anteil, static_cast<std::int64_t>(inKraft)) : 0;
    // With 10000 samples accepted and the trigger at 2000, 8000 remain after it, and they must be
    // at least record.Dauer.
    if (inKraft == 0 || inKraft > static_cast<std::uint64_t>(PufferLaenge) || !(anteil >= 0 && anteil <= 1)
        || static_cast<std::int64_t>(inKraft) - vorlauf < record.Dauer) {
        RecorderLog("ADC" + name + " Aufzeichnung ungültig: SCV=" + std::to_string(inKraft) + " Vorlauf="
            + platform::FloatToStr(anteil));
        Abbruchgrund = "Aufzeichnung " + name + " vom Messgerät nicht angenommen (SCV " + std::to_string(inKraft)
            + " statt " + std::to_string(laenge) + ", Vorlauf " + platform::FloatToStr(anteil) + ")";
        return false;
    }
    // Laenge is set only after the record passed; a failed start below resets it to 0.
    in.Laenge = static_cast<std::int64_t>(inKraft);
    in.Vorlauf = static_cast<std::int32_t>(vorlauf);
    if (const std::string fehler = StarteMessung(h, name); !fehler.empty()) {
        Abbruchgrund = "Aufzeichnung " + name + " nicht möglich: " + fehler;
        in.Laenge = 0;
        return false;
    }
    // Once its trigger time-out has run, the instrument triggers itself: from then on the data
    // it reports may be a record without the firing.
    if (in.TriggerTimeout >= 0 && std::isfinite(in.TriggerTimeout)) {
        // The deadline is the start time plus the time-out plus the time to record the samples
        // after the trigger. A 1 s time-out and 8000 samples at 1 MHz give FStartZeit + 1008 ms.
        const double nachMs = static_cast<double>(in.Laenge - in.Vorlauf) * 1000.0 / in.Frequenz;
        const double fristMs = std::min(in.TriggerTimeout * 1000.0 + nachMs, 1e12);
        const std::uint64_t frist = FStartZeit + static_cast<std::uint64_t>(fristMs);
        // With both instruments armed the earlier deadline wins, and its text names that
        // instrument.
        if (!FTriggerFrist || frist < *FTriggerFrist) {
            FTriggerFrist = frist;
            FTriggerFristText = "Trigger-Timeout " + name + " (" + platform::FloatToStr(in.TriggerTimeout) + " s)";
        }
    }
    return true;
}

// Predicts, without touching the instruments, whether one would record. Instrument 12 qualifies
// when open; instrument 34 only when open and the trigger is external. It then asks whether the
// record length for the effective pretrigger and the chosen interval is positive.
bool TTransientenrecorder::ZeichnetAuf(int instrument, std::int64_t dauerNs, std::int64_t wunschNs) const
{
    const bool offen = instrument == 12 ? Scope12Open : instrument == 34 && Scope34Open && TriggerKanal == 2;
    if (!offen || wunschNs <= 0)
        return false;
    const std::int32_t vorlauf = WirksamerPretrigger(PretriggerProz);
    return RecordLaenge(vorlauf, dauerNs, ChooseSampleInterval(vorlauf, dauerNs, wunschNs)).Laenge > 0;
}

bool TTransientenrecorder::SetupScopes()
{
    if (!RecorderBereit || !FApiGeladen)
        return false;
    Scharf = false;
    // Reset before arming, so no reason or deadline of an earlier shot carries into this one.
    Abbruchgrund.clear();
    FTriggerFrist.reset();
    RecorderLog("Timing:");
    // The pretrigger is replaced by its effective value here, and everything below, including
    // ArmeInstrument, uses that value.
    PretriggerProz = WirksamerPretrigger(PretriggerProz);
    const std::int64_t intervall12 = ChooseSampleInterval(PretriggerProz, Dauer12, Intervall12);
    RecorderLog(std::to_string(Intervall12) + "  " + std::to_string(Dauer12) + " " + std::to_string(intervall12));
    const std::int64_t intervall34 = ChooseSampleInterval(PretriggerProz, Dauer34, Intervall34);
    RecorderLog(std::to_string(Intervall34) + "  " + std::to_string(Dauer34) + " " + std::to_string(intervall34));
    // The frequencies follow from the chosen intervals in ns: 1000 ns gives 1 MHz.
    Frequenz12 = 1e9 / static_cast<double>(intervall12);
    Frequenz34 = 1e9 / static_cast<double>(intervall34);
    // The pretrigger as a negative share of the whole record, in percent: 25 % gives -(25 / 125 *
    // 100) = -20.
    PretriggerAnteil = -static_cast<std::int32_t>(RundeGerade64(PretriggerProz / (PretriggerProz + 100.0) * 100));
    // The wished intervals are passed; ZeichnetAuf chooses the interval again from them, as above.
    const bool mit12 = ZeichnetAuf(12, Dauer12, Intervall12);
    const bool mit34 = ZeichnetAuf(34, Dauer34, Intervall34);
    if (TriggerKanal < 2)
        Intervall34 = 0; // a channel trigger on instrument 12: instrument 34 stays out of this shot
    // Both lengths are reset, so an instrument left out records nothing and AcquireSchuss neither
    // waits for nor reads it.
    Laenge12 = Laenge34 = 0;
    if (!mit12 && !mit34) {
        // Neither instrument records: a firing now would give an empty shot.
        Abbruchgrund = KeineAufzeichnung;
        RecorderLog("ADC12 not used");
        RecorderLog("ADC34 not used");
        return false;
    }

    bool ok = true;
    TInstrument in12 = Instrument12();
    if (mit12)
        ok = ArmeInstrument(in12, intervall12);
    else
        RecorderLog("ADC12 not used");
    // Once instrument 12 refused its set-up the shot is off: instrument 34 is not started.
    TInstrument in34 = Instrument34();
    if (ok && mit34)
        ok = ArmeInstrument(in34, intervall34);
    // After a failed set-up Scharf stays false, so AcquireSchuss takes no shot.
    if (!ok)
        return false;

    // Waits the pretrigger share of the longer duration, in ms, capped at 65535. 100 ms at 20 %
    // gives 20 ms.
    const double dauerMs = static_cast<double>(std::max(Dauer34, Dauer12)) / 1e6;
    const std::int64_t warten = std::clamp<std::int64_t>(RundeGerade64(dauerMs * PretriggerProz / 100.0), 0, 65535);
    RecorderLog("Pretriggerdelay=" + std::to_string(warten));
    vxlib::MsgInfo("Pretrigger-Delay");
    HardwareDelayMs(static_cast<std::uint32_t>(warten));
    // Armed only after the delay; AcquireSchuss does nothing until Scharf is set.
    Scharf = true;
    return true;
}

bool TTransientenrecorder::ScopesDataReady(bool use34)
{
    if (!FApiGeladen)
        return false;
    // A closed instrument, or instrument 34 when not asked for, counts as ready; every other one
    // must report data.
    const bool bereit12 = !Scope12Open || FApi.ScpIsDataReady(hScope12) != 0;
    const bool bereit34 = !(use34 && Scope34Open) || FApi.ScpIsDataReady(hScope34) != 0;
    return bereit12 && bereit34;
}

bool TTransientenrecorder::LiesInstrument(TInstrument& in, std::int64_t count)
{
    const std::string name = in.Name;
    // Never reads more samples than the buffers hold.
    count = std::min(count, PufferLaenge);
    RecorderLog("Daten" + name + " lesen SCV=" + std::to_string(count));
    const std::uint64_t gelesen
        = FApi.ScpGetData2Ch(in.Handle, in.DatenA.data(), in.DatenB.data(), 0, static_cast<std::uint64_t>(count));
    const std::int32_t status = FApi.LibGetLastStatus();
    // A short read, a negative library status or an unusable frequency fails, and Zeit is then
    // left as it was.
    if (gelesen != static_cast<std::uint64_t>(count) || status < 0 || !(in.Frequenz > 0)) {
        RecorderLog("Daten" + name + " Lesefehler");
        vxlib::MsgError(in.LeseFehlerMeldung);
        return false;
    }
    RecorderLog("Daten" + name + " eingelesen");
    const double schritt = 1000.0 / in.Frequenz;
    // Times are in ms from the trigger sample. With Vorlauf 2000 at 1 MHz, sample 0 lies at -2 ms
    // and sample 2000 at 0.
    for (std::int64_t i = 0; i < count; ++i)
        in.Zeit[static_cast<std::size_t>(i)] = schritt * static_cast<double>(i - in.Vorlauf);
    return true;
}

// Both instruments are tried even when the first fails; the result is false if either read failed.
// Pending application messages are handled between the two reads.
bool TTransientenrecorder::ReadScopes(std::int64_t count12, std::int64_t count34)
{
    if (!FApiGeladen)
        return false;
    bool ok = true;
    TInstrument in12 = Instrument12();
    if (Scope12Open && count12 > 0)
        ok = LiesInstrument(in12, count12) && ok;
    platform::ProcessMessages();
    TInstrument in34 = Instrument34();
    if (Scope34Open && count34 > 0)
        ok = LiesInstrument(in34, count34) && ok;
    return ok;
}

void TTransientenrecorder::SchreibeDump(const std::string& datei, const TInstrument& in, std::int64_t count)
{
    constexpr int zeitStellen = 7;
    constexpr int wertStellen = 2;
    platform::TStringList liste;
    // Writes one line per sample: the time with 7 decimals, then both channels with 2, separated
    // by ";".
    for (std::int64_t i = 0; i < count; ++i) {
        const auto j = static_cast<std::size_t>(i);
        liste.Add(vxlib::FloatToStrDecimals(zeitStellen, in.Zeit[j]) + ";" + vxlib::FloatToStrDecimals(wertStellen, in.DatenA[j])
            + ";" + vxlib::FloatToStrDecimals(wertStellen, in.DatenB[j]));
    }
    liste.SaveToFile(datei);
}

void TTransientenrecorder::SkaliereKanaele(TSchuss& schuss, const TInstrument& in, std::int64_t laenge)
{
    for (int k = 0; k < 2; ++k) {
        const int n = in.ErsterKanal + k;
        TSchussKanal& kanal = schuss.Kanal(n);
        // An inactive channel gets Anz 0, and its vectors are left as they were.
        if (!kanal.Aktiv) {
            kanal.Anz = 0;
            continue;
        }
        const std::vector<float>& daten = k == 0 ? in.DatenA : in.DatenB;
        const TSkalierung skalierung = Skalierung(n);
        const double null = skalierung.Null;
        const double faktor = skalierung.Faktor;
        const double offset = skalierung.Offset;
        // Channels 3 and 4 get no time shift.
        const double versatz = n <= 2 ? Zeitversatz(n) : 0;
        const bool positiv = Recorder.KPositiv[static_cast<std::size_t>(n - 1)];
        kanal.Wert.resize(static_cast<std::size_t>(laenge));
        kanal.Zeit.resize(static_cast<std::size_t>(laenge));
        kanal.Max = 0;
        for (std::int64_t i = 0; i < laenge; ++i) {
            const auto j = static_cast<std::size_t>(i);
            // The maximum is a value as the shot holds it (single precision), as it is when the
            // curve file is read: the characteristics find the same peak on both.
            const auto wert = static_cast<float>((daten[j] - null) * faktor + offset);
            const double zeit = versatz + in.Zeit[j];
            // Max skips sample 0 and anything before the trigger (time below 0). It starts at 0,
            // so a curve that never rises above 0 keeps Max 0.
            if (i >= 1 && zeit >= 0 && wert > kanal.Max)
                kanal.Max = wert;
            // A channel set positive stores negative values as 0; Max is taken from the value
            // before clipping.
            kanal.Wert[j] = positiv && wert < 0 ? 0.0f : wert;
            kanal.Zeit[j] = static_cast<float>(zeit);
        }
        kanal.Anz = static_cast<std::int32_t>(laenge);
    }
}

// Polled while armed. It returns false while no data is ready, and false with ZGAbbruch set when
// the deadline passed or reading failed. Otherwise it returns true with a new shot.
bool TTransientenrecorder::AcquireSchuss(TSchussPtr& schuss)
{
    if (!Scharf)
        return false;
    // Instrument 34 is waited for only when it was armed with a record.
    const bool bereit = ScopesDataReady(Laenge34 > 0);
    // Data found ready before the clock reached the time-out's limit were recorded on a trigger;
    // from the limit on they may be the record the time-out triggered, which never saw the
    // firing: that is no shot.
    if (FTriggerFrist && HardwareUhr().Jetzt() >= *FTriggerFrist) {
        Scharf = false;
        Abbruchgrund = "Transientenrecorder: kein Trigger bis zum " + FTriggerFristText + ", Aufzeichnung verworfen";
        RecorderLog("Trigger-Timeout: Aufzeichnung verworfen");
        ZGAbbruch = true;
        return false;
    }
    if (!bereit)
        return false;
    vxlib::MsgInfo("Trigger<BR>Schussdaten werden eingelesen", true);
    // Disarmed before reading, so a later poll does not take the same record again.
    Scharf = false;
    RecorderLog("Daten abholen");
    RecorderLog("SCV12=" + std::to_string(Laenge12) + " SCV34=" + std::to_string(Laenge34));
    if (!ReadScopes(Laenge12, Laenge34)) {
        // Never a shot from buffers that hold an earlier record.
        ZGAbbruch = true;
        return false;
    }
    RecorderLog("Daten eingelesen");

    if (vxlib::DebugMode) {
        RecorderLog("Start Dump");
        try {
            // The dump names carry the current date and time made into an identifier, so each shot
            // writes its own files.
            const std::string stamp = vxlib::MakeIdentifier(platform::DateTimeToStr(platform::Now()));
            if (Scope12Open && Laenge12 > 0)
                SchreibeDump(platform::JoinPath(vxlib::TempPath, "dump_" + stamp + "_12.csv"), Instrument12(), Laenge12);
            if (Scope34Open && Laenge34 > 0)
                SchreibeDump(platform::JoinPath(vxlib::TempPath, "dump_" + stamp + "_34.csv"), Instrument34(), Laenge34);
        } catch (const std::exception&) {
            // The dump is for debugging only.
        }
        RecorderLog("End Dump");
    }

    RecorderLog("Schussdaten berechnen");
    auto neu = std::make_shared<TSchuss>();
    RecorderLog("OK");
    for (int n = 1; n <= 4; ++n) {
        RecorderLog("K" + std::to_string(n) + " Start");
        const TMesskanal& k = Kanal(n);
        TSchussKanal& kanal = neu->Kanal(n);
        // A channel of an instrument that recorded nothing has no curve in this shot.
        kanal.Aktiv = k.Aktiv && (n <= 2 ? Laenge12 : Laenge34) > 0;
        if (kanal.Aktiv) {
            kanal.Label = k.Title;
            kanal.Einheit = k.Einheit;
        }
        // Display values are copied for every channel, label and unit only for an active one.
        kanal.Format = k.Format;
        kanal.Scalemax = k.SkalaMax;
        kanal.Scalemin = 0;
        kanal.Ticks = k.Ticks;
        kanal.Anz = 0;
    }
    neu->LaengsteZeit = 0;

    RecorderLog("K12 berechnen");
    // An instrument that recorded nothing leaves both of its channels with Anz 0.
    if (Scope12Open && Laenge12 > 0) {
        RecorderLog("ADC12 P0");
        SkaliereKanaele(*neu, Instrument12(), Laenge12);
        RecorderLog("ADC12 Rechnen");
    } else {
        neu->Kanal(1).Anz = neu->Kanal(2).Anz = 0;
    }
    RecorderLog("K34 berechnen");
    if (Scope34Open && Laenge34 > 0) {
        RecorderLog("ADC34 P0");
        SkaliereKanaele(*neu, Instrument34(), Laenge34);
        RecorderLog("ADC34 Rechnen");
    } else {
        neu->Kanal(3).Anz = neu->Kanal(4).Anz = 0;
    }
    // The longest time is the longer of the two durations in ms, whether or not that instrument
    // recorded.
    neu->LaengsteZeit = static_cast<double>(std::max(Dauer34, Dauer12)) / 1e6;
    RecorderLog("Daten: " + std::to_string(neu->Kanal(1).Anz) + " " + std::to_string(neu->Kanal(2).Anz) + " "
        + std::to_string(neu->Kanal(3).Anz) + " " + std::to_string(neu->Kanal(4).Anz));
    // The caller's pointer is replaced only when a shot was made.
    schuss = std::move(neu);
    return true;
}

} // namespace prv
