// The testing screen on the simulated bench: activation, resistance, the firing sequence with
// its checks, drawing and accepting a shot. The order tables are in-memory datasets; storing
// is recorded by the test.
#include "app/core/uFrPruefen.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <regex>
#include <utility>

#include "app/core/uDMPRVSettings.h"
#include "app/core/uZahlEdit.h"
#include "platform/db/DataSource.h"
#include "platform/sys/DynamicLibrary.h"
#include "platform/ui/DBControls.h"
#include "platform/ui/Chart.h"
#include "platform/ui/Led.h"
#include "tests/app/core/HardwareFixture.h"
#include "tests/platform/db/MemDataSet.h"

using namespace prv;
using platform::TPromptKind;

namespace {

struct TGespeichert {
    std::string Ordner;
    std::int32_t Pakey = 0;
    std::int32_t SchussNr = 0;
    std::string Kennung;
    bool Valid = false;
    bool Gezuendet = false;
    double RVorher = 0;
    double RNachher = 0;
};

// Answers every prompt with yes and keeps its text.
struct TAlleFragen : platform::TPromptService {
    platform::TPromptAnswer Prompt(const platform::TPromptRequest& frage) override
    {
        Texte.push_back(frage.Text);
        platform::TPromptAnswer a;
        a.Result = platform::mrYes;
        return a;
    }
    std::vector<std::string> Texte;
};

class PruefenBench : public hwtest::THardwareTest {
protected:
    void SetUp() override
    {
        THardwareTest::SetUp();
        using namespace platform;
        for (const char* f : {"PruefauftragsID", "PruefplanIDVersion", "Object", "Pruefvorrichtung", "Pruef_TL",
                 "GeraeteTyp", "Anzuendung", "Temp", "Messwandler", "Filter", "Verantwortlich", "Cal_Faktor", "Losnr",
                 "Memo", "Kennfeld_Title", "LV1_MU", "LV2_MU", "Ext1_Title", "EXt1_Fullrange", "Ext2_Title",
                 "Ext2_Fullrange", "Ext3_Title", "Ext3_Fullrange", "Ext4_Title", "Ext4_Fullrange"})
            Auftraege.AddTableField(f, ftString, 40);
        for (const char* f : {"Pakey", "AnzahlGeprueft", "Status", "use_Kennung", "ZG_aktiv", "LV1_aktiv",
                 "LV2_aktiv", "LV1_TC", "LV1_LP", "LV2_TC", "LV2_LP", "MBZuendspannung", "Triggerquelle", "Pretrigger",
                 "Kanal_1", "Kanal_2", "Kanal_3", "Kanal_4", "Ext1_ADCRange", "Ext2_ADCRange", "Ext3_ADCRange",
                 "Ext4_ADCRange"})
            Auftraege.AddTableField(f, ftInteger);
        for (const char* f : {"Zuendstrom", "ZuendRampe", "Impulsdauer", "FTestRampe", "Triggerlevel",
                 "Aufzeichnungsdauer_12", "Samplerate_12", "Aufzeichnungsdauer_34", "Samplerate_34", "LV1_TS", "LV1_SC",
                 "LV2_TS", "LV2_SC", "ErstePruefung", "LetztePruefung"})
            Auftraege.AddTableField(f, ftFloat);
        for (const char* f : {"Merkmalbez", "Messgroesse", "Formel", "MWTemp"})
            Merkmale.AddTableField(f, ftString, 40);
        Merkmale.AddTableField("PaKey", ftInteger);
        Merkmale.AddTableField("Merkmalnr", ftInteger);
        Merkmale.SetMasterSource(&DSPA);
        Merkmale.SetMasterFields("Pakey");
        Merkmale.SetDetailFields("PaKey");
        Kennfelder.AddTableField("Title", ftString, 40);
        Kennfelder.AddTableField("Daten", ftString, 200);
        Auftraege.Open();
        Auftraege.Append();
        for (const auto& [f, v] : SchussAuftragFelder())
            Auftraege.FieldByName(f).SetAsString(v);
        for (const auto& [f, v] : std::vector<std::pair<const char*, const char*>> {
                 {"Pakey", "7"}, {"Ext1_Title", "Weg"}, {"EXt1_Fullrange", "abc"}})
            Auftraege.FieldByName(f).SetAsString(v);
        Auftraege.Post();
        Auftraege.Close();

        ErstelleForm(BenchSettings("[Programm]\nRwertMin=1\nRwertMax=5\n[Transient.P1]\nADCGain=0.8\n"));
        InitDMPRVSettings();
        ASSERT_NO_FATAL_FAILURE(StarteSchussBench());

        Screen = std::make_unique<TFRPruefen>();
        TPruefenDaten daten;
        daten.Auftraege = &Auftraege;
        daten.DSPA = &DSPA;
        daten.Merkmale = &Merkmale;
        daten.DSPa_Merk = &DSMerk;
        daten.Kennfelder = &Kennfelder;
        daten.StoreSchuss = [this](const std::string& ordner, std::int32_t pakey, const TSchuss& s, bool, bool& neu,
                                bool& abgelehnt) {
            abgelehnt = SpeichernAbgelehnt;
            if (abgelehnt || !SpeichernOk)
                return false;
            Gespeichert.push_back({ordner, pakey, s.SchussNr, s.Kennung, s.Valid, s.Gezuendet, s.R_vorher, s.R_Nachher});
            neu = SpeichernNeu;
            return true;
        };
        daten.EvaluateMerkmale
            = [this](const TSchussPtr&, bool&, TMerkmalAusgabe ausgabe) { Ausgewertet.push_back(ausgabe); };
        Screen->SetDaten(daten);
        AktPakey = 0;
    }

    void TearDown() override
    {
        Screen.reset();
        AktPakey = 0;
        THardwareTest::TearDown();
    }

    // A control of the screen by its name.
    template <class T>
    T* C(const char* name)
    {
        T* control = Screen->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // Enters the screen and picks the demo order.
    void Aktiviert()
    {
        Screen->Anzeigen();
        Sent("zg");
        Screen->AuftragWaehlen("DEMO-1");
        ASSERT_EQ(AktPakey, 7);
    }

    // The stop reason the screen shows ("" when none).
    std::string Meldung()
    {
        auto* label = C<QLabel>("LblMeldung");
        return label->isVisibleTo(Screen.get()) ? label->text().toStdString() : std::string();
    }

    // Fires on the screen and expects the firing refused for `grund` before any device command.
    void FeuernAbgelehnt(const std::string& grund)
    {
        Prompts().ExpectMessage(TPromptKind::InfoMessage, grund);
        Screen->zuendenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_EQ(Meldung(), grund);
        EXPECT_EQ(Sent("zg"), "") << "nothing sent to the ignition device";
        EXPECT_EQ(Sent("lv1"), "") << "the amplifier untouched";
        EXPECT_FALSE(Screen->PruefSchuss);
    }

    // Fires on the screen: the messages of a clean shot are expected.
    void Feuern()
    {
        for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
                 "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
            Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
        Screen->zuendenBtnClick();
    }

    dbtest::TMemDataSet Auftraege;
    platform::TDataSource DSPA {&Auftraege};
    dbtest::TMemDataSet Merkmale;
    platform::TDataSource DSMerk {&Merkmale};
    dbtest::TMemDataSet Kennfelder;
    std::unique_ptr<TFRPruefen> Screen;
    std::vector<TGespeichert> Gespeichert;
    bool SpeichernOk = true;
    bool SpeichernNeu = true;
    bool SpeichernAbgelehnt = false; // the operator says "no" to overwriting
    std::vector<TMerkmalAusgabe> Ausgewertet;
};

} // namespace

TEST(PruefenTexte, ResistanceTextAndShotNumbers)
{
    EXPECT_EQ(RText(2.5), "2,500 Ω");
    EXPECT_EQ(RText(0.0004), "0,000 Ω");
    EXPECT_EQ(LiesSchussNr("1"), 1);
    EXPECT_EQ(LiesSchussNr(" 9999 "), 9999);
    for (const char* falsch : {"0", "10000", "abc", "", "-3", "1.5", "12a"})
        EXPECT_FALSE(LiesSchussNr(falsch).has_value()) << falsch;
}

TEST(PruefenTexte, SettingsRefusedBeforeAnyDeviceIsTouched)
{
    struct Case {
        TZuendParameter p;
        const char* fehler;
    };
    // TB12, TB34, Sr12, Sr34, trigger source, pulse duration, current, function-test slope
    const Case cases[] = {
        {{0.1, 10, 2, 1, 0, 2, 1000}, "Sampletime/Rate 12 passen nicht zusammen"},
        {{0.2, 10, 2, 1, 0, 2, 1000}, ""},
        {{10, 0.1, 1, 2, 0, 2, 1000}, "Sampletime/Rate 34 passen nicht zusammen"},
        {{10, 0.1, 1, 2, 4, 2, 1000}, ""}, // channels 3/4 unchecked with an amplifier trigger
        {{10, 10, 1, 1, 0, 10.0, 3000}, ""},
        {{10, 10, 1, 1, 0, 10.001, 2001}, "Zündstrom zu groß bei dieser Impulsdauer"},
        {{10, 10, 1, 1, 0, 10.001, 2000}, ""},
        // The ignition device is told the record time in ms as a 32-bit number.
        {{10, 3e9, 1, 1, 4, 2, 1000}, "Aufzeichnungsdauer zu groß (höchstens 2147483647 ms)"},
        {{10, 2147483647, 1, 1, 4, 2, 1000}, ""},
        // Nothing negative goes to the ignition device.
        {{10, 10, 1, 1, 0, -5, 1000}, "Impulsdauer darf nicht negativ sein"},
        {{10, 10, 1, 1, 0, 2, 1000, -7}, "FuTest Steilheit darf nicht negativ sein"},
        {{10, 10, 1, 1, 0, 2, -1}, "Zündstrom darf nicht negativ sein"},
        {{10, 10, 1, 1, 0, 0, 0, 0}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PruefeZuendParameter(c.p), c.fehler) << c.p.TB12_ms << " " << c.p.ZDauer_ms << " " << c.p.ZStrom_mA;

    // A device value is fired only within what its field takes, and never without one.
    TZuendParameter p {10, 10, 1, 1, 0, 2, 1000};
    p.Bereiche[0] = {50, 5000, 0, "mA"};
    for (const auto& [strom, fehler] : std::vector<std::pair<double, std::string>> {{50, ""}, {5000, ""},
             {49, "Zündstrom nicht erlaubt: 49 mA, erlaubt 50 bis 5000 mA"},
             {5001, "Zündstrom nicht erlaubt: 5001 mA, erlaubt 50 bis 5000 mA"},
             {std::numeric_limits<double>::quiet_NaN(), "Zündstrom fehlt, erlaubt 50 bis 5000 mA"}}) {
        p.ZStrom_mA = strom;
        EXPECT_EQ(PruefeZuendParameter(p), fehler) << strom;
    }
}

TEST_F(PruefenBench, ActivationSendsTheSwitchesTwiceAndTheAmplifierParameters)
{
    Screen->Anzeigen();
    EXPECT_EQ(C<QComboBox>("Ext1ADCRange")->count(), 4);
    Screen->Verlassen();
    Screen->Anzeigen();
    EXPECT_EQ(C<QComboBox>("Ext1ADCRange")->count(), 4) << "entering twice keeps four ranges";
    EXPECT_EQ(C<QComboBox>("Ext1ADCRange")->itemText(3), "0,8 V");
    EXPECT_EQ(C<QComboBox>("SelectAuftrag")->count(), 1);
    EXPECT_FALSE(C<QPushButton>("zuendenBtn")->isVisible());
    Sent("zg");
    Sent("lv1");

    Screen->AuftragWaehlen("DEMO-1");
    EXPECT_EQ(AktPakey, 7);
    EXPECT_TRUE(std::regex_match(Sent("zg"), std::regex("S\\d{6};S\\d{6};"))) << "switches sent twice";
    std::string lv1;
    hwtest::SpinUntil([&] {
        lv1 += Sent("lv1");
        return lv1.find(":SC") != std::string::npos && lv1.back() == 'r';
    });
    EXPECT_NE(lv1.find("TC1:LP0:TS"), std::string::npos) << lv1;
    EXPECT_NE(lv1.find(":SC"), std::string::npos) << lv1;
    EXPECT_EQ(C<QLineEdit>("EdSchussnr")->text(), "1") << "no shot tested yet";
    EXPECT_FALSE(C<QPushButton>("auswertenBtn")->isEnabled());
    EXPECT_EQ(C<platform::TDBEdit>("DBPruefplanIDVersion")->Field()->FieldName(), "PruefplanIDVersion");

    // The status poll shows the ignition device ready.
    Screen->TimerTimer();
    EXPECT_TRUE(C<QPushButton>("zuendenBtn")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("RMessenBtn")->isEnabled());

    // An order that cannot be found leaves the screen without order.
    Screen->AuftragWaehlen("GIBT-ES-NICHT");
    EXPECT_EQ(AktPakey, 0);
    EXPECT_FALSE(C<QLineEdit>("EdSchussnr")->isVisible());
}

TEST_F(PruefenBench, MeasuresTheResistance)
{
    Aktiviert();
    Screen->MessenR();
    EXPECT_EQ(C<QLineEdit>("Rvor")->text(), "2,500 Ω");
    EXPECT_DOUBLE_EQ(Screen->RVorher, 2.5);
    EXPECT_EQ(C<QLineEdit>("Rnach")->text(), "-,--- Ω");
    Ok("fault zg silent on");
    Uhr.Schnell = true;
    Screen->MessenR();
    EXPECT_EQ(C<QLineEdit>("Rvor")->text(), " ∞ ");
}

TEST_F(PruefenBench, FiresDrawsAndAcceptsAShot)
{
    Aktiviert();
    C<QLineEdit>("EdKennung")->setText("A-17");
    Feuern();
    ASSERT_TRUE(Screen->PruefSchuss);
    EXPECT_TRUE(Screen->Gezuendet);
    EXPECT_DOUBLE_EQ(Screen->RVorher, 2.5);
    EXPECT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled());
    EXPECT_EQ(Ausgewertet, std::vector {TMerkmalAusgabe::NurAnzeige}) << "a shot not stored writes no value rows";
    // Current range 2 (1000 mA) is the smallest that reaches the firing current.
    EXPECT_DOUBLE_EQ(Form->Kanal4.SkalaMax, 1000);
    EXPECT_NE(Screen->Chart(TFRPruefen::ChDruck1).FindSeries("0001_P1"), nullptr);
    EXPECT_NE(Screen->Chart(TFRPruefen::ChStrom).FindSeries("0001_I"), nullptr);
    EXPECT_NE(Screen->Chart(TFRPruefen::ChWiderstand).FindSeries("0001_R"), nullptr);
    EXPECT_FALSE(Screen->Chart(TFRPruefen::ChDruck2).isVisibleTo(Screen.get())) << "amplifier 2 is off";

    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_EQ(Gespeichert.size(), 1u);
    EXPECT_EQ(Gespeichert[0].Pakey, 7);
    EXPECT_EQ(Gespeichert[0].SchussNr, 1);
    EXPECT_EQ(Gespeichert[0].Kennung, "A-17");
    EXPECT_TRUE(Gespeichert[0].Valid);
    EXPECT_TRUE(Gespeichert[0].Gezuendet);
    EXPECT_EQ(Gespeichert[0].Ordner, vxlib::DataPath + "/DEMO1");
    EXPECT_EQ(Ausgewertet, (std::vector {TMerkmalAusgabe::NurAnzeige, TMerkmalAusgabe::Messwerte}))
        << "the stored shot gets its value rows";
    EXPECT_EQ(C<QLineEdit>("EdSchussnr")->text(), "2");
    EXPECT_TRUE(C<QLineEdit>("EdKennung")->text().isEmpty());
    EXPECT_FALSE(C<QPushButton>("uebernehmenBtn")->isEnabled());

    // A store that fails keeps the shot number (the order row counts in the store).
    Feuern();
    SpeichernOk = false;
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Schussdaten konnten nicht gespeichert werden");
    Screen->AcceptSchuss();
    EXPECT_EQ(C<QLineEdit>("EdSchussnr")->text(), "2");
    EXPECT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled());
}

// A shot whose store failed, or that the operator keeps under another number after "Nein" to
// overwriting, waits with the resistance it was fired with: typing a number or clicking Rv does
// not turn "messen" to the next igniter, which would take the place of that resistance. Only
// the resistance after firing may be measured again.
TEST_F(PruefenBench, AWaitingShotKeepsTheResistanceItWasFiredWith)
{
    Aktiviert();
    auto* nummer = C<QLineEdit>("EdSchussnr");
    auto* rvor = C<QLineEdit>("Rvor");
    auto* rnach = C<QLineEdit>("Rnach");
    for (const bool abgelehnt : {false, true}) {
        SCOPED_TRACE(abgelehnt ? "declined" : "failed");
        Ok("igniter r=2.5");
        Ok("igniter new");
        Feuern();
        ASSERT_TRUE(Screen->PruefSchuss);
        ASSERT_EQ(rvor->text(), "2,500 Ω");
        SpeichernOk = abgelehnt;
        SpeichernAbgelehnt = abgelehnt;
        if (!abgelehnt)
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Schussdaten konnten nicht gespeichert werden");
        Screen->AcceptSchuss();
        Prompts().VerifyAndClear();
        ASSERT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled());
        EXPECT_FALSE(Screen->RvorModus);

        // Another number is typed, Rv clicked; the next igniter (4 ohms) is put in and measured.
        nummer->setText("");
        QKeyEvent taste(QEvent::KeyPress, 0, Qt::NoModifier, abgelehnt ? QStringLiteral("7") : QStringLiteral("2"));
        QApplication::sendEvent(nummer, &taste);
        QMouseEvent klick(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
            Qt::NoModifier);
        QApplication::sendEvent(rvor, &klick);
        EXPECT_FALSE(Screen->RvorModus);
        Ok("igniter r=4");
        Ok("igniter new");
        Screen->RMessenBtnClick();
        EXPECT_EQ(rvor->text(), "2,500 Ω");
        EXPECT_DOUBLE_EQ(Screen->RVorher, 2.5);
        EXPECT_EQ(rnach->text(), "4,000 Ω");

        SpeichernOk = true;
        SpeichernAbgelehnt = false;
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
        Screen->AcceptSchuss();
        ASSERT_FALSE(Gespeichert.empty());
        EXPECT_DOUBLE_EQ(Gespeichert.back().RVorher, 2.5);
        EXPECT_DOUBLE_EQ(Gespeichert.back().RNachher, 4.0);
        // Stored, the next measurement is of the next igniter, before firing.
        EXPECT_TRUE(Screen->RvorModus);
        Screen->RMessenBtnClick();
        EXPECT_EQ(rvor->text(), "4,000 Ω");
    }
    // A shot let go leaves "messen" to the next igniter, before firing.
    Screen->show();
    Feuern();
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    ASSERT_TRUE(Screen->ConfirmDiscardSchuss());
    EXPECT_TRUE(Screen->RvorModus);
}

// What fails once the shot is stored (here its value rows) is told beside the store: the shot
// is not offered again to be stored, and the next number follows.
TEST_F(PruefenBench, AFailureAfterTheStoreSaysThatTheShotIsStored)
{
    TPruefenDaten daten = Screen->Daten();
    daten.EvaluateMerkmale = [](const TSchussPtr&, bool&, TMerkmalAusgabe ausgabe) {
        if (ausgabe == TMerkmalAusgabe::Messwerte)
            throw platform::Exception("Platte voll");
    };
    Screen->SetDaten(daten);
    Aktiviert();
    Feuern();
    Prompts().ExpectMessage(
        TPromptKind::ErrorMessage, "Schussdaten gespeichert<BR>Messwerte konnten nicht gespeichert werden: Platte voll");
    Screen->AcceptSchuss();
    Prompts().VerifyAndClear();
    EXPECT_EQ(Gespeichert.size(), 1u);
    EXPECT_FALSE(Screen->PruefSchuss);
    EXPECT_FALSE(C<QPushButton>("uebernehmenBtn")->isEnabled());
    EXPECT_EQ(C<QLineEdit>("EdSchussnr")->text(), "2");
}

// The number after shot 9999 is none a shot can be stored under: it is not 9999 again (whose
// shot "übernehmen" would offer to overwrite), and the order can still be evaluated. An order
// whose count is at its field's largest value is activated without an overflow.
TEST_F(PruefenBench, AfterTheLastShotNumberNoneIsOffered)
{
    Aktiviert();
    auto* nummer = C<QLineEdit>("EdSchussnr");
    Feuern();
    nummer->setText("9999");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_EQ(Gespeichert.size(), 1u);
    EXPECT_EQ(Gespeichert[0].SchussNr, 9999);
    EXPECT_EQ(nummer->text(), "10000");
    Screen->TimerTimer();
    EXPECT_TRUE(C<QPushButton>("auswertenBtn")->isEnabled());
    Feuern();
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Ungültige Schussnummer (1 bis 9999)");
    Screen->AcceptSchuss();
    EXPECT_EQ(Gespeichert.size(), 1u);
    EXPECT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled()) << "the shot waits for a number";

    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    Screen->show();
    Auftraege.Edit();
    Auftraege.FieldByName("AnzahlGeprueft").SetAsInteger(std::numeric_limits<std::int32_t>::max());
    Auftraege.Post();
    Screen->AuftragWaehlen("DEMO-1");
    Prompts().VerifyAndClear();
    EXPECT_EQ(nummer->text(), "2147483648");
    EXPECT_TRUE(C<QPushButton>("auswertenBtn")->isEnabled());
}

TEST_F(PruefenBench, AcceptRefusesBadNumbersAndIDs)
{
    Aktiviert();
    Feuern();
    struct Case {
        const char* nr;
        const char* id;
        const char* fehler;
    };
    const Case cases[] = {
        {"0", "", "Ungültige Schussnummer (1 bis 9999)"},
        {"10000", "", "Ungültige Schussnummer (1 bis 9999)"},
        {"x", "", "Ungültige Schussnummer (1 bis 9999)"},
        {"3", "123456789012345678901", "Die Schuss-ID ist zu lang (höchstens 20 Zeichen)"},
        // Twenty characters, but none that the shot table's text field can hold.
        {"3", "ΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩΩ", "Die Schuss-ID enthält Zeichen, die nicht gespeichert werden können: Ω"},
        {"3", "A→B", "Die Schuss-ID enthält Zeichen, die nicht gespeichert werden können: →"},
    };
    for (const Case& c : cases) {
        C<QLineEdit>("EdSchussnr")->setText(c.nr);
        C<QLineEdit>("EdKennung")->setText(c.id);
        Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.fehler);
        Screen->AcceptSchuss();
    }
    EXPECT_TRUE(Gespeichert.empty());
    EXPECT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled());

    // "ID eingeben" with an empty ID asks; cancelling stores nothing.
    C<QLineEdit>("EdSchussnr")->setText("3");
    C<QLineEdit>("EdKennung")->clear();
    C<QCheckBox>("ch_use_Kennung")->setChecked(true);
    Prompts().ExpectInputCancelled("Sie müssen eine Schuss-ID eingeben!");
    Screen->AcceptSchuss();
    EXPECT_TRUE(Gespeichert.empty());
    EXPECT_TRUE(C<QPushButton>("uebernehmenBtn")->isEnabled());

    // The shot refused stays: with an ID the field holds it is stored.
    C<QLineEdit>("EdKennung")->setText("Ä-20 Zeichen €µ12345");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_EQ(Gespeichert.size(), 1u);
    EXPECT_EQ(Gespeichert[0].Kennung, "Ä-20 Zeichen €µ12345");
}

// "Neuer Auftrag" and picking another order ask before a fired shot that is not stored goes;
// "no" keeps the shot, its curves, "übernehmen" and the order it belongs to, which the order
// list shows. Neither a new order nor the evaluation comes while a shot is being fired.
TEST_F(PruefenBench, ANewOrderOrAnotherOneAsksBeforeAShotNotStoredGoes)
{
    Auftraege.Open();
    Auftraege.Append();
    Auftraege.FieldByName("PruefauftragsID").SetAsString("DEMO-2");
    Auftraege.FieldByName("Pakey").SetAsInteger(8);
    Auftraege.Post();
    int angelegt = 0;
    int ausgewertet = 0;
    TPruefenDaten daten = Screen->Daten();
    daten.NeuerAuftragAnlegen = [&] {
        ++angelegt;
        Auftraege.Append();
        for (const auto& [f, v] : SchussAuftragFelder())
            Auftraege.FieldByName(f).SetAsString(v);
        Auftraege.FieldByName("PruefauftragsID").SetAsString("NEU-3");
        Auftraege.FieldByName("Pakey").SetAsInteger(9);
        Auftraege.Post();
        AktPakey = 9;
        return true;
    };
    daten.AuswertungOeffnen = [&](const std::string&) { ++ausgewertet; };
    Screen->SetDaten(daten);
    Screen->Anzeigen();
    Screen->show(); // a shot on a screen in sight is discarded only when the operator agrees
    auto* auswahl = C<QComboBox>("SelectAuftrag");
    auto* uebernehmen = C<QPushButton>("uebernehmenBtn");
    const auto waehlen = [&](const char* id) {
        auswahl->setCurrentIndex(auswahl->findText(id));
        emit auswahl->activated(auswahl->currentIndex());
    };
    waehlen("DEMO-1");
    ASSERT_EQ(AktPakey, 7);
    Feuern();
    const TSchuss* schuss = Screen->PruefSchuss.get();
    const auto wartet = [&] {
        EXPECT_EQ(AktPakey, 7);
        EXPECT_EQ(Screen->PruefSchuss.get(), schuss);
        EXPECT_TRUE(uebernehmen->isEnabled());
        EXPECT_NE(Screen->Chart(TFRPruefen::ChDruck1).FindSeries("0001_P1"), nullptr) << "the curves stay";
        EXPECT_EQ(auswahl->currentText().toStdString(), "DEMO-1") << "the list shows the order that is active";
    };

    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", false);
    C<QPushButton>("NeuerAuftragBtn")->click();
    Prompts().VerifyAndClear();
    EXPECT_EQ(angelegt, 0) << "no order made";
    wartet();

    // The question takes the focus from the order field, as its dialog does: one question.
    struct TFrageNimmtFokus : platform::TPromptService {
        TFrageNimmtFokus(platform::TPromptService& weiter, QWidget* feld)
            : Weiter(weiter)
            , Feld(feld)
        {
        }
        platform::TPromptAnswer Prompt(const platform::TPromptRequest& frage) override
        {
            if (Feld != nullptr) {
                QFocusEvent weg(QEvent::FocusOut);
                QApplication::sendEvent(std::exchange(Feld, nullptr), &weg);
            }
            return Weiter.Prompt(frage);
        }
        void HideMessages() override { Weiter.HideMessages(); }
        platform::TPromptService& Weiter;
        QWidget* Feld;
    } fokus(Prompts(), auswahl->lineEdit());
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", false);
    {
        platform::TPromptServiceScope scope(fokus);
        waehlen("DEMO-2");
    }
    Prompts().VerifyAndClear();
    wartet();
    // Leaving the field asks nothing more: it shows the active order.
    QFocusEvent weg(QEvent::FocusOut);
    QApplication::sendEvent(auswahl->lineEdit(), &weg);
    Prompts().VerifyAndClear();
    // "übernehmen" stores into the order shown.
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_EQ(Gespeichert.size(), 1u);
    EXPECT_EQ(Gespeichert[0].Pakey, 7);

    // While a shot is being fired nothing takes the screen off it.
    Screen->SchussLaeuft = true;
    C<QPushButton>("NeuerAuftragBtn")->click();
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, SchussLaeuftText);
    Screen->auswertenBtnClick();
    Prompts().VerifyAndClear();
    Screen->SchussLaeuft = false;
    EXPECT_EQ(angelegt, 0);
    EXPECT_EQ(ausgewertet, 0);

    // "yes" lets the shot go; the new order is made and active.
    Feuern();
    Prompts().ExpectWarning("Daten des letzten Schusses verwerfen?", true);
    C<QPushButton>("NeuerAuftragBtn")->click();
    Prompts().VerifyAndClear();
    EXPECT_EQ(angelegt, 1);
    EXPECT_EQ(AktPakey, 9);
    EXPECT_EQ(auswahl->currentText().toStdString(), "NEU-3");
    EXPECT_FALSE(uebernehmen->isEnabled());
}

// A measurement after firing that fails (no contact, an error reply, no reply) measured
// nothing: the shot stores no resistance after firing, never 0 ohms or the value of an earlier
// reply. The same before firing.
TEST_F(PruefenBench, AFailedMeasurementIsStoredAsNotMeasured)
{
    Aktiviert();
    struct Case {
        const char* fault;
        const char* error; // error message of the device layer, if any
    };
    const Case cases[] = {
        {"fault zg code M E1 1", "Kontaktfehler"},
        {"fault zg code M E3 1", "Sicherheitsschleife unterbrochen"},
        {"fault zg silent on", nullptr}, // silent until cleared: the status poll may ask meanwhile
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Feuern();
        ASSERT_TRUE(Screen->Gezuendet);
        ASSERT_DOUBLE_EQ(Screen->RNachher, 2.5);
        // The fired igniter has lost its contact: "messen" measures after firing.
        Ok(c.fault);
        if (c.error != nullptr)
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.error);
        Screen->RMessenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_EQ(C<QLineEdit>("Rnach")->text().toStdString(), " ∞ ");
        Ok("fault zg clear");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
        Screen->AcceptSchuss();
        ASSERT_FALSE(Gespeichert.empty());
        EXPECT_TRUE(std::isnan(Gespeichert.back().RNachher)) << Gespeichert.back().RNachher;
        EXPECT_DOUBLE_EQ(Gespeichert.back().RVorher, 2.5);
    }
    // Before firing.
    Screen->MessenR();
    ASSERT_DOUBLE_EQ(Screen->RVorher, 2.5);
    Ok("fault zg code M E1 1");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kontaktfehler");
    Screen->RMessenBtnClick();
    EXPECT_EQ(C<QLineEdit>("Rvor")->text().toStdString(), " ∞ ");
    EXPECT_TRUE(std::isnan(Screen->RVorher)) << Screen->RVorher;
}

TEST_F(PruefenBench, FiringChecksStopTheSequence)
{
    Aktiviert();
    // Outside the resistance window: the amplifiers are still reset, nothing is recorded.
    RwertMin = 3;
    Sent("lv1");
    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Widerstandswert für Zündung nicht erlaubt",
             "Keine Daten aufgenommen"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    Screen->zuendenBtnClick();
    EXPECT_FALSE(Screen->PruefSchuss);
    EXPECT_EQ(Meldung(), "Widerstandswert für Zündung nicht erlaubt: 2,500 Ω, erlaubt 3,000 Ω bis 5,000 Ω - keine "
                         "Daten aufgenommen");
    std::string lv1;
    EXPECT_TRUE(hwtest::SpinUntil([&] {
        lv1 += Sent("lv1");
        return lv1.find("RO0") != std::string::npos;
    })) << lv1;
    RwertMin = 1;

    // An external channel whose full range is no number with a unit.
    C<QComboBox>("Quelle1")->setCurrentIndex(1);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kanaleinstellungen nicht plausibel<BR>1(Weg) ");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
    Screen->zuendenBtnClick();
    EXPECT_FALSE(Screen->PruefSchuss);
    EXPECT_EQ(Meldung(), "Kanaleinstellungen nicht plausibel: 1(Weg)  - keine Daten aufgenommen");
    C<QComboBox>("Quelle1")->setCurrentIndex(0);

    // A fault reply to the firing: no clean ignition, resistance after firing infinite.
    Ok("fault zg code Z F3 1");
    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Keine Zündung und R nicht messbar");
    for (const char* text : {"Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    Screen->zuendenBtnClick();
    EXPECT_FALSE(Screen->Gezuendet);
    EXPECT_EQ(C<QLineEdit>("Rnach")->text(), " ∞ ");
    EXPECT_EQ(Meldung(), "Zündgerät: Keine Zündung und R nicht messbar") << "recorded, with the reason shown";

    // Durations the sample rates of both channel pairs cannot record: both rates are changed,
    // and said together in a note that waits (the second message would replace the first).
    for (const char* dauer : {"TB12_ms", "TB34_ms"})
        C<TZahlEdit>(dauer)->SetWert(1000);
    for (const char* rate : {"Sr12", "sr34"})
        C<TZahlEdit>(rate)->SetWert(1);
    Prompts().ExpectNote("Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert<BR>"
                         "Dauer und Samplerate für Kanäle 34 passen nicht zueinander<br>Samplerate34 wurde geändert");
    Screen->zuendenBtnClick();
    EXPECT_EQ(Meldung(), "Samplerate geändert: Einstellungen prüfen, dann zünden");
    EXPECT_GT(C<TZahlEdit>("Sr12")->WertOder(0), 1);
    EXPECT_GT(C<TZahlEdit>("sr34")->WertOder(0), 1);
}

namespace {

// The instrument library, but for a zero adjust whose record (10 samples) the instrument does
// not take.
TInstrumentApi EchteBibliothek;
std::uint64_t OhneNullabgleich(TInstrHandle h, std::uint64_t samples)
{
    const std::uint64_t wert = EchteBibliothek.ScpSetRecordLength(h, samples);
    return samples <= 10 ? 0 : wert;
}

} // namespace

// A zero adjust without result is told on the screen, not only in the debug pane: the shot is
// recorded with the calibration's zero, and the operator reads so beside it.
TEST_F(PruefenBench, AZeroAdjustWithoutResultIsToldWithTheShot)
{
    platform::TDynamicLibrary bibliothek;
    bibliothek.Load(PRV_INSTRSIM_LIB);
    ResolveInstrumentApi(EchteBibliothek, [&](const char* name) { return bibliothek.Symbol(name); });
    TInstrumentApi api = EchteBibliothek;
    api.ScpSetRecordLength = &OhneNullabgleich;
    Form->SetzeInstrumentApi(api);
    Aktiviert();
    const std::string hinweis
        = "Nullabgleich ohne Ergebnis (keine Daten): Kanal 1 und 2 mit dem Nullpunkt der Kalibrierung";
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, hinweis);
    for (const char* text :
        {"Pretrigger-Delay", "Zündung", "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    Screen->zuendenBtnClick();
    Prompts().VerifyAndClear();
    ASSERT_TRUE(Screen->PruefSchuss);
    EXPECT_EQ(Meldung(), hinweis);
    EXPECT_FLOAT_EQ(Form->Null1, Form->Kalibrierung.Eintrag("Transient.P1").ADCNull);
    // Told until the next action.
    Screen->TimerTimer();
    EXPECT_EQ(Meldung(), hinweis);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    EXPECT_EQ(Meldung(), "");
}

// An order without ignition device measures no resistance: its shots store none, never the
// values of an earlier shot with the device (or 0 ohms).
TEST_F(PruefenBench, AShotWithoutIgnitionDeviceHasNoResistance)
{
    Aktiviert();
    Feuern();
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_DOUBLE_EQ(Gespeichert.back().RVorher, 2.5);

    // The order is fired from outside now (on the external trigger input).
    Auftraege.Edit();
    Auftraege.FieldByName("ZG_aktiv").SetAsInteger(0);
    Auftraege.FieldByName("Triggerquelle").SetAsInteger(1);
    Auftraege.Post();
    Screen->AuftragWaehlen("DEMO-1");
    Screen->TimerTimer();
    ASSERT_TRUE(C<QPushButton>("AufzeichnenBtn")->isEnabled());
    // The operator fires once the screen asks for it.
    struct TExternZuenden : platform::TPromptService {
        TExternZuenden(platform::TPromptService& weiter, std::function<void()> zuenden)
            : Weiter(weiter)
            , Zuenden(std::move(zuenden))
        {
        }
        platform::TPromptAnswer Prompt(const platform::TPromptRequest& frage) override
        {
            const platform::TPromptAnswer antwort = Weiter.Prompt(frage);
            if (frage.Text == "Bitte extern zünden")
                Zuenden();
            return antwort;
        }
        void HideMessages() override { Weiter.HideMessages(); }
        platform::TPromptService& Weiter;
        std::function<void()> Zuenden;
    } extern_(Prompts(), [this] { Ok("fire"); });
    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Bitte extern zünden",
             "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    {
        platform::TPromptServiceScope scope(extern_);
        C<QPushButton>("AufzeichnenBtn")->click();
    }
    Prompts().VerifyAndClear();
    ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();
    ASSERT_EQ(Gespeichert.size(), 2u);
    EXPECT_TRUE(std::isnan(Gespeichert.back().RVorher)) << Gespeichert.back().RVorher;
    EXPECT_TRUE(std::isnan(Gespeichert.back().RNachher)) << Gespeichert.back().RNachher;
    EXPECT_FALSE(Gespeichert.back().Gezuendet);
}

// An external channel whose shot could not be stored or whose samples a curve cannot hold
// (characters without a Windows-1252 form in its title or unit, a full range that scales them
// beyond single precision) is refused before the igniter fires.
TEST_F(PruefenBench, ExternalChannelsAShotCouldNotHoldAreRefusedBeforeFiring)
{
    Aktiviert();
    C<QComboBox>("Quelle1")->setCurrentIndex(1);
    struct Case {
        const char* titel;
        std::string bereich;
    };
    const Case cases[] = {
        {"Weg", "1" + std::string(39, '0') + " mm"},
        {"Weg", "100 kΩ"},
        {"Weg→", "100 mm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bereich);
        C<QLineEdit>("Ext1Title")->setText(QString::fromStdString(c.titel));
        C<QLineEdit>("Ext1Fullrange")->setText(QString::fromStdString(c.bereich));
        Sent("zg");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
        Prompts().ExpectMessage(
            TPromptKind::ErrorMessage, "Kanaleinstellungen nicht plausibel<BR>1(" + std::string(c.titel) + ") ");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
        Screen->zuendenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_FALSE(Screen->PruefSchuss);
        EXPECT_EQ(Sent("zg").find('P'), std::string::npos) << "not fired";
    }
}

TEST_F(PruefenBench, EveryStopSaysWhyAndStaysUntilTheNextAction)
{
    Aktiviert();
    struct Case {
        const char* fault; // bench command
        const char* error; // error message of the device layer, if any
        const char* reason;
    };
    const Case cases[] = {
        {"fault zg code M E1 1", "Kontaktfehler", "Zündgerät: Kontaktfehler - keine Daten aufgenommen"},
        {"fault zg code M E3 1", "Sicherheitsschleife unterbrochen",
            "Zündgerät: Sicherheitsschleife unterbrochen - keine Daten aufgenommen"},
        {"fault zg silent 1", nullptr, "Zündgerät antwortet nicht - keine Daten aufgenommen"},
        {"fault lv1 silent on", nullptr,
            "Ladungsverstärker 1 (Kanal 1): keine Antwort, Skalierung unbekannt - keine Daten aufgenommen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Ok(c.fault);
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
        if (c.error != nullptr)
            Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.error);
        if (std::string(c.fault).find("lv1") != std::string::npos)
            Prompts().ExpectContaining(TPromptKind::ErrorMessage, "Ladungsverstärker 1 (Kanal 1)");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
        Screen->zuendenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_FALSE(Screen->PruefSchuss);
        EXPECT_EQ(Meldung(), c.reason);
        // The status poll keeps it.
        Screen->TimerTimer();
        EXPECT_EQ(Meldung(), c.reason);
        Ok("fault zg clear");
        Ok("fault lv1 clear");
    }
    // The next action clears it.
    Screen->RMessenBtnClick();
    EXPECT_EQ(Meldung(), "");
    EXPECT_FALSE(C<QLabel>("LblMeldung")->isVisibleTo(Screen.get()));
}

TEST_F(PruefenBench, ReadyAndTheButtonsFollowTheIgnitionDevice)
{
    Aktiviert();
    Screen->TimerTimer();
    EXPECT_TRUE(C<platform::TLed>("LedZgBereit")->Active());
    EXPECT_TRUE(C<QPushButton>("zuendenBtn")->isEnabled());
    // A device that stops answering is not ready.
    Ok("fault zg silent on");
    Uhr.Schnell = true;
    Screen->TimerTimer();
    EXPECT_FALSE(C<platform::TLed>("LedZgBereit")->Active());
    EXPECT_FALSE(C<QPushButton>("zuendenBtn")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("RMessenBtn")->isEnabled());
    Ok("fault zg silent off");
    Uhr.Schnell = false;
    // The port closed on the silence is opened again by the next polls.
    EXPECT_TRUE(hwtest::SpinUntil([&] {
        Screen->TimerTimer();
        return C<QPushButton>("zuendenBtn")->isEnabled();
    }));
    EXPECT_TRUE(C<platform::TLed>("LedZgBereit")->Active());
}

TEST_F(PruefenBench, AfterTheBenchRestartsAShotIsScaledWithTheAmplifiersScaleOrRefused)
{
    Aktiviert();
    Screen->TimerTimer();
    Feuern();
    ASSERT_TRUE(Screen->PruefSchuss);
    const double pmax = Number(Ok("expect"), "p_peak");
    ASSERT_GT(pmax, 10);
    EXPECT_NEAR(Screen->PruefSchuss->Kanal(1).Max, pmax, 0.02 * pmax);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();

    // The bench is switched off and on: the amplifier starts with its own scale, which the
    // screen still shows from the last poll before it answers again.
    NeustartBench();
    Ok("noise 0");
    Ok("igniter r=2.5 scatter=0");
    Ok("amp 1 sensor=matched");
    ASSERT_TRUE(hwtest::SpinUntil([&] {
        Screen->TimerTimer();
        return Form->ZGCom.Connected() && Form->LV1Com.Connected() && C<QPushButton>("zuendenBtn")->isEnabled();
    }));
    Feuern();
    ASSERT_TRUE(Screen->PruefSchuss);
    const double pmax2 = Number(Ok("expect"), "p_peak");
    EXPECT_NEAR(Screen->PruefSchuss->Kanal(1).Max, pmax2, 0.02 * pmax2) << "scaled with the scale in force";
    EXPECT_EQ(C<TZahlEdit>("SC1")->text().toStdString(), "10,000 bar/V");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();

    // An amplifier that does not take the order's scale (out of its range) keeps another one:
    // the shot is refused, naming the channel.
    Auftraege.Edit();
    Auftraege.FieldByName("LV1_SC").SetAsFloat(2000000);
    Auftraege.Post();
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
    Prompts().ExpectContaining(TPromptKind::ErrorMessage, "Ladungsverstärker 1 (Kanal 1): meldet SC 10.000 statt");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
    Screen->zuendenBtnClick();
    EXPECT_FALSE(Screen->PruefSchuss);
    EXPECT_EQ(Meldung().rfind("Ladungsverstärker 1 (Kanal 1): meldet SC 10.000 statt 2000000.0000", 0), 0u) << Meldung();
    EXPECT_EQ(Gespeichert.size(), 2u);
}

// A scale or sensitivity the frame's decimals cannot write (NK_sc, NK_ts) would set the
// amplifier to another value, down to 0, while the channel is scaled with the order's: the
// shot is refused before the igniter fires.
TEST_F(PruefenBench, AnAmplifierValueTheFrameCannotWriteIsRefusedBeforeFiring)
{
    Aktiviert();
    struct Case {
        const char* feld;
        double wert;
        const char* grund;
    };
    const Case cases[] = {
        {"LV1_SC", 0.00015, "Ladungsverstärker 1 (Kanal 1): SC 0,00015 mit 4 Nachkommastellen nicht einstellbar"},
        {"LV1_SC", 0.00001, "Ladungsverstärker 1 (Kanal 1): SC 1E-5 mit 4 Nachkommastellen nicht einstellbar"},
        {"LV1_TS", 1.23456, "Ladungsverstärker 1 (Kanal 1): TS 1,23456 mit 4 Nachkommastellen nicht einstellbar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grund);
        Auftraege.Edit();
        Auftraege.FieldByName("LV1_SC").SetAsFloat(10);
        Auftraege.FieldByName("LV1_TS").SetAsFloat(1);
        Auftraege.FieldByName(c.feld).SetAsFloat(c.wert);
        Auftraege.Post();
        Sent("zg");
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
        Prompts().ExpectMessage(TPromptKind::ErrorMessage, c.grund);
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
        Screen->zuendenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_FALSE(Screen->PruefSchuss);
        EXPECT_EQ(Meldung(), std::string(c.grund) + " - keine Daten aufgenommen");
        EXPECT_EQ(Sent("zg").find('P'), std::string::npos) << "not fired";
    }
}

// The interval check reckons with the record the set-up takes, with the order's pretrigger (also
// before the first shot): the interval it leaves is the one recorded, the record covers the
// duration after the trigger, and where no interval can, or neither instrument records, the
// firing is refused before any device is touched.
TEST_F(PruefenBench, TheIntervalCheckReckonsWithTheRecordTheSetUpTakes)
{
    Aktiviert();
    const std::string note12 = "Dauer und Samplerate für Kanäle 12 passen nicht zueinander<br>Samplerate12 wurde geändert";
    // 250 ms after the trigger with the order's 10 %: 1 µs would take 300,000 samples.
    C<TZahlEdit>("TB12_ms")->SetWert(250);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, note12);
    Screen->zuendenBtnClick();
    Prompts().VerifyAndClear();
    EXPECT_EQ(Meldung(), "Samplerate geändert: Einstellungen prüfen, dann zünden");
    EXPECT_DOUBLE_EQ(C<TZahlEdit>("Sr12")->WertOder(0), 2);
    Feuern();
    ASSERT_TRUE(Screen->PruefSchuss);
    EXPECT_EQ(Form->Frequenz12, 500000) << "recorded at the interval shown";
    const TSchussKanal& p1 = Screen->PruefSchuss->Kanal(1);
    EXPECT_GE(p1.Zeit[static_cast<std::size_t>(p1.Anz - 1)], 250 - 0.002);
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
    Screen->AcceptSchuss();

    struct Case {
        const char* was;
        int pretrigger;
        double tb12, tb34;
        int triggerquelle;
        std::vector<std::string> hinweise;
        std::string grund;
    };
    const Case cases[] = {
        {"a duration no interval can record", 10, 1e9, 10, 0,
            {note12, "Aufzeichnung 12 nicht möglich: mehr als 262144 Samples bei 80000,000 µs"},
            "Aufzeichnung 12 nicht möglich: mehr als 262144 Samples bei 80000,000 µs"},
        {"a pretrigger that leaves less than the duration", 60, 10, 10, 0,
            {"Aufzeichnung 12 nicht möglich: Pretrigger 60 % lässt nach dem Trigger nur 8,800 von 10,000 ms"},
            "Aufzeichnung 12 nicht möglich: Pretrigger 60 % lässt nach dem Trigger nur 8,800 von 10,000 ms"},
        {"no duration", 10, 0, 0, 0, {KeineAufzeichnung}, KeineAufzeichnung},
        {"no duration 12 with a channel trigger", 10, 0, 10, 3, {KeineAufzeichnung}, KeineAufzeichnung},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.was);
        Auftraege.Edit();
        Auftraege.FieldByName("Pretrigger").SetAsInteger(c.pretrigger);
        Auftraege.FieldByName("Triggerquelle").SetAsInteger(c.triggerquelle);
        Auftraege.Post();
        Screen->AuftragWaehlen("DEMO-1");
        C<TZahlEdit>("TB12_ms")->SetWert(c.tb12);
        C<TZahlEdit>("TB34_ms")->SetWert(c.tb34);
        C<TZahlEdit>("Sr12")->SetWert(1);
        Sent("zg");
        Sent("lv1");
        if (c.hinweise.size() == 1)
            Prompts().ExpectMessage(TPromptKind::InfoMessage, c.hinweise.front());
        else
            Prompts().ExpectNote(c.hinweise[0] + "<BR>" + c.hinweise[1]);
        Screen->zuendenBtnClick();
        Prompts().VerifyAndClear();
        EXPECT_EQ(Meldung(), c.grund);
        EXPECT_EQ(Sent("zg"), "") << "nothing measured or fired";
        EXPECT_EQ(Sent("lv1"), "");
    }
}

// A trigger never reached, or a firing later than the trigger time-out of instrument 12: the
// instrument triggers itself, and that record, which never saw the firing, is not offered.
TEST_F(PruefenBench, ARecordWithoutTheFiringIsNotOfferedAsRecorded)
{
    Auftraege.Open();
    Auftraege.Edit();
    Auftraege.FieldByName("Triggerquelle").SetAsInteger(3); // LV 1 rising
    Auftraege.FieldByName("Triggerlevel").SetAsFloat(75); // within the channel's range, never reached
    Auftraege.Post();
    Aktiviert();
    Form->Recorder.TriggerTimeout12 = 0.2;
    for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung", "Keine Daten aufgenommen"})
        Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
    Screen->zuendenBtnClick();
    Prompts().VerifyAndClear();
    EXPECT_TRUE(Screen->Gezuendet);
    EXPECT_FALSE(Screen->PruefSchuss);
    EXPECT_FALSE(C<QPushButton>("uebernehmenBtn")->isEnabled());
    EXPECT_EQ(Meldung(), "Transientenrecorder: kein Trigger bis zum Trigger-Timeout 12 (0,2 s), Aufzeichnung verworfen - "
                         "keine Daten aufgenommen");
}

TEST_F(PruefenBench, CurrentRangeIsTheSmallestThatReachesTheFiringCurrent)
{
    for (const auto& [strom, bereich] : std::vector<std::pair<double, int>> {{500, 1}, {501, 2}, {800, 2}, {1000, 2}, {6000, 3}})
        EXPECT_EQ(StromBereich(strom, Form->Kalibrierung), bereich) << strom;
}

TEST_F(PruefenBench, EveryFiringFiresAlsoWhenTheClickComesWhileAReplyIsHandled)
{
    // The operator's clicks reach the screen whenever the application's messages run: also
    // while a reply of the ignition device or of an amplifier is being handled and logged
    // (debug mode). Each click here comes at such a moment, on one port or the other.
    Aktiviert();
    ASSERT_TRUE(vxlib::DebugMode);
    std::function<void()> klick;
    std::string klickPort; // the log prefix of the port whose next line lets it through
    const auto beimEmpfang = [&](std::function<void(const std::string&)>& onLog, const std::string& port) {
        onLog = [alt = onLog, port, &klick, &klickPort](const std::string& text) {
            if (klick && klickPort == port && text.rfind("<-", 0) == 0)
                QTimer::singleShot(0, std::exchange(klick, nullptr));
            alt(text);
        };
    };
    beimEmpfang(Form->TZGProtokoll::OnLog, "zg");
    beimEmpfang(Form->LV1.OnLog, "lv1");
    const auto klicken = [&](const std::string& port, std::function<void()> aktion) {
        bool fertig = false;
        klickPort = port;
        klick = [&fertig, aktion] {
            aktion();
            fertig = true;
        };
        ASSERT_TRUE(hwtest::SpinUntil([&] { return fertig; }, 30000)) << "the status poll brings replies";
    };

    for (int schuss = 1; schuss <= 12; ++schuss) {
        SCOPED_TRACE("shot " + std::to_string(schuss));
        const std::string port = schuss % 2 == 0 ? "zg" : "lv1";
        Sent("zg");
        ASSERT_NO_FATAL_FAILURE(klicken(port, [&] { Screen->RMessenBtnClick(); }));
        EXPECT_EQ(C<QLineEdit>("Rvor")->text(), "2,500 Ω");
        for (const char* text : {"Ladungsverstärker werden zurückgesetzt", "Pretrigger-Delay", "Zündung",
                 "Trigger<BR>Schussdaten werden eingelesen", "Daten aufgenommen"})
            Prompts().ExpectMessage(TPromptKind::InfoMessage, text);
        ASSERT_NO_FATAL_FAILURE(klicken(port, [&] { Screen->zuendenBtnClick(); }));
        Prompts().VerifyAndClear();
        EXPECT_TRUE(std::regex_search(Sent("zg"), std::regex("M;.*P[0-9,]+;Z;"))) << "pulse and fire command sent";
        ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
        EXPECT_TRUE(Screen->Gezuendet);
        Prompts().ExpectMessage(TPromptKind::InfoMessage, "Schussdaten gespeichert");
        Screen->AcceptSchuss();
    }
    EXPECT_EQ(Gespeichert.size(), 12u);
}

TEST_F(PruefenBench, OnlyTheDroppedDownOrderListHoldsTheStatusPoll)
{
    Aktiviert();
    Screen->show();
    auto* auswahl = C<QComboBox>("SelectAuftrag");
    auto* zuenden = C<QPushButton>("zuendenBtn");
    const auto poll = [&] {
        Sent("zg");
        Screen->TimerTimer();
        return Sent("zg");
    };
    // A click into the order field is no open list: the poll goes on, also after a shot
    // without data it enables the buttons again.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent klick(type, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(auswahl->lineEdit(), &klick);
    }
    EXPECT_FALSE(Screen->AuswahlOffen);
    Ok("fault zg code M E1 1");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Ladungsverstärker werden zurückgesetzt");
    Prompts().ExpectMessage(TPromptKind::ErrorMessage, "Kontaktfehler");
    Prompts().ExpectMessage(TPromptKind::InfoMessage, "Keine Daten aufgenommen");
    Screen->zuendenBtnClick();
    ASSERT_FALSE(Screen->PruefSchuss);
    EXPECT_EQ(poll(), "S;");
    EXPECT_TRUE(zuenden->isEnabled());
    EXPECT_TRUE(C<QPushButton>("RMessenBtn")->isEnabled());

    // While the list is dropped down the poll waits; closing it without a pick ends that and
    // keeps the order.
    auswahl->showPopup();
    EXPECT_TRUE(Screen->AuswahlOffen);
    EXPECT_EQ(poll(), "");
    auswahl->hidePopup();
    EXPECT_FALSE(Screen->AuswahlOffen);
    EXPECT_EQ(poll(), "S;");
    EXPECT_EQ(AktPakey, 7);
}


TEST_F(PruefenBench, ADeviceThatComesBackGetsTheOrdersSettingsAgain)
{
    Aktiviert();
    // The order's settings reach the amplifier; a report asked for before them may still come
    // in first, and the next poll asks again, as the screen's timer does.
    ASSERT_TRUE(hwtest::SpinUntil([&] {
        if (!Form->LV1.LVAbfrageOffen && Form->LV1.LVSCGemeldet != "10.000")
            Screen->TimerTimer();
        return Form->LV1.LVSCGemeldet == "10.000";
    })) << Form->LV1.LVSCGemeldet;
    // The bench is switched off and on: its devices start with their own settings (amplifier
    // scale 1, switches 0), and the amplifier's query of the moment stays unanswered.
    NeustartBench();
    Ok("noise 0");
    Screen->TimerTimer();
    EXPECT_EQ(C<QLineEdit>("Memozg")->text(), "no con");
    Screen->TimerTimer();
    Uhr.Vorspulen(60001);
    std::string zg, lv1;
    EXPECT_TRUE(hwtest::SpinUntil([&] {
        Screen->TimerTimer();
        zg += Sent("zg");
        lv1 += Sent("lv1");
        return Form->LV1.LVSCGemeldet == "10.000" && lv1.find("RO0") != std::string::npos;
    })) << lv1;
    EXPECT_NE(zg.find("S000001;S000000;"), std::string::npos) << "switches sent again: " << zg;
    EXPECT_NE(lv1.find("TC1:LP0:TS1.0000:SC10.0000\\r"), std::string::npos) << lv1;
    EXPECT_EQ(C<QLineEdit>("Memozg")->text(), "") << "the device answers again";
    EXPECT_TRUE(C<QPushButton>("zuendenBtn")->isEnabled());
    EXPECT_EQ(C<TZahlEdit>("SC1")->text().toStdString(), "10,000 bar/V");
}

// F0 and F2 are the device's word that the igniter fired: the shot is stored as fired, without a
// resistance after firing; F1 and F3 say it did not fire.
TEST_F(PruefenBench, AFaultCodeThatSaysFiredKeepsTheShotFired)
{
    Aktiviert();
    struct Case {
        const char* fault;
        const char* text;
        bool gezuendet;
    };
    const Case cases[] = {
        {"fault zg code Z F0 1", "gezündet und R gemessen", true},
        {"fault zg code Z F1 1", "Keine Zündung in vorgesehenem Zeitraum", false},
        {"fault zg code Z F3 1", "Keine Zündung und R nicht messbar", false},
        {"igniter after=open", "Gezündet und R nicht messbar", true}, // the bridge blew open
    };
    TAlleFragen alle;
    platform::TPromptServiceScope scope(alle);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        Ok(c.fault);
        Screen->zuendenBtnClick();
        ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
        EXPECT_EQ(Screen->Gezuendet, c.gezuendet);
        EXPECT_EQ(C<QLineEdit>("Rnach")->text().toStdString(), " ∞ ");
        EXPECT_EQ(C<QLineEdit>("Memozg")->text().toStdString(), c.text);
        Screen->AcceptSchuss();
        ASSERT_FALSE(Gespeichert.empty());
        EXPECT_EQ(Gespeichert.back().Gezuendet, c.gezuendet);
        EXPECT_TRUE(std::isinf(Gespeichert.back().RNachher)) << Gespeichert.back().RNachher;
        EXPECT_DOUBLE_EQ(Gespeichert.back().RVorher, 2.5);
    }
}

// The clicks reach the screen in the waits for the ignition device's replies. A firing, a
// second measurement, a store, another order or leaving the screen while "messen" waits, and a
// measurement or a second firing clicked while the firing waits, are refused: each operation
// keeps its own reply, and the shot that waits its order.
TEST_F(PruefenBench, OneOperationOfTheIgnitionDeviceAtATime)
{
    Aktiviert();
    Screen->TimerTimer();
    TAlleFragen alle;
    platform::TPromptServiceScope scope(alle);
    std::function<void()> klick;
    std::string klickBefehl; // the command whose sending lets the click in
    ASSERT_TRUE(vxlib::DebugMode);
    auto* pane = Form->findChild<QPlainTextEdit*>("memozg");
    ASSERT_NE(pane, nullptr);
    QObject::connect(pane, &QPlainTextEdit::textChanged, pane, [&, pane] {
        const QString letzte = pane->document()->lastBlock().text();
        if (klick && letzte.startsWith(QString::fromStdString("-> " + klickBefehl)))
            QTimer::singleShot(0, std::exchange(klick, nullptr));
    });
    struct Case {
        const char* befehl;
        int aktion; // 0 zünden, 1 messen, 2 übernehmen, 3 the order chosen again, 4 leaving the screen
    };
    const Case cases[] = {{"M;", 0}, {"M;", 1}, {"M;", 2}, {"M;", 3}, {"M;", 4}, {"Z;", 0}, {"Z;", 1}, {"P", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.befehl) + " " + std::to_string(c.aktion));
        const std::size_t gespeichert = Gespeichert.size();
        Screen->zuendenBtnClick(); // a shot waits: "messen" measures after firing
        ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
        Sent("zg");
        bool geklickt = false;
        klickBefehl = c.befehl;
        klick = [&] {
            geklickt = true;
            if (c.aktion == 0)
                Screen->zuendenBtnClick();
            else if (c.aktion == 1)
                Screen->RMessenBtnClick();
            else if (c.aktion == 2)
                Screen->AcceptSchuss();
            else if (c.aktion == 3)
                Screen->AuftragWaehlen("DEMO-1");
            else {
                EXPECT_TRUE(Screen->MussBleiben());
                EXPECT_EQ(alle.Texte.back(), MessungLaeuftText);
            }
        };
        if (klickBefehl == "M;")
            Screen->RMessenBtnClick();
        else
            Screen->zuendenBtnClick();
        ASSERT_TRUE(geklickt);
        const std::string gesendet = Sent("zg");
        const auto anzahl = [&](const std::string& befehl) {
            const std::regex muster(befehl);
            return std::distance(std::sregex_iterator(gesendet.begin(), gesendet.end(), muster), std::sregex_iterator());
        };
        EXPECT_EQ(anzahl("M;"), 1) << gesendet;
        EXPECT_EQ(anzahl("P[0-9]"), klickBefehl == "M;" ? 0 : 1) << gesendet;
        EXPECT_EQ(anzahl("S[0-9]"), 0) << gesendet; // no order's switch settings amid the reply
        EXPECT_EQ(Gespeichert.size(), gespeichert);
        ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
        if (klickBefehl != "M;") {
            EXPECT_TRUE(Screen->Gezuendet);
        }
        EXPECT_DOUBLE_EQ(Screen->RNachher, 2.5);
        Screen->AcceptSchuss();
        ASSERT_EQ(Gespeichert.size(), gespeichert + 1);
        EXPECT_DOUBLE_EQ(Gespeichert.back().RNachher, 2.5);
        EXPECT_DOUBLE_EQ(Gespeichert.back().RVorher, 2.5);
    }
}

// Instrument 12 records nothing (duration 0) while amplifier 1 is on: the shot has no pressure
// curve, not an active channel without samples.
TEST_F(PruefenBench, AChannelOfAnInstrumentThatRecordsNothingIsNotActive)
{
    Aktiviert();
    Auftraege.Edit();
    Auftraege.FieldByName("Aufzeichnungsdauer_12").SetAsFloat(0);
    Auftraege.Post();
    Screen->AuftragWaehlen("DEMO-1");
    TAlleFragen alle;
    platform::TPromptServiceScope scope(alle);
    Screen->zuendenBtnClick();
    ASSERT_TRUE(Screen->PruefSchuss) << Meldung();
    const TSchussKanal& p1 = Screen->PruefSchuss->Kanal(1);
    EXPECT_FALSE(p1.Aktiv);
    EXPECT_EQ(p1.Anz, 0);
    EXPECT_EQ(p1.Label, "");
    EXPECT_TRUE(Screen->PruefSchuss->Kanal(4).Aktiv);
    EXPECT_GT(Screen->PruefSchuss->Kanal(4).Anz, 0);
}

// An order's current, pulse duration or slope that the screen's field does not take is shown as
// it stands and refused before any device command, naming the value and what the field takes;
// the values fired are those shown, and the shot keeps them.
TEST_F(PruefenBench, OrderDeviceValuesTheScreenDoesNotTakeAreRefusedBeforeAnyDeviceCommand)
{
    Aktiviert();
    const auto auftrag = [this](const char* feld, double wert) {
        Auftraege.Edit();
        for (const auto& [f, v] : {std::pair {"Zuendstrom", 1000.0}, {"Impulsdauer", 2.0}, {"ZuendRampe", 1.0},
                 {"FTestRampe", 0.0}})
            Auftraege.FieldByName(f).SetAsFloat(v);
        Auftraege.FieldByName(feld).SetAsFloat(wert);
        Auftraege.Post();
        Screen->AuftragWaehlen("DEMO-1");
        Sent("zg");
        Sent("lv1");
    };
    struct Case {
        const char* feld;
        double wert;
        const char* grund;
    };
    const Case cases[] = {
        {"Zuendstrom", 30, "Zündstrom nicht erlaubt: 30 mA, erlaubt 50 bis 5000 mA"},
        {"Zuendstrom", 6000, "Zündstrom nicht erlaubt: 6000 mA, erlaubt 50 bis 5000 mA"},
        {"Impulsdauer", 20, "Impulsdauer nicht erlaubt: 20,000 ms, erlaubt 0,000 bis 13,000 ms"},
        {"ZuendRampe", 20, "Zünden Steilheit nicht erlaubt: 20,00 A/µs, erlaubt 0,01 bis 10,00 A/µs"},
        {"ZuendRampe", 0, "Zünden Steilheit nicht erlaubt: 0,00 A/µs, erlaubt 0,01 bis 10,00 A/µs"},
        {"FTestRampe", 8, "FuTest Steilheit nicht erlaubt: 8,0 A/s, erlaubt 0,0 bis 5,0 A/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grund);
        auftrag(c.feld, c.wert);
        FeuernAbgelehnt(c.grund);
        EXPECT_FALSE(C<QPushButton>("uebernehmenBtn")->isEnabled());
    }
    EXPECT_TRUE(Gespeichert.empty());

    // At the fields' limits the shot is fired and keeps what was fired.
    auftrag("Zuendstrom", 50);
    Auftraege.Edit();
    Auftraege.FieldByName("ZuendRampe").SetAsFloat(10);
    Auftraege.FieldByName("FTestRampe").SetAsFloat(5);
    Auftraege.Post();
    Screen->AuftragWaehlen("DEMO-1");
    Sent("zg");
    Feuern();
    EXPECT_NE(Sent("zg").find("P50,"), std::string::npos);
    ASSERT_TRUE(Screen->PruefSchuss);
    EXPECT_EQ(Screen->PruefSchuss->Zuendstrom, 50);
    EXPECT_EQ(Screen->PruefSchuss->ZuendRampe, 10);
    EXPECT_EQ(Screen->PruefSchuss->FTestRampe, 5);
}

// An order's pick naming no entry of the screen's pick, a record duration its field does not
// take, a negative pretrigger, or a value the field shows rounded to 0: the order stays chosen, no
// switch command is built from a bad pick, and firing is refused before any device command,
// naming the value.
TEST_F(PruefenBench, OrderDurationsAndPicksTheScreenDoesNotTakeAreRefusedBeforeAnyDeviceCommand)
{
    Screen->Anzeigen();
    const std::regex schalter("S\\d{6};");
    struct Case {
        const char* feld;
        std::optional<double> wert; // none: NULL
        const char* grund;
        bool schalter; // a switch pick: said at the activation, which sends no switches
    };
    const Case cases[] = {
        {"Aufzeichnungsdauer_12", -5, "Aufzeichnungsdauer 12 nicht erlaubt: -5,000 ms, erlaubt ab 0,000 ms", false},
        {"Aufzeichnungsdauer_34", -0.5, "Aufzeichnungsdauer 34 nicht erlaubt: -0,500 ms, erlaubt ab 0,000 ms", false},
        {"Pretrigger", -30, "Pretrigger nicht erlaubt: -30 %, erlaubt ab 0 %", false},
        {"MBZuendspannung", std::nullopt, "Messbereich Zündspannung fehlt, erlaubt 1 bis 5", false},
        {"MBZuendspannung", 7, "Messbereich Zündspannung nicht erlaubt: 7, erlaubt 1 bis 5", false},
        {"MBZuendspannung", 0, "Messbereich Zündspannung nicht erlaubt: 0, erlaubt 1 bis 5", false},
        {"Triggerquelle", 9, "Triggerquelle nicht erlaubt: 9, erlaubt 0 bis 6", true},
        {"Triggerquelle", -1, "Triggerquelle nicht erlaubt: -1, erlaubt 0 bis 6", true},
        {"Kanal_1", 2, "Quelle Kanal 1 nicht erlaubt: 2, erlaubt 0 bis 1", true},
        {"Kanal_4", 5, "Quelle Kanal 4 nicht erlaubt: 5, erlaubt 0 bis 1", true},
        {"Impulsdauer", 0.0004, "Impulsdauer nicht erlaubt: 0,0004 ms, erlaubt höchstens 3 Nachkommastellen", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grund);
        Auftraege.Edit();
        for (const auto& [f, v] : SchussAuftragFelder())
            Auftraege.FieldByName(f).SetAsString(v);
        if (c.wert)
            Auftraege.FieldByName(c.feld).SetAsFloat(*c.wert);
        else
            Auftraege.FieldByName(c.feld).Clear();
        Auftraege.Post();
        Sent("zg");
        if (c.schalter)
            Prompts().ExpectMessage(TPromptKind::InfoMessage, c.grund);
        Screen->AuftragWaehlen("DEMO-1");
        Prompts().VerifyAndClear();
        EXPECT_EQ(AktPakey, 7) << "the order stays chosen";
        EXPECT_EQ(std::regex_search(Sent("zg"), schalter), !c.schalter);
        EXPECT_EQ(Meldung(), c.schalter ? c.grund : "");
        Sent("lv1");
        FeuernAbgelehnt(c.grund);
    }

    // A duration on the screen that is no number.
    Auftraege.Edit();
    for (const auto& [f, v] : SchussAuftragFelder())
        Auftraege.FieldByName(f).SetAsString(v);
    Auftraege.Post();
    Screen->AuftragWaehlen("DEMO-1");
    C<TZahlEdit>("TB34_ms")->setText("zehn");
    Sent("zg");
    Sent("lv1");
    FeuernAbgelehnt("Aufzeichnungsdauer 34 fehlt, erlaubt ab 0,000 ms");
    EXPECT_TRUE(Gespeichert.empty());
}
