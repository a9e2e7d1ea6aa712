/*
 * Tests the curve functions on a prepared shot: lookups of values, percentages and times on its
 * channels and computed curves, the same lookups as functions inside evaluated formulas, and
 * characteristic values rounded to a unit and checked against limits. SetUp makes the shot the
 * global AktSchuss, calls InitKurvenFunktionen and replaces the global unit list. TearDown
 * restores the saved formula hook, format settings and unit list so that no test leaves global
 * state changed.
 */
#include "app/core/uKurvenfunktionen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/core/uDMPRVSettings.h"
#include "lib/VXLib_Rechnen.h"
#include "platform/rtl/FormatSettings.h"

using namespace prv;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

// Makes channel n an active curve. Anz and Max are derived from the vectors so they match the
// samples, and an empty curve gets a maximum of 0.
void SetChannel(TSchuss& shot, int n, std::vector<float> zeit, std::vector<float> wert)
{
    TSchussKanal& k = shot.Kanal(n);
    k.Aktiv = true;
    k.Anz = static_cast<std::int32_t>(zeit.size());
    k.Zeit = std::move(zeit);
    k.Wert = std::move(wert);
    k.Max = k.Wert.empty() ? 0 : *std::max_element(k.Wert.begin(), k.Wert.end());
}

// A shot on AktSchuss: pressure 1 rises 0, 2, 4.999, 6 bar over 0..3 ms; voltage 0..10 V over
// 0..1 ms; current 100..400 mA; resistance 0, 1, 3 ohms on 0..2 ms.
class KurvenfunktionenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto shot = std::make_shared<TSchuss>();
        SetChannel(*shot, 1, {0, 1, 2, 3}, {0, 2, 4.999f, 6});
        SetChannel(*shot, 3, {0, 1}, {0, 10});
        SetChannel(*shot, 4, {-1, 0, 1, 2}, {100, 200, 300, 400});
        shot->ZeitRE = {0, 1, 2};
        shot->Widerstand = {0, 1, 3};
        shot->Energie = {0.5f, 0.25f, 0};
        shot->AnzRE = 3;
        shot->MaxWiderstand = 3;
        shot->MaxEnergie = 0.5;
        shot->R_vorher = 2.25;
        shot->R_Nachher = 1e6;
        AktSchuss = shot;
        FSavedHook = vxlib::FormulaPreprocessHook;
        InitKurvenFunktionen();
        FSavedUnits.Assign(EinheitenListe);
        EinheitenListe.Clear();
        EinheitenListe.SetSorted(true);
        // The number after each unit sets the decimals of a value text: 2.5 reads "2,5" in bar,
        // "2,50" in ms and "2,500" in Ohm, while the unlisted mJ gives "3".
        for (const char* unit : {"bar=1", "Ohm=3", "ms=2"})
            EinheitenListe.Add(unit);
    }
    void TearDown() override
    {
        AktSchuss.reset();
        vxlib::FormulaPreprocessHook = FSavedHook;
        platform::FormatSettings() = FSavedFormat;
        EinheitenListe.Assign(FSavedUnits);
    }

    static double Eval(const std::string& formula)
    {
        std::string text = formula;
        double value = 0;
        EXPECT_TRUE(vxlib::EvaluateFormula(text, value, false)) << formula << ": " << vxlib::FormulaErrorText;
        return value;
    }

    vxlib::TFormulaPreprocessHook FSavedHook = nullptr;
    platform::TFormatSettings FSavedFormat = platform::FormatSettings();
    platform::TStringList FSavedUnits;
};

} // namespace

TEST_F(KurvenfunktionenTest, BuildingBlocksFindValuesAndTimes)
{
    struct Case {
        const char* what;
        double got;
        double expected;
    };
    // Kinds 1, 3 and 4 are the shot's channels, 5 is the energy curve and 6 the resistance curve
    // over ZeitRE. Any other kind, and any time past the last sample, gives infinity, the marker
    // for no value. Between samples values are linear: energy at 0.5 ms is halfway from 0.5 to
    // 0.25.
    const Case cases[] = {
        {"value at 0.5 ms between (0, 0) and (1, 10)", ValueAtTime(3, 0.5), 5},
        {"value at a sample time", ValueAtTime(4, 1), 300},
        {"value before the first sample", ValueAtTime(4, -5), 100},
        {"value past the last sample", ValueAtTime(4, 2.5), Inf},
        {"resistance curve", ValueAtTime(6, 1.5), 2},
        {"energy curve", ValueAtTime(5, 0.5), 0.375},
        {"unknown kind", ValueAtTime(7, 0), Inf},
        {"percent of the maximum", PercentOfMax(1, 50), 3},
        {"percent of the resistance maximum", PercentOfMax(6, 100), 3},
        {"5 bar first at hundredths: midpoint of 2 and 3 ms", TimeAtValue(1, 5), 2.5},
        {"a value met exactly", TimeAtValue(1, 2), 1},
        {"below the first sample", TimeAtValue(1, -1), 0},
        {"never reached", TimeAtValue(1, 7), Inf},
        {"time at 100 % of channel 1", TimeAtPercent(1, 100), 3},
        {"time at 50 % resistance", TimeAtPercent(6, 50), 1.5},
    };
    // The expected times between samples are the midpoints of the bracketing sample times, not
    // linear crossings. Interpolating 1.5 ohm between (1 ms, 1) and (2 ms, 3) would give 1.25 ms,
    // yet 1.5 is expected.
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(c.got, c.expected) << c.what;

    // With no current shot every lookup reports infinity instead of failing.
    AktSchuss.reset();
    EXPECT_EQ(ValueAtTime(1, 0), Inf);
    EXPECT_EQ(PercentOfMax(1, 50), Inf);
    EXPECT_EQ(TimeAtValue(1, 0), Inf);
}

TEST_F(KurvenfunktionenTest, FormulasUseTheFunctionsAndTheirOldNotations)
{
    struct Case {
        const char* formula;
        double value;
    };
    // ipr1(50) takes 50 % of channel 1's maximum, which is 3 bar and is reached at 1.5 ms, and
    // reads the current there, halfway from 300 to 400. p(1,2) and pt(1, 3) are older notations of
    // p1t. r(0) and rv read R_vorher, while r(7), r(1) and rn read R_Nachher, in either case of
    // letters. round(2.5) gives 2, so the last sum is 2 + 2 + 0 + 2.
    const Case cases[] = {
        {"tpa1(5)", 2.5},
        {"ut(0.5)", 5},
        {"p1t(2)", 4.999f},
        {"pr1(100)", 6},
        {"tpr1(100)", 3},
        {"r(0)", 2.25},
        {"r(7)", 1e6},
        {"rv", 2.25},
        {"RN", 1e6},
        {"p(1,2)", 4.999f},
        {"pt(1, 3) - 1", 5},
        {"rr(50)", 1.5},
        {"trr(100)", 2},
        {"ipr1(50)", 350},
        {"round(tpa1(5)) + trunc(2.7) + arctan(0) + sqrt(4)", 6}, // built-ins beside the operands
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(Eval(c.formula), c.value) << c.formula;

    // A resistance that was not measured (NaN) or a failed firing (infinite) has no value.
    AktSchuss->R_vorher = std::numeric_limits<double>::quiet_NaN();
    AktSchuss->R_Nachher = Inf;
    for (const char* formula : {"rv", "r(0)", "rn", "r(1)"})
        EXPECT_EQ(Eval(formula), Inf) << formula;

    std::string converted;
    ConvertOldFormel("p(2, 1) + rv", converted);
    EXPECT_EQ(converted, "p2t(1)+r(0)");
}

TEST_F(KurvenfunktionenTest, CharacteristicsRoundToTheirUnitAndFlagEitherWay)
{
    platform::FormatSettings().DecimalSeparator = ',';
    struct Case {
        const char* formula;
        const char* unit;
        std::optional<double> ot;
        std::optional<double> ut;
        const char* text;
        bool nio;
    };
    // ot is the upper limit and ut the lower one: 2.5 is NIO above ot 2.0 and below ut 3.0, and an
    // absent limit is not checked.
    const Case cases[] = {
        {"tpa1(5)", "bar", 3.0, 2.0, "2,5", false},
        {"tpa1(5)", "mJ", std::nullopt, std::nullopt, "3", false},
        {"tpa1(5)", "Ohm", 2.0, std::nullopt, "2,500", true},
        {"tpa1(5)", "ms", std::nullopt, 3.0, "2,50", true},
        {"tpa1(5)", "ms", 2.5, 2.5, "2,50", false}, // on the limits is inside
    };
    auto shot = AktSchuss;
    for (const Case& c : cases) {
        TMerkmalWert w;
        w.NIO = !c.nio; // a value from before must not survive
        ASSERT_TRUE(BerechneMerkmal(shot, c.formula, c.unit, c.ot, c.ut, w)) << c.formula;
        EXPECT_EQ(w.WertText, c.text) << c.unit;
        EXPECT_EQ(w.NIO, c.nio) << c.unit;
    }
    TMerkmalWert w;
    // A formula that does not parse makes BerechneMerkmal return false.
    EXPECT_FALSE(BerechneMerkmal(shot, "tpa1(", "bar", {}, {}, w));
}
