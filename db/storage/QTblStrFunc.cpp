#include "db/storage/QTblStrFunc.h"

#include "db/storage/QTblWideCase.h"
#include "platform/rtl/Codec.h"
#include "platform/rtl/Text.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace quill {

namespace {

// ---------------------------------------------------------------------------------------------
// German collation of the Windows-1252 repertoire

// One collation element: the weights of the three levels.
struct TCollationElement {
    uint32_t Primary;
    uint8_t Secondary;
    uint32_t Tertiary;
};

// The elements of one character: none for an ignored character, two for ß, æ and œ.
struct TCharCollation {
    uint8_t Count = 0;
    TCollationElement Elements[2] {};
};

// Primary weight ranges.
constexpr uint32_t WhiteSpaceBase = 0x100;
constexpr uint32_t PunctuationBase = 0x200;
constexpr uint32_t DigitBase = 0x300;
constexpr uint32_t LetterBase = 0x400; // a ... z, then thorn
constexpr uint32_t OtherBase = 0x10000; // characters outside the code page, in code order

// Secondary weights (accents).
enum : uint8_t {
    Plain = 1,
    Acute,
    Grave,
    Circumflex,
    Diaeresis,
    Tilde,
    Ring,
    Cedilla,
    Caron,
    Stroke,
    Hook,
    Ligature,
};

// Tertiary weights (case and variants).
enum : uint8_t { Small = 1, Capital, Variant };
// A character outside the code page that folds to another letter ranks after that letter's
// own forms, by its code: compared with case, no two characters are equal.
constexpr uint32_t FoldedBase = Variant + 1;

// Punctuation and symbols in their sort order.
constexpr std::u32string_view PunctuationOrder
    = U"_-\u2013\u2014,;:!\u00A1?\u00BF.\u2026\u00B7'\u2018\u2019\u201A\"\u201C\u201D\u201E\u00AB\u00BB"
      U"\u2039\u203A()[]{}@*/\\&#%\u2030`\u00B4^\u02C6\u00A8\u02DC\u00AF\u00B8\u00A7\u00B6\u00A9\u00AE"
      U"\u2122\u00B0\u2020\u2021\u2022\u00A6|~\u00AC+\u00B1<=>\u00D7\u00F7\u00BC\u00BD\u00BE\u00A4\u00A2$"
      U"\u00A3\u00A5\u20AC\u00B5";

// Accented small letters of Latin-1 with their base letter and accent; the capital of each is
// the character 0x20 below it.
struct TAccentedLetter {
    char32_t Small;
    char Base;
    uint8_t Accent;
};
constexpr TAccentedLetter AccentedLetters[] = {
    {U'\u00E0', 'a', Grave},
    {U'\u00E1', 'a', Acute},
    {U'\u00E2', 'a', Circumflex},
    {U'\u00E3', 'a', Tilde},
    {U'\u00E4', 'a', Diaeresis},
    {U'\u00E5', 'a', Ring},
    {U'\u00E7', 'c', Cedilla},
    {U'\u00E8', 'e', Grave},
    {U'\u00E9', 'e', Acute},
    {U'\u00EA', 'e', Circumflex},
    {U'\u00EB', 'e', Diaeresis},
    {U'\u00EC', 'i', Grave},
    {U'\u00ED', 'i', Acute},
    {U'\u00EE', 'i', Circumflex},
    {U'\u00EF', 'i', Diaeresis},
    {U'\u00F0', 'd', Stroke},
    {U'\u00F1', 'n', Tilde},
    {U'\u00F2', 'o', Grave},
    {U'\u00F3', 'o', Acute},
    {U'\u00F4', 'o', Circumflex},
    {U'\u00F5', 'o', Tilde},
    {U'\u00F6', 'o', Diaeresis},
    {U'\u00F8', 'o', Stroke},
    {U'\u00F9', 'u', Grave},
    {U'\u00FA', 'u', Acute},
    {U'\u00FB', 'u', Circumflex},
    {U'\u00FC', 'u', Diaeresis},
    {U'\u00FD', 'y', Acute},
};

TCharCollation One(uint32_t primary, uint8_t secondary, uint8_t tertiary)
{
    TCharCollation c;
    c.Count = 1;
    c.Elements[0] = {primary, secondary, tertiary};
    return c;
}

TCharCollation Letter(char base, uint8_t accent, uint8_t tertiary)
{
    return One(LetterBase + static_cast<uint32_t>(base - 'a'), accent, tertiary);
}

// A ligature spelled out as two letters.
TCharCollation Spelled(char first, char second, uint8_t tertiary)
{
    TCharCollation c;
    c.Count = 2;
    c.Elements[0] = {LetterBase + static_cast<uint32_t>(first - 'a'), Ligature, tertiary};
    c.Elements[1] = {LetterBase + static_cast<uint32_t>(second - 'a'), Ligature, tertiary};
    return c;
}

// The collation of a character; `known` tells whether the character has a place of its own
// (every character of the code page has).
TCharCollation Classify(char32_t ch, bool& known)
{
    known = true;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || ch == 0xAD) {
        if (ch >= 0x09 && ch <= 0x0D)
            return One(WhiteSpaceBase + (ch - 0x09), Plain, Small);
        return TCharCollation {}; // control characters and the soft hyphen are ignored
    }
    if (ch == U' ')
        return One(WhiteSpaceBase + 5, Plain, Small);
    if (ch == 0xA0)
        return One(WhiteSpaceBase + 5, Plain, Variant);
    if (ch >= U'0' && ch <= U'9')
        return One(DigitBase + (ch - U'0'), Plain, Small);
    if (ch == 0xB9)
        return One(DigitBase + 1, Plain, Variant);
    if (ch == 0xB2 || ch == 0xB3)
        return One(DigitBase + (ch - 0xB0), Plain, Variant);
    if (ch >= U'a' && ch <= U'z')
        return Letter(static_cast<char>(ch), Plain, Small);
    if (ch >= U'A' && ch <= U'Z')
        return Letter(static_cast<char>(ch - U'A' + U'a'), Plain, Capital);
    for (const TAccentedLetter& letter : AccentedLetters) {
        if (ch == letter.Small)
            return Letter(letter.Base, letter.Accent, Small);
        if (ch == letter.Small - 0x20)
            return Letter(letter.Base, letter.Accent, Capital);
    }
    switch (ch) {
    case 0xFF: // y with diaeresis
        return Letter('y', Diaeresis, Small);
    case 0x178:
        return Letter('y', Diaeresis, Capital);
    case 0x161: // s with caron
        return Letter('s', Caron, Small);
    case 0x160:
        return Letter('s', Caron, Capital);
    case 0x17E: // z with caron
        return Letter('z', Caron, Small);
    case 0x17D:
        return Letter('z', Caron, Capital);
    case 0x192: // f with hook
        return Letter('f', Hook, Small);
    case 0xAA: // feminine and masculine ordinal indicators
        return Letter('a', Plain, Variant);
    case 0xBA:
        return Letter('o', Plain, Variant);
    case 0xFE: // thorn, a letter of its own after z
        return One(LetterBase + 26, Plain, Small);
    case 0xDE:
        return One(LetterBase + 26, Plain, Capital);
    case 0xDF:
        return Spelled('s', 's', Small);
    case 0xE6:
        return Spelled('a', 'e', Small);
    case 0xC6:
        return Spelled('a', 'e', Capital);
    case 0x153:
        return Spelled('o', 'e', Small);
    case 0x152:
        return Spelled('o', 'e', Capital);
    default:
        break;
    }
    size_t punctuation = PunctuationOrder.find(ch);
    if (punctuation != std::u32string_view::npos)
        return One(PunctuationBase + static_cast<uint32_t>(punctuation), Plain, Small);
    known = false;
    return One(OtherBase + ch, Plain, Small);
}

// The collation of every Windows-1252 byte.
const std::array<TCharCollation, 256>& ByteCollation()
{
    static const std::array<TCharCollation, 256> table = [] {
        std::array<TCharCollation, 256> result {};
        for (int byte = 1; byte < 256; ++byte) {
            bool known = false;
            result[static_cast<size_t>(byte)]
                = Classify(platform::Cp1252ToUnicode(static_cast<unsigned char>(byte)), known);
            if (!known)
                throw std::logic_error("collation: no place for Windows-1252 byte " + std::to_string(byte));
        }
        return result;
    }();
    return table;
}

// The collation of a 16-bit unit as it stands, its case kept.
TCharCollation UnfoldedWideCollation(char16_t unit)
{
    if (unit < 0x80)
        return ByteCollation()[unit];
    int byte = platform::UnicodeToCp1252(unit);
    if (byte >= 0)
        return ByteCollation()[static_cast<size_t>(byte)];
    bool known = false;
    return Classify(unit, known);
}

// Characters of the code page keep their places. Any other character sorts, and ignoring case
// matches, with the letter its case folds to (Ł with ł, Ω with ω), which differs from it on
// the case level only.
TCharCollation WideCollation(char16_t unit)
{
    if (unit < 0x80 || platform::UnicodeToCp1252(unit) >= 0)
        return UnfoldedWideCollation(unit);
    const char16_t folded = obWideCaseFold(unit);
    if (folded == unit)
        return UnfoldedWideCollation(unit);
    TCharCollation result = UnfoldedWideCollation(folded);
    for (uint8_t e = 0; e < result.Count; ++e)
        result.Elements[e].Tertiary = FoldedBase + unit;
    return result;
}

// Walks the collation elements of a text.
template<class Unit> class TElementWalker {
public:
    TElementWalker(const Unit* text, size_t length)
        : FText(text)
        , FEnd(text + length)
    {
    }

    const TCollationElement* Next()
    {
        while (FIndex >= FCurrent.Count) {
            if (FText == FEnd)
                return nullptr;
            FCurrent = Lookup(*FText++);
            FIndex = 0;
        }
        return &FCurrent.Elements[FIndex++];
    }

private:
    static TCharCollation Lookup(char unit) { return ByteCollation()[static_cast<unsigned char>(unit)]; }
    static TCharCollation Lookup(char16_t unit) { return WideCollation(unit); }

    const Unit* FText;
    const Unit* FEnd;
    TCharCollation FCurrent;
    uint8_t FIndex = 0;
};

uint32_t LevelWeight(const TCollationElement& element, int level)
{
    switch (level) {
    case 1:
        return element.Primary;
    case 2:
        return element.Secondary;
    default:
        return element.Tertiary;
    }
}

// Multi-level comparison of two texts: -1, 0 or 1.
template<class Unit>
int32_t CompareLevels(const Unit* a, size_t lengthA, const Unit* b, size_t lengthB, bool ignoreCase)
{
    // Characters collate one by one, so a common beginning decides nothing on any level.
    size_t common = 0;
    while (common < lengthA && common < lengthB && a[common] == b[common])
        ++common;
    a += common;
    b += common;
    lengthA -= common;
    lengthB -= common;
    if (lengthA == 0 && lengthB == 0)
        return 0;
    const int levels = ignoreCase ? 2 : 3;
    for (int level = 1; level <= levels; ++level) {
        TElementWalker<Unit> walkA(a, lengthA);
        TElementWalker<Unit> walkB(b, lengthB);
        for (;;) {
            const TCollationElement* elementA = walkA.Next();
            const TCollationElement* elementB = walkB.Next();
            if (!elementA || !elementB) {
                if (elementA)
                    return 1;
                if (elementB)
                    return -1;
                break;
            }
            uint32_t weightA = LevelWeight(*elementA, level);
            uint32_t weightB = LevelWeight(*elementB, level);
            if (weightA != weightB)
                return weightA < weightB ? -1 : 1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Turkish tables (locale 1055, code page 1254)

// clang-format off
constexpr std::array<uint8_t, 256> TurkishSortOrder = {
    0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32,
    1, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
    64, 72, 82, 84, 88, 94, 100, 102, 106, 112, 120, 122, 124, 126, 129, 136,
    144, 146, 148, 150, 155, 160, 167, 169, 171, 174, 176, 177, 178, 179, 180, 181,
    182, 65, 81, 83, 87, 89, 99, 101, 105, 117, 119, 121, 123, 125, 127, 131,
    143, 145, 147, 149, 154, 156, 166, 168, 170, 172, 175, 183, 184, 185, 186, 187,
    248, 249, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 250, 251, 252,
    253, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 254, 255, 211,
    212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227,
    228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243,
    74, 76, 75, 77, 80, 73, 78, 86, 98, 95, 96, 97, 116, 113, 114, 115,
    104, 130, 139, 137, 138, 140, 142, 244, 245, 163, 161, 162, 165, 118, 153, 151,
    67, 69, 68, 70, 79, 66, 71, 85, 93, 90, 91, 92, 111, 110, 109, 108,
    103, 128, 133, 132, 134, 135, 141, 246, 247, 158, 159, 157, 164, 107, 152, 173,
};
// clang-format on

uint8_t TurkishUpper(uint8_t ch)
{
    if (ch == 0x69)
        return 0xDD; // i -> capital I with dot
    if (ch == 0xFD)
        return 0x49; // dotless small i -> I
    if ((ch >= 0x61 && ch <= 0x7A) || (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7 && ch != 0xF8))
        return static_cast<uint8_t>(ch - 0x20);
    return ch;
}

// ---------------------------------------------------------------------------------------------
// LIKE

// Matches with "%" and "_"; eq tells whether a text character matches a pattern character.
// Characters the collation ignores (control characters, the soft hyphen) are skipped in text
// and pattern alike, so that LIKE matches what "=" finds equal. Backtracks to the last "%"
// only, which finds a match whenever one exists, in time bounded by the product of the lengths.
template<class Unit, class Equal, class Ignored>
bool LikeMatch(const Unit* text, const Unit* pattern, Equal eq, Ignored ignored)
{
    static const Unit empty = 0;
    const Unit* t = text ? text : &empty;
    const Unit* p = pattern ? pattern : &empty;
    const Unit* resumePattern = nullptr; // behind the last run of "%"
    const Unit* resumeText = nullptr; // where that run's match ends so far
    for (;;) {
        while (*t != 0 && ignored(*t))
            ++t;
        while (*p != 0 && ignored(*p))
            ++p;
        if (*p == Unit('%')) {
            while (*p == Unit('%') || (*p != 0 && ignored(*p)))
                ++p;
            if (*p == 0)
                return true;
            resumePattern = p;
            resumeText = t;
            continue;
        }
        if (*t == 0)
            return *p == 0;
        if (*p != 0 && (*p == Unit('_') || eq(*t, *p))) {
            ++t;
            ++p;
            continue;
        }
        if (!resumePattern)
            return false;
        t = ++resumeText; // let the "%" take one more character
        p = resumePattern;
    }
}

size_t BoundedLength(const char* s, int32_t maxLen)
{
    return s ? strnlen(s, static_cast<size_t>(maxLen)) : 0;
}

size_t WideLength(const char16_t* s, int32_t length)
{
    if (!s)
        return 0;
    if (length >= 0)
        return static_cast<size_t>(length);
    return std::char_traits<char16_t>::length(s);
}

constexpr int32_t Unlimited = std::numeric_limits<int32_t>::max();

} // namespace

TCollation::TCollation(uint32_t localeId)
    : FLocaleId(localeId)
{
    // The weight of a character: for the Turkish locale a fixed table, else the number of
    // characters that sort before it as one-character strings (the zero character standing
    // for the empty string).
    if (localeId == obTurkishLocale) {
        FSortOrder = TurkishSortOrder;
    } else {
        for (int ch = 0; ch < 256; ++ch) {
            const char one[2] = {static_cast<char>(ch), 0};
            int before = 0;
            for (int d = 0; d < 256; ++d) {
                const char other[2] = {static_cast<char>(d), 0};
                if (LocaleCompare(other, one, 1, false) < 0)
                    ++before;
            }
            FSortOrder[static_cast<size_t>(ch)] = static_cast<uint8_t>(before);
        }
    }
    std::array<bool, 256> present {};
    for (int ch = 0; ch < 256; ++ch) {
        FWeightToChar[FSortOrder[static_cast<size_t>(ch)]] = static_cast<uint8_t>(ch);
        present[FSortOrder[static_cast<size_t>(ch)]] = true;
    }
    FTableMode = true;
    for (bool p : present) {
        if (!p) {
            FTableMode = false;
            break;
        }
    }
    if (FTableMode) {
        for (int ch = 0; ch < 256; ++ch) {
            uint8_t upper = localeId == obTurkishLocale
                ? TurkishUpper(static_cast<uint8_t>(ch))
                : platform::AnsiUpperByte(static_cast<unsigned char>(ch));
            FWeightUpper[FSortOrder[static_cast<size_t>(ch)]] = FSortOrder[upper];
        }
    }
    // LIKE compares single characters; the class of a character is the first one equal to it.
    for (int ch = 0; ch < 256; ++ch) {
        const char one[2] = {static_cast<char>(ch), 0};
        FLikeClass[static_cast<size_t>(ch)] = static_cast<uint8_t>(ch);
        FLikeClassNoCase[static_cast<size_t>(ch)] = static_cast<uint8_t>(ch);
        bool caseFound = false;
        bool noCaseFound = false;
        for (int d = 0; d < ch && !(caseFound && noCaseFound); ++d) {
            const char other[2] = {static_cast<char>(d), 0};
            if (!caseFound && StrLComp(other, one, 1) == 0) {
                FLikeClass[static_cast<size_t>(ch)] = static_cast<uint8_t>(d);
                caseFound = true;
            }
            if (!noCaseFound && StrLIComp(other, one, 1) == 0) {
                FLikeClassNoCase[static_cast<size_t>(ch)] = static_cast<uint8_t>(d);
                noCaseFound = true;
            }
        }
    }
}

int32_t TCollation::TableCompare(const char* s1, const char* s2, int32_t maxLen, bool ignoreCase) const
{
    if (maxLen <= 0)
        return 0;
    if (!s2 && s1 && *s1)
        return 1;
    const auto* a = reinterpret_cast<const unsigned char*>(s1 ? s1 : "");
    const auto* b = reinterpret_cast<const unsigned char*>(s2 ? s2 : "");
    for (int32_t i = 0; i < maxLen; ++i) {
        const unsigned char c1 = a[i];
        const unsigned char c2 = b[i];
        int32_t w1 = FSortOrder[c1];
        int32_t w2 = FSortOrder[c2];
        if (w1 != w2) {
            if (!ignoreCase)
                return w1 - w2;
            w1 = FWeightUpper[static_cast<size_t>(w1)];
            w2 = FWeightUpper[static_cast<size_t>(w2)];
            if (w1 != w2)
                return w1 - w2;
        }
        if (c1 == 0 || c2 == 0)
            return 0;
    }
    return 0;
}

int32_t TCollation::LocaleCompare(const char* s1, const char* s2, int32_t maxLen, bool ignoreCase) const
{
    if (maxLen <= 0)
        return 0;
    return CompareLevels(
        s1 ? s1 : "", BoundedLength(s1, maxLen), s2 ? s2 : "", BoundedLength(s2, maxLen), ignoreCase);
}

std::string TCollation::SortKey(const char* s, bool ignoreCase) const
{
    const auto* text = reinterpret_cast<const unsigned char*>(s ? s : "");
    const size_t length = std::strlen(reinterpret_cast<const char*>(text));
    std::string key;
    if (FTableMode) {
        // Byte by byte on the weights the comparison uses; the terminator's weight is the
        // lowest, so a prefix sorts first.
        key.reserve(length + 1);
        for (size_t i = 0; i <= length; ++i) {
            const uint8_t weight = FSortOrder[text[i]];
            key.push_back(static_cast<char>(ignoreCase ? FWeightUpper[weight] : weight));
        }
        return key;
    }
    // Level by level, each weight one above its value in a fixed width and each level ended by
    // zeros: a shorter sequence of weights sorts first, and a lower level decides only where
    // the higher ones are equal, as in the comparison.
    const std::array<TCharCollation, 256>& table = ByteCollation();
    const int levels = ignoreCase ? 2 : 3;
    key.reserve((length + 1) * (4 + 2 * static_cast<size_t>(levels - 1)));
    for (int level = 1; level <= levels; ++level) {
        const int width = level == 1 ? 4 : 2;
        for (size_t i = 0; i < length; ++i) {
            const TCharCollation& character = table[text[i]];
            for (uint8_t e = 0; e < character.Count; ++e) {
                const uint32_t weight = LevelWeight(character.Elements[e], level) + 1;
                char bytes[4];
                for (int b = 0; b < width; ++b)
                    bytes[b] = static_cast<char>((weight >> (8 * (width - 1 - b))) & 0xFF);
                key.append(bytes, static_cast<size_t>(width));
            }
        }
        key.append(static_cast<size_t>(width), '\0');
    }
    return key;
}

int32_t TCollation::StrComp(const char* s1, const char* s2) const
{
    return StrLComp(s1, s2, Unlimited);
}

int32_t TCollation::StrLComp(const char* s1, const char* s2, int32_t maxLen) const
{
    return FTableMode ? TableCompare(s1, s2, maxLen, false) : LocaleCompare(s1, s2, maxLen, false);
}

int32_t TCollation::StrIComp(const char* s1, const char* s2) const
{
    return StrLIComp(s1, s2, Unlimited);
}

int32_t TCollation::StrLIComp(const char* s1, const char* s2, int32_t maxLen) const
{
    return FTableMode ? TableCompare(s1, s2, maxLen, true) : LocaleCompare(s1, s2, maxLen, true);
}

int32_t TCollation::TextComp(const char* s1, size_t len1, const char* s2, size_t len2, bool ignoreCase) const
{
    if (FTableMode)
        return TableCompare(std::string(s1, len1).c_str(), std::string(s2, len2).c_str(), Unlimited, ignoreCase);
    return CompareLevels(s1, len1, s2, len2, ignoreCase);
}

int32_t TCollation::WideStrComp(
    const char16_t* s1, int32_t len1, const char16_t* s2, int32_t len2, bool ignoreCase) const
{
    static const char16_t empty = 0;
    return CompareLevels(
        s1 ? s1 : &empty, WideLength(s1, len1), s2 ? s2 : &empty, WideLength(s2, len2), ignoreCase);
}

bool TCollation::StrLike(const char* text, const char* pattern, bool ignoreCase) const
{
    const std::array<uint8_t, 256>& classes = ignoreCase ? FLikeClassNoCase : FLikeClass;
    // Characters equal to the empty text have the class of the terminator.
    return LikeMatch(
        text, pattern,
        [&classes](char t, char p) {
            return classes[static_cast<unsigned char>(t)] == classes[static_cast<unsigned char>(p)];
        },
        [this](char c) { return FLikeClass[static_cast<unsigned char>(c)] == 0; });
}

bool TCollation::WideStrLike(const char16_t* text, const char16_t* pattern, bool ignoreCase) const
{
    return LikeMatch(
        text, pattern,
        [this, ignoreCase](char16_t t, char16_t p) { return WideStrComp(&t, 1, &p, 1, ignoreCase) == 0; },
        [](char16_t c) { return WideCollation(c).Count == 0; });
}

const TCollation& obCollation()
{
    static const TCollation collation(obUserDefaultLocale);
    return collation;
}

int32_t obAnsiStrComp(const char* s1, const char* s2)
{
    return obCollation().StrComp(s1, s2);
}

int32_t obAnsiStrLComp(const char* s1, const char* s2, int32_t maxLen)
{
    return obCollation().StrLComp(s1, s2, maxLen);
}

int32_t obAnsiStrIComp(const char* s1, const char* s2)
{
    return obCollation().StrIComp(s1, s2);
}

int32_t obAnsiStrLIComp(const char* s1, const char* s2, int32_t maxLen)
{
    return obCollation().StrLIComp(s1, s2, maxLen);
}

bool obAnsiStrLike(const char* text, const char* pattern, bool ignoreCase)
{
    return obCollation().StrLike(text, pattern, ignoreCase);
}

bool obWideStrLike(const char16_t* text, const char16_t* pattern, bool ignoreCase)
{
    return obCollation().WideStrLike(text, pattern, ignoreCase);
}

int32_t obWideStrComp(const char16_t* s1, int32_t len1, const char16_t* s2, int32_t len2, bool ignoreCase)
{
    return obCollation().WideStrComp(s1, len1, s2, len2, ignoreCase);
}

} // namespace quill
