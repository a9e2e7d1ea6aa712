// The Windows-1252 codec: every byte string survives bytes -> UTF-8 -> bytes, and UTF-8 input
// is either refused with the codec's own error or converts back unchanged.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"

#include <string>
#include <string_view>

PRV_FUZZ_TARGET(Cp1252)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string utf8 = platform::Cp1252ToUtf8(bytes);
    PRV_FUZZ_CHECK(platform::IsValidUtf8(utf8));
    PRV_FUZZ_CHECK(platform::Utf8ToCp1252(utf8) == bytes);

    try {
        const std::string back = platform::Utf8ToCp1252(bytes);
        PRV_FUZZ_CHECK(platform::IsCp1252Text(bytes));
        PRV_FUZZ_CHECK(platform::Cp1252ToUtf8(back) == bytes);
    } catch (const platform::EEncodingError&) {
        PRV_FUZZ_CHECK(!platform::IsCp1252Text(bytes));
    }
    return 0;
}
