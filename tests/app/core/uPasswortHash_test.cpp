#include "app/core/uPasswortHash.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "lib/VXLIB_STR.h"
#include "platform/rtl/Exceptions.h"

using namespace prv;
using TArt = TGespeichertesPasswort::TArt;

namespace {

// Hashes in tests use the fewest iterations a stored value may have: the check stays fast.
std::string Hash(std::string_view text)
{
    return PasswortHashText(text, PasswortIterationenMin);
}

// A stored hash of exactly this text, with a fixed salt.
std::string FrueherGehasht(const std::string& text)
{
    const std::uint8_t salz[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint8_t key[32];
    EXPECT_EQ(PKCS5_PBKDF2_HMAC(text.data(), static_cast<int>(text.size()), salz, sizeof salz,
                  static_cast<int>(PasswortIterationenMin), EVP_sha256(), sizeof key, key),
        1);
    std::string hex;
    for (const std::uint8_t b : key) {
        hex += "0123456789abcdef"[b >> 4];
        hex += "0123456789abcdef"[b & 0x0F];
    }
    return "PBKDF2-SHA256$" + std::to_string(PasswortIterationenMin) + "$0102030405060708090a0b0c0d0e0f10$" + hex;
}

} // namespace

TEST(PasswortHash, StoredValuesReadAsTheirKind)
{
    const std::string valid = Hash("geheim");
    std::string tampered = valid;
    tampered.back() = tampered.back() == '0' ? '1' : '0';
    const struct {
        std::string Text;
        TArt Art;
    } cases[] = {
        {"", TArt::Keins},
        {"   ", TArt::Keins},
        {"0", TArt::Keins}, // the checksum of an empty password never matches
        {"134", TArt::Pruefsumme},
        {" 134 ", TArt::Pruefsumme},
        {"-5", TArt::Unlesbar},
        {"99999999999", TArt::Unlesbar},
        {valid, TArt::Hash},
        {tampered, TArt::Hash}, // readable, but it matches nothing
        {"PBKDF2-SHA256$999$" + valid.substr(valid.find('$', 14) + 1), TArt::Unlesbar}, // too few iterations
        {"PBKDF2-SHA256$10000001$00$00", TArt::Unlesbar},
        {"PBKDF2-SHA256$1000$zz112233445566778899aabbccddeeff$" + std::string(64, '0'), TArt::Unlesbar},
        {"PBKDF2-SHA256$1000$00112233445566778899aabbccddeeff$" + std::string(63, '0'), TArt::Unlesbar},
        {valid + "$", TArt::Unlesbar},
        {"SHA1$1000$00$00", TArt::Unlesbar},
        {"$$$", TArt::Unlesbar},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGespeichertesPasswort::Lesen(c.Text).Art(), c.Art) << c.Text;
    EXPECT_FALSE(TGespeichertesPasswort::Lesen(tampered).Passt("geheim"));
    // A value that cannot be read is a password that nothing matches, not a missing one.
    EXPECT_TRUE(TGespeichertesPasswort::Lesen("$$$").Gesetzt());
    EXPECT_FALSE(TGespeichertesPasswort::Lesen("$$$").Passt("$$$"));
}

TEST(PasswortHash, HashesMatchTheirTextIgnoringCaseAndOuterBlanksOnly)
{
    const std::string stored = Hash(" Geheim ");
    EXPECT_EQ(stored.find("GEHEIM"), std::string::npos);
    EXPECT_EQ(stored.rfind("PBKDF2-SHA256$1000$", 0), 0u);
    const TGespeichertesPasswort p = TGespeichertesPasswort::Lesen(stored);
    for (const char* match : {"geheim", "GEHEIM", "  gEhEiM\t"})
        EXPECT_TRUE(p.Passt(match)) << match;
    for (const char* other : {"", "  ", "geheim1", "gehe im", "miehieg"})
        EXPECT_FALSE(p.Passt(other)) << other;
    // Two hashes of one password differ by their salt.
    EXPECT_NE(Hash("geheim"), Hash("geheim"));
}

// Umlauts are folded like every other letter. A password stored when only ASCII letters were
// folded had its umlauts as typed; typed in small letters, they match in either case.
TEST(PasswortHash, UmlautsMatchInEitherCase)
{
    const TGespeichertesPasswort neu = TGespeichertesPasswort::Lesen(Hash("Müller"));
    for (const char* match : {"müller", "MÜLLER", "MüLLER"})
        EXPECT_TRUE(neu.Passt(match)) << match;
    EXPECT_FALSE(neu.Passt("MULLER"));

    // Stored then from "müller": the text hashed, and summed, was "MüLLER".
    for (const std::string& stored : {FrueherGehasht("MüLLER"), std::to_string(vxlib::TextChecksum("MüLLER"))})
        for (const char* match : {"müller", "MÜLLER"})
            EXPECT_TRUE(TGespeichertesPasswort::Lesen(stored).Passt(match)) << stored << " " << match;
}

TEST(PasswortHash, OlderChecksumsMatchEveryTextOfTheirSum)
{
    // "AB" = (65 + 1) + (66 + 2); "ba" upper-cased has the same sum.
    const TGespeichertesPasswort p = TGespeichertesPasswort::Lesen("134");
    EXPECT_TRUE(p.Passt("AB"));
    EXPECT_TRUE(p.Passt(" ab "));
    EXPECT_TRUE(p.Passt("ba"));
    EXPECT_FALSE(p.Passt("ABC"));
    EXPECT_FALSE(p.Passt(""));
}

TEST(PasswortHash, EmptyPasswordsAndIterationsOutOfBoundsAreRefused)
{
    EXPECT_THROW(PasswortHashText(""), platform::Exception);
    EXPECT_THROW(PasswortHashText(" \t "), platform::Exception);
    EXPECT_THROW(PasswortHashText("x", PasswortIterationenMin - 1), platform::Exception);
    EXPECT_THROW(PasswortHashText("x", PasswortIterationenMax + 1), platform::Exception);
}
