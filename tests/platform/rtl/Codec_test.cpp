/*
 * Tests conversion between Windows-1252 bytes and UTF-8. Cp1252ToUtf8 and Utf8ToCp1252 must be
 * exact inverses over all 256 byte values. A character with no code-page byte is refused with
 * EEncodingError naming its code point, and malformed UTF-8 is refused by the strict functions.
 * DecodeUtf8Lenient instead turns a bad byte into a mark that AppendUtf8 writes back as that same
 * byte.
 */
#include "platform/rtl/Codec.h"

#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace platform;

namespace {

// One code-page byte with the UTF-8 text expected for it.
struct HighByte {
    unsigned char Byte;
    const char* Utf8;
};

// The bytes 0x80-0x9F as the code page defines them; the five unassigned bytes keep the
// control character of their own number.
const HighByte HighBytes[] = {
    {0x80, "\u20AC"},
    {0x81, "\xC2\x81"},
    {0x82, "\u201A"},
    {0x83, "\u0192"},
    {0x84, "\u201E"},
    {0x85, "\u2026"},
    {0x86, "\u2020"},
    {0x87, "\u2021"},
    {0x88, "\u02C6"},
    {0x89, "\u2030"},
    {0x8A, "\u0160"},
    {0x8B, "\u2039"},
    {0x8C, "\u0152"},
    {0x8D, "\xC2\x8D"},
    {0x8E, "\u017D"},
    {0x8F, "\xC2\x8F"},
    {0x90, "\xC2\x90"},
    {0x91, "\u2018"},
    {0x92, "\u2019"},
    {0x93, "\u201C"},
    {0x94, "\u201D"},
    {0x95, "\u2022"},
    {0x96, "\u2013"},
    {0x97, "\u2014"},
    {0x98, "\u02DC"},
    {0x99, "\u2122"},
    {0x9A, "\u0161"},
    {0x9B, "\u203A"},
    {0x9C, "\u0153"},
    {0x9D, "\xC2\x9D"},
    {0x9E, "\u017E"},
    {0x9F, "\u0178"},
};

} // namespace

TEST(CodecTest, HighControlRangeConvertsBothWays)
{
    // Guards the table itself: one entry for each byte from 0x80 to 0x9F.
    ASSERT_EQ(std::size(HighBytes), 32u);
    for (const auto& entry : HighBytes) {
        SCOPED_TRACE(static_cast<int>(entry.Byte));
        const std::string byte(1, static_cast<char>(entry.Byte));
        EXPECT_EQ(Cp1252ToUtf8(byte), entry.Utf8);
        EXPECT_EQ(Utf8ToCp1252(entry.Utf8), byte);
    }
}

TEST(CodecTest, LatinRangesAreTheirOwnCodePoints)
{
    // Bytes 0xA0-0xFF map to U+00A0-U+00FF. The literals are split because a hex escape would
    // otherwise take in the hex digit that follows, as 'f' after \xFC.
    EXPECT_EQ(Cp1252ToUtf8("Pr\xFC"
                           "fauftr\xE4ge \xDF \xB5 \xA0"),
        "Prüfaufträge ß µ \u00A0");
    EXPECT_EQ(Utf8ToCp1252("Zünderprüfung ÄÖÜ ÿ"),
        "Z\xFCnderpr\xFC"
        "fung \xC4\xD6\xDC \xFF");
    // An embedded NUL passes through unchanged; the explicit length keeps it in the string.
    EXPECT_EQ(Cp1252ToUtf8(std::string("a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodecTest, EveryByteSurvivesARoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(all);
    // The converted text of all 256 bytes counts as code-page text, including the five unassigned
    // bytes kept as their control characters.
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_TRUE(IsCp1252Text(utf8));
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
}

TEST(CodecTest, CharacterWithoutWindows1252FormIsRefusedByName)
{
    struct Case {
        const char* Text;
        const char* Named;
    };
    const Case cases[] = {
        {"Druck \u03A9", "U+03A9"}, // Greek capital omega
        {"\xC2\x80", "U+0080"}, // a control character the code page gives no byte
        {"x\xF0\x9F\x98\x80y", "U+1F600"}, // outside the basic plane
        {"\uFFFD", "U+FFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Named);
        EXPECT_FALSE(IsCp1252Text(c.Text));
        try {
            Utf8ToCp1252(c.Text);
            ADD_FAILURE() << "accepted";
        } catch (const EEncodingError& e) {
            EXPECT_NE(e.Message().find(c.Named), std::string::npos) << e.Message();
        }
    }
    // The same refusal must also be catchable as EConvertError.
    EXPECT_THROW(Utf8ToCp1252("\u03A9"), EConvertError);
}

TEST(CodecTest, InvalidUtf8IsRefused)
{
    const char* cases[] = {
        "\x80", // stray continuation byte
        "a\xC3", // sequence cut off at the end
        "\xC3(", // continuation missing
        "\xC0\xAF", // overlong form of '/'
        "\xE0\x80\xAF", // overlong three-byte form
        "\xED\xA0\x80", // surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xFF",
    };
    // Each malformed sequence must fail validation, the code-page test and conversion alike.
    for (const char* text : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_FALSE(IsValidUtf8(text));
        EXPECT_FALSE(IsCp1252Text(text));
        EXPECT_THROW(Utf8ToCp1252(text), EEncodingError);
    }
}

TEST(CodecTest, LenientDecodingKeepsInvalidBytes)
{
    const std::string text = "a\xFF\xC3\xA4";
    std::size_t pos = 0;
    // After 'a', the invalid \xFF moves pos by one only and yields a mark instead of throwing. The
    // next call decodes the two-byte ä and leaves pos at 4, the end.
    EXPECT_EQ(DecodeUtf8Lenient(text, pos), U'a');
    const char32_t mark = DecodeUtf8Lenient(text, pos);
    EXPECT_EQ(pos, 2u);
    EXPECT_EQ(DecodeUtf8Lenient(text, pos), U'ä');
    EXPECT_EQ(pos, text.size());

    std::string back;
    // AppendUtf8 turns the mark back into \xFF, while strict DecodeUtf8 from position 1 refuses
    // that byte and a lone surrogate cannot be appended.
    AppendUtf8(back, mark);
    EXPECT_EQ(back, "\xFF");
    std::size_t strict = 1;
    EXPECT_THROW(DecodeUtf8(text, strict), EEncodingError);
    EXPECT_THROW(AppendUtf8(back, 0xD800), EEncodingError);
}
