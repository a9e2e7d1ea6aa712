// Settings files: any bytes load, and what is written back loads as the same lines; a key that
// WriteString accepts reads back with its value (trimmed, as every line is), also after the file
// went through its bytes again.
//
// Input: the file's Windows-1252 bytes, then (after a zero byte, when there is one) a section,
// a key and a value separated by bytes 01.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

#include <string>
#include <string_view>

namespace {

// The file as its bytes would load it.
void Load(platform::TMemIniFile& ini, std::string_view bytes)
{
    platform::TStringList lines;
    lines.SetText(platform::Cp1252ToUtf8(bytes));
    ini.SetStrings(lines);
}

std::string Bytes(const platform::TMemIniFile& ini)
{
    platform::TStringList lines;
    ini.GetStrings(lines);
    return platform::Utf8ToCp1252(lines.Text());
}

// The next piece of the text up to the separator (or the end).
std::string Next(std::string_view& rest)
{
    const std::size_t end = rest.find('\x01');
    const std::string piece = platform::Cp1252ToUtf8(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return piece;
}

} // namespace

PRV_FUZZ_TARGET(SettingsFile)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view file = input.substr(0, split);

    platform::TMemIniFile ini;
    Load(ini, file);
    const std::string written = Bytes(ini);
    platform::TMemIniFile again;
    Load(again, written);
    PRV_FUZZ_CHECK(Bytes(again) == written);

    if (split == std::string_view::npos)
        return 0;
    std::string_view rest = input.substr(split + 1);
    const std::string section = Next(rest);
    const std::string key = Next(rest);
    const std::string value = Next(rest);
    try {
        ini.WriteString(section, key, value);
    } catch (const platform::EConvertError&) {
        PRV_FUZZ_CHECK(Bytes(ini) == written); // refused before anything changed
        return 0;
    }
    PRV_FUZZ_CHECK(ini.ReadString(section, key, "\x01") == value);
    platform::TMemIniFile reloaded;
    Load(reloaded, Bytes(ini));
    PRV_FUZZ_CHECK(reloaded.ReadString(section, key, "\x01") == platform::Trim(value));
    return 0;
}
