// An order fired on the simulated bench through the testing screen and stored by the data
// module, then evaluated: the evaluation recomputes the values the testing screen stored.
#include "app/evaluation/uFrAuswertenAuftrag.h"

#include <gtest/gtest.h>

#include <QLineEdit>

#include <map>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVSchema.h"
#include "app/core/uPRVStart.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "lib/VXLIB_INI.h"
#include "platform/ui/Chart.h"
#include "tests/app/evaluation/AuftragsWerte.h"
#include "tests/app/core/HardwareFixture.h"

using namespace prv;

namespace {

// Runs the whole path on a simulated bench. SetUp builds the form and a data module on a new
// database, appends one order with three characteristics, starts the bench and then binds the
// testing screen to the data module. TearDown takes these down in reverse order.
class AuswertungBench : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        THardwareTest::SetUp();
        ErstelleForm(BenchSettings("[Programm]\nRwertMin=1\nRwertMax=5\n"));
        DM = DatenmodulAufNeuerDatenbank();

        // The order as the plan copy leaves it: amplifier 1 and the ignition device on.
        quill::TQuillTable& pa = DM->PA_;
        pa.Open();
        pa.Append();
        for (const auto& [f, v] : SchussAuftragFelder())
            pa.FieldByName(f).SetAsString(v);
        pa.Post();
        Pakey = pa.FieldByName("Pakey").AsInteger();
        // Set before PaMerk_ is opened, so the characteristics appended next belong to this order.
        AktPakey = Pakey;
        DM->PaMerk_.Open();
        const struct {
            int Nr;
            const char* Bez;
            const char* Einheit;
            const char* Formel;
        } merkmale[] = {{1, "t50", "ms", "tpr1(50)"}, {2, "Pmax", "bar", "pr1(100)"}, {3, "I1", "mA", "it(1)"}};
        for (const auto& m : merkmale) {
            DM->PaMerk_.Append();
            DM->PaMerk_.FieldByName("Merkmalnr").SetAsInteger(m.Nr);
            DM->PaMerk_.FieldByName("Merkmalbez").SetAsString(m.Bez);
            DM->PaMerk_.FieldByName("Messgroesse").SetAsString(m.Einheit);
            DM->PaMerk_.FieldByName("Formel").SetAsString(m.Formel);
            DM->PaMerk_.Post();
        }

        ASSERT_NO_FATAL_FAILURE(StarteSchussBench());

        Pruefen = std::make_unique<TFRPruefen>();
        TPruefenDaten p;
        TPRVStation::BindPruefenDaten(p, *DM);
        // Routes the testing screen's request to open the evaluation to this fixture's screen,
        // without printing.
        p.AuswertungOeffnen = [this](const std::string& id) { Auswertung.Anzeigen(id, false); };
        Pruefen->SetDaten(p);
    }

    void TearDown() override
    {
        // The evaluation is left first, before the testing screen and the data module it uses go
        // away; AktPakey is reset so that no later test inherits this order.
        Auswertung.Verlassen();
        Pruefen.reset();
        DM.reset();
        AktPakey = 0;
        THardwareTest::TearDown();
    }

    std::map<std::pair<int, int>, std::string> Werte() { return apptest::GespeicherteWerte(*DM); }

    std::unique_ptr<TDMPRV> DM;
    std::unique_ptr<TFRPruefen> Pruefen;
    TFrAuswertenAuftrag Auswertung;
    std::int32_t Pakey = 0;
};

} // namespace

TEST_F(AuswertungBench, EvaluationRecomputesTheValuesStoredWhileFiring)
{
    Pruefen->Anzeigen();
    Sent("zg");
    Pruefen->AuftragWaehlen("DEMO-1");
    ASSERT_EQ(AktPakey, Pakey);
    ASSERT_NO_FATAL_FAILURE(FeuernUndUebernehmen(*Pruefen, 2));
    const auto gemessen = Werte();
    // Two shots with three characteristics each give six stored values.
    ASSERT_EQ(gemessen.size(), 6u);

    // "auswerten" leaves the testing screen and opens the evaluation on the order.
    Pruefen->auswertenBtnClick();
    // The evaluation loads asynchronously, so the test spins the event loop until it reports that
    // it has loaded.
    ASSERT_TRUE(hwtest::SpinUntil([&] { return Auswertung.Geladen(); }));
    EXPECT_EQ(Auswertung.GeladenerAuftrag(), "DEMO-1");
    EXPECT_TRUE(Auswertung.NichtGeladen().empty());
    EXPECT_EQ(Werte(), gemessen);
    EXPECT_EQ(Auswertung.Grid().DatenZeilen(), 2);
    EXPECT_NE(Auswertung.findChild<platform::TCurveChart*>("ChDruck")->FindSeries("2_P1"), nullptr);
}
