#include "lib/vxlib_fr4.h"

#include "lib/VXLIB_INI.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "support/ScriptedPrompts.h"
#include "tests/lib/StartupFixture.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/platform/report/ReportFixture.h"
#include "tests/platform/ui/GuiDriver.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/Chart.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vxlib;
using testsupport::Prompts;

namespace {

const char* const OrderReport = R"(<?xml version="1.0" encoding="UTF-8"?>
<PrvReport version="1">
  <Page>
    <Band type="PageHeader" height="30">
      <Text left="0" top="0" width="190" height="8" size="14" bold="true">Prüfaufträge</Text>
      <Text left="0" top="8" width="190" height="5">Daten: [PATH.Datapath]</Text>
      <Text left="0" top="13" width="190" height="5">Prüfer: [USER.Name]</Text>
      <Text left="0" top="18" width="190" height="5">Debug: [PROGRAMM.DebugModus], ohne Punkt: [PRV450.Einzeln]</Text>
      <Picture left="150" top="0" width="40" height="20" chart="ChartKurven"/>
    </Band>
    <Band type="MasterData" dataset="Auftraege" height="7">
      <Text left="0" top="0" width="120" height="6">[Auftraege."NR"] [Auftraege."NAME"]</Text>
    </Band>
    <Band type="PageFooter" height="6"><Text left="0" top="0" width="190" height="5">Seite [Page]</Text></Band>
  </Page>
</PrvReport>
)";

class Fr4Test : public libtest::TStartupTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Start());
        platform::ForceDirectories(ReportsPath);
        // The name on disk differs in case from the one the program asks for.
        platform::SaveFileBytes(ReportsPath + "/prv_pa.FR3", OrderReport);
        // A quote and brackets in a user name stay text.
        SetVariable("USER.Name", platform::Variant("O'Brien' + [PATH.Datapath] + '"), false, 0);
        SetVariable("Einzeln", platform::Variant(42), false, 0);
        FChart.setObjectName("ChartKurven");
        FChart.resize(80, 40);
        FChart.setStyleSheet("background: red");
    }

    void TearDown() override
    {
        delete Fr4;
        libtest::TStartupTest::TearDown();
    }

    // Prints the template into a PDF file through the current printer and returns its text.
    std::string PrintToPdf(const std::string& name, const std::string& pages = "1-")
    {
        const std::string pdf = Root() + "/gedruckt.pdf";
        platform::DeleteFile(pdf);
        CreateFr4().Printer().setOutputFormat(QPrinter::PdfFormat);
        Fr4->Printer().setOutputFileName(QString::fromStdString(pdf));
        if (!ReportPrint(name, pages, -1, false))
            return "(not printed)";
        return reporttest::PdfText(pdf);
    }

    // Closes the modal window that the next operation opens, and tells its object name.
    void CloseNextModal(std::string& objectName)
    {
        QTimer::singleShot(0, [&objectName] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                objectName = modal->objectName().toStdString();
                modal->close();
            }
        });
    }

    reporttest::TOrders FOrders;
    QWidget FChart;
};

// The template sees a data module's table by its name and the settings variables by theirs.
TEST_F(Fr4Test, PrintsDatasetsAndSettingsVariables)
{
    TReportDataSetLink orders(FOrders.Orders);
    FOrders.Orders.Close();
    const std::string text = PrintToPdf("$Reportspath\\PRV_PA");
    const std::vector<std::string> lines = { "Prüfaufträge", "Daten: " + DataPath,
        "Prüfer: O'Brien' + [PATH.Datapath] + '", "Debug: False, ohne Punkt: 42", "1 Auftrag 1", "3 Auftrag 3",
        "Seite 1" };
    for (const std::string& line : lines)
        EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
    EXPECT_FALSE(FOrders.Orders.Active());
    EXPECT_EQ(Fr4->SettingsFileName(), ConfigPath + "/frxrep.ini");

    // The chart's picture as it looks when the report is prepared.
    platform::TPreparedReport prepared;
    ASSERT_TRUE(Fr4->Prepare(prepared));
    const QImage& picture = prepared.Pages.at(0).Items.at(4).Image;
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(Qt::red));

    // Printer 0 shows the preview instead; its page set-up prepares the template anew, with the
    // same datasets, on the paper chosen.
    bool shown = false;
    uitest::WhenModal([&shown](QWidget* modal) {
        auto* preview = qobject_cast<platform::TReportPreview*>(modal);
        ASSERT_NE(preview, nullptr);
        shown = true;
        EXPECT_EQ(preview->Paper(), platform::TReportPaper());
        preview->SetPaper({297, 210, 20, 10, 10, 10});
        EXPECT_EQ(preview->Report().Pages.at(0).Width, 297);
        EXPECT_NE(reporttest::SheetText(preview->Report().Pages.at(0)).find("3 Auftrag 3"), std::string::npos);
        preview->close();
    });
    EXPECT_TRUE(ReportPrint("$Reportspath\\PRV_PA.pdf", "1-", 0, false));
    EXPECT_TRUE(shown);
    Prompts().ExpectMessageBox("Diesen Drucker gibt es nicht: 5000", platform::mrOk);
    EXPECT_FALSE(ReportPrint("$Reportspath\\PRV_PA", "1-", 5000, false));
    Prompts().ExpectMessageBox("Ungültige Seitenauswahl: 1-x", platform::mrOk);
    EXPECT_FALSE(ReportPrint("$Reportspath\\PRV_PA", "1-x", -1, false));
}

// The height in points that the bottom axis's tick labels print at, in the picture of a chart
// filling a box `widthMm` wide: the ink below the axis line (the lowest row dark along a third of
// the picture or more), right of the axis' first tenth (clear of the left axis' labels), taken
// as digits, which stand about 0.73 of their font's size high.
double PrintedTickPoints(const QImage& picture, double widthMm)
{
    auto dark = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 128; };
    int axisRow = -1, from = 0, to = 0;
    for (int y = picture.height() - 1; y >= 0 && axisRow < 0; --y) {
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            run = dark(x, y) ? run + 1 : 0;
            if (run > picture.width() / 3) {
                axisRow = y;
                from = x - run + 1;
                while (x + 1 < picture.width() && dark(x + 1, y))
                    ++x;
                to = x;
                break;
            }
        }
    }
    int first = -1, last = -1;
    for (int y = axisRow + 1; axisRow >= 0 && y < picture.height(); ++y)
        for (int x = from + (to - from) / 10; x <= to; ++x)
            if (dark(x, y)) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
    if (first < 0)
        return 0;
    const double mm = (last - first + 1) * widthMm / picture.width();
    return mm * 72 / 25.4 / 0.73;
}

// A curve chart prints at the size of its box, small as it may be on the screen, with its axis
// texts at 8 points at least: at the points of its font, or larger where that is smaller.
TEST_F(Fr4Test, ChartPicturesPrintReadableAxisTexts)
{
    platform::SaveFileBytes(ReportsPath + "/PRV_Kurve.fr3",
        "<PrvReport version=\"1\"><Page><Band type=\"Title\" height=\"90\">"
        "<Picture left=\"0\" top=\"0\" width=\"190\" height=\"89\" chart=\"ChDruck\"/></Band></Page></PrvReport>");
    platform::TCurveChart chart;
    chart.setObjectName("ChDruck");
    chart.resize(320, 150);
    std::vector<double> x, y;
    for (int i = 0; i <= 100; ++i) {
        x.push_back(i / 10.0);
        y.push_back(i);
    }
    chart.AddSeries("Druck", Qt::red).SetData(x, y);
    for (double fontPoints : {12.0, 5.0}) {
        SCOPED_TRACE(fontPoints);
        QFont font = chart.xAxis->tickLabelFont();
        font.setPointSizeF(fontPoints);
        for (QCPAxis* axis : chart.axisRect()->axes())
            axis->setTickLabelFont(font);
        TFr4& fr4 = CreateFr4();
        fr4.PrepareRun();
        ASSERT_TRUE(fr4.LoadTemplate(ReportsPath + "/PRV_Kurve.fr3"));
        platform::TPreparedReport prepared;
        ASSERT_TRUE(fr4.Prepare(prepared));
        const QImage& picture = prepared.Pages.at(0).Items.at(0).Image;
        EXPECT_NEAR(picture.width() / (190 / 25.4), 300, 3) << "dots per inch on paper";
        EXPECT_NEAR(picture.height() / (89 / 25.4), 300, 3);
        EXPECT_NEAR(PrintedTickPoints(picture, 190), std::max(fontPoints, 8.0), 1);
    }
}

// Datasets of forms come first; of two with one name the first counts; a dataset that goes
// away is no longer offered.
TEST_F(Fr4Test, BindsFormDatasetsBeforeDataModules)
{
    dbtest::TMemDataSet other;
    other.SetName("AUFTRAEGE");
    dbtest::MakeNumberedTable(other, 1);
    TReportDataSetLink module(FOrders.Orders, TReportOwnerKind::DataModule);
    {
        TReportDataSetLink form(other, TReportOwnerKind::Form);
        TFr4& fr4 = CreateFr4();
        fr4.BindDatasets();
        ASSERT_EQ(fr4.Data().DataSets.size(), 1u);
        EXPECT_EQ(fr4.Data().DataSets[0].DataSet, &other);
    }
    Fr4->BindDatasets();
    ASSERT_EQ(Fr4->Data().DataSets.size(), 1u);
    EXPECT_EQ(Fr4->Data().DataSets[0].DataSet, &FOrders.Orders);

    // A data module's components are offered by the names they have at the run, unnamed ones
    // not at all, and only while the module lives.
    {
        TReportDataModule dataModule;
        dbtest::TMemDataSet unnamed;
        dataModule.AddComponent(other);
        dataModule.AddComponent(unnamed);
        other.SetName("Werte");
        Fr4->BindDatasets();
        ASSERT_EQ(Fr4->Data().DataSets.size(), 2u);
        EXPECT_EQ(Fr4->Data().FindDataSet("WERTE"), &other);
    }
    Fr4->BindDatasets();
    EXPECT_EQ(Fr4->Data().FindDataSet("Werte"), nullptr);
}

TEST_F(Fr4Test, MissingAndDamagedTemplates)
{
    // Missing: false, without a word; designing asks first.
    EXPECT_FALSE(ReportPreview("$Reportspath\\PRV_PP"));
    EXPECT_FALSE(ReportDesign("$Reportspath\\PRV_PP", false));
    Prompts().ExpectQuestion("Report " + ReportsPath + "/PRV_PP.fr3 existiert nicht.<BR>Anlegen ?", false);
    EXPECT_FALSE(ReportDesign("$Reportspath\\PRV_PP", true));

    // A folder of the template's name is no missing template: nothing is offered to be made there.
    ASSERT_TRUE(platform::ForceDirectories(ReportsPath + "/PRV_ORDNER.fr3"));
    EXPECT_FALSE(ReportPreview("$Reportspath\\PRV_ORDNER"));
    const std::string noFile = "Die Berichtsvorlage ist keine Datei:<BR>" + ReportsPath + "/PRV_ORDNER.fr3";
    Prompts().ExpectMessageBox(noFile, platform::mrOk);
    EXPECT_FALSE(ReportDesign("$Reportspath\\prv_ordner", true));
    Prompts().ExpectMessageBox(noFile, platform::mrOk);
    EXPECT_FALSE(ReportDesignNew(ReportsPath + "/PRV_ORDNER.fr3"));
    EXPECT_TRUE(platform::DirectoryExists(ReportsPath + "/PRV_ORDNER.fr3"));

    // Damaged, or of another kind: refused with the reason, the file left alone.
    const std::string damaged = ReportsPath + "/PRV_KAPUTT.fr3";
    const std::string foreign = "<?xml version=\"1.0\"?><Report><Page/></Report>";
    platform::SaveFileBytes(damaged, foreign);
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "keine Berichtsvorlage dieses Programms", platform::mrOk);
    EXPECT_FALSE(ReportPreview(damaged));
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "Die Berichtsvorlage lässt sich nicht lesen", platform::mrOk);
    EXPECT_EQ(PrintToPdf(damaged), "(not printed)");
    EXPECT_EQ(platform::LoadFileBytes(damaged), foreign);

    // A template that reads but names what is not there.
    platform::SaveFileBytes(damaged, std::string(OrderReport).replace(std::string(OrderReport).find("[USER.Name]"), 11,
                                                                      "[USER.Fehlt]"));
    Prompts().ExpectContaining(
        platform::TPromptKind::MessageBox, "Unbekannte Variable oder Datenmenge: USER.Fehlt", platform::mrOk);
    EXPECT_FALSE(ReportPreview(damaged));
}

// The editor opens on the template (also on one that does not read, to mend it), and a new
// template starts from the last one previewed.
TEST_F(Fr4Test, DesignsExistingAndNewTemplates)
{
    TReportDataSetLink orders(FOrders.Orders);
    std::string shown;
    CloseNextModal(shown);
    EXPECT_TRUE(ReportDesign("$Reportspath\\prv_pa", false));
    EXPECT_EQ(shown, "ReportDesigner");
    EXPECT_TRUE(platform::FileExists(ConfigPath + "/frxrep.ini"));
    EXPECT_TRUE(Fr4->Report().Pages.at(0).Bands.empty()); // cleared after designing

    const std::string broken = ReportsPath + "/PRV_KAPUTT.fr3";
    platform::SaveFileBytes(broken, "<PrvReport version=\"1\"><Page>");
    shown.clear();
    CloseNextModal(shown);
    EXPECT_TRUE(ReportDesign(broken, false));
    EXPECT_EQ(shown, "ReportDesigner");
    platform::SaveFileBytes(broken, std::string("\xFF\xFE<\0P\0", 6));
    Prompts().ExpectContaining(platform::TPromptKind::MessageBox, "keine Textdatei", platform::mrOk);
    EXPECT_FALSE(ReportDesign(broken, false));

    // Creating a missing one: the editor starts from the template of the last preview.
    CloseNextModal(shown);
    ASSERT_TRUE(ReportPreview("$Reportspath\\PRV_PA"));
    EXPECT_EQ(Fr4->Report().Pages.at(0).Bands.size(), 3u);
    Prompts().ExpectQuestion("Report " + ReportsPath + "/NEU.fr3 existiert nicht.<BR>Anlegen ?", true);
    shown.clear();
    CloseNextModal(shown);
    EXPECT_TRUE(ReportDesign("$Reportspath\\Neu", true));
    EXPECT_EQ(shown, "ReportDesigner");
    EXPECT_FALSE(platform::FileExists(ReportsPath + "/NEU.fr3")); // closed without saving
}

} // namespace
