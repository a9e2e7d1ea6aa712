/*
 * Tests the order set-up rules. PruefeZuendgeraet caps the firing current or resets the ramp and
 * returns one note. PruefeRecorder picks a fitting sample interval for each channel pair, returns
 * one note per change and drops values the trigger source makes unused. ParseKennfeld splits map
 * lines into upper and lower points, and several builders produce the device texts of a new order.
 * PlanWaehlen picks a plan by its text, preferring the exact spelling, and TitelGleich compares
 * titles. The checks edit their argument in place, so the tests read the results back from the
 * same structure.
 */
#include "app/core/uTabellenregeln.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

using namespace prv;

TEST(Tabellenregeln, IgnitionDeviceSetupsKeepTheCurrentLimit)
{
    struct Case {
        TZuendgeraetWerte in;
        TZuendgeraetWerte out;
        const char* note;
    };
    // In the first case both the current, 2500 to 2000, and the ramp, 5 to 0, change, yet the note
    // names only the current. In the second case only the ramp is reset. A set-up within the rules
    // gives an empty note.
    const Case cases[] = {
        {{20, 2500, 5}, {20, 2000, 0}, "Zündstrom bei dieser Impulsdauer max. 2000 mA."},
        {{5, 2500, 5}, {5, 2500, 0}, "Fu-Steilheit wurde auf 0 geändert."},
        {{20, 2000, 5}, {20, 2000, 5}, ""},
    };
    for (const Case& c : cases) {
        TZuendgeraetWerte w = c.in;
        EXPECT_EQ(PruefeZuendgeraet(w), c.note);
        EXPECT_EQ(w.Zuendstrom, c.out.Zuendstrom);
        EXPECT_EQ(w.FTestRampe, c.out.FTestRampe);
    }
}

TEST(Tabellenregeln, RecorderSetupsGetAnIntervalThatFits)
{
    const std::string note12 = "Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert";
    const std::string note34 = "Dauer und Samplerate für Kanäle 34 passen nicht zueinander<br>Samplerate34 wurde geändert";

    // Pretrigger 0 counts as 5 %: 1 s at 1 µs needs 5 µs; channels 3/4 fit as entered.
    TRecorderWerte w;
    w.PretriggerProz = 0;
    w.Aufzeichnungsdauer_12 = 1000;
    w.Samplerate_12 = 1;
    w.Aufzeichnungsdauer_34 = 10;
    w.Samplerate_34 = 1;
    w.Triggerquelle = 1;
    w.Triggerlevel_bar = 5;
    EXPECT_EQ(PruefeRecorder(w), (std::vector<std::string> {note12}));
    EXPECT_DOUBLE_EQ(w.Samplerate_12, 5);
    EXPECT_DOUBLE_EQ(*w.Samplerate_34, 1);
    // Trigger source 1 drops the level, while trigger source 4 below keeps it.
    EXPECT_FALSE(w.Triggerlevel_bar.has_value());

    // 0.25 s with 10 % pretrigger at 1 µs would take 275,000 samples: 2 µs.
    TRecorderWerte ch34;
    ch34.PretriggerProz = 10;
    ch34.Aufzeichnungsdauer_12 = 1;
    ch34.Samplerate_12 = 1;
    ch34.Aufzeichnungsdauer_34 = 250;
    ch34.Samplerate_34 = 1;
    ch34.Triggerquelle = 2;
    EXPECT_EQ(PruefeRecorder(ch34), (std::vector<std::string> {note34}));
    EXPECT_DOUBLE_EQ(*ch34.Samplerate_34, 2);

    // A channel trigger: the channel-3/4 timing goes (and its note is not shown), the level stays.
    ch34.Samplerate_34 = 1;
    ch34.Triggerquelle = 4;
    ch34.Triggerlevel_bar = 3;
    EXPECT_TRUE(PruefeRecorder(ch34).empty());
    EXPECT_FALSE(ch34.Aufzeichnungsdauer_34.has_value());
    EXPECT_FALSE(ch34.Samplerate_34.has_value());
    EXPECT_EQ(ch34.Triggerlevel_bar, 3.0);
}

TEST(Tabellenregeln, MapLinesGiveUpperAndLowerPoints)
{
    // ListSeparator is global, so it is saved and set to ';' for the test, then put back at the
    // end.
    const platform::TFormatSettings saved = platform::FormatSettings();
    platform::FormatSettings().ListSeparator = ';';
    std::vector<TKennfeldPunkt> ot;
    std::vector<TKennfeldPunkt> ut;
    // A time of number characters that does not convert ("1,2,3") draws nothing either.
    ASSERT_TRUE(ParseKennfeld("0;1;2\r\n10;1,5;2,5\r\n10;1.5;2.5\r\n;;;\r\n\"20\";3;\r\nx;1;2\r\n1,2,3;4;5", ot, ut));
    auto points = [](const std::vector<TKennfeldPunkt>& p) {
        std::vector<std::pair<double, double>> out;
        for (const TKennfeldPunkt& q : p)
            out.emplace_back(q.X, q.Y);
        return out;
    };
    using P = std::vector<std::pair<double, double>>;
    EXPECT_EQ(points(ot), (P {{0, 2}, {10, 2.5}}));
    EXPECT_EQ(points(ut), (P {{0, 1}, {10, 1.5}, {20, 3}}));
    // Empty text yields no map and returns false.
    EXPECT_FALSE(ParseKennfeld("", ot, ut));
    platform::FormatSettings() = saved;
}

TEST(Tabellenregeln, DeviceTextsOfANewOrder)
{
    // Filter code 3 is shown as "100 Hz", while 11 is printed as it stands. An inactive amplifier
    // is "aus" whatever its other values.
    const TLadungsverstaerker lv1 {true, "2,5", "bar", 3, "Setup A"};
    const TLadungsverstaerker aus {false, "9", "bar", 99, "B"};
    EXPECT_EQ(CalFaktorText(lv1, aus), "1: 2,5 pC/bar  2: aus");
    EXPECT_EQ(FilterText(lv1, aus), "1: 100 Hz  2: aus");
    // Unlike the other two texts, this one ends with two blanks after the second entry.
    EXPECT_EQ(MesswandlerText(lv1, aus), "1: Setup A  2: aus  ");
    EXPECT_EQ(CalFaktorText(aus, lv1), "1: aus  2: 2,5 pC/bar");
    const TLadungsverstaerker odd {true, "1", "N", 11, ""};
    EXPECT_EQ(FilterText(odd, odd), "1: 11  2: 11");
    // The ramp is appended directly after "ms" only when the third argument is nonzero.
    EXPECT_EQ(AnzuendungText("1200", "2,5", 0, "0"), "1200 mA 2,5 ms");
    EXPECT_EQ(AnzuendungText("1200", "2,5", 3, "3"), "1200 mA 2,5 ms3 A/s");
}

// An order's plan text names the plan spelled so; only where none is may another case stand
// for it, and a text that names several alike names none.
TEST(Tabellenregeln, APlanTextNamesThePlanSpelledSoOrTheOneAlike)
{
    const std::vector<std::string> plaene {"ab Version: 1", "AB Version: 1", "zünder Version: 2", "ZÜNDER Version: 2",
        "Neu Version: 1", "Neu Version: 1", "X Version: 3 Version: 1", "Einzel Version: 4"};
    struct Case {
        const char* text;
        int plan;
    };
    // An exact spelling wins even when a case variant exists. Otherwise a single case-insensitive
    // match is taken, e.g. "einzel version: 4" gives index 7. Two exact copies ("Neu Version: 1")
    // or several case variants, with ü matching Ü, give PlanMehrdeutig, and a text with no match
    // gives KeinPlan.
    const Case cases[] = {
        {"ab Version: 1", 0},
        {"AB Version: 1", 1},
        {"zünder Version: 2", 2},
        {"ZÜNDER Version: 2", 3},
        {"X Version: 3 Version: 1", 6},
        {"einzel version: 4", 7},
        {"Ab Version: 1", PlanMehrdeutig},
        {"Zünder Version: 2", PlanMehrdeutig},
        {"Neu Version: 1", PlanMehrdeutig},
        {"ab Version: 2", KeinPlan},
        {"ab", KeinPlan},
        {"", KeinPlan},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlanWaehlen(plaene, c.text), c.plan) << c.text;
}

TEST(Tabellenregeln, TitlesAreOneWhateverTheirCaseAndEdgeBlanks)
{
    EXPECT_TRUE(TitelGleich("LV A", "lv a"));
    EXPECT_TRUE(TitelGleich(" LV A ", "LV A"));
    EXPECT_TRUE(TitelGleich("Zündgerät", "ZÜNDGERÄT"));
    // Only blanks at the edges are ignored, so a doubled or missing inner blank makes titles
    // differ.
    EXPECT_FALSE(TitelGleich("LV A", "LV  A"));
    EXPECT_FALSE(TitelGleich("LV A", "LVA"));
}
