/*
 * Checks the collation and string routines of QTblStrFunc in both of their modes: a Turkish
 * collation that works from fixed weight tables, and the collation returned by obCollation, which
 * these tests call German and which runs in locale mode. The tests cover plain, case-insensitive
 * and length-limited comparisons, LIKE matching on code-page and UTF-16 text, and sort keys. Small
 * helpers turn UTF-8 literals into Windows-1252 bytes, reduce comparison results to their sign,
 * and build the Turkish collation once for every test to share. Many tests compare every pair of a
 * word list, so one ordering is checked against itself, against the wide comparison, and against
 * sort keys.
 */
#include "db/storage/QTblStrFunc.h"

#include "platform/rtl/Codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quill;

namespace {

// Windows-1252 bytes of UTF-8 source text.
std::string A(const char* utf8)
{
    // The narrow routines take code-page bytes, so every readable literal such as "ä" passes
    // through here first; the wide tests use char16_t literals instead and need no conversion.
    return platform::Utf8ToCp1252(utf8);
}

// Comparisons promise only a sign; in table mode StrComp even returns the raw difference of two
// weights (65 - 82 = -17 for "a" and "B"). Tests therefore compare -1, 0 or 1, never the
// magnitude.
int Sign(int32_t v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

const TCollation& Turkish()
{
    // A function-local static is built on the first call and then shared by every test that asks
    // for it, so the weight tables are computed once; callers only get a const reference.
    static const TCollation collation(obTurkishLocale);
    return collation;
}

} // namespace

TEST(QTblStrFuncTurkish, FixedTablesAndTableModeComparisons)
{
    const TCollation& tr = Turkish();
    // The weight-table checks that follow only make sense in table mode, so ASSERT ends the test
    // at once if the collation was built some other way.
    ASSERT_TRUE(tr.TableMode());
    // A small letter weighs one less than its capital ('b' 81, 'B' 82), which is why small letters
    // sort first with case counted.
    EXPECT_EQ(tr.SortOrder()['a'], 65);
    EXPECT_EQ(tr.SortOrder()['B'], 82);
    EXPECT_EQ(tr.SortOrder()['b'], 81);
    EXPECT_EQ(tr.SortOrder()['C'], 84);
    EXPECT_EQ(tr.SortOrder()[' '], 1);
    // For all 256 bytes, WeightToChar must map each byte's weight back to that byte. That proves
    // SortOrder gives every byte a distinct weight, so in table mode single characters sort as a
    // permutation.
    for (int ch = 0; ch < 256; ++ch)
        EXPECT_EQ(tr.WeightToChar()[tr.SortOrder()[ch]], ch);
    // WeightUpper works on weights, not bytes: the weight of 'a' leads to the weight of 'A'.
    EXPECT_EQ(tr.WeightUpper()[tr.SortOrder()['a']], tr.SortOrder()['A']);

    EXPECT_LT(tr.StrComp("a", "B"), 0);
    EXPECT_LT(tr.StrComp("b", "C"), 0);
    EXPECT_LT(tr.StrComp("a", "A"), 0); // small letters first
    // In table mode StrComp returns the difference of the first two weights that differ: 'a' has
    // 65 and 'B' has 82, so the result is exactly -17.
    EXPECT_EQ(tr.StrComp("a", "B"), 65 - 82);
    // Dotted and dotless i.
    EXPECT_EQ(tr.StrIComp("i", "\xDD"), 0);
    EXPECT_EQ(tr.StrIComp("\xFD", "I"), 0);
    EXPECT_NE(tr.StrIComp("i", "I"), 0);
    // Only the first two characters are compared: "Xi" against "x" followed by the dotted capital,
    // and the 'z' after the limit is never read.
    EXPECT_EQ(tr.StrLIComp("Xi", "x\xDDz", 2), 0);
    // The space sorts before every other character.
    EXPECT_GT(tr.StrIComp("A B", "A"), 0);
    // A trailing space still makes the text longer than its prefix, so the space is not trimmed
    // away.
    EXPECT_GT(tr.StrIComp("A ", "A"), 0);
    // The space has weight 1, below even control byte 1, so " " sorts first.
    EXPECT_LT(tr.StrComp(" ", "\x01"), 0);
    // With case counted, LIKE needs exact letters; the true flag folds case through the collation,
    // which also pairs the Turkish i forms.
    EXPECT_FALSE(tr.StrLike("ABC", "abc", false));
    EXPECT_TRUE(tr.StrLike("ABC", "abc", true));
    EXPECT_TRUE(tr.StrLike("\xFD", "I", true));
}

TEST(QTblStrFuncTurkish, NilCountsAsEmptyInEveryComparison)
{
    const TCollation& tr = Turkish();
    using Compare = int32_t (*)(const TCollation&, const char*, const char*);
    // Captureless lambdas convert to plain function pointers, so all four comparison members, two
    // of them with a limit of 5, can go into one array and be checked by the same loop.
    const Compare compares[] = {
        [](const TCollation& c, const char* a, const char* b) { return c.StrComp(a, b); },
        [](const TCollation& c, const char* a, const char* b) { return c.StrIComp(a, b); },
        [](const TCollation& c, const char* a, const char* b) { return c.StrLComp(a, b, 5); },
        [](const TCollation& c, const char* a, const char* b) { return c.StrLIComp(a, b, 5); },
    };
    for (Compare compare : compares) {
        // A null pointer reads as empty text: null against null, or against "", is equal in all
        // four comparisons.
        EXPECT_EQ(compare(tr, nullptr, nullptr), 0);
        EXPECT_EQ(compare(tr, nullptr, ""), 0);
        EXPECT_EQ(compare(tr, "", nullptr), 0);
        EXPECT_LT(compare(tr, nullptr, "a"), 0);
        // A non-empty text against null must give exactly 1, while the reverse case is only
        // checked to be negative.
        EXPECT_EQ(compare(tr, "a", nullptr), 1);
    }
}

TEST(QTblStrFuncCompare, LimitedLengthInBothModes)
{
    // The braced list holds the table-mode Turkish collation and the locale-mode one, so each case
    // runs through both code paths.
    for (const TCollation* c : {&Turkish(), &obCollation()}) {
        // A limit of 0 compares nothing, so any two texts are equal.
        EXPECT_EQ(c->StrLComp("abc", "xyz", 0), 0);
        EXPECT_EQ(c->StrLIComp("abc", "xyz", 0), 0);
        // A negative limit behaves like 0 and does not read the whole text.
        EXPECT_EQ(c->StrLComp("abc", "xyz", -3), 0);
        // With a limit of 3, "abcd" and "abcx" differ only after the limit; with 4 the 'd' and 'x'
        // decide.
        EXPECT_EQ(c->StrLComp("abcd", "abcx", 3), 0);
        EXPECT_LT(c->StrLComp("abcd", "abcx", 4), 0);
        // When the first text ends before the limit, it is a prefix of the second and sorts first.
        EXPECT_LT(c->StrLComp("ab", "abc", 3), 0);
        EXPECT_EQ(c->StrLIComp("ABcd", "abCx", 3), 0);
        // The same three characters with case counted differ, because 'A' and 'a' have different
        // weights.
        EXPECT_NE(c->StrLComp("ABcd", "abCx", 3), 0);
    }
}

TEST(QTblStrFuncGerman, RunsInLocaleMode)
{
    const TCollation& de = obCollation();
    // The locale identifier is checked as a number, so the test notices if the shared collation is
    // built for another locale.
    EXPECT_EQ(de.LocaleId(), 1031u);
    // Control characters are ignored, so single characters do not sort as a permutation.
    EXPECT_FALSE(de.TableMode());
    // In locale mode control characters carry no weight, so bytes 0 and 1 share one entry in
    // SortOrder and the table is not a permutation.
    EXPECT_EQ(de.SortOrder()[1], de.SortOrder()[0]);
    // The literal is split after "\x01" because a hex escape takes every hex digit that follows
    // it; written as one piece, "\x01b" would be the single byte 0x1B.
    EXPECT_EQ(obAnsiStrComp("a\x01"
                            "b",
                  "ab"),
        0);
    // The soft hyphen, like a control character, is skipped, so "ab" followed by it equals "ab".
    EXPECT_EQ(obAnsiStrComp(A("ab\u00AD").c_str(), "ab"), 0); // soft hyphen
}

TEST(QTblStrFuncGerman, DictionaryOrderWithAccentsAndCase)
{
    // Ascending, case-sensitive: every earlier word sorts before every later one.
    // clang-format off
    const std::vector<std::string> words = {
        "", "\t", " ", "_", "-", "!", A("€"), "1", A("¹"), "10", "2", "a", "A", A("ª"), A("á"), A("à"),
        A("ä"), A("Ä"), "ae", A("æ"), A("Æ"), "af", "b", "Muller", "MULLER", A("Müller"), "Mumm", "ss",
        A("ß"), "st", "z", A("ž"), A("þ"), A("Þ"),
    };
    // clang-format on
    for (size_t i = 0; i < words.size(); ++i) {
        for (size_t j = 0; j < words.size(); ++j) {
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            // The failure message converts both words back to UTF-8 so that accented letters print
            // readably.
            EXPECT_EQ(Sign(obAnsiStrComp(words[i].c_str(), words[j].c_str())), expected)
                << platform::Cp1252ToUtf8(words[i]) << " / " << platform::Cp1252ToUtf8(words[j]);
        }
    }
}

TEST(QTblStrFuncGerman, IgnoringCase)
{
    EXPECT_EQ(obAnsiStrIComp(A("Müller").c_str(), A("MÜLLER").c_str()), 0);
    EXPECT_EQ(obAnsiStrIComp(A("œuvre").c_str(), A("ŒUVRE").c_str()), 0);
    EXPECT_EQ(obAnsiStrIComp(A("Škoda").c_str(), A("škoda").c_str()), 0);
    EXPECT_EQ(obAnsiStrIComp(A("ÿ").c_str(), A("Ÿ").c_str()), 0);
    // Ignoring case folds only case: the unaccented "Muller" still sorts before "müller".
    EXPECT_LT(obAnsiStrIComp("Muller", A("müller").c_str()), 0); // accents still count
    // Ignoring case does not spell ß out as "SS", so "Straße" and "STRASSE" stay unequal.
    EXPECT_NE(obAnsiStrIComp(A("Straße").c_str(), "STRASSE"), 0);
    EXPECT_LT(obAnsiStrIComp("abc", "ABD"), 0);
    EXPECT_GT(obAnsiStrIComp("B", "a"), 0);
    EXPECT_EQ(obAnsiStrLIComp("ABCdef", "abcXYZ", 3), 0);
}

TEST(QTblStrFuncGerman, EveryCharacterOfTheCodePageHasItsOwnPlace)
{
    // Apart from the ignored characters, no two single characters compare equal with case.
    auto ignored = [](int ch) {
        // These are the bytes the locale comparison skips: control bytes 1 to 8 and 14 to 31 (tab
        // through carriage return are kept), DEL, the five positions Windows-1252 leaves
        // unassigned, and the soft hyphen 0xAD.
        return (ch > 0 && ch < 9) || (ch > 13 && ch < 32) || ch == 0x7F || ch == 0x81 || ch == 0x8D
            || ch == 0x8F || ch == 0x90 || ch == 0x9D || ch == 0xAD;
    };
    // Byte 0 is left out because it ends a one-character C string and would make it empty.
    for (int a = 1; a < 256; ++a) {
        if (ignored(a))
            continue;
        const char sa[2] = {static_cast<char>(a), 0};
        for (int b = a + 1; b < 256; ++b) {
            if (ignored(b))
                continue;
            const char sb[2] = {static_cast<char>(b), 0};
            // ASSERT stops at the first equal pair instead of reporting thousands of failures from
            // the roughly 30,000 pairs checked.
            ASSERT_NE(obAnsiStrComp(sa, sb), 0) << a << " " << b;
            // The sign must flip when the arguments are swapped, so the order is antisymmetric for
            // single characters.
            ASSERT_EQ(Sign(obAnsiStrComp(sa, sb)), -Sign(obAnsiStrComp(sb, sa)));
        }
    }
}

TEST(QTblStrFuncGerman, WideTextSortsLikeTheCodePage)
{
    // Each pair spells one word twice, in UTF-16 and in Windows-1252, so the wide comparison can
    // be checked against the narrow one on the same text.
    const std::vector<std::pair<std::u16string, std::string>> words = {
        {u"Muller", "Muller"},
        {u"M\u00FCller", A("Müller")},
        {u"\u20AC5", A("€5")},
        {u"Stra\u00DFe", A("Straße")},
        {u"STRASSE", "STRASSE"},
        {u"\u0161", A("š")},
        {u"abc", "abc"},
    };
    for (const auto& [w1, a1] : words) {
        for (const auto& [w2, a2] : words) {
            for (bool ignoreCase : {false, true}) {
                // The wide comparison takes explicit lengths; here they are the full sizes of the
                // strings.
                int wide = Sign(obWideStrComp(w1.c_str(), static_cast<int32_t>(w1.size()), w2.c_str(),
                    static_cast<int32_t>(w2.size()), ignoreCase));
                int ansi = Sign(ignoreCase ? obAnsiStrIComp(a1.c_str(), a2.c_str())
                                           : obAnsiStrComp(a1.c_str(), a2.c_str()));
                EXPECT_EQ(wide, ansi) << a1 << " / " << a2;
            }
        }
    }
    // Characters outside the code page sort after the letters; lengths limit the comparison.
    EXPECT_GT(obWideStrComp(u"\u03B1", 1, u"\u00FE", 1, false), 0);
    // The first text is cut to 3 characters and the second, with length -1, is "abc" in full, so
    // the two compare equal.
    EXPECT_EQ(obWideStrComp(u"abcd", 3, u"abc", -1, false), 0);
    // A null pointer with length 0 counts as empty, the same as the narrow routines' rule for
    // null.
    EXPECT_EQ(obWideStrComp(nullptr, 0, u"", 0, false), 0);
}

TEST(QTblStrFuncLike, PatternTable)
{
    // A row holds a text, a pattern, the case flag and whether LIKE should match.
    struct Case {
        const char* text;
        const char* pattern;
        bool ignoreCase;
        bool expected;
    };
    const Case cases[] = {
        {"abc", "a%", false, true},
        {"abc", "%c", false, true},
        {"abc", "a_c", false, true},
        {"ab", "abc", false, false},
        {"abc", "ab", false, false},
        {"", "%", false, true},
        {"", "%%", false, true}, // a run of "%" acts as one
        {"a", "a%", false, true},
        {"a", "a%%", false, true},
        {"50%", "50%", false, true},
        {"50x", "50%", false, true}, // "%" is always a wildcard
        {"ABC", "abc", false, false},
        {"ABC", "abc", true, true},
        {"ABC", "a%", true, true},
        {"", "", false, true},
        {"", "_", false, false},
        {"a", "", false, false},
        {"a", "__", false, false},
        {"aab", "%ab", false, true},
        {"abcabd", "%ab_", false, true},
        {"abcabd", "%abc", false, false},
        {"xaybzc", "%a%b%c", false, true},
        {"xaybz", "%a%b%c", false, false},
        {"ab!", "ab", false, false}, // a pattern that ends while text remains fails
        {"Mueller", "M_ller", false, false},
    };
    // Each row runs through the locale-mode global function and the table-mode Turkish member, so
    // the two LIKE paths must agree on every pattern rule.
    for (const Case& c : cases) {
        EXPECT_EQ(obAnsiStrLike(c.text, c.pattern, c.ignoreCase), c.expected)
            << c.text << " LIKE " << c.pattern;
        EXPECT_EQ(Turkish().StrLike(c.text, c.pattern, c.ignoreCase), c.expected)
            << c.text << " LIKE " << c.pattern;
    }
    // A null text counts as empty and so matches "%"; a null pattern matches only an empty or null
    // text, never "a".
    EXPECT_TRUE(obAnsiStrLike(nullptr, "%", false));
    EXPECT_TRUE(obAnsiStrLike(nullptr, nullptr, false));
    EXPECT_FALSE(obAnsiStrLike("a", nullptr, false));
}

TEST(QTblStrFuncLike, CollationDecidesWhichCharactersMatch)
{
    // The pattern's "ü" matches the text's "Ü" only when case is ignored, because the collation,
    // not byte equality, decides which characters match.
    EXPECT_TRUE(obAnsiStrLike(A("MÜLLER").c_str(), A("%ü%").c_str(), true));
    EXPECT_FALSE(obAnsiStrLike(A("MÜLLER").c_str(), A("%ü%").c_str(), false));
    // Ignoring case does not drop accents: "MULLER" has no "ü" to match.
    EXPECT_FALSE(obAnsiStrLike("MULLER", A("%ü%").c_str(), true));
    // Many "%" against a long text that does not match ends quickly.
    const std::string text(2000, 'a');
    EXPECT_FALSE(obAnsiStrLike(text.c_str(), "%a%a%a%a%a%a%a%a%a%a%b", false));
    EXPECT_TRUE(obAnsiStrLike(text.c_str(), "%a%a%a%a%a%a%a%a%a%a", false));
}

TEST(QTblStrFuncLike, WideText)
{
    // The wide LIKE folds ä and Ä only when the case flag is set.
    EXPECT_TRUE(obWideStrLike(u"\u00E4bc", u"\u00C4%", true));
    EXPECT_FALSE(obWideStrLike(u"\u00E4bc", u"\u00C4%", false));
    // "_" takes one UTF-16 unit, here a Greek letter outside the code page.
    EXPECT_TRUE(obWideStrLike(u"\u03B1\u03B2", u"_\u03B2", false));
    EXPECT_TRUE(obWideStrLike(u"", u"%%", false));
    EXPECT_FALSE(obWideStrLike(u"abc", u"ab", false));
    EXPECT_TRUE(obWideStrLike(u"50%", u"50%", false));
}

// Letters outside the code page fold their case like those inside: ignoring case they are
// equal to their other case, and with case each character keeps a place of its own.
TEST(QTblStrFuncGerman, WideLettersOutsideTheCodePageFoldTheirCase)
{
    // The lambda passes each view's size as the length, so no terminator is needed for the
    // comparison itself.
    auto comp = [](std::u16string_view a, std::u16string_view b, bool ignoreCase) {
        return Sign(obWideStrComp(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
            ignoreCase));
    };
    // Each pair is a capital and its small letter, mostly outside Windows-1252; the sigma row and
    // the Kelvin sign test letters with more than one case form.
    const std::pair<std::u16string_view, std::u16string_view> sameLetters[] = {
        {u"Łukasz", u"łukasz"}, // Łukasz
        {u"Ωmega", u"ωmega"}, // Ωmega
        {u"Čech", u"čech"}, // Čech
        {u"ЖУК", u"жук"}, // Cyrillic
        {u"Σς", u"σσ"}, // capital, final and small sigma
        {u"K", u"k"}, // the Kelvin sign folds to a letter of the code page
        {u"Ärger", u"ärger"},
    };
    for (const auto& [capital, small] : sameLetters) {
        EXPECT_EQ(comp(capital, small, true), 0);
        // With case counted the small letter comes first, so Sign returns exactly -1 and the
        // reverse order exactly 1.
        EXPECT_EQ(comp(small, capital, false), -1); // the small letter first
        EXPECT_EQ(comp(capital, small, false), 1);
        // data() is used as a terminated string; that works only because every view here covers a
        // whole literal, whose terminator follows it.
        EXPECT_TRUE(obWideStrLike(capital.data(), std::u16string(small).append(u"%").c_str(), true));
        EXPECT_FALSE(obWideStrLike(capital.data(), std::u16string(small).c_str(), false));
    }
    // Letters of another base stay apart; a folded letter sorts with its small letter.
    EXPECT_EQ(comp(u"Ła", u"łb", false), -1);
    EXPECT_EQ(comp(u"Łb", u"ła", false), 1);
    // Capital omega and the ohm sign look alike; they differ with case counted and are equal when
    // case is ignored, and the Kelvin sign likewise differs from K.
    EXPECT_NE(comp(u"Ω", u"Ω", false), 0); // capital omega and the ohm sign
    EXPECT_EQ(comp(u"Ω", u"Ω", true), 0);
    EXPECT_NE(comp(u"K", u"K", false), 0);
    // Folding case does not remove the stroke, so ł stays apart from l.
    EXPECT_NE(comp(u"ł", u"l", true), 0);
}

// LIKE skips the characters the comparison ignores (control characters, the soft hyphen), in
// text and pattern, so that it matches what "=" finds equal.
TEST(QTblStrFuncLike, IgnoredCharactersAreSkippedAsByTheComparison)
{
    // A row holds a text, a pattern and whether LIKE should match; with the byte 0xAD, the
    // literals are split so the hex escape stops before the next letter.
    struct Case {
        const char* text;
        const char* pattern;
        bool expected;
    };
    const Case cases[] = {
        {"a\xAD" "b", "ab", true},
        {"ab", "a\xAD" "b", true},
        {"a\xAD" "b", "a_b", false}, // "_" takes a character that counts
        {"a\xAD", "a", true},
        {"a\xAD" "bc", "a%c", true},
        {"\x01" "abc", "%b_", true},
        {"a\xAD", "a_", false},
    };
    for (const Case& c : cases) {
        // Equality by the comparison is worked out first, so LIKE can be checked against it.
        const bool equal = obAnsiStrComp(c.text, c.pattern) == 0;
        EXPECT_EQ(obAnsiStrLike(c.text, c.pattern, false), c.expected) << c.text << " LIKE " << c.pattern;
        // Only for patterns without "%" or "_" must LIKE give the same answer as "=", since then
        // the pattern is plain text.
        if (std::string_view(c.pattern).find_first_of("%_") == std::string_view::npos) {
            EXPECT_EQ(obAnsiStrLike(c.text, c.pattern, false), equal) << c.text << " = " << c.pattern;
        }
        // The wide forms are built through UTF-8 from the same Windows-1252 bytes, so the wide
        // LIKE sees the soft hyphen and control bytes as UTF-16 characters and must skip them the
        // same way.
        const std::u16string wideText = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(c.text));
        const std::u16string widePattern = platform::Utf8ToUtf16(platform::Cp1252ToUtf8(c.pattern));
        EXPECT_EQ(obWideStrLike(wideText.c_str(), widePattern.c_str(), true), c.expected)
            << c.text << " LIKE " << c.pattern;
    }
}

// Sort keys order texts as the comparison does, in both modes and on both case rules: every
// pair of a set of tricky texts (accents, case, ß and æ that collate as two letters, a prefix,
// ignored and unusual bytes) and of random byte strings.
TEST(QTblStrFuncSortKey, OrdersAsTheComparison)
{
    // The fixed texts pair accents, case, letters that collate as two, prefixes, separators,
    // ignored bytes and the highest byte.
    std::vector<std::string> texts = {"", "a", "A", "ab", "aB", "abc", "abd", "Muller", A("Müller"),
        A("MÜLLER"), A("Straße"), "STRASSE", "Strasse", A("æ"), "ae", "AE", A("Æ"), A("œuvre"), A("ŒUVRE"),
        A("ÿ"), A("Ÿ"), A("€5"), "5", "a b", "a-b", "\x01", "\x7F", "\xFF", "Z", "z", A("þ")};
    // A fixed seed makes the random texts the same on every run, so a failure can be reproduced.
    uint32_t state = 12345;
    for (int k = 0; k < 60; ++k) {
        std::string text;
        // A linear congruential step; the top 4 bits of the new state give a length from 0 to 15.
        for (int n = static_cast<int>((state = state * 1103515245 + 12345) >> 28); n > 0; --n) {
            state = state * 1103515245 + 12345;
            // The random byte lies in 1 to 255 and is never 0, which would end the C string early.
            const char ch = static_cast<char>(1 + (state >> 16) % 255);
            // About one position in three takes the random byte and the others one of 'a' to 'd',
            // so many random texts share prefixes and test ties beyond the first character.
            text.push_back((state >> 8) % 3 == 0 ? ch : static_cast<char>('a' + (state >> 20) % 4));
        }
        texts.push_back(text);
    }
    // Keys are built for both collations and both case rules, then compared as byte strings with
    // std::string::compare, whose sign must match that of StrComp or StrIComp for every pair.
    for (const TCollation* collation : {&obCollation(), &Turkish()}) {
        for (const bool ignoreCase : {false, true}) {
            std::vector<std::string> keys;
            for (const std::string& text : texts)
                keys.push_back(collation->SortKey(text.c_str(), ignoreCase));
            for (size_t i = 0; i < texts.size(); ++i)
                for (size_t j = 0; j < texts.size(); ++j) {
                    const int compared = ignoreCase ? collation->StrIComp(texts[i].c_str(), texts[j].c_str())
                                                    : collation->StrComp(texts[i].c_str(), texts[j].c_str());
                    // ASSERT stops at the first mismatch and the message names the mode, the case
                    // rule and both texts.
                    ASSERT_EQ(Sign(keys[i].compare(keys[j])), Sign(compared))
                        << "table mode " << collation->TableMode() << ", ignore case " << ignoreCase << ": \""
                        << texts[i] << "\" / \"" << texts[j] << "\"";
                }
        }
    }
}
