/*
 * Tests how a shot (TSchuss) maps to a row of the Pa_Zuendungen table held in an in-memory
 * dataset. ZuendungAusSchuss writes the shot header and the four channel headers into the row the
 * test has just appended. SchussAusZuendung reads such a row back into a shot. Either Post or
 * Cancel follows the write. The table builder can leave one column out, so a case can make a
 * channel fail. Writing throws at the first value its field refuses, while loading reports a
 * failing channel through a note prompt and then goes on with the remaining channels.
 */
#include "app/core/uSchussZeile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/rtl/NumFormat.h"
#include "support/ScriptedPrompts.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;
using platform::TFieldType;

namespace {

// The columns of Pa_Zuendungen; `skip` leaves one out.
void ZuendungenTable(dbtest::TMemDataSet& ds, const std::string& skip = {})
{
    // Every column passes through this filter, so one builder gives both the full table and a
    // table without the single column named by skip; with skip empty no column is dropped.
    auto add = [&](const std::string& name, TFieldType type, int size = 0) {
        if (name != skip)
            ds.AddTableField(name, type, size);
    };
    add("Pakey", platform::ftInteger);
    add("Schuss", platform::ftInteger);
    add("Kennung", platform::ftString, 20);
    add("Valid", platform::ftSmallint);
    add("Zeitpunkt", platform::ftDateTime);
    add("R_vorher", platform::ftFloat);
    add("R_Nachher", platform::ftFloat);
    add("Gezuendet", platform::ftSmallint);
    add("Param", platform::ftString, 20);
    // Each of the four channels gets the same eight columns, suffixed with its number, e.g.
    // "Label3", "Scale3min" and "Einheit3".
    for (int n = 1; n <= 4; ++n) {
        const std::string k = platform::IntToStr(n);
        add("Label" + k, platform::ftString, 20);
        add("Scale" + k + "min", platform::ftFloat);
        add("Scale" + k + "max", platform::ftFloat);
        add("Ticks" + k, platform::ftFloat);
        add("Max" + k, platform::ftFloat);
        add("Anz" + k, platform::ftInteger);
        add("Format" + k, platform::ftString, 10);
        add("Einheit" + k, platform::ftString, 10);
    }
    // Gives the smallint flags Overflow1 to Overflow4, then Aktiv1 to Aktiv4.
    for (const char* name : {"Overflow", "Aktiv"})
        for (int n = 1; n <= 4; ++n)
            add(name + platform::IntToStr(n), platform::ftSmallint);
    for (const char* name : {"Zuendstrom", "Impulsdauer", "TTFG"})
        add(name, platform::ftFloat);
    add("TTFGKanal", platform::ftSmallint);
    add("ZuendRampe", platform::ftFloat);
    add("FTestRampe", platform::ftFloat);
    ds.Open();
}

// Only channel 3 is active. Channel 2 is inactive but carries texts, which shows that an inactive
// channel's texts are not loaded. The infinite R_Nachher and the TTFGKanal of 2 are expected to
// come out as null columns, and Anz 99 against two samples checks that the row stores the array
// size.
TSchuss Shot()
{
    TSchuss shot;
    shot.SchussNr = 12;
    shot.Kennung = "A-17";
    shot.Valid = true;
    shot.Zeitpunkt = 45356.25;
    shot.Gezuendet = true;
    shot.R_vorher = 2.25;
    shot.R_Nachher = std::numeric_limits<double>::infinity(); // not written
    shot.Zuendstrom = 1200;
    shot.Impulsdauer = 2;
    shot.ZuendRampe = 3;
    shot.FTestRampe = 4;
    shot.TTFGKanal = 2; // not written
    TSchussKanal& k = shot.Kanal(3);
    k.Aktiv = true;
    k.Label = "Zündspannung";
    k.Scalemin = -1;
    k.Scalemax = 20;
    k.Ticks = 0.5;
    k.Max = 7.5;
    k.Anz = 99; // the row gets what the arrays hold
    k.Zeit = {0, 1};
    k.Wert = {1, 2};
    k.Format = "#0.00";
    k.Einheit = "V";
    k.Overflow = true;
    shot.Kanal(2).Label = "inaktiv";
    shot.Kanal(2).Einheit = "bar";
    return shot;
}

} // namespace

TEST(SchussZeile, AStoredHeaderLoadsBack)
{
    dbtest::TMemDataSet ds;
    ZuendungenTable(ds);
    ds.Append();
    ZuendungAusSchuss(ds, 5, Shot());
    ds.Post();
    // The key passed to the writer lands in Pakey; it is not taken from the shot.
    EXPECT_EQ(ds.FieldByName("Pakey").AsInteger(), 5);
    EXPECT_TRUE(ds.FieldByName("R_Nachher").IsNull());
    EXPECT_TRUE(ds.FieldByName("TTFGKanal").IsNull());
    EXPECT_EQ(ds.FieldByName("Anz3").AsInteger(), 2);

    TSchuss loaded;
    // The name comes from the argument, since the row has no column for it.
    SchussAusZuendung(ds, "LOS_0012", loaded);
    EXPECT_EQ(loaded.Name, "LOS_0012");
    EXPECT_EQ(loaded.SchussNr, 12);
    EXPECT_EQ(loaded.Kennung, "A-17");
    EXPECT_TRUE(loaded.Valid);
    EXPECT_TRUE(loaded.Gezuendet);
    EXPECT_DOUBLE_EQ(loaded.Zeitpunkt, 45356.25);
    EXPECT_DOUBLE_EQ(loaded.R_vorher, 2.25);
    EXPECT_TRUE(std::isnan(loaded.R_Nachher)) << "an empty resistance is no value, never 0 ohms";
    EXPECT_DOUBLE_EQ(loaded.FTestRampe, 4);
    EXPECT_EQ(loaded.TTFGKanal, 0);
    const TSchussKanal& k = loaded.Kanal(3);
    EXPECT_TRUE(k.Aktiv);
    EXPECT_EQ(k.Label, "Zündspannung");
    EXPECT_EQ(k.Einheit, "V");
    EXPECT_EQ(k.Format, "#0.00");
    EXPECT_DOUBLE_EQ(k.Scalemax, 20);
    EXPECT_EQ(k.Anz, 2);
    EXPECT_TRUE(k.Overflow);
    EXPECT_FALSE(loaded.Kanal(2).Aktiv);
    EXPECT_EQ(loaded.Kanal(2).Label, ""); // an inactive channel's texts stay empty

    // Without a firing current the pulse values are 0.
    ds.Edit();
    ds.FieldByName("Zuendstrom").Clear();
    ds.Post();
    // Reloading into the same object must overwrite the 4 read before, so the loader does not keep
    // stale values.
    SchussAusZuendung(ds, "LOS_0012", loaded);
    EXPECT_EQ(loaded.FTestRampe, 0);
}

// A value that its field refuses or cannot hold whole stops the row, naming the field: a row
// that went on would be posted without it and the values after it.
TEST(SchussZeile, AValueItsFieldCannotHoldStopsTheRow)
{
    // Twenty characters fill the 20-character Kennung field by count alone, so this case fails
    // only because Ω has no Windows-1252 form.
    std::string omega;
    for (int i = 0; i < 20; ++i)
        omega += "Ω";
    struct Case {
        const char* name;
        std::function<void(TSchuss&)> aendern;
        std::string skip; // a column the table lacks
        const char* fehler; // the start of the error
    };
    // Each fehler is only a prefix of the message. Channel errors are wrapped as "Fehler beim
    // Speichern von K<n>: " followed by the field name, while a header field is named directly.
    const Case cases[] = {
        {"ID of 20 characters without a Windows-1252 form", [&](TSchuss& s) { s.Kennung = omega; }, "", "Kennung: "},
        {"ID longer than the field", [](TSchuss& s) { s.Kennung = std::string(21, 'x'); }, "", "Kennung: "},
        {"unit without a Windows-1252 form", [](TSchuss& s) { s.Kanal(3).Einheit = "kΩ"; }, "",
            "Fehler beim Speichern von K3: Einheit3: "},
        {"label longer than the field", [](TSchuss& s) { s.Kanal(2).Label = std::string(21, 'L'); }, "",
            "Fehler beim Speichern von K2: Label2: "},
        {"a channel column missing", [](TSchuss&) { }, "Format3", "Fehler beim Speichern von K3: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dbtest::TMemDataSet ds;
        ZuendungenTable(ds, c.skip);
        TSchuss shot = Shot();
        c.aendern(shot);
        ds.Append();
        try {
            ZuendungAusSchuss(ds, 5, shot);
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            // rfind with position 0 matches only at the start, so this checks that the message
            // begins with the expected text.
            EXPECT_EQ(std::string(e.what()).rfind(c.fehler, 0), 0u) << e.what();
        }
        // Cancel drops the half-written row instead of posting it.
        ds.Cancel();
    }
    // What the fields hold goes in whole.
    dbtest::TMemDataSet ds;
    ZuendungenTable(ds);
    TSchuss shot = Shot();
    // Nineteen x plus ä makes exactly 20 characters, and ä, like µ below, has a Windows-1252 form,
    // so both must be stored unchanged.
    shot.Kennung = std::string(19, 'x') + "ä";
    shot.Kanal(3).Einheit = "µs";
    ds.Append();
    ZuendungAusSchuss(ds, 5, shot);
    ds.Post();
    EXPECT_EQ(ds.FieldByName("Kennung").AsString(), shot.Kennung);
    EXPECT_EQ(ds.FieldByName("Einheit3").AsString(), "µs");
    // Each character without a Windows-1252 form is listed once, in the order first seen: µ and €
    // have forms and are left out, and the second Ω is not repeated.
    EXPECT_EQ(ZeichenOhneAnsiForm("aΩbµΩ€c→"), "Ω→");
}

// The table lacks Format3, so loading channel 3 fails after Aktiv3 and Einheit3 are set. The
// expected note is registered before the call. The test then checks that channel 3 keeps the
// values it got and that channel 4 is still read, as inactive.
TEST(SchussZeile, AChannelThatFailsToLoadIsReportedAndTheOthersFollow)
{
    dbtest::TMemDataSet ds;
    ZuendungenTable(ds, "Format3");
    ds.Append();
    ds.FieldByName("Aktiv3").SetAsInteger(1);
    ds.FieldByName("Einheit3").SetAsString("V");
    ds.Post();
    TSchuss loaded;
    testsupport::Prompts().ExpectNote("Fehler beim Laden von K3");
    SchussAusZuendung(ds, "X", loaded);
    EXPECT_TRUE(loaded.Kanal(3).Aktiv);
    EXPECT_EQ(loaded.Kanal(3).Einheit, "V");
    EXPECT_FALSE(loaded.Kanal(4).Aktiv);
}
