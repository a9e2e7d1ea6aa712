/*
 * Tests the seeded random generators: how TRandom_LFSR picks its register size, the order and
 * spread of its output, reseeding, saving and loading its state as text and as a stream with a
 * check and a flag word, optional cipher protection of that state, RandomInt ranges, the base
 * TRandom stream, keystream processing and the operating system byte source. Most tests build two
 * generators from the same seed and arguments, because their streams match byte for byte. A change
 * in one generator then shows up as a difference from the untouched one.
 */
#include "db/storage/QSFSRng.h"
#include "db/storage/QTblCipher.h"

#include "tests/db/storage/CryptoTestHelpers.h"

#include <gtest/gtest.h>

#include <climits>

using namespace quill;
using cryptotest::MessageOf;
using cryptotest::Sequence;

namespace {

const std::string Seed = "Startwert des Generators";

// Draws size bytes in one FillRandom call. size must not be negative, because it is cast to size_t
// for the buffer length.
std::string Draw(TRandom& random, std::int32_t size)
{
    std::string out(static_cast<std::size_t>(size), '\0');
    random.FillRandom(out.data(), size);
    return out;
}

// A state as SaveStateText lays it out around the given fields, check and flag included.
std::string SealedState(std::string fields)
{
    // The check is the complement of a CRC-16 started at 0xFFFF over the fields, appended low byte
    // first. The two bytes after it, 0x00 and 0x01, are read little-endian as the flag word 256,
    // which lies inside the accepted 256..511.
    const auto check = static_cast<std::uint16_t>(
        ~UpdateCrc16(0xFFFF, fields.data(), static_cast<std::int32_t>(fields.size())));
    fields.push_back(static_cast<char>(check & 0xFF));
    fields.push_back(static_cast<char>(check >> 8));
    fields.push_back('\0');
    fields.push_back('\1');
    return ToFormatText(fields, fmtMIME64);
}

} // namespace

TEST(QSFSRngLfsr, ChooseSizeTakesTheLargestRowThatFits)
{
    struct Case {
        std::int32_t asked;
        std::int32_t size;
    };
    // Each pair maps a requested size to the chosen size. 2000 lies between the rows 1232 and
    // 2032, so it gets 1232, and 5000 is cut down to 2032. Zero, negative values and 31 all fall
    // back to 128, and 127 gets 120.
    const Case cases[] = {{2032, 2032}, {2000, 1232}, {5000, 2032}, {0, 128}, {-3, 128}, {31, 128}, {32, 32},
        {127, 120}, {128, 128}};
    for (const Case& c : cases) {
        TRandom_LFSR random(Seed, c.asked, false);
        EXPECT_EQ(random.Size(), c.size) << c.asked;
        // For 2032 the last index is 2032 / 8 - 1 = 253.
        EXPECT_EQ(random.LastIndex(), c.size / 8 - 1) << c.asked;
    }
    // The base class reports 32 whatever size it is asked for.
    TRandom base(Seed, 2032, false);
    EXPECT_EQ(base.Size(), 32);
}

TEST(QSFSRngLfsr, OutputIsFilledFromTheLastByteBackwards)
{
    TRandom_LFSR whole(Seed, 2032, false);
    TRandom_LFSR single(Seed, 2032, false);
    const std::string key = Draw(whole, 32);
    // One 32-byte draw equals 32 one-byte draws read in reverse, so the first single byte equals
    // key[31].
    for (int i = 31; i >= 0; --i)
        EXPECT_EQ(Draw(single, 1)[0], key[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(whole.ByteCount(), 32);

    // The same seed gives the same stream; another seed another one.
    TRandom_LFSR again(Seed, 2032, false);
    EXPECT_EQ(Draw(again, 32), key);
    TRandom_LFSR other("anderer Startwert", 2032, false);
    EXPECT_NE(Draw(other, 32), key);
}

TEST(QSFSRngLfsr, OutputIsSpreadOverAllByteValues)
{
    for (const std::int32_t size : {32, 128, 2032}) {
        TRandom_LFSR random(Seed, size, false);
        // 65536 bytes give an expected 256 per value, and each count must stay strictly within 100
        // of that.
        const std::string data = Draw(random, 256 * 256);
        int counts[256] = {};
        for (const char c : data)
            ++counts[static_cast<unsigned char>(c)];
        for (int v = 0; v < 256; ++v) {
            EXPECT_GT(counts[v], 256 - 100) << size << " value " << v;
            EXPECT_LT(counts[v], 256 + 100) << size << " value " << v;
        }
    }
}

TEST(QSFSRngLfsr, ReseedWithTheClockLeavesTheSeededStream)
{
    // A seeded generator mixed with the clock no longer draws the seed's own stream.
    TRandom_LFSR random(Seed, 2032, false);
    random.Reseed(nullptr, -1);
    const std::string key = Draw(random, 32);
    TRandom_LFSR plain(Seed, 2032, false);
    EXPECT_NE(key, Draw(plain, 32));
}

TEST(QSFSRngState, SavedStateContinuesTheStream)
{
    for (const bool lfsr : {true, false}) {
        // Both classes run through the same steps: the LFSR with a 1232 register, the base class
        // with 32.
        std::unique_ptr<TRandom> random = lfsr ? std::unique_ptr<TRandom>(new TRandom_LFSR(Seed, 1232, false))
                                               : std::make_unique<TRandom>(Seed, 32, false);
        Draw(*random, 100);
        const std::string state = random->SaveStateText();
        const std::string next = Draw(*random, 64);

        // The copy starts from an empty seed and a different size, so a matching Size and stream
        // afterwards show that loading replaced both.
        std::unique_ptr<TRandom> copy = lfsr ? std::unique_ptr<TRandom>(new TRandom_LFSR("", 128, false))
                                             : std::make_unique<TRandom>("", 32, false);
        copy->LoadStateText(state);
        EXPECT_EQ(copy->Size(), random->Size());
        EXPECT_EQ(Draw(*copy, 64), next) << lfsr;
        EXPECT_EQ(copy->ByteCount(), random->ByteCount());

        // One byte changed anywhere fails the check.
        std::string bytes = FromFormatText(state, fmtMIME64);
        // Flipping the low bit of decoded byte 10 changes the fields but not the stored check, so
        // the load must be refused.
        bytes[10] = static_cast<char>(bytes[10] ^ 0x01);
        EXPECT_EQ(MessageOf([&] { copy->LoadStateText(ToFormatText(bytes, fmtMIME64)); }),
            "Invalid Random Data detected.");
    }
}

TEST(QSFSRngState, DamagedOrForeignStatesAreRefused)
{
    TRandom_LFSR random(Seed, 2032, false);
    // A flag word outside 256..511.
    EXPECT_EQ(MessageOf([&] { random.LoadStateText(ToFormatText(std::string(30, '\0'), fmtMIME64)); }),
        "Invalid Random Data detected.");
    // A sound state of the other class has another length.
    TRandom base(Seed, 32, false);
    EXPECT_EQ(
        MessageOf([&] { random.LoadStateText(base.SaveStateText()); }), "Invalid Random Data detected.");
    // A state whose position lies outside the register, with a correct check.
    std::string fields(2, 'S');
    // Appends v as four bytes, low byte first, the same layout the state uses.
    const auto appendWord = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            fields.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    appendWord(128);
    fields.append(256, 'r');
    appendWord(1);
    appendWord(0);
    appendWord(200); // position
    // 15 is 128 / 8 - 1, the correct last index for size 128, so only the position 200 is out of
    // range.
    appendWord(15); // last index
    EXPECT_EQ(MessageOf([&] { random.LoadStateText(SealedState(fields)); }), "Invalid Random Data detected.");
    // Every refusal leaves the generator as it was: its size and its stream go on.
    TRandom_LFSR untouched(Seed, 2032, false);
    EXPECT_EQ(random.Size(), 2032);
    EXPECT_EQ(Draw(random, 64), Draw(untouched, 64));
}

TEST(QSFSRngState, ProtectedStateNeedsTheChainedProtection)
{
    TRandom_LFSR random(Seed, 2032, false, std::make_shared<TCipher_Rijndael>("state key"));
    const std::string state = random.SaveStateText();
    const std::string bytes = FromFormatText(state, fmtMIME64);
    // The last two bytes are the flag word 257 stored little-endian, so both bytes are 1.
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 2]), 1u); // flag word 257
    EXPECT_EQ(static_cast<unsigned char>(bytes[bytes.size() - 1]), 1u);

    TRandom_LFSR unprotected("", 128, false);
    EXPECT_EQ(MessageOf([&] { unprotected.LoadStateText(state); }), "Random Data are protected.");
    TRandom_LFSR wrongKey("", 128, false, std::make_shared<TCipher_Rijndael>("other key"));
    // A wrong key only has to raise ERandom; the message is not checked.
    EXPECT_THROW(wrongKey.LoadStateText(state), ERandom);
    TRandom_LFSR rightKey("", 128, false, std::make_shared<TCipher_Rijndael>("state key"));
    EXPECT_NO_THROW(rightKey.LoadStateText(state));
    EXPECT_EQ(rightKey.Size(), 2032);
}

TEST(QSFSRngState, StreamFormat)
{
    TRandom_LFSR random(Seed, 2032, false);
    platform::TMemoryStream stream;
    random.WriteState(stream);
    const std::string written(stream.Bytes());
    const std::string text = random.SaveStateText();
    // "LFSR", 4 hex digits of the wrapped length, CR LF, then lines of 64 characters.
    ASSERT_EQ(written.substr(0, 4), "LFSR");
    // CR LF is inserted after every full 64 characters except at the very end. A 130-character
    // text has (130 - 1) / 64 = 2 breaks, so its wrapped length is 134.
    const std::size_t wrappedLength = text.size() + 2 * ((text.size() - 1) / 64);
    EXPECT_EQ(std::stoul(written.substr(4, 4), nullptr, 16), wrappedLength);
    EXPECT_EQ(written.substr(8, 2), "\r\n");
    EXPECT_EQ(written.substr(10 + 64, 2), "\r\n");
    // The header takes 10 bytes: the 4-byte tag, 4 hex digits and CR LF.
    EXPECT_EQ(written.size(), 10 + wrappedLength);

    const std::string next = Draw(random, 16);
    TRandom_LFSR copy("", 128, false);
    stream.SetPosition(0);
    copy.ReadState(stream);
    EXPECT_EQ(Draw(copy, 16), next);

    platform::TMemoryStream base;
    TRandom(Seed, 32, false).WriteState(base);
    // The base class writes the tag "Random", so the LFSR reader must abort on it.
    EXPECT_EQ(base.Bytes().substr(0, 6), "Random");
    base.SetPosition(0);
    EXPECT_THROW(copy.ReadState(base), platform::EAbort);
}

TEST(QSFSRngInt, RandomIntRanges)
{
    TRandom_LFSR random(Seed, 2032, false);
    bool sawZero = false, sawTen = false, sawNegative = false;
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t v = random.RandomInt(10);
        ASSERT_GE(v, 0);
        ASSERT_LE(v, 10);
        sawZero |= v == 0;
        sawTen |= v == 10;
        const std::int32_t w = random.RandomInt(-5);
        ASSERT_GE(w, -5);
        ASSERT_LE(w, 5);
        sawNegative |= w < 0;
        // The extremes stay defined.
        const std::int32_t x = random.RandomInt(INT_MAX);
        ASSERT_GE(x, 0);
        // INT_MIN is only required not to fail; its result is not checked.
        random.RandomInt(INT_MIN);
    }
    EXPECT_TRUE(sawZero && sawTen && sawNegative);

    // Range 0 gives the raw 32 bits; each call counts 8 bytes.
    TRandom_LFSR a(Seed, 2032, false);
    TRandom_LFSR b(Seed, 2032, false);
    std::int32_t raw = 0;
    b.FillRandom(&raw, 4);
    // Range 0 returns the same 32 bits that a 4-byte FillRandom gives, yet counts 8 bytes.
    EXPECT_EQ(a.RandomInt(0), raw);
    EXPECT_EQ(a.ByteCount(), 8);
}

TEST(QSFSRngBase, LinearCongruentialStream)
{
    // Seeded from the text's bytes summed into 4 register bytes; each output byte is the top
    // byte of the next state of state * 134775813 + 1.
    TRandom random("abcde", 32, false);
    // The 5 text bytes are added into 4 register bytes by position modulo 4, so 'e' lands on byte
    // 0 together with 'a'.
    std::uint32_t state = ('a' + 'e') | ('b' << 8) | ('c' << 16) | ('d' << 24);
    std::uint8_t expected[3] = {};
    ScrambleBytes(state, expected, 3);
    const std::string out = Draw(random, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(expected), 3), out);
}

TEST(QSFSRngChain, KeystreamRestartsFromTheSeedText)
{
    TRandom_LFSR keystream(Seed, 2032, false);
    std::string data(10000, 'x');
    // Decoding on the same object right after encoding restores the data, so each ProcessBuffer
    // call starts the keystream again from the seed text.
    keystream.ProcessBuffer(data.data(), 10000, caEncode);
    EXPECT_NE(data, std::string(10000, 'x'));
    keystream.ProcessBuffer(data.data(), 10000, caDecode);
    EXPECT_EQ(data, std::string(10000, 'x'));
    // caCalculate consumes the stream without touching the data.
    keystream.ProcessBuffer(data.data(), 10000, caCalculate);
    EXPECT_EQ(data, std::string(10000, 'x'));
}

TEST(QSFSRngOS, OperatingSystemSourceFillsBuffers)
{
    std::string a(32, '\0'), b(32, '\0');
    // Two 32-byte reads are expected to differ. A null buffer with length 0 must not throw.
    OSRandomBytes(a.data(), 32);
    OSRandomBytes(b.data(), 32);
    EXPECT_NE(a, b);
    EXPECT_NO_THROW(OSRandomBytes(nullptr, 0));
}
