/*
 * Tests how the firing resistance window is read, shown and stored. LeseRwert is checked against a
 * table of texts, each parsed to a value or refused. The dialog tests read the two edits and the
 * OK button by object name, so those names must stay. They then check refusals, an accepted
 * inverted window, storing, cancelling and a failed settings write against the globals
 * RwertMin/RwertMax and the stored settings text.
 */
#include "app/core/uFoZuendeinrichten.h"

#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include "app/core/uDMPRVSettings.h"
#include "tests/app/core/StationFixture.h"

using namespace prv;
using testsupport::Prompts;

namespace {

class FiringWindow : public apptest::TStationTest {
protected:
    void SetUp() override
    {
        // The stored texts use a decimal comma and fewer than three decimals ("4,25"), so the
        // dialog must pad them when shown.
        StartStation("RwertMin=1,500\r\nRwertMax=4,25\r\n");
        InitDMPRVSettings();
    }
};

} // namespace

TEST(FiringWindowLimits, TakeThreeDecimalsFromOneThousandthTo999)
{
    // An empty optional means LeseRwert refuses the text: zero, more than three decimals, above
    // 999, a sign, an exponent or a second separator.
    const struct {
        const char* Text;
        std::optional<double> Value;
    } cases[] = {
        {"0,001", 0.001},
        {"0.001", 0.001},
        {" 2,5 ", 2.5},
        {"999", 999.0},
        {"999,000", 999.0},
        {"0,0005", std::nullopt},
        {"0,000", std::nullopt},
        {"1,2345", std::nullopt},
        {"1000", std::nullopt},
        {"999,001", std::nullopt},
        {"", std::nullopt},
        {",", std::nullopt},
        {"1,2,3", std::nullopt},
        {"-1", std::nullopt},
        {"abc", std::nullopt},
        {"1e2", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LeseRwert(c.Text), c.Value) << c.Text;
}

TEST_F(FiringWindow, ShowsAndStoresTheWindowWithThreeDecimals)
{
    TFoZuendeinrichten dialog;
    auto* rmin = apptest::Child<QLineEdit>(&dialog, "EditRmin");
    auto* rmax = apptest::Child<QLineEdit>(&dialog, "EditRmax");
    auto* ok = apptest::Child<QPushButton>(&dialog, "OKBtn");
    dialog.show();
    EXPECT_EQ(rmin->text(), QStringLiteral("1,500"));
    // The stored value "4,25" comes back as "4,250", always with three decimals.
    EXPECT_EQ(rmax->text(), QStringLiteral("4,250"));

    // Refused: nothing changes, the dialog stays open.
    const struct {
        const char* Min;
        const char* Max;
        std::string Note;
    } refused[] = {
        {"0", "4", "Unzulässiger min. Wert für R.<BR>Erlaubt sind Werte von 0,001 bis 999,000 Ohm mit höchstens 3 "
                   "Nachkommastellen."},
        {"1", "", "Unzulässiger max. Wert für R.<BR>Erlaubt sind Werte von 0,001 bis 999,000 Ohm mit höchstens 3 "
                  "Nachkommastellen."},
    };
    for (const auto& r : refused) {
        rmin->setText(QString::fromUtf8(r.Min));
        rmax->setText(QString::fromUtf8(r.Max));
        // Each refusal must show exactly this note, and the globals must keep 1.5 and 4.25.
        Prompts().ExpectNote(r.Note);
        ok->click();
        EXPECT_TRUE(dialog.isVisible()) << r.Min;
        EXPECT_EQ(RwertMin, 1.5);
        EXPECT_EQ(RwertMax, 4.25);
        Prompts().VerifyAndClear();
    }

    // The edits take no fourth decimal at all.
    rmin->clear();
    apptest::Tippen(rmin, "0,0005");
    // The fourth decimal is dropped while typing, so "0,0005" becomes "0,000", which the first
    // case table refuses.
    EXPECT_EQ(rmin->text(), QStringLiteral("0,000"));

    // A minimum above the maximum is taken: no resistance passes the firing check then.
    rmin->setText("5");
    rmax->setText("4");
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(RwertMin, 5.0);
    EXPECT_EQ(RwertMax, 4.0);
    dialog.show();

    rmin->setText("0,25");
    rmax->setText("12.5");
    ok->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(RwertMin, 0.25);
    EXPECT_EQ(RwertMax, 12.5);
    // The window is stored with a decimal comma and three decimals even when typed with a point:
    // 12.5 becomes "12,500".
    EXPECT_EQ(StoredValue("RwertMin"), "0,250");
    EXPECT_EQ(StoredValue("RwertMax"), "12,500");

    // Cancel keeps what was stored.
    dialog.show();
    rmin->setText("3");
    apptest::Child<QPushButton>(&dialog, "CancelBtn")->click();
    EXPECT_EQ(RwertMin, 0.25);
    dialog.show();
    EXPECT_EQ(rmin->text(), QStringLiteral("0,250"));
}

// A settings file that cannot be written: the window holds for this run, and the operator is
// told so.
TEST_F(FiringWindow, AFileThatCannotBeWrittenIsReported)
{
    // Settings writes fail, so OK still sets RwertMin to 2.0 but shows a note.
    libtest::SettingsWritesFail(Root() + "/Gesperrt");
    TFoZuendeinrichten dialog;
    dialog.show();
    apptest::Child<QLineEdit>(&dialog, "EditRmin")->setText("2");
    Prompts().ExpectNote(
        "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Der Zündbereich gilt nur bis zum Programmende.");
    apptest::Child<QPushButton>(&dialog, "OKBtn")->click();
    Prompts().VerifyAndClear();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(RwertMin, 2.0);
}
