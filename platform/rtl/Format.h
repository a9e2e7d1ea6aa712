#pragma once
// Format: fills a pattern with typed arguments, following the process-wide FormatSettings (or the
// settings passed in). No C vararg list: every argument is a TFormatArg made from an integer, a
// floating-point number, a character or a text, and an argument of the wrong kind for its
// conversion raises EConvertError.
//
// A conversion is "%" [index ":"] ["-"] [width] ["." precision] type; index, width and precision
// are decimal digits or "*" (taken from the next argument, which must be an integer). The index
// (0-based) selects the argument; later conversions go on from there. Width pads with blanks on
// the left, or on the right after "-"; it counts characters, not bytes. Types (either case):
//   d  decimal integer; precision = at least that many digits        u  the same, unsigned
//   x  hexadecimal integer, upper-case; precision = at least that many digits
//      (u and x show a negative value in two's complement of 32 bits, of 64 for 64-bit types)
//   e  scientific, precision = significant digits (15), three exponent digits at least
//   f  fixed, precision = decimals (2)      n  the same with thousands separators
//   g  shortest of fixed and scientific, precision = significant digits (15)
//   s  text or character; precision = at most that many characters
//   %% a percent sign.
// Errors (EConvertError): "Format '<pattern>' invalid or incompatible with argument" for a bad
// conversion or a wrong kind of argument, "No argument for format '<pattern>'" when the
// arguments run out.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/FormatSettings.h"

namespace platform {

class TFormatArg {
public:
    enum TKind { akSigned, akUnsigned, akFloat, akChar, akText };

    TFormatArg(signed char v)
        : FKind(akSigned)
        , FInt(v)
    {
    }
    TFormatArg(short v)
        : FKind(akSigned)
        , FInt(v)
    {
    }
    TFormatArg(int v)
        : FKind(akSigned)
        , FInt(v)
    {
    }
    TFormatArg(long v)
        : FKind(akSigned)
        , FInt(v)
        , FWide(sizeof(long) > 4)
    {
    }
    TFormatArg(long long v)
        : FKind(akSigned)
        , FInt(v)
        , FWide(true)
    {
    }
    TFormatArg(unsigned char v)
        : FKind(akUnsigned)
        , FUnsigned(v)
    {
    }
    TFormatArg(unsigned short v)
        : FKind(akUnsigned)
        , FUnsigned(v)
    {
    }
    TFormatArg(unsigned v)
        : FKind(akUnsigned)
        , FUnsigned(v)
    {
    }
    TFormatArg(unsigned long v)
        : FKind(akUnsigned)
        , FUnsigned(v)
        , FWide(sizeof(long) > 4)
    {
    }
    TFormatArg(unsigned long long v)
        : FKind(akUnsigned)
        , FUnsigned(v)
        , FWide(true)
    {
    }
    TFormatArg(float v)
        : FKind(akFloat)
        , FFloat(v)
    {
    }
    TFormatArg(double v)
        : FKind(akFloat)
        , FFloat(v)
    {
    }
    TFormatArg(long double v)
        : FKind(akFloat)
        , FFloat(static_cast<double>(v))
    {
    }
    TFormatArg(char v)
        : FKind(akChar)
        , FText(1, v)
    {
    }
    TFormatArg(const char* v)
        : FKind(akText)
        , FText(v ? v : "")
    {
    }
    TFormatArg(std::string_view v)
        : FKind(akText)
        , FText(v)
    {
    }
    TFormatArg(const std::string& v)
        : FKind(akText)
        , FText(v)
    {
    }
    TFormatArg(std::string&& v)
        : FKind(akText)
        , FText(std::move(v))
    {
    }
    // A Boolean or a pointer other than a text is no argument of Format.
    TFormatArg(bool) = delete;
    template<class T> TFormatArg(const T*) = delete;

    TKind Kind() const { return FKind; }
    std::int64_t Signed() const { return FInt; }
    std::uint64_t Unsigned() const { return FUnsigned; }
    double Float() const { return FFloat; }
    const std::string& Text() const { return FText; }
    // 64-bit integer type (decides the width of two's complement in %u and %x).
    bool Wide() const { return FWide; }

private:
    TKind FKind;
    std::int64_t FInt = 0;
    std::uint64_t FUnsigned = 0;
    double FFloat = 0;
    std::string FText;
    bool FWide = false;
};

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args);
std::string Format(std::string_view format, std::span<const TFormatArg> args);
std::string Format(
    std::string_view format, std::initializer_list<TFormatArg> args, const TFormatSettings& settings);
std::string Format(
    std::string_view format, std::span<const TFormatArg> args, const TFormatSettings& settings);

} // namespace platform
