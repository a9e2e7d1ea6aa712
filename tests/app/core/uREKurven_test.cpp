#include "app/core/uREKurven.h"

#include <gtest/gtest.h>

using namespace prv;

namespace {

// Channels 3 and 4 over the same times; current maximum taken over t >= 0 as the loader does.
TSchuss Shot(std::vector<float> t, std::vector<float> u, std::string uUnit, std::vector<float> i, std::string iUnit)
{
    TSchuss shot;
    TSchussKanal& ku = shot.Kanal(KanalU);
    TSchussKanal& ki = shot.Kanal(KanalI);
    ku.Aktiv = ki.Aktiv = true;
    ku.Einheit = std::move(uUnit);
    ki.Einheit = std::move(iUnit);
    ku.Zeit = ki.Zeit = t;
    ku.Wert = std::move(u);
    ki.Wert = std::move(i);
    ku.Anz = static_cast<std::int32_t>(ku.Wert.size());
    ki.Anz = static_cast<std::int32_t>(ki.Wert.size());
    ki.Max = -999999;
    for (std::size_t k = 0; k < ki.Wert.size(); ++k)
        if (t[k] >= 0)
            ki.Max = std::max<double>(ki.Max, ki.Wert[k]);
    return shot;
}

void ExpectCurves(const TSchuss& shot, const std::vector<double>& r, const std::vector<double>& e)
{
    ASSERT_EQ(shot.CountRE(), r.size());
    for (std::size_t k = 0; k < r.size(); ++k) {
        EXPECT_NEAR(shot.Widerstand[k], r[k], 1e-6) << "R at " << k;
        EXPECT_NEAR(shot.Energie[k], e[k], 1e-10) << "E at " << k;
        EXPECT_EQ(shot.ZeitRE[k], shot.Kanal(KanalI).Zeit[k]);
    }
}

} // namespace

TEST(REKurven, ResistanceAndEnergyPerSample)
{
    const std::vector<float> t {-0.01f, 0.0f, 0.01f, 0.02f};
    // The same shot in the four unit pairs: mV and A are brought to V and mA first.
    struct Case {
        std::vector<float> u;
        const char* uUnit;
        std::vector<float> i;
        const char* iUnit;
    };
    const Case cases[] = {
        {{0.05f, 2, 2, 3}, "V", {100, 1000, 1000, 500}, "mA"},
        {{50, 2000, 2000, 3000}, "mV", {100, 1000, 1000, 500}, "MA"},
        {{0.05f, 2, 2, 3}, "v", {0.1f, 1, 1, 0.5f}, "A"},
    };
    for (const Case& c : cases) {
        TSchuss shot = Shot(t, c.u, c.uUnit, c.i, c.iUnit);
        ASSERT_TRUE(BerechneREKurven(shot)) << c.uUnit << " " << c.iUnit;
        ExpectCurves(shot, {0, 0, 2, 6}, {0, 2e-5, 2e-5, 1.5e-5});
        EXPECT_NEAR(shot.MaxWiderstand, 6, 1e-6);
        EXPECT_NEAR(shot.MaxEnergie, 2e-5, 1e-10);
    }
}

TEST(REKurven, ResistanceWaitsForTheCurrentThreshold)
{
    // 500 mA of a 1000 mA maximum comes before the latch: no resistance yet.
    TSchuss shot = Shot({0.01f, 0.02f, 0.03f, 0.04f}, {5, 5, 5, 0.05f}, "V", {500, 1000, 800, 800}, "mA");
    ASSERT_TRUE(BerechneREKurven(shot));
    ExpectCurves(shot, {0, 5, 6.25, 0}, {2.5e-5, 5e-5, 4e-5, 4e-7});

    TREOptionen window;
    window.Zeitfenster = true;
    window.FensterEnde = 0.025;
    window.WiderstandHalten = true;
    ASSERT_TRUE(BerechneREKurven(shot, window));
    ExpectCurves(shot, {0, 5, 5, 5}, {2.5e-5, 5e-5, 4e-5, 4e-7});
}

TEST(REKurven, OtherUnitsAndShortChannelsGiveNoneOrNoEnergy)
{
    TSchuss kilovolt = Shot({0, 1}, {1, 1}, "kV", {1000, 1000}, "mA");
    kilovolt.ZeitRE = {1};
    kilovolt.AnzRE = 1;
    EXPECT_FALSE(BerechneREKurven(kilovolt));
    EXPECT_EQ(kilovolt.AnzRE, 0);
    EXPECT_TRUE(kilovolt.ZeitRE.empty());

    TSchuss inactive = Shot({0, 1}, {1, 1}, "V", {1000, 1000}, "mA");
    inactive.Kanal(KanalU).Aktiv = false;
    EXPECT_FALSE(BerechneREKurven(inactive));

    // One sample: the resistance is computed, the energy has no time step.
    TSchuss single = Shot({0.5f}, {2}, "V", {1000}, "mA");
    ASSERT_TRUE(BerechneREKurven(single));
    ExpectCurves(single, {2}, {0});

    // Channels of different lengths, and a count that claims more than the arrays hold.
    TSchuss uneven = Shot({0.1f, 0.2f, 0.3f}, {2, 2, 2}, "V", {1000, 1000, 1000}, "mA");
    uneven.Kanal(KanalU).Wert.pop_back();
    uneven.Kanal(KanalI).Anz = 50;
    ASSERT_TRUE(BerechneREKurven(uneven));
    EXPECT_EQ(uneven.AnzRE, 2);
}
