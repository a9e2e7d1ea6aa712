// Chart objects of templates: every series kind draws from a dataset's fields, on the sheet
// and in the PDF file.
#include "platform/report/ReportChart.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportTemplate.h"
#include "support/TempDir.h"
#include "tests/platform/report/ReportFixture.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr double Dpi = 100;

// The pixels of the box (millimetres on the sheet) that are not white, and those near the colour.
struct TInk {
    int Drawn = 0;
    int OfColor = 0;
};

TInk Ink(const QImage& sheet, double left, double top, double width, double height, QColor color)
{
    TInk ink;
    const double scale = Dpi / 25.4;
    for (int y = static_cast<int>(top * scale); y < static_cast<int>((top + height) * scale); ++y)
        for (int x = static_cast<int>(left * scale); x < static_cast<int>((left + width) * scale); ++x) {
            const QColor c = sheet.pixelColor(x, y);
            if (c != QColor(Qt::white))
                ++ink.Drawn;
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue())
                < 90)
                ++ink.OfColor;
        }
    return ink;
}

} // namespace

TEST(ReportChartTest, EveryKindDrawsItsSeriesFromTheDataset)
{
    dbtest::TMemDataSet rows;
    rows.SetName("Reihe");
    rows.AddTableField("NR", ftInteger);
    rows.AddTableField("WERT", ftFloat);
    rows.AddTableField("NAME", ftString, 20);
    rows.Open();
    const double werte[] = { 3.5, -1.25, 7, 4 };
    for (int i = 0; i < 4; ++i)
        rows.AppendRecord({ Variant(i + 1), Variant(werte[i]), Variant("Teil " + std::to_string(i + 1)) });
    rows.First();

    const char* kinds[] = { "line", "bar", "hbar", "area", "point", "pie", "fastline", "hline", "harea" };
    std::string xml = "<PrvReport version=\"1\"><Page>";
    for (const char* kind : kinds)
        xml += std::string("<Band type=\"Title\" height=\"62\"><Chart left=\"0\" top=\"0\" width=\"190\" height=\"60\" "
                           "title=\"Diagramm ")
            + kind + "\"><Series kind=\"" + kind + "\" dataset=\"Reihe\" x=\"NR\" y=\"WERT\" label=\"NAME\" title=\"Werte "
            + kind + "\"/></Chart></Band>";
    xml += "</Page></PrvReport>";
    const TReportTemplate report = ReadReportTemplate(xml);
    // The file keeps what the chart says.
    EXPECT_EQ(WriteReportTemplate(ReadReportTemplate(WriteReportTemplate(report))), WriteReportTemplate(report));

    TReportData data;
    data.DataSets = { { "Reihe", &rows } };
    const TPreparedReport prepared = PrepareReport(report, data);
    ASSERT_EQ(prepared.Pages.size(), 3u); // four charts of 62 mm on a sheet
    const QColor first = QColor::fromRgba(ReportChartColor(0));
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(kinds[i]);
        const QImage sheet = RenderReportPage(prepared.Pages[static_cast<std::size_t>(i / 4)], Dpi);
        const double top = 10 + 62 * (i % 4);
        // The plot area left of the legend: drawn, and in the series' colour (the pie's first
        // slice has the first colour too).
        const TInk ink = Ink(sheet, 12, top + 8, 120, 44, first);
        EXPECT_GT(ink.Drawn, 400);
        EXPECT_GT(ink.OfColor, std::string(kinds[i]) == "point" ? 20 : 80);
    }
    // Bars stand on the zero line: the negative value's bar lies below it, so the left axis
    // runs below zero.
    bool negativeTick = false;
    for (const TPreparedItem& item : prepared.Pages[0].Items)
        negativeTick = negativeTick || (item.Kind == TPreparedKind::Text && item.Text.rfind("-", 0) == 0);
    EXPECT_TRUE(negativeTick);

    testsupport::TempDir dir;
    SaveReportPdf(prepared, dir / "diagramme.pdf");
    const std::string text = reporttest::PdfText(dir / "diagramme.pdf");
    for (const char* kind : kinds) {
        EXPECT_NE(text.find(std::string("Diagramm ") + kind), std::string::npos) << kind;
        if (std::string(kind) != "pie") {
            EXPECT_NE(text.find(std::string("Werte ") + kind), std::string::npos) << kind;
        }
    }
    EXPECT_NE(text.find("Teil 3"), std::string::npos) << "the pie's legend names its slices";
    // The dataset stays where it stood.
    EXPECT_EQ(rows.FieldByName("NR").AsInteger(), 1);
}

TEST(ReportChartTest, RefusesChartsWithoutSeriesAndUnknownFields)
{
    EXPECT_THROW(ReadReportTemplate("<PrvReport version=\"1\"><Page><Band type=\"Title\" height=\"10\">"
                                    "<Chart left=\"0\" top=\"0\" width=\"50\" height=\"10\"/></Band></Page></PrvReport>"),
        EReportError);
    EXPECT_THROW(ReadReportTemplate("<PrvReport version=\"1\"><Page><Band type=\"Title\" height=\"10\">"
                                    "<Chart left=\"0\" top=\"0\" width=\"50\" height=\"10\"><Series kind=\"donut\" "
                                    "dataset=\"A\" y=\"B\"/></Chart></Band></Page></PrvReport>"),
        EReportError);
    reporttest::TOrders orders;
    const TReportTemplate report = ReadReportTemplate(
        "<PrvReport version=\"1\"><Page><Band type=\"Title\" height=\"10\"><Chart left=\"0\" top=\"0\" width=\"50\" "
        "height=\"10\"><Series kind=\"bar\" dataset=\"Auftraege\" y=\"FEHLT\"/></Chart></Band></Page></PrvReport>");
    try {
        PrepareReport(report, orders.Data());
        ADD_FAILURE() << "no error";
    } catch (const EReportError& e) {
        EXPECT_NE(e.Message().find("hat kein Feld \"FEHLT\""), std::string::npos) << e.Message();
    }
}

namespace {

// The width of a text in millimetres as a device of high resolution lays it out.
double TextWidthMm(const TPreparedItem& item)
{
    QImage device(1, 1, QImage::Format_RGB32);
    device.setDotsPerMeterX(qRound(1200 / 0.0254));
    device.setDotsPerMeterY(qRound(1200 / 0.0254));
    QFont font(QString::fromStdString(item.Font.Family));
    font.setPointSizeF(item.Font.Size);
    font.setBold(item.Font.Bold);
    return QFontMetricsF(font, &device).horizontalAdvance(QString::fromStdString(item.Text)) / 1200 * 25.4;
}

} // namespace

// The texts along the axes print at 8 points at least, whole, and clear of each other, also in
// a small chart with long numbers: labels that do not fit beside each other are left out at
// some ticks, never made smaller.
TEST(ReportChartTest, AxisTextsAreReadableOnPaper)
{
    std::vector<TReportChartPoint> big, parts;
    for (int i = 0; i < 40; ++i)
        big.push_back({i * 3456.789, 100000 + i * 2345.678, {}});
    for (int i = 1; i <= 6; ++i)
        parts.push_back({double(i), double(i * i), "T" + std::to_string(i)});
    struct TCase {
        const char* Name;
        std::vector<TReportChartSeries> Series;
    };
    const TCase cases[] = {
        {"long numbers", {{TReportSeriesKind::Line, "Werte", ReportChartColor(0), big}}},
        {"bars with names", {{TReportSeriesKind::Bar, "Teile", ReportChartColor(0), parts}}},
        {"horizontal bars", {{TReportSeriesKind::HorizBar, "Teile", ReportChartColor(0), parts}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TPreparedItem> items;
        LayoutReportChart("", false, c.Series, 10, 10, 70, 40, items);
        std::vector<const TPreparedItem*> texts;
        for (const TPreparedItem& item : items)
            if (item.Kind == TPreparedKind::Text)
                texts.push_back(&item);
        ASSERT_GE(texts.size(), 4u);
        for (const TPreparedItem* text : texts) {
            SCOPED_TRACE(text->Text);
            EXPECT_GE(text->Font.Size, 8);
            EXPECT_FALSE(text->Shrink);
            EXPECT_LE(TextWidthMm(*text), text->Width);
            EXPECT_GE(text->Height, 8 * 25.4 / 72);
        }
        // Side by side, the texts' ink does not run into each other.
        for (std::size_t i = 0; i < texts.size(); ++i)
            for (std::size_t j = i + 1; j < texts.size(); ++j) {
                const TPreparedItem& a = *texts[i];
                const TPreparedItem& b = *texts[j];
                const double aMid = a.Left + a.Width / 2, bMid = b.Left + b.Width / 2;
                const bool sameRow = std::abs(a.Top - b.Top) < 0.01;
                const bool sameColumn = std::abs(a.Left - b.Left) < 0.01;
                if (sameRow && a.Align == TReportAlign::Center) {
                    EXPECT_GE(std::abs(aMid - bMid), (TextWidthMm(a) + TextWidthMm(b)) / 2) << a.Text << " " << b.Text;
                }
                if (sameColumn && !sameRow) {
                    EXPECT_GE(std::abs(a.Top - b.Top), a.Height * 0.9) << a.Text << " " << b.Text;
                }
            }
    }
}

