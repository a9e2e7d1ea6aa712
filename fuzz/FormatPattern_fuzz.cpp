// Format: any pattern fills in any arguments or is refused with the conversion error, and the
// plain conversions write what the number and text functions write.
//
// Input: eight bytes of an integer, eight of a double, then a pattern and a text separated by a
// zero byte. The arguments are the integer (as 32 and 64 bits, signed and unsigned), the
// double, the text's first character and the text.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

PRV_FUZZ_TARGET(FormatPattern)
{
    if (size < 16)
        return 0;
    std::int64_t integer;
    double number;
    std::memcpy(&integer, data, sizeof integer);
    std::memcpy(&number, data + 8, sizeof number);
    const std::string_view rest(reinterpret_cast<const char*>(data + 16), size - 16);
    const std::size_t split = rest.find('\0');
    const std::string pattern(rest.substr(0, split));
    const std::string text(split == std::string_view::npos ? std::string_view() : rest.substr(split + 1));

    platform::TFormatSettings settings;
    const std::vector<platform::TFormatArg> args
        = {static_cast<std::int32_t>(integer), integer, static_cast<std::uint32_t>(integer),
            static_cast<unsigned long long>(integer), number, text.empty() ? ' ' : text.front(), text};
    try {
        const std::string out = platform::Format(pattern, args, settings);
        if (pattern.find('%') == std::string::npos)
            PRV_FUZZ_CHECK(out == pattern);
    } catch (const platform::EConvertError&) {
        // a conversion that does not fit its argument, or too few arguments
    }
    PRV_FUZZ_CHECK(platform::Format("%s", {text}, settings) == text);
    PRV_FUZZ_CHECK(platform::Format("%d", {integer}, settings) == platform::IntToStr(integer));
    PRV_FUZZ_CHECK(platform::Format("%g", {number}, settings)
        == platform::FloatToStrF(number, platform::ffGeneral, 15, 3, settings));
    return 0;
}
