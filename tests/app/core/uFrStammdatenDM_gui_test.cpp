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
#include "tests/platform/ui/GuiDriver.h"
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

    // Types into the cell of the current row as an operator does: the cell's editor opened, the
    // text written, Return.
    static void Tippen(TFrStammdaten& screen, const std::string& feld, const std::string& text)
    {
        platform::TDataSetModel& model = screen.Grid().DataModel();
        uitest::TypeIntoCell(screen.Grid().Table(), model.index(model.CurrentRow(), model.ColumnOfField(feld)),
            QString::fromStdString(text));
    }

    // The message standing at a cell of the screen's grid; empty when none is shown.
    static std::string Meldung(TFrStammdaten& screen)
    {
        const platform::TGridTable* tabelle = screen.Grid().Table();
        const QWidget* note = tabelle->RefusalNote();
        return note != nullptr && note->isVisible() ? tabelle->LastRefusal().toStdString() : std::string();
    }

    // A click on a button of the screen's navigator (what it refuses, it says itself).
    static void Klick(TFrStammdaten& screen, vxlib::TKNGNavBtns knopf) { screen.Navigator().Button(knopf).click(); }

    // The screen on its table, shown as the operator has it.
    static void Zeigen(TFrStammdaten& screen, quill::TQuillTable& tabelle, platform::TDataSource& quelle)
    {
        screen.SetDaten(Daten(tabelle, quelle));
        screen.resize(1000, 600);
        screen.show();
        screen.Anzeigen();
    }

    // The screen's data as the station binds them.
    static TStammdatenDaten Daten(quill::TQuillTable& tabelle, platform::TDataSource& quelle)
    {
        return {&tabelle, &quelle, TDMPRV::ConfirmPostOrCancel,
            [&tabelle](const std::string& titel) { return TDMPRV::TitelAnzahl(tabelle, titel); }};
    }

    apptest::TDatenStation Station;
    TDMPRV* DM = nullptr;

private:
    std::string FConfigVorher;
};

TEST_F(StammdatenDM, EveryScreenInsertsAndPostsANewRowWithTheDefaults)
{
    TFrLadungsverstaerker lv;
    lv.SetDaten(Daten(DM->LV, DM->dslv));
    lv.Anzeigen();
    NeueZeile(lv, DM->LV, "LV neu");
    EXPECT_EQ(DM->LV.RecordCount(), 1);
    EXPECT_DOUBLE_EQ(DM->LV.FieldByName("SC").AsFloat(), 250);
    EXPECT_EQ(DM->LV.FieldByName("LP").DisplayText(), "100 Hz");
    lv.Verlassen();

    TFrZuendgeraete zg;
    zg.SetDaten(Daten(DM->ZG, DM->dszg));
    zg.Anzeigen();
    NeueZeile(zg, DM->ZG, "ZG neu");
    EXPECT_DOUBLE_EQ(DM->ZG.FieldByName("Zuendstrom").AsFloat(), 1200);
    EXPECT_EQ(DM->ZG.FieldByName("MB_Spannung").AsInteger(), 1);
    zg.Verlassen();

    TFrExternDevice ex;
    ex.SetDaten(Daten(DM->EX, DM->dsex));
    ex.Anzeigen();
    NeueZeile(ex, DM->EX, "EX neu");
    EXPECT_EQ(DM->EX.FieldByName("Fullrange").AsString(), "100 bar");
    ex.Verlassen();

    // Every trigger source posts; the data module empties what the source does not use.
    TFrTransientenrecorder tr;
    tr.SetDaten(Daten(DM->TR, DM->dstr));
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
    lv.SetDaten(Daten(DM->LV, DM->dslv));
    lv.Anzeigen();
    lv.Navigator().Click(vxlib::nbInsert);
    platform::TField& ts = DM->LV.FieldByName("TS");
    struct Case {
        const char* text;
        const char* fehler; // "" when taken
    };
    const Case cases[] = {
        {"0,001", "TS: \u201E0,001\u201C liegt nicht zwischen 0,01 und 9999."},
        {"abc", "TS: \u201Eabc\u201C ist keine gültige Zahl."},
        {"", "TS darf nicht leer sein."},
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

// Before the main window leaves a screen, a row the operator changed is settled, also with its
// text still in the cell's editor: "Ja" posts it, "Nein" gives it up, and a row that cannot be
// posted keeps the screen, with the reason at its cell.
TEST_F(StammdatenDM, ARowTypedAndNotStoredIsSettledBeforeTheScreenIsLeft)
{
    TFrZuendgeraete zg;
    Zeigen(zg, DM->ZG, DM->dszg);
    platform::TDataSetModel& model = zg.Grid().DataModel();
    // The text stands in the open editor and has not reached the row yet.
    const auto imEditor = [&](const std::string& text) {
        uitest::WriteIntoCellEditor(zg.Grid().Table(), model.index(model.CurrentRow(), model.ColumnOfField("Title")),
            QString::fromStdString(text));
    };

    Klick(zg, vxlib::nbInsert);
    imEditor("ZG 1");
    testsupport::Prompts().ExpectWarning("Änderungen übernehmen", true);
    EXPECT_TRUE(zg.VerlassenVorbereiten());
    EXPECT_EQ(DM->ZG.State(), platform::dsBrowse);
    EXPECT_EQ(TDMPRV::TitelAnzahl(DM->ZG, "ZG 1"), 1);

    Klick(zg, vxlib::nbInsert);
    imEditor("ZG 2");
    testsupport::Prompts().ExpectWarning("Änderungen übernehmen", false);
    EXPECT_TRUE(zg.VerlassenVorbereiten());
    EXPECT_EQ(DM->ZG.State(), platform::dsBrowse);
    EXPECT_EQ(DM->ZG.RecordCount(), 1);

    // A copied row carries its model's title: answered "Ja", it cannot be posted and stays.
    Klick(zg, vxlib::nbCopyRecord);
    testsupport::Prompts().ExpectWarning("Änderungen übernehmen", true);
    EXPECT_FALSE(zg.VerlassenVorbereiten());
    EXPECT_EQ(DM->ZG.State(), platform::dsInsert);
    EXPECT_EQ(Meldung(zg), "Titel: \u201EZG 1\u201C gibt es schon.");
    // A title its cell refuses keeps the row without a question.
    imEditor(std::string(95, 'Z'));
    EXPECT_FALSE(zg.VerlassenVorbereiten());
    EXPECT_EQ(Meldung(zg), "Titel: höchstens 40 Zeichen, eingegeben 95.");
    EXPECT_EQ(DM->ZG.State(), platform::dsInsert);
    testsupport::Prompts().VerifyAndClear();
    Klick(zg, vxlib::nbCancel);
    // An unchanged row goes without a question.
    DM->ZG.Edit();
    EXPECT_TRUE(zg.VerlassenVorbereiten());
    EXPECT_EQ(DM->ZG.State(), platform::dsBrowse);
    zg.Verlassen();
}

// A recording duration the operator types is a number of at least 0,01 ms or nothing stays:
// the message stands at the cell and the row keeps its value.
TEST_F(StammdatenDM, ARecordingDurationTypedWrongIsSaidAtTheCell)
{
    TFrTransientenrecorder tr;
    Zeigen(tr, DM->TR, DM->dstr);
    Klick(tr, vxlib::nbInsert);
    Tippen(tr, "Title", "TR 1");
    Klick(tr, vxlib::nbPost);
    ASSERT_EQ(DM->TR.State(), platform::dsBrowse);
    const double pretrigger = DM->TR.FieldByName("PretriggerProz").AsFloat();
    const struct {
        const char* Feld;
        const char* Text;
        const char* Meldung;
        double Bleibt;
    } faelle[] = {
        {"Aufzeichnungsdauer_12", "-20", "Dauer 12: \u201E-20\u201C ist kleiner als 0,01.", 10},
        {"Aufzeichnungsdauer_12", "12abc", "Dauer 12: \u201E12abc\u201C ist keine gültige Zahl.", 10},
        {"Aufzeichnungsdauer_12", "abc", "Dauer 12: \u201Eabc\u201C ist keine gültige Zahl.", 10},
        {"Aufzeichnungsdauer_12", "0", "Dauer 12: \u201E0\u201C ist kleiner als 0,01.", 10},
        // The testing screen's pretrigger field takes 0 to 50 %.
        {"PretriggerProz", "-30", "Pretrigger: \u201E-30\u201C liegt nicht zwischen 0 und 50.", pretrigger},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.Feld) + " " + f.Text);
        Tippen(tr, f.Feld, f.Text);
        EXPECT_EQ(Meldung(tr), f.Meldung);
        EXPECT_DOUBLE_EQ(DM->TR.FieldByName(f.Feld).AsFloat(), f.Bleibt);
    }
    Tippen(tr, "Aufzeichnungsdauer_12", "20");
    EXPECT_EQ(Meldung(tr), "");
    Klick(tr, vxlib::nbPost);
    ASSERT_TRUE(DM->TR.Locate("Title", platform::Variant("TR 1"), {}));
    EXPECT_DOUBLE_EQ(DM->TR.FieldByName("Aufzeichnungsdauer_12").AsFloat(), 20);
    tr.Verlassen();
}

// Every set-up has a title of its own that fits its field: typed or posted, an empty, too long
// or taken title is said at the title cell and nothing is stored.
TEST_F(StammdatenDM, TitlesAreRequiredFitTheFieldAndAreNotTaken)
{
    TFrLadungsverstaerker lv;
    Zeigen(lv, DM->LV, DM->dslv);
    Klick(lv, vxlib::nbInsert);
    Klick(lv, vxlib::nbPost);
    EXPECT_EQ(Meldung(lv), "Titel darf nicht leer sein.");
    EXPECT_EQ(DM->LV.State(), platform::dsInsert) << "the row stays to be mended";
    Tippen(lv, "Title", std::string(95, 'L'));
    EXPECT_EQ(Meldung(lv), "Titel: höchstens 40 Zeichen, eingegeben 95.");
    EXPECT_TRUE(DM->LV.FieldByName("Title").IsNull());
    Tippen(lv, "Title", "   ");
    EXPECT_EQ(Meldung(lv), "");
    Klick(lv, vxlib::nbPost);
    EXPECT_EQ(Meldung(lv), "Titel darf nicht leer sein.");
    Tippen(lv, "Title", std::string(40, 'L'));
    Klick(lv, vxlib::nbPost);
    EXPECT_EQ(DM->LV.State(), platform::dsBrowse);
    EXPECT_EQ(DM->LV.FieldByName("Title").AsString(), std::string(40, 'L'));
    EXPECT_EQ(DM->LV.RecordCount(), 1);
    lv.Verlassen();

    TFrZuendgeraete zg;
    Zeigen(zg, DM->ZG, DM->dszg);
    Klick(zg, vxlib::nbInsert);
    Tippen(zg, "Title", " ZG 1 ");
    Klick(zg, vxlib::nbPost);
    ASSERT_EQ(DM->ZG.State(), platform::dsBrowse);
    EXPECT_EQ(DM->ZG.FieldByName("Title").AsString(), "ZG 1") << "titles are kept trimmed";
    const std::string vergeben = "Titel: \u201EZG 1\u201C gibt es schon.";
    Klick(zg, vxlib::nbInsert);
    Tippen(zg, "Title", "ZG 1");
    EXPECT_EQ(Meldung(zg), vergeben);
    EXPECT_TRUE(DM->ZG.FieldByName("Title").IsNull());
    Klick(zg, vxlib::nbCancel);

    // A copied row carries the title of its model: no way of posting it passes.
    Klick(zg, vxlib::nbCopyRecord);
    ASSERT_EQ(DM->ZG.State(), platform::dsInsert);
    QTableView* tabelle = zg.Grid().Table();
    const std::vector<std::pair<const char*, std::function<void()>>> wege {
        {"navigator", [&] { Klick(zg, vxlib::nbPost); }},
        {"down key, answered yes",
            [&] {
                testsupport::Prompts().ExpectWarning("Änderungen übernehmen", true);
                uitest::PressKey(tabelle, Qt::Key_Down);
            }},
        {"another row clicked",
            [&] {
                const int andere = zg.Grid().DataModel().CurrentRow() == 0 ? 1 : 0;
                tabelle->setCurrentIndex(tabelle->model()->index(andere, 1));
            }},
    };
    for (const auto& [weg, posten] : wege) {
        SCOPED_TRACE(weg);
        posten();
        EXPECT_EQ(Meldung(zg), vergeben);
        EXPECT_EQ(DM->ZG.State(), platform::dsInsert);
        EXPECT_EQ(TDMPRV::TitelAnzahl(DM->ZG, "ZG 1"), 1);
    }
    Tippen(zg, "Title", "ZG 2");
    Klick(zg, vxlib::nbPost);
    ASSERT_EQ(DM->ZG.State(), platform::dsBrowse);
    EXPECT_EQ(DM->ZG.RecordCount(), 2);

    // A row keeps its own title, also typed again after another one.
    ASSERT_TRUE(DM->ZG.Locate("Title", platform::Variant("ZG 1"), {}));
    Tippen(zg, "Title", "ZG 3");
    Tippen(zg, "Title", "ZG 1");
    EXPECT_EQ(Meldung(zg), "");
    Tippen(zg, "Title", "ZG 2");
    EXPECT_EQ(Meldung(zg), "Titel: \u201EZG 2\u201C gibt es schon.");
    Klick(zg, vxlib::nbPost);
    EXPECT_EQ(DM->ZG.State(), platform::dsBrowse);
    EXPECT_EQ(TDMPRV::TitelAnzahl(DM->ZG, "ZG 1"), 1);
    EXPECT_EQ(TDMPRV::TitelAnzahl(DM->ZG, "ZG 2"), 1);
    zg.Verlassen();
}

// Titles that differ only in case or in blanks about them are one title, as plans see them: a
// second one is refused at its cell and when posted; a row may write its own title in another
// case.
TEST_F(StammdatenDM, TitlesDifferingOnlyInCaseOrBlanksAboutThemAreOne)
{
    TFrLadungsverstaerker lv;
    Zeigen(lv, DM->LV, DM->dslv);
    Klick(lv, vxlib::nbInsert);
    Tippen(lv, "Title", "LV A");
    Klick(lv, vxlib::nbPost);
    ASSERT_EQ(DM->LV.State(), platform::dsBrowse);

    Klick(lv, vxlib::nbInsert);
    const struct {
        const char* Text;
        const char* Meldung;
    } faelle[] = {
        {"lv a", "Titel: \u201Elv a\u201C gibt es schon."},
        {" LV A ", "Titel: \u201ELV A\u201C gibt es schon."},
        {"Lv A", "Titel: \u201ELv A\u201C gibt es schon."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Text);
        Tippen(lv, "Title", f.Text);
        EXPECT_EQ(Meldung(lv), f.Meldung);
        EXPECT_TRUE(DM->LV.FieldByName("Title").IsNull());
    }
    // Written past the cell, it is stopped when posted.
    DM->LV.FieldByName("Title").SetAsString("lv a ");
    Klick(lv, vxlib::nbPost);
    EXPECT_EQ(Meldung(lv), "Titel: \u201Elv a\u201C gibt es schon.");
    EXPECT_EQ(DM->LV.State(), platform::dsInsert);
    Klick(lv, vxlib::nbCancel);

    ASSERT_TRUE(DM->LV.Locate("Title", platform::Variant("LV A"), {}));
    Tippen(lv, "Title", "lv A");
    EXPECT_EQ(Meldung(lv), "");
    Klick(lv, vxlib::nbPost);
    EXPECT_EQ(DM->LV.State(), platform::dsBrowse);
    EXPECT_EQ(DM->LV.FieldByName("Title").AsString(), "lv A");
    EXPECT_EQ(DM->LV.RecordCount(), 1);
    lv.Verlassen();
}

// The full range of an external source reads as a number with its unit, and fits its field.
TEST_F(StammdatenDM, AFullRangeMustReadAsOne)
{
    TFrExternDevice ex;
    Zeigen(ex, DM->EX, DM->dsex);
    Klick(ex, vxlib::nbInsert);
    Tippen(ex, "Title", "Kraft");
    const struct {
        const char* Text;
        const char* Meldung; // "" when taken
    } faelle[] = {
        {"abc", "Fullrange: \u201Eabc\u201C ist kein Messbereich wie \u201E250,00 bar\u201C."},
        {"bar 250", "Fullrange: \u201Ebar 250\u201C ist kein Messbereich wie \u201E250,00 bar\u201C."},
        {"250,00 Kilonewton je Meter", "Fullrange: höchstens 20 Zeichen, eingegeben 26."},
        {"1.5kN", ""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.Text);
        Tippen(ex, "Fullrange", f.Text);
        EXPECT_EQ(Meldung(ex), f.Meldung);
        EXPECT_EQ(DM->EX.FieldByName("Fullrange").AsString(), *f.Meldung == 0 ? f.Text : "100 bar");
    }
    Klick(ex, vxlib::nbPost);
    ASSERT_TRUE(DM->EX.Locate("Title", platform::Variant("Kraft"), {}));
    EXPECT_EQ(DM->EX.FieldByName("Fullrange").AsString(), "1.5kN");
    ex.Verlassen();
}

// A pulse the ignition device would be sent negative, and an external range no plan can take,
// are refused at the cell; a range stored beyond any integer names no range when a plan takes it.
TEST_F(StammdatenDM, DeviceValuesTheirUsersCannotTakeAreRefusedAtTheCell)
{
    TFrZuendgeraete zg;
    Zeigen(zg, DM->ZG, DM->dszg);
    Klick(zg, vxlib::nbInsert);
    Tippen(zg, "Title", "ZG 1");
    TFrExternDevice ex;
    const struct {
        TFrStammdaten* Screen;
        quill::TQuillTable* Tabelle;
        const char* Feld;
        const char* Text;
        const char* Meldung; // "" when taken
    } faelle[] = {
        {&zg, &DM->ZG, "Impulsdauer", "-5", "Impulsdauer: \u201E-5\u201C ist kleiner als 0."},
        {&zg, &DM->ZG, "FTestRampe", "-7", "FuTest Steilheit: \u201E-7\u201C ist kleiner als 0."},
        {&zg, &DM->ZG, "Impulsdauer", "0", ""},
        {&ex, &DM->EX, "ADCSense", "1e10", "ADCSense: \u201E1e10\u201C liegt nicht zwischen -32768 und 32767."},
        {&ex, &DM->EX, "ADCSense", "-40000", "ADCSense: \u201E-40000\u201C liegt nicht zwischen -32768 und 32767."},
        {&ex, &DM->EX, "ADCSense", "8", ""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(std::string(f.Feld) + " " + f.Text);
        if (f.Screen == &ex && !ex.isVisible()) {
            Klick(zg, vxlib::nbCancel);
            zg.Verlassen();
            Zeigen(ex, DM->EX, DM->dsex);
            Klick(ex, vxlib::nbInsert);
            Tippen(ex, "Title", "EX 1");
            Tippen(ex, "Fullrange", "250,00 bar");
        }
        Tippen(*f.Screen, f.Feld, f.Text);
        EXPECT_EQ(Meldung(*f.Screen), f.Meldung);
        if (*f.Meldung != 0) {
            EXPECT_NE(f.Tabelle->FieldByName(f.Feld).AsString(), f.Text);
        }
    }
    Klick(ex, vxlib::nbPost);
    ASSERT_EQ(DM->EX.State(), platform::dsBrowse);
    std::string fullrange;
    std::int32_t adc = 0;
    EXPECT_TRUE(DM->GetExternSource("EX 1", fullrange, adc));
    EXPECT_EQ(adc, 8);
    DM->EX.Edit();
    DM->EX.FieldByName("ADCSense").SetAsFloat(1e10);
    DM->EX.Post();
    EXPECT_THROW(DM->GetExternSource("EX 1", fullrange, adc), platform::EConvertError);
    ex.Verlassen();
}

TEST_F(StammdatenDM, RecorderEditorsKeepTheirValuesAndTheChartStaysCentred)
{
    TFrTransientenrecorder tr;
    tr.SetDaten(Daten(DM->TR, DM->dstr));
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
