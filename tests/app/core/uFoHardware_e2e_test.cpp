// The device form against the simulated bench: the ignition device and the charge amplifiers
// through real pseudo-terminals, port supervision, and the hardware start.
#include "app/core/uFoHardware.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>

#include <random>

#include "HardwareFixture.h"
#include "sim/pty/PtyPair.h"

using namespace prv;
using hwtest::SpinUntil;
using platform::TPromptKind;

namespace {

class FoHardwareBench : public hwtest::THardwareTest {
protected:
    // The form with its two amplifier ports and the ignition device's port open.
    void MitOffenenPorts(const std::string& mehr = {})
    {
        ErstelleForm(BenchSettings(mehr));
        for (int device = 1; device <= 3; ++device) {
            Form->CheckPort(device);
            ASSERT_TRUE(Form->ComPort(device).Connected()) << device;
        }
    }
    // What the station sent to a device, once the bench has read all of `expected` (the bench
    // reads its lines on its own thread).
    std::string SentBis(const std::string& device, const std::string& expected)
    {
        std::string text;
        SpinUntil([&] {
            text += Sent(device);
            return text.size() >= expected.size();
        });
        return text;
    }
    std::string Pane(int device) const
    {
        QPlainTextEdit* const panes[] = {
            Form->findChild<QPlainTextEdit*>("memoLV1"), Form->findChild<QPlainTextEdit*>("memoLV2"), Form->findChild<QPlainTextEdit*>("memozg"), Form->findChild<QPlainTextEdit*>("memo4")};
        return panes[device - 1]->toPlainText().toStdString();
    }
};

} // namespace

TEST_F(FoHardwareBench, HardwareStartQueriesEveryDeviceAndOpensTheRecorder)
{
    ErstelleForm(BenchSettings());
    Form->StartHardware();
    EXPECT_EQ(Sent("zg"), "V;");
    for (const char* lv : {"lv1", "lv2"})
        EXPECT_EQ(SentBis(lv, "CT1:CH1\\rTS:RO:LP:TC:SC:CE:CV\\r"), "CT1:CH1\\rTS:RO:LP:TC:SC:CE:CV\\r") << lv;
    EXPECT_TRUE(Form->ZGBereit);
    EXPECT_EQ(Form->ZGVersionText, "KLD-4.50-sim");
    EXPECT_TRUE(Form->ZGPort.PortLebt);
    ASSERT_TRUE(SpinUntil([&] { return !Form->LV1.LVAbfrageOffen && !Form->LV2.LVAbfrageOffen; }));
    EXPECT_TRUE(Form->LV1Port.PortLebt && Form->LV2Port.PortLebt);
    EXPECT_DOUBLE_EQ(Form->LV1.LVTS, 1.0);
    EXPECT_TRUE(Form->RecorderBereit);
    EXPECT_TRUE(Form->Scope12Open && Form->Scope34Open);
    EXPECT_EQ(Beendet, 0);
    EXPECT_NE(Pane(4).find("   100000000 ns = "), std::string::npos);
    EXPECT_TRUE(Form->isVisible()) << "debug mode shows the form";

    // The devices' reset: ports closed and the start run again.
    Form->ClosePorts();
    EXPECT_FALSE(Form->ZGCom.Connected() || Form->LV1Com.Connected() || Form->LV2Com.Connected());
    Form->StartHardware();
    EXPECT_EQ(Sent("zg"), "V;");
    EXPECT_EQ(SentBis("lv1", "CT1:CH1\\rTS:RO:LP:TC:SC:CE:CV\\r"), "CT1:CH1\\rTS:RO:LP:TC:SC:CE:CV\\r");
    EXPECT_TRUE(Form->ZGBereit);
    EXPECT_TRUE(Form->RecorderBereit);
    EXPECT_EQ(Beendet, 0);
}

TEST_F(FoHardwareBench, WithAllPortsDisabledOnlyTheRecorderStarts)
{
    ErstelleForm(BenchSettings("[LV1Com]\naktivieren=0\n[LV2Com]\naktivieren=0\n[ZGCom]\naktivieren=0\n"));
    Form->StartHardware();
    for (const char* device : {"zg", "lv1", "lv2"})
        EXPECT_EQ(Sent(device), "") << device;
    for (int device = 1; device <= 3; ++device)
        EXPECT_FALSE(Form->ComPort(device).Connected());
    EXPECT_TRUE(Form->RecorderBereit);
    // A command to a disabled amplifier reports that it has no connection.
    LVOperate(1, true);
    EXPECT_EQ(Form->LV1.LVFehlerText, "no con");
}

TEST_F(FoHardwareBench, SwitchSettingsGoOutTwiceAndSetUpTheTrigger)
{
    MitOffenenPorts("[Transientenrecorder]\nTriggerintern_Wert=2\n");
    struct Case {
        std::int32_t quelle;
        const char* frames;
        std::int32_t kanal;
        std::int32_t flanke;
        double levelBar;
    };
    const Case cases[] = {
        {3, "S000100;S000103;", 0, 1, 40},
        {0, "S000101;S000100;", 2, 2, 0},
        {6, "S000100;S000106;", 1, 2, 40},
        {2, "S000100;S000102;", 2, 2, 0},
    };
    for (const Case& c : cases) {
        ZGSetSchalter(0, 0, 0, 1, 0, c.quelle, 40, 12.5);
        EXPECT_EQ(Sent("zg"), c.frames);
        EXPECT_EQ(Form->TriggerKanal, c.kanal);
        EXPECT_EQ(Form->TriggerFlanke, c.flanke);
        EXPECT_DOUBLE_EQ(Form->TriggerLevelBar, c.levelBar);
        EXPECT_EQ(Form->PretriggerProz, 12);
        std::int32_t d[6] = {};
        ASSERT_TRUE(ZGGetSchalter(d[0], d[1], d[2], d[3], d[4], d[5]));
        EXPECT_EQ(d[3], 1);
        EXPECT_EQ(d[5], c.quelle);
        EXPECT_EQ(Sent("zg"), "S;");
    }
    // A source above 6 leaves the trigger set-up as it was.
    ZGSetSchalter(0, 0, 0, 0, 0, 7, 99, 3);
    EXPECT_EQ(Form->TriggerKanal, 2);
    EXPECT_EQ(Form->PretriggerProz, 3);
}

TEST_F(FoHardwareBench, FiringSendsThePulseThenFires)
{
    MitOffenenPorts();
    Ok("igniter r=2.5 scatter=0 after=1.75");
    struct Case {
        bool sampletime;
        double rampe;
        const char* puls;
    };
    const Case cases[] = {
        {true, 1.0, "P2500,100,5,100,10;"},
        {false, 1.0, "P2500,100,5,100;"},
        {true, 0.001, "P2500,1,5,100,10;"},
    };
    for (const Case& c : cases) {
        Form->Sampletimesenden = c.sampletime;
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
        const int versteckt = Prompts().HideCount();
        double r = -1;
        std::string msg = "alt";
        EXPECT_TRUE(ZGZuenden(2500, 10, r, c.rampe, 0.5, 0.01, msg, 1000));
        EXPECT_EQ(Sent("zg"), std::string(c.puls) + "Z;");
        EXPECT_DOUBLE_EQ(r, 1.75);
        EXPECT_EQ(msg, "");
        EXPECT_FALSE(ZGAbbruch);
        EXPECT_EQ(Prompts().HideCount(), versteckt + 1);
    }
}

TEST_F(FoHardwareBench, MeasurementAndFiringFailuresAbort)
{
    MitOffenenPorts();
    Ok("igniter r=2.5 scatter=0");
    double r = 0;
    std::string msg;
    ASSERT_TRUE(ZGMessenR(r, msg));
    EXPECT_DOUBLE_EQ(r, 2.5);
    EXPECT_EQ(Sent("zg"), "M;");

    // Contact fault: false, abort, message.
    Ok("fault zg code M E1");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kontaktfehler");
    EXPECT_FALSE(ZGMessenR(r, msg));
    EXPECT_TRUE(ZGAbbruch);
    EXPECT_EQ(msg, "Kontaktfehler");
    EXPECT_TRUE(Form->ZGKontaktfehler);

    // Another error code: a measurement with its error text.
    ZGAbbruch = false;
    Ok("fault zg code M E3");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Sicherheitsschleife unterbrochen");
    r = 9;
    EXPECT_TRUE(ZGMessenR(r, msg));
    EXPECT_EQ(msg, "Sicherheitsschleife unterbrochen");
    EXPECT_TRUE(std::isnan(r)) << "a reply without a resistance measured none: " << r;
    EXPECT_FALSE(ZGAbbruch);

    // A refused pulse: no firing. The firing takes its note away at its end, but not the error
    // that took its place: that stays for its time.
    Ok("fault zg code P E0");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "unbekannter Fehler");
    int versteckt = Prompts().HideCount();
    EXPECT_FALSE(ZGZuenden(1000, 10, r, 1, 0, 0.01, msg, 1000));
    EXPECT_TRUE(ZGAbbruch);
    EXPECT_EQ(Sent("zg"), "M;M;P1000,100,0,100,10;") << "no \"Z;\" after a refused pulse";
    EXPECT_EQ(Prompts().HideCount(), versteckt);

    // A fault code in the fire reply: fired as far as the device goes, the text for the caller.
    ZGAbbruch = false;
    Ok("fault zg code Z F4");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kommunikationsfehler");
    versteckt = Prompts().HideCount();
    EXPECT_TRUE(ZGZuenden(1000, 10, r, 1, 0, 0.01, msg, 1000));
    EXPECT_EQ(msg, "Kommunikationsfehler");
    EXPECT_EQ(Prompts().HideCount(), versteckt);
    // Without an error the note goes.
    Ok("igniter r=2.5 scatter=0");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
    EXPECT_TRUE(ZGZuenden(1000, 10, r, 1, 0, 0.01, msg, 1000));
    EXPECT_EQ(Prompts().HideCount(), versteckt + 1);

    // Silence: every query fails at its time-out, nothing of earlier replies is taken.
    Ok("fault zg silent on");
    Uhr.Schnell = true;
    ZGAbbruch = false;
    r = 9;
    EXPECT_FALSE(ZGMessenR(r, msg));
    EXPECT_TRUE(std::isnan(r)) << r;
    EXPECT_TRUE(ZGAbbruch);
    EXPECT_TRUE(Form->ZGFehler);
    ZGAbbruch = false;
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Zündung");
    EXPECT_FALSE(ZGZuenden(1000, 10, r, 1, 0, 0.01, msg, 1000));
    EXPECT_TRUE(ZGAbbruch);
    EXPECT_FALSE(ZGVersion());
    std::int32_t d[6];
    EXPECT_FALSE(ZGGetSchalter(d[0], d[1], d[2], d[3], d[4], d[5]));
}

TEST_F(FoHardwareBench, SplitRepliesAreJoined)
{
    MitOffenenPorts();
    Ok("igniter r=3.25 scatter=0");
    Ok("fault zg split on 30");
    Ok("fault lv1 split on 30");
    double r = 0;
    std::string msg;
    EXPECT_TRUE(ZGMessenR(r, msg));
    EXPECT_DOUBLE_EQ(r, 3.25);
    LVOperate(1, true);
    LVStatusAbfrage(1);
    ASSERT_TRUE(SpinUntil([&] { return Form->LV1.LVBetrieb && !Form->LV1.LVAbfrageOffen; }));
    EXPECT_EQ(Form->LV1.LVLP, 0);

    // An error the amplifier reports in the first part of its reply stays when the rest comes;
    // the next command sent clears it.
    Uhr.Warte(200); // the rest of the reply above comes first
    Ok("fault lv1 ce 8");
    ASSERT_TRUE(LVParameterLesen(1, 2000));
    EXPECT_EQ(Form->LV1.LVFehlerCode, 8);
    EXPECT_EQ(Form->LV1.LVFehlerText, "Überlast");
    Ok("fault lv1 clear");
    LVOperate(1, false);
    EXPECT_EQ(Form->LV1.LVFehlerText, "");
}

TEST_F(FoHardwareBench, AmplifierFramesAndReplies)
{
    MitOffenenPorts();
    LVSetParameter(1, 0, 3, 0.01, 1.0);
    EXPECT_EQ(SentBis("lv1", "TC0:LP3:TS0.0100:SC1.0000\\r"), "TC0:LP3:TS0.0100:SC1.0000\\r");
    EXPECT_EQ(Form->LV1.LVLP, 3);
    LVOperate(1, true);
    // Any answer closes an open query, so the query starts once the earlier frames are answered.
    ASSERT_TRUE(SpinUntil([&] { return Form->LV1.LVBetrieb; }));
    LVStatusAbfrage(1);
    EXPECT_TRUE(Form->LV1.LVAbfrageOffen);
    LVStatusAbfrage(1); // a query is open: nothing more goes out
    EXPECT_EQ(SentBis("lv1", "RO1\\rRO:CE:TC:LP:TS:SC\\r"), "RO1\\rRO:CE:TC:LP:TS:SC\\r");
    ASSERT_TRUE(SpinUntil([&] { return !Form->LV1.LVAbfrageOffen && Form->LV1.LVBetrieb; }));
    EXPECT_EQ(Form->LV1.LVTC, 0);
    EXPECT_DOUBLE_EQ(Form->LV1.LVTS, 0.01);
    EXPECT_DOUBLE_EQ(Form->LV1.LVSC, 1.0);
    EXPECT_EQ(Form->LV1.LVFehlerText, "");

    Ok("fault lv2 ce 9");
    LVStatusAbfrage(2);
    ASSERT_TRUE(SpinUntil([&] { return Form->LV2.LVFehlerCode == 9; }));
    EXPECT_EQ(Form->LV2.LVFehlerText, "Überlast");
    LVOperate(2, false);
    EXPECT_EQ(SentBis("lv2", "RO:CE:TC:LP:TS:SC\\rRO0\\r"), "RO:CE:TC:LP:TS:SC\\rRO0\\r");

    // Characters are sent one by one with the pause of ZVZ after each.
    Uhr.Schnell = true;
    Form->ZVZ = 2;
    const std::uint64_t vorher = Uhr.Gewartet;
    LVOperate(1, false);
    EXPECT_GE(Uhr.Gewartet - vorher, 8u);
    EXPECT_EQ(SentBis("lv1", "RO0\\r"), "RO0\\r");

    // A port that cannot be opened: "no con".
    Form->ClosePort(2);
    Ok("fault lv2 gone");
    LVOperate(2, true);
    EXPECT_EQ(Form->LV2.LVFehlerText, "no con");
    EXPECT_FALSE(Form->LV2Com.Connected());
}

// The pauses between the characters let other commands in (the status poll's query from its
// timer, a set-up from a click): their frames follow the one going out whole, never between its
// characters, also when they come in the pauses of a frame that came in that way.
TEST_F(FoHardwareBench, AFrameSentWhileAnotherGoesOutFollowsItWhole)
{
    ErstelleForm(BenchSettings());
    Form->CheckPort(1);
    Form->ZVZ = 2;
    Sent("lv1");
    QTimer::singleShot(0, [] {
        QTimer::singleShot(0, [] { LVOperate(1, false); });
        LVStatusAbfrage(1);
    });
    Form->SendCommand(1, "CT1:CH1");
    Uhr.Warte(100);
    EXPECT_EQ(Sent("lv1"), "CT1:CH1\\rRO0\\rRO:CE:TC:LP:TS:SC\\r");
}

TEST_F(FoHardwareBench, SilentAmplifierIsClosedAfterNoConTimeoutAndReopened)
{
    ErstelleForm(BenchSettings("[LV1Com]\nNoConTimeout=60000\n"));
    Ok("fault lv1 silent on");
    Form->StartHardware();
    ASSERT_TRUE(SpinUntil([&] { return !Form->LV2.LVAbfrageOffen; }));
    EXPECT_TRUE(Form->LV1.LVAbfrageOffen);
    EXPECT_FALSE(Form->LV1Port.PortLebt);
    EXPECT_TRUE(Form->LV2Port.PortLebt);
    Uhr.Schnell = true;

    // Checked on every poll; before its time-out it stays open.
    Form->KeepPortsAlive();
    EXPECT_TRUE(Form->LV1Com.Connected());
    EXPECT_TRUE(Form->LV1.LVAbfrageOffen);

    // The amplifier that answered is checked only once its query has waited past the time-out
    // (switched off, its line gone).
    Form->LV2.LVAbfrageOffen = true;
    Form->KeepPortsAlive();
    EXPECT_TRUE(Form->LV2Com.Connected());
    Uhr.Vorspulen(60001);
    Form->KeepPortsAlive();
    EXPECT_FALSE(Form->LV1Com.Connected()) << "closed with its query open";
    EXPECT_FALSE(Form->LV1.LVAbfrageOffen);
    EXPECT_FALSE(Form->LV2Com.Connected()) << "found silent";
    EXPECT_FALSE(Form->LV2Port.PortLebt);

    Form->KeepPortsAlive();
    EXPECT_TRUE(Form->LV1Com.Connected()) << "the next check reopens it";
    EXPECT_TRUE(Form->LV2Com.Connected());
    EXPECT_FALSE(Form->LV1.LVBetrieb);

    // Its "Open" button closes and reopens it after 500 ms; the ignition device's only opens a
    // closed port.
    const std::uint64_t vorher = Uhr.Gewartet;
    Form->findChild<QPushButton*>("opencom1")->click();
    EXPECT_TRUE(Form->LV1Com.Connected());
    EXPECT_GE(Uhr.Gewartet - vorher, 200u + 500u + 100u);
    EXPECT_NE(Pane(1).find(Form->LV1Com.Port()), std::string::npos);
    const std::uint64_t zg = Uhr.Gewartet;
    Form->findChild<QPushButton*>("opencom3")->click();
    EXPECT_EQ(Uhr.Gewartet, zg) << "open already: nothing to do";
    Form->findChild<QPushButton*>("closecom3")->click();
    EXPECT_FALSE(Form->ZGCom.Connected());
    EXPECT_FALSE(Form->ZGPort.PortLebt);
    Form->findChild<QPushButton*>("opencom3")->click();
    EXPECT_TRUE(Form->ZGCom.Connected());
}

// Error texts that one port event brings are shown together in one message: one after the
// other, only the last could be read; a text that came twice is there once.
TEST_F(FoHardwareBench, ABurstOfDeviceErrorsIsShownInOneMessage)
{
    sim::TPtyPair zg;
    ErstelleForm(BenchSettings("[ZGCom]\nPort=" + zg.SlavePath() + "\n"));
    Form->CheckPort(3);
    ASSERT_TRUE(Form->ZGCom.Connected());
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kontaktfehler<BR>Sicherheitsschleife unterbrochen");
    Form->ZGAntwortOffen = true;
    zg.Write("Z;E1 P;E3 M;E1\r\n");
    EXPECT_TRUE(SpinUntil([&] { return Prompts().PendingCount() == 0; }));
    EXPECT_EQ(Form->FehlermeldungenGezeigt, 1);
}

TEST_F(FoHardwareBench, IgnitionDevicePortClosedReportsNotReady)
{
    ErstelleForm(BenchSettings());
    double r = 0;
    std::string msg;
    EXPECT_FALSE(ZGMessenR(r, msg)) << "a closed port: false at once";
    EXPECT_EQ(Sent("zg"), "");
    Ok("fault zg gone");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, Form->ZGCom.Port() + " nicht bereit");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, Form->ZGCom.Port() + " nicht bereit");
    ZGSetSchalter(0, 0, 0, 0, 0, 3, 0, 0);
    EXPECT_NE(Pane(3).find("no Con"), std::string::npos);
    // The device comes back: the next check opens its port.
    Ok("fault zg back");
    Form->KeepPortsAlive();
    EXPECT_TRUE(Form->ZGCom.Connected());
    EXPECT_TRUE(ZGVersion());
}

// A port whose installed line settings the line refuses stays closed, and the device's pane
// says why; once the settings are mended the next check opens it.
TEST_F(FoHardwareBench, APortWhoseSettingsFailStaysClosedAndItsPaneSaysWhy)
{
    ErstelleForm(BenchSettings(
        "[LV1Com]\nBaudRate=Custom\nCustomBaudRate=0\n[ZGCom]\nBaudRate=Custom\nCustomBaudRate=0\n"));
    for (int device : {1, 3}) {
        SCOPED_TRACE(device);
        Form->CheckPort(device);
        EXPECT_FALSE(Form->ComPort(device).Connected());
        EXPECT_FALSE(Form->Port(device).PortLebt);
        EXPECT_NE(Pane(device).find(Form->ComPort(device).Port() + "\nSetCommState function failed"), std::string::npos)
            << Pane(device);
        Form->ComPort(device).SetCustomBaudRate(57600);
        Form->CheckPort(device);
        EXPECT_TRUE(Form->ComPort(device).Connected());
    }
}

// Devices that send garbage: random bytes with NULs, over-long and unterminated lines. The
// station neither crashes nor hangs, its buffers stay bounded, and nothing of the garbage is
// taken as the reply to a command.
TEST_F(FoHardwareBench, GarbageFromEveryDeviceIsNeverTakenAsAReply)
{
    sim::TPtyPair zgPaar, lv1Paar, lv2Paar;
    std::mt19937 zufall(5);
    auto muell = [&zufall](bool mitZeilenende) {
        std::string bytes;
        const std::size_t n = zufall() % 3000;
        for (std::size_t i = 0; i < n; ++i) {
            char c = static_cast<char>(zufall() % 256);
            if (c == ';' || c == ':' || (!mitZeilenende && (c == '\r' || c == '\n')))
                c = '\0';
            bytes += c;
        }
        return bytes;
    };
    sim::TPtyPeer zg(zgPaar, ';', [&](const std::string&) { return muell(true) + "\r\n" + muell(false); });
    sim::TPtyPeer lv1(lv1Paar, '\r', [&](const std::string&) { return muell(false) + "\r" + muell(false); });
    sim::TPtyPeer lv2(lv2Paar, '\r', [&](const std::string&) { return std::string(5000, 'T'); });
    ErstelleForm("[Programm]\nDebugModus=1\n[Ladungsverstaerker]\nZVZ=0\n[ZGCom]\nPort=" + zgPaar.SlavePath()
        + "\n[LV1Com]\nPort=" + lv1Paar.SlavePath() + "\n[LV2Com]\nPort=" + lv2Paar.SlavePath() + "\n");
    for (int device = 1; device <= 3; ++device)
        Form->CheckPort(device);
    Uhr.Schnell = true;
    Form->LV1.LVTS = 4;
    for (int runde = 0; runde < 10; ++runde) {
        Form->ZGWiderstand = 7;
        double r = 7;
        std::string msg;
        ZGAbbruch = false;
        EXPECT_FALSE(ZGMessenR(r, msg));
        EXPECT_TRUE(std::isnan(r)) << r;
        EXPECT_TRUE(ZGAbbruch);
        EXPECT_DOUBLE_EQ(Form->ZGWiderstand, 7);
        LVStatusAbfrage(1);
        LVStatusAbfrage(2);
        Uhr.Warte(50);
        EXPECT_LE(Form->ZGPuffer.size(), TZGProtokoll::MaxZeile + 2);
        EXPECT_LE(Form->LV1.LVPuffer.size(), TLVProtokoll::MaxItem);
        EXPECT_LE(Form->LV2.LVPuffer.size(), TLVProtokoll::MaxItem);
    }
    EXPECT_TRUE(SpinUntil([&] { return zg.Frames().size() == 10 && !lv1.Frames().empty() && !lv2.Frames().empty(); }));
    EXPECT_DOUBLE_EQ(Form->LV1.LVTS, 4) << "nothing in the garbage reads as a sensitivity";
    EXPECT_TRUE(Form->ZGCom.Connected() && Form->LV1Com.Connected() && Form->LV2Com.Connected());
    Form.reset(); // the ports close before their devices go
}

// An amplifier that answers while its query is still going out (the pauses after each
// character let the answer in): the query counts as answered and the error bits it reports
// stay.
TEST_F(FoHardwareBench, AnAnswerDuringItsQueryClosesIt)
{
    sim::TPtyPair paar;
    sim::TPtyPeer lv(paar, 'R', [](const std::string&) { return std::string("RO1:CE8\r"); });
    ErstelleForm("[Programm]\nDebugModus=1\n[Ladungsverstaerker]\nZVZ=20\n[LV1Com]\nPort=" + paar.SlavePath() + "\n");
    Form->CheckPort(1);
    LVStatusAbfrage(1);
    EXPECT_TRUE(Form->LV1.LVBetrieb) << "the answer came while the frame went out";
    EXPECT_FALSE(Form->LV1.LVAbfrageOffen);
    EXPECT_EQ(Form->LV1.LVFehlerCode, 8);
    EXPECT_EQ(Form->LV1.LVFehlerText, "Überlast");
    Form.reset();
}
