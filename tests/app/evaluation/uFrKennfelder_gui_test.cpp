#include "app/evaluation/uFrKennfelder.h"

#include <gtest/gtest.h>

#include <QKeyEvent>

#include "app/evaluation/uKennfeldChart.h"
#include "lib/KNGDBControls.h"
#include "lib/VXInit.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/IniFile.h"
#include "platform/sys/FileSystem.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "tests/app/evaluation/PlanungFixture.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QApplication>
#include <QTableView>

using namespace prv;
using platform::Variant;
using testsupport::Prompts;

namespace {

class Kennfelder : public apptest::TPlanungTest {
protected:
    void SetUp() override
    {
        TPlanungTest::SetUp();
        Zeile(DM().KF, {{"Title", Variant("K1")}, {"Daten", Variant("2;1;3;\r\n1;;5;\r\n1.5;2;4;\r\n")}});
        Zeile(DM().KF, {{"Title", Variant("K2")}, {"Daten", Variant("")}});
        DM().KF.Close();
        Screen.SetDaten(DM());
    }

    void TearDown() override
    {
        if (Screen.Offen())
            Screen.Verlassen();
        TPlanungTest::TearDown();
    }

    std::string Zelle(int col, int row) { return Screen.Tabelle().Cells().Cells(col, row); }
    // Types a cell as the operator does (through the grid's model).
    void Tippen(int col, int row, const std::string& text)
    {
        QAbstractItemModel* model = Screen.Tabelle().Table()->model();
        model->setData(model->index(row - 1, col), QString::fromStdString(text), Qt::EditRole);
    }
    std::vector<std::pair<double, double>> Punkte(int serie)
    {
        std::vector<std::pair<double, double>> p;
        const platform::TCurveSeries& s = Screen.Chart().Series(serie);
        for (int i = 0; i < s.Count(); ++i)
            p.emplace_back(s.XValue(i), s.YValue(i));
        return p;
    }
    std::string Daten() { return DM().KF.FieldByName("Daten").AsString(); }

    TFrKennfelder Screen;
};

using P = std::vector<std::pair<double, double>>;

} // namespace

TEST_F(Kennfelder, AMapShowsSortedByTimeAndOnlyNumbersAreDrawn)
{
    Screen.Anzeigen();
    ASSERT_TRUE(DM().KF.Active());
    DM().KF.First();
    EXPECT_EQ(Screen.Chart().Title(), "K1");
    // Stored 2, 1, 1.5: shown 1, 2, then the row whose time is no number; no empty row.
    const std::vector<std::vector<std::string>> erwartet {{"1", "", "5"}, {"2", "1", "3"}, {"1.5", "2", "4"}};
    ASSERT_EQ(Screen.Tabelle().Cells().RowCount(), 4);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Zelle(c, r + 1), erwartet[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "/" << c;
    // Numbers show with three decimals.
    QAbstractItemModel* model = Screen.Tabelle().Table()->model();
    EXPECT_EQ(model->index(1, 1).data().toString(), QStringLiteral("1,000"));
    EXPECT_EQ(model->index(1, 1).data(Qt::EditRole).toString(), QStringLiteral("1"));
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("1.5"));
    // Time 1 has only an upper limit: a point of OT alone; "1.5" is not drawn.
    EXPECT_EQ(Punkte(0), (P {{1, 5}, {2, 3}}));
    EXPECT_EQ(Punkte(1), (P {{2, 1}}));
    EXPECT_NE(Daten().find("1.5;2;4;"), std::string::npos);
}

TEST_F(Kennfelder, EditedCellsAreWrittenBackAndAnEmptiedRowLosesItsLine)
{
    Screen.Anzeigen();
    DM().KF.First();
    Tippen(2, 2, "3,5");
    EXPECT_EQ(DM().KF.State(), platform::dsEdit);
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n1.5;2;4;\r\n");
    EXPECT_EQ(Punkte(0), (P {{1, 5}, {2, 3.5}}));
    for (int c = 0; c < 3; ++c)
        Tippen(c, 3, "");
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n");
    // What is no number is refused at the cell and changes nothing.
    for (const std::string falsch : {"abc", "1.5", "1e3"}) {
        Tippen(0, 1, falsch);
        EXPECT_EQ(Zelle(0, 1), "1") << falsch;
        EXPECT_EQ(Screen.Tabelle().Table()->LastRefusal().toStdString(),
            "Zeit (ms): \u201E" + falsch + "\u201C ist keine gültige Zahl.");
    }
    EXPECT_EQ(Daten(), "1;;5;\r\n2;1;3,5;\r\n");
    DM().KF.Post();
}

// The operator adds a point between two others with the keyboard: the rows stay where they are
// while typing, and every typed value lands in the cell that was edited.
TEST_F(Kennfelder, APointTypedBetweenTwoOthersLandsInItsOwnRow)
{
    Zeile(DM().KF, {{"Title", Variant("K3")}, {"Daten", Variant("0;0;10;\r\n2;10;100;\r\n5;20;120;\r\n")}});
    DM().KF.Close();
    Screen.Anzeigen();
    ASSERT_TRUE(DM().KF.Locate("Title", Variant("K3"), {}));
    Screen.resize(1000, 700);
    Screen.show();
    // Every commit and close of an editor reaches the view that owns it and no other.
    static int fremdeEditoren;
    fremdeEditoren = 0;
    const QtMessageHandler vorher = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.contains(QStringLiteral("does not belong to this view")))
            ++fremdeEditoren;
    });
    QTableView* tabelle = Screen.Tabelle().Table();
    tabelle->setFocus();
    tabelle->setCurrentIndex(tabelle->model()->index(2, 0));
    uitest::PressKey(tabelle, Qt::Key_Down);
    ASSERT_EQ(Screen.Tabelle().Cells().RowCount(), 5) << "a row below the last point";
    ASSERT_EQ(tabelle->currentIndex().row(), 3);
    // Keys go to the open cell editor, else to the table (which opens one on a typed key).
    auto ziel = [tabelle]() -> QWidget* {
        for (QLineEdit* editor : tabelle->viewport()->findChildren<QLineEdit*>())
            if (editor->isVisible())
                return editor;
        return tabelle;
    };
    auto tippen = [&](const QString& text) {
        for (QChar ch : text)
            uitest::PressKey(ziel(), Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier, QString(ch));
    };
    tippen("1");
    uitest::PressKey(ziel(), Qt::Key_Tab);
    tippen("3");
    uitest::PressKey(ziel(), Qt::Key_Tab);
    tippen("70");
    uitest::PressKey(ziel(), Qt::Key_Return);
    // Return commits from the event loop.
    uitest::SpinUntil([&] { return ziel() == tabelle; }, 2000);
    qInstallMessageHandler(vorher);
    EXPECT_EQ(fremdeEditoren, 0);
    // Not sorted while the map is being edited.
    const std::vector<std::vector<std::string>> getippt {{"0", "0", "10"}, {"2", "10", "100"}, {"5", "20", "120"}, {"1", "3", "70"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Zelle(c, r + 1), getippt[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "/" << c;
    Screen.Navigator().Click(vxlib::nbPost);
    ASSERT_EQ(DM().KF.State(), platform::dsBrowse);
    EXPECT_EQ(Daten(), "0;0;10;\r\n2;10;100;\r\n5;20;120;\r\n1;3;70;\r\n");
    // Sorted once posted.
    const std::vector<std::vector<std::string>> sortiert {{"0", "0", "10"}, {"1", "3", "70"}, {"2", "10", "100"}, {"5", "20", "120"}};
    ASSERT_EQ(Screen.Tabelle().Cells().RowCount(), 5);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Zelle(c, r + 1), sortiert[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "/" << c;
    EXPECT_EQ(Punkte(0), (P {{0, 10}, {1, 70}, {2, 100}, {5, 120}}));
    EXPECT_EQ(Punkte(1), (P {{0, 0}, {1, 3}, {2, 10}, {5, 20}}));
}

// With "," as the list separator the points typed with decimal commas come back as typed, on
// the screen and through the data module's map loader that the other screens draw with.
TEST_F(Kennfelder, PointsWithDecimalCommasSurviveACommaSeparator)
{
    platform::TFormatSettings& fs = platform::FormatSettings();
    const char alt = fs.ListSeparator;
    fs.ListSeparator = ',';
    Zeile(DM().KF, {{"Title", Variant("K4")}, {"Daten", Variant("0,0,0,\r\n1,0,0,\r\n3,0,0,\r\n")}});
    DM().KF.Close();
    Screen.Anzeigen();
    ASSERT_TRUE(DM().KF.Locate("Title", Variant("K4"), {}));
    ASSERT_EQ(Zelle(0, 3), "3") << "a map stored at the comma reads as before";
    const std::vector<std::vector<std::string>> getippt {{"0", "10", "20"}, {"1,5", "12,5", "30,25"}, {"3", "-1,5", "40"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            Tippen(c, r + 1, getippt[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
    Screen.Navigator().Click(vxlib::nbPost);
    EXPECT_EQ(Daten(), "0;10;20;\r\n1,5;12,5;30,25;\r\n3;-1,5;40;\r\n");
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(Zelle(c, r + 1), getippt[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]) << r << "/" << c;
    EXPECT_EQ(Punkte(0), (P {{0, 20}, {1.5, 30.25}, {3, 40}}));
    EXPECT_EQ(Punkte(1), (P {{0, 10}, {1.5, 12.5}, {3, -1.5}}));
    platform::TCurveChart chart;
    platform::TCurveSeries& ot = chart.AddSeries("OT", Qt::green);
    platform::TCurveSeries& ut = chart.AddSeries("UT", Qt::green);
    ASSERT_TRUE(DM().LoadKennfeld("K4", ot, ut));
    ASSERT_EQ(ot.Count(), 3);
    ASSERT_EQ(ut.Count(), 3);
    EXPECT_DOUBLE_EQ(ot.XValue(1), 1.5);
    EXPECT_DOUBLE_EQ(ot.YValue(1), 30.25);
    EXPECT_DOUBLE_EQ(ut.YValue(2), -1.5);
    fs.ListSeparator = alt;
}

TEST_F(Kennfelder, AnEmptyMapShowsOneEmptyRowAndLeavingStoresTheLayout)
{
    Screen.Anzeigen();
    DM().KF.Last();
    EXPECT_EQ(Screen.Chart().Title(), "K2");
    EXPECT_EQ(Screen.Tabelle().Cells().RowCount(), 2);
    EXPECT_EQ(Zelle(0, 1), "");
    EXPECT_EQ(Screen.Chart().Series(0).Count(), 0);
    EXPECT_EQ(Screen.Chart().Series(1).Count(), 0);
    Screen.Verlassen();
    EXPECT_FALSE(DM().KF.Active());
    platform::TMemIniFile forms(vxlib::ConfigPath + "/forms.ini");
    EXPECT_TRUE(forms.SectionExists("Kennfelder"));
}

TEST_F(Kennfelder, LeavingAChangedMapAsksFirst)
{
    Screen.Anzeigen();
    DM().KF.First();
    Tippen(0, 1, "7");
    Prompts().ExpectWarning("Änderungen übernehmen", false);
    QKeyEvent taste(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(Screen.Grid().Table(), &taste);
    EXPECT_EQ(DM().KF.State(), platform::dsBrowse);
    DM().KF.First();
    EXPECT_EQ(Zelle(0, 1), "1") << "the answer cancelled the change";
    Prompts().ExpectWarning("Änderungen übernehmen", true);
    Tippen(0, 1, "7");
    Screen.Navigator().Click(vxlib::nbNext);
    DM().KF.First();
    EXPECT_NE(Daten().find("7;;5;"), std::string::npos) << "posted";
    EXPECT_EQ(Zelle(0, 2), "7") << "shown sorted by time";

    // A new map asks as well before it begins, where it stored the typed point unasked.
    const std::string gespeichert = Daten();
    Tippen(0, 1, "9");
    Prompts().ExpectWarning("Änderungen übernehmen", false);
    Screen.Navigator().Click(vxlib::nbInsert);
    Prompts().VerifyAndClear();
    EXPECT_EQ(DM().KF.State(), platform::dsInsert);
    DM().KF.Cancel();
    DM().KF.First();
    EXPECT_EQ(Daten(), gespeichert);

    // Before the main window leaves the screen, a point still in its cell's editor belongs to
    // the map and is asked for.
    Screen.resize(800, 500);
    Screen.show();
    DM().KF.First();
    QTableView* punkte = Screen.Tabelle().Table();
    uitest::WriteIntoCellEditor(punkte, punkte->model()->index(0, 1), "8");
    Prompts().ExpectWarning("Änderungen übernehmen", true);
    EXPECT_TRUE(Screen.VerlassenVorbereiten());
    EXPECT_EQ(DM().KF.State(), platform::dsBrowse);
    EXPECT_NE(Daten().find(";8;"), std::string::npos) << Daten();
}

// A new map goes without the question until points are typed for it in the table beside the
// grid, where the operator may go at once.
TEST_F(Kennfelder, ANewMapGoesUnaskedUntilItsPointsAreTyped)
{
    Screen.resize(800, 500);
    Screen.show();
    Screen.Anzeigen();
    QApplication::setActiveWindow(&Screen);
    auto& kf = DM().KF;
    const auto neu = [&] {
        kf.First();
        Screen.Navigator().Click(vxlib::nbInsert);
        QApplication::processEvents();
        ASSERT_EQ(kf.State(), platform::dsInsert);
        ASSERT_EQ(QApplication::focusWidget(), Screen.Grid().Table());
    };
    neu();
    Screen.Tabelle().Table()->setFocus();
    EXPECT_EQ(kf.State(), platform::dsInsert) << "the points are typed there";
    Screen.Navigator().Click(vxlib::nbNext);
    EXPECT_EQ(kf.State(), platform::dsBrowse);
    EXPECT_EQ(Spalte("setup_kf", "Title"), (std::vector<std::string> {"K1", "K2"}));

    neu();
    Screen.Tabelle().Table()->setFocus();
    Tippen(0, 1, "3");
    Prompts().ExpectWarning("Änderungen übernehmen", false);
    QKeyEvent taste(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(Screen.Grid().Table(), &taste);
    Prompts().VerifyAndClear();
    EXPECT_EQ(Spalte("setup_kf", "Title"), (std::vector<std::string> {"K1", "K2"}));
}

// Plans, orders and the evaluations find a map by its title: a map copied with the navigator, or
// named as another map whatever the case or the blanks about it, is refused at its title cell
// and stays, with the points typed for it, to be mended; an untitled one likewise.
TEST_F(Kennfelder, AMapIsStoredOnlyUnderATitleOfItsOwn)
{
    Screen.resize(800, 500);
    Screen.show();
    Screen.Anzeigen();
    auto& kf = DM().KF;
    platform::TGridTable* grid = Screen.Grid().Table();
    platform::TDataSetModel& model = Screen.Grid().DataModel();
    const auto titel = [&](const std::string& text) {
        uitest::TypeIntoCell(
            grid, model.index(model.CurrentRow(), model.ColumnOfField("Title")), QString::fromStdString(text));
    };
    const auto meldung = [&] {
        const QWidget* note = grid->RefusalNote();
        return note != nullptr && note->isVisible() ? grid->LastRefusal().toStdString() : std::string();
    };
    const auto klick = [&](vxlib::TKNGNavBtns knopf) { Screen.Navigator().Button(knopf).click(); };

    ASSERT_TRUE(kf.Locate("Title", Variant("K1"), {}));
    klick(vxlib::nbCopyRecord);
    ASSERT_EQ(kf.State(), platform::dsInsert);
    EXPECT_EQ(Zelle(0, 1), "1") << "the copy shows the points it carries";
    Tippen(0, 1, "9");
    klick(vxlib::nbPost);
    EXPECT_EQ(meldung(), "Kennfeld: \u201EK1\u201C gibt es schon.");
    EXPECT_EQ(kf.State(), platform::dsInsert) << "the copy stays to be mended";
    const struct {
        const char* Text;
        const char* Meldung;
    } faelle[] = {
        {"k1", "Kennfeld: \u201Ek1\u201C gibt es schon."},
        {" K2 ", "Kennfeld: \u201EK2\u201C gibt es schon."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Text);
        titel(f.Text);
        EXPECT_EQ(meldung(), f.Meldung);
    }
    titel(" K3 ");
    klick(vxlib::nbPost);
    ASSERT_EQ(kf.State(), platform::dsBrowse);
    EXPECT_EQ(kf.FieldByName("Title").AsString(), "K3");
    EXPECT_EQ(Daten(), "9;;5;\r\n2;1;3;\r\n1.5;2;4;\r\n");
    for (const char* t : {"K1", "K2", "K3"})
        EXPECT_EQ(TDMPRV::TitelAnzahl(kf, t), 1) << t;

    klick(vxlib::nbInsert);
    Tippen(0, 1, "1");
    klick(vxlib::nbPost);
    EXPECT_EQ(meldung(), "Kennfeld darf nicht leer sein.");
    EXPECT_EQ(kf.State(), platform::dsInsert);
    klick(vxlib::nbCancel);
    EXPECT_EQ(kf.RecordCount(), 3);
}

TEST_F(Kennfelder, TheChartStyleIsSharedThroughTheProfileFolder)
{
    platform::ForceDirectories(vxlib::GetProfilePath());
    ASSERT_TRUE(testsupport::WriteFileBytes(KennlinienStilDatei(), "[Serie1]\r\nFarbe=#00FF00\r\nSichtbar=1\r\n[Serie2]\r\nSichtbar=0\r\n"));
    Screen.Anzeigen();
    EXPECT_EQ(Screen.Chart().Series(0).Color(), QColor(0, 255, 0));
    EXPECT_FALSE(Screen.Chart().Series(1).Visible());
    auto* liste = Screen.findChild<TSerienListe*>("ChartListBox");
    ASSERT_NE(liste, nullptr);
    ASSERT_EQ(liste->count(), 2);
    liste->item(1)->setCheckState(Qt::Checked);
    EXPECT_TRUE(Screen.Chart().Series(1).Visible());
    EXPECT_EQ(testsupport::ReadFileBytes(KennlinienStilDatei()),
        "[Serie1]\r\nFarbe=#00FF00\r\nSichtbar=1\r\n[Serie2]\r\nFarbe=#0000FF\r\nSichtbar=1\r\n");
}
