#include "app/core/uUSCARKurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/Watchdog.h"

using namespace prv;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

TSchuss ShotWithChannel1(std::vector<float> zeit, std::vector<float> wert)
{
    TSchuss shot;
    shot.Name = "LOS_0004";
    shot.SchussNr = 4;
    shot.TTFG = 2.5;
    shot.LaengsteZeit = 10;
    TSchussKanal& k = shot.Kanal(1);
    k.Aktiv = true;
    k.Einheit = "bar";
    k.Anz = static_cast<std::int32_t>(zeit.size());
    k.Zeit = std::move(zeit);
    k.Wert = std::move(wert);
    return shot;
}

// A linear rise from 0 to 100 bar over 10 ms in steps of 0.01 ms.
TSchuss LinearRise()
{
    std::vector<float> zeit;
    std::vector<float> wert;
    for (int i = 0; i <= 1000; ++i) {
        zeit.push_back(static_cast<float>(i * 0.01));
        wert.push_back(static_cast<float>(i * 0.1));
    }
    return ShotWithChannel1(zeit, wert);
}

class USCARTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        AktUSCARKurve = nullptr;
        USCARkPa = false;
    }
};

} // namespace

TEST_F(USCARTest, ResamplingOntoTheCommonStep)
{
    TUSCARKurve k;
    k.LoadFromSchuss(ShotWithChannel1({0, .002f, .004f, .006f}, {0, 2, 4, 6}), 1, 0.001, false);
    EXPECT_EQ(k.Name, "LOS_0004P1");
    EXPECT_EQ(k.Einheit, "bar");
    ASSERT_EQ(k.Anzahl, 6);
    for (int j = 0; j < 6; ++j) {
        EXPECT_NEAR(k.Zeiten[j], 0.001 * (j + 1), 1e-9);
        EXPECT_NEAR(k.Werte[j], j + 1, 1e-4);
    }
    EXPECT_NEAR(k.Maximum, 6, 1e-4);

    // Shifted by the TTFG, the grid starting below a negative first sample.
    k.LoadFromSchuss(ShotWithChannel1({-0.25f, 0.5f, 1.25f}, {4, 10, 2}), 1, 0.5, true);
    ASSERT_EQ(k.Anzahl, 3);
    EXPECT_EQ(k.Zeiten, (std::vector<double> {-0.5 + 0.5 - 2.5, 0.5 - 2.5, 1.0 - 2.5}));
    EXPECT_NEAR(k.Werte[0], 4 + 6 * (0.25 / 0.75), 1e-6);
    EXPECT_NEAR(k.Werte[1], 10, 1e-6);
    EXPECT_NEAR(k.Werte[2], 10 - 8 * (0.5 / 0.75), 1e-6);

    // The channel's own step: a plain copy, in kPa scaled by 100.
    USCARkPa = true;
    k.LoadFromSchuss(ShotWithChannel1({0, 0.001f, 0.002f}, {1, 2, 3}), 1, 0.001, true);
    ASSERT_EQ(k.Anzahl, 3);
    EXPECT_NEAR(k.Werte[2], 300, 1e-4);
    EXPECT_NEAR(k.Zeiten[0], -2.5, 1e-9);
    EXPECT_NEAR(k.Maximum, 300, 1e-4);
}

// A channel is taken as recorded only at the step itself, compared relative to the step: one
// recorded every 0.0002 or 0.0004 ms is resampled at 0.0005 ms over its whole span, not taken
// for one of 0.0005 ms as three decimals have it.
TEST_F(USCARTest, AChannelIsCopiedOnlyAtItsOwnStep)
{
    const struct {
        double Schritt;
        bool Kopie;
    } faelle[] = {{0.0002, false}, {0.0004, false}, {0.0005, true}, {0.0008, false}, {0.001, false}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Schritt);
        std::vector<float> zeit;
        std::vector<float> wert;
        const int n = static_cast<int>(std::lround(2.2 / f.Schritt)) + 1; // -0.2 .. 2 ms
        for (int i = 0; i < n; ++i) {
            zeit.push_back(static_cast<float>(-0.2 + i * f.Schritt));
            wert.push_back(static_cast<float>(10 * (-0.2 + i * f.Schritt)));
        }
        TUSCARKurve k;
        k.LoadFromSchuss(ShotWithChannel1(zeit, wert), 1, 0.0005, false);
        EXPECT_EQ(k.Anzahl, f.Kopie ? n : 4400);
        ASSERT_GT(k.Anzahl, 1);
        EXPECT_NEAR(k.Zeiten[1] - k.Zeiten[0], 0.0005, 1e-6) << "every curve at the step";
        EXPECT_NEAR(k.Zeiten.back(), 2.0, 0.0005 + 1e-6) << "the whole span";
        for (std::size_t j : {std::size_t {1}, static_cast<std::size_t>(k.Anzahl / 2), static_cast<std::size_t>(k.Anzahl - 1)})
            EXPECT_NEAR(k.Werte[j], 10 * k.Zeiten[j], 10 * 0.0005) << j; // within a step's rise
    }
}

TEST_F(USCARTest, ShortChannelsAndBadStepsGiveEmptyCurves)
{
    struct Case {
        std::vector<float> zeit;
        double step;
    };
    const Case cases[] = {
        {{1}, 0.001},
        {{}, 0.001},
        {{0, 1}, 0},
        {{0, 1}, -1},
        {{0, 1}, std::numeric_limits<double>::quiet_NaN()},
        {{0, 1000}, 1e-9}, // far more points than a curve may have
        {{1, 0}, 0.3}, // times running backwards
        {{-3e13f, -3e13f}, 0.001}, // a damaged file: 3e16 steps before 0
    };
    for (const Case& c : cases) {
        const testsupport::TWatchdog watchdog("resampling " + std::to_string(c.zeit.empty() ? 0 : c.zeit[0]));
        TUSCARKurve k;
        k.Werte = {1};
        k.Anzahl = 1;
        k.LoadFromSchuss(ShotWithChannel1(c.zeit, std::vector<float>(c.zeit.size(), 1.0f)), 1, c.step, false);
        EXPECT_EQ(k.Anzahl, 0) << c.step;
        EXPECT_TRUE(k.Werte.empty());
        EXPECT_EQ(k.Maximum, 0);
    }
    TUSCARKurve other;
    other.Einheit = "x";
    other.LoadFromSchuss(LinearRise(), 5, 0.01, false);
    EXPECT_EQ(other.Name, "LOS_0004P5");
    EXPECT_EQ(other.Einheit, "x");
}

// Every grid point takes its value from the samples around it: one whose sample was stored
// just below it in single precision, and one past the last sample by less than half a step,
// take that sample, never 0 (an all-negative curve then has no point at its maximum of 0); one
// between samples of a finer recording lies on the line between them, not on the nearer
// sample; a curve that starts after 0 keeps its times.
TEST_F(USCARTest, EveryGridPointTakesItsValueFromTheSamples)
{
    std::vector<float> fein; // every 0.0004 ms, the value 1000 times the time
    for (int i = 0; i <= 8; ++i)
        fein.push_back(static_cast<float>(i * 0.0004));
    const struct {
        std::vector<float> Zeit;
        std::vector<float> Wert;
        double Schritt;
        std::int32_t Anzahl;
        double ErsteZeit, LetzteZeit, LetzterWert;
        std::vector<double> Werte; // empty: not compared
    } faelle[] = {
        {{0, .02f, .04f, .06f}, {-1, -2, -3, -4}, 0.001, 60, 0.001, 0.06, -4, {}},
        {{0, .3f, .616f}, {-1, -2, -3}, 0.01, 62, 0.01, 0.62, -3, {}},
        {{-0.06f, 0, .06f}, {-3, -2, -1}, 0.001, 120, -0.059, 0.06, -1, {}},
        {{5, 6, 7}, {1, 2, 3}, 0.5, 4, 5.5, 7, 3, {1.5, 2, 2.5, 3}},
        {fein, {0, .4f, .8f, 1.2f, 1.6f, 2, 2.4f, 2.8f, 3.2f}, 0.001, 3, 0.001, 0.003, 3, {1, 2, 3}},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Schritt);
        TUSCARKurve k;
        k.LoadFromSchuss(ShotWithChannel1(fall.Zeit, fall.Wert), 1, fall.Schritt, false);
        ASSERT_EQ(k.Anzahl, fall.Anzahl);
        EXPECT_NEAR(k.Zeiten.front(), fall.ErsteZeit, 1e-9);
        EXPECT_NEAR(k.Zeiten.back(), fall.LetzteZeit, 1e-9);
        EXPECT_NEAR(k.Werte.back(), fall.LetzterWert, 1e-5);
        for (std::size_t j = 1; j < k.Werte.size(); ++j)
            EXPECT_NEAR(k.Zeiten[j] - k.Zeiten[j - 1], fall.Schritt, 1e-9) << j;
        for (std::size_t j = 0; j < fall.Werte.size(); ++j)
            EXPECT_NEAR(k.Werte[j], fall.Werte[j], 1e-5) << j;
        if (fall.LetzterWert < 0) {
            EXPECT_EQ(k.Maximum, 0);
            AktUSCARKurve = &k;
            double w1 = 0;
            double w2 = 0;
            EXPECT_FALSE(USCARMerkmal("PMAX", w1, w2, 0, 0)) << "no point reaches the maximum of 0";
        } else
            EXPECT_NEAR(k.Maximum, fall.LetzterWert, 1e-5);
    }
}

TEST_F(USCARTest, CharacteristicsOfALinearRise)
{
    TUSCARKurve k;
    k.LoadFromSchuss(LinearRise(), 1, 0.01, false);
    AktUSCARKurve = &k;
    struct Case {
        const char* art;
        double p1;
        double p2;
        bool ok;
        double w1;
        double w2;
    };
    const Case cases[] = {
        {"TTFG", 0, 0, true, 0.1, 1.0},
        {"PMAX", 0, 0, true, 100, 10},
        {"tpmax", 0, 0, true, 10, 100},
        {" TT% ", 50, 0, true, 5, 50},
        {"P%", 25, 0, true, 25, 2.5},
        {"SLOPE", 10, 90, true, 10, 0},
        {"slope", 90, 10, false, Inf, Inf}, // second time before the first
        {"SLOPE2", 10, 90, false, Inf, Inf},
        {"TT%", 150, 0, false, Inf, 150}, // a level never reached
    };
    for (const Case& c : cases) {
        double w1 = 0;
        double w2 = 0;
        EXPECT_EQ(USCARMerkmal(c.art, w1, w2, c.p1, c.p2), c.ok) << c.art;
        if (std::isinf(c.w1))
            EXPECT_EQ(w1, c.w1) << c.art;
        else
            EXPECT_NEAR(w1, c.w1, 1e-3) << c.art;
        if (std::isinf(c.w2))
            EXPECT_EQ(w2, c.w2) << c.art;
        else
            EXPECT_NEAR(w2, c.w2, 1e-3) << c.art;
    }

    AktUSCARKurve = nullptr;
    double z = 0;
    double p = 0;
    EXPECT_FALSE(USCARPegelZeit(z, p, 50));
    EXPECT_EQ(z, Inf);
}

// A kind is read trimmed and without regard to case; the other kinds are named by themselves,
// trimmed.
TEST_F(USCARTest, RowNamesOfTheKinds)
{
    struct Case {
        const char* art;
        const char* param;
        const char* name;
    };
    const Case cases[] = {
        {"TT%", " 50 ", "TT 50%"},
        {"p%", "20", "P 20%"},
        {"TT% ", "90", "TT 90%"},
        {" Slope ", "10-90", "Slope 10-90"},
        {"PMAX", "x", "PMAX"},
        {"Pmax ", "", "Pmax"},
        {" TTFG", "", "TTFG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(USCARMerkmalName(c.art, c.param), c.name) << c.art;
}
