// The free evaluation over a real station database: shots taken over from an order, free
// characteristics evaluated on the smoothed curves, the value grid, the charts, removing shots
// and characteristics by drop, the smoothing timer, printing and the big chart's tools.
#include "app/evaluation/uFrAuswertenfrei.h"

#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QScopeGuard>

#include <functional>
#include <numeric>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QTableView>
#include <QToolButton>


#include "app/core/uDMPRVSettings.h"
#include "app/core/uPRVMainForm.h"
#include "app/core/uSchuss.h"
#include "app/evaluation/uAuswertungsGrid.h"
#include "app/evaluation/uAuswertungsHilfen.h"
#include "lib/VXLIB_INI.h"
#include "lib/VXLIB_STR.h"
#include "lib/vxlib_fr4.h"
#include "platform/report/ReportEngine.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include <QMouseEvent>
#include "tests/app/evaluation/EvalScreenFixture.h"
#include "tests/platform/ui/ChartPicture.h"
#include "tests/platform/ui/GuiDriver.h"

using namespace prv;
using testsupport::Prompts;

namespace {

class FreiAuswertungTest : public apptest::TAuswertungsStation {
protected:
    void SetUp() override
    {
        TAuswertungsStation::SetUp();
        AuftragMitSchuessen("A17", {1, 2, 3}, {1, 3, 4}, 2);
        Formel("Doppelt", "pr1(100)*2", "bar");
        Formel("Druck 'max'", "pr1(100)", "bar");
        FFrame.resize(1200, 800);
        FFrame.show();
    }

    void TearDown() override
    {
        FFrame.Verlassen();
        TAuswertungsStation::TearDown();
    }

    // Drops the formula collection's row onto the value grid.
    void MerkmalZiehen(const std::string& bez)
    {
        ASSERT_TRUE(DM().Fo.Locate("Merkmalbez", platform::Variant(bez), {}));
        FFrame.Ablegen("FormelGrid", "mmgrid");
    }

    std::string Zelle(int c, int r) { return W<platform::TStringGrid>("mmgrid")->Cells().Cells(c, r); }

    // Column of the header, -1 when there is none.
    int Spalte(const std::string& kopf)
    {
        auto& m = W<platform::TStringGrid>("mmgrid")->Cells();
        for (int c = 1; c < m.ColCount(); ++c)
            if (m.Cells(c, 0) == kopf)
                return c;
        return -1;
    }

    template <typename T>
    T* W(const char* name)
    {
        T* w = FFrame.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    TFrAuswertenfrei FFrame;
};

TEST_F(FreiAuswertungTest, OrderIsTakenOverAndFreeCharacteristicsAreEvaluated)
{
    FFrame.Anzeigen("A17");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001", "A17_0003"})) << "the invalid shot is left";
    EXPECT_EQ(DM().PA_.Filter(), "(Status<2) and (Anzahlgeprueft>0)");

    MerkmalZiehen("Doppelt");
    // Channel 1 of shot n rises to 9.75 n.
    ASSERT_EQ(Spalte("Doppelt\r[bar]"), 1);
    EXPECT_EQ(Zelle(0, 1), "A17_0001");
    EXPECT_EQ(Zelle(1, 1), "19,5");
    EXPECT_EQ(Zelle(0, 2), "A17_0003");
    EXPECT_EQ(Zelle(1, 2), "58,5");
    EXPECT_EQ(Zelle(1, 3), "19,5\r58,5") << "Min/Max footer";

    // Every channel of each shot is drawn, with the derived curves.
    for (const char* titel : {"A17_0001_P1", "A17_0003_P1", "A17_0001_U", "A17_0001_I"})
        EXPECT_NE(W<platform::TCurveChart>("ChDruck_frei")->FindSeries(titel) != nullptr
                || W<platform::TCurveChart>("ChSPannung_Frei")->FindSeries(titel) != nullptr
                || W<platform::TCurveChart>("ChStrom_Frei")->FindSeries(titel) != nullptr,
            false)
            << titel;
    EXPECT_NE(W<platform::TCurveChart>("ChWiderstand_Frei")->FindSeries("A17_0001_R"), nullptr);
    EXPECT_NE(W<platform::TCurveChart>("ChEnergie_Frei")->FindSeries("A17_0003_E"), nullptr);
    EXPECT_TRUE(W<platform::TCurveChart>("ChDruck_frei")->SeriesStartingWith("A17_0002").empty());

    // A characteristic whose name holds a quote is added and removed by its header.
    MerkmalZiehen("Druck 'max'");
    const int spalte = Spalte("Druck'max'\r[bar]");
    ASSERT_GT(spalte, 0);
    EXPECT_EQ(Zelle(spalte, 2), "29,3");
    // Stored as shown, so that the report prints and counts what the grid shows.
    ASSERT_TRUE(DM().frei_messwerte.Locate("SchussID;Merkmalbez",
        platform::VarArrayOf({platform::Variant("A17_0003"), platform::Variant("Druck 'max'")}), {}));
    EXPECT_DOUBLE_EQ(DM().frei_messwerte.FieldByName("Wert").AsFloat(), 29.3);
    FFrame.GemerkterKopf = "Druck'max'\r[bar]";
    FFrame.Ablegen("mmgrid", "FormelGrid");
    EXPECT_EQ(Spalte("Druck'max'\r[bar]"), -1);
    EXPECT_EQ(DM().frei_merkmale.RecordCount(), 1);
    EXPECT_EQ(DM().frei_messwerte.RecordCount(), 2);

    // A formula that fails leaves no value and says so.
    Formel("Kaputt", "pr1(", "bar");
    MerkmalZiehen("Kaputt");
    EXPECT_EQ(Spalte("Kaputt\r[bar]"), -1);
    EXPECT_EQ(DM().frei_messwerte.RecordCount(), 2);

    // A value that does not exist (no shot reaches 1000 bar) is stored as none and shows as NC.
    Formel("Nie", "tpa1(1000)", "ms");
    MerkmalZiehen("Nie");
    const int nie = Spalte("Nie\r[ms]");
    ASSERT_GT(nie, 0);
    EXPECT_EQ(Zelle(nie, 1), KeinWertText);
    EXPECT_EQ(Zelle(nie, 2), KeinWertText);
    ASSERT_TRUE(DM().frei_messwerte.Locate("Merkmalbez", platform::Variant("Nie"), {}));
    EXPECT_TRUE(DM().frei_messwerte.FieldByName("Wert").IsNull());
}

// Entering with an ID that names no order takes nothing over and leaves what was collected.
TEST_F(FreiAuswertungTest, AnIDThatNamesNoOrderKeepsTheCollectedShots)
{
    FFrame.Anzeigen("A17");
    MerkmalZiehen("Doppelt");
    FFrame.Verlassen();
    FFrame.Anzeigen("NOPE");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001", "A17_0003"}));
    EXPECT_EQ(DM().frei_merkmale.RecordCount(), 1);
    EXPECT_EQ(Zelle(1, 2), "58,5");
}

namespace {

// The main window's status line, as the screen writes it.
class TStatusTexte : public TPRVMainForm {
public:
    std::vector<std::string> Texte;
    void clearstatusanzeige() override { }
    void Statusanzeigen(const std::string& text) override { Texte.push_back(text); }
};

} // namespace

// A collected shot whose curves cannot be read any more (its order's data gone, all of them or
// only its pressure curve) is neither drawn nor evaluated nor counted, and is named, read anew
// or from the cache; the screen does not say it loaded.
TEST_F(FreiAuswertungTest, AShotWhoseCurvesAreGoneIsNamedAndNotEvaluated)
{
    AuftragMitSchuessen("B17", {1, 2, 3}, {1, 3, 4}, 2);
    const struct {
        const char* Auftrag;
        const char* Dateien; // the curve files of shot 3 removed: their names begin so
    } faelle[] = {{"A17", "Schuss_0003_K"}, {"B17", "Schuss_0003_K1"}};
    TStatusTexte status;
    FoMain = &status;
    const auto ohneStatus = qScopeGuard([] { FoMain = nullptr; });
    for (const auto& fall : faelle) {
        const std::string auftrag = fall.Auftrag;
        SCOPED_TRACE(auftrag);
        int entfernt = 0;
        for (const auto& e : std::filesystem::directory_iterator(FStation.Daten() + "/" + auftrag))
            if (e.path().filename().string().rfind(fall.Dateien, 0) == 0 && std::filesystem::remove(e.path()))
                ++entfernt;
        ASSERT_GT(entfernt, 0);
        SchussCache().Clear();
        const std::string schuss3 = auftrag + "_0003";
        // Entering takes the order's shots over; each characteristic added evaluates again,
        // the shots now from the cache.
        for (const std::string merkmal : {"", "Doppelt", "Druck 'max'"}) {
            SCOPED_TRACE(merkmal);
            status.Texte.clear();
            // Entering evaluates twice: after taking the order over and once entered.
            for (int i = merkmal.empty() ? 2 : 1; i > 0; --i)
                Prompts().ExpectMessage(
                    platform::TPromptKind::ErrorMessage, "Schuss " + schuss3 + " konnte nicht geladen werden");
            if (merkmal.empty())
                FFrame.Anzeigen(auftrag);
            else
                MerkmalZiehen(merkmal);
            Prompts().VerifyAndClear();
            EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {auftrag + "_0001", schuss3})) << "it stays collected";
            if (!merkmal.empty()) {
                EXPECT_EQ(Zelle(0, 1), auftrag + "_0001");
                EXPECT_EQ(Zelle(1, 1), "19,5");
                EXPECT_EQ(Zelle(1, 2), "19,5\r19,5") << "Min/Max of the shot evaluated";
            }
            EXPECT_FALSE(DM().frei_messwerte.Locate("SchussID", platform::Variant(schuss3), {}));
            for (const char* chart : {"ChDruck_frei", "ChSPannung_Frei", "ChStrom_Frei"})
                EXPECT_TRUE(W<platform::TCurveChart>(chart)->SeriesStartingWith(schuss3).empty()) << chart;
            ASSERT_FALSE(status.Texte.empty());
            EXPECT_EQ(status.Texte.back(), "Schuss " + schuss3 + " konnte nicht geladen werden");
            for (const std::string& text : status.Texte)
                EXPECT_EQ(text.find("Daten geladen und berechnet"), std::string::npos) << text;
        }
        FFrame.Verlassen();
    }
}

// Smoothing N = 3 on channel 1: the maximum of the moving average, 9.5 n; values computed after
// a later recompute that draws nothing new still come from smoothed curves.
TEST_F(FreiAuswertungTest, SmoothingAppliesToEveryRecompute)
{
    FFrame.Anzeigen("A17");
    MerkmalZiehen("Doppelt");
    const int reihen = W<platform::TCurveChart>("ChDruck_frei")->Series(0).Count();

    W<QCheckBox>("chRunden1")->setChecked(true);
    W<QSpinBox>("runden")->setValue(3);
    FFrame.RundenGeaendert();
    EXPECT_TRUE(FFrame.RundenTimer.isActive());
    FFrame.RundenTimerTimer();
    EXPECT_EQ(FFrame.Runden, (std::array<int, 4> {3, 1, 1, 1}));
    EXPECT_EQ(Zelle(1, 1), "19,0");
    EXPECT_EQ(Zelle(1, 2), "57,0");
    const platform::TCurveSeries* p1 = W<platform::TCurveChart>("ChDruck_frei")->FindSeries("A17_0001_P1");
    ASSERT_NE(p1, nullptr);
    ASSERT_EQ(p1->Count(), reihen);
    EXPECT_DOUBLE_EQ(p1->YValue(1), 0.125) << "mean of the first two samples";

    MerkmalZiehen("Druck 'max'");
    EXPECT_EQ(Zelle(1, 1), "19,0") << "the same values without a new drawing";
    EXPECT_EQ(Zelle(2, 2), "28,5");

    // The same lengths again recompute nothing.
    DM().frei_messwerte.First();
    DM().frei_messwerte.Edit();
    DM().frei_messwerte.FieldByName("Wert").SetAsFloat(-1);
    DM().frei_messwerte.Post();
    FFrame.RundenTimerTimer();
    EXPECT_EQ(DM().frei_messwerte.FieldByName("Wert").AsFloat(), -1);
}

// Removing the free shot A1_0001 (order A1, shot 1) leaves the curves of A1_0001_0002 (order
// A1_0001, shot 2), whose titles begin with its ID.
TEST_F(FreiAuswertungTest, RemovingAShotTakesOnlyItsOwnSeries)
{
    AuftragMitSchuessen("A1", {1}, {1, 3, 4});
    AuftragMitSchuessen("A1_0001", {2}, {1, 3, 4});
    FFrame.Anzeigen("A1");
    ASSERT_TRUE(DM().PA_.Locate("PruefauftragsID", platform::Variant("A1_0001"), {}));
    FFrame.Ablegen("Auftraege_", "FreiZuendungen_");
    ASSERT_EQ(FreieSchuesse(), (std::vector<std::string> {"A1_0001", "A1_0001_0002"}));
    ASSERT_TRUE(DM().frei_zuendungen.Locate("SchussID", platform::Variant("A1_0001"), {}));
    FFrame.Ablegen("FreiZuendungen_", "PAZuendungen_");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A1_0001_0002"}));
    const std::pair<const char*, const char*> reihen[] = {{"ChDruck_frei", "_P1"}, {"ChSPannung_Frei", "_U"},
        {"ChStrom_Frei", "_I"}, {"ChWiderstand_Frei", "_R"}, {"ChEnergie_Frei", "_E"}};
    for (const auto& [chart, endung] : reihen) {
        SCOPED_TRACE(chart);
        EXPECT_EQ(W<platform::TCurveChart>(chart)->FindSeries(std::string("A1_0001") + endung), nullptr);
        EXPECT_NE(W<platform::TCurveChart>(chart)->FindSeries(std::string("A1_0001_0002") + endung), nullptr);
    }
}

TEST_F(FreiAuswertungTest, ShotsAreTakenOverAndRemovedByDrop)
{
    FFrame.Anzeigen("A17");
    MerkmalZiehen("Doppelt");

    // The free shot A17_0003 dropped onto the order's shots goes with its values and curves.
    ASSERT_TRUE(DM().frei_zuendungen.Locate("SchussID", platform::Variant("A17_0003"), {}));
    FFrame.Ablegen("FreiZuendungen_", "PAZuendungen_");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001"}));
    EXPECT_TRUE(W<platform::TCurveChart>("ChDruck_frei")->SeriesStartingWith("A17_0003").empty());
    EXPECT_EQ(FFrame.Grid().DatenZeilen(), 1);

    // One shot dragged back; taking it over twice keeps one row; an invalid one is not taken.
    ASSERT_TRUE(DM().PA_Zuendungen.Locate("Schuss", platform::Variant(3), {}));
    FFrame.Ablegen("PAZuendungen_", "ChDruck_frei");
    FFrame.Ablegen("PAZuendungen_", "FreiZuendungen_");
    ASSERT_TRUE(DM().PA_Zuendungen.Locate("Schuss", platform::Variant(2), {}));
    FFrame.Ablegen("PAZuendungen_", "FreiZuendungen_");
    EXPECT_EQ(FreieSchuesse(), (std::vector<std::string> {"A17_0001", "A17_0003"}));
    EXPECT_NE(W<platform::TCurveChart>("ChDruck_frei")->FindSeries("A17_0003_P1"), nullptr);
    EXPECT_EQ(Zelle(1, 2), "58,5");

    // Drops the screen does not take change nothing.
    EXPECT_FALSE(TFrAuswertenfrei::AblegenErlaubt("FormelGrid", "PAZuendungen_"));
    FFrame.Ablegen("FormelGrid", "PAZuendungen_");
    EXPECT_EQ(FreieSchuesse().size(), 2u);

    // Leaving and entering without an order keeps the collection; "Alles verwerfen" empties it.
    FFrame.Verlassen();
    EXPECT_EQ(DM().PA_.Filter(), "(Status<2)");
    EXPECT_FALSE(DM().PA_.Filtered());
    FFrame.Anzeigen();
    EXPECT_EQ(FreieSchuesse().size(), 2u);
    EXPECT_EQ(Zelle(1, 1), "19,5");
    FFrame.VerwerfenClick();
    EXPECT_TRUE(FreieSchuesse().empty());
    EXPECT_EQ(DM().frei_merkmale.RecordCount(), 0);
    EXPECT_EQ(W<platform::TCurveChart>("ChDruck_frei")->SeriesCount(), 0);
    EXPECT_EQ(Zelle(1, 0), "");
}

namespace {

// Drags from the named source onto the point of the window as Qt hands a drag on: to the
// widget under the point, and up from it to the first that takes drops. True when the drop
// was taken.
bool ZiehenAuf(QWidget& fenster, QPoint punkt, const std::string& quelle)
{
    QWidget* unter = fenster.childAt(punkt);
    if (unter == nullptr)
        return false;
    const QPoint p = unter->mapFrom(&fenster, punkt);
    QMimeData daten;
    daten.setData(ZiehFormat, QByteArray::fromStdString(quelle));
    QDragEnterEvent enter(p, Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(unter, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(p), Qt::CopyAction, &daten, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(unter, &drop);
    return drop.isAccepted();
}

} // namespace

TEST_F(FreiAuswertungTest, AFormulaDroppedAnywhereOnTheValueGridAddsItsCharacteristic)
{
    FFrame.Anzeigen("A17");
    Formel("Einfach", "pr1(100)", "bar");
    auto* grid = W<platform::TStringGrid>("mmgrid");
    QTableView* zeilen = grid->Table();
    // Places on the grid as it is laid out at the moment of the drop.
    const auto wertZelle = [&] {
        const QRect zelle = zeilen->visualRect(zeilen->model()->index(1, 1));
        return zeilen->viewport()->mapTo(&FFrame, zelle.center());
    };
    const auto unterZeile = [&] { return wertZelle() + QPoint(0, 25); };
    const auto fuss = [&] { return grid->Footer()->viewport()->mapTo(&FFrame, grid->Footer()->viewport()->rect().center()); };
    const struct {
        const char* Wo;
        std::function<QPoint()> Punkt;
        const char* Formel;
    } orte[] = {{"a value cell", wertZelle, "Doppelt"}, {"25 px below a cell", unterZeile, "Druck 'max'"},
        {"the footer", fuss, "Einfach"}};
    int merkmale = 0;
    for (const auto& ort : orte) {
        SCOPED_TRACE(ort.Wo);
        QApplication::processEvents();
        const QPoint punkt = ort.Punkt();
        ASSERT_TRUE(grid->rect().contains(grid->mapFrom(&FFrame, punkt)));
        ASSERT_TRUE(DM().Fo.Locate("Merkmalbez", platform::Variant(ort.Formel), {}));
        EXPECT_TRUE(ZiehenAuf(FFrame, punkt, "FormelGrid"));
        EXPECT_EQ(DM().frei_merkmale.RecordCount(), ++merkmale);
        EXPECT_EQ(grid->Cells().ColCount(), 1 + merkmale);
    }
    // Shots are not dropped there.
    EXPECT_FALSE(ZiehenAuf(FFrame, wertZelle(), "PAZuendungen_"));
    EXPECT_EQ(FreieSchuesse().size(), 2u);
}

// Values are stored and shown by the characteristic's name (its blanks left out): a second
// characteristic of the same name is refused with a note, and removing a column takes every
// characteristic whose values stand in it.
TEST_F(FreiAuswertungTest, ASecondCharacteristicOfTheSameNameIsRefused)
{
    FFrame.Anzeigen("A17");
    Formel("Max P", "pr1(100)", "bar");
    Formel("MaxP", "pr1(100)*3", "bar");
    MerkmalZiehen("Doppelt");
    Prompts().ExpectNote("Merkmal \"Doppelt\" steht schon in der Auswertung.");
    MerkmalZiehen("Doppelt");
    MerkmalZiehen("Max P");
    Prompts().ExpectNote("Merkmal \"MaxP\" steht schon in der Auswertung (als \"Max P\").");
    MerkmalZiehen("MaxP");
    auto& fm = DM().frei_merkmale;
    EXPECT_EQ(fm.RecordCount(), 2);
    ASSERT_GT(Spalte("MaxP\r[bar]"), 0);
    EXPECT_EQ(Zelle(Spalte("MaxP\r[bar]"), 1), vxlib::FloatToStrDecimals(1, 9.75)) << "the first one's values";
    EXPECT_EQ(Zelle(Spalte("Doppelt\r[bar]"), 2), "58,5");

    // Two that a database holds from before in one column both go with it.
    fm.Append();
    fm.FieldByName("Merkmalbez").SetAsString("Max  P");
    fm.FieldByName("Messgroesse").SetAsString("bar");
    fm.FieldByName("Formel").SetAsString("pr1(100)*3");
    fm.Post();
    FFrame.GemerkterKopf = "MaxP\r[bar]";
    FFrame.Ablegen("mmgrid", "FormelGrid");
    EXPECT_EQ(Spalte("MaxP\r[bar]"), -1);
    EXPECT_EQ(fm.RecordCount(), 1);
}

// At the smallest screen (the main window's panel at 1024 x 768) the value grid shows its
// header, two shots and its whole footer; the charts give way.
TEST_F(FreiAuswertungTest, TheValueGridShowsShotsAndFooterOnTheSmallestScreen)
{
    FFrame.resize(1016, 600);
    FFrame.Anzeigen("A17");
    MerkmalZiehen("Doppelt");
    QApplication::processEvents();
    auto* grid = W<platform::TStringGrid>("mmgrid");
    const QRect rahmen = FFrame.rect();
    const QRect fuss(grid->Footer()->mapTo(&FFrame, QPoint(0, 0)), grid->Footer()->size());
    EXPECT_TRUE(rahmen.contains(fuss)) << fuss.y() << "+" << fuss.height() << " in " << rahmen.height();
    EXPECT_GE(grid->Footer()->height(), grid->Footer()->verticalHeader()->length()) << "the footer is cut";
    EXPECT_GE(grid->Table()->viewport()->height(), 2 * grid->Table()->rowHeight(0)) << "two shots show";
}

TEST_F(FreiAuswertungTest, MapsAreOverlaidOnThePressureChart)
{
    auto& kf = DM().KF;
    kf.Open();
    kf.Append();
    kf.FieldByName("Title").SetAsString("Feld 1");
    kf.FieldByName("Daten").SetAsString("0,1;5;1\r\n1,5;9;2\r\n");
    kf.Post();
    FFrame.Anzeigen("A17");
    FFrame.Ablegen("Kennfelder_", "EdKennfeld1");
    EXPECT_EQ(W<QLineEdit>("EdKennfeld1")->text(), "Feld 1");
    const platform::TCurveSeries* ot = W<platform::TCurveChart>("ChDruck_frei")->FindSeries("Feld 1_OT");
    ASSERT_NE(ot, nullptr);
    EXPECT_EQ(ot->Count(), 2);
    // The legend stands beside the plot, and the highest curve below the axis' end: neither the
    // peak nor the map lines are hidden.
    auto* druck = W<platform::TCurveChart>("ChDruck_frei");
    druck->LeftAxis().SetAutomatic(true);
    druck->Redraw();
    druck->replot();
    ASSERT_TRUE(druck->legend->visible());
    EXPECT_FALSE(druck->legend->outerRect().intersects(druck->axisRect()->rect()));
    double spitze = 0;
    for (int i = 0; i < druck->SeriesCount(); ++i) {
        double unten = 0, oben = 0;
        if (druck->Series(i).YRange(unten, oben))
            spitze = std::max(spitze, oben);
    }
    EXPECT_GT(druck->LeftAxis().Maximum(), spitze);
    FFrame.Ablegen("EdKennfeld1", "Kennfelder_");
    EXPECT_EQ(W<QLineEdit>("EdKennfeld1")->text(), "");
    EXPECT_EQ(W<platform::TCurveChart>("ChDruck_frei")->FindSeries("Feld 1_OT"), nullptr);
}

TEST_F(FreiAuswertungTest, PrintShowsTheFreeReportOverTheCompletedValues)
{
    vxlib::IniWriteString("REPORTING", "Abteilungsname_lang", "Labor");
    vxlib::IniWriteString("REPORTING", "Abteilungsname_kurz", "QM");
    FFrame.Anzeigen("A17");
    MerkmalZiehen("Doppelt");
    Formel("Kaputt", "pr1(", "bar");
    MerkmalZiehen("Kaputt");
    ASSERT_EQ(DM().frei_messwerte.RecordCount(), 2);

    const std::string vorlage = Vorlage("PRV_AuswertungFrei.fr3");
    std::string caption;
    ReportWahlHook = [&](const std::string& c, const std::string&, const std::string&, const std::string&) {
        caption = c;
        return vorlage;
    };
    std::string gezeigt;
    NaechstesModalSchliessen(gezeigt);
    FFrame.PrintBtnClick();
    ReportWahlHook = nullptr;
    EXPECT_EQ(caption, "Reportformular für freie Auswertung wählen");
    EXPECT_EQ(gezeigt, "ReportPreview");
    EXPECT_EQ(DM().frei_messwerte.RecordCount(), 4) << "a row for every shot and characteristic";
}

TEST_F(FreiAuswertungTest, CrosshairReadOutsAndMeasuringPoints)
{
    FFrame.Anzeigen("A17");
    platform::TCurveChart& chart = *W<platform::TCurveChart>("ChDruck_frei");
    FFrame.chartkeypress('1');
    EXPECT_EQ(FFrame.Werkzeug.X1, 0) << "no point while the read-outs are hidden";
    EXPECT_FALSE(FFrame.Mousex()->isVisible());

    FFrame.chartkeypress('F');
    EXPECT_TRUE(W<QToolButton>("usecross")->isChecked());
    chart.replot();
    const QPoint mitte(chart.BottomAxis().PixelOf(0.5), chart.LeftAxis().PixelOf(2.0));
    FFrame.ChartMausBewegt(mitte);
    EXPECT_TRUE(chart.CrosshairVisible());
    EXPECT_TRUE(FFrame.Mousex()->isVisible());
    EXPECT_NEAR(FFrame.Werkzeug.MausX(), 0.5, 0.05);
    EXPECT_EQ(FFrame.Mousex()->text().toStdString().substr(0, 2), "0,");
    EXPECT_NE(FFrame.Mousey()->text().toStdString().find(" bar"), std::string::npos);
    FFrame.chartkeypress('1');
    EXPECT_NEAR(FFrame.Werkzeug.X1, 0.5, 0.05);
    FFrame.chartkeypress('0');
    EXPECT_FALSE(W<QToolButton>("usecross")->isChecked());
    EXPECT_FALSE(chart.CrosshairVisible());

    // A double click moves a small chart into the top panel.
    FFrame.ChDblClick(W<platform::TCurveChart>("ChStrom_Frei"));
    EXPECT_EQ(FFrame.GrossChart, W<platform::TCurveChart>("ChStrom_Frei"));
    EXPECT_EQ(W<platform::TCurveChart>("ChStrom_Frei")->parentWidget(), W<QWidget>("Grosspanel"));
    EXPECT_EQ(W<platform::TCurveChart>("ChDruck_frei")->parentWidget(), W<QWidget>("p1"));
}

// A value read or measured in bar on the pressure chart is never shown with the unit of the
// chart that takes its place: after an exchange the read-out waits for the next move and the
// measuring points start again.
TEST_F(FreiAuswertungTest, AfterAnExchangeNoValueCarriesTheOldChartsUnit)
{
    FFrame.Anzeigen("A17");
    platform::TCurveChart& druck = *W<platform::TCurveChart>("ChDruck_frei");
    platform::TCurveChart& strom = *W<platform::TCurveChart>("ChStrom_Frei");
    ASSERT_EQ(strom.LeftAxis().Title(), "mA");
    FFrame.chartkeypress('F');
    druck.replot();
    FFrame.ChartMausBewegt(QPoint(druck.BottomAxis().PixelOf(0.5), druck.LeftAxis().PixelOf(2.0)));
    FFrame.chartkeypress('1');
    ASSERT_NEAR(FFrame.Werkzeug.Y1, 2.0, 0.1);

    FFrame.ChDblClick(&strom);
    EXPECT_TRUE(W<QToolButton>("usecross")->isChecked()) << "the crosshair stays on";
    EXPECT_FALSE(FFrame.Mousex()->isVisible());
    EXPECT_FALSE(FFrame.Mousey()->isVisible());
    EXPECT_EQ(W<QLabel>("crossy1")->text(), "0,000 mA");
    EXPECT_EQ(W<QLabel>("crossx1")->text(), "0,000 ms");
    strom.replot();
    FFrame.ChartMausBewegt(QPoint(strom.BottomAxis().PixelOf(0.5), strom.LeftAxis().PixelOf(30.0)));
    EXPECT_TRUE(FFrame.Mousey()->isVisible());
    EXPECT_NEAR(FFrame.Werkzeug.MausY(), 30.0, 2.0);
    EXPECT_TRUE(FFrame.Mousey()->text().endsWith(" mA"));
}

TEST_F(FreiAuswertungTest, AfterAnExchangeLeavingAndReenteringPutsEveryChartBack)
{
    FFrame.Anzeigen("A17");
    auto* druck = W<platform::TCurveChart>("ChDruck_frei");
    auto* strom = W<platform::TCurveChart>("ChStrom_Frei");
    auto* spannung = W<platform::TCurveChart>("ChSPannung_Frei");
    FFrame.ChDblClick(strom);
    FFrame.ChDblClick(spannung);
    ASSERT_EQ(spannung->parentWidget(), W<QWidget>("Grosspanel"));
    EXPECT_TRUE(spannung->LegendVisible()) << "the legend follows the exchange";
    FFrame.Verlassen();
    FFrame.Anzeigen();
    const std::pair<const char*, const char*> plaetze[] = {{"ChDruck_frei", "Grosspanel"}, {"ChStrom_Frei", "p1"},
        {"ChSPannung_Frei", "p2"}, {"ChEnergie_Frei", "p3"}, {"ChWiderstand_Frei", "p4"}};
    for (const auto& [chart, panel] : plaetze) {
        EXPECT_EQ(W<platform::TCurveChart>(chart)->parentWidget(), W<QWidget>(panel)) << chart;
        EXPECT_TRUE(W<platform::TCurveChart>(chart)->isVisibleTo(&FFrame)) << chart;
        EXPECT_EQ(W<platform::TCurveChart>(chart)->LegendVisible(), std::string(chart) == "ChDruck_frei") << chart;
    }
    EXPECT_EQ(FFrame.GrossChart, druck);

    // The big chart's legend hides a single curve by its check box.
    druck->replot();
    platform::TCurveSeries* kurve = druck->FindSeries("A17_0001_P1");
    ASSERT_NE(kurve, nullptr);
    QPoint eintrag;
    for (int y = 0; y < druck->height() && eintrag.isNull(); ++y)
        for (int x = 0; x < druck->width(); x += 2)
            if (druck->LegendSeriesAt({x, y}) == kurve) {
                eintrag = {x, y};
                break;
            }
    ASSERT_FALSE(eintrag.isNull()) << "the curve has a legend entry";
    QMouseEvent klick(QEvent::MouseButtonPress, eintrag, druck->mapToGlobal(eintrag), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(druck, &klick);
    EXPECT_FALSE(kurve->Visible());
    QApplication::sendEvent(druck, &klick);
    EXPECT_TRUE(kurve->Visible());

    // The columns the screen hides stay hidden, whatever a stored layout says.
    auto* auftraege = W<platform::TDBGrid>("Auftraege_");
    for (const char* feld : {"ErstePruefung", "LetztePruefung", "Object"})
        EXPECT_FALSE(auftraege->ColumnVisible(auftraege->ColumnOfKey(feld))) << feld;
    EXPECT_TRUE(auftraege->ColumnVisible(auftraege->ColumnOfKey("Losnr")));
    auto* kennfelder = W<platform::TDBGrid>("Kennfelder_");
    EXPECT_FALSE(kennfelder->ColumnVisible(kennfelder->ColumnOfKey("Daten")));
}

// An order of 29 shots at the smallest and at a large screen: the big chart's legend stands
// beside the plot at LegendenPos (moved left where the chart is too narrow for it there) and
// scrolls, the plot keeping its height and a usable width; the same for a chart double clicked
// into the top panel; the printed chart keeps its plot beside the legend.
TEST_F(FreiAuswertungTest, ManyShotsKeepAUsablePlotBesideAScrollingLegend)
{
    std::vector<std::int32_t> nummern(29);
    std::iota(nummern.begin(), nummern.end(), 1);
    AuftragMitSchuessen("B29", nummern);
    const auto pruefe = [](platform::TCurveChart& chart) {
        QApplication::processEvents();
        chart.replot();
        const int breite = chart.width();
        const QRect legende = chart.legend->outerRect();
        const QRect plot = chart.axisRect()->rect();
        if (!chart.legend->visible()) {
            ADD_FAILURE() << "no legend";
            return 0;
        }
        if (breite >= 800 + legende.width() + 4)
            EXPECT_EQ(legende.left(), 800) << "at LegendenPos";
        else
            EXPECT_LE(legende.right(), breite) << "moved left into the chart";
        EXPECT_GE(legende.left(), breite * 3 / 5) << "the plot keeps its share of the width";
        EXPECT_LT(plot.right(), legende.left()) << "beside the plot";
        EXPECT_GE(plot.width(), breite * 3 / 5 - 80);
        EXPECT_GE(plot.height(), chart.height() - 90) << "the legend takes none of the plot's height";
        // The entries shown and those the scroll bar reaches make the 29.
        int gezeigt = 0;
        const platform::TCurveSeries* vorige = nullptr;
        for (int y = legende.top(); y <= legende.bottom(); ++y)
            if (const platform::TCurveSeries* s = chart.LegendSeriesAt({legende.left() + 20, y});
                s != nullptr && s != vorige) {
                ++gezeigt;
                vorige = s;
            }
        const QScrollBar* leiste = chart.LegendScrollBar();
        const int weitere = leiste != nullptr && leiste->isVisibleTo(&chart) ? leiste->maximum() : 0;
        EXPECT_EQ(gezeigt + weitere, 29);
        return weitere;
    };
    FFrame.resize(1016, 600);
    FFrame.Anzeigen("B29");
    ASSERT_EQ(FreieSchuesse().size(), 29u);
    EXPECT_EQ(FFrame.LegendenPos, 800);
    EXPECT_EQ(vxlib::IniReadString("Programm", "LegendenPos", ""), "800") << "written with its default";
    auto* druck = W<platform::TCurveChart>("ChDruck_frei");
    EXPECT_GT(pruefe(*druck), 0) << "the legend scrolls";

    // The printed chart: the plot keeps most of the picture's height and half its width, the
    // legend beside it.
    const auto gedruckt = [this] {
        SCOPED_TRACE("printed");
        DM().CompleteFreiMesswerte();
        ReportKopfSetzen(DM());
        vxlib::TFr4& fr4 = vxlib::CreateFr4();
        fr4.PrepareRun();
        ASSERT_TRUE(fr4.LoadTemplate(Vorlage("PRV_AuswertungFrei.fr3")));
        fr4.ExportVariables();
        platform::TPreparedReport bericht;
        ASSERT_TRUE(fr4.Prepare(bericht));
        ASSERT_FALSE(bericht.Pages.empty());
        QImage bild;
        for (const platform::TPreparedItem& item : bericht.Pages[0].Items)
            if (item.Kind == platform::TPreparedKind::Picture)
                bild = item.Image;
        ASSERT_FALSE(bild.isNull());
        const uitest::TPlotRahmen rahmen = uitest::PlotRahmen(bild);
        EXPECT_GT(rahmen.Hoehe, bild.height() * 2 / 3);
        EXPECT_GT(rahmen.Breite, bild.width() * 2 / 5);
        EXPECT_LT(rahmen.Rechts, bild.width() * 3 / 4) << "the legend beside the plot";
    };
    gedruckt();

    // On a large screen the legend stands at LegendenPos.
    FFrame.resize(2400, 1100);
    W<QSplitter>("Splitter1")->setSizes({300, 2100});
    pruefe(*druck);
    EXPECT_GE(druck->width(), 800 + druck->legend->outerRect().width() + 4);

    // A chart double clicked into the top panel takes the legend with it; the chart that
    // leaves has none.
    auto* strom = W<platform::TCurveChart>("ChStrom_Frei");
    FFrame.ChDblClick(strom);
    ASSERT_EQ(strom->parentWidget(), W<QWidget>("Grosspanel"));
    pruefe(*strom);
    druck->replot();
    EXPECT_FALSE(druck->legend->visible());
    EXPECT_GT(druck->axisRect()->rect().right(), druck->width() - 30)
        << "the small chart's plot takes its width";
    // Printed from its small panel, the pressure chart has its legend all the same.
    gedruckt();
    druck->replot();
    EXPECT_FALSE(druck->legend->visible());
    FFrame.resize(1016, 600);
    EXPECT_GT(pruefe(*strom), 0);
}

TEST_F(FreiAuswertungTest, AxisSetupsSavedUnderNamesThatDifferInCase)
{
    FFrame.Anzeigen();
    ASSERT_EQ(AxisSetupListe.Count(), 1);
    Prompts().ExpectInput("Setup speichern unter :", "STANDARD");
    FFrame.Setups().SpeichernUnter();
    EXPECT_EQ(AxisSetupListe.Count(), 1);
    EXPECT_EQ(W<QComboBox>("PickSetup")->count(), 1);

    Prompts().ExpectInput("Setup speichern unter :", "Mein \"Setup\"");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage, "Ungültiger Setupname: Mein \"Setup\"");
    FFrame.Setups().SpeichernUnter();
    EXPECT_EQ(AxisSetupListe.Count(), 1);

    // "Stan-dard" would write the section of "Standard".
    Prompts().ExpectInput("Setup speichern unter :", "Stan-dard");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Setup Stan-dard<br>nicht möglich: das Setup Standard steht unter demselben Namen");
    FFrame.Setups().SpeichernUnter();
    EXPECT_EQ(AxisSetupListe.Count(), 1);
    EXPECT_EQ(W<QComboBox>("PickSetup")->currentText(), "Standard");

    // An axis title the settings file cannot hold: nothing of the setup is written.
    platform::TCurveChart* widerstand = W<platform::TCurveChart>("ChWiderstand_Frei");
    const std::string titel = widerstand->LeftAxis().Title();
    widerstand->LeftAxis().SetTitle("R [Ω]");
    Prompts().ExpectInput("Setup speichern unter :", "Ohm");
    Prompts().ExpectMessage(platform::TPromptKind::ErrorMessage,
        "Setup Ohm<br>nicht möglich: Achsentitel \"R [Ω]\" enthält Zeichen, die die Einstellungsdatei nicht "
        "aufnehmen kann: Ω");
    FFrame.Setups().SpeichernUnter();
    EXPECT_EQ(AxisSetupListe.Count(), 1);
    EXPECT_FALSE(vxlib::MainIniFile().SectionExists("AxisSetup_OHM"));
    widerstand->LeftAxis().SetTitle(titel);

    Prompts().ExpectInput("Setup speichern unter :", "Eng");
    FFrame.Setups().SpeichernUnter();
    EXPECT_EQ(W<QComboBox>("PickSetup")->currentText(), "Eng");
    EXPECT_EQ(vxlib::IniReadString("Programm", "AuswertungFreiAxissetup", ""), "Eng");
    Prompts().ExpectWarning("Setup Eng<br>wirklich löschen", true);
    FFrame.Setups().Loeschen();
    EXPECT_EQ(AxisSetupListe.Count(), 1);
    EXPECT_EQ(W<QComboBox>("PickSetup")->currentText(), "Standard");
}

} // namespace
