/*
 * Tests the parser of the device's serial replies. ZGEmpfang collects chunks, cuts them into lines
 * at CR LF or LF CR, logs each line with a "<- " prefix and passes it on as ParseZGReply would
 * take it. A reply counts only while the command sent through ZGBefehlGesendet still awaits it. It
 * then ends the wait, raises OnAntwort once and sets the resistance, state, switch, version and
 * error fields. The test subclass records the log, message and answer callbacks so each case can
 * compare them. ZGPulsBefehl is checked apart from the parser, as a formatter of pulse commands.
 */
#include "app/core/uZGProtokoll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace prv;
using namespace std::string_literals;

namespace {

// The parser with its log, its messages and its ended waits recorded.
struct TZGTestProtokoll : TZGProtokoll {
    TZGTestProtokoll()
    {
        // Each callback only appends or counts. The object's fields are then what the parser set
        // and the vectors are what it reported, in order.
        OnLog = [this](const std::string& text) { Log.push_back(text); };
        OnFehlermeldung = [this](const std::string& text) { Meldungen.push_back(text); };
        OnAntwort = [this] { ++Antworten; };
    }
    // A command went out, as the device form sends it.
    void Sende(const std::string& frame)
    {
        // The error flag is cleared before each command, so a case's expected flag reflects only
        // the reply to this command.
        ZGFehler = false;
        ZGBefehlGesendet(frame);
    }
    std::vector<std::string> Log;
    std::vector<std::string> Meldungen;
    int Antworten = 0;
};

} // namespace

TEST(ZGProtokoll, RepliesSetTheDeviceState)
{
    // NaN marks a reply that carries no resistance. The parser must store NaN there, never 0, so
    // the test checks with isnan.
    constexpr double Kein = std::numeric_limits<double>::quiet_NaN();
    const std::string ohneR = AntwortOhneWiderstand;
    struct Case {
        const char* befehl;
        const char* zeile;
        double widerstand; // NaN: the reply held no resistance
        std::string antwort;
        bool kontaktfehler;
        bool fehler;
        std::string meldung; // message window, "" for none
    };
    const Case cases[] = {
        {"Z;", "Z;12345", 12.345, "", false, false, ""},
        {"Z;", "Z;1234,5", 1.234, "", false, false, ""},
        {"M;", "M;2500,x", 2.5, "", false, false, ""},
        {"Z;", "Z;0", 0, "", false, false, ""},
        {"M;", "M;2147483647", 2147483.647, "", false, false, ""},
        {"Z;", "Z;E1", Kein, "Kontaktfehler", true, true, "Kontaktfehler"},
        {"M;", "M;E1", Kein, "Kontaktfehler", true, true, "Kontaktfehler"},
        {"Z;", "Z;E3", Kein, "Sicherheitsschleife unterbrochen", false, true, "Sicherheitsschleife unterbrochen"},
        {"Z;", "Z;F4", Kein, "Kommunikationsfehler", false, true, "Kommunikationsfehler"},
        {"Z;", "Z;Fx", Kein, "gezündet und R gemessen", false, true, "gezündet und R gemessen"},
        {"Z;", "Z;E", Kein, "unbekannter Fehler", false, true, "unbekannter Fehler"},
        {"Z;", "Z;B", Kein, "Waiting", false, false, ""},
        {"Z;", "Z;1000#x", 1, "", false, false, ""},
        // A value that is no resistance is no measurement, never 0 ohms.
        {"M;", "M;B", Kein, ohneR + " (B)", false, true, ohneR + " (B)"},
        {"Z;", "Z;1000 #x", Kein, ohneR + " (1000 )", false, true, ohneR + " (1000 )"},
        {"Z;", "Z;99999999999", Kein, ohneR + " (99999999999)", false, true, ohneR + " (99999999999)"},
        {"Z;", "Z;3000000000", Kein, ohneR + " (3000000000)", false, true, ohneR + " (3000000000)"},
        {"Z;", "Z;-500", Kein, ohneR + " (-500)", false, true, ohneR + " (-500)"},
        {"M;", "M;", Kein, ohneR + " ()", false, true, ohneR + " ()"},
        {"M;", "M;2500\r", Kein, ohneR + " (2500<13>)", false, true, ohneR + " (2500<13>)"},
        {"P2500,100,5,100,10;", "P;E0", 7, "unbekannter Fehler", false, true, "unbekannter Fehler"},
        {"P2500,100,5,100,10;", "P;F4", 7, "Kommunikationsfehler", false, true, "Kommunikationsfehler"},
        {"P2500,100,5,100,10;", "P", 7, "", false, false, ""},
    };
    // Each case uses a fresh parser, so no wait, flag or message carries over between rows.
    for (const Case& c : cases) {
        TZGTestProtokoll zg;
        // A prior resistance of 7 shows what a reply leaves untouched. The P rows expect 7 back,
        // since a pulse reply never sets it.
        zg.ZGWiderstand = 7; // from an earlier reply
        zg.Sende(c.befehl);
        // Digits count as thousandths until the first non-digit, as the rows show. "Z;12345" gives
        // 12.345 and "M;2500,x" gives 2.5. A value above 2147483647, a negative value, a value
        // followed by a space, or an empty value counts as no resistance and is reported with the
        // raw text.
        zg.ParseZGReply(c.zeile);
        SCOPED_TRACE(c.zeile);
        EXPECT_FALSE(zg.ZGAntwortOffen);
        EXPECT_TRUE(zg.ZGAntwortDa);
        EXPECT_EQ(zg.Antworten, 1);
        if (std::isnan(c.widerstand)) {
            EXPECT_TRUE(std::isnan(zg.ZGWiderstand)) << zg.ZGWiderstand;
        } else {
            EXPECT_DOUBLE_EQ(zg.ZGWiderstand, c.widerstand);
        }
        EXPECT_EQ(zg.ZGAntwort, c.antwort);
        EXPECT_EQ(zg.ZGKontaktfehler, c.kontaktfehler);
        EXPECT_EQ(zg.ZGFehler, c.fehler);
        // The message window opens exactly once for an error reply and never for a good one or for
        // "B" (Waiting).
        EXPECT_EQ(zg.Meldungen, !c.meldung.empty() ? std::vector<std::string> {c.meldung} : std::vector<std::string> {});
    }
}

TEST(ZGProtokoll, StateAndVersionReplies)
{
    struct Case {
        const char* befehl;
        const char* zeile;
        bool bereitVorher;
        bool bereit;
        const char* schalter;
        const char* version;
        const char* meldung;
    };
    const Case cases[] = {
        {"S;", "S;0010311", false, true, "001031", "", ""},
        {"S;", "S;0010310", true, false, "001031", "", ""},
        {"S000100;", "S001031", false, false, "001031", "", ""},
        {"S000100;", "S001031", true, true, "001031", "", ""},
        {"S;", "S;12", true, false, "12", "", ""},
        {"V;", "V;KLD-4.50-sim", false, true, "", "KLD-4.50-sim", ""},
        {"V;", "V;E2", true, false, "", "", "E2"},
    };
    for (const Case& c : cases) {
        TZGTestProtokoll zg;
        // A plain "S;" reply sets the ready flag from its seventh character. A reply to a setting
        // command such as "S000100;" leaves the flag as it was before.
        zg.ZGBereit = c.bereitVorher;
        zg.Sende(c.befehl);
        zg.ParseZGReply(c.zeile);
        SCOPED_TRACE(c.zeile);
        EXPECT_FALSE(zg.ZGAntwortOffen);
        // Even "V;E2" is only passed to the message window and clears ready. The error flag stays
        // as Sende left it.
        EXPECT_FALSE(zg.ZGFehler) << "state and version replies never set the error flag";
        EXPECT_EQ(zg.ZGBereit, c.bereit);
        EXPECT_EQ(zg.ZGSchalter, c.schalter);
        EXPECT_EQ(zg.ZGVersionText, c.version);
        EXPECT_EQ(zg.Meldungen, *c.meldung ? std::vector<std::string> {c.meldung} : std::vector<std::string> {});
    }
}

TEST(ZGProtokoll, OnlyTheReplyOfTheWaitingCommandCounts)
{
    // Nothing waiting: a reply changes nothing.
    TZGTestProtokoll zg;
    // With no command sent, nothing is waiting, so neither reply may change the resistance, the
    // switch or the ready flag.
    zg.ZGWiderstand = 3;
    zg.ParseZGReply("Z;12345");
    zg.ParseZGReply("S;1111111");
    EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 3);
    EXPECT_EQ(zg.ZGSchalter, "");
    EXPECT_FALSE(zg.ZGBereit);
    EXPECT_EQ(zg.Antworten, 0);

    // A late fire reply while a measurement waits: not taken, the measurement still waits.
    zg.Sende("M;");
    zg.ParseZGReply("Z;12345");
    EXPECT_TRUE(zg.ZGAntwortOffen);
    EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 3);
    zg.ParseZGReply("M;2000");
    EXPECT_FALSE(zg.ZGAntwortOffen);
    EXPECT_TRUE(zg.ZGAntwortDa);
    EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 2);

    // "R;" ends any wait but is no reply of the command.
    zg.Sende("M;");
    zg.ParseZGReply("R;");
    EXPECT_FALSE(zg.ZGAntwortOffen);
    EXPECT_FALSE(zg.ZGAntwortDa);

    // A reply once the wait has ended (time-out) is ignored.
    zg.Sende("Z;");
    // Clearing the open flag by hand stands for a time-out that has ended the wait, so the later
    // "Z;5000" must find nothing to answer.
    zg.ZGAntwortOffen = false;
    zg.ParseZGReply("Z;5000");
    EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 2);
    EXPECT_FALSE(zg.ZGAntwortDa);
}

TEST(ZGProtokoll, LinesAreCutAtTheirEndsWhateverTheChunks)
{
    struct Case {
        std::vector<std::string> stuecke;
        std::vector<std::string> zeilen; // logged lines
    };
    const Case cases[] = {
        {{"Z;12", "345\r", "\n"}, {"<- Z;12345"}},
        {{"Z;1\n\rZ;2\r\n"}, {"<- Z;1", "<- Z;2"}},
        {{"Z;1\n\r", "Z;2\r\n"}, {"<- Z;1", "<- Z;2"}},
        {{"\r\n\r\nV;x\r\n"}, {"<- V;x"}},
        {{"Z;1\r\n\r\n", "Z;2\r", "\n\r", "\nZ;3\n\r"}, {"<- Z;1", "<- Z;2", "<- Z;3"}},
        // Both ends found: the first one counts.
        {{"A\r\nB\n\rC"}, {"<- A", "<- B"}},
        {{"S;\0\x01ÿ\r\n"s}, {"<- S;<0><1><255>"}},
    };
    // The chunks are fed one after another, so a line end split across chunks, like "\r" then
    // "\n", is still one end. Empty lines are not logged.
    for (const Case& c : cases) {
        TZGTestProtokoll zg;
        for (const std::string& stueck : c.stuecke)
            zg.ZGEmpfang(stueck);
        EXPECT_EQ(zg.Log, c.zeilen);
    }
}

// A reply followed by an empty line, or by a second reply, is read as the reply it is.
TEST(ZGProtokoll, AReplyIsItsOwnLineWhateverFollows)
{
    struct Case {
        const char* befehl;
        const char* text;
        double widerstand;
    };
    const Case cases[] = {
        {"Z;", "Z;12345\r\n\r\n", 12.345},
        {"M;", "M;2500\r\n\r\n", 2.5},
        {"M;", "M;2500\n\rM;3000\r\n", 2.5}, // the second reply comes when none is awaited
    };
    for (const Case& c : cases) {
        // After the first reply ends the wait, the buffer must be empty, whether an empty line or
        // an unawaited second reply followed.
        TZGTestProtokoll zg;
        zg.Sende(c.befehl);
        zg.ZGEmpfang(c.text);
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(zg.ZGWiderstand, c.widerstand);
        EXPECT_FALSE(zg.ZGFehler);
        EXPECT_EQ(zg.ZGAntwort, "");
        EXPECT_EQ(zg.Antworten, 1);
        EXPECT_TRUE(zg.Meldungen.empty());
        EXPECT_EQ(zg.ZGPuffer, "");
    }
}

TEST(ZGProtokoll, RunawayLinesAreDroppedUpToTheirEnd)
{
    // The same bytes in many different chunkings give the same lines, and the buffer never
    // holds more than a line.
    const std::string strom = "V;" + std::string(5000, 'x') + "\r\nZ;" + std::string(3000, 'y')
        + "\rgarbage\r\nZ;2500\r\n" + std::string(2000, 'z') + "\r\n";
    // A fixed seed makes the chunkings the same on every run. Round 0 feeds the whole stream at
    // once, and the other rounds use random chunks of 1 to 700 bytes.
    std::mt19937 zufall(7);
    for (int runde = 0; runde < 20; ++runde) {
        TZGTestProtokoll zg;
        zg.Sende("Z;");
        std::size_t pos = 0;
        while (pos < strom.size()) {
            const std::size_t n = runde == 0 ? strom.size() : 1 + zufall() % 700;
            zg.ZGEmpfang(std::string_view(strom).substr(pos, n));
            pos += n;
            // The buffer may hold at most one line of MaxZeile bytes plus its two end bytes. A
            // longer line is dropped, not kept growing.
            EXPECT_LE(zg.ZGPuffer.size(), TZGProtokoll::MaxZeile + 2);
        }
        EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 2.5) << "round " << runde;
        std::vector<std::string> gelesen;
        for (const std::string& zeile : zg.Log)
            if (zeile.rfind("<- ", 0) == 0)
                gelesen.push_back(zeile);
        // The lone "\r" inside the y run is no line end, so "Z;yyy...\rgarbage" is one runaway
        // line. Only "Z;2500" may come through as a read line.
        EXPECT_EQ(gelesen, std::vector<std::string> {"<- Z;2500"}) << "round " << runde;
        // The three runaway lines (x, y and z) each add a log entry. Together with the read reply,
        // that is at least four entries.
        EXPECT_GE(zg.Log.size(), 4u) << "every dropped line is logged";
    }

    // A line dropped while the CR of its end had come, and the LF not yet: the reply after it
    // is read whole.
    for (const char* ende : {"\r", "\n"}) {
        TZGTestProtokoll zg;
        zg.Sende("Z;");
        // The long line is dropped with only the first byte of its end received. The other byte
        // comes at the start of the next chunk and must be taken as the rest of that end, not as
        // text of the reply.
        zg.ZGEmpfang("V;" + std::string(2000, 'x') + ende);
        zg.ZGEmpfang(std::string(ende[0] == '\r' ? "\n" : "\r") + "Z;2500\r\n");
        EXPECT_DOUBLE_EQ(zg.ZGWiderstand, 2.5) << int(ende[0]);
        EXPECT_EQ(zg.Log.back(), "<- Z;2500");
    }
}

TEST(ZGProtokoll, PulseFrames)
{
    struct Case {
        std::int32_t strom;
        std::int32_t recordMs;
        double rampeZuenden;
        double rampeFTest;
        double dauerMs;
        bool sampletime;
        const char* frame;
    };
    const Case cases[] = {
        {2500, 10, 1.0, 0.5, 0.01, true, "P2500,100,5,100,10"},
        {2500, 10, 1.0, 0.5, 0.01, false, "P2500,100,5,100"},
        {1200, 5, 0.001, 0, 2, true, "P1200,1,0,20000,5"},
        // Halves go to the even neighbour.
        {800, 20, 0.125, 0.25, 0.5, true, "P800,12,2,5000,20"},
        {800, 20, 0.375, 0.75, 0.5, true, "P800,38,8,5000,20"},
    };
    // Arguments as the rows show: the fire ramp times 100, the test ramp times 10 and the duration
    // times 10000, with halves rounded to even. A fire ramp of 0.001 still gives 1. The record
    // time is appended only when sampletime is set, so 2500, 10, 1.0, 0.5, 0.01 gives
    // "P2500,100,5,100,10".
    for (const Case& c : cases)
        EXPECT_EQ(ZGPulsBefehl(c.strom, c.recordMs, c.rampeZuenden, c.rampeFTest, c.dauerMs, c.sampletime), c.frame);
}
