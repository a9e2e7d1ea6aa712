// Table rules of the data module on a fresh station database: the values of a shot only shown
// and of a stored shot evaluated again, the USCAR characteristic names, and the display texts of the plan,
// recorder and value fields.
#include "app/core/uDMPRV.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/core/uKurvenfunktionen.h"
#include "db/sql/QTblQuery.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/app/core/DMPRVFixture.h"

using namespace prv;
using platform::Variant;

namespace {

// Sets a comma decimal separator and a dot thousands separator before the station starts, so that
// display texts such as "123,5 bar" and "1.200,0 mA" come out fixed. TearDown puts back the
// settings saved here.
class DMPRVRegeln : public ::testing::Test {
protected:
    void SetUp() override
    {
        FVorher = platform::FormatSettings();
        platform::FormatSettings().DecimalSeparator = ',';
        platform::FormatSettings().ThousandSeparator = '.';
        // Points into FStation, so it is valid only while the fixture lives.
        DM = &FStation.Start();
    }
    void TearDown() override { platform::FormatSettings() = FVorher; }

    apptest::TDatenStation FStation;
    TDMPRV* DM = nullptr;

private:
    platform::TFormatSettings FVorher;
};

} // namespace

TEST_F(DMPRVRegeln, AShotOnlyShownLeavesTheValueRowsAndAStoredShotEvaluatedAgainReplacesItsOwn)
{
    // Needed before the formula pr1(100) below can evaluate.
    InitKurvenFunktionen();
    const std::int32_t pakey = FStation.Auftrag("A1");
    // The characteristic rows appended below set no PaKey, so the current order is set first.
    AktPakey = pakey;
    DM->PaMerk_.Open();
    for (int nr : {1, 2}) {
        DM->PaMerk_.Append();
        DM->PaMerk_.FieldByName("Merkmalnr").SetAsInteger(nr);
        DM->PaMerk_.FieldByName("Merkmalbez").SetAsString("M" + std::to_string(nr));
        DM->PaMerk_.FieldByName("Messgroesse").SetAsString("bar");
        DM->PaMerk_.FieldByName("Formel").SetAsString("pr1(100)");
        DM->PaMerk_.Post();
    }
    DM->PA_Zuendungen.Open();
    DM->PA_Messwerte.Open();
    // The displayed value is the MWTemp text of the first characteristic row.
    const auto angezeigt = [&] {
        DM->PaMerk_.First();
        return DM->PaMerk_.FieldByName("MWTemp").AsString();
    };
    // The first shot of the order, shown twice before it is stored, then evaluated twice.
    auto erster = std::make_shared<TSchuss>(apptest::BeispielSchuss(1, {1}));
    bool geaendert = false;
    // Shown twice only: no value row is written and geaendert stays false.
    for (int i = 0; i < 2; ++i)
        DM->EvaluateMerkmale(erster, geaendert, TMerkmalAusgabe::NurAnzeige);
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), "");
    EXPECT_FALSE(geaendert);
    const std::string ersterWert = angezeigt();
    EXPECT_NE(ersterWert, "");
    bool neu = false;
    ASSERT_TRUE(DM->StoreSchuss(FStation.Daten() + "/A1", pakey, *erster, false, neu));
    // Two evaluations of the stored shot leave exactly two value lines, one per characteristic:
    // the second replaces the first's rows.
    for (int i = 0; i < 2; ++i)
        DM->EvaluateMerkmale(erster, geaendert);
    const std::string gespeichert = apptest::Wertzeilen(pakey, 1);
    EXPECT_EQ(std::count(gespeichert.begin(), gespeichert.end(), '\n'), 2) << gespeichert;

    // A new shot under the stored number, with other values: shown, also when a formula fails
    // on it, the stored shot's rows stay as they are, whichever row the shot table shows.
    geaendert = false;
    auto zweiter = std::make_shared<TSchuss>(apptest::BeispielSchuss(1, {1}, 2.0F));
    // With the comma separator from SetUp this shows as "123,5 bar".
    zweiter->Kanal(1).Max = 123.5;
    DM->EvaluateMerkmale(zweiter, geaendert, TMerkmalAusgabe::NurAnzeige);
    EXPECT_EQ(angezeigt(), "123,5 bar");
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), gespeichert);
    ASSERT_TRUE(DM->PaMerk_.Locate("Merkmalnr", Variant(2), {}));
    DM->PaMerk_.Edit();
    // An unclosed call, so this characteristic's formula fails to evaluate.
    DM->PaMerk_.FieldByName("Formel").SetAsString("pr1(");
    DM->PaMerk_.Post();
    // The shot table is closed, so the evaluation runs with no shot row current.
    DM->PA_Zuendungen.Close();
    DM->EvaluateMerkmale(zweiter, geaendert, TMerkmalAusgabe::NurAnzeige);
    EXPECT_EQ(apptest::Wertzeilen(pakey, 1), gespeichert);
    EXPECT_FALSE(geaendert);
    // The tables still show the stored shot's values.
    DM->PA_Zuendungen.Open();
    // The value table follows the shot table as its master, so its first row belongs to the shot
    // row shown.
    ASSERT_EQ(DM->PA_Messwerte.MasterSource(), &DM->DSPA_Zuendungen);
    DM->PA_Messwerte.First();
    EXPECT_EQ(DM->PA_Messwerte.FieldByName("Schuss").AsInteger(), 1);
}

TEST_F(DMPRVRegeln, USCARCharacteristicsAreStoredUnderTheirNames)
{
    quill::TQuillTable& mm = DM->USCAR_Merkmale;
    mm.Open();
    // Kinds and parameters are typed with blanks. Expected names: "TT% " with " 50 " gives "TT
    // 50%", "Pmax " with an empty parameter gives "Pmax", and " SLOPE" with "20" gives "Slope 20".
    for (const auto& [art, param] : std::vector<std::pair<const char*, const char*>> {
             {"TT% ", " 50 "}, {"P%", "10"}, {"Pmax ", ""}, {" SLOPE", "20"}}) {
        mm.Append();
        mm.FieldByName("Merkmalbez").SetAsString(art);
        mm.FieldByName("Param").SetAsString(param);
        mm.Post();
    }
    std::vector<std::string> namen;
    std::vector<std::string> arten;
    for (mm.First(); !mm.Eof(); mm.Next()) {
        namen.push_back(mm.FieldByName("Merkmalname").AsString());
        arten.push_back(mm.FieldByName("Merkmalbez").AsString());
    }
    EXPECT_EQ(namen, (std::vector<std::string> {"P 10%", "Pmax", "Slope 20", "TT 50%"})) << "in the MMName order";
    EXPECT_EQ(arten, (std::vector<std::string> {"P%", "Pmax", "SLOPE", "TT%"})) << "stored without the blanks typed";
}

TEST_F(DMPRVRegeln, DeviceFieldsShowOnlyWhileTheirDeviceIsInUse)
{
    quill::TQuillTable& pp = DM->PP_;
    pp.Open();
    pp.Append();
    pp.FieldByName("PruefplanID").SetAsString("P1");
    // The igniter is off, so the current below shows no display text while its value stays 1200.
    pp.FieldByName("ZG_aktiv").SetAsInteger(0);
    pp.FieldByName("Zuendstrom").SetAsFloat(1200);
    pp.FieldByName("LV1_aktiv").SetAsInteger(1);
    pp.FieldByName("LV1_Konfig").SetAsString("Druck 250 bar");
    pp.FieldByName("LV2_aktiv").SetAsInteger(0);
    pp.FieldByName("LV2_Konfig").SetAsString("alt");
    pp.Post();
    EXPECT_EQ(pp.FieldByName("Zuendstrom").DisplayText(), "");
    EXPECT_EQ(pp.FieldByName("Zuendstrom").Text(), "1200") << "editing sees the value";
    EXPECT_EQ(pp.FieldByName("LV1_Konfig").DisplayText(), "Druck 250 bar");
    EXPECT_EQ(pp.FieldByName("LV2_Konfig").DisplayText(), "");
    pp.Edit();
    pp.FieldByName("ZG_aktiv").SetAsInteger(1);
    pp.Post();
    // Once the igniter is active, 1200 shows with the dot thousands separator, one decimal and the
    // unit.
    EXPECT_EQ(pp.FieldByName("Zuendstrom").DisplayText(), "1.200,0 mA");

    DM->PA_Messwerte.Open();
    DM->PA_Messwerte.Append();
    DM->PA_Messwerte.FieldByName("Pakey").SetAsInteger(1);
    DM->PA_Messwerte.FieldByName("Wert").SetAsFloat(1.5);
    // A value shows with four decimals; Cancel drops the appended row.
    EXPECT_EQ(DM->PA_Messwerte.FieldByName("Wert").DisplayText(), "1,5000");
    DM->PA_Messwerte.Cancel();
}
