#pragma once
// Text helpers of the simulated bench: numbers on the wire and in control replies ("." as the
// decimal point, never the locale), blank-separated words, key=value lists and byte escapes.
// Used by the bench process and by the instrument library alike, so nothing here depends on
// the platform layers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

// Shortest text that reads back to the same double ("0.1", "2500", "1e-07").
std::string NumberText(double value);
// Fixed notation with `decimals` decimals, rounded half to even on the exact binary value.
std::string FixedText(double value, int decimals);

// Strict readers: the whole text must be the number. ParseNumber takes an optional sign,
// digits with at most one "." and an optional exponent; no blanks, no infinities or NaN.
bool ParseNumber(std::string_view text, double& value);
// Optional "-" then decimal digits, within the range of the type.
bool ParseInteger(std::string_view text, std::int64_t& value);
// Decimal digits only, within the range of the type.
bool ParseUnsigned(std::string_view text, std::uint64_t& value);

// Equality without regard to ASCII case.
bool SameWord(std::string_view a, std::string_view b);

// Words of a line, split at blanks and tabs.
std::vector<std::string_view> SplitWords(std::string_view line);

// A list of key=value words. Keys are compared without regard to ASCII case.
class TKeyValues {
public:
    TKeyValues() = default;
    // Reads blank-separated key=value words; false when a word has no "=" or an empty key.
    static bool Parse(std::string_view text, TKeyValues& out);

    void Add(std::string key, std::string value);
    void Add(std::string key, double value) { Add(std::move(key), NumberText(value)); }
    void Add(std::string key, std::int64_t value) { Add(std::move(key), std::to_string(value)); }
    void Add(std::string key, int value) { Add(std::move(key), std::to_string(value)); }
    void Add(std::string key, std::uint64_t value) { Add(std::move(key), std::to_string(value)); }
    void Add(std::string key, bool value) { Add(std::move(key), std::string(value ? "1" : "0")); }
    void Add(std::string key, const char* value) { Add(std::move(key), std::string(value)); }

    std::optional<std::string_view> Find(std::string_view key) const;
    const std::vector<std::pair<std::string, std::string>>& Items() const { return FItems; }
    // "key=value key=value ...".
    std::string Text() const;

private:
    std::vector<std::pair<std::string, std::string>> FItems;
};

// Bytes as one printable line: "\r", "\n", "\t", "\\", "\s" for a blank, "\xHH" for other
// control and non-ASCII bytes; printable ASCII as it is.
std::string EscapeBytes(std::string_view bytes);
// The reverse of EscapeBytes; false on a malformed escape.
bool UnescapeBytes(std::string_view text, std::string& bytes);

} // namespace sim
