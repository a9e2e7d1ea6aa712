/*
 * Tests the hash and Rijndael cipher classes from QTblCipher.h against fixed answers and against
 * each other. The helpers at the top give hex conversion and a raw-key Rijndael in ECB mode, so
 * expected bytes can be built by hand. Each chaining test rebuilds the byte layout from
 * single-block encryptions and XORs, then compares it with what TCipher_Rijndael makes from key
 * text. The hash tests cover known digests, split updates, CRC variants, XOR32, sealing, MACs and
 * keystream use. The cipher tests cover rounds, the key schedule, key derivation, every chaining
 * mode, chain continuation and the error raised without a key.
 */
#include "db/storage/QTblCipher.h"

#include "tests/db/storage/CryptoTestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace quill;
using cryptotest::MessageOf;
using cryptotest::Sequence;

namespace {

// Lower-case hex of size bytes, matching the lower-case literals the cipher vectors are written
// in.
std::string Hex(const void* data, std::int32_t size)
{
    return ToFormatText(data, size, fmtHEXL);
}

// Parses a hex literal into raw bytes, so keys and blocks can be written as text.
std::string Unhex(std::string_view text)
{
    return FromFormatText(text, fmtHEX);
}

// No protection cipher is passed, and the output is lower-case hex so it compares directly with
// the digest tables.
std::string DigestHex(THashClass hashClass, std::string_view text)
{
    return THash::HashText(hashClass, text, nullptr, fmtHEXL);
}

// A Rijndael object keyed with raw key bytes and working block by block.
std::unique_ptr<TCipher_Rijndael> BlockCipher(const std::string& key)
{
    // Init takes the bytes as the key itself, with a null vector, unlike the key-text constructor,
    // which hashes its text first.
    auto cipher = std::make_unique<TCipher_Rijndael>();
    cipher->Init(key.data(), static_cast<std::int32_t>(key.size()), nullptr);
    // ECB enciphers each 16-byte block alone with no feedback, which the hand-built chains below
    // need as their primitive.
    cipher->SetChainMode(bcECB);
    return cipher;
}

// The block is taken by value and only its first 16 bytes are enciphered in place, so callers pass
// exactly 16-byte strings.
std::string EncryptBlock(const std::string& key, std::string block)
{
    BlockCipher(key)->EncryptBuffer(block.data(), block.data(), 16);
    return block;
}

} // namespace

// Each input is checked under both hashes, and it is streamed into the message so a failing case
// names its text.
TEST(QTblCipherHash, Md4AndRipeMd256KnownAnswers)
{
    const std::string digits80
        = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    struct Case {
        std::string input;
        const char* md4;
        const char* ripemd256;
    };
    // The inputs run from empty to 80 bytes, past one 64-byte block, so padding both inside and
    // across a block boundary is covered.
    const Case cases[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0",
            "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d"},
        {"a", "bde52cb31de33e46245e05fbdbd6fb24",
            "f9333e45d857f5d90a91bab70a1eba0cfb1be4b0783c9acfcd883a9134692925"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d",
            "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65"},
        {"message digest", "d9130a8164549fe818874806e1c7014b",
            "87e971759a1ce47a514d5c914c392c9018c7c46bc14465554afcdf54a5070c0e"},
        {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9",
            "649d3034751ea216776bf9a18acc81bc7896118a5197968782dd1fd97d8d5133"},
        {digits80, "e33b4ddc9c38f2199c3e7b164fcc0536",
            "06fdcc7a409548aaf91368c06a6275b553e3f099bf0ea4edfd6778df89a890dd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DigestHex(THash_MD4::Class(), c.input), c.md4) << c.input;
        EXPECT_EQ(DigestHex(THash_RipeMD256::Class(), c.input), c.ripemd256) << c.input;
    }
}

TEST(QTblCipherHash, SplitUpdatesGiveTheSameDigest)
{
    const std::string data = Sequence(200);
    // CRC-32 is included, so its HashUpdate must also carry state across calls.
    for (const THashClass hashClass : {THash_MD4::Class(), THash_RipeMD256::Class(), THash_CRC32::Class()}) {
        const std::string whole = THash::HashText(hashClass, data, nullptr, fmtHEX);
        // Split points 0 through 200 include an empty first update, an empty second update and
        // every position within and across blocks.
        for (std::int32_t split = 0; split <= 200; ++split) {
            const THashRef hash = hashClass->Create(nullptr);
            hash->HashStart();
            hash->HashUpdate(data.data(), split);
            hash->HashUpdate(data.data() + split, 200 - split);
            hash->HashFinish();
            ASSERT_EQ(ToFormatText(hash->Digest(), hash->DigestSize(), fmtHEX), whole)
                << hashClass->Name << " split at " << split;
        }
    }
}

TEST(QTblCipherHash, CrcCheckValuesAndCheckText)
{
    const std::string check = "123456789";
    // These are the check values for "123456789" from a start register of 0 and of 0xFFFF.
    EXPECT_EQ(UpdateCrc16(0, check.data(), 9), 0xBB3D);
    EXPECT_EQ(UpdateCrc16(0xFFFF, check.data(), 9), 0x4B37);
    EXPECT_EQ(UpdateCrc16(0x1234, nullptr, 9), 0x1234);
    EXPECT_EQ(UpdateCrc16(0x1234, check.data(), 0), 0x1234);
    // The caller supplies both the start inversion and the final one, so the result must be XORed
    // with 0xFFFFFFFF to give the standard CRC-32 check value.
    EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, check.data(), 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
    EXPECT_EQ(UpdateCrc32(7, check.data(), -1), 7u);

    // The digest is the CRC-32 word, little-endian; as check text 8 characters of base64.
    EXPECT_EQ(THash::HashText(THash_CRC32::Class(), check, nullptr, fmtHEX), "2639F4CB");
    // HashBuffer over raw bytes must agree with HashText on the same nine characters.
    const std::string text = THash::HashBuffer(THash_CRC32::Class(), check.data(), 9, nullptr, fmtDEFAULT);
    EXPECT_EQ(text, "Jjn0yw==");
    EXPECT_EQ(THash::HashText(THash_CRC32::Class(), "", nullptr, fmtDEFAULT), "AAAAAA==");
}

// Long buffers are folded by the processor where it can; the result must be the table's at
// every length (the folded part, the tail after it), alignment and split of a chained run.
TEST(QTblCipherHash, Crc32FoldedAgreesWithTheTable)
{
    // 70000 bytes come from a fixed linear congruential generator, using the top byte of each
    // state, so every run hashes the same data.
    std::vector<uint8_t> bytes(70000);
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<uint8_t>(state >> 24);
    }
    // Lengths 0 to 300 at offsets 0, 1, 7 and 13 cover unaligned starts and every tail length
    // after a folded part, with the portable table code as the reference.
    for (int32_t length = 0; length <= 300; ++length) {
        for (int32_t offset : {0, 1, 7, 13}) {
            const uint8_t* p = bytes.data() + offset;
            const uint32_t whole = UpdateCrc32Portable(0xFFFFFFFFu, p, length);
            ASSERT_EQ(UpdateCrc32(0xFFFFFFFFu, p, length), whole) << length << " at " << offset;
            // For example, length 300 splits into 100 then 200; feeding the first call's register
            // into the second must equal one call over all 300.
            const int32_t split = length / 3;
            ASSERT_EQ(UpdateCrc32(UpdateCrc32(0xFFFFFFFFu, p, split), p + split, length - split), whole)
                << length << " split at " << split;
        }
    }
    // A 64 KiB value, as a BLOB's check text takes it, and a register that is not the start value.
    for (const int32_t length : {65536, 65536 + 15, 69999}) {
        EXPECT_EQ(UpdateCrc32(0xFFFFFFFFu, bytes.data(), length), UpdateCrc32Portable(0xFFFFFFFFu, bytes.data(), length));
        EXPECT_EQ(UpdateCrc32(0x12345678u, bytes.data() + 1, length), UpdateCrc32Portable(0x12345678u, bytes.data() + 1, length));
    }
    // The portable table path meets the standard check value on its own, so the comparisons above
    // are anchored.
    EXPECT_EQ(UpdateCrc32Portable(0xFFFFFFFFu, "123456789", 9) ^ 0xFFFFFFFFu, 0xCBF43926u);
}

TEST(QTblCipherHash, Xor32Checksum)
{
    // Odd sizes take the first two bytes as one word, then the words from the second byte on.
    EXPECT_EQ(THash::HashText(THash_XOR32::Class(), "abc", nullptr, fmtHEX), "422F0C00");
    EXPECT_EQ(THash::HashText(THash_XOR32::Class(), "123456789", nullptr, fmtHEX), "FB0F5B3A");
    EXPECT_EQ(THash::HashText(THash_XOR32::Class(), "a", nullptr, fmtHEX), "61000000");
}

TEST(QTblCipherHash, ChainedProtectionAndMac)
{
    // A chained protection that is not a MAC scrambles the finished digest.
    auto cipher = std::make_shared<TCipher_Rijndael>("seal");
    const std::string sealed = THash::HashText(THash_MD4::Class(), "abc", cipher, fmtCOPY);
    std::string expected = Unhex("a448017aaf21d8525fc10ae87aa6729d");
    TCipher_Rijndael("seal").EncryptBuffer(expected.data(), expected.data(), 16);
    EXPECT_EQ(sealed, expected);

    // A MAC mixes its key text into the starting state.
    const auto mac = [](std::string key) {
        return THash::HashText(
            THash_RipeMD256::Class(), "message", std::make_shared<TMAC>(std::move(key)), fmtHEX);
    };
    const std::string plain = THash::HashText(THash_RipeMD256::Class(), "message", nullptr, fmtHEX);
    // An empty MAC key gives exactly the plain digest.
    EXPECT_EQ(mac(""), plain);
    // A keyed MAC differs from the plain digest, repeats for the same key, and changes when one
    // character of the key changes.
    EXPECT_NE(mac("key"), plain);
    EXPECT_EQ(mac("key"), mac("key"));
    EXPECT_NE(mac("key"), mac("kez"));
}

TEST(QTblCipherRijndael, FipsKnownAnswersWithShortKeys)
{
    // FIPS-197 appendix C.1 (10 rounds) and C.2 (12 rounds).
    const std::string plain = Unhex("00112233445566778899aabbccddeeff");
    struct Case {
        const char* key;
        int rounds;
        const char* cipherText;
    };
    const Case cases[] = {
        {"000102030405060708090a0b0c0d0e0f", 10, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", 12, "dda97ca4864cdfe06eaf70a0ec0d7191"},
    };
    // Rounds follow the key length: 16 bytes give 10 and 24 bytes give 12.
    for (const Case& c : cases) {
        const auto cipher = BlockCipher(Unhex(c.key));
        EXPECT_EQ(cipher->Rounds(), c.rounds);
        std::string block = plain;
        cipher->EncryptBuffer(block.data(), block.data(), 16);
        EXPECT_EQ(Hex(block.data(), 16), c.cipherText);
        // Decrypting in place with the same object brings back the plain block.
        cipher->DecryptBuffer(block.data(), block.data(), 16);
        EXPECT_EQ(block, plain);
    }
    // A short key is zero-padded; an empty one is all zeros with 10 rounds.
    EXPECT_EQ(EncryptBlock("", plain), EncryptBlock(std::string(16, '\0'), plain));
}

TEST(QTblCipherRijndael, FourteenRoundScheduleAgreesWithAes256OnlyForItsFirstTwelveWords)
{
    // Key of FIPS-197 appendix A.3.
    const std::string key = Unhex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const auto cipher = BlockCipher(key);
    EXPECT_EQ(cipher->Rounds(), 14);
    // KeySchedule exposes the expanded words, compared here with the AES-256 expansion of the same
    // key.
    const std::uint32_t* words = cipher->KeySchedule();
    const std::uint32_t aes256[13] = {0x603deb10, 0x15ca71be, 0x2b73aef0, 0x857d7781, 0x1f352c07, 0x3b6108d7,
        0x2d9810a3, 0x0914dff4, 0x9ba35411, 0x8e6925af, 0xa51a8b5f, 0x2067fcde, 0xa8b09c1a};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(words[i], aes256[i]) << "word " << i;
    // From word 12 on the groups are folded twice: W4 takes the new W3 besides SubWord(W3), and
    // W5 the words before it once more.
    EXPECT_EQ(words[12], aes256[12] ^ aes256[11]);
    EXPECT_EQ(words[13], words[5] ^ words[4] ^ words[11] ^ words[12]);
    EXPECT_NE(words[12], aes256[12]);

    // The 14-round cipher deciphers what it enciphers, and differs from 12-round AES-256.
    std::string block = Unhex("00112233445566778899aabbccddeeff");
    cipher->EncryptBuffer(block.data(), block.data(), 16);
    EXPECT_NE(Hex(block.data(), 16), "8ea2b7ca516745bfeafc49904b496089");
    cipher->DecryptBuffer(block.data(), block.data(), 16);
    // Decryption undoes this cipher's own encryption even though its schedule departs from
    // AES-256.
    EXPECT_EQ(Hex(block.data(), 16), "00112233445566778899aabbccddeeff");
}

TEST(QTblCipherRijndael, KeyTextGivesRipeMd256KeyAndEncryptedOnesAsVector)
{
    const std::string keyText("pass\0word", 9); // zero bytes belong to the key text
    const std::string key = THash::HashText(THash_RipeMD256::Class(), keyText, nullptr, fmtCOPY);
    ASSERT_EQ(key.size(), 32u);
    // The vector is 16 bytes of 0xFF enciphered under the derived key, and Feedback starts equal
    // to it.
    const std::string iv = EncryptBlock(key, std::string(16, '\xFF'));

    TCipher_Rijndael cipher(keyText);
    EXPECT_EQ(cipher.Rounds(), 14);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher.InitVector()), 16), iv);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cipher.Feedback()), 16), iv);

    // 16 zero bytes encipher to E(IV).
    std::string zeros(16, '\0');
    // The first block is XORed with the vector and then enciphered; zeros XOR IV is IV, so the
    // result is E(IV).
    cipher.EncryptBuffer(zeros.data(), zeros.data(), 16);
    EXPECT_EQ(zeros, EncryptBlock(key, iv));

    // "pass" alone is another key.
    std::string other(16, '\0');
    // The key text is hashed over its full length, so stopping at the zero byte would give another
    // key and other bytes.
    TCipher_Rijndael("pass").EncryptBuffer(other.data(), other.data(), 16);
    EXPECT_NE(other, zeros);
}

TEST(QTblCipherRijndael, XorChainLayout)
{
    const std::string keyText = "table password";
    const std::string key = THash::HashText(THash_RipeMD256::Class(), keyText, nullptr, fmtCOPY);
    const std::string iv = EncryptBlock(key, std::string(16, '\xFF'));
    const std::string plain = Sequence(20);

    std::string coded = plain;
    TCipher_Rijndael(keyText).EncryptBuffer(coded.data(), coded.data(), 20);
    ASSERT_EQ(coded.size(), 20u);

    // The first full block is y1 = E(P1 XOR IV).
    std::string x1 = plain.substr(0, 16);
    XorBytes(x1.data(), iv.data(), 16, x1.data());
    const std::string y1 = EncryptBlock(key, x1);
    EXPECT_EQ(coded.substr(0, 16), y1);
    // The next feedback is y1 XOR IV, enciphered again to give the keystream block w.
    std::string f1 = y1;
    XorBytes(f1.data(), iv.data(), 16, f1.data());
    const std::string w = EncryptBlock(key, f1);
    // The 4-byte tail is XORed with the first 4 bytes of w, so 20 bytes in stay 20 bytes out, with
    // no padding.
    std::string tail = plain.substr(16);
    XorBytes(tail.data(), w.data(), 4, tail.data());
    EXPECT_EQ(coded.substr(16), tail);

    // Fewer than 16 bytes are XORed with the start of E(IV).
    std::string shortText = plain.substr(0, 5);
    TCipher_Rijndael(keyText).EncryptBuffer(shortText.data(), shortText.data(), 5);
    std::string expected = plain.substr(0, 5);
    const std::string eiv = EncryptBlock(key, iv);
    XorBytes(expected.data(), eiv.data(), 5, expected.data());
    EXPECT_EQ(shortText, expected);

    std::string back = coded;
    // A fresh object with the same key text decodes both the full block and the tail.
    TCipher_Rijndael(keyText).DecryptBuffer(back.data(), back.data(), 20);
    EXPECT_EQ(back, plain);
}

TEST(QTblCipherRijndael, StoredFormatVector)
{
    // Containers and tables on disk depend on these bytes: key text to key, schedule, initial
    // vector and chaining must never change.
    std::string data = "PRV 450 container page, 37 bytes.....";
    // The text is 37 bytes: two full blocks and a 5-byte tail, so both the block path and the tail
    // path are pinned.
    TCipher_Rijndael("geheim").EncryptBuffer(
        data.data(), data.data(), static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(Hex(data.data(), static_cast<std::int32_t>(data.size())),
        "50651581c780f0c1fb980387d4502daa3e0283349be981103f85ebc0ea93bb1e36498d35bc");
}

TEST(QTblCipherRijndael, ConsecutiveCallsContinueTheChain)
{
    const std::string plain = Sequence(64);
    std::string whole = plain;
    TCipher_Rijndael("k").EncryptBuffer(whole.data(), whole.data(), 64);

    TCipher_Rijndael cipher("k");
    std::string parts = plain;
    // One object keeps its feedback between calls, so two 32-byte calls must equal one 64-byte
    // call.
    cipher.EncryptBuffer(parts.data(), parts.data(), 32);
    cipher.EncryptBuffer(parts.data() + 32, parts.data() + 32, 32);
    EXPECT_EQ(parts, whole);

    // ResetChain returns the feedback to its start, so a 64-byte run from the same object repeats
    // the first result.
    cipher.ResetChain();
    std::string again = plain;
    cipher.EncryptBuffer(again.data(), again.data(), 64);
    EXPECT_EQ(again, whole);
}

TEST(QTblCipherRijndael, EveryChainingModeRoundTrips)
{
    // These modes write enciphered data; the MAC modes listed next only update the feedback.
    const std::vector<TBlockChaining> modes = {bcXorChain, bcCBC, bcCFB8, bcOFB8, bcECB};
    const std::vector<TBlockChaining> macModes = {bcXorChainMAC, bcCBCMAC, bcCFB8MAC};
    // The sizes cover empty input, less than a block, exactly one block, one byte over, and many
    // blocks.
    for (const std::size_t size : {0, 1, 15, 16, 17, 1000}) {
        const std::string plain = Sequence(size);
        const auto n = static_cast<std::int32_t>(size);
        for (const TBlockChaining mode : modes) {
            TCipher_Rijndael encoder("mode key");
            encoder.SetChainMode(mode);
            std::string coded = plain;
            encoder.EncryptBuffer(coded.data(), coded.data(), n);
            // Empty input has nothing to change, so only non-empty sizes must differ from the
            // plain text.
            if (size > 0) {
                EXPECT_NE(coded, plain) << int(mode) << " " << size;
            }
            // Separate source and destination give the same result.
            TCipher_Rijndael copy("mode key");
            copy.SetChainMode(mode);
            std::string separate(size, '\0');
            copy.EncryptBuffer(plain.data(), separate.data(), n);
            EXPECT_EQ(separate, coded) << int(mode) << " " << size;

            // A fresh decoder with the same key text starts from the same feedback as the encoder.
            TCipher_Rijndael decoder("mode key");
            decoder.SetChainMode(mode);
            decoder.DecryptBuffer(coded.data(), coded.data(), n);
            EXPECT_EQ(coded, plain) << int(mode) << " " << size;
        }
        for (const TBlockChaining mode : macModes) {
            TCipher_Rijndael encoder("mode key");
            encoder.SetChainMode(mode);
            // The starting feedback is saved, because in MAC modes the result is read from
            // Feedback after the call.
            const std::string iv(reinterpret_cast<const char*>(encoder.Feedback()), 16);
            std::string data = plain;
            encoder.EncryptBuffer(data.data(), data.data(), n);
            EXPECT_EQ(data, plain) << "MAC modes write nothing";
            const std::string mac(reinterpret_cast<const char*>(encoder.Feedback()), 16);
            if (size > 0) {
                EXPECT_NE(mac, iv) << int(mode) << " " << size;
            }

            TCipher_Rijndael decoder("mode key");
            decoder.SetChainMode(mode);
            decoder.DecryptBuffer(data.data(), data.data(), n);
            // Decrypting in a MAC mode leaves the same feedback as encrypting, so a reader can
            // recompute the MAC and compare it.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoder.Feedback()), 16), mac);
        }
    }
}

TEST(QTblCipherRijndael, CipherWithoutKeyRaisesCode3)
{
    // A default-constructed cipher has no key, so every encrypt or process call must throw.
    TCipher_Rijndael cipher;
    char buffer[4] = {};
    try {
        cipher.EncryptBuffer(buffer, buffer, 4);
        FAIL() << "no exception";
    } catch (const ECipherException& e) {
        EXPECT_EQ(e.ErrorCode(), errCipherNotInitialized);
        EXPECT_EQ(e.Message(), "TCipher_Rijndael is not initialized call Init() or InitKey() before.");
    }
    // ProcessBuffer applies the same key check as EncryptBuffer.
    EXPECT_THROW(cipher.ProcessBuffer(buffer, 4, caEncode), ECipherException);
    // A size of 0 or less does nothing, but still needs a key.
    TCipher_Rijndael keyed("x");
    EXPECT_NO_THROW(keyed.EncryptBuffer(buffer, buffer, -5));
}

TEST(QTblCipherHash, HashAsKeystream)
{
    // Encoding XORs the data with a chain of digests, so decoding with a fresh start restores
    // it; scrambling replaces each digest-sized piece by a digest.
    const std::string plain = Sequence(100);
    THash_RipeMD256 hash;
    std::string data = plain;
    // Encoding and then decoding on the same object must give the plain text back, so each call
    // starts its digest chain afresh.
    hash.ProcessBuffer(data.data(), 100, caEncode);
    EXPECT_NE(data, plain);
    hash.ProcessBuffer(data.data(), 100, caDecode);
    EXPECT_EQ(data, plain);

    std::string scrambled = plain;
    hash.ProcessBuffer(scrambled.data(), 100, caScramble);
    std::string again = plain;
    // A separate object gives the same scrambled bytes, so scrambling does not depend on earlier
    // calls on hash.
    THash_RipeMD256().ProcessBuffer(again.data(), 100, caScramble);
    EXPECT_EQ(scrambled, again);
    EXPECT_NE(scrambled, plain);
    // The first piece is the digest of the first 32 bytes.
    EXPECT_EQ(scrambled.substr(0, 32),
        THash::HashText(THash_RipeMD256::Class(), plain.substr(0, 32), nullptr, fmtCOPY));
}
