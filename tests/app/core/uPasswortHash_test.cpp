#include "app/core/uPasswortHash.h"

#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"

using namespace prv;
using TArt = TGespeichertesPasswort::TArt;

namespace {

// Hashes in tests use the fewest iterations a stored value may have: the check stays fast.
std::string Hash(std::string_view text)
{
    return PasswortHashText(text, PasswortIterationenMin);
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
        {"-5", TArt::Keins},
        {"99999999999", TArt::Keins},
        {valid, TArt::Hash},
        {tampered, TArt::Hash}, // readable, but it matches nothing
        {"PBKDF2-SHA256$999$" + valid.substr(valid.find('$', 14) + 1), TArt::Keins}, // too few iterations
        {"PBKDF2-SHA256$10000001$00$00", TArt::Keins},
        {"PBKDF2-SHA256$1000$zz112233445566778899aabbccddeeff$" + std::string(64, '0'), TArt::Keins},
        {"PBKDF2-SHA256$1000$00112233445566778899aabbccddeeff$" + std::string(63, '0'), TArt::Keins},
        {valid + "$", TArt::Keins},
        {"SHA1$1000$00$00", TArt::Keins},
        {"$$$", TArt::Keins},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TGespeichertesPasswort::Lesen(c.Text).Art(), c.Art) << c.Text;
    EXPECT_FALSE(TGespeichertesPasswort::Lesen(tampered).Passt("geheim"));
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
