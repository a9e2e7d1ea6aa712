/*
 * Checks the text helpers for UTF-8 strings: trimming, ASCII-only case functions, Windows-1252
 * case mapping for single bytes and whole strings, dictionary-like Ansi comparison, byte-based
 * Pos, StringReplace flags, counting by character, UTF-32 round trips and quoting. The
 * expectations show which functions count bytes, such as Pos and CompareText, and which count
 * characters, such as CharCount and CharCopy.
 */
#include "platform/rtl/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace platform;

TEST(TextTest, TrimRemovesBlanksAndControlCharacters)
{
    // Tab, CR, LF and control bytes such as 0x01 and 0x1F are trimmed like spaces.
    EXPECT_EQ(Trim("  \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft(" \x01x "), "x ");
    EXPECT_EQ(TrimRight(" x\x1F"), " x");
    EXPECT_EQ(Trim(" \t "), "");
    // Non-breaking space and umlauts are text, not blanks.
    EXPECT_EQ(Trim("\u00A0ä "), "\u00A0ä");
}

TEST(TextTest, AsciiCaseLeavesOtherLettersAlone)
{
    // Only a to z and A to Z change; multi-byte letters such as ß and ä pass through unchanged.
    EXPECT_EQ(UpperCase("straße äöü abc"), "STRAßE äöü ABC");
    EXPECT_EQ(LowerCase("ÄÖÜ XYZ"), "ÄÖÜ xyz");
    EXPECT_TRUE(SameText("Datapath", "DATAPATH"));
    EXPECT_FALSE(SameText("ä", "Ä"));
    EXPECT_FALSE(SameText("ab", "abc"));
    // Folding to upper case puts '_' behind the letters.
    EXPECT_GT(CompareText("A_", "ab"), 0);
    // A text that is a prefix of the other sorts first.
    EXPECT_LT(CompareText("abc", "ABCD"), 0);
    EXPECT_EQ(CompareText("Abc", "aBC"), 0);
    EXPECT_TRUE(StartsText("PATH.", "path.Datapath"));
    EXPECT_TRUE(EndsText(".INI", "Korvelin.ini"));
    // A suffix longer than the text never matches.
    EXPECT_FALSE(EndsText("long.ini", "ini"));
    EXPECT_TRUE(ContainsText("SystemPath.Windows", "PATH."));
}

TEST(TextTest, Windows1252CasePairs)
{
    struct Pair {
        unsigned char Upper;
        unsigned char Lower;
    };
    const Pair pairs[] = {{'A', 'a'}, {'Z', 'z'}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF},
        {0xC0, 0xE0}, {0xC4, 0xE4}, {0xD6, 0xF6}, {0xD8, 0xF8}, {0xDC, 0xFC}, {0xDE, 0xFE}};
    // Each pair is checked in both directions, upper to lower and lower to upper.
    for (const auto& p : pairs) {
        SCOPED_TRACE(static_cast<int>(p.Upper));
        EXPECT_EQ(AnsiUpperByte(p.Lower), p.Upper);
        EXPECT_EQ(AnsiLowerByte(p.Upper), p.Lower);
    }
    // Without a partner in the code page: ß, µ, ƒ, multiplication and division sign, digits.
    for (int b : {0xDF, 0xB5, 0x83, 0xD7, 0xF7, int('5'), int('_')}) {
        EXPECT_EQ(AnsiUpperByte(static_cast<unsigned char>(b)), b);
        EXPECT_EQ(AnsiLowerByte(static_cast<unsigned char>(b)), b);
    }
    // Whole strings map only characters that have a partner in the code page; Ω and µ stay as they
    // are.
    EXPECT_EQ(AnsiUpperCase("straße äöü šœžÿ µ Ω"), "STRAßE ÄÖÜ ŠŒŽŸ µ Ω");
    EXPECT_EQ(AnsiLowerCase("ÄÖÜ ŠŒŽŸ ÀÞ"), "äöü šœžÿ àþ");
    // Plain ASCII: only the letters change.
    EXPECT_EQ(AnsiUpperCase("pa_Auftraege[1]@z`{"), "PA_AUFTRAEGE[1]@Z`{");
    EXPECT_EQ(AnsiLowerCase("PA_Auftraege[1]@Z`{"), "pa_auftraege[1]@z`{");
    // A byte that is not valid UTF-8 passes through unchanged, while the letters around it still
    // change.
    EXPECT_EQ(AnsiUpperCase("a\xFF"
                            "b"),
        "A\xFF"
        "B");
}

TEST(TextTest, AnsiCompareTextSortsLikeADictionary)
{
    std::vector<std::string> names
        = {"Zeller", "ärger", "Arzt", "_x", "10", "Apfel", "Äpfel", "Straße", "Strasse"};
    // Digits and '_' come before the letters, umlauts sit next to their base letter, case is
    // ignored, and Straße comes before Strasse.
    std::sort(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return AnsiCompareText(a, b) < 0; });
    const std::vector<std::string> expected
        = {"10", "_x", "Apfel", "Äpfel", "ärger", "Arzt", "Straße", "Strasse", "Zeller"};
    EXPECT_EQ(names, expected);

    EXPECT_EQ(AnsiCompareText("Müller", "MÜLLER"), 0);
    EXPECT_TRUE(AnsiSameText("ŠKODA", "škoda"));
    EXPECT_FALSE(AnsiSameText("Muller", "Müller"));
    EXPECT_LT(AnsiCompareText("abc", "abcd"), 0);
    // Plain ASCII and text with other letters meet in one order.
    EXPECT_GT(AnsiCompareText("Z", "_"), 0);
    // A prefix still sorts first when the longer text has non-ASCII letters, and é and É compare
    // equal ignoring case.
    EXPECT_LT(AnsiCompareText("AB", "abé"), 0);
    EXPECT_EQ(AnsiCompareText("ABé", "abÉ"), 0);
    // With case ignored, b against c decides.
    EXPECT_LT(AnsiCompareText("Ab", "aC"), 0);

    // AnsiCompareStr respects case and puts lower case before upper case of the same letter, yet
    // "A" still precedes "b", so the letter decides first.
    EXPECT_LT(AnsiCompareStr("a", "A"), 0);
    EXPECT_LT(AnsiCompareStr("A", "b"), 0);
    EXPECT_LT(AnsiCompareStr("äpfel", "Äpfel"), 0);
    EXPECT_EQ(AnsiCompareStr("Äpfel", "Äpfel"), 0);
}

TEST(TextTest, PosFindsBytePositions)
{
    // Pos returns a 1-based byte position, or 0 when nothing is found. The third argument is the
    // 1-based start, and a start past the end finds nothing.
    EXPECT_EQ(Pos("b", "abcb"), 2u);
    EXPECT_EQ(Pos("b", "abcb", 3), 4u);
    EXPECT_EQ(Pos("b", "abcb", 5), 0u);
    // An empty pattern is never found, and nothing is found in empty text.
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(Pos("x", ""), 0u);
    // ü starts at byte 3 because P and r take one byte each.
    EXPECT_EQ(Pos("ü", "Prüf"), 3u);
    // PosText finds the pattern regardless of case.
    EXPECT_EQ(PosText("PATH", "SystemPath.x"), 7u);
}

TEST(TextTest, StringReplace)
{
    struct Case {
        const char* Text;
        const char* Old;
        const char* New;
        TReplaceFlags Flags;
        const char* Expected;
    };
    const Case cases[] = {
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"a-b-c", "-", "+", rfNone, "a+b-c"},
        {"a-b-c", "-", "", rfReplaceAll, "abc"},
        {"$DATAPATH\\x $datapath", "$Datapath", "D:", rfReplaceAll, "$DATAPATH\\x $datapath"},
        {"$DATAPATH\\x $datapath", "$Datapath", "D:", rfReplaceAll | rfIgnoreCase, "D:\\x D:"},
        {"aaa", "aa", "a", rfReplaceAll, "aa"}, // the search goes on behind each replacement
        {"x<br>y<BR>z", "<BR>", "\r\n", rfReplaceAll | rfIgnoreCase, "x\r\ny\r\nz"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "abc", "xyz", rfNone, "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(StringReplace(c.Text, c.Old, c.New, c.Flags), c.Expected);
    }
}

TEST(TextTest, CharactersAreCountedNotBytes)
{
    // ü takes two bytes and € three, yet each counts as one character.
    EXPECT_EQ(CharCount("Prüf€"), 5u);
    EXPECT_EQ(CharCount(""), 0u);
    EXPECT_EQ(CharCount("a\xFF"
                        "b"),
        3u); // an invalid byte counts as one character
    // CharCopy takes a 1-based character index and a count. Without a count it copies to the end,
    // and a start past the end gives empty text.
    EXPECT_EQ(CharCopy("Prüfung", 2, 3), "üfu");
    EXPECT_EQ(CharCopy("Prüfung", 4), "ung");
    EXPECT_EQ(CharCopy("Prüf", 9, 2), "");
    // The result is the byte offset reached after skipping that many characters, 2 after the
    // two-byte ä. An index past the end gives the byte length.
    EXPECT_EQ(CharOffset("äb", 1), 2u);
    EXPECT_EQ(CharOffset("äb", 7), 3u);

    const std::string mixed = "Zünd\xFF€";
    // The invalid byte becomes one code unit of its own, so the six units convert back to the same
    // bytes.
    const std::u32string wide = ToUtf32(mixed);
    EXPECT_EQ(wide.size(), 6u);
    EXPECT_EQ(wide[1], U'ü');
    EXPECT_EQ(FromUtf32(wide), mixed);
}

TEST(TextTest, Quoting)
{
    // The quote character is doubled inside and added around. Dequoting undoes that, leaves
    // unquoted text alone and accepts a missing closing quote.
    EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");
    EXPECT_EQ(AnsiQuotedStr("", '\''), "''");
    EXPECT_EQ(AnsiDequotedStr("\"a\"\"b\"", '"'), "a\"b");
    EXPECT_EQ(AnsiDequotedStr("plain", '"'), "plain");
    EXPECT_EQ(AnsiDequotedStr("\"open", '"'), "open");

    const std::string text = "'it''s' rest";
    std::size_t pos = 0;
    // Extraction starts at pos, collapses doubled quotes and leaves pos just past the closing
    // quote.
    EXPECT_EQ(AnsiExtractQuotedStr(text, pos, '\''), "it's");
    EXPECT_EQ(text.substr(pos), " rest");
}
