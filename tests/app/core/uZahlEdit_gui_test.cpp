/*
 * Tests the number field of the core screens. LiesZahlText reads a text into a number for a given
 * number of decimals and unit, and gives no value for any text it refuses. TZahlEdit shows a set
 * value rounded to its decimals with its unit. When editing finishes, it refuses out-of-range or
 * malformed text with an error prompt and puts the last shown text back. It emits WertGeaendert
 * only for text it takes, and a read-only field checks nothing. Each expected prompt must be
 * scripted before editingFinished and is verified per round.
 */
#include "app/core/uZahlEdit.h"

#include <gtest/gtest.h>

#include "tests/support/ScriptedPrompts.h"

using namespace prv;
using platform::TPromptKind;
using testsupport::Prompts;

TEST(ZahlEdit, ReadsNumbersWithEitherDecimalCharacterAndItsUnit)
{
    // Value is the expected result, empty where the text must be refused: four decimals with
    // Decimals 3, a decimal with Decimals 0, a unit other than Unit, a second separator, a lone
    // sign or separator, and exponent notation.
    const struct {
        const char* Text;
        int Decimals;
        const char* Unit;
        std::optional<double> Value;
    } cases[] = {
        {"2,5", 3, "", 2.5},
        {" 2.500 ", 3, "", 2.5},
        {"-0,25 bar", 2, "bar", -0.25},
        {"+7", 0, "", 7.0},
        {"12 mA", 0, "mA", 12.0},
        {"12 mV", 0, "mA", std::nullopt},
        {"1,2345", 3, "", std::nullopt},
        {"1,5", 0, "", std::nullopt},
        {"", 3, "", std::nullopt},
        {"-", 3, "", std::nullopt},
        {",", 3, "", std::nullopt},
        {"1,2,3", 3, "", std::nullopt},
        {"abc", 3, "", std::nullopt},
        {"1e3", 3, "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LiesZahlText(c.Text, c.Decimals, c.Unit), c.Value) << c.Text;
}

TEST(ZahlEdit, ShowsItsValueAndRefusesWhatItCannotTake)
{
    TZahlEdit edit;
    edit.SetNachkommastellen(3);
    edit.SetMinimum(0.02);
    edit.SetMaximum(100000);
    edit.SetEinheit("µs");
    // 2.00049 with 3 decimals is stored as 2.0, so Wert() returns the rounded number and not the
    // one passed in.
    edit.SetWert(2.00049);
    EXPECT_EQ(edit.text().toStdString(), "2,000 µs");
    EXPECT_EQ(edit.Wert(), 2.0);
    std::vector<double> changed;
    QObject::connect(&edit, &TZahlEdit::WertGeaendert, [&](double v) { changed.push_back(v); });

    // The three texts are below the minimum of 0.02, not a number at all, and one decimal too
    // many.
    for (const char* bad : {"0,01", "abc", "1,0005"}) {
        edit.setText(QString::fromUtf8(bad));
        EXPECT_FALSE(edit.Wert().has_value()) << bad;
        // A number outside the limits is still read as the number shown.
        EXPECT_EQ(edit.Zahl().has_value(), std::string_view(bad) == "0,01") << bad;
        Prompts().ExpectMessage(TPromptKind::ErrorMessage,
            "Unzulässiger Wert. Erlaubt sind Zahlen von 0,020 bis 100000,000 mit höchstens 3 Nachkommastellen.");
        emit edit.editingFinished();
        // Each refusal restores the text of the last accepted value, 2,000 µs.
        EXPECT_EQ(edit.text().toStdString(), "2,000 µs") << bad;
        Prompts().VerifyAndClear();
    }
    EXPECT_TRUE(changed.empty());

    // A point is taken as the decimal character too; the value is shown again with a comma, three
    // decimals and the unit.
    edit.setText("0.5");
    emit edit.editingFinished();
    EXPECT_EQ(edit.text().toStdString(), "0,500 µs");
    EXPECT_EQ(changed, std::vector<double> {0.5});

    // Read-only fields show what the program puts there and check nothing.
    edit.setReadOnly(true);
    edit.setText("anything");
    emit edit.editingFinished();
    EXPECT_EQ(edit.text().toStdString(), "anything");
}
