#include "platform/rtl/NumFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Text.h"

namespace platform {

// ---------------------------------------------------------------------------------------------
// Integers

std::string IntToStr(std::int64_t value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string IntToStr(std::uint64_t value)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
}

std::string IntToHex(std::uint64_t bits, int digits)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
    std::string text = UpperCase(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
    if (digits > static_cast<int>(text.size()))
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

namespace {

// Parses an integer text into the range [minValue, maxValue]; hexadecimal texts may use the
// full unsigned width (`hexBits`) and are taken in two's complement.
bool ParseInteger(
    std::string_view text, std::int64_t minValue, std::int64_t maxValue, int hexBits, std::int64_t& value)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return false;
    if (hex) {
        std::uint64_t limit
            = hexBits >= 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t(1) << hexBits) - 1;
        std::uint64_t acc = 0;
        for (; i < text.size(); ++i) {
            char c = text[i];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return false;
            if (acc > (limit >> 4))
                return false;
            acc = (acc << 4) | static_cast<std::uint64_t>(d);
        }
        // Reinterpret the bits in the type's width, then apply the sign with wrap-around.
        std::int64_t v;
        if (hexBits >= 64)
            v = static_cast<std::int64_t>(acc);
        else
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(acc));
        if (negative)
            v = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
        if (hexBits < 64)
            v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        value = v;
        return true;
    }
    // Decimal: accumulate as a negative number so that the minimum fits.
    std::int64_t acc = 0;
    std::int64_t bound = negative ? minValue : -maxValue;
    for (; i < text.size(); ++i) {
        char c = text[i];
        if (c < '0' || c > '9')
            return false;
        int d = c - '0';
        if (acc < (bound + d) / 10)
            return false;
        acc = acc * 10 - d;
        if (acc < bound)
            return false;
    }
    value = negative ? acc : -acc;
    return true;
}

[[noreturn]] void RaiseInvalidInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

} // namespace

bool TryStrToInt(std::string_view text, int& value)
{
    std::int64_t v;
    if (!ParseInteger(
            text, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), 32, v))
        return false;
    value = static_cast<int>(v);
    return true;
}

int StrToInt(std::string_view text)
{
    int v;
    if (!TryStrToInt(text, v))
        RaiseInvalidInteger(text);
    return v;
}

int StrToIntDef(std::string_view text, int defaultValue)
{
    int v;
    return TryStrToInt(text, v) ? v : defaultValue;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value)
{
    return ParseInteger(
        text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), 64, value);
}

std::int64_t StrToInt64(std::string_view text)
{
    std::int64_t v;
    if (!TryStrToInt64(text, v))
        RaiseInvalidInteger(text);
    return v;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue)
{
    std::int64_t v;
    return TryStrToInt64(text, v) ? v : defaultValue;
}

// ---------------------------------------------------------------------------------------------
// Decimal digits of a double

namespace {
namespace numformat {

// Decimal digits of a finite, non-negative double: value = 0.Digits × 10^Exponent, Digits
// without leading or trailing zeros; empty Digits (and Exponent 0) for zero.
struct TDecimal {
    std::string Digits;
    int Exponent = 0;
};

namespace {

// a = m × 2^e with m odd (a finite and positive).
void SplitBinary(double a, std::uint64_t& m, int& e)
{
    int ex;
    double f = std::frexp(a, &ex);
    m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    e = ex - 53;
    while ((m & 1) == 0) {
        m >>= 1;
        ++e;
    }
}

// True when the exact decimal expansion of a = m × 2^e ends with the digit 5 in the place
// of 10^k, so that rounding at the place 10^(k+1) meets an exact tie. For k < 0 that is
// e == k (the numerator m × 5^-k is odd); for k >= 0 also 5^(k+1) must divide m.
bool IsTieAt(std::uint64_t m, int e, int k)
{
    if (e != k)
        return false;
    if (k < 0)
        return true;
    if (k + 1 > 22) // 5^23 exceeds every 53-bit mantissa
        return false;
    std::uint64_t p = 1;
    for (int i = 0; i < k + 1; ++i)
        p *= 5;
    return m % p == 0;
}

// Adds one to the last digit of an all-digit string; true when the carry ran out of the
// front (the string then got one digit longer).
bool IncrementDigits(std::string& digits)
{
    for (size_t i = digits.size(); i-- > 0;) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    digits.insert(digits.begin(), '1');
    return true;
}

// Fills a TDecimal from a digit string whose first `intLen` digits are before the point.
TDecimal FromDigits(const std::string& all, int intLen)
{
    TDecimal d;
    size_t first = all.find_first_not_of('0');
    if (first == std::string::npos)
        return d;
    size_t last = all.find_last_not_of('0');
    d.Digits = all.substr(first, last - first + 1);
    d.Exponent = intLen - static_cast<int>(first);
    return d;
}

// Scientific text of to_chars: mantissa digits and the decimal exponent.
void ParseScientific(const char* begin, const char* end, std::string& digits, int& exponent)
{
    // The digits are gathered first and stored in one go.
    char kept[192];
    size_t count = 0;
    const char* p = begin;
    for (; p < end && *p != 'e'; ++p)
        if (*p != '.' && count < sizeof kept)
            kept[count++] = *p;
    digits.assign(kept, count);
    exponent = 0;
    if (p < end)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
}

} // namespace

TDecimal RoundToDecimals(double a, int decimals)
{
    if (a == 0)
        return {};
    decimals = std::clamp(decimals, 0, 100);
    char buf[512];
    std::uint64_t m;
    int e;
    SplitBinary(a, m, e);
    bool tie = e == -(decimals + 1);
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, decimals + (tie ? 1 : 0));
    std::string all;
    int intLen = 0;
    for (const char* p = buf; p < res.ptr; ++p) {
        if (*p == '.')
            intLen = static_cast<int>(all.size());
        else
            all.push_back(*p);
    }
    if (std::find(buf, res.ptr, '.') == res.ptr)
        intLen = static_cast<int>(all.size());
    if (tie) {
        // The longer text is exact and ends in 5: round its remainder away from zero.
        all.pop_back();
        if (IncrementDigits(all))
            ++intLen;
    }
    return FromDigits(all, intLen);
}

namespace {

// 10^k for k = 0..22 as 128-bit integers.
constexpr auto Pow10Table = [] {
    std::array<unsigned __int128, 23> table {};
    table[0] = 1;
    for (size_t k = 1; k < table.size(); ++k)
        table[k] = table[k - 1] * 10;
    return table;
}();

// a (finite, positive) rounded to `precision` significant digits, half away from zero, with
// integers alone: a = f × 2^e with f below 2^53, so a × 10^k = f × 10^k / 2^-e, and f × 10^k
// stays below 2^127 up to k = 22. That covers the values below 10^precision down to about
// 10^-7 at 15 digits; false for the others, which the general way below takes.
bool RoundInIntegers(double a, int precision, TDecimal& d)
{
    if (precision > 19)
        return false;
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int biased = static_cast<int>(bits >> 52) & 0x7ff;
    if (biased == 0 || biased == 0x7ff)
        return false;
    const std::uint64_t f = (bits & ((std::uint64_t {1} << 52) - 1)) | (std::uint64_t {1} << 52);
    const int e = biased - 1075;
    // 10^(digits - 1) <= a < 10^digits: the guess from the binary exponent is at most one short.
    int digits = (((biased - 1023) * 78913) >> 18) + 1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int k = precision - digits;
        if (k < 0 || k > 22 || e >= 0 || e <= -128)
            return false;
        const unsigned __int128 scaled = f * Pow10Table[static_cast<size_t>(k)];
        const int shift = -e;
        unsigned __int128 q = scaled >> shift;
        if (q >= Pow10Table[static_cast<size_t>(precision)]) {
            ++digits;
            continue;
        }
        if (q < Pow10Table[static_cast<size_t>(precision - 1)])
            return false;
        const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << shift) - 1);
        if (rest >= static_cast<unsigned __int128>(1) << (shift - 1))
            ++q;
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<std::uint64_t>(q)).ptr;
        const int count = static_cast<int>(end - text);
        int kept = count;
        while (kept > 1 && text[kept - 1] == '0')
            --kept;
        d.Digits.assign(text, static_cast<size_t>(kept));
        d.Exponent = count - k;
        return true;
    }
    return false;
}

} // namespace

TDecimal RoundToSignificant(double a, int precision)
{
    if (a == 0)
        return {};
    precision = std::clamp(precision, 1, 100);
    {
        TDecimal d;
        if (RoundInIntegers(a, precision, d))
            return d;
    }
    char buf[160];
    std::string digits;
    int exponent;
    // A normal number whose shortest round-trip text has no more digits than asked for: that
    // text is the nearest decimal of the precision. It lies within half a unit in the last
    // binary place, and up to 15 digits decimals are spaced wider than that, so no rounding
    // and no tie can arise.
    if (precision <= 15 && a >= std::numeric_limits<double>::min() && std::isfinite(a)) {
        const auto shortest = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific);
        TDecimal d;
        ParseScientific(buf, shortest.ptr, d.Digits, exponent);
        // The shortest text starts and ends with a digit other than zero.
        if (static_cast<int>(d.Digits.size()) <= precision) {
            d.Exponent = exponent + 1;
            return d;
        }
    }
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision - 1);
    ParseScientific(buf, res.ptr, digits, exponent);
    std::uint64_t m;
    int e;
    SplitBinary(a, m, e);
    // A tie needs the expansion to end one place after the last kept digit; the exponent of
    // the rounded text may be one too high after a carry, so both places are candidates and
    // the exact text of one digit more decides.
    if (e == exponent - precision || e == exponent - 1 - precision) {
        res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, precision);
        std::string longer;
        int longerExp;
        ParseScientific(buf, res.ptr, longer, longerExp);
        if (IsTieAt(m, e, longerExp - precision)) {
            longer.pop_back();
            if (IncrementDigits(longer)) {
                longer.pop_back();
                ++longerExp;
            }
            digits = longer;
            exponent = longerExp;
        }
    }
    return FromDigits(digits, exponent + 1);
}

std::string NonFiniteText(double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

std::string ExponentText(int exponent, int minDigits, bool plusSign)
{
    std::string text;
    if (exponent < 0)
        text.push_back('-');
    else if (plusSign)
        text.push_back('+');
    std::string digits = std::to_string(exponent < 0 ? -exponent : exponent);
    if (static_cast<int>(digits.size()) < minDigits)
        text.append(static_cast<size_t>(minDigits) - digits.size(), '0');
    return text + digits;
}

// The digits before the decimal point ("" for a value below one).
std::string IntegerDigits(const TDecimal& d)
{
    if (d.Exponent <= 0)
        return {};
    std::string digits
        = d.Digits.substr(0, static_cast<size_t>(std::min<int>(d.Exponent, int(d.Digits.size()))));
    digits.append(static_cast<size_t>(d.Exponent) - digits.size(), '0');
    return digits;
}

// The first `count` digits after the decimal point.
std::string FractionDigits(const TDecimal& d, int count)
{
    std::string digits;
    for (int j = 0; j < count; ++j) {
        int idx = d.Exponent + j;
        digits.push_back(idx >= 0 && idx < static_cast<int>(d.Digits.size()) ? d.Digits[size_t(idx)] : '0');
    }
    return digits;
}

// Integer digits grouped by the separator ('\0': no grouping).
std::string GroupDigits(const std::string& digits, char separator)
{
    if (separator == '\0' || digits.size() <= 3)
        return digits;
    std::string out;
    size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[i]);
        size_t rest = n - 1 - i;
        if (rest > 0 && rest % 3 == 0)
            out.push_back(separator);
    }
    return out;
}

} // namespace numformat
} // namespace

// ---------------------------------------------------------------------------------------------
// FloatToStr, FloatToStrF

using numformat::TDecimal;

namespace {

std::string FormatGeneral(double value, int precision, int digits, const TFormatSettings& fs)
{
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 4);
    TDecimal d = numformat::RoundToSignificant(std::fabs(value), precision);
    if (d.Digits.empty())
        return "0";
    std::string out = value < 0 ? "-" : "";
    int x = d.Exponent;
    if (x > precision || x < -3) {
        out.push_back(d.Digits[0]);
        if (d.Digits.size() > 1) {
            out.push_back(fs.DecimalSeparator);
            out.append(d.Digits, 1);
        }
        out += 'E' + numformat::ExponentText(x - 1, digits, false);
        return out;
    }
    if (x <= 0) {
        out += '0';
        out.push_back(fs.DecimalSeparator);
        out.append(static_cast<size_t>(-x), '0');
        out += d.Digits;
        return out;
    }
    if (static_cast<int>(d.Digits.size()) <= x) {
        out += d.Digits;
        out.append(static_cast<size_t>(x) - d.Digits.size(), '0');
    } else {
        out.append(d.Digits, 0, static_cast<size_t>(x));
        out.push_back(fs.DecimalSeparator);
        out.append(d.Digits, static_cast<size_t>(x));
    }
    return out;
}

std::string FormatExponent(double value, int precision, int digits, const TFormatSettings& fs)
{
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 4);
    TDecimal d = numformat::RoundToSignificant(std::fabs(value), precision);
    std::string mantissa = d.Digits;
    mantissa.resize(static_cast<size_t>(precision), '0');
    int exponent = d.Digits.empty() ? 0 : d.Exponent - 1;
    std::string out = (value < 0 && !d.Digits.empty()) ? "-" : "";
    out.push_back(mantissa[0]);
    if (precision > 1) {
        out.push_back(fs.DecimalSeparator);
        out.append(mantissa, 1);
    }
    return out + 'E' + numformat::ExponentText(exponent, digits, true);
}

std::string FormatFixed(double value, int precision, int digits, bool grouped, const TFormatSettings& fs)
{
    precision = std::clamp(precision, 1, 18);
    digits = std::clamp(digits, 0, 18);
    TDecimal d = numformat::RoundToDecimals(std::fabs(value), digits);
    if (d.Exponent > precision)
        return FormatGeneral(value, precision, 0, fs);
    if (static_cast<int>(d.Digits.size()) > precision) {
        d = numformat::RoundToSignificant(std::fabs(value), precision);
        // Rounding may carry into one more integer digit than the precision holds (99.99 at
        // precision 2 is 100), written as ffGeneral as that value itself would be.
        if (d.Exponent > precision)
            return FormatGeneral(value, precision, 0, fs);
    }
    std::string intPart = numformat::IntegerDigits(d);
    if (intPart.empty())
        intPart = "0";
    std::string out = (value < 0 && !d.Digits.empty()) ? "-" : "";
    out += grouped ? numformat::GroupDigits(intPart, fs.ThousandSeparator) : intPart;
    if (digits > 0) {
        out.push_back(fs.DecimalSeparator);
        out += numformat::FractionDigits(d, digits);
    }
    return out;
}

} // namespace

std::string FloatToStrF(
    double value, TFloatFormat format, int precision, int digits, const TFormatSettings& fs)
{
    if (!std::isfinite(value))
        return numformat::NonFiniteText(value);
    switch (format) {
    case ffExponent:
        return FormatExponent(value, precision, digits, fs);
    case ffFixed:
        return FormatFixed(value, precision, digits, false, fs);
    case ffNumber:
        return FormatFixed(value, precision, digits, true, fs);
    case ffGeneral:
        break;
    }
    return FormatGeneral(value, precision, digits, fs);
}

std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits)
{
    return FloatToStrF(value, format, precision, digits, FormatSettings());
}

std::string FloatToStr(double value, const TFormatSettings& settings)
{
    return FloatToStrF(value, ffGeneral, DefaultFloatPrecision, 0, settings);
}

std::string FloatToStr(double value)
{
    return FloatToStr(value, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// FormatFloat

namespace {

// What one section of a pattern asks for.
struct TSection {
    std::string_view Text;
    int IntPlaces = 0; // digit placeholders before the decimal point
    int FracPlaces = 0; // digit placeholders after it
    int FirstZero = -1; // index of the first "0" among all placeholders
    int LastZero = -1; // index of the last "0"
    bool Thousands = false;
    bool Scientific = false;
};

// Index of the quote that closes the one at `i`, or the end of the text.
size_t SkipQuoted(std::string_view text, size_t i)
{
    char quote = text[i];
    size_t j = text.find(quote, i + 1);
    return j == std::string_view::npos ? text.size() : j;
}

std::vector<std::string_view> SplitSections(std::string_view format)
{
    std::vector<std::string_view> sections;
    size_t start = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c == '\'' || c == '"')
            i = SkipQuoted(format, i);
        else if (c == ';') {
            sections.push_back(format.substr(start, i - start));
            start = i + 1;
            if (sections.size() == 2)
                break;
        }
    }
    if (sections.size() < 3) {
        std::string_view last = format.substr(std::min(start, format.size()));
        size_t end = 0;
        // The last section ends at a further ";" outside quotes.
        for (; end < last.size(); ++end) {
            if (last[end] == '\'' || last[end] == '"')
                end = SkipQuoted(last, end);
            else if (last[end] == ';')
                break;
        }
        sections.push_back(last.substr(0, std::min(end, last.size())));
    }
    return sections;
}

TSection ScanSection(std::string_view text, const TFormatSettings& fs)
{
    TSection s;
    s.Text = text;
    bool afterPoint = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '0':
        case '#': {
            int index = s.IntPlaces + s.FracPlaces;
            if (c == '0') {
                if (s.FirstZero < 0)
                    s.FirstZero = index;
                s.LastZero = index;
            }
            (afterPoint ? s.FracPlaces : s.IntPlaces)++;
            break;
        }
        case '.':
            afterPoint = true;
            break;
        case ',':
            s.Thousands = fs.ThousandSeparator != '\0';
            break;
        case 'E':
        case 'e':
            if (!s.Scientific && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
                s.Scientific = true;
                i += 2;
                while (i < text.size() && text[i] == '0')
                    ++i;
                --i;
            }
            break;
        case '\'':
        case '"':
            i = SkipQuoted(text, i);
            break;
        default:
            break;
        }
    }
    return s;
}

// Writes a section with the digits of `d` (already rounded as the section asks).
std::string ApplySection(const TSection& s, const TDecimal& d, bool minus, const TFormatSettings& fs)
{
    std::string intDigits;
    std::string fracDigits;
    int exponent = 0;
    if (s.Scientific) {
        std::string all = d.Digits;
        all.resize(static_cast<size_t>(std::max(s.IntPlaces + s.FracPlaces, 1)), '0');
        intDigits = all.substr(0, static_cast<size_t>(s.IntPlaces));
        fracDigits = all.substr(static_cast<size_t>(s.IntPlaces));
        exponent = d.Digits.empty() ? 0 : d.Exponent - s.IntPlaces;
    } else {
        intDigits = numformat::IntegerDigits(d);
        fracDigits = numformat::FractionDigits(d, s.FracPlaces);
    }
    // Leading zeros only as far as the first "0" placeholder asks.
    int minInt = (s.FirstZero >= 0 && s.FirstZero < s.IntPlaces) ? s.IntPlaces - s.FirstZero : 0;
    size_t strip = intDigits.find_first_not_of('0');
    if (strip == std::string::npos)
        strip = intDigits.size();
    strip = std::min(strip, intDigits.size() - std::min(intDigits.size(), size_t(minInt)));
    intDigits.erase(0, strip);
    if (static_cast<int>(intDigits.size()) < minInt)
        intDigits.insert(0, static_cast<size_t>(minInt) - intDigits.size(), '0');
    // Fraction digits: up to the last "0" placeholder always, beyond it while significant.
    int shownFrac = s.LastZero >= s.IntPlaces ? s.LastZero - s.IntPlaces + 1 : 0;
    for (int j = s.FracPlaces; j > shownFrac; --j) {
        if (fracDigits[size_t(j - 1)] != '0') {
            shownFrac = j;
            break;
        }
    }
    bool grouping = s.Thousands && !s.Scientific;

    std::string out = minus ? "-" : "";
    int intLen = static_cast<int>(intDigits.size());
    int intLeft = s.IntPlaces; // integer placeholders not yet met
    bool intWritten = false;
    bool pointSeen = false;
    int fracPos = 0;
    auto putInt = [&](int pos) {
        out.push_back(intDigits[size_t(intLen - 1 - pos)]);
        if (grouping && pos > 0 && pos % 3 == 0)
            out.push_back(fs.ThousandSeparator);
    };
    auto flushInt = [&](int fromPos) {
        for (int pos = intLen - 1; pos >= fromPos; --pos)
            putInt(pos);
        intWritten = true;
    };
    std::string_view text = s.Text;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '0':
        case '#':
            if (!pointSeen) {
                --intLeft;
                if (!intWritten)
                    flushInt(intLeft);
                else if (intLeft < intLen)
                    putInt(intLeft);
            } else {
                if (fracPos < shownFrac)
                    out.push_back(fracDigits[size_t(fracPos)]);
                ++fracPos;
            }
            break;
        case '.':
            if (!pointSeen) {
                pointSeen = true;
                if (!intWritten)
                    flushInt(0);
                if (shownFrac > 0)
                    out.push_back(fs.DecimalSeparator);
            }
            break;
        case ',':
            break;
        case 'E':
        case 'e':
            if (s.Scientific && i + 1 < text.size() && (text[i + 1] == '+' || text[i + 1] == '-')) {
                bool plus = text[i + 1] == '+';
                i += 2;
                int zeros = 0;
                while (i < text.size() && text[i] == '0') {
                    ++zeros;
                    ++i;
                }
                --i;
                out.push_back(c);
                out += numformat::ExponentText(exponent, std::min(zeros, 4), plus);
            } else {
                out.push_back(c);
            }
            break;
        case '\'':
        case '"': {
            size_t end = SkipQuoted(text, i);
            out.append(text.substr(i + 1, end - i - 1));
            i = end;
            break;
        }
        default:
            out.push_back(c);
            break;
        }
    }
    return out;
}

} // namespace

std::string FormatFloat(std::string_view format, double value, const TFormatSettings& fs)
{
    if (format.empty())
        return FloatToStr(value, fs);
    if (!std::isfinite(value))
        return numformat::NonFiniteText(value);
    std::vector<std::string_view> sections = SplitSections(format);
    bool negative = value < 0;
    size_t index = 0;
    if (negative && sections.size() > 1 && !sections[1].empty())
        index = 1;
    TSection s = ScanSection(sections[index], fs);
    double a = std::fabs(value);
    TDecimal d = s.Scientific
        ? numformat::RoundToSignificant(a, std::clamp(s.IntPlaces + s.FracPlaces, 1, 18))
        : numformat::RoundToDecimals(a, s.FracPlaces);
    if (!s.Scientific && d.Exponent > 18)
        return FloatToStr(value, fs);
    if (d.Digits.empty() && sections.size() > 2 && !sections[2].empty()) {
        index = 2;
        s = ScanSection(sections[index], fs);
    }
    return ApplySection(s, d, negative && index == 0 && !d.Digits.empty(), fs);
}

std::string FormatFloat(std::string_view format, double value)
{
    return FormatFloat(format, value, FormatSettings());
}

// ---------------------------------------------------------------------------------------------
// StrToFloat

namespace {

// True when a number too large for a double (its significant digits; the value is
// 0.ddd × 10^magnitude) is the largest finite double rounded to those digits:
// "1.79769313486232e308", "1.8e308", "2e308". Such a text names that value as far as its
// digits go.
bool NamesLargestFinite(std::string_view significant, std::int64_t magnitude)
{
    std::string digits(significant.substr(0, significant.find_last_not_of('0') + 1));
    // From 17 digits on, the rounded value lies within half a unit of the last place of the
    // largest double, which the conversion itself reads as that double.
    if (digits.empty() || digits.size() > 17)
        return false;
    const numformat::TDecimal largest
        = numformat::RoundToSignificant(std::numeric_limits<double>::max(), static_cast<int>(digits.size()));
    return largest.Digits == digits && largest.Exponent == magnitude;
}

} // namespace

bool TryScanDecimalText(std::string_view text, TDecimalText& number, const TFormatSettings& fs)
{
    constexpr std::int64_t ExponentCap = 1'000'000'000'000'000;
    size_t i = 0;
    size_t n = text.size();
    while (i < n && text[i] == ' ')
        ++i;
    while (n > i && text[n - 1] == ' ')
        --n;
    number = {};
    if (i < n && (text[i] == '+' || text[i] == '-'))
        number.Negative = text[i++] == '-';
    bool point = false;
    for (; i < n; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number.Digits.push_back(c);
            if (!point)
                ++number.Point;
        } else if (c == fs.DecimalSeparator && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (number.Digits.empty())
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            minus = text[i++] == '-';
        const size_t digitsStart = i;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if (number.Exponent < ExponentCap)
                number.Exponent = number.Exponent * 10 + (text[i] - '0');
        if (i == digitsStart)
            return false;
        if (minus)
            number.Exponent = -number.Exponent;
    }
    return i == n;
}

bool TryDecimalTextToFloat(const TDecimalText& number, double& value)
{
    const auto point = static_cast<size_t>(number.Point);
    std::string canonical = number.Negative ? "-" : "";
    canonical.append(number.Digits, 0, point).append(".").append(number.Digits, point);
    canonical.append("e").append(std::to_string(number.Exponent));
    double v = 0;
    auto res = std::from_chars(canonical.data(), canonical.data() + canonical.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as zero; too large is an error, except for the largest
        // finite value rounded to fewer digits, as FloatToStr writes it.
        const size_t first = number.Digits.find_first_not_of('0');
        const std::int64_t magnitude
            = first == std::string::npos ? 0 : number.Point - static_cast<std::int64_t>(first) + number.Exponent;
        if (first == std::string::npos || magnitude < 0) {
            value = number.Negative ? -0.0 : 0.0;
            return true;
        }
        if (!NamesLargestFinite(std::string_view(number.Digits).substr(first), magnitude))
            return false;
        value = number.Negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
        return true;
    }
    if (res.ec != std::errc() || res.ptr != canonical.data() + canonical.size())
        return false;
    value = v;
    return true;
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& fs)
{
    TDecimalText number;
    return TryScanDecimalText(text, number, fs) && TryDecimalTextToFloat(number, value);
}

bool TryStrToFloat(std::string_view text, double& value)
{
    return TryStrToFloat(text, value, FormatSettings());
}

double StrToFloat(std::string_view text, const TFormatSettings& settings)
{
    double v;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
    return v;
}

double StrToFloat(std::string_view text)
{
    return StrToFloat(text, FormatSettings());
}

double StrToFloatDef(std::string_view text, double defaultValue)
{
    double v;
    return TryStrToFloat(text, v) ? v : defaultValue;
}

} // namespace platform
