#include "lib/VXLIB_STR.h"

#include "platform/rtl/Codec.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/StringList.h"
#include "platform/rtl/Text.h"

#include <algorithm>
#include <charconv>
#include <array>

namespace vxlib {

TWordPair FailPassWords {"fail", "pass"};
TWordPair InactiveActiveWords {"inaktiv", "aktiv"};
TWordPair FalseTrueWords {"false", "true"};
TWordPair FalschWahrWords {"nein", "ja"};
TWordPair AusEinWords {"aus", "ein"};

int DefaultDecimals = 4;
bool LocalizedBoolean = false;

namespace {

// A number text in the exponent form ("1E18", "2,5E-7").
bool HasExponent(std::string_view text)
{
    return text.find('E') != std::string_view::npos;
}

// Every digit of a finite value without exponent: the shortest text that reads back as the
// value, with `separator` as the decimal separator.
std::string FullDigits(double value, char separator)
{
    char buffer[400]; // 309 integer digits at most, or a fraction as long
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

// The Windows-1252 code of a character, or its Unicode number when the code page lacks it.
std::uint32_t CharCode(char32_t ch) noexcept
{
    const int byte = platform::UnicodeToCp1252(ch);
    return byte >= 0 ? static_cast<std::uint32_t>(byte) : static_cast<std::uint32_t>(ch);
}

// The kept set of the display filters.
bool IsKeptChar(char32_t ch) noexcept
{
    // A character the code page has not is never kept, whatever its Unicode number: U+0080
    // is not the code 128 (the euro sign) that the set keeps.
    const int code = platform::UnicodeToCp1252(ch);
    if (code < 0)
        return false;
    if (code >= 32 && code <= 128)
        return true;
    switch (ch) {
    case U'µ':
    case U'Ä':
    case U'Ö':
    case U'Ü':
    case U'ß':
    case U'ä':
    case U'ö':
    case U'ü':
        return true;
    default:
        return false;
    }
}

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool HoldsOnly(std::string_view text, std::string_view allowed)
{
    const std::string trimmed = platform::Trim(text);
    if (trimmed.empty())
        return false;
    for (char c : trimmed)
        if (!IsDigit(c) && allowed.find(c) == std::string_view::npos)
            return false;
    return true;
}

// The fields of a text between separators; a text without separator is one field.
std::vector<std::string_view> SplitFields(std::string_view text, char separator)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::string Pad(std::string_view text, std::uint8_t width, bool left)
{
    std::string result(text);
    const std::size_t count = platform::CharCount(text);
    if (count < width) {
        if (left)
            result.insert(0, width - count, ' ');
        else
            result.append(width - count, ' ');
    }
    return platform::CharCopy(result, 0, width);
}

// Code page 850, bytes 0x80 to 0xFF.
constexpr std::array<char16_t, 128> Cp850High {// 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5,
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3,
    0x00D8, 0x00D7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D,
    0x00A2, 0x00A5, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x00A4,
    // 0xD0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584,
    0x00A6, 0x00CC, 0x2580,
    // 0xE0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD,
    0x00DD, 0x00AF, 0x00B4,
    // 0xF0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3,
    0x00B2, 0x25A0, 0x00A0};

// Applies `convert` to every character of a text.
template<class F> std::string MapChars(std::string_view text, F convert)
{
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size())
        platform::AppendUtf8(out, convert(platform::DecodeUtf8Lenient(text, pos)));
    return out;
}

} // namespace

bool IsNumericText(std::string_view text)
{
    return HoldsOnly(text, "+,-.");
}

bool IsNumericComma(std::string_view text)
{
    return HoldsOnly(text, "+,-");
}

std::string RemoveBlanksOutsideQuotes(std::string_view text)
{
    std::string out;
    bool quoted = false;
    for (char c : text) {
        if (c == '\'')
            quoted = !quoted;
        if (c != ' ' || quoted)
            out.push_back(c);
    }
    return out;
}

std::string UpperCaseOutsideQuotes(std::string_view text)
{
    std::string out;
    bool quoted = false;
    for (char c : text) {
        if (c == '\'')
            quoted = !quoted;
        out.push_back(quoted ? c : platform::UpCase(c));
    }
    return out;
}

int IndexOfText(std::string_view text, const std::vector<std::string>& items, bool exact)
{
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        if (item.empty())
            continue;
        if (platform::SameText(item, text) || (!exact && platform::StartsText(item, text)))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string GetDelimitedField(char separator, int index, std::string_view text)
{
    if (index < 1)
        return {};
    const std::vector<std::string_view> fields = SplitFields(text, separator);
    if (static_cast<std::size_t>(index) > fields.size())
        return {};
    return std::string(fields[static_cast<std::size_t>(index) - 1]);
}

std::string GetCSVField(std::string_view text, int n)
{
    return GetDelimitedField(platform::FormatSettings().ListSeparator, n, text);
}

double CSVFieldToFloat(std::string_view text, int n)
{
    return StrToFloatTolerant(GetCSVField(text, n));
}

std::string GetCSVFieldUnquoted(std::string_view text, int n)
{
    std::string field = GetCSVField(text, n);
    if (!field.empty() && field.front() == '"')
        field.erase(0, 1);
    if (!field.empty() && field.back() == '"')
        field.pop_back();
    return field;
}

std::string CSVToLines(std::string_view text)
{
    const std::string trimmed = platform::Trim(text);
    if (trimmed.empty())
        return {};
    std::string out;
    if (trimmed.front() == '"') {
        bool quoted = false;
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const char c = trimmed[i];
            if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted) {
                if (i + 1 < trimmed.size())
                    out += "\r\n";
            } else
                out.push_back(c);
        }
        return out;
    }
    const std::string joined = platform::StringReplace(trimmed, "\",\"", ",", platform::rfReplaceAll);
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != ',')
            out.push_back(joined[i]);
        else if (i + 1 < joined.size())
            out += "\r\n";
    }
    return out;
}

std::string LinesToQuotedCSV(std::string_view text)
{
    platform::TStringList lines;
    lines.SetText(text);
    std::string out;
    for (int i = 0; i < lines.Count(); ++i) {
        if (i > 0)
            out.push_back(',');
        out += '"' + lines[i] + '"';
    }
    return out;
}

std::string ShowControlChars(std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t ch = platform::DecodeUtf8Lenient(text, pos);
        if (IsKeptChar(ch))
            platform::AppendUtf8(out, ch);
        else
            out += "<" + std::to_string(CharCode(ch)) + ">";
    }
    return out;
}

std::string ControlCharsToBlanks(std::string_view text)
{
    return MapChars(text, [](char32_t ch) { return IsKeptChar(ch) ? ch : U' '; });
}

namespace {

// The whole text (blanks around it aside) is one number in the exponent form: a sign, digits
// with at most one decimal character, "E" or "e", a sign and digits ("1E38", "-2,5e-3").
bool IsExponentNumber(std::string_view text)
{
    const std::string trimmed = platform::Trim(text);
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < trimmed.size() && IsDigit(trimmed[i]))
            ++i;
        return i - from;
    };
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        ++i;
    std::size_t mantissa = digits();
    if (i < trimmed.size() && (trimmed[i] == '.' || trimmed[i] == ','))
        ++i, mantissa += digits();
    if (mantissa == 0 || i >= trimmed.size() || (trimmed[i] != 'E' && trimmed[i] != 'e'))
        return false;
    ++i;
    if (i < trimmed.size() && (trimmed[i] == '+' || trimmed[i] == '-'))
        ++i;
    return digits() > 0 && i == trimmed.size();
}

} // namespace

double StrToFloatTolerant(std::string_view text)
{
    if (text.empty())
        return 0;
    const char separator = platform::FormatSettings().DecimalSeparator;
    // A number written with its exponent is read with it; anywhere else an "E" is text like
    // any other letter, also right after a digit ("Kanal 2E5" is channel 25, not 200000).
    const bool exponent = IsExponentNumber(text);
    std::string cleaned;
    for (const char c : text) {
        if (c == '.' || c == ',')
            cleaned.push_back(separator);
        else if (c == '-' || IsDigit(c))
            cleaned.push_back(c);
        else if (exponent && (c == 'E' || c == 'e' || (c == '+' && !cleaned.empty())))
            cleaned.push_back(c == '+' ? '+' : 'E');
    }
    return platform::StrToFloat(cleaned);
}

std::string SeparatorError(char decimal, char list)
{
    if (decimal != '.' && decimal != ',')
        return "Das Dezimalzeichen ist weder Punkt noch Komma.";
    if (IsDigit(list) || list == '-' || list == '\r' || list == '\n')
        return "Das Listentrennzeichen ist eine Ziffer, ein Minuszeichen oder ein Zeilenende.";
    return {};
}

double StrToFloatLoose(std::string_view text)
{
    std::string cleaned;
    for (char c : text) {
        if (c == ',')
            cleaned.push_back('.');
        else if (c == '+' || c == '-' || c == '.' || IsDigit(c))
            cleaned.push_back(c);
    }
    double value;
    static const platform::TFormatSettings invariant = platform::TFormatSettings::Invariant();
    return platform::TryStrToFloat(cleaned, value, invariant) ? value : 0.0;
}

std::int32_t TextChecksum(std::string_view text)
{
    const std::string upper = platform::UpperCase(platform::Trim(text));
    std::uint32_t sum = 0;
    std::uint32_t position = 0;
    std::size_t pos = 0;
    while (pos < upper.size())
        sum += CharCode(platform::DecodeUtf8Lenient(upper, pos)) + ++position;
    return static_cast<std::int32_t>(sum);
}

std::string PadRight(std::string_view text, std::uint8_t width)
{
    return Pad(text, width, false);
}

std::string PadLeft(std::string_view text, std::uint8_t width)
{
    return Pad(text, width, true);
}

std::string IntToStrZero(std::int32_t value, int width)
{
    if (width <= 0)
        return {};
    std::string text = std::to_string(value);
    const auto w = static_cast<std::size_t>(width);
    if (text.size() < w)
        text.insert(0, w - text.size(), '0');
    return text.substr(0, w);
}

std::string FloatToStrSep(int decimals, char separator, double value)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 100)
        decimals = 100;
    std::string pattern = "0";
    if (decimals > 0)
        pattern += "." + std::string(static_cast<std::size_t>(decimals), '0');
    platform::TFormatSettings settings = platform::FormatSettings();
    settings.DecimalSeparator = separator;
    std::string text = platform::FormatFloat(pattern, value, settings);
    if (HasExponent(text)) {
        // From 1e18 on the pattern gives way to the exponent form. Such a value is a whole
        // number: its digits, then the decimals as zeros.
        text = FullDigits(value, separator);
        if (decimals > 0)
            text += separator + std::string(static_cast<std::size_t>(decimals), '0');
    }
    return text;
}

std::string FloatToStrPlain(double value)
{
    const std::string text = platform::FloatToStr(value);
    return HasExponent(text) ? FullDigits(value, platform::FormatSettings().DecimalSeparator) : text;
}

std::string FloatToStrDecimals(int decimals, double value)
{
    return FloatToStrSep(decimals, platform::FormatSettings().DecimalSeparator, value);
}

std::string FloatToStrDecimalsAlt(int decimals, double value)
{
    return FloatToStrDecimals(decimals, value);
}

std::string FloatToStrDefault(double value)
{
    return FloatToStrDecimals(DefaultDecimals, value);
}

std::string MakeIdentifier(std::string_view text)
{
    std::string out;
    bool skipping = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t ch = platform::DecodeUtf8Lenient(text, pos);
        if (ch == U'<') {
            skipping = true;
            continue;
        }
        if (ch == U'>') {
            skipping = false;
            continue;
        }
        if (skipping)
            continue;
        if ((ch >= U'a' && ch <= U'z') || (ch >= U'A' && ch <= U'Z') || (ch >= U'0' && ch <= U'9')
            || ch == U'_')
            out.push_back(platform::UpCase(static_cast<char>(ch)));
        else if (ch == U'Ä' || ch == U'ä')
            out += "AE";
        else if (ch == U'Ö' || ch == U'ö')
            out += "OE";
        else if (ch == U'Ü' || ch == U'ü')
            out += "UE";
        else if (ch == U'ß')
            out += "SS";
    }
    return out;
}

bool IsTrueWord(std::string_view text)
{
    static constexpr std::array<std::string_view, 14> trueWords {
        "yes", "true", "ja", "on", "pass", "1", "-1", "ein", "wahr", "active", "aktiv", "IO", "I.O.", "OK"};
    const std::string trimmed = platform::Trim(text);
    for (std::string_view word : trueWords)
        if (platform::SameText(trimmed, word))
            return true;
    return false;
}

std::string BoolToText(bool b)
{
    return LocalizedBoolean ? FalschWahrWords[b] : FalseTrueWords[b];
}

int BoolToInt(bool b) noexcept
{
    return b ? 1 : 0;
}

std::string ReplaceFirstText(std::string_view text, std::string_view oldText, std::string_view newText)
{
    return platform::StringReplace(text, oldText, newText, platform::rfIgnoreCase);
}

std::string ReplaceAllText(std::string_view text, std::string_view oldText, std::string_view newText)
{
    if (oldText.empty() || platform::PosText(oldText, text) == 0)
        return std::string(text);
    if (platform::ContainsText(newText, oldText))
        throw EReplaceEndless("Ersetzen ohne Ende: \"" + std::string(newText) + "\" enthält \"" + std::string(oldText)
            + "\"");
    // Replacing from the start again and again is a walk from left to right: `done` holds no
    // occurrence, the first occurrence is the first one completed at its end, and after a
    // replacement the inserted text goes back in front of what is still to walk, together
    // with the characters before it that could form a new occurrence with it. `rest` holds
    // what is still to walk, reversed (its next character last).
    std::string done;
    std::string rest(text.rbegin(), text.rend());
    const auto endsWithOld = [&done, oldText] {
        if (done.size() < oldText.size())
            return false;
        const std::size_t from = done.size() - oldText.size();
        for (std::size_t i = 0; i < oldText.size(); ++i)
            if (platform::UpCase(done[from + i]) != platform::UpCase(oldText[i]))
                return false;
        return true;
    };
    // A rule that shortens the text ends. One that does not may form new occurrences from its
    // insertions and their neighbours for a while and still end ("ab" by "bbbbb" in
    // "aaaaab" replaces five times, "ab" by "ba" sorts the text), or never end; it is taken
    // for endless only when it goes on far beyond a round per occurrence and a text grown by
    // one newText per occurrence of the original.
    const bool shortens = newText.size() < oldText.size();
    const std::size_t maxRounds = std::max<std::size_t>(1'000'000, 4 * text.size());
    const std::size_t maxSize = std::max<std::size_t>(
        1 << 20, (text.size() / oldText.size() + 1) * newText.size() + text.size() + 1);
    std::size_t rounds = 0;
    while (!rest.empty()) {
        done.push_back(rest.back());
        rest.pop_back();
        if (!endsWithOld())
            continue;
        if (!shortens && (++rounds > maxRounds || done.size() + rest.size() + newText.size() > maxSize))
            throw EReplaceEndless("Ersetzen ohne Ende: \"" + std::string(oldText) + "\" durch \"" + std::string(newText)
                + "\" bildet den Suchtext immer wieder");
        done.resize(done.size() - oldText.size());
        rest.append(newText.rbegin(), newText.rend());
        for (std::size_t i = 0; i + 1 < oldText.size() && !done.empty(); ++i) {
            rest.push_back(done.back());
            done.pop_back();
        }
    }
    return done;
}

std::string RemoveChar(char32_t ch, std::string_view text)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = platform::DecodeUtf8Lenient(text, pos);
        if (c != ch)
            platform::AppendUtf8(out, c);
    }
    return out;
}

std::string RemoveBlanks(std::string_view text)
{
    return RemoveChar(U' ', text);
}

int LastBackslashPos(std::string_view text)
{
    const std::size_t at = text.rfind('\\');
    return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

std::string WordToBits(std::uint16_t value)
{
    std::string bits;
    for (int i = 0; i < 16; ++i)
        bits.push_back((value >> i) & 1 ? '1' : '0');
    return bits;
}

std::string ShortenLeft(std::string_view text, int maxLen)
{
    const std::size_t count = platform::CharCount(text);
    if (maxLen >= 0 && count <= static_cast<std::size_t>(maxLen))
        return std::string(text);
    if (maxLen < 3)
        return "...";
    const std::size_t keep = static_cast<std::size_t>(maxLen) - 3;
    return "..." + platform::CharCopy(text, count - keep);
}

std::string OemToAnsi(std::string_view text)
{
    return MapChars(text, [](char32_t ch) {
        const int byte = platform::UnicodeToCp1252(ch);
        return byte >= 0x80 ? static_cast<char32_t>(Cp850High[static_cast<std::size_t>(byte - 0x80)]) : ch;
    });
}

std::string AnsiToOem(std::string_view text)
{
    return MapChars(text, [](char32_t ch) {
        if (ch < 0x80)
            return ch;
        for (std::size_t i = 0; i < Cp850High.size(); ++i)
            if (Cp850High[i] == ch)
                return platform::Cp1252ToUnicode(static_cast<unsigned char>(0x80 + i));
        throw platform::EEncodingError("Character " + platform::UnicodeName(ch) + " has no OEM form");
    });
}

} // namespace vxlib
