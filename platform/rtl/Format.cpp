/*
 * Expands a Format pattern in one pass over it. Run copies literal text and hands each conversion
 * to Conversion, which reads the index, "-", width and precision. Convert then turns the next
 * argument into text, and Conversion pads it. A TFormatter lives for one Format call and keeps one
 * argument cursor, FNext, across all conversions, so an explicit index moves where every later
 * conversion reads. Float conversions go through FloatToStrF with the settings passed in, or with
 * the process-wide FormatSettings in the overloads that take none.
 */
#include "platform/rtl/Format.h"

#include <algorithm>
#include <optional>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumFormat.h"
#include "platform/rtl/Text.h"

namespace platform {

namespace {

// Widths and precisions are limited to this, so that a stray large number cannot ask for
// an enormous text.
constexpr int MaxNumber = 100000;

class TFormatter {
public:
    TFormatter(std::string_view format, std::span<const TFormatArg> args, const TFormatSettings& fs)
        : FFormat(format)
        , FArgs(args)
        , FSettings(fs)
    {
    }

    // A "%" at the very end of the pattern reaches Conversion with nothing after it and raises the
    // invalid-format error. For "a%%b" the output is "a%b" and no argument is used.
    std::string Run()
    {
        std::string out;
        size_t i = 0;
        while (i < FFormat.size()) {
            size_t percent = FFormat.find('%', i);
            if (percent == std::string_view::npos) {
                out.append(FFormat.substr(i));
                break;
            }
            out.append(FFormat.substr(i, percent - i));
            i = percent + 1;
            if (i < FFormat.size() && FFormat[i] == '%') {
                out += '%';
                ++i;
                continue;
            }
            out += Conversion(i);
        }
        return out;
    }

private:
    [[noreturn]] void Invalid() const
    {
        throw EConvertError("Format '" + std::string(FFormat) + "' invalid or incompatible with argument");
    }

    // FNext only grows here or is set by an index, so "%s %s" with one argument raises the
    // no-argument error at the second conversion.
    const TFormatArg& NextArg()
    {
        if (FNext >= FArgs.size())
            throw EConvertError("No argument for format '" + std::string(FFormat) + "'");
        return FArgs[FNext++];
    }

    // Digits or "*" (the value of the next argument) at position i.
    std::optional<int> Number(size_t& i)
    {
        // A "*" always consumes an argument, even when its value becomes the index. Values beyond
        // the limit are clamped, so -200000 gives -100000.
        if (i < FFormat.size() && FFormat[i] == '*') {
            ++i;
            const TFormatArg& arg = NextArg();
            if (arg.Kind() == TFormatArg::akSigned)
                return static_cast<int>(std::clamp<std::int64_t>(arg.Signed(), -MaxNumber, MaxNumber));
            if (arg.Kind() == TFormatArg::akUnsigned)
                return static_cast<int>(std::min<std::uint64_t>(arg.Unsigned(), MaxNumber));
            Invalid();
        }
        if (i >= FFormat.size() || FFormat[i] < '0' || FFormat[i] > '9')
            return std::nullopt;
        int n = 0;
        while (i < FFormat.size() && FFormat[i] >= '0' && FFormat[i] <= '9') {
            // Clamping at each step keeps n from overflowing: "9999999" stops growing at 100000.
            n = std::min(n * 10 + (FFormat[i] - '0'), MaxNumber);
            ++i;
        }
        return n;
    }

    std::string Conversion(size_t& i)
    {
        bool left = false;
        std::optional<int> width = Number(i);
        // A number followed by ":" was an index, not a width: "%1:s" sets FNext to 1, and a width
        // may still follow. A negative index, possible only through "*", is refused.
        if (i < FFormat.size() && FFormat[i] == ':') {
            if (!width || *width < 0)
                Invalid();
            FNext = static_cast<size_t>(*width);
            ++i;
            width.reset();
        }
        // When the first number was already a width, no "-" is looked for, so "%5-d" fails with
        // "-" taken as the type.
        if (!width) {
            if (i < FFormat.size() && FFormat[i] == '-') {
                left = true;
                ++i;
            }
            width = Number(i);
        }
        int w = width.value_or(0);
        // A width from "*" may be negative and then acts as "-" with its magnitude: "%*d" with -4
        // and 7 gives "7   ".
        if (w < 0) {
            left = true;
            w = -w;
        }
        int precision = -1;
        if (i < FFormat.size() && FFormat[i] == '.') {
            ++i;
            // A "." without digits means precision 0, and a negative precision from "*" is also
            // taken as 0 rather than as absent.
            precision = std::max(Number(i).value_or(0), 0);
        }
        if (i >= FFormat.size())
            Invalid();
        const char type = UpCase(FFormat[i++]);
        std::string text = Convert(type, precision);
        size_t chars = CharCount(text);
        // CharCount measures in characters, so a multi-byte UTF-8 character takes one place of the
        // width.
        if (static_cast<size_t>(w) > chars) {
            std::string pad(static_cast<size_t>(w) - chars, ' ');
            text = left ? text + pad : pad + text;
        }
        return text;
    }

    std::string Convert(char type, int precision)
    {
        switch (type) {
        case 'D':
        case 'U':
        case 'X':
            return Integer(type, precision, NextArg());
        case 'E':
        case 'F':
        case 'G':
        case 'N': {
            const TFormatArg& arg = NextArg();
            if (arg.Kind() != TFormatArg::akFloat)
                Invalid();
            double v = arg.Float();
            switch (type) {
            case 'E':
                // Default precisions are 15 significant digits for E and G and 2 decimals for F
                // and N. An integer argument is refused for these types rather than converted.
                return FloatToStrF(v, ffExponent, precision < 0 ? 15 : precision, 3, FSettings);
            case 'F':
                return FloatToStrF(v, ffFixed, 18, precision < 0 ? 2 : precision, FSettings);
            case 'G':
                return FloatToStrF(v, ffGeneral, precision < 0 ? 15 : precision, 3, FSettings);
            default:
                return FloatToStrF(v, ffNumber, 18, precision < 0 ? 2 : precision, FSettings);
            }
        }
        case 'S': {
            const TFormatArg& arg = NextArg();
            // A char argument is held as a one-character text, so it passes here like a text, and
            // the precision cuts by characters through CharCopy.
            if (arg.Kind() != TFormatArg::akText && arg.Kind() != TFormatArg::akChar)
                Invalid();
            if (precision >= 0)
                return CharCopy(arg.Text(), 0, static_cast<size_t>(precision));
            return arg.Text();
        }
        default:
            Invalid();
        }
    }

    // Only D shows a sign. An unsigned argument under D prints its full value, and a signed one
    // under U or X prints its two's complement.
    std::string Integer(char type, int precision, const TFormatArg& arg)
    {
        bool negative = false;
        std::uint64_t magnitude;
        if (arg.Kind() == TFormatArg::akSigned) {
            std::int64_t v = arg.Signed();
            if (type == 'D') {
                negative = v < 0;
                // Negating in unsigned arithmetic covers the smallest 64-bit value, whose
                // magnitude 2^63 no int64 can hold.
                magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
            } else {
                // A 32-bit source keeps only its low 32 bits, so -1 under %x gives FFFFFFFF from
                // an int and sixteen Fs from a long long.
                magnitude = arg.Wide() ? static_cast<std::uint64_t>(v)
                                       : static_cast<std::uint64_t>(static_cast<std::uint32_t>(v));
            }
        } else if (arg.Kind() == TFormatArg::akUnsigned) {
            magnitude = arg.Unsigned();
        } else {
            Invalid();
        }
        std::string digits = type == 'X' ? IntToHex(magnitude, 0) : IntToStr(magnitude);
        // Zeros go between the sign and the digits: -5 with "%.3d" gives "-005".
        if (precision > static_cast<int>(digits.size()))
            digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
        return negative ? "-" + digits : digits;
    }

    std::string_view FFormat;
    std::span<const TFormatArg> FArgs;
    const TFormatSettings& FSettings;
    // Index of the next argument to read.
    size_t FNext = 0;
};

} // namespace

std::string Format(std::string_view format, std::span<const TFormatArg> args, const TFormatSettings& settings)
{
    return TFormatter(format, args, settings).Run();
}

std::string Format(
    std::string_view format, std::initializer_list<TFormatArg> args, const TFormatSettings& settings)
{
    // The span views the initializer list, which lives until the end of the full expression of the
    // call and so outlasts the TFormatter.
    return Format(format, std::span<const TFormatArg>(args.begin(), args.size()), settings);
}

std::string Format(std::string_view format, std::span<const TFormatArg> args)
{
    // The process-wide settings are fetched at each call, so changes made to them later apply to
    // later calls.
    return Format(format, args, FormatSettings());
}

std::string Format(std::string_view format, std::initializer_list<TFormatArg> args)
{
    return Format(format, std::span<const TFormatArg>(args.begin(), args.size()), FormatSettings());
}

} // namespace platform
