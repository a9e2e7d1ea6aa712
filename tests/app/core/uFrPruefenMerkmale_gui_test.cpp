// The testing screen's characteristic grid with the data module as the station runs it: every
// drawn shot shows its own values.
#include "app/core/uFrPruefen.h"

#include <gtest/gtest.h>

#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVStart.h"
#include "lib/VXInit.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/ui/GridView.h"
#include "tests/app/core/DMPRVFixture.h"

using namespace prv;


namespace {

class PruefenMerkmale : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFormat = platform::FormatSettings();
        platform::FormatSettings().DecimalSeparator = ',';
        InitKurvenFunktionen();
        TDMPRV& dm = FStation.Start();
        AktPakey = FStation.Auftrag("A1");
        dm.PaMerk_.Open();
        const char* const merkmale[][3] = {{"Pmax", "bar", "pr1(100)"}, {"t 15 bar", "ms", "tpa1(15)"}};
        for (int i = 0; i < 2; ++i) {
            dm.PaMerk_.Append();
            dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(i + 1);
            dm.PaMerk_.FieldByName("Merkmalbez").SetAsString(merkmale[i][0]);
            dm.PaMerk_.FieldByName("Messgroesse").SetAsString(merkmale[i][1]);
            dm.PaMerk_.FieldByName("Formel").SetAsString(merkmale[i][2]);
            dm.PaMerk_.Post();
        }
        TPruefenDaten daten;
        TPRVStation::BindPruefenDaten(daten, dm);
        FScreen.SetDaten(daten);
        FConfigVorher = vxlib::ConfigPath;
        vxlib::ConfigPath = FStation.Root();
        // The operator has the order open on the testing screen.
        FScreen.Anzeigen();
    }

    void TearDown() override
    {
        FScreen.Verlassen();
        vxlib::ConfigPath = FConfigVorher;
        platform::FormatSettings() = FFormat;
    }

    // The value column of the characteristic grid as the operator sees it, row by row.
    std::vector<std::string> Werte()
    {
        auto* grid = FScreen.findChild<platform::TDBGrid*>(QStringLiteral("MMGrid"));
        const int spalte = grid->ColumnOfKey("MWTemp");
        EXPECT_TRUE(grid->ColumnVisible(spalte));
        std::vector<std::string> werte;
        for (int r = 0; r < grid->DataModel().rowCount(); ++r)
            werte.push_back(grid->DataModel().index(r, spalte).data().toString().toStdString());
        return werte;
    }

    // The stored value of the shot's second characteristic; "<none>" without a row.
    std::string Gespeichert(std::int32_t schuss)
    {
        quill::TQuillTable& mw = FStation.DM().PA_Messwerte;
        if (!mw.Locate("Pakey;Schuss;Merkmalnr",
                platform::VarArrayOf({platform::Variant(AktPakey), platform::Variant(schuss), platform::Variant(2)}), {}))
            return "<none>";
        return mw.FieldByName("Wert").IsNull() ? "<null>" : mw.FieldByName("Wert").AsString();
    }

    platform::TFormatSettings FFormat;
    std::string FConfigVorher;
    apptest::TDatenStation FStation;
    TFRPruefen FScreen;
};

} // namespace

TEST_F(PruefenMerkmale, AValueThatDoesNotExistShowsAsNCAndNeverAsTheLastShotsValue)
{
    // Shot 1 rises to 19,5 bar and passes 15 bar; shot 2 peaks below 10 bar and never gets there.
    TSchuss hoch = apptest::BeispielSchuss(1, {1}, 2.0F);
    hoch.Kanal(1).Max = 19.5;
    FScreen.DrawSchuss(hoch);
    const std::vector<std::string> erste = Werte();
    ASSERT_EQ(erste.size(), 2u);
    EXPECT_EQ(erste[0], "19,5 bar");
    EXPECT_EQ(erste[1].substr(erste[1].size() - 3), " ms") << erste[1];

    TSchuss niedrig = apptest::BeispielSchuss(2, {1}, 1.0F);
    niedrig.Kanal(1).Max = 9.7;
    FScreen.DrawSchuss(niedrig);
    EXPECT_EQ(Werte(), (std::vector<std::string> {"9,7 bar", KeinWertText}));
    EXPECT_EQ(Gespeichert(2), "<none>") << "a drawn shot is not stored";
    // Once stored, the shot's values are stored as they are shown.
    const auto speichern = [&](const TSchuss& schuss) {
        bool geaendert = false;
        FStation.DM().EvaluateMerkmale(std::make_shared<TSchuss>(schuss), geaendert, TMerkmalAusgabe::Messwerte);
    };
    speichern(hoch);
    speichern(niedrig);
    EXPECT_EQ(Gespeichert(2), "<null>") << "stored as no value, not as another number";
    EXPECT_NE(Gespeichert(1), "<null>");

    // A formula that does not evaluate leaves no value at all.
    quill::TQuillTable& mm = FStation.DM().PaMerk_;
    mm.Last();
    mm.Edit();
    mm.FieldByName("Formel").SetAsString("tpa1(");
    mm.Post();
    FScreen.DrawSchuss(hoch);
    EXPECT_EQ(Werte(), (std::vector<std::string> {"19,5 bar", ""}));
    speichern(hoch);
    EXPECT_EQ(Gespeichert(1), "<none>");
}
