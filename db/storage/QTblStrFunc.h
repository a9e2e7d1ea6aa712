#pragma once
// The engine's collation: the only way it compares and matches 8-bit (Windows-1252) and
// 16-bit text. Index keys, index builds, key and range searches, Locate, filters, value
// comparisons and the names in the container's directory all compare through here, so the
// order must never change: stored indexes depend on it. Nothing here consults the C, ICU or Qt
// locale.
//
// A collation is built once for a locale. When the locale's single characters sort as a
// permutation of 0 to 255 ("table mode"), comparisons map characters to weights; otherwise
// they use the locale's own multi-level comparison ("locale mode"). The process collation is
// the German one (1031), which runs in locale mode; the Turkish locale (1055) has fixed tables.
//
// The German comparison of Windows-1252 text works in three levels:
//  1. base characters: white space, then punctuation and symbols, digits, and the letters a to
//     z followed by thorn; accented letters sort with their base letter (ä with a, ç with c),
//     ß as "ss", æ as "ae", œ as "oe"; control characters and the soft hyphen are ignored;
//  2. accents: the plain letter first, then acute, grave, circumflex, diaeresis, tilde, ring,
//     cedilla, caron, stroke, hook, and the spelled-out ligatures;
//  3. case: the small letter before the capital, then variant forms (superscript digits, the
//     ordinal indicators, the no-break space). Comparisons ignoring case skip this level.
// The first level that differs decides; a text that is a prefix of the other sorts first.
// 16-bit text uses the same order for every character of the code page and sorts the other
// characters after the letters, in the code order of the character their case folds to (fixed
// tables, QTblWideCase), so that ignoring case Ł equals ł; with case the small letter comes
// first.
#include <array>
#include <cstdint>
#include <string>

namespace quill {

// The locale every engine comparison of this process uses.
constexpr uint32_t obUserDefaultLocale = 1031;
// The Turkish locale, the one with fixed collation tables.
constexpr uint32_t obTurkishLocale = 1055;

class TCollation {
public:
    explicit TCollation(uint32_t localeId);

    uint32_t LocaleId() const noexcept { return FLocaleId; }
    bool TableMode() const noexcept { return FTableMode; }
    // SortOrder[ch]: the weight of ch; WeightToChar its inverse; WeightUpper[weight of ch]:
    // the weight of ch's capital (table mode only).
    const std::array<uint8_t, 256>& SortOrder() const noexcept { return FSortOrder; }
    const std::array<uint8_t, 256>& WeightToChar() const noexcept { return FWeightToChar; }
    const std::array<uint8_t, 256>& WeightUpper() const noexcept { return FWeightUpper; }

    // Zero-terminated Windows-1252 strings; nullptr counts as empty. Negative when s1 sorts
    // before s2, 0 when equal, positive after. The L forms compare at most maxLen characters.
    int32_t StrComp(const char* s1, const char* s2) const;
    int32_t StrLComp(const char* s1, const char* s2, int32_t maxLen) const;
    int32_t StrIComp(const char* s1, const char* s2) const;
    int32_t StrLIComp(const char* s1, const char* s2, int32_t maxLen) const;
    // Texts of known lengths without a zero inside, in the order of StrComp (StrIComp with
    // ignoreCase) on the same texts zero-terminated; spares the comparison the search for
    // their ends.
    int32_t TextComp(const char* s1, size_t len1, const char* s2, size_t len2, bool ignoreCase) const;
    // A byte string for a zero-terminated text whose order under memcmp (a prefix first) is
    // the order of StrComp (StrIComp with ignoreCase): two texts compare equal exactly when
    // their keys are the same. Sorting many texts by key spares the comparisons their walk.
    std::string SortKey(const char* s, bool ignoreCase) const;

    // 16-bit texts of the given lengths, compared whole.
    int32_t WideStrComp(
        const char16_t* s1, int32_t len1, const char16_t* s2, int32_t len2, bool ignoreCase) const;

    // LIKE: "%" matches any run of characters (also none; a run of "%" acts as one), "_"
    // exactly one; there is no escape character. Characters the comparison ignores are skipped
    // in text and pattern. Zero-terminated; nullptr counts as empty.
    bool StrLike(const char* text, const char* pattern, bool ignoreCase) const;
    bool WideStrLike(const char16_t* text, const char16_t* pattern, bool ignoreCase) const;

private:
    int32_t TableCompare(const char* s1, const char* s2, int32_t maxLen, bool ignoreCase) const;
    int32_t LocaleCompare(const char* s1, const char* s2, int32_t maxLen, bool ignoreCase) const;

    uint32_t FLocaleId;
    bool FTableMode = false;
    std::array<uint8_t, 256> FSortOrder {};
    std::array<uint8_t, 256> FWeightToChar {};
    std::array<uint8_t, 256> FWeightUpper {};
    // Characters that match each other in LIKE have the same class: case-sensitive and not.
    std::array<uint8_t, 256> FLikeClass {};
    std::array<uint8_t, 256> FLikeClassNoCase {};
};

// The collation of this process (locale obUserDefaultLocale), built on first use.
const TCollation& obCollation();

int32_t obAnsiStrComp(const char* s1, const char* s2);
int32_t obAnsiStrLComp(const char* s1, const char* s2, int32_t maxLen);
int32_t obAnsiStrIComp(const char* s1, const char* s2);
int32_t obAnsiStrLIComp(const char* s1, const char* s2, int32_t maxLen);
bool obAnsiStrLike(const char* text, const char* pattern, bool ignoreCase);
bool obWideStrLike(const char16_t* text, const char16_t* pattern, bool ignoreCase);
// Locale comparison of 16-bit texts in string-sort order over their full lengths (WideString
// values and index keys).
int32_t obWideStrComp(const char16_t* s1, int32_t len1, const char16_t* s2, int32_t len2, bool ignoreCase);

} // namespace quill
