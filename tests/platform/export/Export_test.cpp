/*
 * Tests export specs and the writers that turn a dataset into files. A TExportSpec is written to
 * and read back from a sectioned ".sme" text file, and damaged spec text is refused with
 * EExportSpecError. ExportDataSet writes one block per call in Text, CSV, XML or HTML. With Append
 * set, it adds the block to the existing file, inside the open document for XML and HTML. Excel
 * blocks are collected by a TExportDocument and written only by Save. All files are read back
 * through Text, which turns their Windows-1252 bytes into UTF-8.
 */
#include "platform/export/ExportSpec.h"
#include "platform/export/ExportWriters.h"

#include <gtest/gtest.h>

#include "platform/rtl/Codec.h"
#include "support/TempDir.h"
#include "tests/platform/db/MemDataSet.h"

using namespace platform;

namespace {

// NAME, ANZ, WERT, ZEIT, OK: one full row and one with empty fields and characters to quote.
void MakeTable(dbtest::TMemDataSet& ds, const std::string& name2 = "Prüf;\"x\"")
{
    ds.AddTableField("NAME", ftString, 20);
    ds.AddTableField("ANZ", ftInteger);
    ds.AddTableField("WERT", ftFloat);
    ds.AddTableField("ZEIT", ftDateTime);
    ds.AddTableField("OK", ftBoolean);
    ds.Open();
    ds.Append();
    ds.FieldByName("NAME").SetAsString("Los 1");
    ds.FieldByName("ANZ").SetAsInteger(12);
    ds.FieldByName("WERT").SetAsFloat(2.5);
    ds.FieldByName("ZEIT").SetAsDateTime(45356.5); // 5 March 2024, noon
    ds.FieldByName("OK").SetAsBoolean(true);
    ds.Post();
    // The second row leaves ANZ and ZEIT unset, so their nulls export as empty fields.
    ds.Append();
    ds.FieldByName("NAME").SetAsString(name2);
    ds.FieldByName("WERT").SetAsFloat(-1234.5);
    ds.FieldByName("OK").SetAsBoolean(false);
    ds.Post();
}

TExportSpec Spec(TExportFormat format, const std::string& header = "[AUFTRAG]")
{
    // Every setting the helper does not touch keeps its default. By default a title row is written
    // and all fields go out in dataset order.
    TExportSpec spec;
    spec.Name = "Export Auftrag";
    spec.Format = format;
    spec.Header = header;
    return spec;
}

std::string Text(const std::string& path)
{
    // Converting the bytes lets the tests compare the file with UTF-8 literals.
    return Cp1252ToUtf8(testsupport::ReadFileBytes(path));
}

} // namespace

TEST(ExportSpec, EverySettingSurvivesTheFile)
{
    TExportSpec spec;
    spec.Name = "Export csv Zündungen";
    spec.Key = "PRV450 Export csv Zündungen";
    spec.Format = TExportFormat::CSV;
    spec.Append = true;
    spec.TitleRow = false;
    spec.Header = "[ZÜNDUNGEN]";
    spec.FieldSeparator = "\t";
    spec.RecordSeparator = "\n";
    spec.Quote = "";
    spec.FixedWidth = true;
    spec.DateFormat = "yyyy/mm/dd";
    spec.TimeFormat = "hh:nn";
    spec.DateSeparator = '-';
    spec.TimeSeparator = '.';
    spec.ThousandSeparator = ' ';
    spec.DecimalSeparator = '.';
    spec.Currency = "€";
    spec.TrueText = "ja";
    spec.FalseText = "nein";
    spec.Columns = {{"Schuss", "Schuss-Nr.", 6}, {"Kennung", "", 0}};

    testsupport::TempDir dir;
    spec.SaveToFile(dir / "EXPORTCSVZUENDUNGEN.sme");
    const std::string bytes = testsupport::ReadFileBytes(dir / "EXPORTCSVZUENDUNGEN.sme");
    // Separators are stored as decimal character codes, so the tab is written as 9 and each line
    // ends with CRLF.
    EXPECT_NE(bytes.find("FieldSeparator=9\r\n"), std::string::npos);
    // The currency sign is stored as its Windows-1252 byte, not as UTF-8.
    EXPECT_NE(bytes.find("Currency=\x80\r\n"), std::string::npos);

    const TExportSpec back = TExportSpec::LoadFromFile(dir / "EXPORTCSVZUENDUNGEN.sme");
    // Writing the loaded spec back gives exactly the same bytes as the saved file.
    EXPECT_EQ(back.ToText(), bytes);
    EXPECT_EQ(back.Name, spec.Name);
    EXPECT_EQ(back.Format, TExportFormat::CSV);
    EXPECT_TRUE(back.Append);
    EXPECT_FALSE(back.TitleRow);
    EXPECT_EQ(back.FieldSeparator, "\t");
    EXPECT_EQ(back.RecordSeparator, "\n");
    EXPECT_EQ(back.Quote, "");
    EXPECT_EQ(back.ThousandSeparator, ' ');
    EXPECT_EQ(back.Currency, "€");
    ASSERT_EQ(back.Columns.size(), 2u);
    EXPECT_EQ(back.Columns[0].Title, "Schuss-Nr.");
    EXPECT_EQ(back.Columns[0].Width, 6);
    EXPECT_EQ(back.Columns[1].Field, "Kennung");

    // A file with only its section takes every default.
    const TExportSpec plain = TExportSpec::FromText("[EXPORT]\r\nName=x\r\n");
    EXPECT_EQ(plain.FieldSeparator, ";");
    EXPECT_EQ(plain.RecordSeparator, "\r\n");
    EXPECT_EQ(plain.DecimalSeparator, ',');
    EXPECT_TRUE(plain.Columns.empty());
}

TEST(ExportSpec, DamagedFilesAreRefused)
{
    const std::string head = "[EXPORT]\r\nName=x\r\n";
    // Refused cases include an empty text and a missing EXPORT section. They also include an
    // unknown format, a non-Boolean flag, a separator code that is not a number or is 0 or 256,
    // and separator and quote lists of refused lengths. A column count that is out of range, or
    // that names more COLUMN sections than exist, is refused too, as are an over-wide column and
    // text that is longer than MaxSpecBytes.
    const std::string cases[] = {
        "",
        "[FORMATS]\r\nCurrency=DM\r\n",
        head + "Format=PDF\r\n",
        head + "Append=ja\r\n",
        head + "FieldSeparator=0\r\n",
        head + "FieldSeparator=256\r\n",
        head + "FieldSeparator=;\r\n",
        head + "RecordSeparator=13,10,13,10,13,10,13,10,13\r\n",
        head + "Quote=34,34\r\n",
        head + "[FORMATS]\r\nDecimalSeparator=228\r\n",
        head + "[COLUMNS]\r\nCount=1025\r\n",
        head + "[COLUMNS]\r\nCount=-1\r\n",
        head + "[COLUMNS]\r\nCount=2\r\n[COLUMN_1]\r\nField=A\r\n",
        head + "[COLUMNS]\r\nCount=1\r\n[COLUMN_1]\r\nField=A\r\nWidth=99999\r\n",
        head + std::string(MaxSpecBytes, ';'),
    };
    for (const std::string& text : cases)
        EXPECT_THROW(TExportSpec::FromText(text), EExportSpecError) << text.substr(0, 60);
    testsupport::TempDir dir;
    // A spec file that does not exist is reported through the same exception type.
    EXPECT_THROW(TExportSpec::LoadFromFile(dir / "missing.sme"), EExportSpecError);
}

TEST(ExportWriters, TextAndCsvLinesWithTheSpecsSeparatorsAndValueTexts)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds);
    testsupport::TempDir dir;

    ExportDataSet(ds, Spec(TExportFormat::Text), dir / "a.txt");
    // The Text format never quotes, so the second name's semicolon and quotes go out as they are.
    // Floats use the decimal comma and Booleans come out as Wahr and Falsch.
    EXPECT_EQ(Text(dir / "a.txt"),
        "[AUFTRAG]\r\nNAME;ANZ;WERT;ZEIT;OK\r\nLos 1;12;2,5;5.3.24 12:00:00;Wahr\r\nPrüf;\"x\";;-1234,5;;Falsch\r\n");
    // The offset 69 is the header line (11 bytes), the title row (23) and the first row (35). The
    // "ü" right after that offset is the single byte 0xFC.
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.txt").find("Pr\xFC" "f"), 69u); // Windows-1252

    TExportSpec csv = Spec(TExportFormat::CSV, "");
    csv.DecimalSeparator = '.';
    // The column list both picks fields and renames their titles.
    csv.Columns = {{"NAME", "Name", 0}, {"WERT", "Wert;1", 0}};
    ExportDataSet(ds, csv, dir / "a.csv");
    // CSV quotes only values holding the separator or a quote, and it doubles the quotes inside.
    EXPECT_EQ(Text(dir / "a.csv"), "Name;\"Wert;1\"\r\nLos 1;2.5\r\n\"Prüf;\"\"x\"\"\";-1234.5\r\n");

    TExportSpec fixed = Spec(TExportFormat::Text, "");
    fixed.FixedWidth = true;
    fixed.TitleRow = false;
    fixed.Columns = {{"NAME", "", 6}, {"ANZ", "", 4}, {"WERT", "", 8}};
    ExportDataSet(ds, fixed, dir / "f.txt");
    // Each column is padded or cut to its width in characters. Text is left-aligned and numbers
    // right-aligned, so "-1234,5" gets one leading space in 8.
    EXPECT_EQ(Text(dir / "f.txt"), "Los 1   12     2,5\r\nPrüf;\"     -1234,5\r\n");

    // A second block appends; a spec naming a field the dataset lacks writes nothing.
    TExportSpec more = Spec(TExportFormat::Text, "[MEHR]");
    more.Append = true;
    more.TitleRow = false;
    more.Columns = {{"ANZ", "", 0}};
    ExportDataSet(ds, more, dir / "a.txt");
    // The UTF-8 text of the first export is 97 bytes long, since the second row takes 28 with its
    // two-byte "ü". The appended block adds an empty line for the row whose ANZ is null.
    EXPECT_EQ(Text(dir / "a.txt").substr(97), "[MEHR]\r\n12\r\n\r\n");
    more.Columns = {{"FEHLT", "", 0}};
    EXPECT_THROW(ExportDataSet(ds, more, dir / "a.txt"), EExportError);
    // The failed export leaves the file at its 111 bytes: 97 plus the 14 of the appended block.
    EXPECT_EQ(Text(dir / "a.txt").size(), 111u);
}

TEST(ExportWriters, HtmlAndXmlDocumentsTakeFurtherBlocksInside)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds, "A<B & \"C\"");
    testsupport::TempDir dir;
    TExportSpec xml = Spec(TExportFormat::XML);
    xml.Columns = {{"NAME", "Name", 0}, {"ANZ", "", 0}};
    ExportDataSet(ds, xml, dir / "a.xml");
    TExportSpec more = xml;
    more.Header = "[ZUENDUNGEN]";
    more.Append = true;
    ExportDataSet(ds, more, dir / "a.xml");
    // The second block goes inside the one export element. A null field becomes an empty element,
    // and a column with an empty title uses the field name.
    EXPECT_EQ(Text(dir / "a.xml"),
        "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n<export>\r\n"
        "<table name=\"[AUFTRAG]\">\r\n"
        "<row><field name=\"Name\">Los 1</field><field name=\"ANZ\">12</field></row>\r\n"
        "<row><field name=\"Name\">A&lt;B &amp; &quot;C&quot;</field><field name=\"ANZ\"/></row>\r\n"
        "</table>\r\n"
        "<table name=\"[ZUENDUNGEN]\">\r\n"
        "<row><field name=\"Name\">Los 1</field><field name=\"ANZ\">12</field></row>\r\n"
        "<row><field name=\"Name\">A&lt;B &amp; &quot;C&quot;</field><field name=\"ANZ\"/></row>\r\n"
        "</table>\r\n</export>\r\n");

    ExportDataSet(ds, Spec(TExportFormat::HTML), dir / "a.htm");
    TExportSpec html2 = Spec(TExportFormat::HTML, "Zweite");
    html2.Append = true;
    ExportDataSet(ds, html2, dir / "a.htm");
    const std::string html = Text(dir / "a.htm");
    EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"windows-1252\">"), std::string::npos);
    EXPECT_NE(html.find("<tr><th>NAME</th><th>ANZ</th><th>WERT</th><th>ZEIT</th><th>OK</th></tr>"),
        std::string::npos);
    EXPECT_NE(html.find("<td>A&lt;B &amp; &quot;C&quot;</td><td></td>"), std::string::npos);
    EXPECT_LT(html.find("<h2>[AUFTRAG]</h2>"), html.find("<h2>Zweite</h2>"));
    EXPECT_EQ(html.substr(html.size() - 18), "</body>\r\n</html>\r\n");
    // The first "</html>" is found nine bytes from the end, so the appended block left only one
    // closing tag.
    EXPECT_EQ(html.find("</html>"), html.size() - 9);
}

TEST(ExportWriters, ExcelWorkbooksHoldOneSheetPerBlock)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds);
    testsupport::TempDir dir;
    // The document holds its blocks in memory, and nothing is written before Save.
    TExportDocument doc(dir / "LOS4711A.xls");
    doc.AddDataSet(ds, Spec(TExportFormat::Excel, "[AUFTRAG]"));
    TExportSpec second = Spec(TExportFormat::Excel, "[AUFTRAG]"); // the same name gets a number
    second.Append = true;
    doc.AddDataSet(ds, second);
    second.Header = "[MESSWERTE]";
    doc.AddDataSet(ds, second);
    doc.Save();
    const std::string bytes = testsupport::ReadFileBytes(dir / "LOS4711A.xls");
    // The workbook is a ZIP package, hence "PK", and it has exactly three sheets.
    EXPECT_EQ(bytes.substr(0, 2), "PK");
    EXPECT_NE(bytes.find("xl/worksheets/sheet3.xml"), std::string::npos);
    EXPECT_EQ(bytes.find("xl/worksheets/sheet4.xml"), std::string::npos);

    // Without a document, an existing workbook cannot take a block.
    EXPECT_THROW(ExportDataSet(ds, second, dir / "LOS4711A.xls"), EExportError);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "LOS4711A.xls"), bytes);

    // A block that does not append starts the document anew.
    doc.AddDataSet(ds, Spec(TExportFormat::Excel, "neu"));
    // A block without Append drops the blocks collected so far.
    EXPECT_EQ(doc.Blocks().size(), 1u);
}

TEST(ExportWriters, TextWithoutAWindows1252FormLeavesTheOldFile)
{
    dbtest::TMemDataSet ds;
    MakeTable(ds);
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir / "a.txt", "alt");
    // "Ω" has no Windows-1252 byte, so the export fails and the old file keeps its content.
    EXPECT_THROW(ExportDataSet(ds, Spec(TExportFormat::Text, "Ω"), dir / "a.txt"), EEncodingError);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.txt"), "alt");
}
