/*
 * Tests reading, checking and writing report templates, and the expression language in their text.
 * ReadReportTemplate turns XML text into a TReportTemplate of pages, bands and objects, and
 * WriteReportTemplate turns it back into text. Faulty input must raise EReportError, and each of
 * its messages starts with "Zeile ". Bracketed parts of a text are split off by ParseReportText,
 * then parsed and evaluated against a TReportScope. TVariableScope below supplies only variables
 * and the page number, so anything that needs dataset rows fails.
 */
#include "platform/report/ReportTemplate.h"

#include "platform/report/ReportEngine.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

using namespace platform;

namespace {

// Holds one of each kind of element: a comment before the root, a text with font, alignment, wrap,
// fill and frame attributes and a line break in its content, and a doubled '[' that stays literal.
// It also has highlights whose quoted field names are escaped as &quot;, a picture from each of
// chart, file and inline base64 data, and a filtered detail band. A bare second page takes every
// default.
const char* const FullTemplate = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before the root -->
<PrvReport version="1">
  <Page width="297" height="210" left="15" top="12" right="15" bottom="12">
    <Band type="PageHeader" height="12">
      <Text left="0" top="0" width="100" height="6" font="DejaVu Sans" size="12" bold="true"
            align="center" valign="bottom" wrap="false" fill="#ffeeee" frame="0.3"
            frameColor="#80ff0000">Prüfbericht [[intern] [PROGRAMM.Name]
zweite Zeile</Text>
      <Line x1="0" y1="8" x2="190" y2="8" width="0.5" color="#0000ff"/>
    </Band>
    <Band type="MasterData" dataset="Auftraege" height="8" newPage="true" keepTogether="true">
      <Frame left="0" top="0" width="190" height="8" frame="0.1" fill="none">
        <Highlight condition="[Auftraege.&quot;NR&quot;] = 2" fill="#eeeeee"/>
      </Frame>
      <Text left="0" top="1" width="40" height="6" format="0.00">[Auftraege."Wert"]
        <Highlight condition="Auftraege.&quot;Wert&quot; &gt; 5" color="#c00000" bold="true" italic="false"/>
      </Text>
      <Picture left="50" top="0" width="40" height="8" chart="Kurven" fit="stretch"/>
      <Picture left="100" top="0" width="20" height="8" file="logo.png"/>
      <Picture left="130" top="0" width="20" height="8"><Image>iVBORw0KGgo=</Image></Picture>
    </Band>
    <Band type="DetailData" dataset="Werte" height="5" filter="[Werte.&quot;A&quot;] = [Auftraege.&quot;NR&quot;]"/>
    <Band type="Summary" height="8"><Text left="0" top="0" width="50" height="6">[SUM(Werte."W")]</Text></Band>
    <Band type="PageFooter" height="6"><Text left="0" top="0" width="50" height="5">Seite [Page] von [TotalPages]</Text></Band>
  </Page>
  <Page/>
</PrvReport>
)";

// Indexes follow FullTemplate's order: Bands[0] is PageHeader, Bands[1] MasterData and Bands[2]
// DetailData. In MasterData, Objects[1] is the formatted text, Objects[2] the chart picture and
// Objects[4] the inline image.
TEST(ReportTemplateTest, ReadsEveryElementAndWritesItBackUnchanged)
{
    const TReportTemplate report = ReadReportTemplate(FullTemplate);
    ASSERT_EQ(report.Pages.size(), 2u);
    const TReportPage& page = report.Pages[0];
    EXPECT_EQ(page.Width, 297);
    EXPECT_EQ(page.MarginLeft, 15);
    EXPECT_EQ(report.Pages[1].Width, 210); // A4 portrait by default
    ASSERT_EQ(page.Bands.size(), 5u);
    EXPECT_EQ(page.Bands[1].Kind, TReportBandKind::MasterData);
    EXPECT_TRUE(page.Bands[1].NewPage);
    EXPECT_TRUE(page.Bands[1].KeepTogether);
    EXPECT_EQ(page.Bands[2].DataSet, "Werte");
    ASSERT_TRUE(page.Bands[2].Filter);

    const TReportObject& title = page.Bands[0].Objects[0];
    // Text keeps the raw content, but in Parts '[[' becomes one literal '[' and the following ']'
    // stays literal, so the first literal runs up to '[PROGRAMM.Name]'. The newline and second
    // line form the third part.
    EXPECT_EQ(title.Text, "Prüfbericht [[intern] [PROGRAMM.Name]\nzweite Zeile");
    ASSERT_EQ(title.Parts.size(), 3u);
    EXPECT_EQ(title.Parts[0].Literal, "Prüfbericht [intern] ");
    EXPECT_EQ(title.Parts[1].Source, "PROGRAMM.Name");
    EXPECT_EQ(title.Font.Family, "DejaVu Sans");
    EXPECT_TRUE(title.Font.Bold);
    EXPECT_EQ(title.Align, TReportAlign::Center);
    EXPECT_EQ(title.VAlign, TReportVAlign::Bottom);
    EXPECT_FALSE(title.WordWrap);
    // Colours are 32-bit with alpha on top: six hex digits get alpha FF, so #ffeeee is 0xFFFFEEEE,
    // while eight digits keep their own alpha, as in 0x80FF0000.
    EXPECT_EQ(title.Fill, 0xFFFFEEEEu);
    EXPECT_EQ(title.FrameColor, 0x80FF0000u);

    const TReportObject& value = page.Bands[1].Objects[1];
    EXPECT_EQ(value.Format, "0.00");
    ASSERT_EQ(value.Highlights.size(), 1u);
    // A highlight records which attributes were present, not only their values: italic="false"
    // still sets HasItalic, and with no fill attribute HasFill stays false.
    EXPECT_TRUE(value.Highlights[0].HasColor && value.Highlights[0].HasBold && value.Highlights[0].HasItalic);
    EXPECT_FALSE(value.Highlights[0].HasFill);
    EXPECT_EQ(page.Bands[1].Objects[2].Chart, "Kurven");
    EXPECT_EQ(page.Bands[1].Objects[2].Fit, TReportPictureFit::Stretch);
    // The base64 text inside <Image> is decoded to raw bytes; the expected string is built with an
    // explicit length so that all 8 bytes are compared.
    EXPECT_EQ(page.Bands[1].Objects[4].ImageData, std::string("\x89PNG\r\n\x1a\n", 8));
    // True because the page footer text uses [TotalPages]; the template from NewReportTemplate
    // uses none.
    EXPECT_TRUE(ReportUsesTotalPages(report));

    const std::string written = WriteReportTemplate(report);
    // Compares a second write with the first rather than with FullTemplate, so what is checked is
    // that read and write reach a fixed point.
    EXPECT_EQ(WriteReportTemplate(ReadReportTemplate(written)), written);
    EXPECT_FALSE(ReportUsesTotalPages(NewReportTemplate()));
}

// Damaged files and files of other kinds are refused with a message that says why and where.
TEST(ReportTemplateTest, RefusesWhatIsNoTemplateOfOurs)
{
    // head and tail wrap a band fragment into an otherwise valid page, so each case fails only on
    // the part it is about.
    const std::string head = "<PrvReport version=\"1\"><Page>";
    const std::string tail = "</Page></PrvReport>";
    const std::map<std::string, std::string> cases = {
        { std::string("PK\x03\x04\x14\0\0\0", 8), "keine XML-Datei" },
        { "", "leer" },
        { "<?xml version=\"1.0\"?><Report><Page/></Report>", "keine Berichtsvorlage dieses Programms (Wurzelelement <Report>)" },
        { "<PrvReport version=\"7\"><Page/></PrvReport>", "Vorlagenversion 7 ist unbekannt" },
        { "<PrvReport version=\"1\"></PrvReport>", "keine Seite" },
        { head + "<Band type=\"Title\" height=\"5\">", "endet mitten in der Vorlage" },
        { head + "<Band type=\"Title\" height=\"5\"><Circle/></Band>" + tail, "unbekanntes Element <Circle>" },
        { head + "<Band type=\"Title\" height=\"5\" colour=\"red\"/>" + tail, "unbekanntes Attribut colour an <Band>" },
        { head + "<Band type=\"Title\" height=\"5,5\"/>" + tail, "'5,5' ist keine Zahl (Attribut height)" },
        { head + "<Band type=\"Title\" height=\"900\"/>" + tail, "liegt nicht zwischen 0 und 277" },
        { head + "<Band type=\"Header\" height=\"5\"/>" + tail, "'Header' ist als Attribut type nicht erlaubt" },
        { head + "<Band type=\"MasterData\" height=\"5\"/>" + tail, "ohne Datenmenge" },
        { head + "<Band type=\"DetailData\" dataset=\"W\" height=\"5\"/>" + tail, "DetailData ohne Band MasterData davor" },
        { head + "<Band type=\"Title\" height=\"5\"><Text>[SQRT(2)]</Text></Band>" + tail, "unbekannte Funktion 'SQRT'" },
        { head + "<Band type=\"Title\" height=\"5\"><Text>[A.\"B\"</Text></Band>" + tail, "'[' ohne ']'" },
        { head + "<Band type=\"Title\" height=\"5\"><Text color=\"rot\"/></Band>" + tail, "'rot' ist keine Farbe" },
        { head + "<Band type=\"Title\" height=\"5\"><Picture/></Band>" + tail, "genau eine Quelle" },
        { head + "<Band type=\"Title\" height=\"5\"><Picture><Image>**</Image></Picture></Band>" + tail, "nicht base64" },
        { "<!DOCTYPE r [<!ENTITY a \"aaaa\">]><PrvReport version=\"1\"><Page/></PrvReport>", "Dokumenttyp-Deklarationen" },
        { "<PrvReport version=\"1\"><Page left=\"150\" right=\"70\"/></PrvReport>", "keinen Platz" },
        { "<PrvReport version=\"1\"><Page/></PrvReport><PrvReport/>", "Zeile 1" },
    };
    // Reaching ADD_FAILURE means the input was accepted; the loop still goes on, so every case is
    // reported.
    for (const auto& [bytes, fragment] : cases) {
        try {
            ReadReportTemplate(bytes);
            ADD_FAILURE() << "read: " << bytes;
        } catch (const EReportError& e) {
            EXPECT_NE(e.Message().find(fragment), std::string::npos) << bytes << "\n-> " << e.Message();
            // rfind with position 0 is a starts-with test: even for empty or binary input the
            // message must open with the line.
            EXPECT_EQ(e.Message().rfind("Zeile ", 0), 0u) << e.Message();
        }
    }
}

// Files are read whole, so one beyond any template is refused by its size before it is read;
// a missing one names itself.
TEST(ReportTemplateTest, RefusesFilesTooLargeOrMissing)
{
    // The directory and both files in it go away with dir at the end of the test.
    testsupport::TempDir dir;
    const std::string huge = dir / "riesig.fr3";
    ASSERT_TRUE(testsupport::WriteFileBytes(huge, "<PrvReport version=\"1\"><Page/></PrvReport>"));
    // resize_file grows the file to 1 << 32 bytes, that is 4 GiB, as a sparse file. Its start is
    // still a valid template, so only its size can cause the refusal.
    std::filesystem::resize_file(huge, 1ull << 32); // sparse: nothing is written
    for (const std::string& file : { huge, dir / "fehlt.fr3" }) {
        try {
            LoadReportTemplate(file);
            ADD_FAILURE() << file;
        } catch (const EReportError& e) {
            // Both the oversized and the missing file must put their path and ': ' at the start of
            // the message.
            EXPECT_EQ(e.Message().rfind(file + ": ", 0), 0u) << e.Message();
        }
    }
}

// A scope of variables only, for expressions without datasets.
class TVariableScope : public TReportScope {
public:
    // Keys are 'qualifier.name', as Reference joins them.
    TReportVariables Variables;
    // An unknown reference throws, which the failing case [A.Fehlt] relies on.
    Variant Reference(const std::string& qualifier, const std::string& name) override
    {
        if (const Variant* v = Variables.Find(qualifier + "." + name))
            return *v;
        throw EReportError("unknown " + qualifier + "." + name);
    }
    // Page gives 3 and every other builtin 0; the expected strings use the 3.
    Variant Builtin(const std::string& name) override { return Variant(name == "Page" ? 3 : 0); }
    // Refuses row iteration, so expressions that need a dataset end in EReportError.
    int ForEachRow(const TReportExprNode&, const std::function<void()>&) override
    {
        throw EReportError("no datasets");
    }
};

// Renders a text as a report would: literal parts pass through, and each bracketed expression is
// evaluated in scope and shown by ReportValueText with a default-constructed format argument,
// which yields the decimal comma seen in the expected strings.
std::string Show(const std::string& text, TReportScope& scope)
{
    std::string result;
    for (const TReportTextPart& part : ParseReportText(text))
        result += part.Expr ? ReportValueText(EvaluateReportExpression(*part.Expr, scope), {}) : part.Literal;
    return result;
}

TEST(ReportExprTest, EvaluatesTypedValues)
{
    TVariableScope scope;
    // PATH.Geheim exists so that, were this value re-read as an expression, '/geheim' would appear
    // in the output.
    scope.Variables.Set("USER.Name", Variant("O'Brien' + [PATH.Geheim] + '"));
    scope.Variables.Set("PATH.Geheim", Variant("/geheim"));
    // Names may hold non-ASCII letters and, when quoted in an expression, a slash, as in
    // Maßeinheit."bar/ms".
    scope.Variables.Set("Maßeinheit.bar/ms", Variant(2));
    scope.Variables.Set("PROGRAMM.DebugModus", Variant(true));
    scope.Variables.Set("WERTE.Grenze", Variant(2.5));

    // Maßeinheit."bar/ms" is 2, so 2 * 3 + 1 gives 7. 7 / 2 does not truncate and gives 3,5.
    // Lowercase user.name still finds USER.Name, so the comparison gives False instead of an
    // unknown-name error. FORMATDECIMALS(0, 2.5) rounds to 3. The missing Maßeinheit.mJ looks up
    // as its default 0, and 0 * 1 + 1 asks for 1 decimal, giving 3,0. 99 requested decimals come
    // out as 15.
    const std::map<std::string, std::string> cases = {
        // A text value is shown as it is: its quotes and brackets are never read as expression.
        { "Prüfer: [USER.Name]", "Prüfer: O'Brien' + [PATH.Geheim] + '" },
        { "[user.name = 'x']", "False" },
        { "[Maßeinheit.\"bar/ms\" * 3 + 1]", "7" },
        { "[IIF(PROGRAMM.DebugModus AND NOT (WERTE.Grenze > 3), 'an', 'aus')]", "an" },
        { "[7 / 2] [-WERTE.Grenze] [2 <> 2 OR 1 <= 1]", "3,5 -2,5 True" },
        { "[FORMATFLOAT('0.000', WERTE.Grenze)] [Page]", "2,500 3" },
        { "['it''s' + ' ' + 5]", "it's 5" },
        // Decimals as a number or as the text a unit's variable holds; an empty value stays empty.
        { "[FORMATDECIMALS(LOOKUP('Maßeinheit.' + 'bar/ms', 0), WERTE.Grenze)]", "2,50" },
        { "[FORMATDECIMALS('1', 41.8)] [FORMATDECIMALS(0, 2.5)] [FORMATDECIMALS(1, 41.8 * 1)]", "41,8 3 41,8" },
        { "[FORMATDECIMALS(LOOKUP('Maßeinheit.mJ', 0) * 1 + 1, 3)] [FORMATDECIMALS(99, 1)]", "3,0 1,000000000000000" },
        { "[LOOKUP('Fehlt.Name', 'keine')] [LOOKUP('ohne Punkt', 7)]", "keine 7" },
    };
    // In ['it''s' + ' ' + 5] a doubled quote is one quote, and + with a text operand appends the
    // number as text. FORMATFLOAT('0.000', 2.5) pads to 2,500.
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Show(text, scope), expected) << text;
}

TEST(ReportExprTest, RefusesWhatDoesNotParseOrRun)
{
    // Positions count characters from 1. In '1 +' the end is reached at 4, one past the last
    // character. ';' in 'Ä.x ; 2' is at 5 although Ä takes two bytes. The 200 parentheses exceed
    // the nesting limit.
    const std::map<std::string, std::string> parseErrors = {
        { "", "leerer Ausdruck" },
        { "1 +", "unerwartetes Ende an Position 4" },
        { "Ä.x ; 2", "unerwartetes Zeichen ';' an Position 5" },
        { "'offen", "Text ohne schließendes '" },
        { "IIF(1, 2)", "IIF erwartet 3 Argument(e)" },
        { std::string(200, '(') + "1" + std::string(200, ')'), "zu tief verschachtelt" },
    };
    for (const auto& [text, fragment] : parseErrors) {
        try {
            ParseReportExpression(text);
            ADD_FAILURE() << text;
        } catch (const EReportError& e) {
            EXPECT_NE(e.Message().find(fragment), std::string::npos) << text << "\n-> " << e.Message();
        }
    }
    // A flat chain of 500 additions has no parentheses, yet must be refused as well.
    std::string chain = "1";
    for (int i = 0; i < 500; ++i)
        chain += "+1";
    EXPECT_THROW(ParseReportExpression(chain), EReportError);

    TVariableScope scope;
    scope.Variables.Set("A.Text", Variant("abc"));
    // Run failures: an unknown field, division by zero, multiplying text, summing text and COUNT
    // in a scope without rows. Each must throw rather than give a value.
    for (const char* text : { "[A.Fehlt]", "[1 / 0]", "[A.Text * 2]", "[SUM(A.Text)]", "[COUNT(A)]" })
        EXPECT_THROW(Show(text, scope), EReportError) << text;
}

} // namespace
