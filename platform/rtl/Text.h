#pragma once
// Text helpers on UTF-8 strings.
//
// Case rules: the plain functions (UpperCase, CompareText, SameText ...) touch only the ASCII
// letters a-z and A-Z; the Ansi... functions follow the case pairs of the Windows-1252 code page
// (Ä/ä, Š/š, Œ/œ, Ÿ/ÿ ...; ß and µ have no capital there and stay). Characters outside the
// code page are left as they are. Neither depends on the C or Qt locale.
//
// Positions: Pos and its kin return 1-based byte positions, 0 for "not found", like the rest of
// the system's text operations. Functions that count characters say so in their names.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// --- Trimming: removes blanks and control characters (codes 0 to 32) at the ends.
std::string Trim(std::string_view text);
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

// --- ASCII case.
char UpCase(char ch) noexcept;
char LoCase(char ch) noexcept;
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Byte comparison after folding ASCII letters to upper case: negative, 0 or positive.
int CompareText(std::string_view a, std::string_view b) noexcept;
bool SameText(std::string_view a, std::string_view b) noexcept;
// Plain byte comparison (the order of the characters' code points).
int CompareStr(std::string_view a, std::string_view b) noexcept;
bool StartsStr(std::string_view prefix, std::string_view text) noexcept;
bool EndsStr(std::string_view suffix, std::string_view text) noexcept;
bool StartsText(std::string_view prefix, std::string_view text) noexcept;
bool EndsText(std::string_view suffix, std::string_view text) noexcept;
bool ContainsText(std::string_view text, std::string_view sub) noexcept;

// --- Windows-1252 case.
unsigned char AnsiUpperByte(unsigned char byte) noexcept;
unsigned char AnsiLowerByte(unsigned char byte) noexcept;
char32_t AnsiUpperChar(char32_t ch) noexcept;
char32_t AnsiLowerChar(char32_t ch) noexcept;
std::string AnsiUpperCase(std::string_view text);
std::string AnsiLowerCase(std::string_view text);
// Dictionary order without regard to case: letters with accents sort with their base letter
// (Ä with A, ß with s), ties broken by the code points of the case-folded characters. 0 exactly
// when the two texts are equal after AnsiLowerCase.
int AnsiCompareText(std::string_view a, std::string_view b) noexcept;
bool AnsiSameText(std::string_view a, std::string_view b) noexcept;
// The same order with case: where AnsiCompareText finds the texts equal, the first character
// that differs decides, the small letter first. 0 exactly when the texts are equal.
int AnsiCompareStr(std::string_view a, std::string_view b) noexcept;

// --- Searching and replacing.
// 1-based byte position of the first occurrence of `sub` at or after byte position `offset`
// (1-based); 0 when there is none or `sub` is empty.
std::size_t Pos(std::string_view sub, std::string_view text, std::size_t offset = 1) noexcept;
// The same, ASCII letters compared without regard to case.
std::size_t PosText(std::string_view sub, std::string_view text, std::size_t offset = 1) noexcept;

enum TReplaceFlags : unsigned { rfNone = 0, rfReplaceAll = 1, rfIgnoreCase = 2 };
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b)
{
    return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Replaces the first (or, with rfReplaceAll, every) occurrence of `oldText` by `newText`,
// searching on from behind each replacement; rfIgnoreCase compares ASCII letters without
// regard to case. An empty `oldText` changes nothing.
std::string StringReplace(
    std::string_view text, std::string_view oldText, std::string_view newText, TReplaceFlags flags);

// --- Characters (not bytes) of UTF-8 text. An invalid byte counts as one character.
std::size_t CharCount(std::string_view text) noexcept;
// Byte offset at which the character with 0-based index `index` starts; text.size() when the
// text has no more characters than that.
std::size_t CharOffset(std::string_view text, std::size_t index) noexcept;
// `count` characters from 0-based character index `first` (fewer at the end of the text).
std::string CharCopy(std::string_view text, std::size_t first, std::size_t count = std::string_view::npos);
// The text as a sequence of characters, and back (invalid bytes survive the round trip).
std::u32string ToUtf32(std::string_view text);
std::string FromUtf32(std::u32string_view text);

// --- Quoting.
// The text between two `quote` characters, each quote inside doubled.
std::string AnsiQuotedStr(std::string_view text, char quote);
// Reads a quoted text that starts at byte `pos` (which must hold `quote`): doubled quotes
// become one, the closing quote ends it (a missing one: the end of the text). `pos` moves
// behind the closing quote.
std::string AnsiExtractQuotedStr(std::string_view text, std::size_t& pos, char quote);
// The text without its enclosing quotes when it begins with `quote`, else unchanged.
std::string AnsiDequotedStr(std::string_view text, char quote);

} // namespace platform
