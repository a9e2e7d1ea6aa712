/*
 * Tests the global axis-setup name list, its storage under "Axissetups=" in the settings, and the
 * check for names that would share a settings section. Also tests read-out formats, the keys of
 * the TMesswerkzeug measuring tool, and NaechsterPunkt's nearest-point search. The fixture saves
 * the list, starts the program, reduces the list to "Standard" and restores the list before the
 * base teardown.
 */
#include "app/evaluation/uChartWerkzeuge.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/core/uDMPRVSettings.h"
#include "tests/lib/StartupFixture.h"

using namespace prv;

namespace {

class AxisSetupListeTest : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        // Saved before Start so TearDown can put back exactly what was there.
        FSaved.Assign(AxisSetupListe);
        ASSERT_TRUE(Start());
        AxisSetupListe.Clear();
        // The list is sorted, which sets the order of the stored names, for example "Druck fein"
        // before "Standard".
        AxisSetupListe.SetSorted(true);
        AxisSetupListe.Add("Standard");
    }
    void TearDown() override
    {
        AxisSetupListe.Assign(FSaved);
        libtest::TStartupTest::TearDown();
    }
    // The stored list, "(none)" without the key.
    std::string Gespeichert()
    {
        const std::string ini = ReadSettings();
        const std::size_t p = ini.find("Axissetups=");
        if (p == std::string::npos)
            return "(none)";
        // 11 is the length of "Axissetups=". The value runs to the end of its line.
        const std::size_t a = p + 11;
        return ini.substr(a, ini.find_first_of("\r\n", a) - a);
    }

    platform::TStringList FSaved;
};

} // namespace

TEST_F(AxisSetupListeTest, NamesAreListedOnceWithoutRegardToCase)
{
    // "STANDARD" matches "Standard" regardless of case, so it is refused and nothing is written.
    EXPECT_FALSE(AxisSetupAufnehmen("STANDARD"));
    EXPECT_EQ(AxisSetupListe.Count(), 1);
    EXPECT_EQ(Gespeichert(), "(none)"); // not rewritten
    EXPECT_TRUE(AxisSetupAufnehmen("Druck fein"));
    EXPECT_EQ(Gespeichert(), "\"Druck fein\",\"Standard\"");

    // Empty names, blank-only names, quotes, CR and tab are all refused, and the count stays 2.
    for (const char* schlecht : {"", "   ", "say \"x\"", "a\rb", "tab\there"})
        EXPECT_FALSE(AxisSetupAufnehmen(schlecht)) << schlecht;
    EXPECT_EQ(AxisSetupListe.Count(), 2);

    // Removal ignores case. After the last removal the key remains with an empty value instead of
    // disappearing.
    EXPECT_TRUE(AxisSetupEntfernen("druck FEIN"));
    EXPECT_FALSE(AxisSetupEntfernen("gibt es nicht"));
    EXPECT_TRUE(AxisSetupEntfernen("Standard"));
    EXPECT_EQ(AxisSetupListe.Count(), 0);
    EXPECT_EQ(Gespeichert(), "");
}

// Two names whose settings sections are one ("A B" and "AB") would overwrite each other's
// charts: the second is refused, naming the first; the same entry in another case is not.
TEST_F(AxisSetupListeTest, ANameWhoseSectionAnotherSetupUsesIsRefused)
{
    ASSERT_TRUE(AxisSetupAufnehmen("A B"));
    ASSERT_TRUE(AxisSetupAufnehmen("Setup 1"));
    const struct {
        const char* Name;
        const char* Fehler;
    } faelle[] = {
        {"AB", "Setup AB<br>nicht möglich: das Setup A B steht unter demselben Namen"},
        {"SETUP1", "Setup SETUP1<br>nicht möglich: das Setup Setup 1 steht unter demselben Namen"},
        {"Setup_1", ""}, // "SETUP_1" is a section of its own
        {"setup 1", ""}, // the entry itself
        {"Neu", ""},
        {"say \"x\"", "Ungültiger Setupname: say \"x\""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Name);
        EXPECT_EQ(SetupNameFehler(f.Name), f.Fehler);
    }
    EXPECT_FALSE(AxisSetupAufnehmen("AB"));
    // The blanks are dropped, so "S E T U P 1" falls on the same section as "Setup 1" and is
    // refused.
    EXPECT_FALSE(AxisSetupAufnehmen("S E T U P 1"));
    EXPECT_EQ(AxisSetupListe.Count(), 3);
    EXPECT_EQ(Gespeichert(), "\"A B\",\"Setup 1\",\"Standard\"");
}

TEST(ChartWerkzeuge, ReadOutFormatsFollowTheAxisTitles)
{
    // With true, "bar" gets one decimal. With false, or with "[bar]", three decimals are used. X
    // in ms has three decimals.
    EXPECT_EQ(AblesFormate("ms", "bar", true).X, ",0.000 ms;-,0.000 ms");
    EXPECT_EQ(AblesFormate("ms", "bar", true).Y, ",0.0 bar;-,0.0 bar");
    EXPECT_EQ(AblesFormate("ms", "[bar]", true).Y, ",0.000 [bar];-,0.000 [bar]");
    EXPECT_EQ(AblesFormate("ms", "bar", false).Y, ",0.000 bar;-,0.000 bar");
}

TEST(ChartWerkzeuge, CursorsAndMeasuringPoints)
{
    TMesswerkzeug w(true);
    // The read-outs are hidden, so '1' is not taken and X1 stays 0.
    EXPECT_FALSE(w.Taste('1')); // read-outs hidden: nothing taken
    EXPECT_EQ(w.X1, 0);
    EXPECT_TRUE(w.Taste('f'));
    EXPECT_TRUE(w.Fadenkreuz());
    EXPECT_TRUE(w.AnzeigeSichtbar());
    // Two readings are taken as points 1 and 2: DX = 4 − 1.5 = 2.5 and DY = 7 − 10 = −3.
    w.Ablesung(true, 1.5, 10);
    EXPECT_TRUE(w.Taste('1'));
    w.Ablesung(true, 4, 7);
    EXPECT_TRUE(w.Taste('2'));
    EXPECT_EQ(w.DX, 2.5);
    EXPECT_EQ(w.DY, -3);
    EXPECT_TRUE(w.Taste('S')); // the line cursor switches the crosshair off
    EXPECT_TRUE(w.Liniencursor());
    EXPECT_FALSE(w.Fadenkreuz());
    // Without a valid reading '2' is refused, and X2 keeps its 4.
    w.Ablesung(false);
    EXPECT_FALSE(w.Taste('2'));
    EXPECT_EQ(w.X2, 4);
    // '0' switches off the line cursor and hides the display.
    EXPECT_TRUE(w.Taste('0'));
    EXPECT_FALSE(w.Liniencursor());
    EXPECT_FALSE(w.AnzeigeSichtbar());

    TMesswerkzeug frei(false); // the free evaluation has no line cursor
    EXPECT_FALSE(frei.Taste('s'));
    EXPECT_FALSE(frei.Liniencursor());
}

TEST(ChartWerkzeuge, NearestPointInPixels)
{
    // Four points at x = 0, 10, 20 and 30 on one line. At 15, points 1 and 2 are equally near and
    // index 1 wins. Empty input or a position very far away gives −1.
    const std::vector<double> x {0, 10, 20, 30};
    const std::vector<double> y {0, 0, 0, 0};
    EXPECT_EQ(NaechsterPunkt(x, y, 14.9, 0), 1);
    EXPECT_EQ(NaechsterPunkt(x, y, 15, 0), 1); // equally near: the first wins
    EXPECT_EQ(NaechsterPunkt(x, y, 29, 3), 3);
    EXPECT_EQ(NaechsterPunkt({}, {}, 0, 0), -1);
    EXPECT_EQ(NaechsterPunkt(x, y, 50000, 0), -1);
}
