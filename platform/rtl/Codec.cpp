/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and checks UTF-8 for well-formedness.
 * DecodeSequence is the one strict decoder behind every reader: DecodeUtf8 throws EEncodingError
 * on a bad sequence, DecodeUtf8Lenient turns each bad byte into a mark, and EverySequence drives
 * the two checks. AppendUtf8 is the one writer; it accepts those marks and writes back the
 * original byte, so decoding leniently and encoding again restores the input bytes. Windows-1252
 * differs from Unicode only in bytes 0x80-0x9F, which the table maps; UnicodeName spells
 * characters in the error messages.
 */
#include "platform/rtl/Codec.h"

#include "platform/rtl/Exceptions.h"

#include <array>
#include <cstdint>

namespace platform {

namespace {

// Characters of the bytes 0x80-0x9F; the rest of the code page is the identical Unicode range.
constexpr std::array<char32_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

// An undecodable byte b becomes LenientMarkBase + b, a lone low surrogate that no well-formed
// sequence can yield. Since ASCII always decodes, b is 0x80 or above and marks lie in
// 0xDC80-0xDCFF.
constexpr char32_t LenientMarkBase = 0xDC00;

bool IsContinuation(unsigned char b) noexcept
{
    return (b & 0xC0) == 0x80;
}

// Decodes one well-formed sequence; returns the byte length, or 0 when the bytes at pos are
// not a well-formed sequence.
std::size_t DecodeSequence(std::string_view text, std::size_t pos, char32_t& ch) noexcept
{
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ch = b0;
        return 1;
    }
    std::size_t length;
    char32_t minimum;
    // 0xC0 and 0xC1 are refused as lead bytes because they could only begin an overlong two-byte
    // form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        ch = b0 & 0x1F;
        minimum = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        ch = b0 & 0x0F;
        minimum = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        ch = b0 & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused rather than read past the end.
    if (text.size() - pos < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(b))
            return 0;
        ch = (ch << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values beyond Unicode and surrogates. For example, E0 80 80 builds
    // 0, below the minimum 0x800. ED A0 80 builds 0xD800, a surrogate.
    if (ch < minimum || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF))
        return 0;
    return length;
}

// True when the text is well-formed and `accept` takes every character.
template<class Accept> bool EverySequence(std::string_view text, Accept accept) noexcept
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t ch;
        const std::size_t length = DecodeSequence(text, pos, ch);
        if (length == 0 || !accept(ch))
            return false;
        pos += length;
    }
    return true;
}

} // namespace

char32_t Cp1252ToUnicode(unsigned char byte) noexcept
{
    // Bytes outside 0x80-0x9F stand for the code point of the same value.
    if (byte >= 0x80 && byte <= 0x9F)
        return HighControlRange[byte - 0x80];
    return byte;
}

int UnicodeToCp1252(char32_t ch) noexcept
{
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF))
        return static_cast<int>(ch);
    // A linear search of the 32 table entries; -1 means the character has no byte.
    for (std::size_t i = 0; i < HighControlRange.size(); ++i) {
        if (HighControlRange[i] == ch)
            return static_cast<int>(0x80 + i);
    }
    return -1;
}

namespace {

// The length of the leading plain ASCII of a text, which is the same in UTF-8 and Windows-1252.
std::size_t PlainPrefix(std::string_view text) noexcept
{
    std::size_t plain = 0;
    while (plain < text.size() && static_cast<unsigned char>(text[plain]) < 0x80)
        ++plain;
    return plain;
}

} // namespace

std::string Cp1252ToUtf8(std::string_view bytes)
{
    // Mostly plain ASCII, which is the same in both: copied as it is.
    const std::size_t plain = PlainPrefix(bytes);
    // Text that is all ASCII is returned as a copy without further work.
    if (plain == bytes.size())
        return std::string(bytes);
    std::string out;
    // Non-ASCII bytes grow to two or three bytes; the extra eighth is only a first guess at the
    // size.
    out.reserve(bytes.size() + bytes.size() / 8);
    out.append(bytes.substr(0, plain));
    for (char c : bytes.substr(plain)) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80)
            out.push_back(c);
        else
            AppendUtf8(out, Cp1252ToUnicode(b));
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::size_t pos = PlainPrefix(text);
    if (pos == text.size())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    out.append(text.substr(0, pos));
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        // DecodeUtf8 throws on malformed UTF-8, so this function fails on invalid input as well as
        // on characters without a byte.
        const char32_t ch = DecodeUtf8(text, pos);
        const int byte = UnicodeToCp1252(ch);
        if (byte < 0) {
            // Control characters are named by number only; printing them would hide them.
            std::string shown;
            if (ch >= 0xA0) {
                shown = "\"";
                AppendUtf8(shown, ch);
                shown += "\" ";
            }
            throw EEncodingError("The character " + shown + "(" + UnicodeName(ch) + ") at byte "
                + std::to_string(start) + " has no Windows-1252 form");
        }
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string result;
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t ch = DecodeUtf8(text, pos);
        // Characters above the BMP are split into a surrogate pair. For example, U+1F600 gives
        // 0xF600 after subtracting 0x10000, hence 0xD83D and 0xDE00.
        if (ch >= 0x10000) {
            result.push_back(static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(ch));
        }
    }
    return result;
}

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t ch = text[i];
        // A high surrogate joins only with a following low one: D83D DE00 gives 0x1F600. A lone
        // surrogate of either kind becomes U+FFFD, so AppendUtf8 never meets a surrogate here.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00
            && text[i + 1] <= 0xDFFF) {
            ch = 0x10000 + ((ch - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (ch >= 0xD800 && ch <= 0xDFFF) {
            ch = 0xFFFD;
        }
        AppendUtf8(result, ch);
    }
    return result;
}

bool IsCp1252Text(std::string_view text) noexcept
{
    // True only when the text is well-formed UTF-8 and every character has a Windows-1252 byte,
    // which are the cases where Utf8ToCp1252 does not throw. Empty text is true.
    return EverySequence(text, [](char32_t ch) { return UnicodeToCp1252(ch) >= 0; });
}

bool IsValidUtf8(std::string_view text) noexcept
{
    return EverySequence(text, [](char32_t) { return true; });
}

char32_t DecodeUtf8(std::string_view text, std::size_t& pos)
{
    char32_t ch;
    const std::size_t length = DecodeSequence(text, pos, ch);
    if (length == 0)
        throw EEncodingError("Invalid UTF-8 text at byte " + std::to_string(pos));
    pos += length;
    return ch;
}

char32_t DecodeUtf8Lenient(std::string_view text, std::size_t& pos) noexcept
{
    char32_t ch;
    const std::size_t length = DecodeSequence(text, pos, ch);
    if (length == 0) {
        // Only the failing byte is consumed, so decoding resumes at the next one. For example, a
        // lone 0xE9 gives 0xDCE9.
        ch = LenientMarkBase + static_cast<unsigned char>(text[pos]);
        ++pos;
        return ch;
    }
    pos += length;
    return ch;
}

void AppendUtf8(std::string& out, char32_t ch)
{
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch >= 0xD800 && ch <= 0xDFFF) {
        // Only lenient marks are accepted; any other surrogate throws. A mark is written as the
        // single raw byte it came from.
        if (ch < LenientMarkBase + 0x80 || ch > LenientMarkBase + 0xFF)
            throw EEncodingError("The character " + UnicodeName(ch) + " cannot be written as UTF-8");
        out.push_back(static_cast<char>(ch - LenientMarkBase));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        throw EEncodingError("The character " + UnicodeName(ch) + " cannot be written as UTF-8");
    }
}

std::string UnicodeName(char32_t ch)
{
    // Pads to at least four hex digits: 0xE9 gives "U+00E9", while 0x1F600 gives "U+1F600".
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    auto value = static_cast<std::uint32_t>(ch);
    // The do-while loop makes zero produce one digit before padding.
    do {
        hex.insert(hex.begin(), Digits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (hex.size() < 4)
        hex.insert(hex.begin(), '0');
    return "U+" + hex;
}

} // namespace platform
