// The transient recorder on the simulated instrument library, loaded with dlopen as the
// station loads it; for faults of the library, a table that passes the calls on to it and
// records or changes some.
#include "app/core/uTransientenrecorder.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <tuple>
#include <vector>

#include "HardwareFixture.h"
#include "app/core/uFoHardware.h"
#include "app/core/uKurvendatei.h"
#include "app/core/uKurvenfunktionen.h"
#include "lib/vxlib_msg.h"
#include "platform/sys/DynamicLibrary.h"
#include "support/TempDir.h"

using namespace prv;
using hwtest::SpinUntil;
using platform::TPromptKind;

namespace {

// The table in between: every call goes to the library unless a switch says otherwise.
namespace spy {

TInstrumentApi Echt;
std::vector<std::pair<int, double>> Levels; // channel, level
std::vector<double> Anteile; // pre-sample ratios
std::vector<std::uint64_t> Laengen; // record lengths asked for
std::vector<TInstrHandle> Starts;
bool ImmerBereit = false;
bool NieBereit = false;
bool FrequenzNull = false;
std::uint64_t LaengeInKraft = 0; // 0: as the library says
bool LaengeNull = false; // the instrument takes no record
enum TLeseFehler { Keiner, ZuWenig, ZuViel, Status };
TLeseFehler LeseFehler = Keiner;
TInstrHandle LeseFehlerBei = 0; // 0: every instrument
std::vector<float> Daten0, Daten1; // samples of instrument 12 instead of the library's
TInstrHandle Instrument12 = 0;

bool Kuenstlich = false; // samples from Daten0/Daten1 (instrument 12) or zeros, never the library's
bool FehlerNun = false;
std::int32_t StartStatus = 0; // not 0: a start is refused with this status
TInstrHandle StartStatusBei = 0; // 0: on every instrument
bool StartNun = false; // the last call was a refused start

double ScpChTrSetLevel(TInstrHandle h, std::uint16_t ch, std::uint32_t index, double level)
{
    Levels.emplace_back(ch, level);
    return Echt.ScpChTrSetLevel(h, ch, index, level);
}
double ScpSetPreSampleRatio(TInstrHandle h, double ratio)
{
    Anteile.push_back(ratio);
    return Echt.ScpSetPreSampleRatio(h, ratio);
}
std::uint64_t ScpSetRecordLength(TInstrHandle h, std::uint64_t samples)
{
    Laengen.push_back(samples);
    const std::uint64_t wert = Echt.ScpSetRecordLength(h, samples);
    return LaengeNull ? 0 : LaengeInKraft != 0 ? LaengeInKraft : wert;
}
TInstrBool ScpStart(TInstrHandle h)
{
    Starts.push_back(h);
    StartNun = StartStatus != 0 && (StartStatusBei == 0 || StartStatusBei == h);
    return StartNun ? 0 : Echt.ScpStart(h);
}
double ScpGetSampleFrequency(TInstrHandle h)
{
    return FrequenzNull ? 0 : Echt.ScpGetSampleFrequency(h);
}
TInstrBool ScpIsDataReady(TInstrHandle h)
{
    StartNun = false;
    return ImmerBereit ? 1 : NieBereit ? 0 : Echt.ScpIsDataReady(h);
}
std::uint64_t ScpGetData2Ch(TInstrHandle h, float* a, float* b, std::uint64_t start, std::uint64_t count)
{
    StartNun = false;
    FehlerNun = LeseFehler != Keiner && (LeseFehlerBei == 0 || LeseFehlerBei == h);
    if (FehlerNun && LeseFehler == ZuWenig)
        return count / 2;
    if (FehlerNun && LeseFehler == ZuViel)
        return count + 7;
    if (Kuenstlich) {
        const bool eigene = h == Instrument12;
        for (std::uint64_t i = 0; i < count; ++i) {
            a[i] = eigene && i < Daten0.size() ? Daten0[i] : 0;
            b[i] = eigene && i < Daten1.size() ? Daten1[i] : 0;
        }
        return count;
    }
    return Echt.ScpGetData2Ch(h, a, b, start, count);
}
std::int32_t LibGetLastStatus()
{
    if (StartNun)
        return StartStatus;
    return FehlerNun && LeseFehler == Status ? InstrStatusUnsuccessful : Echt.LibGetLastStatus();
}

void Zuruecksetzen()
{
    Levels.clear();
    Anteile.clear();
    Laengen.clear();
    Starts.clear();
    ImmerBereit = NieBereit = FrequenzNull = FehlerNun = Kuenstlich = LaengeNull = StartNun = false;
    StartStatus = 0;
    StartStatusBei = 0;
    LaengeInKraft = 0;
    LeseFehler = Keiner;
    LeseFehlerBei = 0;
    Daten0.clear();
    Daten1.clear();
}

} // namespace spy

class RecorderBench : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        hwtest::THardwareTest::SetUp();
        spy::Zuruecksetzen();
    }
    void TearDown() override
    {
        hwtest::THardwareTest::TearDown();
        spy::Zuruecksetzen();
    }

    // The form with the recorder started on the table in between.
    void MitRecorder(const std::string& mehr = {})
    {
        ErstelleForm(BenchSettings(mehr));
        FBibliothek.Load(PRV_INSTRSIM_LIB);
        ResolveInstrumentApi(spy::Echt, [this](const char* name) { return FBibliothek.Symbol(name); });
        TInstrumentApi api = spy::Echt;
        api.ScpChTrSetLevel = &spy::ScpChTrSetLevel;
        api.ScpSetPreSampleRatio = &spy::ScpSetPreSampleRatio;
        api.ScpSetRecordLength = &spy::ScpSetRecordLength;
        api.ScpStart = &spy::ScpStart;
        api.ScpGetSampleFrequency = &spy::ScpGetSampleFrequency;
        api.ScpIsDataReady = &spy::ScpIsDataReady;
        api.ScpGetData2Ch = &spy::ScpGetData2Ch;
        api.LibGetLastStatus = &spy::LibGetLastStatus;
        Form->SetzeInstrumentApi(api);
        Form->InitScopes();
        ASSERT_TRUE(Form->RecorderBereit);
        spy::Instrument12 = Form->hScope12;
    }

    // The channel records as the firing sequence makes them: pressure with the amplifiers'
    // scale (SC x 10), voltage range 2 (8 V), the current range that holds the current.
    void Kanaele(double sc, std::int32_t stromMA)
    {
        const TKalibrierung& k = Form->Kalibrierung;
        Form->Kanal1 = k.Eintrag("Transient.P1");
        Form->Kanal2 = k.Eintrag("Transient.P2");
        for (TMesskanal* p : {&Form->Kanal1, &Form->Kanal2}) {
            p->Maxvalue = p->SkalaMax = sc * 10;
            p->Einheit = "bar";
            p->Aktiv = true;
        }
        Form->Kanal3 = k.Eintrag(TKalibrierung::Sektion("Transient.Spannung.MB", 2));
        int bereich = 3;
        for (int j = 3; j >= 1; --j)
            if (stromMA <= k.Eintrag(TKalibrierung::Sektion("Transient.Strom.MB", j)).SkalaMax)
                bereich = j;
        Form->Kanal4 = k.Eintrag(TKalibrierung::Sektion("Transient.Strom.MB", bereich));
        Form->Kanal3.Aktiv = Form->Kanal4.Aktiv = true;
    }

    void Zeiten(double ms, std::int32_t intervallNs)
    {
        Form->Dauer12 = Form->Dauer34 = static_cast<std::int64_t>(ms * 1e6);
        Form->Intervall12 = Form->Intervall34 = intervallNs;
    }

    // Arms the recorder (its note expected).
    bool Armen()
    {
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Pretrigger-Delay");
        return Form->SetupScopes();
    }

    // Armed for 0.2 ms at 1 us with 10 % pretrigger (240 samples, 24 before the trigger) on the
    // external trigger, channels 1 and 2 scaled 10 per 8 V without zero adjust: for samples the
    // test writes itself.
    bool KuenstlichArmen(const std::string& einstellungen = {})
    {
        MitRecorder(einstellungen);
        Kanaele(1, 1000);
        Form->Nullabgleich(false, false);
        Form->TriggerKanal = 2;
        Form->PretriggerProz = 10;
        Zeiten(0.2, 1000);
        return Armen();
    }

    // Polls for the shot as the firing sequence does.
    bool Abholen(TSchussPtr& schuss)
    {
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Trigger<BR>Schussdaten werden eingelesen");
        return SpinUntil([&] {
            Uhr.Warte(50);
            return Form->AcquireSchuss(schuss);
        });
    }

    // The bench quiet and exact, the amplifiers in operate with a matched sensor, TS 1 and the
    // scale sc, the channel records made and 10 ms recorded at 1 us.
    void VorDemSchuss(double sc)
    {
        MitRecorder();
        for (int device = 1; device <= 3; ++device)
            Form->CheckPort(device);
        Ok("noise 0");
        Ok("igniter r=2 scatter=0 pmax=50");
        for (int lv = 1; lv <= 2; ++lv) {
            Ok("amp " + std::to_string(lv) + " sensor=matched");
            LVSetParameter(lv, 0, 0, 1.0, sc);
            LVOperate(lv, true);
        }
        Uhr.Warte(100);
        Kanaele(sc, 1000);
        Zeiten(10, 1000);
    }

    // Fires 1000 mA for 2 ms.
    bool Zuenden()
    {
        double r = 0;
        std::string msg;
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
        return ZGZuenden(1000, 10, r, 1.0, 0, 2.0, msg, 1000);
    }

    std::vector<std::string> PaneZeilen() const
    {
        const QStringList zeilen = Form->findChild<QPlainTextEdit*>("memo4")->toPlainText().split('\n');
        std::vector<std::string> v;
        for (const QString& z : zeilen)
            v.push_back(z.toStdString());
        return v;
    }
    bool Geloggt(const std::string& zeile) const
    {
        const std::vector<std::string> v = PaneZeilen();
        return std::find(v.begin(), v.end(), zeile) != v.end();
    }

    platform::TDynamicLibrary FBibliothek;
};

// Whether a widget was shown.
struct TGezeigt : QObject {
    bool eventFilter(QObject*, QEvent* event) override
    {
        Ja = Ja || event->type() == QEvent::Show;
        return false;
    }
    bool Ja = false;
};

} // namespace

TEST_F(RecorderBench, ZeroAdjustAveragesTheFirstSamplesOfEachChannel)
{
    MitRecorder("[Transientenrecorder]\nAnzWertefuerNull1=5\nAnzWertefuerNull2=10\n");
    Ok("amp 1 zero=0.1");
    Ok("amp 2 zero=-0.2");
    Kanaele(10, 1000);
    Form->Kanal1.ADCOffset = 2;
    Form->Nullabgleich(true, true);
    EXPECT_EQ(spy::Laengen, std::vector<std::uint64_t> {10});
    EXPECT_EQ(spy::Anteile, std::vector<double> {0});
    double summe1 = 0, summe2 = 0;
    for (int i = 0; i < 5; ++i)
        summe1 += Form->Daten1[i];
    for (int i = 0; i < 10; ++i)
        summe2 += Form->Daten2[i];
    EXPECT_FLOAT_EQ(Form->Null1, static_cast<float>(summe1 / 5));
    EXPECT_FLOAT_EQ(Form->Null2, static_cast<float>(summe2 / 10));
    EXPECT_NEAR(Form->Null1, 0.1, 0.02);
    EXPECT_NEAR(Form->Null2, -0.2, 0.02);
    EXPECT_DOUBLE_EQ(Form->Faktor1, 100.0 / 8);
    EXPECT_DOUBLE_EQ(Form->Offset1, 2);
    EXPECT_TRUE(Geloggt("SCV12=5"));
    // The debug dump: one line per sample, an empty line, the two zero levels.
    const std::string dump = testsupport::ReadFileBytes(platform::JoinPath(vxlib::TempPath, "Nullabgleich12.csv"));
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 12);

    // Only the requested channel takes its zero level; channels 3 and 4 take theirs from the
    // calibration.
    Form->Kanal2.ADCNull = 0.5f;
    Form->Kanal3.ADCNull = 0.25f;
    Form->Nullabgleich(true, false);
    EXPECT_FLOAT_EQ(Form->Null2, 0.5f);
    EXPECT_FLOAT_EQ(Form->Null3, 0.25f);
    EXPECT_DOUBLE_EQ(Form->Faktor4, 1000.0 / 8);

    EXPECT_EQ(Form->Nullabgleich(true, true), "") << "measured";

    // An instrument that never reports data: the wait ends at its bound, the zero levels stay
    // the calibration's, and the operator is told so (not only the debug pane). Likewise when
    // the instrument refuses the start (its last record is no zero level), takes no record or
    // gives no usable sample frequency; nothing is told when no zero level was asked for.
    Uhr.Schnell = true;
    Form->Kanal1.ADCNull = 0.75f;
    struct Case {
        const char* was;
        std::function<void()> fehler;
        bool null1, null2;
        const char* meldung;
    };
    const Case cases[] = {
        {"start refused, the last record still ready",
            [] {
                spy::StartStatus = -20;
                spy::ImmerBereit = true;
            },
            true, false, "Nullabgleich ohne Ergebnis (Messung nicht gestartet, Status -20): Kanal 1 mit dem Nullpunkt der Kalibrierung"},
        {"no data", [] { spy::NieBereit = true; }, true, true,
            "Nullabgleich ohne Ergebnis (keine Daten): Kanal 1 und 2 mit dem Nullpunkt der Kalibrierung"},
        {"no data, channel 2 only", [] { spy::NieBereit = true; }, false, true,
            "Nullabgleich ohne Ergebnis (keine Daten): Kanal 2 mit dem Nullpunkt der Kalibrierung"},
        {"no record", [] { spy::LaengeInKraft = 0; spy::ImmerBereit = true; spy::LaengeNull = true; }, true, false,
            "Nullabgleich ohne Ergebnis (keine Daten): Kanal 1 mit dem Nullpunkt der Kalibrierung"},
        {"no sample frequency", [] { spy::FrequenzNull = true; }, true, false,
            "Nullabgleich ohne Ergebnis (Samplefrequenz 0): Kanal 1 mit dem Nullpunkt der Kalibrierung"},
        {"none asked for", [] { spy::NieBereit = true; }, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.was);
        spy::Zuruecksetzen();
        c.fehler();
        EXPECT_EQ(Form->Nullabgleich(c.null1, c.null2), c.meldung);
        EXPECT_FLOAT_EQ(Form->Null1, 0.75f);
    }
    EXPECT_TRUE(Geloggt("Nullabgleich: keine Daten"));
}

TEST_F(RecorderBench, ArmingHandsTheLibraryTriggerAndTiming)
{
    MitRecorder();
    struct Case {
        std::int32_t triggerKanal;
        std::int32_t pretrigger;
        double level; // expected level handed to the library (V)
        double anteil; // pre-sample ratio
        const char* warten;
    };
    const Case cases[] = {
        {0, 0, 4.1, 0.01, "Pretriggerdelay=0"},
        {1, 10, 50.0 / 100 * 8 + 0.3, 0.1, "Pretriggerdelay=1"},
    };
    for (const Case& c : cases) {
        spy::Zuruecksetzen();
        Kanaele(10, 1000);
        Form->Kanal1.ADCNull = 0.1f;
        Form->Kanal2.ADCNull = 0.3f;
        Form->Nullabgleich(false, false);
        Form->TriggerKanal = c.triggerKanal;
        Form->TriggerFlanke = 1;
        Form->TriggerLevelBar = 50;
        Form->PretriggerProz = c.pretrigger;
        Zeiten(10, 1000);
        ASSERT_TRUE(Armen());
        ASSERT_EQ(spy::Levels.size(), 1u);
        EXPECT_EQ(spy::Levels[0].first, c.triggerKanal);
        EXPECT_NEAR(spy::Levels[0].second, c.level, 1e-6);
        EXPECT_EQ(spy::Anteile, std::vector<double> {c.anteil});
        EXPECT_EQ(Form->PretriggerProz, std::max(c.pretrigger, 1));
        // A channel trigger on instrument 12: instrument 34 is not armed. (Instrument 12 still
        // runs its earlier measurement the second time: it is ended and started again.)
        EXPECT_EQ(std::count(spy::Starts.begin(), spy::Starts.end(), Form->hScope34), 0);
        EXPECT_GE(std::count(spy::Starts.begin(), spy::Starts.end(), Form->hScope12), 1);
        EXPECT_EQ(Form->Intervall34, 0);
        EXPECT_EQ(Form->Laenge34, 0);
        EXPECT_TRUE(Form->Scharf);
        EXPECT_TRUE(Geloggt(c.warten));
        EXPECT_TRUE(Geloggt("Trigger12=" + std::to_string(c.triggerKanal) + " 1 " + vxlib::FloatToStrDecimals(2, c.level)));
    }
    EXPECT_EQ(Form->PretriggerAnteil, -9);

    // A sample frequency read back as 0, or a record length the buffers cannot hold: the
    // set-up fails and nothing is armed.
    spy::Zuruecksetzen();
    Form->TriggerKanal = 2;
    Zeiten(10, 1000);
    spy::FrequenzNull = true;
    EXPECT_FALSE(Form->SetupScopes());
    EXPECT_FALSE(Form->Scharf);
    EXPECT_TRUE(spy::Starts.empty()) << "instrument 34 is not started once 12 refused";
    spy::FrequenzNull = false;
    spy::LaengeInKraft = 300000;
    EXPECT_FALSE(Form->SetupScopes());
    EXPECT_FALSE(Form->Scharf);
    spy::LaengeInKraft = 0;
    ASSERT_TRUE(Armen());
    EXPECT_EQ(std::count(spy::Starts.begin(), spy::Starts.end(), Form->hScope34), 1)
        << "the external trigger arms both instruments";
}

// The record covers the whole duration after the trigger: the interval is chosen for the record
// the set-up asks for, and a record that would still be cut, or that the instrument takes
// shorter, is refused before anything is armed; so is a shot in which neither instrument
// records.
TEST_F(RecorderBench, TheRecordCoversTheDurationAfterTheTriggerOrNothingIsArmed)
{
    MitRecorder();
    Kanaele(10, 1000);
    Form->Nullabgleich(false, false);
    Form->TriggerKanal = 2;
    struct Case {
        std::int32_t pretrigger;
        double ms;
    };
    for (const Case& c : {Case {50, 170}, Case {30, 190}, Case {10, 250}}) {
        SCOPED_TRACE(c.ms);
        spy::Zuruecksetzen();
        Form->PretriggerProz = c.pretrigger;
        Zeiten(c.ms, 1000);
        ASSERT_TRUE(Armen());
        // The last sample of each instrument lies a sample short of the duration or beyond.
        for (const auto& [laenge, vorlauf, frequenz] : {std::tuple {Form->Laenge12, Form->Vorlauf12, Form->Frequenz12},
                 std::tuple {Form->Laenge34, Form->Vorlauf34, Form->Frequenz34}}) {
            const double endeMs = static_cast<double>(laenge - 1 - vorlauf) * 1000 / frequenz;
            EXPECT_GE(endeMs, c.ms - 1000 / frequenz);
        }
    }

    struct Fehler {
        const char* was;
        std::function<void()> einstellen;
        const char* grund;
    };
    const Fehler faelle[] = {
        {"a pretrigger beyond 50 %", [this] { Form->PretriggerProz = 60; },
            "Aufzeichnung 12 nicht möglich: Pretrigger 60 % lässt nach dem Trigger nur 8,800 von 10,000 ms"},
        {"a record longer than the buffers at the coarsest interval",
            [this] { Form->Dauer12 = Form->Dauer34 = 30'000'000'000'000; },
            "Aufzeichnung 12 nicht möglich: mehr als 262144 Samples bei 80000,000 µs"},
        {"an instrument that takes fewer samples", [] { spy::LaengeInKraft = 1000; },
            "Aufzeichnung 12 vom Messgerät nicht angenommen (SCV 1000 statt 12000, Vorlauf 0,1)"},
        {"no duration", [this] { Form->Dauer12 = Form->Dauer34 = 0; }, KeineAufzeichnung},
        {"no duration 12 with a channel trigger",
            [this] {
                Form->Dauer12 = 0;
                Form->TriggerKanal = 0;
            },
            KeineAufzeichnung},
    };
    for (const Fehler& f : faelle) {
        SCOPED_TRACE(f.was);
        spy::Zuruecksetzen();
        Form->TriggerKanal = 2;
        Form->PretriggerProz = 10;
        Zeiten(10, 1000);
        f.einstellen();
        EXPECT_FALSE(Form->SetupScopes());
        EXPECT_FALSE(Form->Scharf);
        EXPECT_EQ(Form->Abbruchgrund, f.grund);
        EXPECT_EQ(std::count(spy::Starts.begin(), spy::Starts.end(), Form->hScope34), 0);
    }
}

// Once an instrument's trigger time-out has run it triggers itself: the record it then holds
// never saw the firing and is no shot, however long the firing sequence would still wait.
TEST_F(RecorderBench, ARecordTheTriggerTimeOutMadeIsNoShot)
{
    MitRecorder("[Transientenrecorder]\nTriggerTimeout12=0.05\n");
    Kanaele(10, 1000);
    Form->Nullabgleich(false, false);
    Form->TriggerKanal = 0; // channel 1 rising, at a level it never reaches
    Form->TriggerFlanke = 1;
    Form->TriggerLevelBar = 90;
    Form->PretriggerProz = 10;
    Zeiten(1, 1000);
    ASSERT_TRUE(Armen());
    ZGAbbruch = false;
    TSchussPtr schuss;
    bool aufgenommen = false;
    ASSERT_TRUE(SpinUntil([&] {
        Uhr.Warte(10);
        aufgenommen = Form->AcquireSchuss(schuss);
        return aufgenommen || ZGAbbruch;
    }));
    EXPECT_FALSE(aufgenommen);
    EXPECT_FALSE(schuss);
    EXPECT_FALSE(Form->Scharf);
    EXPECT_EQ(Form->Abbruchgrund,
        "Transientenrecorder: kein Trigger bis zum Trigger-Timeout 12 (0,05 s), Aufzeichnung verworfen");
    EXPECT_TRUE(Form->ScopesDataReady(false)) << "the instrument did trigger itself";
}

// A start the instrument refuses for another reason than a measurement still running arms
// nothing: the instrument still reports its last record ready, which would otherwise be taken
// for a new shot without any firing.
TEST_F(RecorderBench, AStartTheInstrumentRefusesArmsNothing)
{
    VorDemSchuss(10);
    ZGSetSchalter(0, 0, 0, 0, 0, 0, 0, 10);
    Form->Nullabgleich(false, false);
    ASSERT_TRUE(Armen());
    ZGAbbruch = false;
    ASSERT_TRUE(Zuenden());
    TSchussPtr erster;
    ASSERT_TRUE(Abholen(erster));
    ASSERT_TRUE(Form->ScopesDataReady(true)) << "both instruments still hold the shot's record";

    struct Case {
        int instrument;
        std::int32_t status;
    };
    for (const Case& c : {Case {12, InstrStatusUnsuccessful}, Case {12, -11}, Case {34, -20}, Case {34, -26}}) {
        SCOPED_TRACE(std::to_string(c.instrument) + " " + std::to_string(c.status));
        spy::Zuruecksetzen();
        spy::StartStatus = c.status;
        spy::StartStatusBei = c.instrument == 12 ? Form->hScope12 : Form->hScope34;
        EXPECT_FALSE(Form->SetupScopes());
        EXPECT_FALSE(Form->Scharf);
        EXPECT_EQ(Form->Abbruchgrund, "Aufzeichnung " + std::to_string(c.instrument)
                + " nicht möglich: Messung nicht gestartet, Status " + std::to_string(c.status));
        EXPECT_TRUE(Geloggt("ADC" + std::to_string(c.instrument) + " nicht gestartet"));
        if (c.instrument == 12) {
            EXPECT_EQ(std::count(spy::Starts.begin(), spy::Starts.end(), Form->hScope34), 0);
        }
        TSchussPtr schuss = erster;
        EXPECT_FALSE(Form->AcquireSchuss(schuss)) << "the last record taken for a new shot";
        EXPECT_EQ(schuss, erster);
    }

    // Started again, the recorder arms (instrument 12, still running, is ended first) and
    // records the next firing.
    spy::Zuruecksetzen();
    ASSERT_TRUE(Armen());
    ZGAbbruch = false;
    ASSERT_TRUE(Zuenden());
    TSchussPtr zweiter;
    ASSERT_TRUE(Abholen(zweiter));
    EXPECT_NE(zweiter, erster);
}

TEST_F(RecorderBench, AFiredShotIsScaledFromTheSimulatorsVolts)
{
    VorDemSchuss(10);
    ZGSetSchalter(0, 0, 0, 0, 0, 0, 0, 10);
    Form->Nullabgleich(true, true);
    ASSERT_TRUE(Armen());
    ZGAbbruch = false;
    ASSERT_TRUE(Zuenden());
    TSchussPtr schuss;
    ASSERT_TRUE(Abholen(schuss));
    ASSERT_TRUE(schuss);
    EXPECT_FALSE(Form->Scharf);

    const std::string erwartet = Ok("expect");
    struct Kanal {
        int n;
        const char* peak;
        double range;
    };
    for (const Kanal& k : {Kanal {1, "p1_peak_v", 8}, Kanal {2, "p2_peak_v", 8}, Kanal {3, "u_peak_v", 8}, Kanal {4, "i_peak_v", 8}}) {
        const TSchussKanal& kanal = schuss->Kanal(k.n);
        SCOPED_TRACE(k.n);
        EXPECT_TRUE(kanal.Aktiv);
        EXPECT_EQ(kanal.Anz, k.n <= 2 ? Form->Laenge12 : Form->Laenge34);
        const double null = k.n == 1 ? Form->Null1 : k.n == 2 ? Form->Null2 : k.n == 3 ? Form->Null3 : Form->Null4;
        const double faktor = k.n == 1 ? Form->Faktor1 : k.n == 2 ? Form->Faktor2 : k.n == 3 ? Form->Faktor3 : Form->Faktor4;
        const double stufe = 2 * k.range / 4096;
        EXPECT_NEAR(kanal.Max, (Number(erwartet, k.peak) - null) * faktor, 1.01 * stufe * faktor);
    }
    EXPECT_EQ(schuss->Kanal(1).Label, "Druck");
    EXPECT_EQ(schuss->Kanal(1).Einheit, "bar");
    EXPECT_DOUBLE_EQ(schuss->LaengsteZeit, 10);

    // Time 0 is the trigger sample: the device's firing starts the current there.
    const TSchussKanal& strom = schuss->Kanal(4);
    const std::size_t null = static_cast<std::size_t>(Form->Vorlauf34);
    ASSERT_GT(null, 0u);
    EXPECT_EQ(strom.Zeit[null], 0.0f);
    EXPECT_NEAR(strom.Wert[null - 1], 0, 5);
    EXPECT_NEAR(strom.Wert[null + 2], 1000, 5);
}

TEST_F(RecorderBench, AChannelTriggerLeavesChannels3And4OutAndCrossesItsLevelAtTime0)
{
    VorDemSchuss(10);
    Form->Nullabgleich(true, false);
    ZGSetSchalter(0, 0, 0, 0, 0, 3, 20, 10); // LV 1 rising at 20 bar
    ASSERT_TRUE(Armen());
    ASSERT_TRUE(Zuenden());
    TSchussPtr schuss;
    ASSERT_TRUE(Abholen(schuss));
    EXPECT_FALSE(schuss->Kanal(3).Aktiv);
    EXPECT_FALSE(schuss->Kanal(4).Aktiv);
    EXPECT_EQ(schuss->Kanal(3).Anz, 0);
    const TSchussKanal& p1 = schuss->Kanal(1);
    const std::size_t null = static_cast<std::size_t>(Form->Vorlauf12);
    ASSERT_EQ(p1.Zeit[null], 0.0f);
    // The library's level in the station's unit.
    const double level = (Form->TriggerLevelVolt - Form->Null1) * Form->Faktor1;
    const double stufe = 16.0 / 4096 * Form->Faktor1;
    EXPECT_LT(p1.Wert[null - 1], level + stufe);
    EXPECT_GT(p1.Wert[null + 1], level - stufe);
}

// The level handed to the library is the sample that the channel's scaling turns into the
// order's level, whatever zero level, gain and offset the calibration has.
TEST_F(RecorderBench, AChannelTriggerFiresAtTheLevelTheCurveShows)
{
    MitRecorder();
    struct Case {
        std::int32_t triggerKanal;
        float null;
        double gain;
        double offset;
    };
    const Case cases[] = {
        {0, 0.4f, 1, 0},
        {0, -0.2f, 2, 0},
        {0, 0, 1, 5},
        {1, 0.3f, 0.5, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.triggerKanal);
        spy::Zuruecksetzen();
        Kanaele(10, 1000);
        TMesskanal& k = c.triggerKanal == 0 ? Form->Kanal1 : Form->Kanal2;
        k.ADCNull = c.null;
        k.ADCGain = c.gain;
        k.ADCOffset = c.offset;
        Form->Nullabgleich(false, false);
        Form->TriggerKanal = c.triggerKanal;
        Form->TriggerFlanke = 1;
        Form->TriggerLevelBar = 20;
        Zeiten(10, 1000);
        ASSERT_TRUE(Armen());
        ASSERT_EQ(spy::Levels.size(), 1u);
        const double volt = spy::Levels[0].second;
        const double faktor = c.triggerKanal == 0 ? Form->Faktor1 : Form->Faktor2;
        EXPECT_NEAR((volt - c.null) * faktor + c.offset, 20, 1e-9);
    }
}

// A level the channel's input cannot reach would never trigger: it is refused before anything
// is armed, with the reason for the screen.
TEST_F(RecorderBench, ALevelBeyondTheChannelsRangeIsRefused)
{
    MitRecorder();
    struct Case {
        std::int32_t triggerKanal;
        double level;
        float null;
        bool armiert;
    };
    const Case cases[] = {
        {0, 200, 0, false},
        {1, -101, 0, false},
        {0, 99, 0.4f, false}, // 7.92 V above the zero level of 0.4 V
        {0, 90, 0.4f, true},
        {1, -99, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        spy::Zuruecksetzen();
        Kanaele(10, 1000);
        Form->Kanal1.ADCNull = Form->Kanal2.ADCNull = c.null;
        Form->Nullabgleich(false, false);
        Form->TriggerKanal = c.triggerKanal;
        Form->TriggerFlanke = 1;
        Form->TriggerLevelBar = c.level;
        Zeiten(10, 1000);
        if (c.armiert) {
            EXPECT_TRUE(Armen());
            continue;
        }
        EXPECT_FALSE(Form->SetupScopes());
        EXPECT_FALSE(Form->Scharf);
        EXPECT_TRUE(spy::Starts.empty());
        EXPECT_TRUE(spy::Levels.empty());
        EXPECT_NE(Form->Abbruchgrund.find("Triggerlevel"), std::string::npos) << Form->Abbruchgrund;
        EXPECT_NE(Form->Abbruchgrund.find("Kanal " + std::to_string(c.triggerKanal + 1)), std::string::npos);
    }
}

TEST_F(RecorderBench, ReadErrorsGiveNoShot)
{
    MitRecorder();
    struct Case {
        spy::TLeseFehler fehler;
        bool bei34;
        const char* meldung;
    };
    const Case cases[] = {
        {spy::ZuWenig, false, "Fehler beim Lesen von HS12"},
        {spy::ZuViel, false, "Fehler beim Lesen von HS12"},
        {spy::Status, true, "Fehler beim Lesen von ADC34"},
    };
    for (const Case& c : cases) {
        spy::Zuruecksetzen();
        Kanaele(10, 1000);
        Form->TriggerKanal = 2;
        Zeiten(1, 1000);
        ASSERT_TRUE(Armen());
        spy::ImmerBereit = spy::Kuenstlich = true;
        spy::LeseFehler = c.fehler;
        spy::LeseFehlerBei = c.bei34 ? Form->hScope34 : Form->hScope12;
        auto frueher = std::make_shared<TSchuss>();
        TSchussPtr schuss = frueher;
        ZGAbbruch = false;
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Trigger<BR>Schussdaten werden eingelesen");
        Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.meldung);
        EXPECT_FALSE(Form->AcquireSchuss(schuss));
        EXPECT_EQ(schuss, frueher);
        EXPECT_TRUE(ZGAbbruch) << "the acquisition loop ends";
        EXPECT_FALSE(Form->Scharf);
        EXPECT_FALSE(Form->AcquireSchuss(schuss)) << "nothing more to read";
    }
}

TEST_F(RecorderBench, PositiveChannelsClampAndTheMaximumCountsFromTime0)
{
    ASSERT_TRUE(KuenstlichArmen("[Transientenrecorder]\nK2Positiv=0\n"));
    ASSERT_EQ(Form->Laenge12, 240);
    ASSERT_EQ(Form->Vorlauf12, 24);
    spy::Daten0.assign(240, -1.0f);
    spy::Daten0[0] = 5; // before the trigger
    spy::Daten0[10] = 4;
    spy::Daten0[24] = 1;
    spy::Daten0[30] = 2;
    spy::Daten1 = spy::Daten0;
    spy::ImmerBereit = spy::Kuenstlich = true;
    TSchussPtr schuss;
    ASSERT_TRUE(Abholen(schuss));
    const TSchussKanal& k1 = schuss->Kanal(1);
    const TSchussKanal& k2 = schuss->Kanal(2);
    EXPECT_DOUBLE_EQ(k1.Max, 2 * 10.0 / 8);
    EXPECT_DOUBLE_EQ(k2.Max, 2 * 10.0 / 8);
    EXPECT_FLOAT_EQ(k1.Wert[1], 0) << "K1Positiv clamps";
    EXPECT_FLOAT_EQ(k2.Wert[1], -10.0f / 8) << "K2Positiv off";
    EXPECT_FLOAT_EQ(k1.Wert[0], 5 * 10.0f / 8);
    EXPECT_FLOAT_EQ(k1.Zeit[0], -0.024f);
    EXPECT_FLOAT_EQ(k1.Zeit[24], 0);
}

// A channel's maximum is the largest value as the shot holds it: the time of the peak that the
// characteristics find on the fresh shot is the one they find on its curve file later.
TEST_F(RecorderBench, ThePeakOfAFreshShotIsThePeakOfItsCurveFile)
{
    ASSERT_TRUE(KuenstlichArmen());
    spy::Daten0.assign(240, 0.0f);
    spy::Daten0[29] = 0.5f;
    spy::Daten0[30] = 1.1f; // 1.375 bar, scaled in double, held as single
    spy::Daten1 = spy::Daten0;
    spy::ImmerBereit = spy::Kuenstlich = true;
    TSchussPtr schuss;
    ASSERT_TRUE(Abholen(schuss));
    const TSchussKanal& k1 = schuss->Kanal(1);
    EXPECT_EQ(k1.Max, static_cast<double>(k1.Wert[30]));
    AktSchuss = schuss;
    const double frisch = TimeAtPercent(1, 100);
    EXPECT_DOUBLE_EQ(frisch, k1.Zeit[30]);

    testsupport::TempDir ordner;
    schuss->SchussNr = 1;
    SaveSchussKurven(ordner.Path(), *schuss);
    auto geladen = std::make_shared<TSchuss>();
    geladen->SchussNr = 1;
    geladen->TTFGKanal = 1;
    geladen->Kanal(1).Aktiv = true;
    ASSERT_TRUE(LoadSchussKurven(ordner.Path(), *geladen));
    AktSchuss = geladen;
    EXPECT_EQ(TimeAtPercent(1, 100), frisch);
    AktSchuss.reset();
}

TEST_F(RecorderBench, MissingInstrumentsEndTheProgram)
{
    MitRecorder();
    Uhr.Schnell = true;
    struct Case {
        std::int32_t sn12, sn34;
        bool useADC34;
        bool ide;
        bool bereit;
        int beendet;
        const char* log;
        bool langePause;
    };
    const Case cases[] = {
        {1, 2, true, false, false, 1, "Nicht alle Geräte gefunden.", true},
        {21012, 2, true, false, false, 1, "Messgerät aus- und einschalten.", true},
        {21012, 2, false, false, true, 0, "", false},
        {1, 2, true, true, false, 0, "", false},
    };
    for (const Case& c : cases) {
        platform::SetProgramEnding(false);
        Form->show();
        Beendet = 0;
        Form->Recorder.HS3_SN12 = c.sn12;
        Form->Recorder.HS3_SN34 = c.sn34;
        Form->Recorder.useADC34 = c.useADC34;
        vxlib::IdeRunning = c.ide;
        const std::uint64_t vorher = Uhr.Gewartet;
        if (c.beendet)
            Prompts().ExpectMessage(TPromptKind::EndingMessage, "Programm wird beendet");
        Form->InitScopes();
        vxlib::IdeRunning = false;
        SCOPED_TRACE(c.sn12);
        EXPECT_EQ(Form->RecorderBereit, c.bereit);
        EXPECT_EQ(Beendet, c.beendet);
        EXPECT_EQ(platform::ProgramEnding(), c.beendet == 1);
        EXPECT_EQ(Uhr.Gewartet - vorher >= 5000, c.langePause);
        if (*c.log) {
            EXPECT_TRUE(Geloggt(c.log));
        }
        if (c.sn12 != 21012) {
            EXPECT_TRUE(Geloggt("There is no device with the requested serial number."));
        }
    }
    platform::SetProgramEnding(false);
}

// Without instruments, or without one that is required, the program ends after 5 s: the device
// form says why in the recorder's pane, with or without debug mode, and stands on the screen
// beside the message that the program ends, never under it.
TEST_F(RecorderBench, WithoutInstrumentsTheDeviceFormSaysWhyBesideTheEndingMessage)
{
    struct Case {
        std::int32_t sn12, sn34;
        std::vector<std::string> grund;
        bool offen; // the form stays up until the program has ended
    };
    const Case cases[] = {
        {1, 2, {"Nicht alle Geräte gefunden."}, true},
        {21012, 2, {"Transientenrecorder nicht bereit", "Programm wird beendet.", "Messgerät aus- und einschalten."},
            false},
    };
    for (const Case& c : cases)
        for (const bool debug : {false, true}) {
            SCOPED_TRACE(c.grund.front() + (debug ? ", debug mode" : ", no debug mode"));
            MitRecorder();
            Form->findChild<QPlainTextEdit*>("memo4")->clear();
            Form->hide();
            Form->Recorder.HS3_SN12 = c.sn12;
            Form->Recorder.HS3_SN34 = c.sn34;
            vxlib::DebugMode = debug;
            Uhr.Schnell = true;
            platform::SetProgramEnding(false);
            TGezeigt gezeigt;
            Form->installEventFilter(&gezeigt);
            Prompts().ExpectMessage(TPromptKind::EndingMessage, "Programm wird beendet");
            const std::uint64_t vorher = Uhr.Gewartet;
            Form->InitScopes();
            Prompts().VerifyAndClear();
            EXPECT_TRUE(gezeigt.Ja);
            EXPECT_GE(Uhr.Gewartet - vorher, 5000u) << "time to read it";
            EXPECT_EQ(Form->isVisible(), c.offen);
            const std::vector<std::string> zeilen = PaneZeilen();
            ASSERT_GE(zeilen.size(), c.grund.size());
            EXPECT_EQ(std::vector<std::string>(zeilen.end() - static_cast<std::ptrdiff_t>(c.grund.size()), zeilen.end()),
                c.grund);
            EXPECT_EQ(std::count(zeilen.begin(), zeilen.end(), c.grund.back()), 1);
            EXPECT_EQ(zeilen.size() > c.grund.size(), debug) << "without debug mode only the reason";
            const QScrollBar* bild = Form->findChild<QPlainTextEdit*>("memo4")->verticalScrollBar();
            EXPECT_EQ(bild->value(), bild->maximum()) << "the last line is in view";
            // The pane of the reason; the whole form where the screen is as wide as the form.
            const QRect bereich = Form->screen()->availableGeometry();
            const auto* pane = Form->findChild<QPlainTextEdit*>("memo4");
            const QRect grund(pane->mapToGlobal(QPoint(0, 0)), pane->size());
            for (const QRect& r : {grund, Form->frameGeometry()}) {
                if (r.width() > bereich.width())
                    continue;
                EXPECT_TRUE(bereich.contains(r)) << "on the screen";
                EXPECT_FALSE(r.intersects(vxlib::MessageArea())) << "beside the message";
            }
            Form->hide();
            Form.reset();
        }
    platform::SetProgramEnding(false);
}

TEST_F(RecorderBench, WithoutTheLibraryTheRecorderIsNotReady)
{
    ErstelleForm(BenchSettings("[Transientenrecorder]\nBibliothek=/nonexistent/libnothing.so\n"));
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Messgerätebibliothek konnte nicht initialisiert werden.");
    Form->InitScopes();
    EXPECT_FALSE(Form->RecorderBereit);
    EXPECT_EQ(Form->InstrumentApi(), nullptr);
    EXPECT_FALSE(Form->SetupScopes());
    TSchussPtr schuss;
    EXPECT_FALSE(Form->AcquireSchuss(schuss));
    EXPECT_EQ(Beendet, 0);
}
