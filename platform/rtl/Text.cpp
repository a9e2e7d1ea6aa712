/*
 * Implements the string helpers declared in the header, all on UTF-8 text held in std::string. The
 * ASCII routines work byte by byte. The Windows-1252 routines decode each character with
 * DecodeUtf8Lenient, map it through the code page with UnicodeToCp1252 and Cp1252ToUnicode, and
 * re-encode it with AppendUtf8. AnsiCompareText, AnsiSameText and AnsiCompareStr share a fast
 * ASCII path and otherwise use the two-pass collation in FoldedCompareText. Pos and PosText share
 * one search template that returns 1-based positions, and StringReplace calls them in a loop.
 */
#include "platform/rtl/Text.h"

#include "platform/rtl/Codec.h"

#include <algorithm>

namespace platform {

namespace {

bool IsTrimmed(char ch) noexcept
{
    // The cast keeps bytes of multibyte UTF-8 sequences (0x80 and up) from counting as control
    // characters, so only ASCII blanks and controls are trimmed.
    return static_cast<unsigned char>(ch) <= 0x20;
}

bool IsAsciiLower(char ch) noexcept
{
    return ch >= 'a' && ch <= 'z';
}
bool IsAsciiUpper(char ch) noexcept
{
    return ch >= 'A' && ch <= 'Z';
}

bool IsLenientMark(char32_t ch) noexcept
{
    // MapChars copies characters in this range unchanged instead of passing them to the case
    // mapping.
    return ch >= 0xDC80 && ch <= 0xDCFF;
}

// Letter that an accented Windows-1252 small letter sorts with; the letter itself otherwise.
char32_t BaseLetter(char32_t lower) noexcept
{
    // Expects a character already lowered by AnsiLowerChar; everything below ß, plain ASCII
    // included, keeps itself. Example: ä (0xE4) falls in 0xE0 to 0xE6 and sorts as 'a'.
    if (lower < 0xDF)
        return lower;
    if (lower == 0xDF) // ß
        return U's';
    if (lower >= 0xE0 && lower <= 0xE6)
        return U'a';
    if (lower == 0xE7)
        return U'c';
    if (lower >= 0xE8 && lower <= 0xEB)
        return U'e';
    if (lower >= 0xEC && lower <= 0xEF)
        return U'i';
    if (lower == 0xF0)
        return U'd';
    if (lower == 0xF1)
        return U'n';
    // 0xF7 is left out here and, like 0xFE, reaches the switch default and keeps itself.
    if ((lower >= 0xF2 && lower <= 0xF6) || lower == 0xF8)
        return U'o';
    if (lower >= 0xF9 && lower <= 0xFC)
        return U'u';
    if (lower == 0xFD || lower == 0xFF)
        return U'y';
    // Small letters of the code page that lie outside the Latin-1 block.
    switch (lower) {
    case 0x0153:
        return U'o';
    case 0x0161:
        return U's';
    case 0x017E:
        return U'z';
    case 0x0192:
        return U'f';
    default:
        return lower;
    }
}

int Sign(long long value) noexcept
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// Walks two texts character by character and compares the characters mapped by `key`;
// the shorter text sorts first when one is the beginning of the other.
template<class Key> int CompareMapped(std::string_view a, std::string_view b, Key key) noexcept
{
    // Each text keeps its own position because DecodeUtf8Lenient advances each by the byte length
    // of its own character, and these lengths may differ.
    std::size_t pa = 0;
    std::size_t pb = 0;
    while (pa < a.size() && pb < b.size()) {
        const char32_t ka = key(DecodeUtf8Lenient(a, pa));
        const char32_t kb = key(DecodeUtf8Lenient(b, pb));
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    // All compared characters matched, so the text with characters left is the longer one and
    // sorts after, e.g. "ab" after "a".
    if (pa < a.size())
        return 1;
    if (pb < b.size())
        return -1;
    return 0;
}

template<class Map> std::string MapChars(std::string_view text, Map map)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        // ASCII bytes skip decoding, and the mapped value is narrowed back to one byte.
        if (b < 0x80) {
            out.push_back(static_cast<char>(map(b)));
            ++pos;
            continue;
        }
        const char32_t ch = DecodeUtf8Lenient(text, pos);
        // Characters in the lenient mark range are re-encoded as they are, not mapped.
        AppendUtf8(out, IsLenientMark(ch) ? ch : map(ch));
    }
    return out;
}

template<class Equal>
std::size_t Search(std::string_view sub, std::string_view text, std::size_t offset, Equal equal) noexcept
{
    // An empty sub, offset 0 or an offset past the end finds nothing; an offset equal to
    // text.size() still searches the last byte.
    if (sub.empty() || offset == 0 || offset > text.size())
        return 0;
    // The offset is 1-based, so the search starts at index offset - 1; "lo" in "hello" matches at
    // index 3 and is reported as 4.
    const auto it = std::search(
        text.begin() + static_cast<std::ptrdiff_t>(offset - 1), text.end(), sub.begin(), sub.end(), equal);
    if (it == text.end())
        return 0;
    return static_cast<std::size_t>(it - text.begin()) + 1;
}

bool SameByte(char a, char b) noexcept
{
    return a == b;
}
bool SameByteText(char a, char b) noexcept
{
    // Only ASCII letters are folded, so the bytes of accented letters must match exactly.
    return UpCase(a) == UpCase(b);
}

bool IsPlainAscii(std::string_view text) noexcept
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The collation's order: letters first by their base letter with the case folded, then with
// accents told apart.
int FoldedCompareText(std::string_view a, std::string_view b) noexcept
{
    // First pass ignores both case and accents: "Äb" against "ab" reads a,b against a,b and ties.
    const int primary = CompareMapped(a, b, [](char32_t ch) { return BaseLetter(AnsiLowerChar(ch)); });
    if (primary != 0)
        return primary;
    // Second pass breaks the tie on the lowered code points: ä (0xE4) is greater than a (0x61), so
    // "Äb" sorts after "ab".
    return CompareMapped(a, b, AnsiLowerChar);
}

} // namespace

std::string Trim(std::string_view text)
{
    // The string that TrimRight returns is a temporary of this expression, so it stays alive until
    // TrimLeft has copied from it.
    return TrimLeft(TrimRight(text));
}

std::string TrimLeft(std::string_view text)
{
    std::size_t first = 0;
    while (first < text.size() && IsTrimmed(text[first]))
        ++first;
    return std::string(text.substr(first));
}

std::string TrimRight(std::string_view text)
{
    std::size_t end = text.size();
    while (end > 0 && IsTrimmed(text[end - 1]))
        --end;
    return std::string(text.substr(0, end));
}

char UpCase(char ch) noexcept
{
    // Only a-z move; bytes of UTF-8 sequences and all other characters stay.
    return IsAsciiLower(ch) ? static_cast<char>(ch - 'a' + 'A') : ch;
}

char LoCase(char ch) noexcept
{
    return IsAsciiUpper(ch) ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string UpperCase(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = UpCase(ch);
    return out;
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = LoCase(ch);
    return out;
}

int CompareText(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Folding to upper case puts '_' (0x5F) after the letters, so "a_" sorts after "aa" here,
        // while AnsiCompareText, which folds to lower case, puts it before.
        const auto ca = static_cast<unsigned char>(UpCase(a[i]));
        const auto cb = static_cast<unsigned char>(UpCase(b[i]));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // When the common part is equal, the shorter text sorts first, and Sign turns the length
    // difference into -1, 0 or 1.
    return Sign(static_cast<long long>(a.size()) - static_cast<long long>(b.size()));
}

bool SameText(std::string_view a, std::string_view b) noexcept
{
    // Texts of different lengths can never be equal, so the byte loop is skipped for them.
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(std::string_view a, std::string_view b) noexcept
{
    return Sign(a.compare(b));
}

bool StartsStr(std::string_view prefix, std::string_view text) noexcept
{
    // substr clamps at the end of text, so a prefix longer than text gives a shorter view that
    // cannot equal it.
    return text.substr(0, prefix.size()) == prefix;
}

bool EndsStr(std::string_view suffix, std::string_view text) noexcept
{
    // The size test keeps text.size() - suffix.size() from wrapping round, which would make substr
    // throw inside a noexcept function.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool StartsText(std::string_view prefix, std::string_view text) noexcept
{
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view text) noexcept
{
    return text.size() >= suffix.size() && SameText(text.substr(text.size() - suffix.size()), suffix);
}

bool ContainsText(std::string_view text, std::string_view sub) noexcept
{
    // PosText finds nothing for an empty sub, so the empty case is answered here as contained.
    return sub.empty() || PosText(sub, text) != 0;
}

unsigned char AnsiUpperByte(unsigned char byte) noexcept
{
    if (byte >= 'a' && byte <= 'z')
        return static_cast<unsigned char>(byte - 0x20);
    // 0xF7 is excluded so it keeps itself. Example: 0xE4 becomes 0xC4.
    if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)
        return static_cast<unsigned char>(byte - 0x20);
    switch (byte) {
    // In the code page, the small š, œ and ž lie 0x10 above their capitals.
    case 0x9A: // š
    case 0x9C: // œ
    case 0x9E: // ž
        return static_cast<unsigned char>(byte - 0x10);
    // 0xFF minus 0x20 would give 0xDF (ß), so the capital of ÿ is named here instead.
    case 0xFF: // ÿ
        return 0x9F;
    default:
        return byte;
    }
}

unsigned char AnsiLowerByte(unsigned char byte) noexcept
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + 0x20);
    // Mirrors AnsiUpperByte, so each byte changed here maps back to where it came from; 0xD7 keeps
    // itself, as 0xF7 does there.
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)
        return static_cast<unsigned char>(byte + 0x20);
    switch (byte) {
    case 0x8A: // Š
    case 0x8C: // Œ
    case 0x8E: // Ž
        return static_cast<unsigned char>(byte + 0x10);
    case 0x9F: // Ÿ
        return 0xFF;
    default:
        return byte;
    }
}

char32_t AnsiUpperChar(char32_t ch) noexcept
{
    // A negative result means the character has no byte in the code page, so it is returned
    // unchanged. Otherwise the byte's case partner is read back as Unicode: š U+0161 is byte 0x9A,
    // which becomes 0x8A and reads back as Š U+0160.
    const int byte = UnicodeToCp1252(ch);
    return byte < 0 ? ch : Cp1252ToUnicode(AnsiUpperByte(static_cast<unsigned char>(byte)));
}

char32_t AnsiLowerChar(char32_t ch) noexcept
{
    const int byte = UnicodeToCp1252(ch);
    return byte < 0 ? ch : Cp1252ToUnicode(AnsiLowerByte(static_cast<unsigned char>(byte)));
}

std::string AnsiUpperCase(std::string_view text)
{
    // Plain ASCII, as names mostly are, maps byte by byte.
    if (IsPlainAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 0x20);
        return out;
    }
    // Text with any non-ASCII byte is decoded and mapped character by character.
    return MapChars(text, AnsiUpperChar);
}

std::string AnsiLowerCase(std::string_view text)
{
    if (IsPlainAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 0x20);
        return out;
    }
    return MapChars(text, AnsiLowerChar);
}

int AnsiCompareText(std::string_view a, std::string_view b) noexcept
{
    // Plain ASCII, as names mostly are, compares byte by byte with its case folded, which is
    // what both passes below come to for it; a text with any other byte takes them.
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto ca = static_cast<unsigned char>(a[i]);
        const auto cb = static_cast<unsigned char>(b[i]);
        // A byte of 0x80 or more on either side sends the whole comparison, from the first
        // character, through the two-pass collation. A non-ASCII byte past the common length never
        // does, because length alone decides there, just as it would in the collation.
        if ((ca | cb) >= 0x80)
            return FoldedCompareText(a, b);
        // Folds to lower case, the same direction as the collation's AnsiLowerChar.
        const unsigned char la = ca >= 'A' && ca <= 'Z' ? static_cast<unsigned char>(ca + 0x20) : ca;
        const unsigned char lb = cb >= 'A' && cb <= 'Z' ? static_cast<unsigned char>(cb + 0x20) : cb;
        if (la != lb)
            return la < lb ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}


bool AnsiSameText(std::string_view a, std::string_view b) noexcept
{
    // Names are mostly looked up as they were written.
    if (a == b)
        return true;
    return AnsiCompareText(a, b) == 0;
}

int AnsiCompareStr(std::string_view a, std::string_view b) noexcept
{
    const int folded = AnsiCompareText(a, b);
    if (folded != 0)
        return folded;
    // Equal but for case: the first differing character is a case pair.
    std::size_t pa = 0;
    std::size_t pb = 0;
    // Decodes both texts again from the start, each position advancing on its own, to find the
    // first code point that differs.
    while (pa < a.size() && pb < b.size()) {
        const char32_t ca = DecodeUtf8Lenient(a, pa);
        const char32_t cb = DecodeUtf8Lenient(b, pb);
        // The texts agree apart from case, so this pair differs only in case. Example: "abc"
        // against "aBc" stops at b and B, and b is its own lower case, giving -1.
        if (ca != cb)
            return AnsiLowerChar(ca) == ca ? -1 : 1;
    }
    return 0;
}

std::size_t Pos(std::string_view sub, std::string_view text, std::size_t offset) noexcept
{
    return Search(sub, text, offset, SameByte);
}

std::size_t PosText(std::string_view sub, std::string_view text, std::size_t offset) noexcept
{
    return Search(sub, text, offset, SameByteText);
}

std::string StringReplace(
    std::string_view text, std::string_view oldText, std::string_view newText, TReplaceFlags flags)
{
    if (oldText.empty())
        return std::string(text);
    const bool ignoreCase = (flags & rfIgnoreCase) != 0;
    std::string out;
    out.reserve(text.size());
    // from is a 1-based position, matching what Pos returns.
    std::size_t from = 1;
    while (from <= text.size()) {
        const std::size_t found = ignoreCase ? PosText(oldText, text, from) : Pos(oldText, text, from);
        if (found == 0)
            break;
        // Copies the unmatched bytes between the previous match and this one. Example: "aXbXc"
        // with "X" replaced by "--" under rfReplaceAll appends a, --, b, -- and then the tail c.
        out.append(text.substr(from - 1, found - from));
        out.append(newText);
        // The search goes on behind the matched text, so the inserted newText is never searched
        // and matches do not overlap: "aa" in "aaa" is replaced once.
        from = found + oldText.size();
        if ((flags & rfReplaceAll) == 0)
            break;
    }
    // When the last match ends the text, from is text.size() + 1 and there is no tail to copy.
    if (from <= text.size())
        out.append(text.substr(from - 1));
    return out;
}

std::size_t CharCount(std::string_view text) noexcept
{
    std::size_t count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Only the advance of pos is needed; the decoded character is discarded.
        DecodeUtf8Lenient(text, pos);
        ++count;
    }
    return count;
}

std::size_t CharOffset(std::string_view text, std::size_t index) noexcept
{
    std::size_t pos = 0;
    // Stops at the end of text, so an index past the last character gives text.size().
    for (std::size_t i = 0; i < index && pos < text.size(); ++i)
        DecodeUtf8Lenient(text, pos);
    return pos;
}

std::string CharCopy(std::string_view text, std::size_t first, std::size_t count)
{
    const std::size_t start = CharOffset(text, first);
    const std::string_view rest = text.substr(start);
    if (count == std::string_view::npos)
        return std::string(rest);
    // The count is measured within rest. Example: "aäb" from 1 for 1 gives rest "äb", whose first
    // character spans 2 bytes, so the result is "ä".
    return std::string(rest.substr(0, CharOffset(rest, count)));
}

std::u32string ToUtf32(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        out.push_back(DecodeUtf8Lenient(text, pos));
    return out;
}

std::string FromUtf32(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t ch : text)
        AppendUtf8(out, ch);
    return out;
}

std::string AnsiQuotedStr(std::string_view text, char quote)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back(quote);
    for (char ch : text) {
        // Each quote in the text is written twice: it's with quote ' gives 'it''s'.
        out.push_back(ch);
        if (ch == quote)
            out.push_back(quote);
    }
    out.push_back(quote);
    return out;
}

std::string AnsiExtractQuotedStr(std::string_view text, std::size_t& pos, char quote)
{
    std::string out;
    // The opening quote is skipped without being checked.
    ++pos; // opening quote
    while (pos < text.size()) {
        const char ch = text[pos++];
        if (ch != quote) {
            out.push_back(ch);
            continue;
        }
        // A doubled quote stands for one quote character; a single one closes the text, and pos is
        // left behind it.
        if (pos < text.size() && text[pos] == quote) {
            out.push_back(quote);
            ++pos;
            continue;
        }
        break;
    }
    return out;
}

std::string AnsiDequotedStr(std::string_view text, char quote)
{
    if (text.empty() || text.front() != quote)
        return std::string(text);
    std::size_t pos = 0;
    // Anything after the closing quote is dropped: 'ab'cd gives ab.
    return AnsiExtractQuotedStr(text, pos, quote);
}

} // namespace platform
