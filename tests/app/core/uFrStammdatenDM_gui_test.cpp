// The master-data screens on the data module of a fresh station with the demo settings: the
// navigator inserts and posts on every screen, and every recorder trigger source posts.
#include "app/core/uFrStammdaten.h"

#include <QComboBox>
#include <QSpinBox>
#include <QSplitter>
#include <gtest/gtest.h>

#include "app/evaluation/uFrFormelsammlung.h"
#include "app/evaluation/uFrKennfelder.h"
#include "lib/VXInit.h"
#include "lib/VXLIB_INI.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/ui/Chart.h"
#include "platform/ui/GridView.h"
#include "tests/app/core/DMPRVFixture.h"
#include "tests/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

using namespace prv;

namespace {

class StammdatenDM : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The defaults of new rows as the demo station ships them.
        const platform::TMemIniFile demo(testsupport::SourceTree() + "/data/demo/KORVELIN.INI");
        platform::TStringList sektionen, keys;
        demo.ReadSections(sektionen);
        for (int i = 0; i < sektionen.Count(); ++i) {
            if (sektionen[i].rfind("Defaultwerte_", 0) != 0)
                continue;
            demo.ReadSection(sektionen[i], keys);
            for (int k = 0; k < keys.Count(); ++k)
                vxlib::IniWriteString(sektionen[i], keys[k], demo.ReadString(sektionen[i], keys[k], ""));
        }
        FConfigVorher = vxlib::ConfigPath;
        vxlib::ConfigPath = Station.Root();
        DM = &Station.Start();
    }

    void TearDown() override { vxlib::ConfigPath = FConfigVorher; }

    // Inserts a row with the navigator, names it and posts it with the navigator.
    void NeueZeile(TFrStammdaten& screen, platform::TDataSet& tabelle, const std::string& titel)
    {
        screen.Navigator().Click(vxlib::nbInsert);
        ASSERT_EQ(tabelle.State(), platform::dsInsert);
        EXPECT_TRUE(tabelle.FieldByName("Title").IsNull()) << "a new row has no title";
        tabelle.FieldByName("Title").SetText(titel);
        screen.Navigator().Click(vxlib::nbPost);
        EXPECT_EQ(tabelle.State(), platform::dsBrowse) << titel;
    }

    apptest::TDatenStation Station;
    TDMPRV* DM = nullptr;

private:
    std::string FConfigVorher;
};

TEST_F(StammdatenDM, EveryScreenInsertsAndPostsANewRowWithTheDefaults)
{
    TFrLadungsverstaerker lv;
    lv.SetDaten({&DM->LV, &DM->dslv, TDMPRV::ConfirmPostOrCancel});
    lv.Anzeigen();
    NeueZeile(lv, DM->LV, "LV neu");
    EXPECT_EQ(DM->LV.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(DM->LV.FieldByName("SC").AsFloat(), 250);
    EXPECT_EQ(DM->LV.FieldByName("LP").DisplayText(), "100 Hz");
    lv.Verlassen();

    TFrZuendgeraete zg;
    zg.SetDaten({&DM->ZG, &DM->dszg, TDMPRV::ConfirmPostOrCancel});
    zg.Anzeigen();
    NeueZeile(zg, DM->ZG, "ZG neu");
    EXPECT_DOUBLE_EQ(DM->ZG.FieldByName("Zuendstrom").AsFloat(), 1200);
    EXPECT_EQ(DM->ZG.FieldByName("MB_Spannung").AsInteger(), 1);
    zg.Verlassen();

    TFrExternDevice ex;
    ex.SetDaten({&DM->EX, &DM->dsex, TDMPRV::ConfirmPostOrCancel});
    ex.Anzeigen();
    NeueZeile(ex, DM->EX, "EX neu");
    EXPECT_EQ(DM->EX.FieldByName("Fullrange").AsString(), "100 bar");
    ex.Verlassen();

    // Every trigger source posts; the data module empties what the source does not use.
    TFrTransientenrecorder tr;
    tr.SetDaten({&DM->TR, &DM->dstr, TDMPRV::ConfirmPostOrCancel});
    tr.Anzeigen();
    for (int quelle = 0; quelle <= 3; ++quelle) {
        SCOPED_TRACE(quelle);
        tr.Navigator().Click(vxlib::nbInsert);
        DM->TR.FieldByName("Title").SetText("TR " + std::to_string(quelle));
        DM->TR.FieldByName("Triggerquelle").SetAsInteger(quelle);
        tr.Navigator().Click(vxlib::nbPost);
        ASSERT_EQ(DM->TR.State(), platform::dsBrowse);
        EXPECT_EQ(DM->TR.FieldByName("Triggerlevel_bar").IsNull(), quelle < 3);
        EXPECT_EQ(DM->TR.FieldByName("Samplerate_34").IsNull(), quelle >= 3);
        // The display texts follow the trigger source.
        EXPECT_EQ(DM->TR.FieldByName("Samplerate_34").DisplayText(), quelle < 3 ? "10,000 µs" : "");
        EXPECT_EQ(DM->TR.FieldByName("Triggerlevel_bar").DisplayText(), quelle < 3 ? "" : "5,0 bar");
    }
    EXPECT_EQ(DM->TR.RecordCount(), 4);
    tr.Verlassen();
}

TEST_F(StammdatenDM, TheMapAndFormulaScreensInsertAndPostANewRow)
{
    const auto neu = [](auto& screen, platform::TDataSet& tabelle, const char* feld, const std::string& name) {
        screen.Anzeigen();
        screen.Navigator().Click(vxlib::nbInsert);
        ASSERT_EQ(tabelle.State(), platform::dsInsert) << name;
        tabelle.FieldByName(feld).SetText(name);
        if (tabelle.FindField("Formel") != nullptr)
            tabelle.FieldByName("Formel").SetText("pr1(100)");
        screen.Navigator().Click(vxlib::nbPost);
        EXPECT_EQ(tabelle.State(), platform::dsBrowse) << name;
        EXPECT_TRUE(tabelle.Locate(feld, platform::Variant(name), {})) << name;
        screen.Verlassen();
    };
    TFrKennfelder kf;
    kf.SetDaten(*DM);
    neu(kf, DM->KF, "Title", "KF neu");
    TFrFormelsammlung fo;
    fo.SetDaten(*DM);
    neu(fo, DM->Fo, "Merkmalbez", "Pneu");
}

TEST_F(StammdatenDM, TypedValuesAreCheckedTheProgramsWritesAreNot)
{
    TFrLadungsverstaerker lv;
    lv.SetDaten({&DM->LV, &DM->dslv, TDMPRV::ConfirmPostOrCancel});
    lv.Anzeigen();
    lv.Navigator().Click(vxlib::nbInsert);
    platform::TField& ts = DM->LV.FieldByName("TS");
    struct Case {
        const char* text;
        const char* fehler; // "" when taken
    };
    const Case cases[] = {
        {"0,001", "0,0010 liegt nicht zwischen 0,0100 und 9999,0000"},
        {"abc", "'abc' ist keine gültige Zahl für 'TS'"},
        {"", "Feld 'TS' muss einen Wert haben"},
        {"3,5", ""},
        {"4.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.fehler != 0) {
            try {
                ts.SetText(c.text);
                ADD_FAILURE() << "taken";
            } catch (const platform::Exception& e) {
                EXPECT_EQ(std::string(e.what()), c.fehler);
            }
        } else {
            ts.SetText(c.text);
        }
    }
    EXPECT_DOUBLE_EQ(ts.AsFloat(), 4.5);
    ts.SetAsFloat(0); // the program may write what it needs
    DM->LV.Cancel();
    lv.Verlassen();
}

TEST_F(StammdatenDM, RecorderEditorsKeepTheirValuesAndTheChartStaysCentred)
{
    TFrTransientenrecorder tr;
    tr.SetDaten({&DM->TR, &DM->dstr, TDMPRV::ConfirmPostOrCancel});
    tr.resize(1000, 600);
    tr.show();
    tr.Anzeigen();
    tr.Navigator().Click(vxlib::nbInsert);
    DM->TR.FieldByName("Title").SetText("Sample");
    tr.Navigator().Click(vxlib::nbPost);

    // The sample-interval editor opens on the stored interval; leaving it keeps the value.
    QTableView* tabelle = tr.Grid().Table();
    const int spalte = 6; // Samplerate_12
    ASSERT_EQ(tr.Spalten()[spalte].Feld, "Samplerate_12");
    const QModelIndex zelle = tabelle->model()->index(0, spalte);
    tabelle->setCurrentIndex(zelle);
    tabelle->edit(zelle);
    auto* combo = tabelle->findChild<QComboBox*>(QStringLiteral("PickList"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "10,000");
    tabelle->itemDelegateForColumn(spalte)->setModelData(combo, tabelle->model(), zelle);
    EXPECT_DOUBLE_EQ(DM->TR.FieldByName("Samplerate_12").AsFloat(), 10);
    tabelle->closePersistentEditor(zelle);

    // TTFGkanal has a spin box from 1 to 4.
    const int ttfg = 8;
    ASSERT_EQ(tr.Spalten()[ttfg].Feld, "TTFGkanal");
    QWidget* editor
        = tabelle->itemDelegateForColumn(ttfg)->createEditor(tabelle->viewport(), {}, tabelle->model()->index(0, ttfg));
    auto* spin = qobject_cast<QSpinBox*>(editor);
    ASSERT_NE(spin, nullptr);
    EXPECT_EQ(spin->minimum(), 1);
    EXPECT_EQ(spin->maximum(), 4);
    delete editor;

    // The chart is centred in its panel, and the divide is kept.
    platform::TCurveChart& chart = tr.Chart();
    QWidget* panel = chart.parentWidget();
    EXPECT_NEAR(chart.y() * 2 + chart.height(), panel->height(), 1);
    EXPECT_GT(chart.width(), 200);
    tr.Splitter().setSizes({700, 300});
    const QList<int> vorher = tr.Splitter().sizes();
    tr.Verlassen();
    tr.Splitter().setSizes({500, 500});
    tr.Anzeigen();
    EXPECT_EQ(tr.Splitter().sizes(), vorher);
    tr.Verlassen();
}

} // namespace
