// Number texts: any text reads as a number or is refused with the conversion error; every finite
// double written by FloatToStr, FloatToStrF or FormatFloat's number patterns reads back, and the
// value read writes the same text again. Any FormatFloat pattern formats without fault.
//
// Input: the first byte chooses the decimal separator and the format, precision and digits,
// the next eight bytes are a double, the rest is a text to read and a FormatFloat pattern.
#include "fuzz/support/FuzzTarget.h"

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumFormat.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace {

// The settings as start-up leaves them: the decimal separator from the settings file, no
// thousands separator.
platform::TFormatSettings Settings(bool comma)
{
    platform::TFormatSettings settings;
    settings.DecimalSeparator = comma ? ',' : '.';
    settings.ThousandSeparator = '\0';
    return settings;
}

// The text of the value reads back, and the value read writes the same text.
void CheckReadsBack(
    double value, const std::function<std::string(double)>& write, const platform::TFormatSettings& settings)
{
    const std::string text = write(value);
    double back = 0;
    PRV_FUZZ_CHECK(platform::TryStrToFloat(text, back, settings));
    PRV_FUZZ_CHECK(write(back) == text);
}

} // namespace

PRV_FUZZ_TARGET(NumberText)
{
    if (size < 9)
        return 0;
    const std::uint8_t choice = data[0];
    const platform::TFormatSettings settings = Settings(choice & 1);
    double value;
    std::memcpy(&value, data + 1, sizeof value);
    const std::string text(reinterpret_cast<const char*>(data + 9), size - 9);

    double read = 0;
    try {
        read = platform::StrToFloat(text, settings);
        PRV_FUZZ_CHECK(!std::isnan(read));
        if (std::isfinite(read))
            CheckReadsBack(
                read, [&](double v) { return platform::FloatToStr(v, settings); }, settings);
    } catch (const platform::EConvertError&) {
        PRV_FUZZ_CHECK(!platform::TryStrToFloat(text, read, settings));
    }
    // Any pattern formats (a text is no number to read back).
    platform::FormatFloat(text, value, settings);

    if (!std::isfinite(value))
        return 0;
    const int precision = 1 + (choice >> 1) % 18;
    const int digits = (choice >> 3) % 19;
    const auto format = static_cast<platform::TFloatFormat>((choice >> 5) % 4);
    CheckReadsBack(
        value, [&](double v) { return platform::FloatToStr(v, settings); }, settings);
    // A subnormal value holds fewer digits than a short text gives: 1.0029E-321 written with
    // three digits reads back as the neighbour below, which writes 9.98E-322.
    if (std::fpclassify(value) == FP_SUBNORMAL)
        return 0;
    CheckReadsBack(
        value, [&](double v) { return platform::FloatToStrF(v, format, precision, digits, settings); },
        settings);
    for (const char* pattern : {"0", "0.00", "#,##0.0##", "0.000E+00", "##0.0e-0"})
        CheckReadsBack(
            value, [&](double v) { return platform::FormatFloat(pattern, v, settings); }, settings);
    return 0;
}
