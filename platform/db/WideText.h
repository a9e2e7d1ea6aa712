#pragma once
// UTF-16 text of wide-string fields and parameters, to and from the UTF-8 text kept in memory.
#include <string>
#include <string_view>

namespace platform {

// Raises EEncodingError for invalid UTF-8. Characters beyond U+FFFF become surrogate pairs.
std::u16string Utf8ToUtf16(std::string_view text);
// A lone surrogate, which stands for no character, becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

} // namespace platform
