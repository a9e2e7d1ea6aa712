/*
 * Checks Format against expected texts: integer, text, index, star and width conversions, floats
 * under both separator settings, and the EConvertError messages for bad patterns and missing
 * arguments. Most calls pass explicit settings, and one reads the process-wide FormatSettings()
 * under a TSettingsGuard.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tests/platform/rtl/SettingsGuard.h"

using namespace platform;
using rtltest::PointSettings;
using rtltest::StationSettings;

// TFormatArg has no constructor from bool or from a non-character pointer, so neither can reach
// Format by conversion, while a mutable char pointer still passes as text.
static_assert(!std::is_constructible_v<TFormatArg, bool>, "a Boolean is no Format argument");
static_assert(!std::is_constructible_v<TFormatArg, const int*>, "a pointer is no Format argument");
static_assert(std::is_constructible_v<TFormatArg, char*>, "a C text is a Format argument");

TEST(FormatConversions, IntegersTextsAndWidths)
{
    TFormatSettings fs = StationSettings();
    EXPECT_EQ(Format("%s - %d", {"abc", 42}, fs), "abc - 42");
    EXPECT_EQ(Format("%5d|%-5d|", {42, 42}, fs), "   42|42   |");
    EXPECT_EQ(Format("%.3d", {-5}, fs), "-005");
    EXPECT_EQ(Format("Native error: %.5d", {123}, fs), "Native error: 00123");
    EXPECT_EQ(Format("%D", {std::int16_t(-3)}, fs), "-3");
    EXPECT_EQ(Format("%d", {4000000000u}, fs), "4000000000");
    EXPECT_EQ(Format("%d", {std::int64_t(-9000000000)}, fs), "-9000000000");
    EXPECT_EQ(Format("%x|%.4x|%X", {255, 255, 0xABCDEF}, fs), "FF|00FF|ABCDEF");
    // Negative values under %x and %u are read as unsigned at the argument's own width: 32 bits
    // for int and 64 for std::int64_t.
    EXPECT_EQ(Format("%x", {-1}, fs), "FFFFFFFF");
    EXPECT_EQ(Format("%x", {std::int64_t(-1)}, fs), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Format("%u", {-1}, fs), "4294967295");
    EXPECT_EQ(Format("%u", {std::int64_t(-1)}, fs), "18446744073709551615");
    EXPECT_EQ(Format("%%%d%%", {5}, fs), "%5%");
    // An explicit index moves the argument pointer: %1:s takes b, %0:s takes a, and the plain %s
    // goes on after index 0 and takes b again.
    EXPECT_EQ(Format("%1:s %0:s %s", {"a", "b"}, fs), "b a b");
    // A star takes the width from the next argument, and a negative width such as -3
    // left-justifies in three columns, as the minus flag does.
    EXPECT_EQ(Format("%*d|%-*d|%*d|", {5, 42, 4, 7, -3, 1}, fs), "   42|7   |1  |");
    // Precision cuts and width pads by characters, not bytes, so two umlauts get three blanks at
    // width 5 and .1 keeps a whole first character.
    EXPECT_EQ(Format("%.3s|%5s|%.1s|%-4s|", {"abcdef", "äö", "äö", 'x'}, fs), "abc|   äö|ä|x   |");
    std::string owned = "owned";
    EXPECT_EQ(Format("%s %s", {owned, std::string_view("view")}, fs), "owned view");
    EXPECT_EQ(Format("Zündstrom %d mA", {5}, fs), "Zündstrom 5 mA");
    EXPECT_EQ(Format("no conversions", {}, fs), "no conversions");
    std::vector<TFormatArg> args {1, "zwei", 3.5};
    EXPECT_EQ(Format("%d %s %.1f", args, fs), "1 zwei 3,5");
}

TEST(FormatConversions, FloatsWithBothSeparators)
{
    // Each row is formatted twice; %n groups thousands only under the point settings, because the
    // station settings have no grouping.
    struct {
        const char* Pattern;
        double Value;
        const char* Comma;
        const char* Point;
    } cases[] = {
        {"%.2f", 3.14159, "3,14", "3.14"},
        {"%f", 2.5, "2,50", "2.50"},
        {"%.0f", 2.5, "3", "3"},
        {"%5.1f", -2.25, " -2,3", " -2.3"},
        {"%e", 1000.0, "1,00000000000000E+003", "1.00000000000000E+003"},
        {"%.3e", 1234.5, "1,23E+003", "1.23E+003"},
        {"%g", 0.1, "0,1", "0.1"},
        {"%g", 1e20, "1E020", "1E020"},
        {"%g", 1.5e-5, "1,5E-005", "1.5E-005"},
        {"%.3g", 2.0 / 3, "0,667", "0.667"},
        {"%n", 1234567.891, "1234567,89", "1,234,567.89"},
        {"%.1n", -999.95, "-1000,0", "-1,000.0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format(c.Pattern, {c.Value}, StationSettings()), c.Comma) << c.Pattern;
        EXPECT_EQ(Format(c.Pattern, {c.Value}, PointSettings()), c.Point) << c.Pattern;
    }
    rtltest::TSettingsGuard guard;
    FormatSettings().DecimalSeparator = '.';
    EXPECT_EQ(Format("%.1f", {0.25}), "0.3");
}

TEST(FormatConversions, MismatchesAndMissingArgumentsRaise)
{
    struct {
        const char* Pattern;
        std::vector<TFormatArg> Args;
    } invalid[] = {
        {"%d", {"x"}},
        {"%d", {1.5}},
        {"%x", {'c'}},
        {"%f", {1}},
        {"%e", {"1"}},
        {"%s", {5}},
        {"%s", {2.0}},
        {"%", {}},
        {"%5", {1}},
        {"%k", {1}},
        {"%p", {1}},
        {"%*d", {"x", 1}},
        {"%.*f", {1.0, 1.0}},
    };
    for (const auto& c : invalid) {
        try {
            Format(c.Pattern, c.Args);
            ADD_FAILURE() << c.Pattern;
        } catch (const EConvertError& e) {
            EXPECT_EQ(
                e.Message(), "Format '" + std::string(c.Pattern) + "' invalid or incompatible with argument");
        }
    }
    // Each pattern runs out of its one argument: %*d spends it on the width, %3:d points past it,
    // and %d%s has nothing left for %s.
    const char* missing[] = {"%d %d", "%3:d", "%*d", "%d%s"};
    for (const char* pattern : missing) {
        try {
            Format(pattern, {1});
            ADD_FAILURE() << pattern;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), "No argument for format '" + std::string(pattern) + "'");
        }
    }
}
