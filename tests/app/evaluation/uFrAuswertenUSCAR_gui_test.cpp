// The USCAR evaluation over a real station database: an order's shots taken over, the pressure
// curves resampled, synchronised and evaluated, the acceptance grid, export, report and the
// screen's commands.
#include "app/evaluation/uFrAuswertenUSCAR.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>

#include <cmath>
#include <functional>
#include <tuple>


#include "app/core/uDMPRVSettings.h"
#include "app/core/uZahlEdit.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "lib/KNGDBControls.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_msg.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "tests/app/evaluation/EvalScreenFixture.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using testsupport::Prompts;

namespace {

class USCARAuswertungTest : public apptest::TAuswertungsStation {
protected:
    void SetUp() override
    {
        TAuswertungsStation::SetUp();
        AuftragMitSchuessen("A17", {1, 2}, {1});
        Merkmal("PMAX", "", 10, 5, -5);
        Merkmal("TT%", "10", 0, 10, -10);
        Merkmal("SLOPE", "90/10", 0, 10, -10);
        FFrame.resize(1200, 800);
        FFrame.show();
    }

    void TearDown() override
    {
        FFrame.Verlassen();
        TAuswertungsStation::TearDown();
    }

    void Merkmal(const std::string& bez, const std::string& param, double nominal, double ot, double ut)
    {
        auto& mm = DM().USCAR_Merkmale;
        if (!mm.Active())
            mm.Open();
        mm.Append();
        mm.FieldByName("Merkmalbez").SetAsString(bez);
        mm.FieldByName("Merkmalname").SetAsString(bez + param);
        mm.FieldByName("Param").SetAsString(param);
        mm.FieldByName("Nominal").SetAsFloat(nominal);
        mm.FieldByName("OT").SetAsFloat(ot);
        mm.FieldByName("UT").SetAsFloat(ut);
        mm.FieldByName("Punkte").SetAsInteger(0);
        mm.FieldByName("aktiv").SetAsInteger(1);
        mm.Post();
    }

    platform::TStringGrid& Grid() { return *FFrame.findChild<platform::TStringGrid*>("mmgrid"); }
    std::string Zelle(int c, int r) { return Grid().Cells().Cells(c, r); }
    platform::TCurveChart& Messungen() { return *FFrame.findChild<platform::TCurveChart*>("ChDruck_Messungen"); }
    QCheckBox& Box(const char* name) { return *FFrame.findChild<QCheckBox*>(name); }

    // The row of the footer label in column 0.
    int Zeile(const std::string& label)
    {
        for (int r = 1; r < Grid().Cells().RowCount(); ++r)
            if (Zelle(0, r) == label)
                return r;
        return -1;
    }

    TFrAuswertenUSCAR FFrame;
};

TEST_F(USCARAuswertungTest, OrderCurvesAreEvaluatedIntoTheAcceptanceGrid)
{
    FFrame.Anzeigen("A17");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001", "A17_0002"}));
    EXPECT_NEAR(FFrame.Raster(), 0.05, 1e-9) << "preset from the shots' sample interval";
    ASSERT_EQ(FFrame.Kurven().size(), 2u);
    EXPECT_EQ(FFrame.Kurven()[0].first, "A17_0001_P1");
    EXPECT_EQ(FFrame.Kurven()[0].second->Anzahl, FFrame.Kurven()[1].second->Anzahl);
    EXPECT_EQ(FFrame.Auftraege(), (std::vector<std::string> {"A17"}));

    // Three characteristics on two curves: 3 + 1 columns, 2 + 9 + 1 rows.
    ASSERT_EQ(Grid().Cells().ColCount(), 4);
    ASSERT_EQ(Grid().Cells().RowCount(), 12);
    EXPECT_EQ(Zelle(1, 0), "PMAX\r[bar]");
    EXPECT_EQ(Zelle(2, 0), "SLOPE 90/10%\r[bar/ms]");
    EXPECT_EQ(Zelle(3, 0), "TT 10%\r[ms]");
    EXPECT_EQ(Zelle(0, 1), "A17_0001_P1");
    // Channel 1 of shot n rises to 9.75 n.
    EXPECT_EQ(Zelle(1, 1), vxlib::FloatToStrDecimals(1, 9.75));
    EXPECT_EQ(Zelle(1, 2), "19,5");
    EXPECT_EQ(Zelle(2, 1), "NC") << "a SLOPE whose second point is not after its first";
    EXPECT_EQ(Zelle(1, Zeile("USL")), "10,5");
    EXPECT_EQ(Zelle(1, Zeile("LSL")), "9,5");
    EXPECT_EQ(Zelle(1, Zeile("Attr. Accept.")), "No");
    EXPECT_EQ(Zelle(2, Zeile("Attr. Accept.")), "No") << "all NC";

    // Curves, their mean and the tolerance bar of PMAX are drawn.
    EXPECT_NE(Messungen().FindSeries("A17_0001P1"), nullptr);
    EXPECT_NE(Messungen().FindSeries("Mittelwert"), nullptr);
    EXPECT_NE(Messungen().FindSeries("PMAX"), nullptr);
    EXPECT_EQ(Messungen().FindSeries("SLOPE 90/10%"), nullptr);

    // With the curves shifted by their TTFG there is no TTFG column.
    Merkmal("TTFG", "", 0, 10, -10);
    FFrame.AllesNeuBerechnen();
    EXPECT_EQ(Grid().Cells().ColCount(), 5);
    Box("useTTFG").click();
    EXPECT_EQ(Grid().Cells().ColCount(), 4);

    // Dropping a free shot onto the order's shots removes it.
    ASSERT_TRUE(DM().frei_zuendungen.Locate("SchussID", platform::Variant("A17_0002"), {}));
    FFrame.Ablegen("FreiZuendungen_", "PAZuendungen_");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001"}));
    EXPECT_EQ(FFrame.Kurven().size(), 1u);
    EXPECT_EQ(Zelle(1, Zeile("+3s")), "") << "one value has no deviation cells";
}

// Two active rows of one kind and parameters share one column, in which every curve stands
// once with its own value: in the grid, the export and the report's rows.
// Entering with an ID that names no order takes nothing over and leaves what was collected.
TEST_F(USCARAuswertungTest, AnIDThatNamesNoOrderKeepsTheCollectedShots)
{
    FFrame.Anzeigen("A17");
    FFrame.Verlassen();
    FFrame.Anzeigen("NOPE");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001", "A17_0002"}));
    EXPECT_EQ(FFrame.Kurven().size(), 2u);
}

// Shots recorded every 0.0002 and every 0.0008 ms over 2 ms: both are resampled at the finest
// X-Raster, 0.0005 ms, keep their whole span on the chart and in the export, and the mean is
// taken at the times the two share.
TEST_F(USCARAuswertungTest, FineStepsKeepTheirSpanAndAreCombinedAtEqualTimes)
{
    const std::int32_t pakey = FStation.Auftrag("F");
    for (const auto& [nr, schritt, steigung] : {std::tuple {1, 0.0002, 10.0}, std::tuple {2, 0.0008, 20.0}}) {
        TSchuss shot = apptest::BeispielSchuss(nr, {}, 1);
        TSchussKanal& k = shot.Kanal(1);
        k.Aktiv = true;
        k.Einheit = "bar";
        k.Format = "##0.00";
        for (int i = 0; i <= static_cast<int>(std::lround(2 / schritt)); ++i) {
            k.Zeit.push_back(static_cast<float>(i * schritt));
            k.Wert.push_back(static_cast<float>(steigung * i * schritt));
        }
        k.Anz = static_cast<std::int32_t>(k.Zeit.size());
        bool inserted = false;
        ASSERT_TRUE(DM().StoreSchuss(FStation.Daten() + "/F", pakey, shot, false, inserted));
    }
    ASSERT_TRUE(DM().PA_.Locate("Pakey", platform::Variant(pakey), {}));
    DM().PA_.Edit();
    DM().PA_.FieldByName("AnzahlGeprueft").SetAsInteger(2);
    DM().PA_.Post();

    FFrame.Anzeigen("F");
    EXPECT_NEAR(FFrame.Raster(), 0.0005, 1e-9);
    ASSERT_EQ(FFrame.Kurven().size(), 2u);
    for (const auto& [id, kurve] : FFrame.Kurven()) {
        SCOPED_TRACE(id);
        ASSERT_GT(kurve->Anzahl, 3000);
        EXPECT_NEAR(kurve->Zeiten[1] - kurve->Zeiten[0], 0.0005, 1e-9);
        EXPECT_NEAR(kurve->Zeiten.back(), 2.0, 0.0005 + 1e-9) << "the whole span";
        const platform::TCurveSeries* s = Messungen().FindSeries(kurve->Name);
        ASSERT_NE(s, nullptr);
        EXPECT_NEAR(s->XValue(s->Count() - 1), 2.0, 0.0005 + 1e-9) << "drawn whole";
    }
    // The mean at each time is the mean of the two rises there: 15 bar/ms.
    const platform::TCurveSeries* mittel = Messungen().FindSeries("Mittelwert");
    ASSERT_NE(mittel, nullptr);
    ASSERT_GT(mittel->Count(), 3000);
    for (int i : {0, mittel->Count() / 3, mittel->Count() - 1})
        EXPECT_NEAR(mittel->YValue(i), 15 * mittel->XValue(i), 0.02) << mittel->XValue(i);

    const std::string ordner = FStation.Root() + "/Export";
    platform::ForceDirectories(ordner);
    ASSERT_TRUE(FFrame.ExportCSV(ordner, "fein"));
    const std::string charts = platform::LoadFileBytes(FFrame.ChartsPfad());
    EXPECT_NE(charts.find("\r\n1,0000;10,0;20,0;\r\n"), std::string::npos);
    EXPECT_NE(charts.find("\r\n1,9995;"), std::string::npos) << "up to the end of the span";
}

// A shot recorded every 0.01 ms over 2200 ms beside one of 0.0005 ms over 2 ms: at the common
// X-Raster of 0.0005 ms its curve would need more points than a curve holds. It stays out of
// the evaluation and the operator reads which curve and why; the other curve is evaluated.
TEST_F(USCARAuswertungTest, ACurveTheRasterCannotHoldIsLeftOutAndNamed)
{
    const std::int32_t pakey = FStation.Auftrag("L");
    for (const auto& [nr, schritt, dauer] : {std::tuple {1, 0.0005, 2.0}, std::tuple {2, 0.01, 2200.0}}) {
        TSchuss shot = apptest::BeispielSchuss(nr, {}, 1);
        TSchussKanal& k = shot.Kanal(1);
        k.Aktiv = true;
        k.Einheit = "bar";
        k.Format = "##0.00";
        k.Zeit.clear();
        k.Wert.clear();
        const int n = static_cast<int>(std::lround(dauer / schritt));
        for (int i = 0; i <= n; ++i) {
            k.Zeit.push_back(static_cast<float>(i * schritt));
            k.Wert.push_back(static_cast<float>(10.0 * nr * i / n));
        }
        k.Anz = static_cast<std::int32_t>(k.Zeit.size());
        bool inserted = false;
        ASSERT_TRUE(DM().StoreSchuss(FStation.Daten() + "/L", pakey, shot, false, inserted));
    }
    ASSERT_TRUE(DM().PA_.Locate("Pakey", platform::Variant(pakey), {}));
    DM().PA_.Edit();
    DM().PA_.FieldByName("AnzahlGeprueft").SetAsInteger(2);
    DM().PA_.Post();

    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Nicht ausgewertet, bei X-Raster 0,0005 ms mehr als 4194304 Punkte:<BR>L_0002_P1 (2200,000 ms)");
    FFrame.Anzeigen("L");
    Prompts().VerifyAndClear();
    EXPECT_NEAR(FFrame.Raster(), 0.0005, 1e-9);
    ASSERT_EQ(FFrame.Kurven().size(), 1u);
    EXPECT_EQ(FFrame.Kurven()[0].first, "L_0001_P1");
    EXPECT_EQ(Zelle(0, 1), "L_0001_P1");
    EXPECT_EQ(Zelle(1, 1), "10,0");
    EXPECT_EQ(Zeile("L_0002_P1"), -1) << "no NC row for the curve left out";
}

TEST_F(USCARAuswertungTest, TwoRowsOfOneKindShowEachCurvesOwnValueOnce)
{
    AuftragMitSchuessen("A18", {1, 2, 3}, {1});
    auto& mm = DM().USCAR_Merkmale;
    while (!mm.IsEmpty())
        mm.Delete();
    Merkmal("PMAX", "", 0, 50, -50);
    Merkmal("Pmax", "", 0, 10, -10);
    FFrame.Anzeigen("A18");
    ASSERT_EQ(Grid().Cells().ColCount(), 2);
    ASSERT_EQ(Grid().Cells().RowCount(), 1 + 3 + 9);
    for (int r = 1; r <= 3; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Zelle(0, r), "A18_000" + std::to_string(r) + "_P1");
        EXPECT_EQ(Zelle(1, r), vxlib::FloatToStrDecimals(1, 9.75 * r));
    }
    EXPECT_EQ(Zelle(1, Zeile("Mean")), "19,50");
    EXPECT_EQ(Zelle(1, Zeile("+3s")), "48,75") << "each curve counts once";
    EXPECT_EQ(Zelle(1, Zeile("Max")), vxlib::FloatToStrDecimals(1, 29.25));

    const std::string ordner = FStation.Root() + "/Export";
    platform::ForceDirectories(ordner);
    ASSERT_TRUE(FFrame.ExportCSV(ordner, "doppelt"));
    const std::string merkmale = platform::LoadFileBytes(FFrame.MerkmalePfad());
    EXPECT_NE(merkmale.find("A18_0003_P1;" + vxlib::FloatToStrDecimals(1, 29.25) + ";\r\nUSL;"), std::string::npos)
        << merkmale;
    const auto zeilen = USCARMesswertZeilen(FFrame.GezeigteTabelle());
    ASSERT_EQ(zeilen.size(), 12u);
    EXPECT_EQ(zeilen[1].SchussID, "0002 A18_0002_P1");
    EXPECT_EQ(zeilen[1].Wert, "19,5");
}

// However the shots came onto the screen (with an order, kept from the last visit, dropped from
// the order list), the recompute resamples them at their own step and gives the same values.
TEST_F(USCARAuswertungTest, TheSameShotsGiveTheSameValuesHoweverTheyCame)
{
    FFrame.Anzeigen("A17");
    ASSERT_NEAR(FFrame.Raster(), 0.05, 1e-9);
    const TUSCARTabelle mitAuftrag = FFrame.Tabelle();
    const std::int32_t punkte = FFrame.Kurven()[0].second->Anzahl;
    const auto gleich = [&](const char* wie) {
        SCOPED_TRACE(wie);
        EXPECT_NEAR(FFrame.Raster(), 0.05, 1e-9);
        ASSERT_FALSE(FFrame.Kurven().empty());
        EXPECT_EQ(FFrame.Kurven()[0].second->Anzahl, punkte);
        const TUSCARTabelle& t = FFrame.Tabelle();
        ASSERT_EQ(t.Spalten(), mitAuftrag.Spalten());
        ASSERT_EQ(t.Zeilen(), mitAuftrag.Zeilen());
        for (int c = 0; c < t.Spalten(); ++c)
            for (int r = 0; r < t.Zeilen(); ++r)
                EXPECT_EQ(t.Text(c, r), mitAuftrag.Text(c, r)) << c << "/" << r;
    };
    FFrame.Verlassen();
    vxlib::IniWriteFloat("Programm", "AuswertungUSCARTRaster", 3, 0.001);
    FFrame.Anzeigen();
    gleich("kept from the last visit");
    DM().DeleteFreiSchuss("");
    ASSERT_TRUE(DM().PA_.Locate("PruefauftragsID", platform::Variant("A17"), {}));
    FFrame.SetRaster(0.001);
    FFrame.Ablegen("Auftraege_", "FreiZuendungen_");
    gleich("dropped from the order list");
}

TEST_F(USCARAuswertungTest, TheAcceptanceGridFollowsTheCharacteristicGridAtOnce)
{
    FFrame.Anzeigen("A17");
    ASSERT_EQ(Grid().Cells().ColCount(), 4);
    auto& mm = DM().USCAR_Merkmale;
    const auto spalten = [&](int n) {
        return uitest::SpinUntil([&] { return Grid().Cells().ColCount() == n; });
    };
    // A row posted in the characteristic grid is a column as soon as the post is over.
    Merkmal("TPMAX", "", 0, 10, -10);
    EXPECT_TRUE(spalten(5));
    EXPECT_EQ(Zelle(3, 0), "TPMAX\r[ms]");
    // So is a changed row, and the operator's row stays the current one.
    ASSERT_TRUE(mm.Locate("Merkmalbez", platform::Variant("TT%"), {}));
    mm.Edit();
    mm.FieldByName("aktiv").SetAsInteger(0);
    mm.Post();
    EXPECT_TRUE(spalten(4));
    EXPECT_EQ(mm.FieldByName("Merkmalbez").AsString(), "TT%");
    mm.Delete();
    QApplication::processEvents();
    EXPECT_EQ(Grid().Cells().ColCount(), 4) << "an inactive row had no column";
    ASSERT_TRUE(mm.Locate("Merkmalbez", platform::Variant("TPMAX"), {}));
    mm.Delete();
    EXPECT_TRUE(spalten(3));

    // What OT and UT mean stands beside them, and a tolerance shows whole in its cell.
    auto* hinweis = FFrame.findChild<QLabel*>("LabelToleranz");
    ASSERT_NE(hinweis, nullptr);
    EXPECT_TRUE(hinweis->isVisibleTo(&FFrame));
    EXPECT_TRUE(hinweis->text().contains("UT negativ"));
    auto* merkmale = FFrame.findChild<platform::TDBGrid*>("Merkmalgrid");
    ASSERT_TRUE(mm.Locate("Merkmalbez", platform::Variant("PMAX"), {}));
    for (const char* feld : {"UT", "OT", "Nominal"}) {
        const int spalte = merkmale->ColumnOfKey(feld);
        const QString text = merkmale->DataModel().index(mm.RecNo() - 1, spalte).data().toString();
        EXPECT_EQ(text, feld == std::string("UT") ? "-5,0 %" : feld == std::string("OT") ? "5,0 %" : "10,00");
        EXPECT_LT(merkmale->fontMetrics().horizontalAdvance(text) + 6, merkmale->ColumnWidth(spalte)) << feld;
    }
}

TEST_F(USCARAuswertungTest, AcceptanceColumnsMoveAndTheExportFollowsThem)
{
    FFrame.Anzeigen("A17");
    QHeaderView* kopf = Grid().Table()->horizontalHeader();
    EXPECT_TRUE(kopf->sectionsMovable());
    // The curves' column stays the first.
    kopf->moveSection(1, 0);
    EXPECT_EQ(kopf->logicalIndex(0), 0);
    kopf->moveSection(3, 1);
    EXPECT_EQ(FFrame.GezeigteTabelle().Text(1, 0), "TT 10%\r[ms]");
    EXPECT_EQ(FFrame.GezeigteTabelle().Text(3, 0), "SLOPE 90/10%\r[bar/ms]");
    const std::string ordner = FStation.Root() + "/Export";
    platform::ForceDirectories(ordner);
    ASSERT_TRUE(FFrame.ExportCSV(ordner, "uscar"));
    const std::string merkmale = platform::LoadFileBytes(FFrame.MerkmalePfad());
    EXPECT_EQ(merkmale.find(platform::Utf8ToCp1252("Merkmalübersicht;")), 0u);
    EXPECT_LT(merkmale.find("TT 10%"), merkmale.find("PMAX")) << merkmale;
    // A recompute shows them in their own order again.
    FFrame.AllesNeuBerechnen();
    EXPECT_EQ(kopf->logicalIndex(1), 1);
    EXPECT_EQ(FFrame.GezeigteTabelle().Text(1, 0), "PMAX\r[bar]");
}

// At the smallest screen (the main window's panel at 1024 x 768) the acceptance grid shows its
// header, two curves and all nine footer rows with the verdicts; the charts give way.
TEST_F(USCARAuswertungTest, TheAcceptanceGridShowsCurvesAndVerdictsOnTheSmallestScreen)
{
    AuftragMitSchuessen("A18", {1, 2, 3, 4, 5, 6, 7}, {1});
    FFrame.resize(1016, 600);
    FFrame.Anzeigen("A18");
    ASSERT_EQ(FFrame.Kurven().size(), 7u);
    QApplication::processEvents();
    const QRect rahmen = FFrame.rect();
    const QRect fuss(Grid().Footer()->mapTo(&FFrame, QPoint(0, 0)), Grid().Footer()->size());
    EXPECT_TRUE(rahmen.contains(fuss)) << fuss.y() << "+" << fuss.height() << " in " << rahmen.height();
    EXPECT_GE(Grid().Footer()->height(), Grid().Footer()->verticalHeader()->length()) << "the verdicts are cut";
    EXPECT_GE(Grid().Table()->viewport()->height(), 2 * Grid().Table()->rowHeight(0)) << "two curves show";
}

TEST_F(USCARAuswertungTest, ExportWritesBothFilesAndExcelFailureIsReported)
{
    FFrame.Anzeigen("A17");
    const std::string ordner = FStation.Root() + "/Export";
    platform::ForceDirectories(ordner);
    ASSERT_TRUE(FFrame.ExportCSV(ordner, "uscar"));
    EXPECT_EQ(FFrame.MerkmalePfad(), ordner + "/uscar_Merkmale.csv");
    const std::string merkmale = platform::LoadFileBytes(FFrame.MerkmalePfad());
    EXPECT_EQ(merkmale.substr(0, 17), platform::Utf8ToCp1252("Merkmalübersicht;"));
    EXPECT_NE(merkmale.find("A17_0002_P1;19,5;"), std::string::npos);
    EXPECT_EQ(platform::LoadFileBytes(FFrame.ChartsPfad()).substr(0, 38), "T [ms];A17_0001P1 [bar];A17_0002P1 [ba");

    // Without a name the save dialog decides; cancelled, nothing is written.
    SpeicherWahlHook = [](const std::string&, const std::string&, const std::string&) { return std::string(); };
    EXPECT_FALSE(FFrame.ExportCSV(ordner, ""));
    SpeicherWahlHook = nullptr;

    // Without the setting the default program is missing here: the whole message, with the hint
    // that names the setting, fits the message window.
    vxlib::IniWriteString("Export", "Pfad_fuer_Excelexport", ordner);
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "excel.exe kann nicht gestartet werden");
    FFrame.ToolButton1Click();
    ASSERT_FALSE(Prompts().History().empty());
    vxlib::TFoMsg fenster;
    fenster.SetText(Prompts().History().back().Text, true, Qt::red);
    fenster.show();
    QApplication::processEvents();
    const auto* meldung = fenster.findChild<QLabel*>(QStringLiteral("MsgLabel"));
    EXPECT_LE(meldung->heightForWidth(meldung->width()), meldung->height()) << meldung->text().toStdString();

    vxlib::IniWriteString("Export", "Excelstart", FStation.Root() + "/kein programm");
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "kein programm");
    FFrame.ToolButton1Click();
    EXPECT_TRUE(platform::FileExists(ordner + "/temp_Charts.csv"));
    // The operator reads what to set up: the message stays until it is clicked away.
    ASSERT_FALSE(Prompts().History().empty());
    EXPECT_TRUE(Prompts().History().back().Stay);
    EXPECT_NE(Prompts().History().back().Text.find("Export/Excelstart"), std::string::npos);
}

TEST_F(USCARAuswertungTest, PrintWritesTheReportTableAndShowsTheReport)
{
    vxlib::IniWriteString("REPORTING", "Abteilungsname_lang", "Labor");
    vxlib::IniWriteString("REPORTING", "Abteilungsname_kurz", "QM");
    FFrame.Anzeigen("A17");
    const int serien = Messungen().SeriesCount();
    const std::string vorlage = Vorlage("PRV_AuswertungUSCAR.fr3");
    int legende = 0;
    ReportWahlHook = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        legende = Messungen().SeriesCount();
        return vorlage;
    };
    std::string gezeigt;
    NaechstesModalSchliessen(gezeigt);
    FFrame.PrintBtnClick();
    ReportWahlHook = nullptr;
    EXPECT_EQ(gezeigt, "ReportPreview");
    EXPECT_EQ(legende, serien + 1) << "one legend entry per order while printing";
    EXPECT_EQ(Messungen().SeriesCount(), serien);
    EXPECT_FALSE(Messungen().LegendVisible()) << "the screen's chart shows its curves in the list beside it";
    auto& mw = DM().USCAR_Messwerte;
    mw.Open();
    EXPECT_EQ(mw.RecordCount(), 11 * 3);
    EXPECT_TRUE(mw.Locate("SchussID;Merkmalbez",
        platform::VarArrayOf({platform::Variant("1006 Mean"), platform::Variant("PMAX")}), {}));
}

// A report table that cannot be written whole shows no report: the rows written are taken back
// and the operator reads why.
TEST_F(USCARAuswertungTest, APrintWhoseReportTableFailsShowsNoReportAndSaysWhy)
{
    FFrame.Anzeigen("A17");
    const int serien = Messungen().SeriesCount();
    auto& mw = DM().USCAR_Messwerte;
    int zeilen = 0;
    mw.BeforePost = [&](platform::TDataSet&) {
        if (++zeilen == 5)
            throw platform::Exception("Platte voll");
    };
    bool gewaehlt = false;
    ReportWahlHook = [&](const std::string&, const std::string&, const std::string&, const std::string&) {
        gewaehlt = true;
        return std::string();
    };
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "USCAR-Messwerte konnten nicht gespeichert werden");
    FFrame.PrintBtnClick();
    ReportWahlHook = nullptr;
    mw.BeforePost = nullptr;
    EXPECT_FALSE(gewaehlt) << "no template is offered";
    const auto& verlauf = Prompts().History();
    ASSERT_FALSE(verlauf.empty());
    EXPECT_NE(verlauf.back().Text.find("Platte voll"), std::string::npos) << "the engine's text follows";
    mw.Open();
    EXPECT_EQ(mw.RecordCount(), 0) << "no part of the grid stays for a later report";
    EXPECT_EQ(Messungen().SeriesCount(), serien);
    EXPECT_FALSE(Messungen().LegendVisible());
}

// A kind typed with a blank at its edge is that kind: with kPa its nominal value is scaled and
// its header shows its unit, and two TT% rows with their own percentages get their own columns.
TEST_F(USCARAuswertungTest, AKindWithABlankAtItsEdgeKeepsItsUnitFactorAndColumn)
{
    auto& mm = DM().USCAR_Merkmale;
    while (!mm.IsEmpty())
        mm.Delete();
    Merkmal("Pmax ", "", 10, 100, -100);
    Merkmal("TT% ", "10", 0, 10, -10);
    Merkmal(" TT%", "90", 0, 10, -10);
    FFrame.Anzeigen("A17");
    Box("usekPa").click();
    const auto spalte = [&](const std::string& kopf) {
        for (int c = 1; c < Grid().Cells().ColCount(); ++c)
            if (Zelle(c, 0) == kopf)
                return c;
        return -1;
    };
    ASSERT_EQ(Grid().Cells().ColCount(), 4);
    const int pmax = spalte("Pmax\r[kPa]");
    ASSERT_GT(pmax, 0);
    // 975 and 1950 kPa within 1000 kPa +/- 100 %.
    EXPECT_EQ(Zelle(pmax, Zeile("USL")), vxlib::FloatToStrDecimals(0, 2000));
    EXPECT_EQ(Zelle(pmax, Zeile("Attr. Accept.")), "Pass");
    EXPECT_GT(spalte("TT 10%\r[ms]"), 0);
    EXPECT_GT(spalte("TT 90%\r[ms]"), 0);
}

TEST_F(USCARAuswertungTest, RasterAndTTFGSettings)
{
    FFrame.Anzeigen("A17");
    auto* raster = FFrame.findChild<TZahlEdit*>("TRaster");
    raster->setFocus();
    raster->setText("20");
    Prompts().ExpectContaining(platform::TPromptKind::ErrorMessage, "Unzulässiger Wert");
    emit raster->editingFinished();
    EXPECT_NEAR(FFrame.Raster(), 0.05, 1e-9);

    // A typed step recomputes, and the recompute takes the shots' step again.
    raster->setText("0,1");
    emit raster->editingFinished();
    EXPECT_NEAR(FFrame.Raster(), 0.05, 1e-9);
    EXPECT_NEAR(FFrame.Kurven()[0].second->Zeiten[1] - FFrame.Kurven()[0].second->Zeiten[0], 0.05, 1e-6);

    Prompts().ExpectInput("Geben Sie den Prozentwert für TTFG ein", "20");
    Prompts().ExpectNote("Daten werden neu geladen");
    FFrame.TTFGEinstellen();
    EXPECT_DOUBLE_EQ(TTFGProz, 0.2);
    EXPECT_EQ(vxlib::IniReadString("Programm", "TTFGProz", ""), "20,00");

    FFrame.VerwerfenClick();
    EXPECT_TRUE(FreieSchuesse().empty());
    EXPECT_TRUE(FFrame.Kurven().empty());
}

// Every setting of the screen that the settings file does not take is said, and is in use all
// the same: the TTFG percentage, X-Raster, P1 and P2 kept with a setup, the list of setups and
// the setup chosen.
TEST_F(USCARAuswertungTest, SettingsTheFileDoesNotTakeAreSaid)
{
    FFrame.Anzeigen("A17");
    Prompts().ExpectInput("Setup speichern unter :", "Eng");
    FFrame.Setups().SpeichernUnter();
    ASSERT_EQ(FFrame.Setups().SetupName, "Eng");
    libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
    const std::string nicht = "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>";

    Prompts().ExpectInput("Geben Sie den Prozentwert für TTFG ein", "20");
    Prompts().ExpectNote(nicht + "Die Einstellungen gelten nur bis zum Programmende.");
    Prompts().ExpectNote("Daten werden neu geladen");
    FFrame.TTFGEinstellen();
    Prompts().VerifyAndClear();
    EXPECT_DOUBLE_EQ(TTFGProz, 0.2);

    Prompts().ExpectNote(nicht + "X-Raster, P1 und P2 wurden nicht gespeichert.");
    FFrame.Setups().NachSpeichern();
    Prompts().VerifyAndClear();

    Prompts().ExpectWarning("Setup Eng<br>wirklich löschen", true);
    Prompts().ExpectNote(nicht + "Die Liste der Setups gilt nur bis zum Programmende.");
    Prompts().ExpectNote(nicht + "Die Wahl des Setups Standard wurde nicht gespeichert.");
    FFrame.Setups().Loeschen();
    Prompts().VerifyAndClear();
    EXPECT_EQ(AxisSetupListe.IndexOf("Eng"), -1);
    EXPECT_EQ(FFrame.Setups().SetupName, "Standard");
}

} // namespace

namespace {

// A characteristic row begun with the navigator and left unfilled is never stored, however the
// operator leaves it: Escape, a recompute, another control, another screen. A row filled in is
// stored when the screen is left.
TEST_F(USCARAuswertungTest, ANewCharacteristicRowLeftUnfilledIsNeverStored)
{
    FFrame.Anzeigen("A17");
    QApplication::setActiveWindow(&FFrame);
    auto& mm = DM().USCAR_Merkmale;
    auto* grid = FFrame.findChild<platform::TDBGrid*>("Merkmalgrid");
    auto* navigator = FFrame.findChild<vxlib::TKNGDBNavigator*>("KNGDBNavigator1");
    ASSERT_NE(grid, nullptr);
    ASSERT_NE(navigator, nullptr);
    // The rows the table holds, whatever the screen's dataset is doing.
    const auto gespeichert = [&] {
        quill::TQuillTable t;
        t.SetDatabaseName(mm.DatabaseName());
        t.SetTableName("USCAR_merkmale");
        t.Open();
        const int anzahl = t.RecordCount();
        t.Close();
        return anzahl;
    };
    const auto neueZeile = [&] {
        navigator->Button(vxlib::nbInsert).click();
        QApplication::processEvents();
        ASSERT_EQ(mm.State(), platform::dsInsert);
        ASSERT_EQ(QApplication::focusWidget(), grid->Table()) << "typed into at once";
    };
    const struct {
        const char* Wie;
        std::function<void()> Verlassen;
    } faelle[] = {
        {"Escape", [&] { uitest::PressKey(grid->Table(), Qt::Key_Escape); }},
        {"recompute", [&] { Box("UseP2").click(); }},
        {"another control", [&] { FFrame.findChild<TZahlEdit*>("TRaster")->setFocus(); }},
        {"another screen", [&] {
             FFrame.Verlassen();
             FFrame.Anzeigen("");
             QApplication::setActiveWindow(&FFrame);
         }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Wie);
        neueZeile();
        f.Verlassen();
        EXPECT_EQ(mm.State(), platform::dsBrowse);
        // Nor does a later recompute store it.
        FFrame.AllesNeuBerechnen();
        EXPECT_EQ(gespeichert(), 3);
        EXPECT_EQ(grid->DataModel().rowCount(), 3);
        EXPECT_EQ(Grid().Cells().ColCount(), 4);
    }

    // A row filled in is stored when the screen is left, and evaluated on the next visit.
    neueZeile();
    const int zeile = grid->DataModel().CurrentRow();
    ASSERT_TRUE(grid->DataModel().setData(grid->DataModel().index(zeile, grid->ColumnOfKey("Merkmalbez")), "TPmax"));
    ASSERT_TRUE(grid->DataModel().setData(grid->DataModel().index(zeile, grid->ColumnOfKey("aktiv")), Qt::Checked, Qt::CheckStateRole));
    // What still stands in a cell's editor when the main window leaves goes with the row.
    uitest::WriteIntoCellEditor(grid->Table(), grid->DataModel().index(zeile, grid->ColumnOfKey("Param")), "50");
    EXPECT_TRUE(FFrame.VerlassenVorbereiten());
    FFrame.Verlassen();
    EXPECT_EQ(mm.State(), platform::dsBrowse);
    EXPECT_EQ(gespeichert(), 4);
    EXPECT_TRUE(mm.Locate("Param", platform::Variant("50"), {}));
    FFrame.Anzeigen("A17");
    EXPECT_EQ(Grid().Cells().ColCount(), 5);
}

TEST_F(USCARAuswertungTest, CharacteristicGridPickListEmptyValuesAndTTFGCaptions)
{
    FFrame.Anzeigen("A17");
    auto* grid = FFrame.findChild<platform::TDBGrid*>("Merkmalgrid");
    ASSERT_NE(grid, nullptr);
    const int merkmal = grid->ColumnOfKey("Merkmalbez");
    ASSERT_GE(merkmal, 0);
    const QModelIndex zelle = grid->DataModel().index(0, merkmal);
    EXPECT_EQ(zelle.data(platform::PickListRole).toStringList(),
        (QStringList {"TT%", "TTFG", "TPmax", "P%", "Pmax", "Slope"}));
    // The cell's editor offers the list and opens on the row's own value.
    QTableView* tabelle = grid->Table();
    tabelle->setCurrentIndex(zelle);
    tabelle->edit(zelle);
    auto* auswahl = tabelle->findChild<QComboBox*>("PickList");
    ASSERT_NE(auswahl, nullptr);
    EXPECT_EQ(auswahl->count(), 6);
    EXPECT_EQ(auswahl->currentText(), QStringLiteral("PMAX"));
    QWidget* editor = auswahl;
    emit tabelle->itemDelegate()->closeEditor(editor, QAbstractItemDelegate::RevertModelCache);

    // Empty nominal values and tolerances read "___"; the shots' ID column is hidden.
    auto& mm = DM().USCAR_Merkmale;
    mm.First();
    mm.Edit();
    for (const char* feld : {"Nominal", "UT", "OT"})
        mm.FieldByName(feld).Clear();
    mm.Post();
    for (const char* feld : {"Nominal", "UT", "OT"})
        EXPECT_EQ(grid->DataModel().index(mm.RecNo() - 1, grid->ColumnOfKey(feld)).data().toString(), QStringLiteral("___"))
            << feld;
    auto* zuendungen = FFrame.findChild<platform::TDBGrid*>("PAZuendungen_");
    EXPECT_FALSE(zuendungen->ColumnVisible(zuendungen->ColumnOfKey("Kennung")));

    // "TTFG einstellen" asks under the caption "TTFG" and tells under "Info".
    Prompts().ExpectInput("Geben Sie den Prozentwert für TTFG ein", "20");
    Prompts().ExpectNote("Daten werden neu geladen");
    FFrame.TTFGEinstellen();
    const auto& verlauf = Prompts().History();
    ASSERT_GE(verlauf.size(), 2u);
    EXPECT_EQ(verlauf[verlauf.size() - 2].Caption, "TTFG");
    EXPECT_EQ(verlauf.back().Caption, "Info");
}

} // namespace
