#pragma once
// Number texts: integers and floating-point values to text and back, following the
// process-wide FormatSettings (or the settings passed in). Built on std::to_chars and
// std::from_chars; never on the C locale.
//
// Rounding of floating-point values to a number of decimals or significant digits is done on
// the exact binary value, with a tie (a value exactly halfway) rounded away from zero:
// FormatFloat("0", 2.5) gives "3", FormatFloat("0.0", 0.15) gives "0,1" because the double
// nearest to 0.15 lies below it. A value that rounds to zero is written without a minus sign.
// Not-a-number and the infinities are written "NAN", "INF" and "-INF".
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/rtl/FormatSettings.h"

namespace platform {

// Number of significant digits of FloatToStr.
inline constexpr int DefaultFloatPrecision = 15;

enum TFloatFormat {
    // Shortest text of Precision significant digits: fixed notation while the value has at most
    // Precision digits before the decimal point and is at least 0.0001, else scientific with
    // at least Digits (0 to 4) exponent digits and a sign only when negative ("1E20", "1,5E-5").
    ffGeneral,
    // Scientific "-d,ddddE+ddd": Precision significant digits, a signed exponent of at least
    // Digits (0 to 4) digits.
    ffExponent,
    // Fixed "-ddd,dd" with Digits (0 to 18) decimals, at most Precision significant digits;
    // a value with more than Precision digits before the decimal point is written as ffGeneral.
    ffFixed,
    // As ffFixed, with the integer digits grouped by the thousands separator.
    ffNumber,
};

std::string IntToStr(std::int64_t value);
std::string IntToStr(std::uint64_t value);
template<std::integral T>
requires(!std::is_same_v<T, bool>) std::string IntToStr(T value)
{
    if constexpr (std::is_signed_v<T>)
        return IntToStr(static_cast<std::int64_t>(value));
    else
        return IntToStr(static_cast<std::uint64_t>(value));
}

// Upper-case hexadecimal digits, at least `digits` of them. A negative value is written in two's
// complement of 32 bits, or of 64 bits for a 64-bit type: IntToHex(-1, 2) gives "FFFFFFFF".
std::string IntToHex(std::uint64_t bits, int digits);
template<std::integral T>
requires(!std::is_same_v<T, bool>) std::string IntToHex(T value, int digits)
{
    if constexpr (sizeof(T) <= 4)
        return IntToHex(static_cast<std::uint64_t>(static_cast<std::uint32_t>(value)), digits);
    else
        return IntToHex(static_cast<std::uint64_t>(value), digits);
}

// Integer text: leading blanks, an optional sign, decimal digits or hexadecimal digits after
// "$" or "0x"; nothing may follow. Hexadecimal texts may use all bits of the type
// ("$FFFFFFFF" is -1 for StrToInt). Out of range or malformed: EConvertError
// "'<text>' is not a valid integer value".
int StrToInt(std::string_view text);
bool TryStrToInt(std::string_view text, int& value);
int StrToIntDef(std::string_view text, int defaultValue);
std::int64_t StrToInt64(std::string_view text);
bool TryStrToInt64(std::string_view text, std::int64_t& value);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t defaultValue);

// FloatToStrF(value, ffGeneral, 15, 0).
std::string FloatToStr(double value);
std::string FloatToStr(double value, const TFormatSettings& settings);
std::string FloatToStrF(double value, TFloatFormat format, int precision, int digits);
std::string FloatToStrF(
    double value, TFloatFormat format, int precision, int digits, const TFormatSettings& settings);

// Pattern formatting. Up to three sections separated by ";": for positive values, for negative
// values (written without a minus sign), for zero (after rounding); an empty or missing section
// falls back to the first, which then writes a minus sign for negative values. In a section:
// "0" a digit always shown, "#" a digit shown when significant, "." the decimal separator (the
// first one counts), "," anywhere switches on thousands grouping, "E+", "E-", "e+", "e-"
// followed by "0"s scientific notation with that many exponent digits at least, text between
// single or double quotes as it stands, any other character as it stands. An empty pattern
// gives FloatToStr. Examples with "," as decimal separator and no thousands separator:
// FormatFloat(",0.000 ms", 1.5) = "1,500 ms", FormatFloat("0.00E+00", 12345) = "1,23E+04".
std::string FormatFloat(std::string_view format, double value);
std::string FormatFloat(std::string_view format, double value, const TFormatSettings& settings);

// Floating-point text: blanks around it, an optional sign, digits with at most one decimal
// separator of the settings (no thousands separators), an optional exponent "E" or "e" with an
// optional sign and digits. Malformed or too large: EConvertError
// "'<text>' is not a valid floating point value". Values too small for a double give zero.
double StrToFloat(std::string_view text);
double StrToFloat(std::string_view text, const TFormatSettings& settings);
bool TryStrToFloat(std::string_view text, double& value);
bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings);
double StrToFloatDef(std::string_view text, double defaultValue);

// A floating-point text (as StrToFloat reads it) taken apart: its sign, the digits of its
// mantissa as written (leading and trailing zeros kept), how many of them stand before the
// decimal separator, and the exponent (its magnitude held once it passes 10^15, beyond any
// text's number of digits). The value is ±0.Digits × 10^(Point + Exponent).
struct TDecimalText {
    bool Negative = false;
    std::string Digits;
    std::int64_t Point = 0;
    std::int64_t Exponent = 0;
};
// False when the text is no floating-point text.
bool TryScanDecimalText(std::string_view text, TDecimalText& number, const TFormatSettings& settings);
// The double a scanned text names; false when it is too large for a double.
bool TryDecimalTextToFloat(const TDecimalText& number, double& value);

} // namespace platform
