/*
 * Drives the report engine end to end. Each test builds a template as XML text with Page and Band,
 * reads it with ReadReportTemplate and runs PrepareReport over the in-memory order and value
 * datasets of TOrders. It then compares the prepared sheets, mostly through the texts that
 * SheetText joins. The runs cover master and detail bands, group aggregates, sheet breaks and
 * numbering, kept-together groups, formats and highlights, pictures, and the errors from bad
 * templates. Each run must also leave the datasets on the record they stood on, and open or closed
 * as before.
 */
#include "platform/report/ReportEngine.h"

#include "platform/sys/FileSystem.h"
#include "support/TempDir.h"
#include "tests/platform/report/ReportFixture.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace platform;
using reporttest::SheetText;
using reporttest::TOrders;

namespace {

// Wraps bands in a one-page template; attributes go into the Page tag as given, so an empty string
// yields a bare <Page >.
std::string Page(const std::string& bands, const std::string& attributes = "")
{
    return "<PrvReport version=\"1\"><Page " + attributes + ">" + bands + "</Page></PrvReport>";
}

// One band holding a single 100 x 5 text at its top left. Text and extra are pasted in unescaped,
// so callers write quotes and comparisons inside attributes as &quot;, &lt; and &gt;.
// std::to_string prints the height with six decimals, so 10 becomes 10.000000.
std::string Band(const std::string& type, double height, const std::string& text, const std::string& extra = "")
{
    return "<Band type=\"" + type + "\" height=\"" + std::to_string(height) + "\" " + extra
         + "><Text left=\"0\" top=\"0\" width=\"100\" height=\"5\">" + text + "</Text></Band>";
}

// Title, master over Auftraege, detail over Werte, then summary. The master line sums the values
// of its group; the summary counts orders and values and takes the largest value.
const std::string OrderBands = Band("Title", 10, "Liste [USER.Name]")
    + Band("MasterData", 8, "[Line]. [Auftraege.\"NAME\"] Summe [SUM(Werte.\"WERT\")]", "dataset=\"Auftraege\"")
    + Band("DetailData", 6, "[Line]: [Werte.\"WERT\"]", "dataset=\"Werte\"")
    + Band("Summary", 8, "[COUNT(Auftraege)] Aufträge, [COUNT(Werte.\"WERT\")] Werte, max [MAX(Werte.\"WERT\")]");

// Master rows with their detail rows, group aggregates, and the datasets back where they stood.
TEST(ReportEngineTest, PrintsMastersWithTheirDetails)
{
    // The same bands run twice: once with Werte linked to Auftraege through master fields, once
    // unlinked with the link written as a band filter instead.
    for (bool linked : { true, false }) {
        SCOPED_TRACE(linked ? "linked detail" : "filtered detail");
        TOrders orders(linked);
        orders.Orders.Next(); // the operator stands on order 2
        std::string bands = OrderBands;
        if (!linked) {
            const std::string detail = "dataset=\"Werte\"";
            // dataset="Werte" occurs in the DetailData band alone, so the filter attribute lands
            // there.
            bands.replace(bands.find(detail), detail.size(),
                detail + " filter=\"[Werte.&quot;AUFTRAG&quot;] = [Auftraege.&quot;NR&quot;]\"");
        }
        TReportData data = orders.Data();
        data.Variables.Set("USER.Name", Variant("Müller"));
        const TPreparedReport report = PrepareReport(ReadReportTemplate(Page(bands)), data);
        ASSERT_EQ(report.Pages.size(), 1u);
        // Without the link an aggregate over the values covers all of them.
        const std::string sum1 = linked ? "11" : "150", sum2 = linked ? "43" : "150", sum3 = linked ? "96" : "150";
        // The summary counts 3 values with the link and all 6 without it; the maximum is 33 either
        // way.
        EXPECT_EQ(SheetText(report.Pages[0]),
            "Liste Müller|1. Auftrag 1 Summe " + sum1 + "|1: 11|2. Auftrag 2 Summe " + sum2 + "|1: 21|2: 22|3. Auftrag 3 Summe "
                + sum3 + "|1: 31|2: 32|3: 33|3 Aufträge, " + (linked ? "3" : "6") + " Werte, max 33");
        // The run must put Auftraege back on order 2, where the loop's Next left it.
        EXPECT_EQ(orders.Orders.FieldByName("NR").AsInteger(), 2);
    }
}

// A detail footer's aggregates cover the rows its detail band printed for the master row,
// also none; the text functions cut texts by characters.
TEST(ReportEngineTest, DetailFootersSumUpTheirGroup)
{
    // Unlinked, so the band filter alone chooses the values of each order.
    TOrders orders(false);
    // The filter also drops every value numbered 1: order 1 keeps none, order 2 keeps 22, order 3
    // keeps 32 and 33. COPY from character 9 of "Auftrag n" yields just the digit.
    const std::string bands = Band("MasterData", 6, "[Auftraege.\"NAME\"] [COPY(Auftraege.\"NAME\", 9, 5)]",
                                  "dataset=\"Auftraege\"")
        + Band("DetailData", 5, "[Werte.\"WERT\"]",
            "dataset=\"Werte\" filter=\"[Werte.&quot;AUFTRAG&quot;] = [Auftraege.&quot;NR&quot;] AND "
            "[Werte.&quot;NR&quot;] &lt;&gt; 1\"")
        + Band("DetailFooter", 5,
            "[IIF(COUNT(Werte.\"WERT\") = 0, 'keine Werte', 'n=' + FORMATFLOAT('0', COUNT(Werte.\"WERT\")) + ' '"
            " + FORMATFLOAT('0.0', AVG(Werte.\"WERT\")) + ' ' + FORMATFLOAT('0.000', STDDEV(Werte.\"WERT\")))]");
    const TPreparedReport report = PrepareReport(ReadReportTemplate(Page(bands)), orders.Data());
    ASSERT_EQ(report.Pages.size(), 1u);
    // Order 1 prints no detail row, so the footer's IIF gives 'keine Werte'. Order 2 gives n=1 and
    // mean 22,0, and STDDEV of one value formats as empty, hence the trailing blank. Order 3 gives
    // mean 32,5 and sample deviation sqrt((0.25+0.25)/1) = 0.707. Decimals print with a comma.
    EXPECT_EQ(SheetText(report.Pages[0]),
        "Auftrag 1 1|keine Werte|Auftrag 2 2|22|n=1 22,0 |Auftrag 3 3|32|33|n=2 32,5 0,707");
    // A DetailFooter with no DetailData band before it is refused when the template is read.
    EXPECT_THROW(ReadReportTemplate(Page(Band("MasterData", 5, "x", "dataset=\"Auftraege\"")
                     + Band("DetailFooter", 5, "y"))),
        EReportError);
}

// Sheets fill up to the footer; headers and footers on every sheet; [TotalPages] is known
// before the first sheet is done; a closed dataset is opened for the run and closed again.
TEST(ReportEngineTest, BreaksSheetsAndNumbersThem)
{
    dbtest::TMemDataSet rows;
    rows.SetName("Zeilen");
    dbtest::MakeNumberedTable(rows, 40);
    // Closed before the run, so PrepareReport has to open it, and afterwards close it again.
    rows.Close();
    TReportData data;
    data.DataSets = { { "Zeilen", &rows } };
    // 297 - 2 * 10 mm margins, 20 mm header and footer: 257 mm for 10 mm rows: 25 rows a sheet.
    const std::string bands = Band("PageHeader", 10, "Kopf [Page]") + Band("PageFooter", 10, "[Page]/[TotalPages]")
        + Band("MasterData", 10, "[Zeilen.\"NAME\"]", "dataset=\"Zeilen\"");
    const TPreparedReport report = PrepareReport(ReadReportTemplate(Page(bands)), data);
    // 40 rows at 25 a sheet: 25 on the first sheet, 15 on the second.
    ASSERT_EQ(report.Pages.size(), 2u);
    EXPECT_EQ(SheetText(report.Pages[0]).substr(0, 14), "Kopf 1|R1|R2|R");
    // Row 25 ends sheet 1 and the footer after it already shows the total of 2.
    EXPECT_NE(SheetText(report.Pages[0]).find("|R25|1/2"), std::string::npos) << SheetText(report.Pages[0]);
    EXPECT_NE(SheetText(report.Pages[1]).find("Kopf 2|R26|"), std::string::npos);
    EXPECT_EQ(report.Pages[1].Items.back().Text, "2/2");
    // The footer sits at the sheet height less the 10 mm bottom margin and its own 10 mm, that is
    // 277 mm, even on a sheet only partly filled.
    EXPECT_DOUBLE_EQ(report.Pages[1].Items.back().Top, 297 - 10 - 10.0);
    EXPECT_FALSE(rows.Active());

    // One order a sheet.
    TOrders orders;
    // newPage starts a sheet for each master row: three orders, three sheets.
    const std::string perSheet = Band("MasterData", 8, "[Auftraege.\"NAME\"]", "dataset=\"Auftraege\" newPage=\"true\"");
    EXPECT_EQ(PrepareReport(ReadReportTemplate(Page(perSheet)), orders.Data()).Pages.size(), 3u);
}

// A master row kept together goes on to the next sheet whole with its detail rows and footer,
// instead of leaving its footer alone there.
TEST(ReportEngineTest, KeepsAGroupTogetherOnOneSheet)
{
    const std::string details = Band("DetailData", 6, "[Werte.\"WERT\"]",
                                    "dataset=\"Werte\" filter=\"[Werte.&quot;AUFTRAG&quot;] = [Auftraege.&quot;NR&quot;]\"")
        + Band("DetailFooter", 5, "n=[COUNT(Werte.\"WERT\")]");
    // 60 mm sheets with 10 mm margins: 40 mm for the bands.
    const auto sheets = [&](const std::string& masterAttributes) {
        TOrders orders(false);
        const std::string bands = Band("MasterData", 8, "[Auftraege.\"NAME\"]", masterAttributes) + details;
        std::vector<std::string> texts;
        for (const TPreparedPage& sheet : PrepareReport(ReadReportTemplate(Page(bands, "height=\"60\"")), orders.Data()).Pages)
            texts.push_back(SheetText(sheet));
        return texts;
    };
    // Group 1 takes 8+6+5 = 19 mm. Order 2's name and two values bring the sheet to 39 mm, so its
    // 5 mm footer no longer fits and starts sheet 2 alone.
    EXPECT_EQ(sheets("dataset=\"Auftraege\""),
        (std::vector<std::string> {"Auftrag 1|11|n=1|Auftrag 2|21|22", "n=2|Auftrag 3|31|32|33|n=3"}));
    // With keepTogether, group 2 needs 8+12+5 = 25 mm, which does not fit after 19 mm. Group 3
    // needs 8+18+5 = 31 mm, which does not fit after 25 mm, so each group gets its own sheet.
    EXPECT_EQ(sheets("dataset=\"Auftraege\" keepTogether=\"true\""),
        (std::vector<std::string> {"Auftrag 1|11|n=1", "Auftrag 2|21|22|n=2", "Auftrag 3|31|32|33|n=3"}));
    // keepTogether on a Title band is refused when the template is read.
    EXPECT_THROW(ReadReportTemplate(Page(Band("Title", 5, "x", "keepTogether=\"true\""))), EReportError);
}

// MENGE is 1.5, 3.0 and 4.5. Format 0.00 turns 1.5 into 1,50, and the date comes from
// TReportData::Now rather than the clock.
TEST(ReportEngineTest, FormatsAndHighlightsByCondition)
{
    TOrders orders;
    const std::string bands = "<Band type=\"MasterData\" dataset=\"Auftraege\" height=\"6\">"
                              "<Text left=\"0\" top=\"0\" width=\"50\" height=\"5\" format=\"0.00\" fill=\"#ffffff\">"
                              "[Auftraege.\"MENGE\"] / [FORMATDATETIME('dd.mm.yyyy hh:nn', Now)]"
                              "<Highlight condition=\"Auftraege.&quot;MENGE&quot; &gt; 2\" color=\"#c00000\" bold=\"true\"/>"
                              "<Highlight condition=\"Auftraege.&quot;MENGE&quot; &gt; 4\" fill=\"#0000ff\"/>"
                              "</Text></Band>";
    const TPreparedReport report = PrepareReport(ReadReportTemplate(Page(bands)), orders.Data());
    const std::vector<TPreparedItem>& items = report.Pages.at(0).Items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Text, "1,50 / 15.03.2023 12:00");
    // MENGE 1.5 meets neither condition, so the first text keeps the defaults.
    EXPECT_EQ(items[0].Color, ReportBlack);
    EXPECT_FALSE(items[0].Font.Bold);
    // The first true condition wins, even when a later one holds too.
    for (int i : { 1, 2 }) {
        EXPECT_EQ(items[i].Color, 0xFFC00000u);
        EXPECT_TRUE(items[i].Font.Bold);
        // For 4.5 the second highlight's blue fill is not applied; the element's own white fill
        // stays, in ARGB with full alpha.
        EXPECT_EQ(items[i].Fill, 0xFFFFFFFFu);
    }
}

TEST(ReportEngineTest, TakesPicturesOfChartsFilesAndEmbeddedImages)
{
    // A 4 x 2 red PNG goes to disk as Logo.PNG, and the same PNG bytes stay in memory for the
    // embedded case.
    testsupport::TempDir dir;
    QImage logo(4, 2, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(QString::fromStdString(dir / "Logo.PNG")));
    QByteArray png;
    QBuffer buffer(&png);
    logo.save(&buffer, "PNG");

    TOrders orders;
    TReportData data = orders.Data();
    data.TemplateFolder = dir.Path();
    int asked = 0;
    QSizeF box;
    // Counts calls, records the box requested, and returns a 30 x 20 blue picture for Kurven and a
    // null image for any other name.
    data.Picture = [&](const std::string& name, double width, double height) {
        ++asked;
        box = QSizeF(width, height);
        QImage chart(30, 20, QImage::Format_RGB32);
        chart.fill(Qt::blue);
        return name == "Kurven" ? chart : QImage();
    };
    // picture completes the Picture start tag, optionally followed by an inline Image child.
    auto run = [&](const std::string& picture) {
        return PrepareReport(ReadReportTemplate(Page("<Band type=\"MasterData\" dataset=\"Auftraege\" height=\"6\">"
                                                     "<Picture left=\"0\" top=\"0\" width=\"30\" height=\"20\" "
                                                     + picture + "</Picture></Band>")),
            data);
    };
    const TPreparedReport charts = run("chart=\"Kurven\">");
    // Three master rows give three pictures; the third is checked.
    ASSERT_EQ(charts.Pages[0].Items.size(), 3u);
    EXPECT_EQ(charts.Pages[0].Items[2].Image.pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_EQ(asked, 1); // once per run, name and size
    EXPECT_EQ(box, QSizeF(30, 20)) << "asked for the box it fills";
    // The name is lower case while the file is Logo.PNG; it is found in TemplateFolder and keeps
    // its 4 x 2 pixels.
    EXPECT_EQ(run("file=\"logo.png\">").Pages[0].Items[0].Image.size(), QSize(4, 2));
    EXPECT_EQ(run("><Image>" + png.toBase64().toStdString() + "</Image>").Pages[0].Items[0].Image.pixelColor(0, 0),
        QColor(Qt::red));

    // Refused in turn: a chart the callback answers with a null image, a path leading out of the
    // template folder, a missing file, and base64 that decodes to no image.
    for (const char* bad : { "chart=\"Fehlt\">", "file=\"../Logo.PNG\">", "file=\"fehlt.png\">",
             "><Image>AAAA</Image>" })
        EXPECT_THROW(run(bad), EReportError) << bad;
}

// What cannot run says why, and leaves the datasets as they were.
TEST(ReportEngineTest, RefusesUnknownNamesAndRestoresTheDataSets)
{
    // Last puts Auftraege on order 3, and every failing run must leave it there.
    TOrders orders;
    orders.Orders.Last();
    TReportData data = orders.Data();
    data.Variables.Set("PATH.Datapath", Variant("/daten"));
    // Each text fails during preparation with a message holding the given part: an unknown field,
    // a variable not set in data (PATH.Datapath is), a division by zero, and an aggregate spanning
    // two datasets.
    const std::map<std::string, std::string> cases = {
        { "[Auftraege.\"FEHLT\"]", "Die Datenmenge Auftraege hat kein Feld \"FEHLT\"" },
        { "[PATH.Reportspath]", "Unbekannte Variable oder Datenmenge: PATH.Reportspath" },
        { "[Auftraege.\"NR\" / 0]", "Division durch Null" },
        { "[SUM(Auftraege.\"NR\" + Werte.\"NR\")]", "nicht über Auftraege und Werte" },
    };
    for (const auto& [text, message] : cases) {
        try {
            PrepareReport(ReadReportTemplate(Page(Band("MasterData", 5, text, "dataset=\"Auftraege\""))), data);
            ADD_FAILURE() << text;
        } catch (const EReportError& e) {
            EXPECT_NE(e.Message().find(message), std::string::npos) << e.Message();
        }
        EXPECT_EQ(orders.Orders.FieldByName("NR").AsInteger(), 3);
    }
    // A band over a dataset name that data does not hold is refused as well.
    EXPECT_THROW(
        PrepareReport(ReadReportTemplate(Page(Band("MasterData", 5, "x", "dataset=\"Fehlt\""))), data), EReportError);
}

} // namespace
