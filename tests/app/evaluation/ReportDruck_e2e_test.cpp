// Every report of the station printed the way an operator prints it, after an order was fired
// on the simulated bench: the plan list and plan editor, the order list and order form, the
// order, free and USCAR evaluations each open the preview, which exports the report to PDF.
// The reports see the data module's tables and queries through the station's own binding.
#include <gtest/gtest.h>

#include <QApplication>

#include <cmath>
#include <filesystem>
#include <functional>

#include "app/core/uDMPRV.h"
#include "app/core/uDMPRVSettings.h"
#include "app/core/uFrPruefen.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/core/uPRVSchema.h"
#include "app/core/uPRVStart.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "app/evaluation/uFoPruefAuftrag.h"
#include "app/evaluation/uFoPruefplan.h"
#include "app/evaluation/uFrAuswertenAuftrag.h"
#include "app/evaluation/uFrAuswertenUSCAR.h"
#include "app/evaluation/uFrAuswertenfrei.h"
#include "app/evaluation/uFrPruefauftraege.h"
#include "app/evaluation/uFrPruefplaene.h"
#include "lib/KNGDBControls.h"
#include "lib/VXLIB_INI.h"
#include "lib/vxlib_fr4.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumFormat.h"
#include "lib/VXLIB_STR.h"
#include "tests/app/core/HardwareFixture.h"
#include "tests/app/evaluation/ReportVorschau.h"
#include "tests/platform/report/ReportFixture.h"
#include "tests/support/TempDir.h"

using namespace prv;
using platform::Variant;

namespace {

class ReportDruckBench : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        THardwareTest::SetUp();
        // The settings give the R value range and the department names that the report headers
        // print under REPORTING.
        ErstelleForm(BenchSettings("[Programm]\nRwertMin=1\nRwertMax=5\n[REPORTING]\nAbteilungsname_lang=Zünderlabor\n"
                                   "Abteilungsname_kurz=ZL\n"));
        // The templates from the source tree are copied into the station's reports folder, where
        // the print paths look them up.
        std::filesystem::create_directories(vxlib::ReportsPath);
        for (const auto& vorlage : std::filesystem::directory_iterator(
                 std::filesystem::path(testsupport::SourceTree()) / "data" / "reports"))
            std::filesystem::copy_file(vorlage.path(), std::filesystem::path(vxlib::ReportsPath) / vorlage.path().filename());
        DM = DatenmodulAufNeuerDatenbank();

        // The plan and the order made from it.
        DM->PP_.Open();
        DM->PP_.Append();
        DM->PP_.FieldByName("PruefplanID").SetAsString("PLAN-Z7");
        DM->PP_.FieldByName("VersionID").SetAsString("3");
        DM->PP_.FieldByName("Planer").SetAsString("Meier");
        DM->PP_.Post();
        // The plan's key is read back after Post because the characteristics written below link to
        // it through Ppkey.
        const std::int32_t ppkey = DM->PP_.FieldByName("PPKey").AsInteger();
        DM->ppmerk_.Open();
        quill::TQuillTable& pa = DM->PA_;
        pa.Open();
        pa.Append();
        for (const auto& [f, v] : SchussAuftragFelder())
            pa.FieldByName(f).SetAsString(v);
        // This text is what the order reports print for the plan; the test looks for "PLAN-Z7
        // Version: 3".
        pa.FieldByName("PruefplanIDVersion").SetAsString("PLAN-Z7 Version: 3");
        pa.FieldByName("Object").SetAsString("Zünder ZX");
        pa.Post();
        Pakey = pa.FieldByName("Pakey").AsInteger();
        // AktPakey points at the new order; the test checks that choosing "DEMO-1" on the testing
        // screen leaves it at this key, and TearDown sets it back to 0.
        AktPakey = Pakey;
        DM->PaMerk_.Open();
        for (const auto& m : Merkmale) {
            // Each characteristic is written twice, once to the plan's characteristics with the
            // plan key and once to the order's; only the ppmerk_ rows get Ppkey set here.
            for (platform::TDataSet* t : {static_cast<platform::TDataSet*>(&DM->ppmerk_), static_cast<platform::TDataSet*>(&DM->PaMerk_)}) {
                t->Append();
                if (t == &DM->ppmerk_)
                    t->FieldByName("Ppkey").SetAsInteger(ppkey);
                t->FieldByName("Merkmalnr").SetAsInteger(m.Nr);
                t->FieldByName("Merkmalbez").SetAsString(m.Bez);
                t->FieldByName("Messgroesse").SetAsString(m.Einheit);
                t->FieldByName("Formel").SetAsString(m.Formel);
                t->Post();
            }
        }
        // This formula characteristic is the one the free evaluation later places on its grid and
        // prints.
        DM->Fo.Open();
        DM->Fo.Append();
        DM->Fo.FieldByName("Merkmalbez").SetAsString("Spitzendruck");
        DM->Fo.FieldByName("Formel").SetAsString("pr1(100)");
        DM->Fo.FieldByName("Messgroesse").SetAsString("bar");
        DM->Fo.Post();
        DM->USCAR_Merkmale.Open();
        DM->USCAR_Merkmale.Append();
        // The single USCAR characteristic PMAX has nominal 40 with limits +20 and −20 and is
        // active, so the USCAR evaluation has something to compute and print.
        for (const auto& [f, v] : std::vector<std::pair<const char*, Variant>> {{"Merkmalbez", Variant("PMAX")},
                 {"Merkmalname", Variant("PMAX")}, {"Param", Variant("")}, {"Nominal", Variant(40.0)},
                 {"OT", Variant(20.0)}, {"UT", Variant(-20.0)}, {"Punkte", Variant(0)}, {"aktiv", Variant(1)}})
            DM->USCAR_Merkmale.FieldByName(f).SetValue(v);
        DM->USCAR_Merkmale.Post();
        DM->CloseAllTables();

        // The fatal-failure wrapper makes a failed bench start stop SetUp here instead of going on
        // with a half-started bench.
        ASSERT_NO_FATAL_FAILURE(StarteSchussBench());
        Pruefen = std::make_unique<TFRPruefen>();
        TPruefenDaten p;
        // The testing screen works on this data module's tables through the station's own binding;
        // opening an evaluation is made a no-op in this test.
        TPRVStation::BindPruefenDaten(p, *DM);
        p.AuswertungOeffnen = [](const std::string&) {};
        Pruefen->SetDaten(p);
    }

    void TearDown() override
    {
        ReportWahlHook = nullptr;
        // The testing screen is bound to the data module's tables, so it is destroyed before the
        // module.
        Pruefen.reset();
        DM.reset();
        AktPakey = 0;
        THardwareTest::TearDown();
    }

    // Runs the operator's print path; the preview it opens exports its report to PDF and
    // closes. The PDF's text, empty when no preview opened.
    std::string Drucke(const std::function<void()>& pfad, const std::string& name)
    {
        const std::string pdf = Root() + "/" + name + ".pdf";
        // VorschauAlsPdf gives a value only when a preview opened and exported; without one the
        // returned text stays empty, and every expected part fails too.
        const bool exportiert = apptest::VorschauAlsPdf(pfad, pdf).has_value();
        EXPECT_TRUE(exportiert) << name << ": no preview";
        return exportiert ? reporttest::PdfText(pdf) : std::string();
    }

    struct TMerkmal {
        int Nr;
        const char* Bez;
        const char* Einheit;
        const char* Formel;
    };
    // Two characteristics over three shots give the six stored values that the test counts.
    const std::vector<TMerkmal> Merkmale = {{1, "Pmax", "bar", "pr1(100)"}, {2, "I1", "mA", "it(1)"}};

    std::unique_ptr<TDMPRV> DM;
    std::unique_ptr<TFRPruefen> Pruefen;
    std::int32_t Pakey = 0;
};

// Each missing part is reported on its own, with the report name and the whole PDF text.
void Enthaelt(const std::string& text, const std::vector<std::string>& teile, const std::string& bericht)
{
    for (const std::string& teil : teile)
        EXPECT_NE(text.find(teil), std::string::npos) << bericht << ": \"" << teil << "\" not in\n" << text;
}

} // namespace

TEST_F(ReportDruckBench, EveryTemplatePrintsFromTheStationAfterFiring)
{
    Pruefen->Anzeigen();
    Pruefen->AuftragWaehlen("DEMO-1");
    ASSERT_EQ(AktPakey, Pakey);
    // Fires three shots on the simulated bench and takes them over into the order chosen above.
    ASSERT_NO_FATAL_FAILURE(FeuernUndUebernehmen(*Pruefen, 3));
    // The testing screen is closed before the evaluation screens open.
    Pruefen.reset();

    // The values as the database holds them.
    std::map<std::pair<int, int>, double> werte;
    {
        quill::TQuillTable t;
        t.SetDatabaseName(DM->PA_Messwerte.DatabaseName());
        t.SetTableName("Pa_Messwerte");
        t.Open();
        // The map is keyed by shot and characteristic number, so the values come in shot order and
        // then by characteristic.
        for (t.First(); !t.Eof(); t.Next())
            werte[{t.FieldByName("Schuss").AsInteger(), t.FieldByName("Merkmalnr").AsInteger()}] =
                t.FieldByName("Wert").AsFloat();
    }
    // Three shots times two characteristics gives six values.
    ASSERT_EQ(werte.size(), 6u);

    {
        TFrPruefplaene liste;
        liste.SetDaten(*DM);
        liste.Anzeigen();
        // "1 Prüfpläne" is the count line of the plan list for the one plan written in SetUp.
        Enthaelt(Drucke([&] { liste.Navigator().Click(vxlib::nbPrintList); }, "PPListe"),
            {"Prüfpläne", "PLAN-Z7", "Meier", "1 Prüfpläne"}, "PRV_PPListe");
        TFoPruefplan editor(*DM);
        Enthaelt(Drucke([&] { editor.Navigator().Click(vxlib::nbPrintrecord); }, "PP"),
            {"Prüfplan PLAN-Z7", "Version 3", "Pmax", "I1", "pr1(100)", "it(1)"}, "PRV_PP");
        liste.Verlassen();
    }
    {
        TFrPruefauftraege liste;
        liste.Anzeigen();
        // The order is made the current row so that the order form below prints DEMO-1.
        ASSERT_TRUE(DM->PA_.Locate("Pakey", Variant(Pakey), {}));
        Enthaelt(Drucke([&] { liste.findChild<vxlib::TKNGDBNavigator*>("navigator")->Click(vxlib::nbPrintList); }, "PAListe"),
            {"Prüfaufträge", "DEMO-1", "Zünder ZX", "3"}, "PRV_PAListe");
        TFoPruefAuftrag form;
        Enthaelt(Drucke([&] { form.DruckenClick(); }, "PA"),
            {"Prüfauftrag DEMO-1", "PLAN-Z7 Version: 3", "Zünder ZX", "Pmax", "I1"}, "PRV_PA");
        // reject closes the form dialog without saving before the list is left.
        form.reject();
        liste.Verlassen();
    }

    // Every value with the decimals of its unit, as the evaluation screens show it; the day the
    // shots were fired in each head.
    const std::map<int, std::string> einheiten = {{1, "bar"}, {2, "mA"}};
    // Today's date without time is printed, because the shots were fired while the test ran.
    const std::string heute = platform::DateToStr(std::floor(platform::Now()));
    std::vector<std::string> erwartet = {"DEMO-1", "Pmax", "I1", "Prüfdatum " + heute};
    for (const auto& [schlussel, wert] : werte)
        erwartet.push_back(vxlib::FloatToStrDecimals(EinheitNachkommastellen(einheiten.at(schlussel.second)), wert));
    {
        TFrAuswertenAuftrag auswertung;
        auswertung.Anzeigen("DEMO-1", false);
        ASSERT_TRUE(hwtest::SpinUntil([&] { return auswertung.Geladen(); }));
        // The report choice returns the offered template file, so printing goes on without asking.
        auswertung.ReportWahl = [](const std::string&, const std::string&, const std::string& datei) { return datei; };
        const std::string text = Drucke([&] { auswertung.PrintAuftragBtnClick(); }, "AuswertungAuftrag");
        Enthaelt(text, erwartet, "PRV_AuswertungAuftrag");
        // Each shot number 1 to 3 must appear as a word of its own, with a space on each side.
        for (int schuss = 1; schuss <= 3; ++schuss)
            EXPECT_NE(text.find(" " + std::to_string(schuss) + " "), std::string::npos) << schuss;
        auswertung.Verlassen();
    }
    // The free and USCAR evaluations take their template through this global hook, which TearDown
    // clears.
    ReportWahlHook = [](const std::string&, const std::string&, const std::string& datei, const std::string&) {
        return datei;
    };
    {
        TFrAuswertenfrei frei;
        frei.resize(1200, 800);
        frei.show();
        frei.Anzeigen("DEMO-1");
        ASSERT_TRUE(DM->Fo.Locate("Merkmalbez", Variant("Spitzendruck"), {}));
        // With the formula cursor on Spitzendruck, Ablegen is called with "FormelGrid" and
        // "mmgrid"; afterwards frei_messwerte holds that characteristic's values for the shots.
        frei.Ablegen("FormelGrid", "mmgrid");
        // The shots and values of the free evaluation as its table holds them.
        std::vector<std::string> frei_erwartet = {"Freie Auswertung", "Spitzendruck", "Aufträge DEMO-1",
            "Prüfplan PLAN-Z7 Version: 3", "Prüfdatum " + heute};
        quill::TQuillTable t;
        t.SetDatabaseName(DM->frei_messwerte.DatabaseName());
        t.SetTableName("frei_messwerte");
        t.Open();
        for (t.First(); !t.Eof(); t.Next()) {
            frei_erwartet.push_back(t.FieldByName("SchussID").AsString());
            frei_erwartet.push_back(
                vxlib::FloatToStrDecimals(EinheitNachkommastellen("bar"), t.FieldByName("Wert").AsFloat()));
        }
        t.Close();
        // There are five fixed texts, plus a shot ID and a value for each of the three rows.
        EXPECT_EQ(frei_erwartet.size(), 5u + 2 * 3);
        Enthaelt(Drucke([&] { frei.PrintBtnClick(); }, "AuswertungFrei"), frei_erwartet, "PRV_AuswertungFrei");
        frei.Verlassen();
    }
    {
        TFrAuswertenUSCAR uscar;
        uscar.resize(1200, 800);
        uscar.show();
        uscar.Anzeigen("DEMO-1");
        const std::string text = Drucke([&] { uscar.PrintBtnClick(); }, "AuswertungUSCAR");
        Enthaelt(text,
            {"USCAR-Auswertung", "PMAX", "USL", "Mean", "Aufträge DEMO-1", "Prüfplan PLAN-Z7 Version: 3",
                "Prüfdatum " + heute},
            "PRV_AuswertungUSCAR");
        // No sort keys, no unit after a verdict.
        EXPECT_EQ(text.find("1007 "), std::string::npos) << text;
        // A verdict such as Pass or No must not be followed by the unit in brackets.
        EXPECT_EQ(text.find("Pass [bar]"), std::string::npos) << text;
        EXPECT_EQ(text.find("No [bar]"), std::string::npos) << text;
        uscar.Verlassen();
    }
}

// Template settings name the template without ".fr3" as well ($Reportspath\PRV_PA): the lists
// and forms print the template that name stands for.
TEST_F(ReportDruckBench, TemplateSettingsWithoutExtensionPrintToo)
{
    // The four template settings are global and are saved here to be restored at the end.
    const std::string vorher[] = {StdReportPPListe, StdReportpruefplan, StdReportPaListe, StdReportPruefauftrag};
    StdReportPPListe = vxlib::ReportsPath + "/PRV_PPListe";
    // The lower-case name with the placeholder and a backslash must still lead to the PRV_PP
    // template.
    StdReportpruefplan = "$Reportspath\\prv_pp";
    StdReportPaListe = vxlib::ReportsPath + "/PRV_PAListe";
    // One of each pair uses the full reports path and the other uses the $Reportspath placeholder,
    // both without the extension.
    StdReportPruefauftrag = "$Reportspath\\PRV_PA";
    {
        TFrPruefplaene liste;
        liste.SetDaten(*DM);
        liste.Anzeigen();
        Enthaelt(Drucke([&] { liste.Navigator().Click(vxlib::nbPrintList); }, "PPListe"), {"PLAN-Z7"}, "PRV_PPListe");
        TFoPruefplan editor(*DM);
        Enthaelt(Drucke([&] { editor.Navigator().Click(vxlib::nbPrintrecord); }, "PP"), {"Prüfplan PLAN-Z7"}, "PRV_PP");
        liste.Verlassen();
    }
    {
        TFrPruefauftraege liste;
        liste.Anzeigen();
        ASSERT_TRUE(DM->PA_.Locate("Pakey", Variant(Pakey), {}));
        Enthaelt(Drucke([&] { liste.findChild<vxlib::TKNGDBNavigator*>("navigator")->Click(vxlib::nbPrintList); }, "PAListe"),
            {"DEMO-1"}, "PRV_PAListe");
        TFoPruefAuftrag form;
        Enthaelt(Drucke([&] { form.DruckenClick(); }, "PA"), {"Prüfauftrag DEMO-1"}, "PRV_PA");
        form.reject();
        liste.Verlassen();
    }
    StdReportPPListe = vorher[0];
    StdReportpruefplan = vorher[1];
    StdReportPaListe = vorher[2];
    StdReportPruefauftrag = vorher[3];
}
