/*
 * Covers prepared reports after the engine: PDF export read back through pdftotext and pdfinfo, a
 * sheet rendered to an image, page ranges and printing, the modal preview, its page set-up, and
 * the template editor. PrepareOrders runs the two-page OrderList template over TOrders, optionally
 * on other paper. OrdersRepaper hands that same preparation to a preview, so a page set-up chosen
 * there can prepare the report anew. Dialogs are driven by handlers queued before the call that
 * opens them (QTimer, uitest::WhenModal, Prompts expectations), because that call blocks until the
 * dialog closes.
 */
#include "platform/report/ReportOutput.h"

#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPageSetup.h"
#include "platform/report/ReportPreview.h"
#include "platform/rtl/Streams.h"
#include "platform/sys/FileSystem.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"
#include "tests/platform/report/ReportFixture.h"
#include "tests/platform/ui/GuiDriver.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QPrintPreviewWidget>
#include <QScopeGuard>
#include <QToolButton>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

using namespace platform;
using reporttest::PdfText;
using reporttest::TOrders;
using testsupport::Prompts;

namespace {

// The first page lists each order in a framed row with its values below, red and bold above 30. A
// header shows PATH.Datapath and a footer shows the page count. The second page holds a title and
// nothing else, so the prepared report has two sheets.
const char* const OrderList = R"(<?xml version="1.0" encoding="UTF-8"?>
<PrvReport version="1">
  <Page>
    <Band type="PageHeader" height="14">
      <Text left="0" top="0" width="190" height="8" size="16" bold="true">Auftragsliste</Text>
      <Text left="0" top="8" width="190" height="5">Daten: [PATH.Datapath]</Text>
      <Line x1="0" y1="13" x2="190" y2="13" width="0.4"/>
    </Band>
    <Band type="MasterData" dataset="Auftraege" height="8">
      <Frame left="0" top="0" width="190" height="7" frame="0.2" fill="#eef2ff"/>
      <Text left="2" top="1" width="100" height="6" size="11">[Auftraege."NAME"]</Text>
      <Text left="120" top="1" width="60" height="6" align="right" format="0.00">Menge [Auftraege."MENGE"]</Text>
    </Band>
    <Band type="DetailData" dataset="Werte" height="6">
      <Text left="10" top="0" width="60" height="5">Wert [Werte."NR"]: [Werte."WERT"]
        <Highlight condition="[Werte.&quot;WERT&quot;] &gt; 30" color="#c00000" bold="true"/>
      </Text>
    </Band>
    <Band type="PageFooter" height="8">
      <Text left="0" top="2" width="190" height="5" align="center">Seite [Page] von [TotalPages]</Text>
    </Band>
  </Page>
  <Page>
    <Band type="Title" height="10"><Text left="0" top="0" width="190" height="8">Zweites Blatt</Text></Band>
  </Page>
</PrvReport>
)";

// When paper is given, it replaces the template's page set-up before preparing; PATH.Datapath is
// set for the header.
TPreparedReport PrepareOrders(TOrders& orders, const TReportPaper* paper = nullptr)
{
    TReportData data = orders.Data();
    data.Variables.Set("PATH.Datapath", Variant("/station/Daten"));
    TReportTemplate report = ReadReportTemplate(OrderList);
    if (paper)
        ApplyReportPaper(report, *paper);
    return PrepareReport(report, data);
}

// What lets the preview of the order list prepare it anew on other paper.
TReportRepaper OrdersRepaper(TOrders& orders)
{
    // A default paper plus a callback that prepares the orders again on the paper given. It keeps
    // a reference to orders, so they must outlive any preview holding it.
    return {TReportPaper(), [&orders](const TReportPaper& paper) { return PrepareOrders(orders, &paper); }};
}

// The output of a poppler tool for a PDF file.
std::string Poppler(const char* tool, const QStringList& arguments)
{
    QProcess process;
    process.start(QString::fromLatin1(tool), arguments);
    // A tool that does not finish within 60 s fails the test, but whatever output was read is
    // still returned.
    EXPECT_TRUE(process.waitForFinished(60000)) << tool;
    return QString::fromUtf8(process.readAllStandardOutput()).toStdString();
}

// The size of the PDF's first page in points, "842 x 595".
std::string PdfPageSize(const std::string& pdf)
{
    const std::string info = Poppler("pdfinfo", {QString::fromStdString(pdf)});
    const std::size_t at = info.find("Page size:");
    if (at == std::string::npos)
        return "(no page size)";
    // Skips the 10 characters of "Page size:" and stops at the line end. "Page size:      595 x
    // 842 pts (A4)" becomes "595 x 842" after the cut at " pts" and the trim.
    const std::string line = info.substr(at + 10, info.find('\n', at) - at - 10);
    return Trim(line.substr(0, line.find(" pts")));
}

// The left edge of a word on the PDF's first page, in millimetres; -1 when it is not there.
double WordLeftMm(const std::string& pdf, const std::string& word)
{
    // With -bbox, pdftotext writes each word of page 1 as a word element carrying its box
    // coordinates in points.
    const std::string boxes = Poppler("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(pdf), "-"});
    const std::size_t at = boxes.find(">" + word + "</word>");
    if (at == std::string::npos)
        return -1;
    // The last xMin before the word's text belongs to that word's element; stod reads the number
    // and stops at the closing quote.
    const std::size_t x = boxes.rfind("xMin=\"", at);
    // Points to millimetres: 28.35 pt * 25.4 / 72 = 10 mm.
    return std::stod(boxes.substr(x + 6)) * 25.4 / 72;
}

// The PDF holds the rows of the datasets and the variable's value, sheet by sheet.
TEST(ReportOutputTest, WritesPdfWithTheRowsAndVariables)
{
    testsupport::TempDir dir;
    TOrders orders;
    const TPreparedReport report = PrepareOrders(orders);
    const std::string pdf = dir / "Liste.pdf";
    SaveReportPdf(report, pdf);
    const std::string first = PdfText(pdf, { "-f", "1", "-l", "1" });
    for (const char* line : { "Auftragsliste", "Daten: /station/Daten", "Auftrag 1", "Menge 1,50", "Wert 1: 11",
             "Auftrag 3", "Menge 4,50", "Wert 3: 33", "Seite 1 von 2" })
        EXPECT_NE(first.find(line), std::string::npos) << line << " not in\n" << first;
    EXPECT_NE(PdfText(pdf, { "-f", "2", "-l", "2" }).find("Zweites Blatt"), std::string::npos);
    // A successful save leaves no .part file beside the PDF.
    EXPECT_FALSE(FileExists(pdf + ".part"));

    // A PDF that cannot be written leaves the old file alone.
    SaveFileBytes(dir / "alt.pdf", "alt");
    // A missing folder and a report without sheets both throw, and neither touches the existing
    // alt.pdf.
    EXPECT_THROW(SaveReportPdf(report, dir / "fehlt/alt.pdf"), EReportError);
    EXPECT_THROW(SaveReportPdf(TPreparedReport(), dir / "alt.pdf"), EReportError);
    EXPECT_EQ(LoadFileBytes(dir / "alt.pdf"), "alt");

    // The picture of a sheet: the highlighted value is drawn in red.
    const QImage sheet = RenderReportPage(report.Pages[0], 50);
    // At 50 dpi an A4 sheet of 210 x 297 mm is 210/25.4*50 = 413.4 by 297/25.4*50 = 584.6 pixels,
    // rounded to 413 x 585.
    EXPECT_EQ(sheet.size(), QSize(413, 585));
    // Looks for a strongly red pixel, as drawn by the highlight on values above 30.
    bool red = false;
    for (int y = 0; y < sheet.height() && !red; ++y)
        for (int x = 0; x < sheet.width() && !red; ++x)
            red = sheet.pixelColor(x, y).red() > 150 && sheet.pixelColor(x, y).green() < 80;
    EXPECT_TRUE(red);
}

TEST(ReportOutputTest, ReadsPageRanges)
{
    struct TCase {
        const char* Text;
        bool Valid;
        std::vector<int> Selected; // of pages 1..9
    };
    // An empty text selects every page, an open end runs to the last page, and blanks around
    // numbers and commas are allowed. Page 0, a falling range, another separator, letters and a
    // trailing comma each make the text invalid.
    const TCase cases[] = {
        { "", true, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { "1-8", true, { 1, 2, 3, 4, 5, 6, 7, 8 } },
        { "1-", true, { 1, 2, 3, 4, 5, 6, 7, 8, 9 } },
        { " 2, 5-6 ,9", true, { 2, 5, 6, 9 } },
        { "0", false, {} },
        { "3-1", false, {} },
        { "1;2", false, {} },
        { "a-b", false, {} },
        { "2,", false, {} },
    };
    for (const TCase& c : cases) {
        TReportPageRanges ranges;
        ASSERT_EQ(ParseReportPages(c.Text, ranges), c.Valid) << c.Text;
        // An invalid text is checked for the false result alone; its ranges are not read.
        if (!c.Valid)
            continue;
        std::vector<int> selected;
        for (int page = 1; page <= 9; ++page)
            if (ReportPageSelected(ranges, page))
                selected.push_back(page);
        EXPECT_EQ(selected, c.Selected) << c.Text;
    }
}

// Printing takes only the chosen sheets.
TEST(ReportOutputTest, PrintsTheChosenSheets)
{
    testsupport::TempDir dir;
    TOrders orders;
    const TPreparedReport report = PrepareOrders(orders);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "gedruckt.pdf"));
    TReportPageRanges ranges;
    // From sheet 2 on, so the printout holds the title of page 2 but not the header of page 1.
    ASSERT_TRUE(ParseReportPages("2-", ranges));
    PrintReport(report, printer, ranges);
    const std::string printed = PdfText(dir / "gedruckt.pdf");
    EXPECT_NE(printed.find("Zweites Blatt"), std::string::npos);
    EXPECT_EQ(printed.find("Auftragsliste"), std::string::npos);
    // The report has two sheets, so a range naming sheet 5 selects none and PrintReport throws.
    ASSERT_TRUE(ParseReportPages("5", ranges));
    EXPECT_THROW(PrintReport(report, printer, ranges), EReportError);
}

// The preview: every button there and reachable on a 1024 x 768 screen, whole page at first,
// not editable; export to PDF, a prepared report saved and loaded again, find and the outline.
TEST(ReportOutputTest, PreviewExportsSavesLoadsFindsAndOutlines)
{
    testsupport::TempDir dir;
    TOrders orders;
    const TPreparedReport report = PrepareOrders(orders);
    QPrinter screen;
    bool checked = false;
    // ShowReportPreview blocks in the preview's modal loop; the zero timer fires inside that loop,
    // when the preview is the active modal widget.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<TReportPreview*>(QApplication::activeModalWidget());
        ASSERT_NE(preview, nullptr);
        // Closes the preview even when an ASSERT leaves the lambda early, so ShowReportPreview
        // returns. checked is set at the very end, so a run cut short still fails.
        const auto close = qScopeGuard([&] { preview->close(); });
        EXPECT_EQ(preview->objectName(), "ReportPreview");
        preview->resize(1024, 700);
        QApplication::processEvents();
        for (const char* name : { "ZoomInBtn", "ZoomOutBtn", "ZoomBtn", "ToolsBtn", "PageSetupBtn", "OutlineBtn",
                 "PrintBtn", "LoadBtn", "FindBtn", "ExportBtn", "FirstBtn", "PriorBtn", "NextBtn", "LastBtn",
                 "SaveBtn", "EditBtn", "CloseBtn" }) {
            auto* button = preview->findChild<QToolButton*>(name);
            ASSERT_NE(button, nullptr) << name;
            EXPECT_TRUE(button->isVisible()) << name;
            // The right edge of each button, mapped into the preview, must lie within 1024 pixels.
            EXPECT_LE(button->mapTo(preview, QPoint(button->width(), 0)).x(), 1024) << name;
            EXPECT_FALSE(button->icon().isNull()) << name;
            // Not editable; on the first sheet there is none before it.
            const std::string off[] = { "EditBtn", "FirstBtn", "PriorBtn" };
            // Each button is enabled except Edit, First and Prior.
            EXPECT_EQ(button->isEnabled(), std::find(std::begin(off), std::end(off), name) == std::end(off)) << name;
        }
        EXPECT_LE(preview->minimumSizeHint().width(), 1024);
        EXPECT_EQ(preview->PageView()->zoomMode(), QPrintPreviewWidget::FitInView);
        EXPECT_EQ(preview->PageCount(), 2);

        preview->ExportPdf(dir / "vorschau.pdf");
        const std::string pdf = PdfText(dir / "vorschau.pdf");
        for (const char* text : { "Auftragsliste", "Auftrag 3", "Wert 3: 33", "Zweites Blatt" })
            EXPECT_NE(pdf.find(text), std::string::npos) << text;

        preview->SaveToFile(dir / "bericht.prb");
        TPreparedReport other;
        other.Pages.resize(1);
        QPrinter second;
        // The second preview starts from a report with one empty sheet, so a count of 2 after
        // loading shows the file replaced it.
        TReportPreview loaded(other, second);
        loaded.LoadFromFile(dir / "bericht.prb");
        ASSERT_EQ(loaded.PageCount(), 2);
        for (std::size_t i = 0; i < 2; ++i)
            EXPECT_EQ(reporttest::SheetText(loaded.Report().Pages[i]), reporttest::SheetText(report.Pages[i]));
        EXPECT_EQ(loaded.Report().Pages[0].Items.size(), report.Pages[0].Items.size());
        // A non-numeric coordinate and missing closing tags: loading throws and keeps the two
        // sheets already loaded.
        SaveFileBytes(dir / "kaputt.prb", "<PrvPreparedReport version=\"1\"><Sheet><Text left=\"x\"/>");
        EXPECT_THROW(loaded.LoadFromFile(dir / "kaputt.prb"), EReportError);
        EXPECT_EQ(loaded.PageCount(), 2);

        // Find goes from hit to hit and round again; the view follows.
        EXPECT_EQ(preview->Find("zweites blatt"), 2);
        EXPECT_EQ(preview->CurrentPage(), 2);
        // From page 2 the search for "Auftrag " wraps round to page 1; the next call finds the
        // following hit, also on page 1.
        EXPECT_EQ(preview->Find("Auftrag "), 1);
        EXPECT_EQ(preview->Find("Auftrag "), 1);
        EXPECT_EQ(preview->Find("gibt es nicht"), 0);

        EXPECT_FALSE(preview->OutlineVisible());
        preview->findChild<QToolButton*>("OutlineBtn")->click();
        EXPECT_TRUE(preview->OutlineVisible());
        EXPECT_EQ(preview->OutlineTexts(), (std::vector<std::string> { "Seite 1", "Seite 2" }));
        // Last moves the view to sheet 2.
        preview->findChild<QToolButton*>("LastBtn")->click();
        EXPECT_EQ(preview->CurrentPage(), 2);
        checked = true;
    });
    ShowReportPreview(report, screen, nullptr, OrdersRepaper(orders));
    EXPECT_TRUE(checked);
}

// The preview's page set-up: landscape and wider margins chosen there give the sheets of the
// preview, its PDF export and its print that paper, and the bands the room it gives. A printer
// that is no system printer (here: PDF) gets the page set-up of the report layer.
TEST(ReportOutputTest, PageSetupOfThePreviewReachesPrintAndExport)
{
    testsupport::TempDir dir;
    TOrders orders;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(dir / "gedruckt.pdf"));
    // Built directly rather than through ShowReportPreview, so its slots can be called here
    // without a modal loop.
    TReportPreview preview(PrepareOrders(orders), printer, nullptr, OrdersRepaper(orders));
    preview.ExportPdf(dir / "hoch.pdf");
    // A4 portrait in points, with the text starting at the 10 mm left margin.
    EXPECT_EQ(PdfPageSize(dir / "hoch.pdf"), "595 x 842");
    EXPECT_NEAR(WordLeftMm(dir / "hoch.pdf", "Auftragsliste"), 10, 1);

    // Runs when the next modal dialog opens. The dialog must be the page set-up showing A4
    // portrait; the handler switches to landscape with a 30 mm left margin.
    uitest::WhenModal([](QWidget* dialog) {
        ASSERT_NE(qobject_cast<TReportPageSetup*>(dialog), nullptr) << dialog->objectName().toStdString();
        EXPECT_EQ(uitest::Child<QComboBox>(dialog, "PaperCombo")->currentText().left(2), QStringLiteral("A4"));
        EXPECT_TRUE(uitest::Child<QRadioButton>(dialog, "PortraitBtn")->isChecked());
        uitest::Child<QRadioButton>(dialog, "LandscapeBtn")->click();
        uitest::Child<QDoubleSpinBox>(dialog, "MarginLeft")->setValue(30);
        uitest::Child<QPushButton>(dialog, "OKBtn")->click();
    });
    preview.PageSetupBtnClick();
    // A4 landscape, 297 x 210 mm, with the new 30 mm margin; the report was prepared again on it
    // through OrdersRepaper.
    EXPECT_EQ(preview.Paper(), (TReportPaper {297, 210, 30, 10, 10, 10}));
    ASSERT_GE(preview.PageCount(), 2);
    EXPECT_EQ(preview.Report().Pages[0].Width, 297);
    EXPECT_EQ(preview.Report().Pages[0].Height, 210);

    preview.ExportPdf(dir / "quer.pdf");
    EXPECT_EQ(PdfPageSize(dir / "quer.pdf"), "842 x 595");
    EXPECT_NEAR(WordLeftMm(dir / "quer.pdf", "Auftragsliste"), 30, 1);

    // Accepts the print dialog as it stands; the PDF printer then receives the landscape paper and
    // margin.
    uitest::WhenModal([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->accept(); });
    preview.PrintBtnClick();
    EXPECT_EQ(PdfPageSize(dir / "gedruckt.pdf"), "842 x 595");
    EXPECT_NEAR(WordLeftMm(dir / "gedruckt.pdf", "Auftragsliste"), 30, 1);

    // Margins that leave no room are refused in the dialog; cancelling changes nothing.
    uitest::WhenModal([](QWidget* dialog) {
        // 150 + 150 mm of margins exceed the 297 mm width. OK shows a message and leaves the
        // dialog open; ESC then closes it without changes.
        uitest::Child<QDoubleSpinBox>(dialog, "MarginLeft")->setValue(150);
        uitest::Child<QDoubleSpinBox>(dialog, "MarginRight")->setValue(150);
        Prompts().ExpectContaining(TPromptKind::MessageBox, "keinen Platz", mrOk);
        uitest::Child<QPushButton>(dialog, "OKBtn")->click();
        EXPECT_TRUE(dialog->isVisible());
        uitest::Child<QPushButton>(dialog, "ESCBtn")->click();
    });
    preview.PageSetupBtnClick();
    EXPECT_EQ(preview.Paper(), (TReportPaper {297, 210, 30, 10, 10, 10}));

    // A saved report that is loaded keeps its sheets: no page set-up for it.
    preview.SaveToFile(dir / "bericht.prb");
    preview.LoadFromFile(dir / "bericht.prb");
    // A loaded report cannot be prepared anew, so page set-up is disabled.
    EXPECT_FALSE(preview.findChild<QToolButton*>("PageSetupBtn")->isEnabled());
}

// The editor previews while the text changes, names why a text does not run, and writes the
// file only when the text reads as a template.
TEST(ReportOutputTest, DesignerPreviewsAndSavesOnlyGoodTemplates)
{
    testsupport::TempDir dir;
    const std::string file = dir / "PRV_PA.fr3";
    SaveFileBytes(file, OrderList);
    TOrders orders;
    TReportData data = orders.Data();
    data.Variables.Set("PATH.Datapath", Variant("/daten"));
    // Takes the file name, its text and the data, and prepares the text at once for the preview.
    TReportDesigner designer(file, OrderList, data);
    EXPECT_EQ(designer.PageCount(), 2);
    EXPECT_FALSE(designer.PreviewPicture().isNull());
    EXPECT_EQ(designer.ErrorText(), "");

    std::string text = OrderList;
    // The first [Werte."WERT"] is in the detail text, since the highlight writes &quot;; its 14
    // characters become an unknown field.
    text.replace(text.find("[Werte.\"WERT\"]"), 14, "[Werte.\"GIBTESNICHT\"]");
    designer.SetText(text);
    // The failed preparation leaves no picture and keeps the engine's message.
    designer.RefreshPreview();
    EXPECT_TRUE(designer.PreviewPicture().isNull());
    EXPECT_NE(designer.ErrorText().find("hat kein Feld \"GIBTESNICHT\""), std::string::npos) << designer.ErrorText();

    // An unterminated template: Save reports the read error in a message box and returns false
    // without writing.
    designer.SetText("<PrvReport version=\"1\"><Page>");
    Prompts().ExpectContaining(TPromptKind::MessageBox, "die Datei endet mitten in der Vorlage", mrOk);
    EXPECT_FALSE(designer.Save());
    EXPECT_EQ(LoadFileBytes(file), OrderList);

    // Closing with changes asks; "cancel" keeps the editor open, "no" keeps the file as it is.
    designer.show();
    // The text differs from the file, so rejecting asks first; Cancel keeps the dialog shown.
    Prompts().ExpectMessageBox("Die Vorlage wurde geändert.<BR>Änderungen speichern?", mrCancel);
    designer.reject();
    EXPECT_TRUE(designer.isVisible());
    Prompts().ExpectMessageBox("Die Vorlage wurde geändert.<BR>Änderungen speichern?", mrNo);
    designer.reject();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_EQ(LoadFileBytes(file), OrderList);

    designer.SetText(text);
    // Save writes the text and clears the modified state.
    EXPECT_TRUE(designer.Save());
    EXPECT_EQ(LoadFileBytes(file), text);
    EXPECT_FALSE(designer.IsModified());

    // A chart over a dataset's fields, chosen in the chart dialog, goes in at the cursor.
    TReportChartDialog chart(data);
    // donut is refused. With hbar, the arguments are dataset, kind, the value field WERT and the
    // category field NR.
    EXPECT_FALSE(chart.Choose("Werte", "donut", "WERT"));
    ASSERT_TRUE(chart.Choose("Werte", "hbar", "WERT", "NR"));
    std::string withChart = OrderList;
    // Inserts the chart XML just before the closing tag of the MasterData band.
    withChart.insert(withChart.find("</Band>", withChart.find("type=\"MasterData\"")), chart.Xml() + "\n");
    const TReportTemplate parsed = ReadReportTemplate(withChart);
    // Bands[1] is the MasterData band after PageHeader, and the chart is its last object.
    const TReportObject& object = parsed.Pages[0].Bands[1].Objects.back();
    ASSERT_EQ(object.Kind, TReportObjectKind::Chart);
    ASSERT_EQ(object.Series.size(), 1u);
    EXPECT_EQ(object.Series[0].Kind, TReportSeriesKind::HorizBar);
    EXPECT_EQ(object.Series[0].DataSet, "Werte");
    EXPECT_EQ(object.Series[0].XField, "NR");
    EXPECT_EQ(object.Series[0].YField, "WERT");
}

} // namespace
