/*
 * Tests the amplifier protocol parser. LVEmpfang takes received text in arbitrary pieces and
 * splits it into items ended by ':' or a carriage return. Each complete item sets its state field
 * and clears LVAbfrageOffen, while an unfinished item waits in LVPuffer for the next piece. Also
 * covered are LVParameterBefehl, which builds a parameter command, and LVWertBestaetigt and
 * LVWertSendbar, which compare reported and sendable value texts; all of them use a point as the
 * decimal sign.
 */
#include "app/core/uLVProtokoll.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/FormatSettings.h"

using namespace prv;

namespace {

struct TLVTestProtokoll : TLVProtokoll {
    TLVTestProtokoll()
    {
        OnLog = [this](const std::string& text) { Log.push_back(text); };
    }
    std::vector<std::string> Log;
};

} // namespace

TEST(LVProtokoll, OneEventSetsEveryValueAndAPartialItemWaits)
{
    TLVTestProtokoll lv;
    lv.LVAbfrageOffen = true;
    lv.LVFehlerText = "no con";
    // The trailing "TC" has no end yet, so it waits in LVPuffer until "2\r" completes it to TC2.
    lv.LVEmpfang("RO1:CE0:TC0:LP3:TS0.0100:SC1.000\rTC");
    EXPECT_FALSE(lv.LVAbfrageOffen);
    EXPECT_TRUE(lv.LVBetrieb);
    EXPECT_EQ(lv.LVFehlerCode, 0);
    EXPECT_EQ(lv.LVFehlerText, "");
    EXPECT_EQ(lv.LVTC, 0);
    EXPECT_EQ(lv.LVLP, 3);
    EXPECT_DOUBLE_EQ(lv.LVTS, 0.01);
    EXPECT_DOUBLE_EQ(lv.LVSC, 1.0);
    EXPECT_EQ(lv.LVPuffer, "TC");
    EXPECT_EQ(lv.Log.front(), "<-  RO1");
    lv.LVEmpfang("2\r");
    EXPECT_EQ(lv.LVTC, 2);
    EXPECT_EQ(lv.LVPuffer, "");
}

// An error the amplifier reports stays whatever reads its reply comes in; the next command
// sent clears it.
TEST(LVProtokoll, AReportedErrorStaysWhenTheReplyComesInPieces)
{
    // The same reply is split three ways, including inside "CE8" and just before the final
    // carriage return, and each split must end in the same state.
    const std::vector<std::vector<std::string>> lesungen {
        {"RO1\rCE8\rTC0\rLP3\rTS1.0000\rSC1.000\r"},
        {"RO1\rCE8\r", "TC0\rLP3\rTS1.0000\rSC1.000\r"},
        {"RO1\rCE", "8\rTC0\r", "LP3\rTS1.0000\rSC1.000", "\r"},
    };
    for (const auto& stuecke : lesungen) {
        TLVTestProtokoll lv;
        for (const std::string& stueck : stuecke)
            lv.LVEmpfang(stueck);
        SCOPED_TRACE(stuecke.size());
        EXPECT_EQ(lv.LVFehlerCode, 8);
        EXPECT_EQ(lv.LVFehlerText, "Überlast");
        EXPECT_DOUBLE_EQ(lv.LVSC, 1.0);
    }
    // A later report of no error clears it.
    TLVTestProtokoll lv;
    lv.LVEmpfang("CE8\r");
    lv.LVEmpfang("CE0\r");
    EXPECT_EQ(lv.LVFehlerText, "");
}

TEST(LVProtokoll, Items)
{
    struct Case {
        const char* item;
        bool betrieb;
        std::int32_t fehlerCode;
        const char* fehlerText;
        double ts;
        std::int32_t lp;
        bool fehlerGeloggt;
    };
    // State before each item: operate, CE 0, TS 5, LP 1.
    const Case cases[] = {
        {"RO0", false, 0, "", 5, 1, false},
        {"ro1", true, 0, "", 5, 1, false},
        {"CE9", true, 9, "Überlast", 5, 1, false},
        {"CE4", true, 4, "", 5, 1, false},
        {"CE17", true, 17, "Nullpunktfehler", 5, 1, false},
        {"CE3", true, 3, "Pufferüberlauf", 5, 1, false},
        // A bit without a text leaves the text of a lower bit standing.
        {"CE40", true, 40, "Überlast", 5, 1, false},
        {"CE240", true, 240, "Nullpunktfehler", 5, 1, false},
        {"CE6", true, 6, "Pufferüberlauf", 5, 1, false},
        {"ce1", true, 1, "Syntaxfehler", 5, 1, false},
        {"CEx", true, 0, "", 5, 1, true},
        {"TSabc", true, 0, "", 5, 1, true},
        {"ts2.5", true, 0, "", 2.5, 1, false},
        {"LP7", true, 0, "", 5, 7, false},
        {"LP", true, 0, "", 5, 1, true},
        {"LPx", true, 0, "", 5, 1, true},
        {"CV2.10", true, 0, "", 5, 1, false},
        {"XY12", true, 0, "", 5, 1, false},
        {"R", true, 0, "", 5, 1, false},
    };
    // The error text comes from the highest set bit that has one: CE40 is 32 + 8 and shows the
    // text of 8, and CE240 shows that of 16. A value that does not parse is logged as "Fehler" and
    // leaves its field unchanged. Unknown items such as XY12 are ignored without an error.
    for (const Case& c : cases) {
        TLVTestProtokoll lv;
        lv.LVBetrieb = true;
        lv.LVTS = 5;
        lv.LVLP = 1;
        lv.LVAbfrageOffen = true;
        lv.LVEmpfang(std::string(c.item) + "\r");
        SCOPED_TRACE(c.item);
        EXPECT_FALSE(lv.LVAbfrageOffen);
        EXPECT_EQ(lv.LVBetrieb, c.betrieb);
        EXPECT_EQ(lv.LVFehlerCode, c.fehlerCode);
        EXPECT_EQ(lv.LVFehlerText, c.fehlerText);
        EXPECT_DOUBLE_EQ(lv.LVTS, c.ts);
        EXPECT_EQ(lv.LVLP, c.lp);
        EXPECT_EQ(lv.Log.back() == "Fehler", c.fehlerGeloggt);
    }
}

TEST(LVProtokoll, ValuesUseAPointWhateverTheProgramsDecimalSeparator)
{
    const platform::TFormatSettings gespeichert = platform::FormatSettings();
    platform::FormatSettings().DecimalSeparator = ',';
    TLVTestProtokoll lv;
    // This is read while the program's separator is a comma, so parsing is shown to take the point
    // regardless.
    lv.LVEmpfang("TS0.0100:SC12.500\r");
    // As the results show, the arguments are TC, LP, TS and SC, then the decimals of TS and of SC.
    // 123.45678 at 2 decimals writes 123.46, and 0.5 at 0 decimals writes 1.
    EXPECT_EQ(LVParameterBefehl(0, 3, 0.01, 1, 4, 4), "TC0:LP3:TS0.0100:SC1.0000");
    platform::FormatSettings() = gespeichert;
    EXPECT_DOUBLE_EQ(lv.LVTS, 0.01);
    EXPECT_DOUBLE_EQ(lv.LVSC, 12.5);
    EXPECT_EQ(LVParameterBefehl(2, 8, 123.45678, 0.5, 2, 0), "TC2:LP8:TS123.46:SC1");
}

TEST(LVProtokoll, RunawayItemsAreDroppedUpToTheirEnd)
{
    TLVTestProtokoll lv;
    // These 4000 characters contain no item end. The buffer never grows past MaxItem, and the
    // overlong item is dropped up to its ':', so RO1 and SC2.000 after it are read normally.
    for (int i = 0; i < 40; ++i) {
        lv.LVEmpfang(std::string(100, 'Q'));
        EXPECT_LE(lv.LVPuffer.size(), TLVProtokoll::MaxItem);
    }
    lv.LVEmpfang("QQ:RO1:SC2.000\r");
    EXPECT_TRUE(lv.LVBetrieb);
    EXPECT_DOUBLE_EQ(lv.LVSC, 2.0);
    EXPECT_EQ(lv.Log.front(), "Eintrag ohne Ende, 300 Zeichen verworfen");
    EXPECT_EQ(lv.Log.back(), "<-  SC2.000");
}

TEST(LVProtokoll, AReportedValueConfirmsTheWantedOneToItsDecimals)
{
    TLVTestProtokoll lv;
    lv.LVEmpfang("TS0.0100:SC250.000\r");
    EXPECT_EQ(lv.LVTSGemeldet, "0.0100");
    EXPECT_EQ(lv.LVSCGemeldet, "250.000");
    struct Case {
        const char* gemeldet;
        double gewollt;
        bool bestaetigt;
    };
    // The wanted value is rounded to the decimals of the reported text. 250.0004 at three decimals
    // is 250.000 and matches, but 250.001 does not. "10" has no decimals, so 10.4 matches and 10.6
    // rounds to 11. Empty or non-numeric text confirms nothing.
    const Case cases[] = {
        {"250.000", 250, true},
        {"250.000", 250.0004, true},
        {"250.000", 250.001, false},
        {"1.000", 250, false}, // an amplifier that started afresh
        {"10", 10.4, true},
        {"10", 10.6, false},
        {"", 250, false},
        {"abc", 1, false},
        {"0.0100", 0.01, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LVWertBestaetigt(c.gemeldet, c.gewollt), c.bestaetigt) << c.gemeldet << " " << c.gewollt;
}

// A value the frame's decimals cannot write is not what the amplifier would be given.
TEST(LVProtokoll, OnlyAValueTheFrameWritesAsItIsCanBeSent)
{
    struct Case {
        double wert;
        int stellen;
        bool sendbar;
    };
    // A value is sendable only if, written with the given decimals, it keeps its value and is not
    // zero. 0.00015 loses a digit at four decimals, 2.5 needs a decimal that 0 does not allow, and
    // 1e-300 writes as 0.0000.
    const Case cases[] = {
        {0.00001, 4, false}, // "0.0000": a scale of 0
        {0.00015, 4, false},
        {0.0002, 4, true},
        {250.0004, 4, true},
        {2.5, 0, false},
        {3, 0, true},
        {0.1, 4, true},
        {1e-300, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LVWertSendbar(c.wert, c.stellen), c.sendbar) << c.wert << " " << c.stellen;
}
