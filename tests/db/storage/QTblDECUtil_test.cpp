#include "db/storage/QTblCipher.h"
#include "db/storage/QTblDECUtil.h"

#include "support/TempDir.h"

#include "tests/db/storage/CryptoTestHelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace quill;
using cryptotest::MessageOf;
using cryptotest::Sequence;

namespace {

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (const int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

} // namespace

TEST(QTblDECUtilFormats, HexadecimalBothCasesAndBack)
{
    const std::string bytes = Bytes({0x00, 0xFF});
    EXPECT_EQ(ToFormatText(bytes, fmtHEX), "00FF");
    EXPECT_EQ(ToFormatText(bytes, fmtHEXL), "00ff");
    EXPECT_EQ(FromFormatText("00FF", fmtHEX), bytes);
    EXPECT_EQ(FromFormatText("00ff", fmtHEXL), bytes);
    const std::string all = Sequence(256);
    EXPECT_EQ(FromFormatText(ToFormatText(all, fmtHEX), fmtHEX), all);
}

TEST(QTblDECUtilFormats, HexadecimalDecodingRules)
{
    struct Case {
        const char* text;
        std::string bytes;
    };
    const Case cases[] = {
        {"$12 34", Bytes({0x12, 0x34})}, // "$" prefix, blank skipped
        {"12$34", Bytes({0x34})}, // the first "$" discards what came before
        {"$12$34", Bytes({0x12, 0x34})}, // later ones are skipped
        {"123", Bytes({0x12})}, // a final single digit is dropped
        {"0x1f", Bytes({0x1F})}, // "X" marks a prefix like "$"
        {"ab,CD;\r\n", Bytes({0xAB, 0xCD})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FromFormatText(c.text, fmtHEX), c.bytes) << c.text;
    EXPECT_EQ(MessageOf([] { FromFormatText("12G4", fmtHEX); }), "Input is not an valid Hexadecimal Format.");
}

TEST(QTblDECUtilFormats, Mime64MatchesRfc4648Vectors)
{
    const std::pair<const char*, const char*> vectors[] = {
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(ToFormatText(std::string(plain), fmtMIME64), encoded);
        EXPECT_EQ(FromFormatText(encoded, fmtMIME64), plain);
    }
    EXPECT_EQ(ToFormatText(std::string(), fmtMIME64), "");
    // The default format is MIME Base 64: 4 bytes end in "==", 3 bytes have no "=".
    EXPECT_EQ(ToFormatText(Bytes({1, 2, 3, 4}), fmtDEFAULT), "AQIDBA==");
    EXPECT_EQ(ToFormatText(Bytes({1, 2, 3}), fmtDEFAULT), "AQID");
    // Missing padding is completed; line breaks and blanks are skipped.
    EXPECT_EQ(FromFormatText("Zg", fmtMIME64), "f");
    EXPECT_EQ(FromFormatText("Zm9v\r\nYmFy", fmtMIME64), "foobar");
    // The padding completes the characters decoded, not the line breaks skipped.
    EXPECT_EQ(FromFormatText("QUJDRA\r\n", fmtMIME64), "ABCD");
    EXPECT_EQ(FromFormatText("QUJD\r\nRA", fmtMIME64), "ABCD");
    EXPECT_EQ(FromFormatText("QUJDRA", fmtMIME64), "ABCD");
    const std::string all = Sequence(1000);
    EXPECT_EQ(FromFormatText(ToFormatText(all, fmtMIME64), fmtMIME64), all);
    EXPECT_EQ(
        MessageOf([] { FromFormatText("Zm9v#", fmtMIME64); }), "Input is not an valid MIME Base 64 Format.");
}

TEST(QTblDECUtilFormats, UUAndXXCoding)
{
    EXPECT_EQ(ToFormatText(std::string("Cat"), fmtUU), "#0V%T");
    EXPECT_EQ(ToFormatText(std::string("Cat"), fmtXX), "1Eq3o");
    EXPECT_EQ(ToFormatText(std::string("hello world"), fmtUU), "+:&5L;&\\@=V]R;&0`");
    EXPECT_EQ(ToFormatText(std::string("hello world"), fmtXX), "9O4JgP4wURqxmP4E+");

    // 46 bytes: a line of 45 bytes (count "M", 60 characters), then one of 1 byte.
    std::string bytes;
    for (int i = 0; i < 46; ++i)
        bytes.push_back(static_cast<char>(i));
    const std::string text = ToFormatText(bytes, fmtUU);
    ASSERT_EQ(text.size(), 1u + 60 + 1 + 4);
    EXPECT_EQ(text.substr(0, 1), "M");
    EXPECT_EQ(text.substr(61), "!+0``");

    for (const std::int32_t format : {fmtUU, fmtXX}) {
        for (std::size_t size = 1; size <= 100; ++size) {
            const std::string data = Sequence(size);
            ASSERT_EQ(FromFormatText(ToFormatText(data, format), format), data) << format << " " << size;
        }
    }
    // Written line by line, as mail and files hold them.
    for (const std::int32_t format : {fmtUU, fmtXX}) {
        for (const std::string breakText : {"\n", "\r\n"}) {
            const std::string data = Sequence(100);
            std::string lines;
            for (std::size_t at = 0; at < data.size(); at += 45)
                lines += ToFormatText(data.substr(at, 45), format) + breakText;
            ASSERT_TRUE(FindTextFormat(format)->CanConvert(lines, true)) << format;
            EXPECT_EQ(FromFormatText(lines, format), data) << format;
        }
    }
    // A line that ends before its announced characters, or a count above 45, is refused.
    EXPECT_EQ(MessageOf([] { FromFormatText("#0V%", fmtUU); }), "Input is not an valid UU Coding Format.");
    EXPECT_EQ(MessageOf([] { FromFormatText("N0V%T", fmtUU); }), "Input is not an valid UU Coding Format.");
    EXPECT_EQ(MessageOf([] { FromFormatText("1Eq3o~", fmtXX); }), "Input is not an valid XX Coding Format.");
}

TEST(QTblDECUtilFormats, FormatNumbersAndEmptyInput)
{
    EXPECT_EQ(ToFormatText(std::string("abc"), fmtNONE), "");
    EXPECT_EQ(ToFormatText(nullptr, 5, fmtHEX), "");
    EXPECT_EQ(ToFormatText(std::string(), 7), "");
    EXPECT_EQ(MessageOf([] { ToFormatText(std::string("abc"), 7); }), "String Format \"7\" not exists.");
    EXPECT_EQ(MessageOf([] { FromFormatText("abc", 8); }), "String Format \"8\" not exists.");
    // A negative length takes the bytes up to the first zero byte.
    EXPECT_EQ(ToFormatText("ab\0cd", -1, fmtHEX), "6162");
    EXPECT_EQ(ToFormatText(std::string("ab\0cd", 5), fmtCOPY), std::string("ab\0cd", 5));

    EXPECT_EQ(FindTextFormat(fmtDEFAULT), StringFormat<TStringFormat_MIME64>());
    EXPECT_EQ(FindTextFormat(7), nullptr);
    // Registering a class again replaces the entry of its number.
    RegisterTextFormats({StringFormat<TStringFormat_HEX>(), nullptr});
    EXPECT_EQ(FindTextFormat(fmtHEX), StringFormat<TStringFormat_HEX>());
}

TEST(QTblDECUtilBytes, XorAndScramble)
{
    std::string a = Bytes({0x0F, 0xF0, 0xAA});
    const std::string b = Bytes({0xFF, 0xFF, 0x0F});
    XorBytes(a.data(), b.data(), 3, a.data());
    EXPECT_EQ(a, Bytes({0xF0, 0x0F, 0xA5}));

    // state 0: 0 * 134775813 + 1 = 1 (top byte 0x00), then 134775814 = 0x08088406 (top byte 0x08).
    std::uint8_t buffer[2] = {0, 0};
    EXPECT_EQ(ScrambleBytes(0, buffer, 2), 0x08088406u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x08);
    EXPECT_EQ(ScrambleBytes(1234, buffer, 0), 1234u);
    EXPECT_EQ(ScrambleBytes(1234, nullptr, 5), 1234u);
}

TEST(QTblDECUtilChain, CircularChainIsRefusedAndChainKeepsItsObjects)
{
    auto a = std::make_shared<TProtection>();
    auto b = std::make_shared<TProtection>(a);
    EXPECT_EQ(MessageOf([&] { a->SetNextProtection(b); }),
        "Circular Protection detected, Protection Object is invalid.");
    EXPECT_EQ(a->NextProtection(), nullptr);
    EXPECT_THROW(a->SetNextProtection(a), EProtection);

    std::weak_ptr<TProtection> watch = a;
    a.reset();
    EXPECT_FALSE(watch.expired()); // b still holds it
    b->SetNextProtection(nullptr);
    EXPECT_TRUE(watch.expired());
}

TEST(QTblDECUtilChain, EncodeRunsChainFirstAndDecodeRunsItLast)
{
    // Two ciphers in a chain: encoding applies the inner one first, decoding undoes the outer
    // one first, so the pair restores the data; a wrong order would not.
    auto inner = std::make_shared<TCipher_Rijndael>("inner");
    TCipher_Rijndael outer("outer", inner);
    std::string data = Sequence(100);
    const std::string plain = data;
    outer.ProcessBuffer(data.data(), 100, caEncode);

    std::string expected = plain;
    TCipher_Rijndael("inner").EncryptBuffer(expected.data(), expected.data(), 100);
    TCipher_Rijndael("outer").EncryptBuffer(expected.data(), expected.data(), 100);
    EXPECT_EQ(data, expected);

    outer.ProcessBuffer(data.data(), 100, caDecode);
    EXPECT_EQ(data, plain);

    // An action removed from the set is not applied by that object.
    outer.SetActions(AllCodeActions & ~CodeActionBit(caEncode));
    EXPECT_FALSE(outer.HasAction(caEncode));
    outer.ProcessBuffer(data.data(), 100, caEncode);
    std::string innerOnly = plain;
    TCipher_Rijndael("inner").EncryptBuffer(innerOnly.data(), innerOnly.data(), 100);
    EXPECT_EQ(data, innerOnly);
}

TEST(QTblDECUtilChain, StreamsTextsAndFilesAgreeWithBuffers)
{
    // More than one 4096-byte piece, so that the chain runs on across pieces.
    const std::string plain = Sequence(10000);
    std::string expected = plain;
    TCipher_Rijndael("key").ProcessBuffer(
        expected.data(), static_cast<std::int32_t>(expected.size()), caEncode);

    TCipher_Rijndael cipher("key");
    platform::TMemoryStream inPlace;
    inPlace.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
    cipher.ProcessStream(&inPlace, nullptr, -1, caEncode);
    EXPECT_EQ(inPlace.Bytes(), expected);

    // From the source's position on, into another stream at its position.
    platform::TMemoryStream source;
    source.WriteBuffer(plain.data(), static_cast<std::int64_t>(plain.size()));
    source.SetPosition(0);
    platform::TMemoryStream dest;
    dest.WriteBuffer("head", 4);
    cipher.ProcessStream(&source, &dest, 10000, caEncode);
    EXPECT_EQ(dest.Bytes(), "head" + expected);

    const std::string text = cipher.ProcessText(plain, caEncode, fmtMIME64);
    EXPECT_EQ(text, ToFormatText(expected, fmtMIME64));
    EXPECT_EQ(cipher.ProcessText(text, caDecode, fmtMIME64), plain);
    EXPECT_EQ(cipher.ProcessText("", caEncode, fmtMIME64), "");

    testsupport::TempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "plain.bin", plain));
    cipher.ProcessFile(dir / "plain.bin", dir / "coded.bin", caEncode);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "coded.bin"), expected);
    cipher.ProcessFile(dir / "coded.bin", "", caDecode); // in place
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "coded.bin"), plain);
    EXPECT_THROW(cipher.ProcessFile(dir / "missing.bin", dir / "x.bin", caEncode), platform::EFOpenError);

    // One file under two names is coded in place, never emptied; two names that differ only in
    // case are two files.
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0700), 0);
    ASSERT_EQ(::symlink((dir / "data.bin").c_str(), (dir / "link.bin").c_str()), 0);
    for (const std::string& other : {dir / "./data.bin", dir / "sub/../data.bin", dir / "link.bin", dir / "data.bin"}) {
        SCOPED_TRACE(other);
        ASSERT_TRUE(testsupport::WriteFileBytes(dir / "data.bin", plain));
        TCipher_Rijndael("key").ProcessFile(dir / "data.bin", other, caEncode);
        EXPECT_EQ(testsupport::ReadFileBytes(dir / "data.bin"), expected);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "Data.bin", plain));
    ASSERT_TRUE(testsupport::WriteFileBytes(dir / "data.bin", "old"));
    TCipher_Rijndael("key").ProcessFile(dir / "Data.bin", dir / "data.bin", caEncode);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "Data.bin"), plain);
    EXPECT_EQ(testsupport::ReadFileBytes(dir / "data.bin"), expected);
}
