/*
 * Tests obCompressBuffer and obDecompressBuffer in every mode, together with the PPMd block coder
 * beneath the block modes. Fixed-seed helpers make text, random and sample data, and Compress and
 * Decompress wrap the API and check the sizes it reports. In these tests clFastest gives one zlib
 * stream, while clDefault and clMax give a run of blocks, each behind a little-endian 32-bit
 * length word and starting with a header word that the block decoder reads. The tests pin output
 * bytes, check round trips, empty, nil, unknown and damaged input, model restarts, concurrent
 * calls and the reading of blocks from the earlier coder.
 */
#include "db/storage/QTblCompress.h"

#include "db/storage/QTblCompressPPMd.h"
#include "platform/rtl/Exceptions.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace quill;

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes RandomBytes(std::size_t size, unsigned seed)
{
    // mt19937 with a fixed seed yields the same sequence on every platform, and each value is cut
    // to its low byte.
    std::mt19937 gen(seed);
    TBytes out(size);
    for (auto& b : out)
        b = static_cast<std::uint8_t>(gen());
    return out;
}

// Curve file lines as the station stores them: time, value, separators.
TBytes CurveText(std::size_t size)
{
    TBytes out;
    out.reserve(size + 64);
    for (int i = 0; out.size() < size; ++i) {
        // Time rises in small steps and lines are printed with fixed decimals; the sine and
        // exponential make the text repetitive, but its exact digits rest on the maths library.
        const double t = i * 0.000390625;
        const double v = 1000.0 * std::sin(t * 7.0) * std::exp(-t) + (i % 7) * 0.01;
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%.6f;%.5f;\r\n", t, v);
        out.insert(out.end(), line, line + n);
    }
    // The last line is cut off so the result is exactly size bytes.
    out.resize(size);
    return out;
}

// Text built from integers only, so that its bytes never depend on the maths library.
TBytes GoldenText()
{
    TBytes out;
    std::uint32_t x = 12345;
    for (int i = 0; out.size() < 300000; ++i) {
        x = x * 1103515245u + 12345u;
        char line[64];
        // Names wrap every 10000 lines and the value uses the generator's high bits, so every byte
        // depends only on integer arithmetic.
        const int n = std::snprintf(line, sizeof line, "Schuss_%04d;%u;%u\r\n", i % 10000, (x >> 16) % 5000,
            static_cast<unsigned>(i * 37 % 1000));
        out.insert(out.end(), line, line + n);
    }
    out.resize(300000);
    return out;
}

// Scope samples as 16-bit words: a slow triangle with a little noise, from integers only.
TBytes Samples16(std::size_t count)
{
    TBytes out;
    out.reserve(2 * count);
    std::uint32_t x = 4711;
    for (std::size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        // The phase runs 0 to 3999, and wave rises to 1500 at phase 2000 and falls back; phase
        // 1000 gives 750.
        const auto phase = static_cast<std::int32_t>(i % 4000);
        const std::int32_t wave = (phase < 2000 ? phase : 4000 - phase) * 3 / 4;
        // With noise of 0 to 7 added to 500, the values stay within 500 to 2007 and are stored
        // little-endian.
        const auto value = static_cast<std::uint16_t>(500 + wave + static_cast<std::int32_t>((x >> 16) % 8));
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return out;
}

TBytes Text(const std::string& s)
{
    return TBytes(s.begin(), s.end());
}

TBytes Compress(const TBytes& in, std::uint8_t mode)
{
    // An empty vector may give a null data(), and a null input raises, so empty input points at
    // this byte with size 0.
    static const std::uint8_t dummy = 0;
    TBytes out;
    // outSize starts at -1 so the check below proves the call set it.
    std::int32_t outSize = -1;
    const bool ok = obCompressBuffer(
        in.empty() ? &dummy : in.data(), static_cast<std::int32_t>(in.size()), out, outSize, mode);
    EXPECT_TRUE(ok) << "mode " << int(mode) << ", " << in.size() << " bytes";
    EXPECT_EQ(outSize, static_cast<std::int32_t>(out.size()));
    return out;
}

// Decompresses with the expected size; false result gives an empty optional-like flag.
bool Decompress(const TBytes& in, std::int32_t expected, std::uint8_t mode, TBytes& out)
{
    std::int32_t size = expected;
    // size passes in the expected length and comes back as the length actually produced.
    const bool ok = obDecompressBuffer(in.data(), static_cast<std::int32_t>(in.size()), out, size, mode);
    if (ok) {
        EXPECT_EQ(size, static_cast<std::int32_t>(out.size()));
    }
    // True only if decoding succeeded and produced exactly the expected number of bytes.
    return ok && size == expected;
}

std::int32_t Int32At(const TBytes& b, std::size_t at)
{
    // Little-endian read; the top byte is widened to unsigned before the 24-bit shift so it cannot
    // shift into the sign of an int.
    return static_cast<std::int32_t>(
        b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

void SetInt32At(TBytes& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Offsets of the blocks' length words in a mode 2/3 stream.
std::vector<std::size_t> BlockOffsets(const TBytes& stream)
{
    std::vector<std::size_t> offsets;
    // Each block takes 4 bytes plus its length word, so a length of 100 at offset 0 puts the next
    // word at 104; the walk assumes a well-formed stream.
    for (std::size_t at = 0; at < stream.size(); at += 4 + static_cast<std::size_t>(Int32At(stream, at)))
        offsets.push_back(at);
    return offsets;
}

} // namespace

TEST(QTblCompress, RoundTripsEveryModeAndInputKind)
{
    const struct {
        const char* Name;
        TBytes Data;
    } inputs[] = {
        {"one byte", Text("x")},
        {"tiny", Text("Pa_Zuendungen")},
        {"text", CurveText(200000)},
        {"random", RandomBytes(100000, 7)},
        {"one symbol", TBytes(300000, 0x41)},
        {"all bytes",
            [] {
                // Multiplying by r + 1 modulo 256 varies the byte order from round to round, so
                // every byte value appears in changing contexts.
                TBytes b;
                for (int r = 0; r < 40; ++r)
                    for (int i = 0; i < 256; ++i)
                        b.push_back(static_cast<std::uint8_t>(i * (r + 1)));
                return b;
            }()},
    };
    for (const auto& input : inputs)
        for (std::uint8_t mode : {clFastest, clDefault, clMax}) {
            SCOPED_TRACE(std::string(input.Name) + ", mode " + std::to_string(mode));
            const TBytes packed = Compress(input.Data, mode);
            TBytes plain;
            ASSERT_TRUE(Decompress(packed, static_cast<std::int32_t>(input.Data.size()), mode, plain));
            EXPECT_EQ(plain, input.Data);
            const std::string name = input.Name;
            // Only the compressible inputs must shrink to under half; random bytes cannot.
            if (name == "text" || name == "one symbol") {
                EXPECT_LT(packed.size(), input.Data.size() / 2);
            }
        }
}

TEST(QTblCompress, RoundTripsFiveMegabytes)
{
    // Five mebibytes is far larger than the other inputs and runs through all three modes.
    const TBytes data = CurveText(5 * 1024 * 1024);
    for (std::uint8_t mode : {clFastest, clDefault, clMax}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const TBytes packed = Compress(data, mode);
        TBytes plain;
        ASSERT_TRUE(Decompress(packed, static_cast<std::int32_t>(data.size()), mode, plain));
        EXPECT_TRUE(plain == data);
    }
}

// Stored BLOBs must stay readable: the coder's output is pinned.
TEST(QTblCompress, BlockFormatIsStable)
{
    const TBytes tiny = Compress(Text("abracadabra abracadabra"), clDefault);
    EXPECT_EQ(tiny,
        (TBytes {0x13, 0x00, 0x00, 0x00, 0x34, 0x61, 0x00, 0x00, 0xB4, 0x1C, 0x9A, 0xFB, 0x0E, 0x53, 0x81,
            0x46, 0xD0, 0x94, 0x4F, 0x52, 0x6E, 0x52, 0x00}));
    const TBytes text = GoldenText();
    const struct {
        std::uint8_t Mode;
        std::size_t Size;
        uLong Crc;
    } cases[] = {{clDefault, 63143, 0x7555484f}, {clMax, 67754, 0xf54bd947}};
    for (const auto& c : cases) {
        const TBytes packed = Compress(text, c.Mode);
        EXPECT_EQ(packed.size(), c.Size) << "mode " << int(c.Mode);
        EXPECT_EQ(crc32(0, packed.data(), static_cast<uInt>(packed.size())), c.Crc) << "mode " << int(c.Mode);
    }
}

TEST(QTblCompress, ModeNoneCopiesAndNeverDecompresses)
{
    const TBytes data = Text("Zuendstrom");
    // clNone returns an exact copy, while decompressing with clNone always returns false.
    const TBytes copy = Compress(data, clNone);
    EXPECT_EQ(copy, data);
    TBytes out;
    std::int32_t size = static_cast<std::int32_t>(data.size());
    EXPECT_FALSE(obDecompressBuffer(data.data(), size, out, size, clNone));
}

TEST(QTblCompress, EmptyInput)
{
    const std::uint8_t byte = 0;
    TBytes out;
    std::int32_t size = -1;
    // clFastest still writes a small zlib stream for empty input, whereas the block modes refuse
    // it and report size 0.
    ASSERT_TRUE(obCompressBuffer(&byte, 0, out, size, clFastest));
    EXPECT_GT(size, 0);
    EXPECT_LE(size, 16);
    for (std::uint8_t mode : {clDefault, clMax}) {
        size = -1;
        EXPECT_FALSE(obCompressBuffer(&byte, 0, out, size, mode));
        EXPECT_EQ(size, 0);
    }
    // An expected size of 0 returns false without touching the input.
    size = 0;
    EXPECT_FALSE(obDecompressBuffer(nullptr, 100, out, size, clDefault));
    EXPECT_EQ(size, 0);
}

TEST(QTblCompress, NilInputRaisesAndUnknownModesFail)
{
    TBytes out {1, 2, 3};
    std::int32_t size = 5;
    try {
        // A null input with a positive size raises instead of returning false.
        obCompressBuffer(nullptr, 3, out, size, clFastest);
        FAIL() << "no exception";
    } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "obCompressBuffer - inBuf = nil");
    }
    const TBytes data = Text("abc");
    size = 5;
    // Mode 4 is unknown: the call fails, size is set to 0, and the output vector is left as it
    // was.
    EXPECT_FALSE(obCompressBuffer(data.data(), 3, out, size, 4));
    EXPECT_EQ(size, 0);
    EXPECT_EQ(out, (TBytes {1, 2, 3}));
    size = 3;
    EXPECT_FALSE(obDecompressBuffer(data.data(), 3, out, size, 4));
    EXPECT_FALSE(obDecompressBuffer(data.data(), 3, out, size, 255));
}

TEST(QTblCompress, FastestIsOneZlibStreamAtLevelOne)
{
    const TBytes data = CurveText(50000);
    const TBytes packed = Compress(data, clFastest);
    uLongf refSize = compressBound(static_cast<uLong>(data.size()));
    TBytes ref(refSize);
    // The reference is zlib's compress2 at level 1, and the packed bytes must match it exactly.
    ASSERT_EQ(compress2(ref.data(), &refSize, data.data(), static_cast<uLong>(data.size()), 1), Z_OK);
    ref.resize(refSize);
    EXPECT_EQ(packed, ref);
    // These are the two zlib header bytes that compress2 writes at level 1.
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x01);

    // Inflating grows past an expected size that is too small.
    TBytes plain;
    std::int32_t size = 10;
    ASSERT_TRUE(
        obDecompressBuffer(packed.data(), static_cast<std::int32_t>(packed.size()), plain, size, clFastest));
    EXPECT_EQ(size, static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(plain, data);
}

TEST(QTblCompress, BlocksFollowTheInputChunks)
{
    // Input of exactly PPMdBlockSizeDefault bytes gives one block at offset 0, whose length word
    // covers the rest of the stream.
    const TBytes exact = CurveText(PPMdBlockSizeDefault);
    const TBytes packed = Compress(exact, clDefault);
    ASSERT_EQ(BlockOffsets(packed), (std::vector<std::size_t> {0}));
    EXPECT_EQ(Int32At(packed, 0), static_cast<std::int32_t>(packed.size()) - 4);
    EXPECT_EQ(Int32At(packed, 4), 0x6134);

    TBytes longer = exact;
    // One extra byte starts a second block and leaves the first unchanged, so each chunk of the
    // input is coded with its own model.
    longer.push_back('Z');
    const TBytes packed2 = Compress(longer, clDefault);
    const auto offsets = BlockOffsets(packed2);
    ASSERT_EQ(offsets.size(), 2u);
    EXPECT_EQ(offsets[1], packed.size()); // the first block is the same as before
    EXPECT_TRUE(std::equal(packed.begin(), packed.end(), packed2.begin()));
    std::uint8_t last = 0;
    const std::int32_t blockSize = Int32At(packed2, offsets[1]);
    // The second block decodes on its own to exactly the one extra byte.
    EXPECT_EQ(PPMdDecodeBlock(packed2.data() + offsets[1] + 4, blockSize, &last, 1), 1);
    EXPECT_EQ(last, 'Z');
    TBytes plain;
    ASSERT_TRUE(Decompress(packed2, static_cast<std::int32_t>(longer.size()), clDefault, plain));
    EXPECT_TRUE(plain == longer);

    const TBytes packedMax = Compress(Text("abcabcabc"), clMax);
    EXPECT_EQ(Int32At(packedMax, 4), 0x631F);
}

TEST(QTblCompress, EachBlockDecodesWithItsOwnHeader)
{
    // Data written with mode 3 decodes whatever mode the caller now names, and a stream of
    // blocks decodes to the concatenation of their bytes.
    const TBytes first = CurveText(30000);
    const TBytes second = RandomBytes(3000, 11);
    TBytes stream = Compress(first, clMax);
    const TBytes tail = Compress(second, clDefault);
    stream.insert(stream.end(), tail.begin(), tail.end());
    TBytes expected = first;
    expected.insert(expected.end(), second.begin(), second.end());
    TBytes plain;
    ASSERT_TRUE(Decompress(stream, static_cast<std::int32_t>(expected.size()), clDefault, plain));
    EXPECT_EQ(plain, expected);

    // A block of another variant contributes nothing; the others still decode.
    SetInt32At(stream, 4, 0x7134);
    std::int32_t size = static_cast<std::int32_t>(expected.size());
    ASSERT_TRUE(
        obDecompressBuffer(stream.data(), static_cast<std::int32_t>(stream.size()), plain, size, clMax));
    EXPECT_EQ(plain, second);
    // Alone, such a block gives nothing and so false.
    TBytes single = Compress(first, clDefault);
    // When the only block has a changed header nothing is produced, so the call fails.
    SetInt32At(single, 4, 0x16134);
    size = static_cast<std::int32_t>(first.size());
    EXPECT_FALSE(
        obDecompressBuffer(single.data(), static_cast<std::int32_t>(single.size()), plain, size, clDefault));
}

TEST(QTblCompress, DamagedStreamsFailWithoutHarm)
{
    const TBytes data = CurveText(60000);
    const auto expected = static_cast<std::int32_t>(data.size());
    for (std::uint8_t mode : {clFastest, clDefault, clMax}) {
        const TBytes good = Compress(data, mode);
        const struct {
            const char* Name;
            std::function<void(TBytes&, std::int32_t&)> Damage;
        } kinds[] = {
            {"cut to length word", [](TBytes& b, std::int32_t&) { b.resize(2); }},
            {"cut after header", [](TBytes& b, std::int32_t&) { b.resize(9); }},
            {"cut in the middle", [](TBytes& b, std::int32_t&) { b.resize(b.size() / 2); }},
            {"last byte missing", [](TBytes& b, std::int32_t&) { b.pop_back(); }},
            {"expected size too small", [](TBytes&, std::int32_t& e) { e -= 100; }},
            {"length word too large", [](TBytes& b, std::int32_t&) { SetInt32At(b, 0, Int32At(b, 0) + 1); }},
            {"length word negative", [](TBytes& b, std::int32_t&) { SetInt32At(b, 0, 0x80000000u); }},
            {"length word too small", [](TBytes& b, std::int32_t&) { SetInt32At(b, 0, 3); }},
            {"trailing length word",
                [](TBytes& b, std::int32_t&) {
                    b.insert(b.end(), {8, 0, 0, 0});
                }},
        };
        for (const auto& kind : kinds) {
            if (mode == clFastest && std::string(kind.Name).find("length word") != std::string::npos)
                continue; // mode 1 has no length words
            SCOPED_TRACE(std::string(kind.Name) + ", mode " + std::to_string(mode));
            TBytes damaged = good;
            std::int32_t size = expected;
            kind.Damage(damaged, size);
            TBytes out;
            const bool ok = obDecompressBuffer(
                damaged.data(), static_cast<std::int32_t>(damaged.size()), out, size, mode);
            // zlib output grows past a smaller expected size, so for clFastest that case counts as
            // success.
            if (mode == clFastest && std::string(kind.Name) == "expected size too small") {
                EXPECT_TRUE(ok); // zlib output grows past the expected size
                continue;
            }
            EXPECT_FALSE(ok);
        }
        // Flipped bits anywhere never crash nor write past the buffer; where decoding still
        // succeeds, the caller's size and check-text comparisons decide.
        std::mt19937 gen(mode);
        for (int i = 0; i < 40; ++i) {
            TBytes damaged = good;
            // The first 8 bytes are skipped so the damage lands past the leading length and header
            // words.
            const std::size_t at = 8 + gen() % (damaged.size() - 8);
            damaged[at] ^= static_cast<std::uint8_t>(1u << (gen() % 8));
            std::int32_t size = expected;
            TBytes out;
            obDecompressBuffer(damaged.data(), static_cast<std::int32_t>(damaged.size()), out, size, mode);
            EXPECT_LE(out.size(), mode == clFastest ? out.size() : data.size());
        }
    }
}

TEST(QTblCompress, BlockDecoderRaisesOnDamage)
{
    const TBytes data = CurveText(20000);
    TBytes block;
    // Order 5 and 20 MB are the parameters the earlier pins list for clDefault; n is the coded
    // length, and the vector may be larger.
    const std::int32_t n
        = PPMdEncodeBlock(data.data(), static_cast<std::int32_t>(data.size()), 5, 20, block, 0);
    ASSERT_LE(n, static_cast<std::int32_t>(block.size()));
    TBytes out(data.size());
    ASSERT_EQ(PPMdDecodeBlock(block.data(), n, out.data(), static_cast<std::int32_t>(out.size())),
        static_cast<std::int32_t>(data.size()));
    EXPECT_EQ(out, data);
    // Too little room, and too little input.
    EXPECT_THROW(PPMdDecodeBlock(block.data(), n, out.data(), 1000), EPPMdError);
    // Dropping the last 5 bytes, or keeping only 6, leaves too little input to finish decoding.
    EXPECT_THROW(
        PPMdDecodeBlock(block.data(), n - 5, out.data(), static_cast<std::int32_t>(out.size())), EPPMdError);
    EXPECT_THROW(
        PPMdDecodeBlock(block.data(), 6, out.data(), static_cast<std::int32_t>(out.size())), EPPMdError);
    // Nonsense after the header word is caught by the decoder's range checks or its bounds.
    TBytes noise = RandomBytes(4000, 3);
    // PPMdHeaderWord(5, 1) writes a header the decoder accepts, so the random bytes after it reach
    // the model itself.
    SetInt32At(noise, 0, PPMdHeaderWord(5, 1));
    EXPECT_THROW(
        PPMdDecodeBlock(noise.data(), static_cast<std::int32_t>(noise.size()), out.data(), 2000), EPPMdError);
}

TEST(QTblCompress, ModelRestartsWhenItsMemoryIsUsedUp)
{
    // A 1 MB model at order 16 runs out of memory many times over this input; encoder and
    // decoder must restart at the same symbols.
    TBytes data = RandomBytes(150000, 9);
    const TBytes text = CurveText(150000);
    data.insert(data.end(), text.begin(), text.end());
    TBytes block;
    // Random data followed by text at order 16 in 1 MB fills the model repeatedly; a restart out
    // of step would corrupt the round trip.
    const std::int32_t n
        = PPMdEncodeBlock(data.data(), static_cast<std::int32_t>(data.size()), 16, 1, block, 0);
    // This pins the header word written for order 16 and 1 MB.
    EXPECT_EQ(block[0] | (block[1] << 8), 0x600F);
    TBytes out(data.size());
    ASSERT_EQ(PPMdDecodeBlock(block.data(), n, out.data(), static_cast<std::int32_t>(out.size())),
        static_cast<std::int32_t>(data.size()));
    EXPECT_TRUE(out == data);
}

TEST(QTblCompress, ConcurrentCallsKeepTheirOwnModels)
{
    const TBytes a = CurveText(40000);
    const TBytes b = RandomBytes(20000, 5);
    const TBytes refA = Compress(a, clDefault);
    const TBytes refB = Compress(b, clMax);
    bool okA = true;
    bool okB = true;
    // Each thread compresses and then decompresses three times and must match the single-threaded
    // results; each thread writes only its own flag.
    auto run = [](const TBytes& data, const TBytes& ref, std::uint8_t mode, bool& ok) {
        for (int i = 0; i < 3; ++i) {
            TBytes out;
            std::int32_t size = 0;
            // Short-circuiting stops a thread's checks after its first failure.
            ok = ok && obCompressBuffer(data.data(), static_cast<std::int32_t>(data.size()), out, size, mode)
                && out == ref;
            size = static_cast<std::int32_t>(data.size());
            ok = ok && obDecompressBuffer(ref.data(), static_cast<std::int32_t>(ref.size()), out, size, mode)
                && out == data;
        }
    };
    std::thread t1(run, std::cref(a), std::cref(refA), clDefault, std::ref(okA));
    std::thread t2(run, std::cref(b), std::cref(refB), clMax, std::ref(okB));
    t1.join();
    t2.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

// One block of the earlier coder, which kept only the low 10 bits of the escape estimates of
// masked contexts, behind its length word.
TBytes EarlierBlock(const TBytes& data, int order, int memoryMB)
{
    // Four bytes are reserved so the encoder writes after them; the length word is filled in
    // afterwards, giving the same framing as a one-block stream.
    TBytes out(4);
    const std::int32_t n
        = PPMdEncodeBlock(data.data(), static_cast<std::int32_t>(data.size()), order, memoryMB, out, 4, true);
    // Trims the vector to the header plus the n coded bytes.
    out.resize(4 + static_cast<std::size_t>(n));
    SetInt32At(out, 0, static_cast<std::uint32_t>(n));
    return out;
}

// Escape estimates of masked contexts keep their full width; on these inputs they pass 10 bits,
// so the blocks coded now differ from the earlier coder's. Those still read, and a damaged block
// is refused either way.
TEST(QTblCompress, EscapeEstimatesKeepTheirFullWidth)
{
    // The earlier coder's streams of this text, as it was pinned to them.
    const TBytes text = GoldenText();
    const struct {
        std::uint8_t Mode;
        int Order, MemoryMB;
        std::size_t Size;
        uLong Crc;
    } earlierPins[] = {{clDefault, 5, 20, 63158, 0x733ab0a9}, {clMax, 16, 50, 67772, 0xc68ae715}};
    const TBytes samples = Samples16(20000);
    const struct {
        const char* Name;
        const TBytes& Data;
    } inputs[] = {{"text", text}, {"16-bit samples", samples}};
    for (const auto& pin : earlierPins)
        for (const auto& input : inputs) {
            SCOPED_TRACE(std::string(input.Name) + ", mode " + std::to_string(pin.Mode));
            const auto size = static_cast<std::int32_t>(input.Data.size());
            const TBytes earlier = EarlierBlock(input.Data, pin.Order, pin.MemoryMB);
            // Only the text has pinned earlier streams; for the samples, the earlier block need
            // only differ and still decode.
            if (&input.Data == &text) {
                EXPECT_EQ(earlier.size(), pin.Size);
                EXPECT_EQ(crc32(0, earlier.data(), static_cast<uInt>(earlier.size())), pin.Crc);
            }
            const TBytes packed = Compress(input.Data, pin.Mode);
            // The two coders must differ on these inputs, or the test would not separate them.
            ASSERT_NE(packed, earlier);
            for (const TBytes* stream : {&packed, &earlier}) {
                TBytes plain;
                ASSERT_TRUE(Decompress(*stream, size, pin.Mode, plain));
                EXPECT_TRUE(plain == input.Data);
                TBytes cut = *stream;
                // Dropping the last byte must make decoding fail.
                cut.pop_back();
                EXPECT_FALSE(Decompress(cut, size, pin.Mode, plain));
                // Cutting to three quarters and rewriting the length word to match keeps the
                // framing consistent but the data short; a 63158-byte stream becomes 47368 bytes
                // with a length word of 47364.
                cut.resize(stream->size() * 3 / 4);
                SetInt32At(cut, 0, static_cast<std::uint32_t>(cut.size() - 4));
                EXPECT_FALSE(Decompress(cut, size, pin.Mode, plain));
            }
        }
}
