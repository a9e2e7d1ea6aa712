/*
 * Tests the planning rules. Map text is turned by KennfeldTabelle into sorted rows of time, lower
 * and upper cells, drawn by KennfeldLinien as upper and lower points, and written back by
 * KennfeldDaten as semicolon text. Further tests cover the checks for new order numbers and for
 * settings (which take all or nothing), the series-style text, and the one-line formula and
 * unit-format helpers. One test changes the global list separator and sets it back at its end.
 */
#include "app/evaluation/uPlanungRegeln.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

using namespace prv;

namespace {

// Pulls out the time column so that the row order can be compared as a whole.
std::vector<std::string> Zeiten(const std::vector<TKennfeldZeile>& zeilen)
{
    std::vector<std::string> z;
    for (const TKennfeldZeile& r : zeilen)
        z.push_back(r.Zeit);
    return z;
}

} // namespace

TEST(PlanungRegeln, MapTableIsSortedByTimeAndDrawsOnlyNumbers)
{
    // Quotes are stripped, the all-empty row is dropped, and rows sort by time as numbers (100
    // after 30), with the time "abc" last.
    const auto zeilen = KennfeldTabelle("30;1;2;\r\n\"10\";0,5;\"1,5\";\r\n;;;\r\nabc;1;1;\r\n"
                                        "20;;3;\r\n5;1.5;2;\r\n100;+-,;4;\r\n");
    EXPECT_EQ(Zeiten(zeilen), (std::vector<std::string> {"5", "10", "20", "30", "100", "abc"}));
    EXPECT_EQ(zeilen[1].Oben, "1,5");

    std::vector<TKennfeldPunkt> ot, ut;
    KennfeldLinien(zeilen, ot, ut);
    // 20 has only an upper limit, 5 a lower limit with a decimal point, 100 a lower cell of
    // number characters that is no number; "abc" has no time.
    ASSERT_EQ(ot.size(), 5u);
    ASSERT_EQ(ut.size(), 2u);
    // The upper line keeps every timed row in time order, so ot[1] is time 10 with "1,5" read
    // under the decimal comma.
    EXPECT_DOUBLE_EQ(ot[1].X, 10);
    EXPECT_DOUBLE_EQ(ot[1].Y, 1.5);
    EXPECT_DOUBLE_EQ(ot[2].X, 20);
    EXPECT_DOUBLE_EQ(ut[0].X, 10);
    EXPECT_DOUBLE_EQ(ut[0].Y, 0.5);
    EXPECT_DOUBLE_EQ(ut[1].X, 30);

    // The text that is not drawn stays in the table and in the written text.
    EXPECT_NE(KennfeldDaten(zeilen).find("5;1.5;2;\r\n"), std::string::npos);

    EXPECT_TRUE(KennfeldTabelle("").empty());
    // KennfeldLinien replaces what the output vectors held: five and two points before, none
    // after.
    KennfeldLinien({}, ot, ut);
    EXPECT_TRUE(ot.empty() && ut.empty());
}

TEST(PlanungRegeln, MapWriterDropsEmptiedRowsAndWritesSemicolons)
{
    // The middle row holds only blanks and is dropped; an empty cell still gets its semicolon, and
    // each row ends in ";" and CRLF.
    std::vector<TKennfeldZeile> zeilen {{"0", "1", "2"}, {"", " ", ""}, {"5", "", "3"}};
    EXPECT_EQ(KennfeldDaten(zeilen), "0;1;2;\r\n5;;3;\r\n");
    EXPECT_EQ(KennfeldDaten({}), "");
}

// A map reads back with the points that were typed under any list separator, the decimal comma
// among them; maps stored at the list separator of their time read as before.
TEST(PlanungRegeln, MapsReadBackWhatWasTypedUnderAnySeparator)
{
    // The list separator is global; its value is saved here and set back at the end of the test.
    platform::TFormatSettings& fs = platform::FormatSettings();
    const char alt = fs.ListSeparator;
    using P = std::vector<std::pair<double, double>>;
    const auto punkte = [](const std::vector<TKennfeldPunkt>& p) {
        P out;
        for (const TKennfeldPunkt& q : p)
            out.emplace_back(q.X, q.Y);
        return out;
    };
    const std::vector<TKennfeldZeile> getippt {{"0", "10", "20"}, {"1,5", "12,5", "30,25"}, {"3", "-1,5", "40"}};
    for (char sep : {',', ';', '|', '\t'}) {
        SCOPED_TRACE(std::string(1, sep));
        fs.ListSeparator = sep;
        // Whatever the separator, the text is written with semicolons, so the decimal commas in
        // the cells never clash with it.
        const std::string text = KennfeldDaten(getippt);
        EXPECT_EQ(text, "0;10;20;\r\n1,5;12,5;30,25;\r\n3;-1,5;40;\r\n");
        std::vector<TKennfeldPunkt> ot, ut;
        // The upper line comes from the third column and the lower line from the second; "-1,5"
        // reads as -1.5.
        ASSERT_TRUE(ParseKennfeld(text, ot, ut));
        EXPECT_EQ(punkte(ot), (P {{0, 20}, {1.5, 30.25}, {3, 40}}));
        EXPECT_EQ(punkte(ut), (P {{0, 10}, {1.5, 12.5}, {3, -1.5}}));
    }
    // Stored at the separator of their time.
    fs.ListSeparator = '|';
    // Text without semicolons is split at the current separator; with '|', time 5 sorts second and
    // its lower cell is "1,5".
    auto alteZeilen = KennfeldTabelle("5|1,5|3|\r\n0|1|2|\r\n");
    ASSERT_EQ(alteZeilen.size(), 2u);
    EXPECT_EQ(alteZeilen[1].Unten, "1,5");
    fs.ListSeparator = ',';
    // With ',' as the separator, the text splits at every comma, giving three cells with the upper
    // one "20".
    alteZeilen = KennfeldTabelle("0,10,20,\r\n");
    ASSERT_EQ(alteZeilen.size(), 1u);
    EXPECT_EQ(alteZeilen[0].Oben, "20");
    // Text that holds the separator or quotes comes back as typed.
    const std::vector<TKennfeldZeile> text {{"a;b", "say \"x\"", "\""}};
    const std::string daten = KennfeldDaten(text);
    EXPECT_EQ(daten, "\"a;b\";\"say \"\"x\"\"\";\"\"\"\";\r\n");
    const auto zurueck = KennfeldTabelle(daten);
    ASSERT_EQ(zurueck.size(), 1u);
    EXPECT_EQ(zurueck[0].Zeit, "a;b");
    EXPECT_EQ(zurueck[0].Unten, "say \"x\"");
    EXPECT_EQ(zurueck[0].Oben, "\"");
    fs.ListSeparator = alt;
}

TEST(PlanungRegeln, NewOrderNumbers)
{
    const std::vector<std::string> vorhanden {"ABC", "LOS4711A", "Alt-2"};
    const std::string fehler(MeldungAuftragsnr);
    struct Case {
        std::string nr;
        std::string plan;
        std::string meldung;
    };
    // A number fails when it matches an existing one except for case, or gives the same folder
    // name as one ("Los 4711/A" against "LOS4711A", "ALT2" against "Alt-2"). It also fails when it
    // gives no folder name, is empty, has more than 40 characters (counted as characters, not
    // bytes), or has blanks at either edge. A missing plan is reported only after the number
    // passes.
    const Case cases[] = {
        {"abc", "Plan A", fehler}, // same but for case
        {"Los 4711/A", "Plan A", fehler}, // same folder name as another order
        {"ALT2", "Plan A", fehler}, // an order of any status counts
        {"///", "Plan A", fehler}, // no folder name at all
        {"", "Plan A", fehler},
        {std::string(41, 'A'), "Plan A", fehler},
        {std::string(40, 'A'), "Plan A", ""},
        {std::string(20, 'A') + "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"
                                "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84",
         "Plan A", ""}, // 40 characters in 60 bytes
        {"abcd", "", std::string(MeldungKeinPruefplan)},
        {"abc", "", fehler}, // the number is checked first
        {"Los 4712", "Plan A", ""},
        {" Los 4713", "Plan A", std::string(MeldungAuftragsnrLeerzeichen)}, // blanks at an edge
        {"Los 4713 ", "Plan A", std::string(MeldungAuftragsnrLeerzeichen)},
        {"Los 4713\t", "Plan A", std::string(MeldungAuftragsnrLeerzeichen)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PruefeNeuenAuftrag(c.nr, c.plan, vorhanden), c.meldung) << c.nr;
    // PruefeNeueAuftragsnr checks the number alone; with no existing orders, "abc" passes.
    EXPECT_EQ(PruefeNeueAuftragsnr("abc", {}), "");
}

TEST(PlanungRegeln, SettingsWriteUnitsInGridOrder)
{
    TEinstellungsWerte werte;
    // Unit names and values are trimmed, a row with a blank name is skipped, and an empty value
    // stays empty; the two counts are trimmed too, so " 0 " gives 0.
    EXPECT_EQ(PruefeEinstellungen({{"bar", "1"}, {"  ", "2"}, {" mJ  ", ""}, {"V", " 15 "}}, "100", " 0 ", werte), "");
    EXPECT_EQ(werte.Einheiten, (std::vector<std::string> {"bar=1", "mJ=", "V=15"}));
    // Each unit is quoted and the units are joined by commas; an empty list gives an empty string.
    EXPECT_EQ(EinheitenIniWert(werte.Einheiten), "\"bar=1\",\"mJ=\",\"V=15\"");
    EXPECT_EQ(EinheitenIniWert({}), "");
    EXPECT_EQ(werte.AnzWertefuerNull1, 100);
    EXPECT_EQ(werte.AnzWertefuerNull2, 0);
    // As long as the unit field of the plans and formulas.
    EXPECT_EQ(PruefeEinstellungen({{" Druck rela ", "2"}}, "1", "1", werte), "");
    EXPECT_EQ(werte.Einheiten, (std::vector<std::string> {"Druck rela=2"}));
    EXPECT_EQ(PruefeEinstellungen({{"bar", "1"}, {"Druck relativ", "2"}}, "1", "1", werte),
        "Maßeinheit \"Druck relativ\": höchstens 10 Zeichen.");
    // 262144 is the largest count accepted; 262145 is refused.
    EXPECT_EQ(PruefeEinstellungen({}, "262144", "1", werte), "");
    EXPECT_EQ(werte.AnzWertefuerNull1, 262144);
    EXPECT_TRUE(werte.Einheiten.empty());
}

TEST(PlanungRegeln, SettingsWithAnyBadValueTakeNothing)
{
    struct Case {
        std::vector<TEinheitZeile> einheiten;
        std::string null1;
        std::string null2;
    };
    // Each case holds one bad value: a count that is not a plain whole number from 0 to 262144, a
    // unit value outside 0 to 15 or not a number, a name with '=' or '"', names equal after case
    // and trimming, a name with no Windows-1252 form, or one longer than 10 characters.
    const Case cases[] = {
        {{{"bar", "1"}}, "abc", "1"},
        {{{"bar", "1"}}, "1", "262145"},
        {{{"bar", "1"}}, "-1", "1"},
        {{{"bar", "1"}}, "1,5", "1"},
        {{{"bar", "1"}}, "", "1"},
        {{{"bar", "1"}}, "$10", "1"},
        {{{"bar", "1"}}, "1", "99999999999999"},
        {{{"bar", "16"}}, "1", "1"},
        {{{"bar", "-1"}}, "1", "1"},
        {{{"bar", "x"}}, "1", "1"},
        {{{"b=r", "1"}}, "1", "1"},
        {{{"b\"r", "1"}}, "1", "1"},
        {{{"bar", "1"}, {"mJ=", ""}}, "1", "1"},
        {{{"bar", "2"}, {"BAR", "5"}}, "1", "1"},
        {{{"bar", "2"}, {"mJ", "1"}, {" bar ", "2"}}, "1", "1"},
        {{{"bar", "2"}, {"Ω", "1"}}, "1", "1"}, // no Windows-1252 form: the settings file cannot hold it
        {{{"bar", "2"}, {"Messgröße1", "1"}, {"Messgrößen1", "1"}}, "1", "1"}, // longer than the unit field
    };
    // Every case starts from filled settings and must leave each field as it was, because a
    // refused check writes nothing.
    for (const Case& c : cases) {
        TEinstellungsWerte werte;
        werte.Einheiten = {"alt=2"};
        werte.AnzWertefuerNull1 = 7;
        werte.AnzWertefuerNull2 = 8;
        EXPECT_NE(PruefeEinstellungen(c.einheiten, c.null1, c.null2, werte), "") << c.null1 << " " << c.null2;
        EXPECT_EQ(werte.Einheiten, (std::vector<std::string> {"alt=2"}));
        EXPECT_EQ(werte.AnzWertefuerNull1, 7);
        EXPECT_EQ(werte.AnzWertefuerNull2, 8);
    }
}

TEST(KennlinienStil, ReadsWhatItWritesAndPassesOverNonsense)
{
    // Writing the styles and reading them back gives the same list of colour and visibility.
    const std::vector<TSerienStil> serien {{0xFF0000, true}, {0x0000FF, false}};
    EXPECT_EQ(KennlinienStilLesen(KennlinienStilText(serien)), serien);
    struct Case {
        const char* text;
        std::vector<TSerienStil> erwartet;
    };
    // Sections must run [Serie1], [Serie2] and so on with no gap, and one out of turn is not read.
    // Section names and keys ignore case, keys outside a known section are ignored, and an
    // unreadable value leaves its field at the default. A repeated [Serie1] fills the same entry,
    // so its "Sichtbar=0" still applies.
    const Case cases[] = {
        {"", {}},
        {"[Serie2]\nFarbe=#FF0000", {}}, // out of turn
        {"[serie1]\nfarbe=#00ff00\nSichtbar=0\n[Serie3]\nFarbe=#FFFFFF", {{0x00FF00, false}}},
        {"[Serie1]\nFarbe=rot\nSichtbar=ja\n", {{}}},
        {"Farbe=#FFFFFF\n[Serie1]\n[Andere]\nSichtbar=0", {{}}},
        {"[Serie1]\r\nFarbe=#12345G\r\n[Serie1]\r\nSichtbar=0\r\n", {{std::nullopt, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KennlinienStilLesen(c.text), c.erwartet) << c.text;
    std::string viele;
    for (int i = 1; i <= 40; ++i)
        viele += "[Serie" + std::to_string(i) + "]\n";
    // Forty sections in turn give exactly MaxStilSerien entries, so reading is capped at that
    // count.
    EXPECT_EQ(KennlinienStilLesen(viele).size(), static_cast<std::size_t>(MaxStilSerien));
}

TEST(PlanFormate, FormulasOnOneLineAndAmplifierUnits)
{
    // Every CR and LF is removed without a blank in its place, so "+\r\n2" becomes "+2".
    EXPECT_EQ(FormelEinzeilig("max(P1) +\r\n2\n\r*3"), "max(P1) +2*3");
    // The unit follows the number pattern: per volt for scaling, and pC per unit for sensitivity.
    EXPECT_EQ(SkalierungFormat("bar"), ",0.000 bar/V");
    EXPECT_EQ(EmpfindlichkeitFormat("bar"), ",0.000 pC/bar");
}
