/*
 * Covers the settings helpers of the data module: splitting full-range texts, version texts and
 * filter names, then what InitDMPRVSettings reads after a station start. That includes defaults
 * written to the settings file, fallbacks for bad values, the unit list and its look-up, the
 * export folder and axis setups saved and loaded. The start tests run Start from the startup
 * fixture before InitDMPRVSettings. TSettingsGlobalsGuard, a member of their fixture, takes the
 * globals before the test body and puts them back when the fixture is destroyed.
 */
#include "app/core/uDMPRVSettings.h"

#include <gtest/gtest.h>

#include "lib/VXLIB_INI.h"
#include "tests/lib/StartupFixture.h"

using namespace prv;

TEST(DMPRVSettings, FullrangeTextsSplitIntoNumberUnitFormatAndResolution)
{
    struct Case {
        const char* text;
        bool ok;
        double wert;
        const char* einheit;
        const char* format;
        double aufloesung;
    };
    // A text that parses gives value, unit, display format and resolution; "250,00 bar" gives 250,
    // "bar", "##0.00" and 0.1. Zero, negative, missing or malformed numbers fail but still give
    // the unit.
    const Case cases[] = {
        {"250,00 bar", true, 250, "bar", "##0.00", 0.1},
        {"5 V", true, 5, "V", "0", 1},
        {"1.5kN", true, 1.5, "kN", "0.0", 1},
        {"  10 mA ", true, 10, "mA", "#0", 1},
        {"0,125 mm", true, 0.125, "mm", "0.000", 0.01},
        {"2,5", true, 2.5, "", "0.0", 1},
        {"bar", false, 0, "bar", "", 1},
        {"0 bar", false, 0, "bar", "", 1},
        {"0,000 bar", false, 0, "bar", "", 1},
        {"-5 bar", false, 0, "bar", "", 1},
        {"-2,5", false, 0, "", "", 1},
        {"1,2,3 x", false, 0, "x", "", 1},
        {"   ", false, 0, "", "", 1},
    };
    for (const Case& c : cases) {
        TFullrange r;
        EXPECT_EQ(ParseFullrange(c.text, r), c.ok) << c.text;
        // Checked on failure too: a failed parse leaves the value 0.
        EXPECT_DOUBLE_EQ(r.Wert, c.wert) << c.text;
        EXPECT_EQ(r.Einheit, c.einheit) << c.text;
        if (c.ok) {
            EXPECT_EQ(r.Format, c.format) << c.text;
            EXPECT_DOUBLE_EQ(r.Aufloesung, c.aufloesung) << c.text;
        }
    }
}

TEST(DMPRVSettings, VersionTextsAndFilterNames)
{
    EXPECT_EQ(MakeVersionString("Plan A", "3"), "Plan A Version: 3");
    struct Case {
        const char* text;
        const char* name;
        const char* version;
    };
    // The last " Version: " splits the text: "V Version: 2 Version: 3" keeps the first part in the
    // name.
    const Case cases[] = {
        {"Plan A Version: 3", "Plan A", "3"},
        {"Plan A", "Plan A", ""},
        {"Prüfplan Version: 1.2b", "Prüfplan", "1.2b"},
        {"V Version: 2 Version: 3", "V Version: 2", "3"},
    };
    for (const Case& c : cases) {
        std::string name;
        std::string version;
        SplitVersionString(c.text, name, version);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(version, c.version);
    }
    // Indexes without a name come back as their number's text, also negative ones.
    EXPECT_EQ(TiefpassName(0), "aus (200 kHz)");
    EXPECT_EQ(TiefpassName(3), "100 Hz");
    EXPECT_EQ(TiefpassName(9), "9");
    EXPECT_EQ(TiefpassName(-1), "-1");
    EXPECT_EQ(ZeitkonstanteName(2), "Medium");
    EXPECT_EQ(ZeitkonstanteName(3), "3");
}

namespace {

// Restores the settings globals that a start changes.
class TSettingsGlobalsGuard {
public:
    // Puts back what the members took when the guard was built.
    ~TSettingsGlobalsGuard()
    {
        TTFGProz = FTTFGProz;
        TTFGKanal = FTTFGKanal;
        WiderstandabProzStrom = FWiderstand;
        EinheitenListe.Assign(FEinheiten);
    }

private:
    // Initialised when the fixture is built, before the test body runs Start and
    // InitDMPRVSettings.
    double FTTFGProz = TTFGProz;
    std::int32_t FTTFGKanal = TTFGKanal;
    double FWiderstand = WiderstandabProzStrom;
    // Copied with Assign into a list of its own, so later changes to EinheitenListe leave the copy
    // alone.
    platform::TStringList FEinheiten = [] {
        platform::TStringList l;
        l.Assign(EinheitenListe);
        return l;
    }();
};

class DMPRVSettingsStart : public libtest::TStartupTest {
protected:
    TSettingsGlobalsGuard FGlobals;
};

} // namespace

TEST_F(DMPRVSettingsStart, AFreshStationGetsEveryDefaultWritten)
{
    ASSERT_TRUE(Start());
    InitDMPRVSettings();
    // The globals are fractions while the settings file holds percent: TTFGProz=1 reads as 0.01
    // and WiderstandabProzStrom=90 as 0.9.
    EXPECT_DOUBLE_EQ(TTFGProz, 0.01);
    EXPECT_DOUBLE_EQ(WiderstandabProzStrom, 0.9);
    EXPECT_EQ(TTFGKanal, 1);
    EXPECT_EQ(Geraetetyp, "PRV450");
    EXPECT_EQ(Userliste.Count(), 1);
    EXPECT_EQ(Userliste[0], "M.Bediener");
    EXPECT_EQ(EinheitenListe.Count(), 7);
    EXPECT_EQ(vxlib::FindVariable("Maßeinheit.Ohm")->Value.AsString(), "3");

    const std::string ini = ReadSettings();
    for (const char* key : {"Druckenfrage_stellen=", "Einheiten=\"bar=1\",\"bar/ms=2\",\"Ohm=3\"",
             "StdReportAuswertungUSCAR=", "Abteilungsname_kurz=QM-LAB", "Export_Bmp=", "TTFGProz=1",
             "WiderstandabProzStrom=90", "FreiAuswertunglöschen=", "CursorFarbe="})
        EXPECT_NE(ini.find(key), std::string::npos) << key;

    struct Case {
        const char* unit;
        int decimals;
    };
    // The look-up ignores case, as "Ohm" and "OHM" both give 3.
    for (const Case& c : {Case {"Ohm", 3}, Case {"OHM", 3}, Case {"bar", 1}, Case {"mJ", 0}, Case {"kPa/ms", 1}})
        EXPECT_EQ(EinheitNachkommastellen(c.unit), c.decimals) << c.unit;
}

TEST_F(DMPRVSettingsStart, ValuesAreReadAndBadOnesFallBack)
{
    // Channel 9 falls back to 1, "2,5" percent reads with a comma as 0.025, and 80 gives 0.8. The
    // unit list holds duplicates in other cases, a value that is no number, an empty unit and
    // blanks.
    WriteSettings("[PROGRAMM]\r\nTTFGKanal=9\r\nTTFGProz=2,5\r\nWiderstandabProzStrom=80\r\n"
                  "Einheiten=\"bar=1\",\"mJ=x\",\"bar=4\",\"=2\",\"BAR=5\",\" Ohm = 3 \",\"ohm=1\"\r\n");
    ASSERT_TRUE(Start());
    InitDMPRVSettings();
    EXPECT_EQ(TTFGKanal, 1);
    EXPECT_DOUBLE_EQ(TTFGProz, 0.025);
    EXPECT_DOUBLE_EQ(WiderstandabProzStrom, 0.8);
    // A unit whose value is no number gives 0 decimals.
    EXPECT_EQ(EinheitNachkommastellen("mJ"), 0);
    // A unit is one entry whatever its case and blanks: the first counts, trimmed, for the
    // look-up and the variable alike.
    EXPECT_EQ(EinheitenListe.Text(), "=2\r\nbar=1\r\nmJ=x\r\nOhm=3\r\n");
    for (const char* einheit : {"bar", "BAR", " bar "})
        EXPECT_EQ(EinheitNachkommastellen(einheit), 1) << einheit;
    EXPECT_EQ(EinheitNachkommastellen(" OHM"), 3);
    EXPECT_EQ(vxlib::FindVariable("Maßeinheit.Ohm")->Value.AsString(), "3");
    EXPECT_EQ(vxlib::FindVariable("Maßeinheit.bar")->Value.AsString(), "1");
}

// The order export starts in the station's export folder; the data folder, where earlier
// versions started it (in the order's own data folder), is taken for the export folder.
TEST_F(DMPRVSettingsStart, ExportStartsInTheExportFolder)
{
    ASSERT_TRUE(Start());
    const std::string vorher = ExportPfad;
    const struct {
        const char* Gespeichert; // nullptr: none
        std::string Erwartet;
    } faelle[] = {
        {nullptr, vxlib::ExportPath},
        {"$Data", vxlib::ExportPath},
        {"/mnt/export", "/mnt/export"},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Gespeichert == nullptr ? "none" : fall.Gespeichert);
        // "$Data" stands for the data folder stored with a trailing slash; it is read as the
        // export folder.
        if (fall.Gespeichert != nullptr)
            vxlib::IniWriteString("Export", "Pfad",
                std::string(fall.Gespeichert) == "$Data" ? vxlib::DataPath + "/" : fall.Gespeichert);
        InitDMPRVSettings();
        EXPECT_EQ(ExportPfad, fall.Erwartet);
        EXPECT_EQ(vxlib::IniReadString("Export", "Pfad", ""), fall.Erwartet);
    }
    // Without this the "$Data" case could not tell the two folders apart.
    EXPECT_NE(vxlib::ExportPath, vxlib::DataPath);
    ExportPfad = vorher;
}

TEST_F(DMPRVSettingsStart, AxisSetupsComeBackAsSavedAndFillFromTheChart)
{
    ASSERT_TRUE(Start());
    TAxisSetup saved;
    saved.Titel = "Druck\r\nzweite Zeile";
    // Axis values in the order Max, Min, Automatik, Titel, Format, as the checks on loaded show.
    saved.Links = {100.12345, -5, false, "[bar]", "#0.0"};
    saved.Unten = {10, 0, true, "[ms]", "#0.00"};
    SaveAxisSetup("Mein Setup", "ChDruck", saved);
    // Setup and chart names go upper case without blanks: "Mein Setup" becomes section
    // AXISSETUP_MEINSETUP and keys start with CHDRUCK.
    EXPECT_NE(ReadSettings().find("[AXISSETUP_MEINSETUP]"), std::string::npos);
    EXPECT_NE(ReadSettings().find("CHDRUCK.BottomAxis.automatik="), std::string::npos);

    TAxisSetup loaded; // what the chart shows now
    loaded.Titel = "anders";
    ASSERT_TRUE(LoadAxisSetup("Mein Setup", "ChDruck", loaded));
    // Only the title's first line comes back, and Max comes back at three decimals, 100.12345 as
    // 100.123.
    EXPECT_EQ(loaded.Titel, "Druck");
    EXPECT_DOUBLE_EQ(loaded.Links.Max, 100.123);
    EXPECT_DOUBLE_EQ(loaded.Links.Min, -5);
    EXPECT_FALSE(loaded.Links.Automatik);
    EXPECT_EQ(loaded.Links.Titel, "[bar]");
    EXPECT_TRUE(loaded.Unten.Automatik);
    EXPECT_EQ(loaded.Unten.Format, "#0.00");

    // A setup not stored yet takes the chart's values and writes them.
    TAxisSetup chart;
    chart.Titel = "Strom";
    chart.Links = {5, 1, true, "[mA]", "#0"};
    // The chart's values are taken and written under the chart's keys; Automatik comes back false
    // though the chart's was true.
    ASSERT_TRUE(LoadAxisSetup("Neu", "ChStrom", chart));
    EXPECT_EQ(chart.Links.Titel, "[mA]");
    EXPECT_FALSE(chart.Links.Automatik);
    EXPECT_NE(ReadSettings().find("CHSTROM.leftaxis.title=[mA]"), std::string::npos);
    // An empty setup name loads nothing.
    EXPECT_FALSE(LoadAxisSetup("", "ChStrom", chart));
}
