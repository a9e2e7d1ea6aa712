#include "app/evaluation/uMMSumme.h"
#include "app/evaluation/uUSCARAkzeptanz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>

#include "app/core/uDMPRVSettings.h"
#include "platform/rtl/Streams.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

class USCARAuswertung : public ::testing::Test {
protected:
    void SetUp() override
    {
        FEinheiten.Assign(EinheitenListe);
        EinheitenListe.Clear();
        EinheitenListe.SetSorted(true);
        for (const char* e : {"bar=1", "kPa=0", "ms=3", "bar/ms=2"})
            EinheitenListe.Add(e);
    }
    void TearDown() override
    {
        EinheitenListe.Assign(FEinheiten);
        AktUSCARKurve = nullptr;
    }

    static TMMSumme Summe(const char* name, double nominal, double ot, double ut, std::vector<double> werte)
    {
        TMMSumme s;
        s.Name = name;
        s.Art = USCARArt(name);
        s.Einheit = "bar";
        s.Nachkommastellen = 1;
        s.Nominal = nominal;
        s.OT = ot;
        s.UT = ut;
        int i = 1;
        for (double v : werte) {
            const std::string id = "A17_000" + std::to_string(i++) + "_P1";
            if (std::isfinite(v))
                s.Add(id, v, 1.5);
            else
                s.AddNC(id);
        }
        return s;
    }

    // The footer cell of column 1 under the given label.
    static std::string Fuss(const TUSCARTabelle& t, const std::string& label)
    {
        for (int r = t.Zeilen() - USCARFussZeilen; r < t.Zeilen(); ++r)
            if (t.Text(0, r) == label)
                return t.Text(1, r);
        ADD_FAILURE() << "no footer row " << label;
        return {};
    }

    // A linear rise of 10 bar per ms from `start` over `punkte` samples at 0.01 ms.
    static TUSCARKurve Rampe(const std::string& name, double start, int punkte)
    {
        TUSCARKurve k;
        k.Name = name;
        k.Einheit = "bar";
        for (int i = 0; i < punkte; ++i) {
            k.Zeiten.push_back(start + i * 0.01);
            k.Werte.push_back(i * 0.1);
        }
        k.Anzahl = punkte;
        k.Maximum = k.Werte.back();
        return k;
    }

    // The summary of that display name; nullptr when there is none.
    static const TMMSumme* Nach(const TUSCARSummen& summen, const std::string& name)
    {
        for (const auto& [schluessel, s] : summen)
            if (s.Name == name)
                return &s;
        return nullptr;
    }

    platform::TStringList FEinheiten;
};

} // namespace

TEST_F(USCARAuswertung, AcceptanceOfTwoPressureMaxima)
{
    TUSCARSummen summen;
    summen["PMAX"] = Summe("Pmax", 100, 5, -5, {100, 104});
    const TUSCARTabelle t = USCARAkzeptanzTabelle(summen, 3);
    ASSERT_EQ(t.Spalten(), 2);
    ASSERT_EQ(t.Zeilen(), 12);
    EXPECT_EQ(t.Text(1, 0), "Pmax\r[bar]");
    EXPECT_EQ(t.Text(0, 1), "A17_0001_P1");
    EXPECT_EQ(t.Text(1, 2), "104,0");
    EXPECT_EQ(Fuss(t, "USL"), "105,0");
    EXPECT_EQ(Fuss(t, "Max"), "104,0");
    EXPECT_EQ(Fuss(t, "+3s"), "110,49");
    EXPECT_EQ(Fuss(t, "Mean"), "102,00");
    EXPECT_EQ(Fuss(t, "-3s"), "93,51");
    EXPECT_EQ(Fuss(t, "Min"), "100,0");
    EXPECT_EQ(Fuss(t, "LSL"), "95,0");
    // The band reaches beyond the limits although both values lie inside them.
    EXPECT_EQ(Fuss(t, "+/-3s Accept."), "No");
    EXPECT_EQ(Fuss(t, "Attr. Accept."), "Pass");
    EXPECT_EQ(t.Zelle(1, t.Zeilen() - 1).Farbe, USCARFarbePass);
    EXPECT_EQ(t.Zelle(1, t.Zeilen() - 2).Farbe, USCARFarbeNo);

    const auto dir = std::filesystem::path(::testing::TempDir()) / "uscar_export";
    std::filesystem::create_directories(dir);
    TUSCARKurve k1 = Rampe("A17_0001P1", 0, 3);
    TUSCARKurve k2 = Rampe("A17_0002P1", 0, 2);
    const TUSCARExportDateien d = USCARExportCSV((dir / "A17").string(), t, {&k1, &k2}, false, ';');
    EXPECT_EQ(platform::LoadFileBytes(d.Merkmale),
              "Merkmal\xFC" "bersicht;Pmax[bar];\r\n"
              "A17_0001_P1;100,0;\r\n"
              "A17_0002_P1;104,0;\r\n"
              "USL;105,0;\r\nMax;104,0;\r\n+3s;110,49;\r\nMean;102,00;\r\n-3s;93,51;\r\nMin;100,0;\r\nLSL;95,0;\r\n"
              "+/-3s Accept.;No;\r\nAttr. Accept.;Pass;\r\n\r\n");
    EXPECT_EQ(platform::LoadFileBytes(d.Charts),
              "T [ms];A17_0001P1 [bar];A17_0002P1 [bar];\r\n"
              "0,000;0,0;0,0;\r\n0,010;0,1;0,1;\r\n0,020;0,2;;\r\n");
    std::filesystem::remove_all(dir);
}

TEST_F(USCARAuswertung, LimitsAndVerdictsAtTheirEdges)
{
    struct TFall {
        const char* Name;
        TMMSumme S;
        int K;
        const char* USL;
        const char* LSL;
        const char* Attr;
        const char* Sigma; // "" = no cell
        const char* Plus;
    };
    const TFall faelle[] = {
        {"nominal 0: limits around the mean", Summe("P", 0, 10, -10, {90, 110}), 3, "110,0", "90,0", "No", "No", "142,43"},
        {"max equal to USL", Summe("P", 100, 4, -10, {100, 104}), 3, "104,0", "90,0", "No", "No", "110,49"},
        {"min equal to LSL", Summe("P", 100, 10, -5, {95, 96}), 3, "110,0", "95,0", "No", "No", "97,62"},
        {"one value: no k s cells", Summe("P", 100, 5, -5, {101, Inf}), 3, "105,0", "95,0", "Pass", "", ""},
        {"all NC: limits 0", Summe("P", 0, 10, -10, {Inf, Inf}), 3, "0,0", "0,0", "No", "", ""},
        {"negative nominal: USL the larger", Summe("P", -100, 5, -5, {-99, -101}), 3, "-95,0", "-105,0", "Pass", "Pass", "-95,76"},
        {"k = 1", Summe("P", 100, 5, -5, {100, 104}), 1, "105,0", "95,0", "Pass", "Pass", "104,83"},
        {"large values keep their spread", Summe("P", 1e12, 5, -5, {1000000000000.1, 1000000000000.2}), 3,
         "1050000000000,0", "950000000000,0", "Pass", "Pass", "1000000000000,36"},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        TUSCARSummen summen;
        summen["P"] = f.S;
        const TUSCARTabelle t = USCARAkzeptanzTabelle(summen, f.K);
        EXPECT_EQ(Fuss(t, "USL"), f.USL);
        EXPECT_EQ(Fuss(t, "LSL"), f.LSL);
        EXPECT_EQ(Fuss(t, "Attr. Accept."), f.Attr);
        EXPECT_EQ(Fuss(t, USCARAkzeptanzLabel(f.K)), f.Sigma);
        EXPECT_EQ(Fuss(t, USCARPlusLabel(f.K)), f.Plus);
    }
    EXPECT_EQ(USCARPlusLabel(4), "+4s");
    EXPECT_EQ(USCARMinusLabel(4), "-4s");
    EXPECT_EQ(USCARAkzeptanzLabel(4), "+/-4s Accept.");
}

TEST_F(USCARAuswertung, GridShapeAndReportRows)
{
    TUSCARSummen summen;
    summen["PMAX"] = Summe("Pmax", 100, 5, -5, {100, 101, Inf, 103});
    summen["TPMAX"] = Summe("TPmax", 2, 5, -5, {2, 2.1, 2.2, 2.3});
    const TUSCARTabelle t = USCARAkzeptanzTabelle(summen, 3);
    EXPECT_EQ(t.Zeilen(), 14);
    EXPECT_EQ(t.Spalten(), 3);
    EXPECT_EQ(t.Text(1, 3), "NC");
    EXPECT_FALSE(t.Zelle(1, 3).Rechts);
    const auto zeilen = USCARMesswertZeilen(t);
    ASSERT_EQ(zeilen.size(), 26u);
    EXPECT_EQ(zeilen[0].Merkmalbez, "Pmax");
    EXPECT_EQ(zeilen[0].Einheit, "[bar]");
    EXPECT_EQ(zeilen[0].SchussID, "0001 A17_0001_P1");
    EXPECT_EQ(zeilen[0].Wert, "100,0");
    EXPECT_EQ(zeilen[7].SchussID, "0004 A17_0004_P1");
    EXPECT_EQ(zeilen[8].SchussID, "1005 USL");
    EXPECT_EQ(zeilen[25].SchussID, "1013 Attr. Accept.");
    EXPECT_TRUE(USCARAkzeptanzTabelle({}, 3).Zeilen() == 0);
}

// Each entry stands in its own curve's row, whatever position it has in its summary.
TEST_F(USCARAuswertung, EachValueStandsInItsCurvesRow)
{
    TUSCARSummen summen;
    summen["PMAX"] = Summe("Pmax", 100, 5, -5, {100, 101, 102});
    TMMSumme tt;
    tt.Name = "TT 50%";
    tt.Einheit = "ms";
    tt.Nachkommastellen = 1;
    tt.Add("A17_0003_P1", 3, 0);
    tt.AddNC("A17_0001_P1");
    tt.Add("A17_0002_P1", 2, 0);
    summen["TT50"] = tt;
    const TUSCARTabelle t = USCARAkzeptanzTabelle(summen, 3);
    ASSERT_EQ(t.Zeilen(), 3 + 1 + USCARFussZeilen);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(t.Text(0, r), "A17_000" + std::to_string(r) + "_P1");
        EXPECT_EQ(t.Text(1, r), std::to_string(99 + r) + ",0");
        EXPECT_EQ(t.Text(2, r), r == 1 ? "NC" : std::to_string(r) + ",0");
    }
}

TEST_F(USCARAuswertung, CsvCellsAreQuotedWhereNeeded)
{
    EXPECT_EQ(USCARCSVZelle("Pmax\r[bar]", ';'), "Pmax[bar]");
    EXPECT_EQ(USCARCSVZelle("A;17", ';'), "\"A;17\"");
    EXPECT_EQ(USCARCSVZelle("say \"x\"", ';'), "\"say \"\"x\"\"\"");
    EXPECT_EQ(USCARCSVZelle("a\nb", ';'), "\"a\nb\"");
    EXPECT_EQ(USCARCSVZelle("A;17", ','), "A;17");
    TUSCARKurve k = Rampe("A;1P1", 0, 1);
    EXPECT_EQ(USCARChartsCSV({&k}, true, ';'), "T [ms];\"A;1P1 [kPa]\";\r\n0,000;0;\r\n");
}

TEST_F(USCARAuswertung, ParametersAndDisplayNames)
{
    struct TFall {
        const char* Param;
        bool Gut;
        double P1;
        double P2;
    };
    const TFall faelle[] = {
        {"10", true, 10, 7}, {"10/90", true, 10, 90}, {"10%", true, 0, 10}, {"", true, 0, 0},
        {"abc", false, -1, 7}, {"10/x", false, -1, 7}, {"1/2/3", true, 1, 23}, {"/", true, 0, 0},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Param);
        double p1 = -1;
        double p2 = 7;
        EXPECT_EQ(USCARParameter(f.Param, p1, p2), f.Gut);
        EXPECT_EQ(p1, f.P1);
        EXPECT_EQ(p2, f.P2);
    }
    EXPECT_EQ(USCARMerkmalArt("TT%", 10, 0, false, "").Name, "TT 10%");
    EXPECT_EQ(USCARMerkmalArt("SLOPE", 10, 90, false, "").Name, "SLOPE 10/90%");
    const TUSCARMerkmalArt slope = USCARMerkmalArt("Slope", 10, 90, true, "");
    EXPECT_EQ(slope.Einheit, "kPa/ms");
    EXPECT_EQ(slope.Faktor, 100);
    EXPECT_EQ(USCARMerkmalArt("pmax", 0, 0, false, "").Einheit, "bar");
    EXPECT_EQ(USCARMerkmalArt("XYZ", 0, 0, false, "ms").Einheit, "ms");
    // A blank at the edge of the kind changes neither the kind nor the name.
    const TUSCARMerkmalArt pmax = USCARMerkmalArt("Pmax ", 0, 0, true, "ms");
    EXPECT_EQ(pmax.Einheit, "kPa");
    EXPECT_EQ(pmax.Faktor, 100);
    EXPECT_EQ(pmax.Name, "Pmax");
    EXPECT_EQ(USCARMerkmalArt(" TT% ", 90, 0, true, "kPa").Name, "TT 90%");
}

TEST_F(USCARAuswertung, CharacteristicsOfOneCurve)
{
    TUSCARKurve k = Rampe("A17_0001P1", 0, 1001); // 0 .. 100 bar over 10 ms
    AktUSCARKurve = &k;
    const std::vector<TUSCARMerkmalZeile> zeilen = {
        {"SLOPE", "10/90", 0, 10, -10, false, true},
        {"TT%", "50", 0, 10, -10, false, true},
        {"SLOPE", "20", 0, 10, -10, false, true}, // keeps p2 90 from the first row
        {"SLOPE", "90/10", 0, 10, -10, false, true}, // second point before the first: NC
        {"TTFG", "", 0, 10, -10, false, true},
        {"PMAX", "", 0, 10, -10, false, false}, // not active
        {"TT%", "zehn", 0, 10, -10, false, true}, // nonsense parameter: NC
    };
    TUSCARSummen summen;
    TUSCARLauf lauf;
    BerechneUSCARMerkmale("A17_0001_P1", zeilen, false, true, summen, lauf);
    ASSERT_NE(Nach(summen, "SLOPE 20/90%"), nullptr);
    EXPECT_NEAR(Nach(summen, "SLOPE 20/90%")->Werte[0], 10, 1e-6);
    ASSERT_NE(Nach(summen, "TT 50%"), nullptr);
    EXPECT_NEAR(Nach(summen, "TT 50%")->Werte[0], 5, 1e-6);
    EXPECT_EQ(Nach(summen, "TT 50%")->Einheit, "ms");
    ASSERT_NE(Nach(summen, "SLOPE 90/10%"), nullptr);
    EXPECT_EQ(Nach(summen, "SLOPE 90/10%")->AnzahlWerte, 0);
    EXPECT_EQ(Nach(summen, "SLOPE 90/10%")->AnzahlEintraege, 1);
    EXPECT_EQ(Nach(summen, "TTFG"), nullptr); // skipped while shifted by TTFG
    EXPECT_EQ(Nach(summen, "PMAX"), nullptr);
    EXPECT_EQ(lauf.Status, "Merkmal konnte nicht berechnet werden");
    EXPECT_EQ(summen.size(), 5u); // SLOPE 10/90, TT 50, SLOPE 20/90, SLOPE 90/10, TT 0 (nonsense)

    // A second curve adds its entry to the same summaries; TTFG counts without the shift.
    BerechneUSCARMerkmale("A17_0002_P1", zeilen, false, false, summen, lauf);
    EXPECT_EQ(Nach(summen, "TT 50%")->AnzahlWerte, 2);
    EXPECT_EQ(Nach(summen, "TT 50%")->Streuung, 0);
    ASSERT_NE(Nach(summen, "TTFG"), nullptr);
    EXPECT_EQ(Nach(summen, "TTFG")->AnzahlEintraege, 1);
}

// p2 passes from row to row within a curve, never from the last row of one curve to the first
// of the next: each row gives one column with an entry of every curve.
TEST_F(USCARAuswertung, EveryCurveStartsTheRowsFromTheSameP2)
{
    TUSCARKurve k = Rampe("A17_0001P1", 0, 1001);
    AktUSCARKurve = &k;
    const std::vector<TUSCARMerkmalZeile> zeilen = {
        {"SLOPE", "20", 0, 10, -10, false, true}, // p2 0 on every curve: NC
        {"P%", "30/80", 0, 10, -10, false, true},
        {"SLOPE", "10", 0, 10, -10, false, true}, // p2 80 from the row before
    };
    TUSCARSummen summen;
    for (const char* id : {"A17_0001_P1", "A17_0002_P1", "A17_0003_P1"}) {
        TUSCARLauf lauf;
        BerechneUSCARMerkmale(id, zeilen, false, false, summen, lauf);
    }
    std::vector<std::string> namen;
    for (const auto& [schluessel, s] : summen) {
        namen.push_back(s.Name);
        EXPECT_EQ(s.AnzahlEintraege, 3) << s.Name;
    }
    EXPECT_EQ(namen, (std::vector<std::string> {"P 30%", "SLOPE 10/80%", "SLOPE 20/0%"}));
    EXPECT_EQ(Nach(summen, "SLOPE 20/0%")->AnzahlWerte, 0);
    EXPECT_NEAR(Nach(summen, "SLOPE 10/80%")->Mittelwert, 10, 1e-6);
}

// Rows share a summary, and so a column, exactly when they have one kind and one set of
// parameters, however their names compare as identifiers or are spelled (case, blanks at the
// edges).
TEST_F(USCARAuswertung, SummariesAreOnePerKindAndParameters)
{
    TUSCARKurve k = Rampe("A17_0001P1", 0, 1001);
    AktUSCARKurve = &k;
    const std::vector<TUSCARMerkmalZeile> zeilen = {
        {"TT%", "10", 0, 10, -10, false, true},
        {"TT%", "-10", 0, 10, -10, false, true},
        {"SLOPE", "1/23", 0, 10, -10, false, true},
        {"SLOPE", "12/3", 0, 10, -10, false, true},
        {"PMAX", "", 0, 10, -10, false, true},
        {"Pmax", "", 0, 10, -10, false, true},
        {"tt%", "10", 0, 10, -10, false, true},
        {"Pmax ", "", 0, 10, -10, false, true},
        {"TT% ", "10", 0, 10, -10, false, true},
        {" TT% ", "90", 0, 10, -10, false, true},
    };
    TUSCARSummen summen;
    TUSCARLauf lauf;
    BerechneUSCARMerkmale("A17_0001_P1", zeilen, false, false, summen, lauf);
    std::vector<std::string> namen;
    for (const auto& [schluessel, s] : summen) {
        namen.push_back(s.Name);
        EXPECT_EQ(s.AnzahlEintraege, 1) << s.Name;
    }
    std::sort(namen.begin(), namen.end());
    EXPECT_EQ(namen, (std::vector<std::string> {"PMAX", "SLOPE 1/23%", "SLOPE 12/3%", "TT -10%", "TT 10%", "TT 90%"}));
}

// Every curve keeps its whole span on the grid of the step, so that one grid time is one time
// in every curve; the mean and scatter curves combine the values at the times all curves share.
TEST_F(USCARAuswertung, CurvesKeepTheirSpansOnOneGridAndCombineAtEqualTimes)
{
    TUSCARKurve a = Rampe("A", 0, 500); // 10 bar/ms from 0 ms
    TUSCARKurve b = Rampe("B", 0.5, 300); // starts later, ends earlier
    TUSCARKurve c = Rampe("C", -0.2, 1000);
    TUSCARKurve d = Rampe("D", 0.004, 100); // between the grid's times (shifted by a TTFG)
    TUSCARKurve leer;
    USCARSynchronisieren({&a, &b, &c, &d, &leer}, 0.01);
    const struct {
        const TUSCARKurve* K;
        int Anzahl;
        double Erste;
        double Letzte;
    } faelle[] = {{&a, 500, 0, 4.99}, {&b, 300, 0.5, 3.49}, {&c, 1000, -0.2, 9.79}, {&d, 99, 0.01, 0.99}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.K->Name);
        ASSERT_EQ(f.K->Anzahl, f.Anzahl);
        ASSERT_EQ(f.K->Zeiten.size(), static_cast<std::size_t>(f.Anzahl));
        ASSERT_EQ(f.K->Werte.size(), static_cast<std::size_t>(f.Anzahl));
        EXPECT_NEAR(f.K->Zeiten.front(), f.Erste, 1e-12);
        EXPECT_NEAR(f.K->Zeiten.back(), f.Letzte, 1e-12);
        // Each time a whole multiple of the step, computed alike for every curve.
        const double m = std::round(f.K->Zeiten[7] / 0.01);
        EXPECT_EQ(f.K->Zeiten[7], m * 0.01);
    }
    EXPECT_NEAR(d.Werte[0], 10 * (0.01 - 0.004), 1e-9) << "interpolated at the grid's time";
    EXPECT_NEAR(a.Werte[123], 1.23 * 10, 1e-9) << "a sample on the grid keeps its value";
    EXPECT_EQ(leer.Anzahl, 0);

    // Mean and +/- 3 s where all of A, B and C have a point: 0.5 .. 3.49 ms.
    const TUSCARMittelKurven drei = USCARMittelKurven({&a, &b, &c, &leer});
    ASSERT_EQ(drei.Zeiten.size(), 300u);
    EXPECT_EQ(drei.Zeiten.front(), b.Zeiten.front());
    EXPECT_EQ(drei.Zeiten.back(), b.Zeiten.back());
    for (std::size_t i : {std::size_t {0}, std::size_t {150}, std::size_t {299}}) {
        const double t = drei.Zeiten[i];
        EXPECT_NEAR(drei.Mittelwert[i], 10 * t - 1, 1e-6) << t; // (10t + 10(t - 0.5) + 10(t + 0.2)) / 3
        EXPECT_NEAR(drei.Plus3s[i] - drei.Mittelwert[i], 3 * std::sqrt(13.0), 1e-6) << t;
    }
    const TUSCARMittelKurven eine = USCARMittelKurven({&a});
    ASSERT_EQ(eine.Mittelwert.size(), 500u);
    EXPECT_EQ(eine.Plus3s[10], eine.Mittelwert[10]); // a single curve has no spread
    const TUSCARKurve spaeter = Rampe("S", 10, 5);
    EXPECT_TRUE(USCARMittelKurven({&a, &spaeter}).Zeiten.empty()) << "no time shared";

    // A step outside X-Raster's range changes nothing.
    TUSCARKurve e = Rampe("E", 0.004, 10);
    USCARSynchronisieren({&e}, 0.0001);
    EXPECT_EQ(e.Zeiten.front(), 0.004);
    USCARSynchronisieren({}, 0.01);
    for (double raster : {0.0, 0.0004, 10.5, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(USCARRasterGueltig(raster)) << raster;
    EXPECT_TRUE(USCARRasterGueltig(0.0005));
    EXPECT_TRUE(USCARRasterGueltig(10));
}

// The curves' export: one line per time, each curve's value at it or an empty cell; times with
// a fourth decimal where the step needs one.
TEST_F(USCARAuswertung, ChartsExportLinesUpTheCurvesByTime)
{
    TUSCARKurve a = Rampe("A", 0, 3);
    TUSCARKurve b = Rampe("B", 0.01, 3);
    EXPECT_EQ(USCARChartsCSV({&a, &b}, false, ';'),
        "T [ms];A [bar];B [bar];\r\n0,000;0,0;;\r\n0,010;0,1;0,0;\r\n0,020;0,2;0,1;\r\n0,030;;0,2;\r\n");
    TUSCARKurve fein;
    fein.Name = "F";
    fein.Zeiten = {0, 0.0005, 0.001};
    fein.Werte = {1, 2, 3};
    fein.Anzahl = 3;
    EXPECT_EQ(USCARChartsCSV({&fein}, false, ';'), "T [ms];F [bar];\r\n0,0000;1,0;\r\n0,0005;2,0;\r\n0,0010;3,0;\r\n");
}

// All curves of a recompute take one step from the shots: the finest interval of the pressure
// channels evaluated, within the range of X-Raster.
TEST_F(USCARAuswertung, TheStepComesFromTheShots)
{
    const auto schuss = [](double p1, double p2) {
        TSchuss s;
        for (auto [kanal, schritt] : {std::pair {1, p1}, std::pair {2, p2}}) {
            if (schritt == 0)
                continue;
            TSchussKanal& k = s.Kanal(kanal);
            k.Aktiv = true;
            for (int i = 0; i < 3; ++i) {
                k.Zeit.push_back(static_cast<float>(-0.5 + i * schritt));
                k.Wert.push_back(static_cast<float>(i));
            }
            k.Anz = 3;
        }
        return s;
    };
    const TSchuss a = schuss(0.05, 0);
    const TSchuss b = schuss(0.1, 0.02);
    const TSchuss c = schuss(0.0001, 0);
    const TSchuss leer = schuss(0, 0);
    struct TFall {
        const char* Name;
        std::vector<const TSchuss*> Schuesse;
        bool P1;
        bool P2;
        double Schritt;
    };
    const TFall faelle[] = {
        {"one interval", {&a, &a}, true, true, 0.05},
        {"the finest of several", {&b, &a}, true, false, 0.05},
        {"P2 counts when chosen", {&a, &b}, true, true, 0.02},
        {"only P2 chosen", {&a, &b}, false, true, 0.02},
        {"below the range", {&a, &c}, true, true, USCARRasterMin},
        {"no pressure channel", {&leer}, true, true, 0},
        {"no shot", {}, true, true, 0},
    };
    for (const TFall& f : faelle) {
        SCOPED_TRACE(f.Name);
        EXPECT_NEAR(USCARSchrittweite(f.Schuesse, f.P1, f.P2), f.Schritt, 1e-6);
    }
}

TEST_F(USCARAuswertung, ToleranceMarkersByKind)
{
    TMMSumme p = Summe("Pmax", 100, 5, -5, {100, Inf, 104}); // companion 1.5 each
    const auto balken = USCARMarker(p, USCARGrenzen(p));
    ASSERT_EQ(balken.size(), 2u);
    EXPECT_EQ(balken[0].Art, TUSCARMarkerArt::Balken);
    EXPECT_EQ(balken[0].Punkte, (std::vector<std::pair<double, double>> {{1.5, 95}, {1.5, 105}}));

    p.Punkte = true;
    const auto punkte = USCARMarker(p, USCARGrenzen(p));
    ASSERT_EQ(punkte.size(), 5u); // the values, and each band on both charts
    EXPECT_EQ(punkte[0].Punkte, (std::vector<std::pair<double, double>> {{1.5, 100}, {1.5, 104}}));
    EXPECT_EQ(punkte[1].Titel, "Pmax_Lower Band");
    EXPECT_DOUBLE_EQ(punkte[1].Punkte[0].first, 1.33 * 1.5);
    EXPECT_EQ(punkte[1].Punkte[0].second, 95);

    TMMSumme t = Summe("TPmax", 2, 10, -10, {2, 2});
    const auto zeit = USCARMarker(t, USCARGrenzen(t));
    ASSERT_EQ(zeit.size(), 2u);
    EXPECT_EQ(zeit[0].Farbe, "FarbeUSCAR_TToleranz");
    ASSERT_EQ(zeit[0].Punkte.size(), 2u);
    EXPECT_NEAR(zeit[0].Punkte[0].first, 1.8, 1e-12); // a time is drawn over the pressure level
    EXPECT_NEAR(zeit[0].Punkte[1].first, 2.2, 1e-12);
    EXPECT_EQ(zeit[0].Punkte[1].second, 1.5);

    EXPECT_TRUE(USCARMarker(Summe("SLOPE 10/90%", 1, 5, -5, {1, 2}), {}).empty());
}

// The markers follow the kind of the row, however it is spelled: a pressure bar for PMAX and
// P%, a time bar for TTFG, TPMAX and TT%, none for SLOPE.
TEST_F(USCARAuswertung, ToleranceMarkersOfKindsInAnyCase)
{
    TUSCARKurve k = Rampe("A17_0001P1", 0, 1001);
    AktUSCARKurve = &k;
    const std::vector<TUSCARMerkmalZeile> zeilen = {
        {"pmax", "", 100, 10, -10, false, true},
        {"tpmax", "", 10, 10, -10, false, true},
        {"tt%", "10", 1, 10, -10, false, true},
        {" p% ", "50", 50, 10, -10, false, true},
        {"Ttfg", "", 0.1, 10, -10, false, true},
        {"slope", "10/90", 10, 10, -10, false, true},
    };
    TUSCARSummen summen;
    TUSCARLauf lauf;
    BerechneUSCARMerkmale("A17_0001_P1", zeilen, false, false, summen, lauf);
    const std::pair<const char*, const char*> erwartet[] = {
        {"pmax", "FarbeUSCAR_PToleranz"}, {"tpmax", "FarbeUSCAR_TToleranz"}, {"tt 10%", "FarbeUSCAR_TToleranz"},
        {"p 50%", "FarbeUSCAR_PToleranz"}, {"Ttfg", "FarbeUSCAR_TToleranz"}, {"slope 10/90%", ""},
    };
    for (const auto& [name, farbe] : erwartet) {
        SCOPED_TRACE(name);
        const TMMSumme* s = Nach(summen, name);
        ASSERT_NE(s, nullptr);
        const std::vector<TUSCARMarker> marker = USCARMarker(*s, USCARGrenzen(*s));
        ASSERT_EQ(marker.size(), *farbe == 0 ? 0u : 2u);
        for (const TUSCARMarker& m : marker)
            EXPECT_EQ(m.Farbe, farbe);
    }
}

TEST_F(USCARAuswertung, ReportTableRowsAreWrittenWholeOrRefused)
{
    dbtest::TMemDataSet tabelle;
    tabelle.SetName("USCAR_Messwerte");
    tabelle.AddTableField("Merkmalbez", platform::ftString, 20);
    tabelle.AddTableField("SchussID", platform::ftString, 80);
    tabelle.AddTableField("Wert", platform::ftString, 10);
    tabelle.AddTableField("Einheit", platform::ftString, 10);
    tabelle.Open();
    USCARMesswerteSchreiben(tabelle, {{"Pmax", "0001 A17_0001_P1", "100,0", "[bar]"},
                                      {"SLOPE 10/90%", "1013 Attr. Accept.", "1234567890", "[bar/ms]"}});
    ASSERT_EQ(tabelle.StoredCount(), 2);
    tabelle.Last();
    EXPECT_EQ(tabelle.FieldByName("Wert").AsString(), "1234567890");
    EXPECT_EQ(tabelle.FieldByName("SchussID").AsString(), "1013 Attr. Accept.");
    // A value the report's field cannot hold is refused with the field's name, never printed
    // cut to a number ten times too small; the rows before it stay for the caller to empty.
    for (const auto& [zeile, feld] : {std::pair {TUSCARMesswertZeile {"Pmax", "0002", "12345678901", "[bar]"}, "Wert"},
             std::pair {TUSCARMesswertZeile {"Druckanstieg 10 bis 90 %", "0002", "1,0", "[bar]"}, "Merkmalbez"}}) {
        SCOPED_TRACE(feld);
        try {
            USCARMesswerteSchreiben(tabelle, {zeile});
            ADD_FAILURE() << "stored";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string(feld) + ": ", 0), 0u) << e.what();
        }
        EXPECT_EQ(tabelle.StoredCount(), 2);
        EXPECT_EQ(tabelle.State(), platform::dsBrowse);
    }
}
