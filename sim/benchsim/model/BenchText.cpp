/*
 * Converts numbers to and from text with to_chars and from_chars, so the decimal point is always
 * "." whatever the locale. It also splits lines into blank-separated words, keeps key=value lists
 * whose keys are matched case-insensitively through SameWord, and escapes bytes into one printable
 * word and back. Every reader writes its output only after the whole text has been accepted, so a
 * failed read leaves the caller's variable as it was.
 */
#include "sim/benchsim/model/BenchText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace sim {

namespace {

} // namespace

// Only 'a' to 'z' are folded to upper case; every other byte, including non-ASCII letters, must
// match exactly.
bool SameWord(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

namespace {

// Returns -1 for a non-hex character, which UnescapeBytes treats as a malformed escape.
int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

} // namespace

std::string NumberText(double value)
{
    char buffer[64];
    // Without a format, to_chars writes the shortest text that reads back to the same double, for
    // example 0.1 as "0.1".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string FixedText(double value, int decimals)
{
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A large magnitude with many decimals may not fit in 400 characters; the shortest form is
    // returned instead.
    if (result.ec != std::errc())
        return NumberText(value);
    // For example, -0.004 with 2 decimals gives "-0.00", which the next step turns into "0.00".
    std::string text(buffer, result.ptr);
    // A value that rounds to zero is written without a sign.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos)
        text.erase(0, 1);
    return text;
}

bool ParseNumber(std::string_view text, double& value)
{
    // The scan below rejects what from_chars would accept on its own, such as "inf" and "nan". It
    // accepts "1." and ".5" but rejects "." because it has no digits.
    if (text.empty())
        return false;
    std::size_t i = 0;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch >= '0' && ch <= '9')
            digits = true;
        else if (ch == '.' && !point)
            point = true;
        else
            break;
    }
    if (!digits)
        return false;
    // Anything after the digits must be a complete exponent, so "1e", "1e+" and "1.2x" all fail.
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E')
            return false;
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i == text.size())
            return false;
        for (; i < text.size(); ++i)
            if (text[i] < '0' || text[i] > '9')
                return false;
    }
    // from_chars takes no leading "+".
    const std::string_view body = text.front() == '+' ? text.substr(1) : text;
    double parsed = 0;
    const auto result = std::from_chars(body.data(), body.data() + body.size(), parsed);
    // An overflow such as "1e400" makes from_chars report an error; the isfinite test adds a
    // further guard.
    if (result.ec != std::errc() || result.ptr != body.data() + body.size() || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

bool ParseInteger(std::string_view text, std::int64_t& value)
{
    // from_chars takes a leading "-" but never "+". A value beyond the int64 range, or any
    // trailing character, fails.
    if (text.empty() || text.front() == '+')
        return false;
    std::int64_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& value)
{
    // Requiring a digit first rejects both signs; "18446744073709551616" is out of range and
    // fails.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    std::uint64_t parsed = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

std::vector<std::string_view> SplitWords(std::string_view line)
{
    // The words are views into `line`, so the line must outlive them. Runs of blanks and leading
    // or trailing blanks yield no empty words, and a blank line yields none.
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start)
            words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool TKeyValues::Parse(std::string_view text, TKeyValues& out)
{
    // Parsing goes into a local list so that a failure leaves `out` untouched. Only the first "="
    // splits a word, so "k=" gives an empty value and "a=b=c" gives the value "b=c". Duplicate
    // keys are kept.
    TKeyValues parsed;
    for (std::string_view word : SplitWords(text)) {
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0)
            return false;
        parsed.Add(std::string(word.substr(0, eq)), std::string(word.substr(eq + 1)));
    }
    out = std::move(parsed);
    return true;
}

void TKeyValues::Add(std::string key, std::string value)
{
    FItems.emplace_back(std::move(key), std::move(value));
}

std::optional<std::string_view> TKeyValues::Find(std::string_view key) const
{
    // The first match wins. The returned view points into FItems and stays valid only until the
    // list is changed or destroyed.
    for (const auto& [k, v] : FItems)
        if (SameWord(k, key))
            return std::string_view(v);
    return std::nullopt;
}

std::string TKeyValues::Text() const
{
    // Writes pairs in insertion order, separated by single blanks; an empty list gives "".
    std::string text;
    for (const auto& [k, v] : FItems) {
        if (!text.empty())
            text += ' ';
        text += k;
        text += '=';
        text += v;
    }
    return text;
}

std::string EscapeBytes(std::string_view bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        // Writing a blank as "\s" keeps the whole result one word for SplitWords.
        switch (ch) {
        case '\r': text += "\\r"; break;
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\\': text += "\\\\"; break;
        case ' ': text += "\\s"; break;
        default:
            // The unsigned copy is used for the range test because plain char may be signed.
            if (byte < 0x20 || byte >= 0x7F) {
                text += "\\x";
                text += hex[byte >> 4];
                text += hex[byte & 15];
            } else {
                text += ch;
            }
        }
    }
    return text;
}

bool UnescapeBytes(std::string_view text, std::string& bytes)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A lone backslash at the end is malformed.
        if (++i == text.size())
            return false;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 's': out += ' '; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Exactly two hex digits must follow "x", so "\x4" at the end fails.
            if (i + 2 >= text.size())
                return false;
            const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    // `bytes` is replaced only after the whole text has been decoded.
    bytes = std::move(out);
    return true;
}

} // namespace sim
