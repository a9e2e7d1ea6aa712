#include "lib/VXLIB_STR.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/VXLIB_MATH.h"
#include "platform/rtl/Exceptions.h"
#include "tests/lib/LibGlobalsGuard.h"

using namespace vxlib;

namespace {

TEST(VXLIB_STR, IntToStrZeroPadsAndCuts)
{
    struct {
        int Value, Width;
        const char* Expected;
    } cases[] = {{7, 3, "007"}, {12345, 3, "123"}, {-5, 3, "0-5"}, {0, 1, "0"}, {42, 0, ""}, {1, 4, "0001"}};
    for (const auto& c : cases)
        EXPECT_EQ(IntToStrZero(c.Value, c.Width), c.Expected) << c.Value << " width " << c.Width;
}

TEST(VXLIB_STR, MakeIdentifierKeepsOnlyIdentifierCharacters)
{
    struct {
        const char* Text;
        const char* Expected;
    } cases[] = {
        {"Prüf <alt> plan-2", "PRUEFPLAN2"},
        {"Prüf-Stand 2", "PRUEFSTAND2"},
        {"Müller-A", "MUELLERA"},
        {"Größe_ÄÖÜäöü", "GROESSE_AEOEUEAEOEUE"},
        {"../../etc/passwd", "ETCPASSWD"},
        {"a<b>c>d", "ACD"},
        {"é€ ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeIdentifier(c.Text), c.Expected) << c.Text;
}

TEST(VXLIB_STR, StrToFloatTolerantReadsNumbersInsideText)
{
    libtest::TLibGlobalsGuard guard;
    struct {
        const char* Text;
        double Expected;
    } cases[] = {{"V12", 12}, {"-0,25 bar", -0.25}, {"", 0}, {"12,5 mV", 12.5}, {"3.75", 3.75},
        // A text that is a number with its exponent is read with it; in any other text an "E"
        // is a letter, also right after a digit.
        {"1e5", 1e5}, {"1E38", 1e38}, {"2,5E2", 250}, {"1E-3", 1e-3}, {" -4.E+2 ", -400}, {"+1e+2", 100},
        {",5E1", 5}, {"12 EUR", 12}, {"5E", 5}, {"Kanal 2E5", 25}, {"2E5 mV", 25}, {"-4.E+2 bar", -4.2},
        {"E5", 5}, {"1E3E4", 134}, {"1E5,5", 15.5}};
    for (const char decimal : {',', '.'}) {
        platform::FormatSettings().DecimalSeparator = decimal;
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(StrToFloatTolerant(c.Text), c.Expected) << c.Text << " with " << decimal;
        for (const char* bad : {"abc", "1.234,5", "1-2", "--", "1E5-2"})
            EXPECT_THROW(StrToFloatTolerant(bad), platform::EConvertError) << bad;
    }
}

TEST(VXLIB_STR, StrToFloatLooseGivesZeroForWhatIsNoNumber)
{
    EXPECT_DOUBLE_EQ(StrToFloatLoose("Wert: 12V"), 12);
    EXPECT_DOUBLE_EQ(StrToFloatLoose("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatLoose("+2.5e"), 2.5);
    EXPECT_DOUBLE_EQ(StrToFloatLoose("1.2.3"), 0);
    EXPECT_DOUBLE_EQ(StrToFloatLoose("x"), 0);
}

TEST(VXLIB_STR, TextChecksumSumsCodesAndPositions)
{
    EXPECT_EQ(TextChecksum("abc"), 204);
    EXPECT_EQ(TextChecksum("  ABC \t"), 204);
    EXPECT_EQ(TextChecksum(""), 0);
    // Umlauts count with their Windows-1252 code and are not upper-cased: ä is 228.
    EXPECT_EQ(TextChecksum("ä"), 228 + 1);
    EXPECT_EQ(TextChecksum("aä"), 65 + 1 + 228 + 2);
}

TEST(VXLIB_STR, TrueWordsAndBooleanTexts)
{
    libtest::TLibGlobalsGuard guard;
    for (const char* word :
        {"yes", " I.O. ", "io", "Ja", "-1", "1", "WAHR", "aktiv", "ok", "on", "Pass", "ein"})
        EXPECT_TRUE(IsTrueWord(word)) << word;
    for (const char* word : {"nein", "", "0", "IO.", "jaa", "2"})
        EXPECT_FALSE(IsTrueWord(word)) << word;

    LocalizedBoolean = false;
    EXPECT_EQ(BoolToText(true), "true");
    EXPECT_EQ(BoolToText(false), "false");
    LocalizedBoolean = true;
    EXPECT_EQ(BoolToText(true), "ja");
    FalschWahrWords.False = "no";
    EXPECT_EQ(BoolToText(false), "no");
}

TEST(VXLIB_STR, CsvFieldsFollowTheListSeparator)
{
    libtest::TLibGlobalsGuard guard;
    platform::FormatSettings().ListSeparator = ';';
    EXPECT_EQ(GetCSVField("a;b;c", 2), "b");
    EXPECT_EQ(GetCSVField("a;b;c", 4), "");
    EXPECT_EQ(GetCSVField("a;b;", 3), "");
    EXPECT_EQ(GetCSVField("a;b", 0), "");
    EXPECT_EQ(GetCSVField("a,b", 1), "a,b");
    EXPECT_EQ(GetCSVFieldUnquoted("\"x\";\"\";\"", 1), "x");
    EXPECT_EQ(GetCSVFieldUnquoted("\"x\";\"\";\"", 3), "");
    EXPECT_DOUBLE_EQ(CSVFieldToFloat("1;2,5 V", 2), 2.5);
    EXPECT_EQ(GetDelimitedField('|', 2, "a|b c|d"), "b c");
}

TEST(VXLIB_STR, CsvToLinesAndBack)
{
    EXPECT_EQ(CSVToLines("\"x\",\"y,z\""), "x\r\ny,z");
    EXPECT_EQ(CSVToLines("a,b,"), "a\r\nb");
    EXPECT_EQ(CSVToLines("a\",\"b"), "a\r\nb");
    EXPECT_EQ(CSVToLines("  "), "");
    EXPECT_EQ(LinesToQuotedCSV("erste\r\nzweite"), "\"erste\",\"zweite\"");
    EXPECT_EQ(LinesToQuotedCSV(""), "");
    // A memo read back from a snapshot has lost its outer quotes: a one-line memo holding a
    // comma comes back as two lines, a two-line memo as it was.
    EXPECT_EQ(LinesToQuotedCSV("A, B"), "\"A, B\"");
    EXPECT_EQ(CSVToLines("A, B"), "A\r\n B");
    EXPECT_EQ(CSVToLines("erste\",\"zweite"), "erste\r\nzweite");
}

TEST(VXLIB_STR, DisplayFiltersKeepPrintableAndGermanCharacters)
{
    EXPECT_EQ(ShowControlChars("A\r\nµ°ü€"), "A<13><10>µ<176>ü€");
    EXPECT_EQ(ShowControlChars("\x02Ω"), "<2><937>");
    // U+0080 and U+0081 have no Windows-1252 form; 128 is the euro sign's code, not theirs.
    EXPECT_EQ(ShowControlChars("a\u0080\u0081€"), "a<128><129>€");
    EXPECT_EQ(ControlCharsToBlanks("a\u0080\u0081€Ω"), "a  € ");
    EXPECT_EQ(ControlCharsToBlanks("Zeile 1\r\nZeile 2 ß°"), "Zeile 1  Zeile 2 ß ");
}

TEST(VXLIB_STR, WidthsCountCharacters)
{
    EXPECT_EQ(PadRight("ErrorMessage", 10), "ErrorMessa");
    EXPECT_EQ(PadRight("DLG", 10), "DLG       ");
    EXPECT_EQ(PadRight("Prüf", 6), "Prüf  ");
    EXPECT_EQ(PadLeft("ü", 3), "  ü");
    EXPECT_EQ(PadLeft("abcdef", 3), "abc");
    EXPECT_EQ(ShortenLeft("C:\\Daten\\Prüfung", 10), "...Prüfung");
    EXPECT_EQ(ShortenLeft("kurz", 10), "kurz");
    EXPECT_EQ(ShortenLeft("lang", 2), "...");
}

TEST(VXLIB_STR, FloatTextsUseTheDecimalSeparator)
{
    libtest::TLibGlobalsGuard guard;
    platform::FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToStrDecimals(2, 3.14159), "3,14");
    EXPECT_EQ(FloatToStrDecimals(0, 2.5), "3");
    EXPECT_EQ(FloatToStrDecimals(3, -0.0001), "0,000");
    EXPECT_EQ(FloatToStrDecimals(-1, 7.6), "8");
    EXPECT_EQ(FloatToStrDecimalsAlt(1, 12345.25), "12345,3");
    EXPECT_EQ(FloatToStrSep(6, '.', -1.5), "-1.500000");
    DefaultDecimals = 4;
    EXPECT_EQ(FloatToStrDefault(1.0 / 3), "0,3333");
    platform::FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ(FloatToStrDecimals(5, 123.456), "123.45600");
}

// Large and small values are written with all their digits, never in the exponent form, which
// the tolerant reading takes for other digits ("1E18" as 118).
TEST(VXLIB_STR, FloatTextsNeverTakeTheExponentForm)
{
    libtest::TLibGlobalsGuard guard;
    platform::FormatSettings().DecimalSeparator = ',';
    EXPECT_EQ(FloatToStrDecimals(2, 1e18), "1000000000000000000,00");
    EXPECT_EQ(FloatToStrDecimals(0, -5e18), "-5000000000000000000");
    EXPECT_EQ(FloatToStrPlain(1e15), "1000000000000000");
    EXPECT_EQ(FloatToStrPlain(0.00001), "0,00001");
    EXPECT_EQ(FloatToStrPlain(2.5), "2,5");
    for (double value : { 1e18, -5e18, 1.2345678901234567e20, 1e300, 1e15, -3e16, 1e-5, -2.5e-7 }) {
        SCOPED_TRACE(value);
        EXPECT_EQ(StrToFloatTolerant(FloatToStrDecimals(3, value)), std::abs(value) >= 1 ? value : 0.0);
        EXPECT_EQ(StrToFloatTolerant(FloatToStrPlain(value)), value);
    }
}

TEST(VXLIB_STR, ReplacingIgnoresCaseAndRepeatsUntilNothingMatches)
{
    EXPECT_EQ(ReplaceFirstText("aXbxc", "x", "-"), "a-bxc");
    const struct {
        const char *Text, *Old, *New, *Result;
    } cases[] = {
        {"aXbxc", "x", "-", "a-b-c"},
        {"<B<BR>R>", "<br>", "", ""}, // formed again by the text around the removed one
        {"xaab", "ab", "b", "xb"},
        {"abc", "", "x", "abc"},
        {"abc", "x", "xx", "abc"}, // nothing to replace
        {"Zeile 1<BR>Zeile 2", "<BR>", "\r\n", "Zeile 1\r\nZeile 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceAllText(c.Text, c.Old, c.New), c.Result) << c.Text << " / " << c.Old;
    // Rules that form new occurrences from what they insert, and still end: the text grows
    // beyond one newText per occurrence, or the rounds go far beyond one per character.
    const struct {
        std::string Text, Old, New, Result;
    } ending[] = {
        {std::string(20, 'a') + "b", "ab", "bbbbb", std::string(81, 'b')},
        {std::string(10, 'a') + "b", "AB", "bba", std::string(1024, 'b') + std::string(10, 'a')},
        {std::string(400, 'a') + std::string(400, 'b'), "ab", "ba", std::string(400, 'b') + std::string(400, 'a')},
    };
    for (const auto& c : ending)
        EXPECT_EQ(ReplaceAllText(c.Text, c.Old, c.New), c.Result) << c.Old << " by " << c.New;
    // Many occurrences in a long text cost one round each.
    std::string lang;
    for (int i = 0; i < 200'000; ++i)
        lang += "ab<BR>";
    EXPECT_EQ(ReplaceAllText(lang, "<br>", "").size(), 400'000U);

    // Replacements that would never end stop with a message, the text unchanged.
    EXPECT_THROW(ReplaceAllText("$DATA\\$data", "$data", "$DATA/x"), EReplaceEndless);
    try {
        ReplaceAllText("aab", "ab", "bbaa"); // never contains "ab", yet forms it again and again
        ADD_FAILURE() << "no end reported";
    } catch (const EReplaceEndless& e) {
        EXPECT_NE(std::string(e.what()).find("ohne Ende"), std::string::npos) << e.what();
    }
    EXPECT_EQ(RemoveChar(U'ü', "Müller"), "Mller");
    EXPECT_EQ(RemoveBlanks(" a b "), "ab");
    EXPECT_EQ(RemoveBlanksOutsideQuotes("A = 'x y' + 1"), "A='x y'+1");
    EXPECT_EQ(UpperCaseOutsideQuotes("max('ab')+c"), "MAX('ab')+C");
}

TEST(VXLIB_STR, SmallHelpers)
{
    EXPECT_TRUE(IsNumericText(" -1.5,3+ "));
    EXPECT_FALSE(IsNumericText("1e5"));
    EXPECT_FALSE(IsNumericText("  "));
    EXPECT_TRUE(IsNumericComma("1,5"));
    EXPECT_FALSE(IsNumericComma("1.5"));
    EXPECT_EQ(IndexOfText("messen", {"", "Planen", "MESSEN"}, true), 3);
    EXPECT_EQ(IndexOfText("Messung", {"mess", "Messung"}, true), 2);
    EXPECT_EQ(IndexOfText("Messung", {"mess", "Messung"}, false), 1);
    EXPECT_EQ(IndexOfText("x", {"y"}, false), 0);
    EXPECT_EQ(LastBackslashPos("C:\\a\\b"), 5);
    EXPECT_EQ(LastBackslashPos("/a/b"), 0);
    EXPECT_EQ(WordToBits(0x0005), "1010000000000000");
    EXPECT_EQ(BoolToInt(true), 1);
}

TEST(VXLIB_STR, OemConversionRoundTrips)
{
    // "ä" is byte 0x84 in the OEM code page, which Windows-1252 shows as "„".
    EXPECT_EQ(AnsiToOem("Zünder ä"), "Z\u0081nder \u201E");
    EXPECT_EQ(OemToAnsi(AnsiToOem("Zünder äöüß µ")), "Zünder äöüß µ");
    EXPECT_THROW(AnsiToOem("€"), platform::EEncodingError);
}

TEST(VXLIB_MATH, RoundedComparisons)
{
    EXPECT_TRUE(FloatEqual(3, 1.0004, 1.0001));
    EXPECT_TRUE(FloatGreater(3, 1.0006, 1.0001));
    EXPECT_FALSE(FloatLess(3, 1.0004, 1.0001));
    EXPECT_TRUE(FloatLess(0, 1.4, 1.6));
    // Ties round to even: 0.5 and 0 are equal at no decimals, 1.5 and 2 too.
    EXPECT_TRUE(FloatEqual(0, 0.5, 0));
    EXPECT_TRUE(FloatEqual(0, 1.5, 2));
    // More than 8 decimals count as 8.
    EXPECT_TRUE(FloatEqual(12, 1e-9, 0));
    EXPECT_FALSE(FloatEqual(12, 1e-8, 0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(FloatEqual(3, nan, nan));
    EXPECT_TRUE(IsNanOrInfinite(nan));
    EXPECT_TRUE(IsNanOrInfinite(-std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(IsFiniteFloat(1e308));
}

} // namespace
