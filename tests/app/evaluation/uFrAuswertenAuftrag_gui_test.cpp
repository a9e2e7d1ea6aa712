// The order evaluation over a station database with an order whose shots were stored by the
// data module and evaluated as the testing screen does it.
#include "app/evaluation/uFrAuswertenAuftrag.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uDatenexport.h"
#include "app/core/uKurvenfunktionen.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "app/evaluation/uFrAuswertenUSCAR.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_fr4.h"
#include "platform/rtl/NumFormat.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/Chart.h"
#include "tests/app/evaluation/AuftragsWerte.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/ui/GuiDriver.h"
#include "tests/support/FullVolume.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

using namespace prv;
using testsupport::Prompts;

namespace {

std::string Lesen(const std::string& datei)
{
    std::ifstream in(datei, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AuftragsAuswertungTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FFormat = platform::FormatSettings();
        platform::FormatSettings().DecimalSeparator = ',';
        FEinheiten.Assign(EinheitenListe);
        EinheitenListe.Clear();
        EinheitenListe.SetSorted(true);
        for (const char* e : {"bar=1", "ms=3", "V=2"})
            EinheitenListe.Add(e);
        InitKurvenFunktionen();
        TDMPRV& dm = FStation.Start();
        FPakey = FStation.Auftrag("A17");
        AktPakey = FPakey;
        dm.PaMerk_.Open();
        const struct {
            int Nr;
            const char* Bez;
            const char* Einheit;
            const char* Formel;
        } merkmale[] = {{1, "t 3 bar", "ms", "tpa1(3)"}, {2, "U 0,5", "V", "ut(0.5)"}};
        for (const auto& m : merkmale) {
            dm.PaMerk_.Append();
            dm.PaMerk_.FieldByName("Merkmalnr").SetAsInteger(m.Nr);
            dm.PaMerk_.FieldByName("Merkmalbez").SetAsString(m.Bez);
            dm.PaMerk_.FieldByName("Messgroesse").SetAsString(m.Einheit);
            dm.PaMerk_.FieldByName("Formel").SetAsString(m.Formel);
            dm.PaMerk_.Post();
        }
        // Shot 0 first: a pass that stopped at a shot numbered 0 would compute nothing.
        for (int nr : {0, 1, 2, 3}) {
            auto shot = std::make_shared<TSchuss>(apptest::BeispielSchuss(nr, {1, 3, 4}, 1.0F + 0.1F * static_cast<float>(nr)));
            bool inserted = false;
            ASSERT_TRUE(dm.StoreSchuss(Ordner(), FPakey, *shot, false, inserted));
            bool geaendert = false;
            dm.EvaluateMerkmale(shot, geaendert);
        }
        FBeimMessen = Werte();
        ASSERT_EQ(FBeimMessen.size(), 8u);
        SchussCache().Clear();
    }

    void TearDown() override
    {
        FScreen.Verlassen();
        EinheitenListe.Assign(FEinheiten);
        platform::FormatSettings() = FFormat;
    }

    std::string Ordner() const { return FStation.Daten() + "/A17"; }

    // The stored values: (shot, characteristic number) -> value text.
    std::map<std::pair<int, int>, std::string> Werte() { return apptest::GespeicherteWerte(FStation.DM()); }

    void Oeffnen(const std::string& id, bool drucken = false)
    {
        FScreen.Anzeigen(id, drucken);
        ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.Geladen(); }));
    }

    template <class T = QWidget>
    T* W(const char* name)
    {
        T* w = FScreen.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    platform::TCurveChart* Chart(const char* name) { return W<platform::TCurveChart>(name); }

    platform::TStringGridModel& Zellen() { return W<platform::TStringGrid>("MMGrid")->Cells(); }

    int Zeile(int schuss)
    {
        for (int r = 1; r <= FScreen.Grid().DatenZeilen(); ++r)
            if (Zellen().Cells(0, r) == std::to_string(schuss))
                return r;
        return -1;
    }

    platform::TFormatSettings FFormat;
    platform::TStringList FEinheiten;
    apptest::TDatenStation FStation;
    std::int32_t FPakey = 0;
    std::map<std::pair<int, int>, std::string> FBeimMessen;
    TFrAuswertenAuftrag FScreen;
};

} // namespace

TEST_F(AuftragsAuswertungTest, RecomputesEveryShotToTheValuesStoredWhenMeasuring)
{
    Oeffnen("A17");
    EXPECT_EQ(Werte(), FBeimMessen);
    EXPECT_TRUE(FScreen.NichtGeladen().empty());

    // One row per shot, one column per characteristic with its unit.
    ASSERT_EQ(FScreen.Grid().DatenZeilen(), 4);
    EXPECT_EQ(Zellen().Cells(2, 0), "t3bar\r[ms]");
    EXPECT_EQ(Zellen().Cells(3, 0), "U0,5\r[V]");
    for (int nr : {0, 1, 2, 3}) {
        ASSERT_GE(Zeile(nr), 1) << nr;
        EXPECT_TRUE(Zellen().Checked(0, Zeile(nr)));
        EXPECT_EQ(platform::StrToFloat(Zellen().Cells(3, Zeile(nr))),
            platform::StrToFloat(FBeimMessen.at({nr, 2})));
    }
    // Curves of every shot on their charts, the derived ones too; the map lines stay first.
    EXPECT_EQ(Chart("ChDruck")->Series(0).Title(), "OT");
    for (const auto& [chart, titel] : {std::pair {"ChDruck", "3_P1"}, {"ChSPannung", "3_U"}, {"ChStrom", "0_I"},
             {"ChWiderstand", "2_R"}, {"ChEnergie", "1_E"}})
        EXPECT_NE(Chart(chart)->FindSeries(titel), nullptr) << titel;
    EXPECT_EQ(Chart("ChDruck")->FindSeries("3_P2"), nullptr) << "an inactive channel draws nothing";
    EXPECT_EQ(Chart("ChDruck")->LeftAxis().Title(), "bar");
    // The pass stored values, so the order's snapshots were rewritten.
    EXPECT_NE(Lesen(Ordner() + "/Messwerte.ini").find("RECORD_0007"), std::string::npos);
}

// Values computed again that cannot be stored (a full volume) are reported, not only logged;
// once there is room, computing again stores them.
TEST_F(AuftragsAuswertungTest, RecomputedValuesThatCannotBeStoredAreReported)
{
    Oeffnen("A17");
    ASSERT_EQ(Werte(), FBeimMessen);
    {
        testsupport::TFullVolume voll(1);
        Prompts().ExpectMessage(
            platform::TPromptKind::ErrorMessage, "Messwerte der Schüsse 0, 1, 2, 3 konnten nicht gespeichert werden");
        FScreen.Berechnen();
    }
    Prompts().VerifyAndClear();
    FScreen.Berechnen();
    EXPECT_EQ(Werte(), FBeimMessen);
}

// Formulas that no longer evaluate leave the shots without values: the snapshot says so too,
// instead of keeping the values computed before.
TEST_F(AuftragsAuswertungTest, ValuesThatAreGoneAreGoneFromTheSnapshotToo)
{
    Oeffnen("A17");
    ASSERT_NE(Lesen(Ordner() + "/Messwerte.ini").find("RECORD_0007"), std::string::npos);
    FScreen.Verlassen();
    quill::TQuillTable& mm = FStation.DM().PaMerk_;
    AktPakey = FPakey;
    mm.Open();
    for (mm.First(); !mm.Eof(); mm.Next()) {
        mm.Edit();
        mm.FieldByName("Formel").SetAsString("gibtsnicht(1)");
        mm.Post();
    }
    Oeffnen("A17");
    EXPECT_TRUE(Werte().empty());
    EXPECT_EQ(Lesen(Ordner() + "/Messwerte.ini").find("RECORD_"), std::string::npos);
}

TEST_F(AuftragsAuswertungTest, ACharacteristicWhoseValuesDoNotExistHasAColumnOfNC)
{
    // No shot reaches 50 bar: every value of the characteristic is +inf.
    quill::TQuillTable& mm = FStation.DM().PaMerk_;
    mm.Append();
    mm.FieldByName("Merkmalnr").SetAsInteger(3);
    mm.FieldByName("Merkmalbez").SetAsString("t 50 bar");
    mm.FieldByName("Messgroesse").SetAsString("ms");
    mm.FieldByName("Formel").SetAsString("tpa1(50)");
    mm.Post();
    Oeffnen("A17");
    ASSERT_EQ(Zellen().ColCount(), 5);
    EXPECT_EQ(Zellen().Cells(4, 0), "t50bar\r[ms]");
    for (int r = 1; r <= FScreen.Grid().DatenZeilen(); ++r)
        EXPECT_EQ(Zellen().Cells(4, r), KeinWertText) << r;
    for (int r = Zellen().RowCount() - 4; r < Zellen().RowCount(); ++r)
        EXPECT_EQ(Zellen().Cells(4, r), "") << "nothing to count";
    EXPECT_NE(Zellen().Cells(3, Zellen().RowCount() - 3), "") << "the other columns keep their statistics";
}

// Opening the evaluation computes again only the shots whose curves it reads: a shot without
// its files, one with a file missing, or an order folder out of reach keeps the stored values.
TEST_F(AuftragsAuswertungTest, AShotThatCannotBeLoadedIsReportedAndKeepsItsValues)
{
    Oeffnen("A17");
    ASSERT_EQ(Werte(), FBeimMessen);
    FScreen.Verlassen();
    for (const auto& f : std::filesystem::directory_iterator(Ordner()))
        if (f.path().filename().string().starts_with("Schuss_0001_"))
            std::filesystem::remove(f.path());
    std::filesystem::remove(Ordner() + "/Schuss_0002_K1.csv");
    SchussCache().Clear();
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Schüsse 1, 2 konnten nicht geladen werden");
    Oeffnen("A17");
    EXPECT_EQ(FScreen.NichtGeladen(), (std::vector<std::int32_t> {1, 2}));
    EXPECT_EQ(Werte(), FBeimMessen);
    EXPECT_EQ(Chart("ChDruck")->FindSeries("1_P1"), nullptr);
    EXPECT_NE(Chart("ChDruck")->FindSeries("3_P1"), nullptr);
    // The kept values stand in the grid.
    ASSERT_GE(Zeile(1), 1);
    EXPECT_EQ(platform::StrToFloat(Zellen().Cells(3, Zeile(1))), platform::StrToFloat(FBeimMessen.at({1, 2})));
    FScreen.Verlassen();

    std::filesystem::rename(Ordner(), Ordner() + ".weg");
    SchussCache().Clear();
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Schüsse 0, 1, 2, 3 konnten nicht geladen werden");
    Oeffnen("A17");
    EXPECT_EQ(Werte(), FBeimMessen);
}

// A shot whose scope 1-2 recorded nothing is stored with its pressure channels active, without
// samples and without their curve files: it is computed from its voltage and current, not taken
// for a shot whose curves went missing.
TEST_F(AuftragsAuswertungTest, AChannelStoredWithoutSamplesIsNoLostCurve)
{
    TDMPRV& dm = FStation.DM();
    auto shot = std::make_shared<TSchuss>(apptest::BeispielSchuss(4, {3, 4}, 2.0F));
    for (int n : {1, 2}) {
        shot->Kanal(n).Aktiv = true;
        shot->Kanal(n).Einheit = "bar";
    }
    bool inserted = false;
    ASSERT_TRUE(dm.StoreSchuss(Ordner(), FPakey, *shot, false, inserted));
    ASSERT_FALSE(std::filesystem::exists(Ordner() + "/Schuss_0004_K1.csv"));
    bool geaendert = false;
    dm.EvaluateMerkmale(shot, geaendert);
    const auto gemessen = Werte();
    ASSERT_EQ(gemessen.count({4, 2}), 1u);
    // A value of before stands in the table; the evaluation replaces it.
    auto anders = std::make_shared<TSchuss>(apptest::BeispielSchuss(4, {3, 4}, 3.0F));
    dm.EvaluateMerkmale(anders, geaendert);
    ASSERT_NE(Werte().at({4, 2}), gemessen.at({4, 2}));
    SchussCache().Clear();

    Oeffnen("A17");
    EXPECT_TRUE(FScreen.NichtGeladen().empty());
    EXPECT_EQ(Werte(), gemessen);
    EXPECT_NE(Chart("ChSPannung")->FindSeries("4_U"), nullptr);
    EXPECT_EQ(Chart("ChDruck")->FindSeries("4_P1"), nullptr);
    ASSERT_GE(Zeile(4), 1);
    EXPECT_EQ(platform::StrToFloat(Zellen().Cells(3, Zeile(4))), platform::StrToFloat(gemessen.at({4, 2})));
}

// The curve files were written with ";" and the decimal comma. Separators set otherwise since
// then read them as they were written: every shot is computed again to the values it had.
TEST_F(AuftragsAuswertungTest, SeparatorsChangedSinceTheShotsWereStoredGiveTheSameValues)
{
    const struct {
        char Dezimal;
        char Liste;
    } faelle[] = {{'.', ','}, {',', '\t'}};
    for (const auto& fall : faelle) {
        SCOPED_TRACE(std::string("decimal '") + fall.Dezimal + "', list '" + fall.Liste + "'");
        platform::FormatSettings().DecimalSeparator = fall.Dezimal;
        platform::FormatSettings().ListSeparator = fall.Liste;
        SchussCache().Clear();
        Oeffnen("A17");
        EXPECT_TRUE(FScreen.NichtGeladen().empty());
        const auto werte = Werte();
        ASSERT_EQ(werte.size(), FBeimMessen.size());
        for (const auto& [schluessel, text] : FBeimMessen)
            EXPECT_DOUBLE_EQ(vxlib::StrToFloatTolerant(werte.at(schluessel)), vxlib::StrToFloatTolerant(text))
                << "shot " << schluessel.first << ", characteristic " << schluessel.second;
        FScreen.Verlassen();
    }
}

TEST_F(AuftragsAuswertungTest, UntickingAShotHidesItsCurvesStoresTheFlagAndRewritesTheSnapshot)
{
    // The order's map has a title that begins like shot 2's series.
    TDMPRV& dm = FStation.DM();
    dm.KF.Open();
    dm.KF.Append();
    dm.KF.FieldByName("Title").SetAsString("2_Grenzen");
    dm.KF.FieldByName("Daten").SetAsString("0,1;5;1\r\n1,5;9;2\r\n");
    dm.KF.Post();
    ASSERT_TRUE(dm.PA_.Locate("Pakey", platform::Variant(FPakey), {}));
    dm.PA_.Edit();
    dm.PA_.FieldByName("Kennfeld_Title").SetAsString("2_Grenzen");
    dm.PA_.Post();
    Oeffnen("A17");
    ASSERT_NE(Chart("ChDruck")->FindSeries("2_Grenzen_OT"), nullptr);
    ASSERT_TRUE(Chart("ChDruck")->FindSeries("2_Grenzen_OT")->Visible());
    const int r = Zeile(2);
    const std::string fussVorher = Zellen().Cells(3, Zellen().RowCount() - 3);
    Zellen().setData(Zellen().index(r - 1, 0), Qt::Unchecked, Qt::CheckStateRole);

    for (platform::TCurveChart* chart : {Chart("ChDruck"), Chart("ChEnergie")}) {
        for (platform::TCurveSeries* s : chart->SeriesStartingWith("2_"))
            EXPECT_EQ(s->Visible(), s->Title().starts_with("2_Grenzen")) << s->Title();
        for (platform::TCurveSeries* s : chart->SeriesStartingWith("3_"))
            EXPECT_TRUE(s->Visible()) << s->Title();
    }
    EXPECT_NE(Zellen().Cells(3, Zellen().RowCount() - 3), fussVorher) << "the mean leaves shot 2 out";
    quill::TQuillTable& z = FStation.DM().PA_Zuendungen;
    ASSERT_TRUE(z.Locate("Schuss", platform::Variant(2), {}));
    EXPECT_EQ(z.FieldByName("Valid").AsString(), "0");
    const std::string ini = Lesen(Ordner() + "/Zuendungen.ini");
    EXPECT_NE(ini.find("Valid=0"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Pakey="), std::string::npos);

    // The shot loaded again carries the flag stored, not the one it was first loaded with.
    bool unvollstaendig = false;
    TSchussPtr geladen = FStation.DM().LoadSchuss("A17", FPakey, 2, unvollstaendig);
    ASSERT_NE(geladen, nullptr);
    EXPECT_FALSE(geladen->Valid);

    // Ticked again, it counts and shows again.
    Zellen().setData(Zellen().index(r - 1, 0), Qt::Checked, Qt::CheckStateRole);
    EXPECT_EQ(Zellen().Cells(3, Zellen().RowCount() - 3), fussVorher);
    EXPECT_TRUE(Chart("ChDruck")->FindSeries("2_P1")->Visible());
    ASSERT_TRUE(z.Locate("Schuss", platform::Variant(2), {}));
    geladen = FStation.DM().LoadSchuss("A17", FPakey, 2, unvollstaendig);
    ASSERT_NE(geladen, nullptr);
    EXPECT_TRUE(geladen->Valid);
}

// A flag that cannot be stored (the shot was deleted meanwhile) is reported, and the grid shows
// again what is stored.
TEST_F(AuftragsAuswertungTest, AValidityThatCannotBeStoredIsReported)
{
    Oeffnen("A17");
    const int r = Zeile(2);
    TDMPRV& dm = FStation.DM();
    ASSERT_TRUE(dm.DeleteMesswerte(FPakey, 2));
    ASSERT_TRUE(dm.PA_Zuendungen.Locate("Schuss", platform::Variant(2), {}));
    dm.PA_Zuendungen.Delete();
    const std::string ini = Lesen(Ordner() + "/Zuendungen.ini");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Änderung konnte nicht gespeichert werden");
    Zellen().setData(Zellen().index(r - 1, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(Zeile(2), -1);
    EXPECT_EQ(FScreen.Grid().DatenZeilen(), 3);
    EXPECT_TRUE(Lesen(Ordner() + "/Zuendungen.ini") == ini) << "the snapshot is left as it was";

    // A flag stored whose snapshot cannot be written is reported too.
    std::filesystem::remove(Ordner() + "/Zuendungen.ini");
    std::filesystem::create_directory(Ordner() + "/Zuendungen.ini");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Änderung konnte nicht gespeichert werden");
    Zellen().setData(Zellen().index(Zeile(3) - 1, 0), Qt::Unchecked, Qt::CheckStateRole);
    ASSERT_TRUE(dm.PA_Zuendungen.Locate("Schuss", platform::Variant(3), {}));
    EXPECT_EQ(dm.PA_Zuendungen.FieldByName("Valid").AsString(), "0");
}

TEST_F(AuftragsAuswertungTest, ChoosingTheShownOrderAgainKeepsItAnotherOrderAndBackReloads)
{
    // An ID with a list separator is only text: it locates its order and names no other folder.
    const std::int32_t b = FStation.Auftrag("B;1");
    Oeffnen("A17");
    // A value removed behind the screen's back comes back only with a new load.
    ASSERT_TRUE(FStation.DM().DeleteMesswerte(FPakey, 3));
    W<QComboBox>("SelectAuftrag")->setEditText("A17");
    uitest::Spin(700);
    EXPECT_EQ(Werte().count({3, 1}), 0u);

    W<QComboBox>("SelectAuftrag")->setEditText("B;1");
    ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "B;1"; }));
    EXPECT_EQ(AktPakey, b);
    // An order without any value: no grid, no curves.
    EXPECT_TRUE(W<platform::TStringGrid>("MMGrid")->isHidden());
    EXPECT_EQ(Chart("ChDruck")->SeriesCount(), 2);
    W<QComboBox>("SelectAuftrag")->setEditText("A17");
    ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "A17"; }));
    EXPECT_EQ(Werte(), FBeimMessen);
    EXPECT_FALSE(W<platform::TStringGrid>("MMGrid")->isHidden());
}

TEST_F(AuftragsAuswertungTest, PrintQuestionAnsweredYesPrintsTheDefaultReportWithTheChart)
{
#if defined(__SANITIZE_ADDRESS__)
    // Printing loads the system's printer libraries, whose thread-local data the leak checker
    // cannot walk at the end of the run: the leaks are checked here, before they are loaded.
    __lsan_do_leak_check();
#endif
    const std::string reports = FStation.Root() + "/Reports";
    std::filesystem::create_directories(reports);
    std::filesystem::copy_file(std::filesystem::path(testsupport::SourceTree()) / "data/reports/PRV_AuswertungAuftrag.fr3",
        reports + "/PRV_AuswertungAuftrag.fr3");
    const std::string reportsVorher = vxlib::ReportsPath;
    const std::string standardVorher = StdReportAuswertungAuftrag;
    vxlib::ReportsPath = reports;
    StdReportAuswertungAuftrag = reports + "/PRV_AuswertungAuftrag";
    vxlib::CreateFr4();
    for (const bool ja : {false, true}) {
        SCOPED_TRACE(ja);
        const std::string pdf = FStation.Root() + (ja ? "/ja.pdf" : "/nein.pdf");
        vxlib::Fr4->Printer().setOutputFileName(QString::fromStdString(pdf));
        Prompts().ExpectQuestion("Auswertung drucken", ja);
        Oeffnen("A17", true);
        FScreen.Verlassen();
        EXPECT_EQ(std::filesystem::exists(pdf), ja);
    }
    EXPECT_EQ(Lesen(FStation.Root() + "/ja.pdf").substr(0, 5), "%PDF-");
    // The report ran over the order's cursors with the chart of the loaded order.
    EXPECT_EQ(vxlib::Fr4->ReportFileName(), reports + "/PRV_AuswertungAuftrag.fr3");
    EXPECT_EQ(FStation.DM().QPazuendungen.RecordCount(), 4);
    vxlib::ReportsPath = reportsVorher;
    StdReportAuswertungAuftrag = standardVorher;
}

// The pressure chart goes beside the export, and only where the export went: nowhere when the
// choice was cancelled or the folder refused (the order's folder there is a link); a link in a
// picture's place is replaced, never written through.
TEST_F(AuftragsAuswertungTest, ExportSavesThePressureChartAsRealJpegAndBitmapOnlyWhereTheExportWent)
{
    const bool jpg = Export_JPG, bmp = Export_Bmp, txt = Export_TXT, htm = Export_HTM, xls = Export_XLS,
               xml = Export_XML, csv = Export_CSV;
    Export_JPG = Export_Bmp = true;
    Export_TXT = Export_HTM = Export_XLS = Export_XML = Export_CSV = false;
    Oeffnen("A17");
    const std::string ziel = FStation.Root() + "/Export";
    const std::string woanders = FStation.Root() + "/Woanders";
    platform::ForceDirectories(ziel);
    platform::ForceDirectories(woanders);
    const auto bilder = [](const std::string& ordner) {
        return std::filesystem::exists(ordner + "/A17.bmp") || std::filesystem::exists(ordner + "/A17.jpg");
    };
    std::string antwort;
    OrdnerWahlHook = [&](const std::string&, const std::string&) { return antwort; };

    W<QToolButton>("Export_Btn")->click(); // cancelled
    std::filesystem::create_directory_symlink(woanders, ziel + "/A17");
    antwort = ziel;
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, ziel + "/A17<BR>ist ein symbolischer Verweis");
    W<QToolButton>("Export_Btn")->click();
    EXPECT_FALSE(bilder(woanders));
    EXPECT_FALSE(bilder(ziel));

    std::filesystem::remove(ziel + "/A17");
    platform::ForceDirectories(ziel + "/A17");
    std::filesystem::create_symlink(woanders + "/fremd.bmp", ziel + "/A17/A17.bmp");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectNote("Im Exportordner lagen unter A17<BR>Dateien, die nicht zu einem Export gehören.<BR>"
                         "Sie liegen jetzt unter A17-alt1.");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    W<QToolButton>("Export_Btn")->click();
    EXPECT_EQ(Lesen(ziel + "/A17/A17.jpg").substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(Lesen(ziel + "/A17/A17.bmp").substr(0, 2), "BM");
    EXPECT_FALSE(std::filesystem::is_symlink(ziel + "/A17/A17.bmp"));
    EXPECT_FALSE(bilder(woanders));
    EXPECT_FALSE(std::filesystem::exists(woanders + "/fremd.bmp"));
    EXPECT_TRUE(std::filesystem::exists(ziel + "/A17/Schuss_0003_K1.csv"));

    // A picture that cannot be saved is part of what the export left out: named in the note,
    // before the export says it has ended. (In the order's own folder, where an export removes
    // only its earlier files, a folder in the picture's place stays.)
    const std::string daten = FStation.Daten() + "/A17";
    std::filesystem::create_directory(daten + "/A17.jpg");
    antwort = daten;
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
    Prompts().ExpectNote("Nicht exportiert:<BR>A17.jpg: Bild konnte nicht gespeichert werden");
    Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
    W<QToolButton>("Export_Btn")->click();
    OrdnerWahlHook = nullptr;
    Export_JPG = jpg, Export_Bmp = bmp, Export_TXT = txt, Export_HTM = htm, Export_XLS = xls, Export_XML = xml,
    Export_CSV = csv;
    EXPECT_EQ(Lesen(daten + "/A17.bmp").substr(0, 2), "BM");
}

// An ID that names no order leaves the screen blank, however it came: export, print and the
// hand-over to USCAR then do nothing, where they took the order the order table stood on.
TEST_F(AuftragsAuswertungTest, WithNoOrderLoadedExportPrintAndUSCARDoNothing)
{
    TFrAuswertenUSCAR uscar;
    apptest::FreierSchuss(FStation.DM(), "X_0001");
    int gefragt = 0;
    OrdnerWahlHook = [&](const std::string&, const std::string&) {
        ++gefragt;
        return FStation.Root();
    };
    FScreen.ReportWahl = [&](const std::string&, const std::string&, const std::string&) {
        ++gefragt;
        return std::string();
    };
    for (const bool getippt : {false, true}) {
        SCOPED_TRACE(getippt ? "typed after A17 was shown" : "entered with it");
        if (getippt) {
            Oeffnen("A17");
            W<QComboBox>("SelectAuftrag")->setEditText("NOPE");
            ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "NOPE"; }));
        } else {
            Oeffnen("NOPE");
        }
        EXPECT_EQ(AktPakey, 0);
        W<QToolButton>("Export_Btn")->click();
        W<QToolButton>("Print_Btn")->click();
        W<QToolButton>("Uscar_Btn")->click();
        EXPECT_EQ(gefragt, 0);
        EXPECT_FALSE(std::filesystem::exists(FStation.Root() + "/NOPE"));
        EXPECT_FALSE(std::filesystem::exists(FStation.Root() + "/A17"));
        EXPECT_FALSE(uscar.Aktiv);
        FScreen.Verlassen();
    }
    OrdnerWahlHook = nullptr;
    FScreen.ReportWahl = nullptr;
    quill::TQuillTable& frei = FStation.DM().frei_zuendungen;
    frei.Open();
    ASSERT_EQ(frei.RecordCount(), 1) << "the shots collected for the free evaluation stay";
}

// The print dialog opens on the order's own template, however the order spells its name: with
// the reports folder's placeholder and "\\" as stored, or as a name alone in another case.
TEST_F(AuftragsAuswertungTest, PrintingStartsFromTheOrdersOwnTemplate)
{
    const std::string ordner = FStation.Root() + "/Reports";
    ASSERT_TRUE(platform::ForceDirectories(ordner));
    const std::string vorlage = ordner + "/PRV_AuswertungAuftrag_Kunde.fr3";
    std::ofstream(vorlage) << "<report/>";
    const std::string reportsVorher = vxlib::ReportsPath;
    const vxlib::TVarObject* variable = vxlib::FindVariable("PATH.Reportspath");
    const platform::Variant variableVorher = variable != nullptr ? variable->Value : platform::Variant();
    vxlib::ReportsPath = ordner;
    vxlib::SetVariable("PATH.Reportspath", platform::Variant(ordner), true, 0);
    Oeffnen("A17");
    std::string angeboten;
    FScreen.ReportWahl = [&](const std::string&, const std::string&, const std::string& datei) {
        angeboten = datei;
        return std::string();
    };
    for (const char* gespeichert : {"$Reportspath\\PRV_AuswertungAuftrag_Kunde.fr3", "prv_auswertungauftrag_kunde"}) {
        SCOPED_TRACE(gespeichert);
        auto& pa = FStation.DM().PA_;
        pa.Edit();
        pa.FieldByName("Standardreport").SetAsString(gespeichert);
        pa.Post();
        angeboten.clear();
        FScreen.PrintAuftragBtnClick();
        EXPECT_EQ(angeboten, vorlage);
    }
    FScreen.ReportWahl = nullptr;
    vxlib::ReportsPath = reportsVorher;
    vxlib::SetVariable("PATH.Reportspath", variableVorher, true, 0);
}

TEST_F(AuftragsAuswertungTest, BigChartExchangeReadOutsAndCommonTimeAxis)
{
    Oeffnen("A17");
    TFrAuswertenAuftrag& s = FScreen;
    s.resize(1200, 900);
    s.show();
    // "1" with the read-outs hidden changes nothing; F shows the crosshair read-outs.
    s.ChartKeyPress('1');
    EXPECT_EQ(W<QLineEdit>("crossx1")->text(), "");
    s.ChartKeyPress('F');
    EXPECT_TRUE(W<QToolButton>("usecross_btn")->isChecked());
    const QRect feld = Chart("ChDruck")->axisRect()->rect();
    s.ChartMouseMove(feld.center());
    ASSERT_TRUE(s.Mousex()->isVisible());
    s.ChartKeyPress('1');
    EXPECT_NE(W<QLineEdit>("crossx1")->text(), "");
    // The read-out formats follow the titles the big chart had when it was configured.
    EXPECT_TRUE(s.Mousey()->text().contains(QRegularExpression("^-?[0-9.]+,[0-9]{3} \\[bar\\]$")))
        << s.Mousey()->text().toStdString();
    // The line cursor switches the crosshair off.
    s.usecursor_btnClick();
    EXPECT_FALSE(W<QToolButton>("usecross_btn")->isChecked());
    EXPECT_TRUE(W<QToolButton>("usecursor_btn")->isChecked());

    // A double click brings the current chart up; the pressure chart takes its place.
    s.ChDblClick(Chart("ChStrom"));
    EXPECT_EQ(s.GrossChart(), Chart("ChStrom"));
    EXPECT_EQ(Chart("ChStrom")->parentWidget(), W("Grosspanel"));
    EXPECT_EQ(Chart("ChDruck")->parentWidget(), W("LOpanel"));
    EXPECT_TRUE(W<QToolButton>("usecursor_btn")->isChecked()) << "the cursor survives the exchange";
    // What was read and measured on the pressure chart does not stay with the current's unit.
    EXPECT_FALSE(s.Mousey()->isVisible());
    EXPECT_TRUE(W<QLineEdit>("crossy1")->text().startsWith("0,000 ")) << W<QLineEdit>("crossy1")->text().toStdString();
    EXPECT_EQ(W<QListWidget>("Chartlistbox")->count(), Chart("ChStrom")->SeriesCount());

    // A zoom on the big chart sets the time range of all five.
    Chart("ChStrom")->BottomAxis().SetMinMax(0.1, 0.4);
    s.ChartZoom();
    for (platform::TCurveChart* c : {Chart("ChDruck"), Chart("ChSPannung"), Chart("ChEnergie"), Chart("ChWiderstand")}) {
        EXPECT_DOUBLE_EQ(c->BottomAxis().Minimum(), 0.1);
        EXPECT_DOUBLE_EQ(c->BottomAxis().Maximum(), 0.4);
    }
}

TEST_F(AuftragsAuswertungTest, AxisSetupsAreSavedPerChartAndNamesWithQuotesRefused)
{
    Oeffnen("A17");
    Chart("ChDruck")->LeftAxis().SetAutomatic(false);
    Chart("ChDruck")->LeftAxis().SetMinMax(0, 123);
    Prompts().ExpectInput("Setup speichern unter :", "Druck gross");
    FScreen.AuftragneuesSetupspeichernClick();
    EXPECT_NE(AxisSetupListe.IndexOf("Druck gross"), -1);
    EXPECT_EQ(W<QComboBox>("PickSetup")->currentText(), "Druck gross");
    EXPECT_EQ(vxlib::IniReadString("Programm", "AuswertungAuftragAxissetup", ""), "Druck gross");

    Chart("ChDruck")->LeftAxis().SetMinMax(0, 5);
    FScreen.SetupLaden("Druck gross");
    EXPECT_DOUBLE_EQ(Chart("ChDruck")->LeftAxis().Maximum(), 123);

    // "DRUCKGROSS" would write the section of "Druck gross".
    Chart("ChDruck")->LeftAxis().SetMinMax(0, 7);
    Prompts().ExpectInput("Setup speichern unter :", "DRUCKGROSS");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Setup DRUCKGROSS<br>nicht möglich: das Setup Druck gross steht unter demselben Namen");
    FScreen.AuftragneuesSetupspeichernClick();
    EXPECT_EQ(AxisSetupListe.IndexOf("DRUCKGROSS"), -1);
    FScreen.SetupLaden("Druck gross");
    EXPECT_DOUBLE_EQ(Chart("ChDruck")->LeftAxis().Maximum(), 123);

    const int vorher = AxisSetupListe.Count();
    Prompts().ExpectInput("Setup speichern unter :", "a\"b");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Ungültiger Setupname: a\"b");
    FScreen.AuftragneuesSetupspeichernClick();
    EXPECT_EQ(AxisSetupListe.Count(), vorher);

    Prompts().ExpectWarning("Setup Druck gross<br>wirklich löschen", true);
    FScreen.AuftragSetuploeschenClick();
    EXPECT_EQ(AxisSetupListe.IndexOf("Druck gross"), -1);

    // A settings file that cannot be written: the setup is not stored and not listed, and the
    // operator is told so.
    libtest::SettingsWritesFail(FStation.Root() + "/Gesperrt");
    Chart("ChDruck")->LeftAxis().SetMinMax(0, 77);
    Prompts().ExpectInput("Setup speichern unter :", "Druck klein");
    Prompts().ExpectNote(
        "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Das Setup Druck klein wurde nicht gespeichert.");
    FScreen.AuftragneuesSetupspeichernClick();
    Prompts().VerifyAndClear();
    EXPECT_EQ(AxisSetupListe.IndexOf("Druck klein"), -1);

    // So is a setup chosen, which is in use all the same.
    Chart("ChDruck")->LeftAxis().SetMinMax(0, 5);
    Prompts().ExpectNote(
        "Die Einstellungsdatei konnte nicht geschrieben werden.<BR>Die Wahl des Setups Standard wurde nicht gespeichert.");
    FScreen.SetupLaden("Standard");
    Prompts().VerifyAndClear();
}

TEST_F(AuftragsAuswertungTest, AMemoTypedIntoTheOrderIsStoredWhenTheScreenIsLeft)
{
    Oeffnen("A17");
    auto* memo = W<QPlainTextEdit>("MemoMemo");
    memo->moveCursor(QTextCursor::End);
    memo->insertPlainText("Zünder feucht");
    FScreen.Verlassen();
    quill::TQuillTable& pa = FStation.DM().PA_;
    pa.Open();
    ASSERT_TRUE(pa.Locate("Pakey", platform::Variant(FPakey), {}));
    EXPECT_EQ(pa.FieldByName("Memo").AsString(), "Zünder feucht");
}

TEST_F(AuftragsAuswertungTest, TheUSCARButtonTakesTheOrderOverIntoTheUSCAREvaluation)
{
    TFrAuswertenUSCAR uscar;
    // The USCAR evaluation lists orders with tested shots.
    quill::TQuillTable& pa = FStation.DM().PA_;
    pa.Open();
    ASSERT_TRUE(pa.Locate("Pakey", platform::Variant(FPakey), {}));
    pa.Edit();
    pa.FieldByName("AnzahlGeprueft").SetAsInteger(4);
    pa.Post();
    Oeffnen("A17");
    W<QToolButton>("Uscar_Btn")->click();
    EXPECT_TRUE(uscar.Aktiv);
    // Every valid shot of the order with a pressure curve, and nothing else.
    std::vector<std::string> ids;
    quill::TQuillTable& frei = FStation.DM().frei_zuendungen;
    for (frei.First(); !frei.Eof(); frei.Next())
        ids.push_back(frei.FieldByName("SchussID").AsString());
    EXPECT_EQ(ids, (std::vector<std::string> {"A17_0000", "A17_0001", "A17_0002", "A17_0003"}));
    EXPECT_EQ(uscar.Auftraege(), std::vector<std::string> {"A17"});
    EXPECT_EQ(uscar.Kurven().size(), 4u);
    uscar.Verlassen();
}

namespace {

// The main window's status line, as far as the screen writes it.
class TStatuszeile : public TPRVMainForm {
public:
    std::string Text;
    void clearstatusanzeige() override { Text.clear(); }
    void Statusanzeigen(const std::string& text) override { Text = text; }
};

} // namespace

// A memo the order cannot hold (a character without a Windows-1252 form) is said once, however the
// memo is left; the order keeps its stored memo and its row is free again, so that the next
// order chosen loads and says so.
TEST_F(AuftragsAuswertungTest, AMemoTheOrderRefusesIsSaidOnceAndTheNextOrderLoads)
{
    const std::int32_t b = FStation.Auftrag("B;1");
    TStatuszeile status;
    FoMain = &status;
    quill::TQuillTable& pa = FStation.DM().PA_;
    const struct {
        const char* Wie;
        const char* Text;
        std::function<void()> Verlassen;
    } faelle[] = {
        {"focus leaves the memo", "Ω feucht",
            [this] {
                QFocusEvent aus(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(W<QPlainTextEdit>("MemoMemo"), &aus);
            }},
        {"another order chosen", "feucht \xF0\x9F\x92\xA7", // a droplet, beyond the BMP too
            [this] {
                W<QComboBox>("SelectAuftrag")->setEditText("B;1");
                uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "B;1"; });
            }},
        {"screen left", "\xE2\x86\x92 feucht", [this] { FScreen.Verlassen(); }},
    };
    for (const auto& fall : faelle) {
        SCOPED_TRACE(fall.Wie);
        Oeffnen("A17");
        auto* memo = W<QPlainTextEdit>("MemoMemo");
        memo->moveCursor(QTextCursor::End);
        memo->insertPlainText(QString::fromUtf8(fall.Text));
        Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "no Windows-1252 form", platform::mrOk);
        fall.Verlassen();
        Prompts().VerifyAndClear();
        if (pa.Active()) {
            EXPECT_EQ(pa.State(), platform::dsBrowse);
            EXPECT_EQ(memo->toPlainText(), QString()) << "the memo shows what is stored";
        }
        if (!FScreen.isVisible())
            FScreen.Anzeigen("B;1", false);
        else
            W<QComboBox>("SelectAuftrag")->setEditText("B;1");
        ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "B;1" && FScreen.Geladen(); }));
        EXPECT_EQ(AktPakey, b);
        EXPECT_EQ(pa.FieldByName("PruefauftragsID").AsString(), "B;1");
        EXPECT_EQ(status.Text, "Daten neu geladen und berechnet.");
        FScreen.Verlassen();
        pa.Open();
        ASSERT_TRUE(pa.Locate("Pakey", platform::Variant(FPakey), {}));
        EXPECT_EQ(pa.FieldByName("Memo").AsString(), "");
        pa.Close();
    }
    FoMain = nullptr;
}

// A load that fails (the order table closed under the screen) says why, and neither counts as
// loaded nor says it loaded; the order chosen again once the table is back loads.
TEST_F(AuftragsAuswertungTest, ALoadThatFailsIsSaidAndNotReportedAsLoaded)
{
    const std::int32_t b = FStation.Auftrag("B;1");
    TStatuszeile status;
    FoMain = &status;
    Oeffnen("A17");
    quill::TQuillTable& pa = FStation.DM().PA_;
    pa.Close();
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "", platform::mrOk);
    W<QComboBox>("SelectAuftrag")->setEditText("B;1");
    FScreen.AuftragLaden();
    Prompts().VerifyAndClear();
    EXPECT_FALSE(FScreen.Geladen());
    EXPECT_EQ(status.Text, "");
    EXPECT_EQ(AktPakey, 0);
    pa.Open();
    W<QComboBox>("SelectAuftrag")->setEditText("");
    W<QComboBox>("SelectAuftrag")->setEditText("B;1");
    ASSERT_TRUE(uitest::SpinUntil([&] { return FScreen.GeladenerAuftrag() == "B;1" && FScreen.Geladen(); }));
    EXPECT_EQ(AktPakey, b);
    EXPECT_EQ(status.Text, "Daten neu geladen und berechnet.");
    FoMain = nullptr;
}

// "Drucken" and "Daten exportieren" take no focus from the memo: a memo still being typed is
// stored first and is what the report and the export read. One the order refuses is said once,
// the order goes back to its stored memo, and nothing is printed or exported.
TEST_F(AuftragsAuswertungTest, PrintAndExportTakeTheMemoBeingTypedOrStopWhenTheOrderRefusesIt)
{
    const bool txt = Export_TXT, htm = Export_HTM, xls = Export_XLS, xml = Export_XML, csv = Export_CSV,
               jpg = Export_JPG, bmp = Export_Bmp;
    Export_CSV = true;
    Export_TXT = Export_HTM = Export_XLS = Export_XML = Export_JPG = Export_Bmp = false;
    const std::string ziel = FStation.Root() + "/Export";
    platform::ForceDirectories(ziel);
    const std::string scriptsVorher = vxlib::ScriptsPath;
    vxlib::ScriptsPath = FStation.Root() + "/Scripts";
    ErstelleExportSpezifikationen(vxlib::ScriptsPath);
    quill::TQuillTable& pa = FStation.DM().PA_;
    // What the report's or the export's order read as memo; "" while neither was reached.
    std::string gelesen;
    int gefragt = 0;
    FScreen.ReportWahl = [&](const std::string&, const std::string&, const std::string&) {
        ++gefragt;
        gelesen = FStation.DM().QPa.FieldByName("Memo").AsString();
        return std::string();
    };
    OrdnerWahlHook = [&](const std::string&, const std::string&) {
        ++gefragt;
        return ziel;
    };
    const auto exportiert = [&] {
        std::string alles;
        if (std::filesystem::is_directory(ziel + "/A17"))
            for (const auto& e : std::filesystem::directory_iterator(ziel + "/A17"))
                alles += Lesen(e.path().string());
        return alles;
    };
    for (const char* knopf : {"Print_Btn", "Export_Btn"}) {
        for (const char* text : {"trocken", "Ω feucht"}) {
            SCOPED_TRACE(std::string(knopf) + " after " + text);
            const bool abgelehnt = std::string(text) != "trocken";
            std::filesystem::remove_all(ziel + "/A17");
            gelesen.clear();
            gefragt = 0;
            Oeffnen("A17");
            auto* memo = W<QPlainTextEdit>("MemoMemo");
            memo->moveCursor(QTextCursor::End);
            memo->insertPlainText(QString::fromUtf8(text));
            if (abgelehnt) {
                Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "no Windows-1252 form", platform::mrOk);
            } else if (std::string(knopf) == "Export_Btn") {
                Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport läuft");
                Prompts().ExpectMessage(platform::TPromptKind::InfoMessage, "Datenexport beendet");
            }
            W<QToolButton>(knopf)->click();
            Prompts().VerifyAndClear();
            EXPECT_EQ(pa.State(), platform::dsBrowse);
            EXPECT_EQ(pa.FieldByName("Memo").AsString(), abgelehnt ? "" : "trocken");
            if (abgelehnt) {
                EXPECT_EQ(gefragt, 0) << "nothing printed or exported";
                EXPECT_EQ(memo->toPlainText(), QString()) << "the memo shows what is stored";
            } else if (std::string(knopf) == "Print_Btn") {
                EXPECT_EQ(gelesen, "trocken");
            } else {
                EXPECT_NE(exportiert().find("trocken"), std::string::npos);
            }
            // The next case starts from an order without a memo.
            if (!abgelehnt) {
                pa.Edit();
                pa.FieldByName("Memo").SetAsString("");
                pa.Post();
            }
            FScreen.Verlassen();
        }
    }
    FScreen.ReportWahl = nullptr;
    OrdnerWahlHook = nullptr;
    Export_TXT = txt, Export_HTM = htm, Export_XLS = xls, Export_XML = xml, Export_CSV = csv, Export_JPG = jpg,
    Export_Bmp = bmp;
    vxlib::ScriptsPath = scriptsVorher;
}
