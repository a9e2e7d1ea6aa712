/*
 * Converts between UTF-8 and UTF-16 text. Decoding reads one code point at a time and splits those
 * above U+FFFF into surrogate pairs; encoding joins valid pairs and replaces any lone surrogate
 * with U+FFFD.
 */
#include "platform/db/WideText.h"

#include "platform/rtl/Codec.h"

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text)
{
    std::u16string result;
    // The UTF-16 result has at most as many units as the UTF-8 text has bytes, so this reserve is
    // enough.
    result.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t ch = DecodeUtf8(text, pos);
        if (ch >= 0x10000) {
            // Example: U+10000 gives (0x10000 - 0x10000) >> 10 = 0, so the high surrogate is
            // 0xD800 and the low one is 0xDC00.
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
        // A pair counts only when a high surrogate is followed by a low one; otherwise the unit
        // falls through to the lone-surrogate case.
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

} // namespace platform
