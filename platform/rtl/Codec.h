#pragma once
// Conversion between the station's text in memory (UTF-8) and the bytes it reads and writes
// (Windows-1252, "ANSI"), to and from the UTF-16 text of wide strings, and the small UTF-8
// primitives the text helpers build on.
//
// Every one of the 256 Windows-1252 bytes has a character: the five bytes that the code page
// leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the control characters of the
// same number (U+0081 ...), both ways, so any byte sequence survives a round trip. A
// character without a Windows-1252 byte is never replaced: converting it raises
// EEncodingError naming the character.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Unicode character of a Windows-1252 byte.
char32_t Cp1252ToUnicode(unsigned char byte) noexcept;
// Windows-1252 byte of a Unicode character; -1 when the code page has none.
int UnicodeToCp1252(char32_t ch) noexcept;

// Windows-1252 bytes to UTF-8 text. Never fails.
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 text to Windows-1252 bytes. Raises EEncodingError for invalid UTF-8 and for a
// character that has no Windows-1252 byte.
std::string Utf8ToCp1252(std::string_view text);
// True when Utf8ToCp1252 would accept the text.
bool IsCp1252Text(std::string_view text) noexcept;

// UTF-8 text to UTF-16. Raises EEncodingError for invalid UTF-8. Characters beyond U+FFFF
// become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-16 text to UTF-8. A lone surrogate, which stands for no character, becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// True when the text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF).
bool IsValidUtf8(std::string_view text) noexcept;

// Decodes the character that starts at byte offset `pos` and moves `pos` behind it. Raises
// EEncodingError at an invalid sequence; `pos` must be below text.size().
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);
// Like DecodeUtf8, but an invalid byte is taken as one character of its own: the result is
// then 0xDC00 + byte (a lone surrogate, which valid UTF-8 never yields) and `pos` moves one
// byte. For code that must walk any text without failing (counting, comparing).
char32_t DecodeUtf8Lenient(std::string_view text, std::size_t& pos) noexcept;
// Appends the UTF-8 form of a character (a lenient decoder's 0xDC00 + byte as that byte).
void AppendUtf8(std::string& out, char32_t ch);

// Text of the form U+20AC for error messages.
std::string UnicodeName(char32_t ch);

} // namespace platform
