// The device form without devices: its settings, its log panes and its calibration table.
#include "app/core/uFoHardware.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/core/uTransientenrecorder.h"
#include "lib/VXLIB_INI.h"
#include "tests/lib/StartupFixture.h"

using namespace prv;

namespace {

// Fixture for one form per test: Erstelle writes the settings before Start, and only after a
// successful Start builds the form. TearDown releases the form before the base teardown and clears
// the debug mode, which the first test turns on through the check box.
class FoHardwareForm : public libtest::TStartupTest {
protected:
    void TearDown() override
    {
        Form.reset();
        vxlib::DebugMode = false;
        libtest::TStartupTest::TearDown();
    }
    void Erstelle(const std::string& settings)
    {
        WriteSettings(settings);
        ASSERT_TRUE(Start());
        Form = std::make_unique<TFoHardware>();
    }
    // An empty QTextDocument still holds one block, so the isEmpty check is what makes a cleared
    // pane count as 0 lines and not 1.
    int Zeilen(QPlainTextEdit* pane) const { return pane->document()->isEmpty() ? 0 : pane->document()->blockCount(); }

    std::unique_ptr<TFoHardware> Form;
};

} // namespace

// Each pane is filled with five lines more than its limit and then given one line. With limit 25:
// lines "0" to "29" plus "neu" make 31, the pane keeps 26, so "0" to "4" drop and "5" comes first.
// memo4 works the same way with 45 lines and a limit of 40.
TEST_F(FoHardwareForm, PanesKeepTheirLastLinesAndOnlyInDebugMode)
{
    Erstelle("[Programm]\nDebugModus=1\n");
    // Constructing the form sets the global FoHardware to it.
    EXPECT_EQ(FoHardware, Form.get());
    EXPECT_EQ(Form->objectName(), "FoHardware");
    EXPECT_EQ(Form->windowTitle(), "Hardware-Interface");
    struct Case {
        int device;
        QPlainTextEdit* pane;
        int grenze;
    };
    const Case cases[] = {
        {1, Form->findChild<QPlainTextEdit*>("memoLV1"), 25},
        {3, Form->findChild<QPlainTextEdit*>("memozg"), 25},
        {4, Form->findChild<QPlainTextEdit*>("memo4"), 40},
    };
    for (const Case& c : cases) {
        QStringList zeilen;
        for (int i = 0; i < c.grenze + 5; ++i)
            zeilen << QString::number(i);
        c.pane->setPlainText(zeilen.join('\n'));
        // DebugModus=1 in the settings turns the debug mode on, so logging a line also shows the
        // form, as checked after the loop.
        Form->LogLine(c.device, "neu");
        EXPECT_EQ(Zeilen(c.pane), c.grenze + 1);
        EXPECT_EQ(c.pane->document()->firstBlock().text(), QString::number(5));
        EXPECT_EQ(c.pane->document()->lastBlock().text(), "neu");
    }
    EXPECT_TRUE(Form->isVisible());

    // An unchecked pane is trimmed but takes no line.
    Form->findChild<QCheckBox*>("m2")->setChecked(false);
    Form->LogLine(2, "a");
    EXPECT_EQ(Zeilen(Form->findChild<QPlainTextEdit*>("memoLV2")), 0);

    // Debug mode off: the form hides and the panes stay as they are.
    vxlib::DebugMode = false;
    // The text is taken before logging so the comparison below shows that the pane was left
    // untouched.
    const QString vorher = Form->findChild<QPlainTextEdit*>("memozg")->toPlainText();
    Form->LogLine(3, "still");
    EXPECT_FALSE(Form->isVisible());
    EXPECT_EQ(Form->findChild<QPlainTextEdit*>("memozg")->toPlainText(), vorher);

    // The check box follows the debug mode when the form shows, and switches it.
    Form->show();
    // The form was shown with the debug mode off, so the box is unchecked, and clicking it turns
    // the mode on.
    EXPECT_FALSE(Form->findChild<QCheckBox*>("chDebugmodus")->isChecked());
    Form->findChild<QCheckBox*>("chDebugmodus")->click();
    EXPECT_TRUE(vxlib::DebugMode);
}

TEST_F(FoHardwareForm, SettingsAreReadWithTheirDefaultsWrittenBack)
{
    // The file gives only some keys. Everything else tested below comes from the form's defaults.
    Erstelle("[Fehlercodes]\nE1=Kein Kontakt\n[LV2Com]\nNoConTimeout=5000\naktivieren=0\nPort=/dev/null/x\n"
             "[Transientenrecorder]\nAnzWertefuerNull1=-5\nAnzWertefuerNull2=300000\nCouplingV=2\n"
             "[Transient.Spannung.MB03]\nTitle=Ein Titel von mehr als zwanzig Zeichen\n");
    // E1 is read from the file, E3 keeps its default text, and F9 has neither, so its text is its
    // own code.
    EXPECT_EQ(Form->Fehlertexte.E[1], "Kein Kontakt");
    EXPECT_EQ(Form->Fehlertexte.E[3], "Sicherheitsschleife unterbrochen");
    EXPECT_EQ(Form->Fehlertexte.F[9], "F9");
    EXPECT_EQ(Form->LV2Port.NoConTimeout, 5000);
    EXPECT_FALSE(Form->LV2Port.aktivieren);
    EXPECT_EQ(Form->LV2Com.Port(), "/dev/null/x");
    EXPECT_EQ(Form->LV1Com.Port(), "COM3");
    EXPECT_EQ(Form->ZGCom.Port(), "COM1");
    EXPECT_EQ(Form->ZGCom.BaudRate(), vxlib::br57600);
    EXPECT_EQ(Form->LV1Port.NoConTimeout, 60000);
    // Both -5 and 300000 come back as 10, so values outside the accepted range fall back to the
    // same default on either side.
    EXPECT_EQ(Form->Recorder.AnzWertefuerNull1, 10);
    EXPECT_EQ(Form->Recorder.AnzWertefuerNull2, 10);
    EXPECT_EQ(Form->Recorder.Coupling[2], 2);
    EXPECT_EQ(Form->Recorder.TriggerTimeout34, -1.0);
    EXPECT_EQ(Form->MaxSekundenbisZuendung, 20);
    EXPECT_EQ(Form->Paramdelay, 700);

    struct Case {
        const char* sektion;
        const char* title;
        double maxvalue;
        double skalaMax;
        const char* einheit;
        double adcSense;
    };
    const Case cases[] = {
        {"Transient.E", "Energie", 10, 10, "mJ", 0},
        {"Transient.R", "Widerstand", 1000, 1000, "Ohm", 0},
        {"Transient.P1", "Druck", 10, 100, "mbar", 8},
        {"transient.strom.mb03", "Zündstrom", 5000, 5000, "mA", 8},
        {"Transient.Spannung.MB03", "Ein Titel von mehr a", 4, 4, "V", 4},
        {"Transient.Spannung.MB05", "Zündspannung B5", 0.8, 1, "V", 0.8},
        {"Transient.Ext4_MB03", "", 0, 0, "", 0.8},
    };
    for (const Case& c : cases) {
        // The lower-case "transient.strom.mb03" finds its entry, so the lookup ignores case. The
        // MB03 title is cut to its first 20 characters.
        const TMesskanal& k = Form->Kalibrierung.Eintrag(c.sektion);
        SCOPED_TRACE(c.sektion);
        EXPECT_EQ(k.Title, c.title);
        EXPECT_DOUBLE_EQ(k.Maxvalue, c.maxvalue);
        EXPECT_DOUBLE_EQ(k.SkalaMax, c.skalaMax);
        EXPECT_EQ(k.Einheit, c.einheit);
        EXPECT_DOUBLE_EQ(k.ADCSense, c.adcSense);
        EXPECT_DOUBLE_EQ(k.ADCGain, 1);
        EXPECT_FALSE(k.Aktiv);
    }
    // A section that the table does not hold throws, and there is no empty entry to fall back on.
    EXPECT_THROW(Form->Kalibrierung.Eintrag("Transient.Strom.MB04"), platform::Exception);

    // The settings file now lists what was read, the defaults included.
    const std::string datei = ReadSettings();
    // The upper-case "[TRANSIENT.EXT2_MB01]" is a section that was not in the file. It shows that
    // entries left at their defaults are written back as well.
    for (const char* zeile : {"NoConTimeout=60000", "aktivieren=", "E0=unbekannter Fehler", "MaxSekundenbisZündung=20",
             "ZeitOffsetTiefpass=", "[TRANSIENT.EXT2_MB01]", "Bibliothek=libinstrument.so", "BaudRate=57600"})
        EXPECT_NE(datei.find(zeile), std::string::npos) << zeile;
}

// Entries that cannot scale their samples are named for the start to refuse: a range of 0 or
// below (a negative one inverts every sample, which a positive channel clamps to 0) and values
// that scale a sample beyond single precision (every sample of a shot infinite), finite as
// they are as doubles.
TEST_F(FoHardwareForm, CalibrationsThatCannotScaleTheirSamplesAreNamed)
{
    // The zero runs give a gain of 1e38, an offset of 4e38 and a gain of 1e37 on Ext1_MB00. Only
    // the last of these stays within range.
    Erstelle("[Transient.P1]\nADCSense=-8\n[Transient.Strom.MB02]\nADCGain=1" + std::string(38, '0')
        + "\n[Transient.Spannung.MB01]\nADCOffset=4" + std::string(38, '0') + "\n[Transient.Ext3_MB02]\nADCSense=0\n"
        + "[Transient.Ext1_MB00]\nADCGain=1" + std::string(37, '0') + "\n");
    std::vector<std::string> sektionen;
    // Each error begins with its section name up to the first ':'. The expected list below also
    // fixes the order in which the errors are reported.
    for (const std::string& fehler : Form->Kalibrierung.Fehler())
        sektionen.push_back(fehler.substr(0, fehler.find(':')));
    EXPECT_EQ(sektionen, (std::vector<std::string> {"Transient.P1", "Transient.Strom.MB02", "Transient.Spannung.MB01",
                             "Transient.Ext3_MB02"}))
        << "1e37 on an external input holds a sample of 2 x 8 V";
    // rfind(prefix, 0) == 0 is a starts-with test. It picks the reason each section must name: no
    // range for P1, no finite scaling for Ext3, and overflow for the rest.
    for (const std::string& fehler : Form->Kalibrierung.Fehler())
        EXPECT_NE(fehler.find(fehler.rfind("Transient.P1", 0) == 0 ? "kein Messbereich"
                      : fehler.rfind("Transient.Ext3", 0) == 0      ? "keine endliche Skalierung"
                                                                    : "über dem Zahlenbereich der Kurven"),
            std::string::npos)
            << fehler;

    // A full scale of the order makes a channel that overflows as well.
    TMesskanal k = Form->Kalibrierung.Eintrag("Transient.P2");
    // SkalierFehler returns an empty string for an entry it accepts.
    EXPECT_EQ(SkalierFehler(k), "");
    k.Maxvalue = 3e38; // 8 V of a 16 V span scale to 6e38
    EXPECT_NE(SkalierFehler(k), "");
    k.Maxvalue = 1e37;
    EXPECT_EQ(SkalierFehler(k), "");
}

TEST(Transientenrecorder, StatusTexts)
{
    // Known library codes map to texts, and every other code, 0 included, maps to an empty string.
    EXPECT_EQ(LibStatusTextOf(-10), "There is no device with the requested serial number.");
    EXPECT_EQ(LibStatusTextOf(1).rfind("One of the parameters", 0), 0u);
    EXPECT_EQ(LibStatusTextOf(-15), "The requested I2C operation generated \"No acknowledge\".");
    EXPECT_EQ(LibStatusTextOf(-31), "A measurement is already running.");
    for (int code : {0, -27, -28, -30, -32, 3})
        EXPECT_EQ(LibStatusTextOf(code), "") << code;
}
