/*
 * Implements the engine's checksums (CRC-16, and CRC-32 with a carry-less-multiply path for long
 * runs), its hash classes (MD4, RipeMD256, XOR32, CRC32), a keyed MAC step, a block-cipher base
 * with its chaining modes, and Rijndael on top of that base. Hashes and ciphers are protections
 * joined through NextProtection: CodeBlock passes a buffer down that chain, and hashes call
 * ChainHook at start and at finish so that a following TMAC can key or seal the digest. A hash is
 * used as HashStart, any number of HashUpdate calls, then HashFinish. A cipher must be keyed
 * through Init or InitKey, which hashes the key text with RipeMD256, before it enciphers.
 * ProcessBlocks then applies the chain mode around the EncryptBlock and DecryptBlock overrides,
 * with feedback kept between calls.
 */
#include "db/storage/QTblCipher.h"

#include "db/storage/QTblByteOrder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string.h>
#include <zlib.h>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// Set only for x86-64 builds with GCC or Clang; whether the running CPU has the instructions is
// still checked at run time by FoldedCrc32.
#define QTBL_CRC32_CLMUL 1
#endif

namespace quill {

// The byte loads and the folded CRC read buffers straight into registers, which gives the right
// word order only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
    "digests and checksums are kept as little-endian words in memory");

namespace {

// Overwrites memory that held key material or digests so that it does not stay behind.
void WipeMemory(void* data, std::size_t size)
{
    // Null or empty ranges are skipped, so callers may pass the digest of a class whose size is
    // zero.
    if (data != nullptr && size > 0)
        explicit_bzero(data, size);
}

// Fills memory with a byte value in a way the compiler keeps.
void FillMemory(void* data, std::size_t size, std::uint8_t value)
{
    // Stores through a volatile pointer count as observable, so this loop stays even when the
    // memory is never read again.
    auto* p = static_cast<volatile std::uint8_t*>(data);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = value;
}

// Rijndael's state and key words are big-endian, unlike the little-endian words that the engine
// stores.
std::uint32_t LoadBE32(const std::uint8_t* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16)
        | (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

void StoreBE32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// ---------------------------------------------------------------------------------------------
// CRC tables

template<typename T> constexpr std::array<T, 256> MakeReflectedCrcTable(T polynomial)
{
    std::array<T, 256> table {};
    // Each entry is the register after byte i has been shifted out low bit first, one bit at a
    // time. Whenever the bit leaving the register is 1, the polynomial is XORed in after the
    // shift. Entry 0 stays 0.
    for (unsigned i = 0; i < 256; ++i) {
        T c = static_cast<T>(i);
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? static_cast<T>((c >> 1) ^ polynomial) : static_cast<T>(c >> 1);
        table[i] = c;
    }
    return table;
}

// Built at compile time, so no table setup runs at start-up.
constexpr auto Crc16Table = MakeReflectedCrcTable<std::uint16_t>(0xA001);

} // namespace

// The register is neither inverted on entry nor on exit, so the caller chooses the start value and
// any final step. A null pointer or a length of zero or less returns crc unchanged.
std::uint16_t UpdateCrc16(std::uint16_t crc, const void* data, std::int32_t length)
{
    if (data == nullptr)
        return crc;
    const auto* p = static_cast<const std::uint8_t*>(data);
    for (std::int32_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ Crc16Table[(crc ^ p[i]) & 0xFF]);
    return crc;
}

namespace {

#ifdef QTBL_CRC32_CLMUL
#define QTBL_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// An unaligned load, because callers' buffers have no alignment.
QTBL_CLMUL_TARGET inline __m128i LoadBlock(const std::uint8_t* at) noexcept
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x folded 128 bits (or 512, by the constants k) forward onto next.
QTBL_CLMUL_TARGET inline __m128i Fold(__m128i x, __m128i k, __m128i next) noexcept
{
    // Selector 0x11 multiplies the high 64-bit halves of x and k and 0x00 the low halves. The two
    // products XORed together move x forward by the distance k stands for, and the next block is
    // then added.
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// The register over whole 16-byte blocks (at least four of them), folded with carry-less
// multiplication: four lanes of 128 bits run 64 bytes at a time, are folded into one, which
// takes the remaining blocks, and that is reduced to the 32-bit register (Barrett). The
// constants are the bit-reflected folding distances of the polynomial, then the polynomial
// and its Barrett quotient.
QTBL_CLMUL_TARGET std::uint32_t Crc32Folded(std::uint32_t crc, const std::uint8_t* p, std::size_t length) noexcept
{
    alignas(16) static constexpr std::uint64_t lanes[2] = {0x0154442BD4, 0x01C6E41596};
    alignas(16) static constexpr std::uint64_t single[2] = {0x01751997D0, 0x00CCAA009E};
    alignas(16) static constexpr std::uint64_t last[2] = {0x0163CD6124, 0};
    alignas(16) static constexpr std::uint64_t barrett[2] = {0x01DB710641, 0x01F7011641};
    // The register goes into the low 32 bits of the first block, because a reflected CRC adds it
    // to the first four data bytes.
    __m128i x1 = _mm_xor_si128(LoadBlock(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = LoadBlock(p + 16);
    __m128i x3 = LoadBlock(p + 32);
    __m128i x4 = LoadBlock(p + 48);
    // The caller must pass at least 64 bytes in a multiple of 16. The first four blocks are loaded
    // without a check.
    p += 64;
    length -= 64;
    __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
    for (; length >= 64; length -= 64, p += 64) {
        x1 = Fold(x1, k, LoadBlock(p));
        x2 = Fold(x2, k, LoadBlock(p + 16));
        x3 = Fold(x3, k, LoadBlock(p + 32));
        x4 = Fold(x4, k, LoadBlock(p + 48));
    }
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(single));
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    // Blocks left over after the 64-byte loop, at most three of them, are folded into the single
    // lane one at a time.
    for (; length >= 16; length -= 16, p += 16)
        x1 = Fold(x1, k, LoadBlock(p));
    // 128 bits to 64, then to the 32-bit register.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x2 = _mm_clmulepi64_si128(x1, k, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(last));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), x2);
    k = _mm_load_si128(reinterpret_cast<const __m128i*>(barrett));
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10);
    x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, low32), k, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // After the Barrett step the 32-bit result sits in lane 1 of the register.
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// Checked once during static initialisation. UpdateCrc32 reads only this flag afterwards.
const bool FoldedCrc32 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0 && __builtin_cpu_supports("sse4.1") != 0;
}();
#endif

// zlib's CRC-32 is the same polynomial with the register inverted on entry and exit.
std::uint32_t Crc32Bytes(std::uint32_t crc, const std::uint8_t* p, std::size_t length)
{
    // zlib takes and returns the finished value, not the register, so the register is inverted
    // around the call. Example: a register of 0xFFFFFFFF goes in as 0, zlib's start value, and
    // zlib's result is inverted back into a register.
    return ~static_cast<std::uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, p, length));
}

} // namespace

// Gives the same result as UpdateCrc32 by table alone, with the same guards for null data and
// lengths of zero or less.
std::uint32_t UpdateCrc32Portable(std::uint32_t crc, const void* data, std::int32_t length)
{
    if (data == nullptr || length <= 0)
        return crc;
    return Crc32Bytes(crc, static_cast<const std::uint8_t*>(data), static_cast<std::size_t>(length));
}

std::uint32_t UpdateCrc32(std::uint32_t crc, const void* data, std::int32_t length)
{
    if (data == nullptr || length <= 0)
        return crc;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Example: 100 bytes on a CPU with the instructions give 96 folded bytes and a 4-byte table
    // tail. Under 64 bytes, or without the instructions, the table path takes the whole range.
    auto rest = static_cast<std::size_t>(length);
#ifdef QTBL_CRC32_CLMUL
    // A BLOB value's check runs over the whole value: whole blocks folded, the tail by table.
    if (FoldedCrc32 && rest >= 64) {
        // Clearing the low four bits rounds down to whole 16-byte blocks, the only input
        // Crc32Folded accepts.
        const std::size_t blocks = rest & ~std::size_t {15};
        crc = Crc32Folded(crc, p, blocks);
        p += blocks;
        rest -= blocks;
    }
#endif
    return rest == 0 ? crc : Crc32Bytes(crc, p, rest);
}

// ---------------------------------------------------------------------------------------------
// THash

namespace {

// Each class's info record keeps a pointer to this factory, so Create builds the right derived
// type behind a THashRef.
template<typename T> THashRef CreateHash(TProtectionRef next)
{
    return std::make_shared<T>(std::move(next));
}

} // namespace

THashClass THash::Class()
{
    // The base class has a digest size of 0, so its Digest() is never read here.
    static const THashClassInfo info {"THash", 0, &CreateHash<THash>};
    return &info;
}

void THash::HashStart()
{
    // The base hash has no state of its own. Starting only tells the next protection.
    ChainHook(false);
}

void THash::HashUpdate(const void*, std::int32_t) { }

void THash::HashFinish()
{
    ChainHook(true);
}

// A TMAC next in the chain keys the fresh state on start and seals the digest on finish. Any other
// next protection is only called on finish, when it scrambles the digest in place.
void THash::ChainHook(bool finish)
{
    const TProtectionRef& next = NextProtection();
    if (!next)
        return;
    if (auto* mac = dynamic_cast<TMAC*>(next.get())) {
        if (finish)
            mac->SealDigest(*this);
        else
            mac->KeyHashState(*this);
    } else if (finish) {
        next->ProcessBuffer(Digest(), DigestSize(), caScramble);
    }
}

void THash::ClearDigest()
{
    // A negative size is clamped to 0, so the wipe is skipped.
    WipeMemory(Digest(), static_cast<std::size_t>(std::max(DigestSize(), 0)));
}

void THash::StartCoding(TCodeAction action)
{
    // The state is reset before a wipe scrambles the digest bytes with a time-based seed, so the
    // wipe starts from unpredictable content.
    HashStart();
    if (action == caWipe)
        ScrambleBytes(TimeSeed(), Digest(), DigestSize());
    TProtection::StartCoding(action);
}

void THash::FinishCoding(TCodeAction action)
{
    // The rest of the chain finishes first. Only a calculate pass ends with HashFinish; every
    // other action resets the state for the next pass.
    TProtection::FinishCoding(action);
    if (action == caCalculate)
        HashFinish();
    else
        HashStart();
}

void THash::CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action)
{
    // Outside decoding the rest of the chain works on the buffer first. Decoding runs this step
    // first and the chain after (see below), so the layers come off in reverse order.
    if (action != caDecode)
        ChainCodeBlock(buffer, size, action);
    if (HasAction(action)) {
        const std::int32_t digestSize = DigestSize();
        switch (action) {
        case caCalculate:
            HashUpdate(buffer, size);
            break;
        case caScramble:
        case caWipe:
            // Each digest-size piece is hashed and then overwritten with the digest. Example: a
            // 16-byte digest over 40 bytes gives pieces of 16, 16 and 8, and the last piece takes
            // only the first 8 digest bytes.
            for (std::int32_t pos = 0; digestSize > 0 && pos < size; pos += digestSize) {
                const std::int32_t piece = std::min(digestSize, size - pos);
                HashUpdate(buffer + pos, piece);
                HashFinish();
                std::memcpy(buffer + pos, Digest(), static_cast<std::size_t>(piece));
            }
            break;
        case caEncode:
        case caDecode: {
            // A keystream made by hashing the previous digest over and over. The buffer is only
            // XORed, so encoding and decoding are the same step and need the same starting digest.
            std::array<std::uint8_t, 64> previous {};
            for (std::int32_t pos = 0; digestSize > 0 && pos < size; pos += digestSize) {
                const std::int32_t piece = std::min(digestSize, size - pos);
                // The copy holds the whole digest, so it relies on digestSize being at most the 64
                // bytes of previous.
                std::memcpy(previous.data(), Digest(), static_cast<std::size_t>(digestSize));
                HashUpdate(previous.data(), digestSize);
                HashFinish();
                XorBytes(buffer + pos, Digest(), piece, buffer + pos);
            }
            WipeMemory(previous.data(), previous.size());
            break;
        }
        }
    }
    // Decoding hands the buffer to the chain only after this layer has been taken off.
    if (action == caDecode)
        ChainCodeBlock(buffer, size, action);
}

std::string THash::HashBuffer(THashClass hashClass, const void* buffer, std::int32_t size,
    TProtectionRef protection, std::int32_t format)
{
    // A one-off object of the given class, chained to protection, which may then key or seal the
    // digest through ChainHook.
    const THashRef hash = hashClass->Create(std::move(protection));
    hash->HashStart();
    hash->HashUpdate(buffer, size);
    hash->HashFinish();
    return ToFormatText(hash->Digest(), hash->DigestSize(), format);
}

std::string THash::HashText(
    THashClass hashClass, std::string_view text, TProtectionRef protection, std::int32_t format)
{
    return HashBuffer(
        hashClass, text.data(), static_cast<std::int32_t>(text.size()), std::move(protection), format);
}

// ---------------------------------------------------------------------------------------------
// THash_MD4

THashClass THash_MD4::Class()
{
    // MD4's digest is 16 bytes, the four state words.
    static const THashClassInfo info {"THash_MD4", 16, &CreateHash<THash_MD4>};
    return &info;
}

// State and buffered input may hold key-derived data, so both are overwritten when the object is
// destroyed.
THash_MD4::~THash_MD4()
{
    WipeMemory(FState.data(), sizeof(FState));
    WipeMemory(FBuffer.data(), FBuffer.size());
}

void THash_MD4::InitState()
{
    // The state is cleared first, so a derived class with more state words starts from zeros
    // before it sets its own.
    FState.fill(0);
    FState[0] = 0x67452301u;
    FState[1] = 0xEFCDAB89u;
    FState[2] = 0x98BADCFEu;
    FState[3] = 0x10325476u;
}

void THash_MD4::HashStart()
{
    // The buffer, state and byte count are reset before ChainHook, so a following TMAC acts on the
    // reset object.
    FBuffer.fill(0);
    InitState();
    FCount = 0;
    ChainHook(false);
}

void THash_MD4::HashUpdate(const void* data, std::int32_t size)
{
    if (data == nullptr || size <= 0)
        return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    auto remaining = static_cast<std::uint32_t>(size);
    // FCount counts bytes mod 2^32, so FCount % 64 is the number of bytes already waiting in
    // FBuffer.
    const std::uint32_t buffered = FCount % 64;
    FCount += remaining;
    // Example: 60 bytes waiting and 10 new ones give room for 4. Those 4 fill and compress the
    // buffer, and the last 6 are copied to its start, leaving FCount at 70.
    if (buffered > 0) {
        const std::uint32_t room = 64 - buffered;
        if (remaining < room) {
            std::memcpy(FBuffer.data() + buffered, p, remaining);
            return;
        }
        std::memcpy(FBuffer.data() + buffered, p, room);
        CompressBlock(FBuffer.data());
        p += room;
        remaining -= room;
    }
    // Whole 64-byte blocks are compressed straight from the caller's memory without going through
    // the buffer.
    for (; remaining >= 64; remaining -= 64, p += 64)
        CompressBlock(p);
    if (remaining > 0)
        std::memcpy(FBuffer.data(), p, remaining);
}

// Padding is a 0x80 byte, zeros up to byte 56, then the bit length in the last 8 bytes.
void THash_MD4::HashFinish()
{
    std::uint32_t used = FCount % 64;
    FBuffer[used++] = 0x80;
    // If the 0x80 byte leaves fewer than 8 bytes for the length, one more block is needed.
    // Example: 56 bytes waiting leave used = 57, so a zero-filled block is compressed and the
    // length goes into a fresh one; 55 bytes waiting fit in one block.
    if (used > 56) {
        std::fill(FBuffer.begin() + used, FBuffer.end(), std::uint8_t {0});
        CompressBlock(FBuffer.data());
        used = 0;
    }
    std::fill(FBuffer.begin() + used, FBuffer.begin() + 56, std::uint8_t {0});
    // The bit count: its low word, and a high word that stays 0.
    StoreLE32(FBuffer.data() + 56, FCount * 8u);
    StoreLE32(FBuffer.data() + 60, 0);
    // Compresses the final padded block.
    CompressBlock(FBuffer.data());
    // The padding block is cleared so that no input bytes stay behind.
    FBuffer.fill(0);
    ChainHook(true);
}

void THash_MD4::CompressBlock(const std::uint8_t* block)
{
    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);
    // Working copies of the state words, added back into the state once all the steps are done.
    std::uint32_t a = FState[0], b = FState[1], c = FState[2], d = FState[3];

    const auto f = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return (x1 & y) | (~x1 & z); };
    const auto g
        = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
    const auto h = [](std::uint32_t x1, std::uint32_t y, std::uint32_t z) { return x1 ^ y ^ z; };

    static constexpr int shift1[4] = {3, 7, 11, 19};
    static constexpr int shift2[4] = {3, 5, 9, 13};
    static constexpr int shift3[4] = {3, 9, 11, 15};
    static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};

    // Each step updates one register and turns the roles: a d c b.
    const auto step = [&](std::uint32_t fx, int k, int s, std::uint32_t add) {
        // The new value is the sum rotated left by s and becomes b; the other three registers move
        // down one place.
        const std::uint32_t t = std::rotl(a + fx + x[k] + add, s);
        a = d;
        d = c;
        c = b;
        b = t;
    };
    // Round 1 reads the sixteen words in order. Rounds 2 and 3 read them in the orders given by
    // order2 and order3, each with its own rotations and added constant.
    for (int i = 0; i < 16; ++i)
        step(f(b, c, d), i, shift1[i % 4], 0);
    for (int i = 0; i < 16; ++i)
        step(g(b, c, d), order2[i], shift2[i % 4], 0x5A827999u);
    for (int i = 0; i < 16; ++i)
        step(h(b, c, d), order3[i], shift3[i % 4], 0x6ED9EBA1u);

    // The block's result is added into the state rather than replacing it.
    FState[0] += a;
    FState[1] += b;
    FState[2] += c;
    FState[3] += d;
    // The message words came from input, so they are cleared from the stack.
    WipeMemory(x, sizeof(x));
}

// ---------------------------------------------------------------------------------------------
// THash_RipeMD256

THashClass THash_RipeMD256::Class()
{
    // The digest is 32 bytes, the eight state words.
    static const THashClassInfo info {"THash_RipeMD256", 32, &CreateHash<THash_RipeMD256>};
    return &info;
}

void THash_RipeMD256::InitState()
{
    // The first four words start as MD4's.
    THash_MD4::InitState();
    // Words 4 to 7 are the starting state of the right line.
    FState[4] = 0x76543210u;
    FState[5] = 0xFEDCBA98u;
    FState[6] = 0x89ABCDEFu;
    FState[7] = 0x01234567u;
}

void THash_RipeMD256::CompressBlock(const std::uint8_t* block)
{
    // For each of the 64 steps of each line, the tables give the message word to read and the left
    // rotation. addLeft and addRight give one constant per 16-step round.
    static constexpr std::uint8_t orderLeft[64] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 7, 4,
        13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8, 3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
        1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2};
    static constexpr std::uint8_t orderRight[64] = {5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12, 6,
        11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2, 15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4,
        13, 8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14};
    static constexpr std::uint8_t shiftLeft[64] = {11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8, 7,
        6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12, 11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12,
        7, 5, 11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12};
    static constexpr std::uint8_t shiftRight[64] = {8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6, 9,
        13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11, 9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13,
        7, 5, 15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8};
    static constexpr std::uint32_t addLeft[4] = {0x00000000u, 0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu};
    static constexpr std::uint32_t addRight[4] = {0x50A28BE6u, 0x5C4DD124u, 0x6D703EF3u, 0x00000000u};

    std::uint32_t x[16];
    for (int i = 0; i < 16; ++i)
        x[i] = LoadLE32(block + 4 * i);

    // The four round functions; the right line takes them in reverse order.
    const auto fn = [](int round, std::uint32_t b, std::uint32_t c, std::uint32_t d) -> std::uint32_t {
        switch (round) {
        case 0:
            return b ^ c ^ d;
        case 1:
            return (b & c) | (~b & d);
        case 2:
            return (b | ~c) ^ d;
        default:
            return (b & d) | (c & ~d);
        }
    };

    // Two lines of four registers each run side by side over the same block. The left line starts
    // from words 0 to 3 and the right line from words 4 to 7.
    std::uint32_t al = FState[0], bl = FState[1], cl = FState[2], dl = FState[3];
    std::uint32_t ar = FState[4], br = FState[5], cr = FState[6], dr = FState[7];
    for (int round = 0; round < 4; ++round) {
        for (int j = 0; j < 16; ++j) {
            const int i = round * 16 + j;
            std::uint32_t t
                = std::rotl(al + fn(round, bl, cl, dl) + x[orderLeft[i]] + addLeft[round], shiftLeft[i]);
            // The same role turn as in MD4: the new value becomes b and a, d, c take the places
            // below it.
            al = dl;
            dl = cl;
            cl = bl;
            bl = t;
            // The right line uses round function 3 - round, reads the message in its own order and
            // adds its own constant.
            t = std::rotl(ar + fn(3 - round, br, cr, dr) + x[orderRight[i]] + addRight[round], shiftRight[i]);
            ar = dr;
            dr = cr;
            cr = br;
            br = t;
        }
        // After each round one register pair changes sides: a, b, c, then d.
        switch (round) {
        case 0:
            std::swap(al, ar);
            break;
        case 1:
            std::swap(bl, br);
            break;
        case 2:
            std::swap(cl, cr);
            break;
        default:
            std::swap(dl, dr);
            break;
        }
    }
    // Each line adds into its own four words, so both halves of the 256-bit state carry over into
    // the next block.
    FState[0] += al;
    FState[1] += bl;
    FState[2] += cl;
    FState[3] += dl;
    FState[4] += ar;
    FState[5] += br;
    FState[6] += cr;
    FState[7] += dr;
    WipeMemory(x, sizeof(x));
}

// ---------------------------------------------------------------------------------------------
// Checksums

THashClass TChecksum::Class()
{
    // TChecksum records a digest size of 0 in its class info.
    static const THashClassInfo info {"TChecksum", 0, &CreateHash<TChecksum>};
    return &info;
}

THashClass THash_XOR32::Class()
{
    static const THashClassInfo info {"THash_XOR32", 4, &CreateHash<THash_XOR32>};
    return &info;
}

THash_XOR32::~THash_XOR32()
{
    // The running checksum is cleared when the object is destroyed.
    WipeMemory(&FCheckSum, sizeof(FCheckSum));
}

void THash_XOR32::HashStart()
{
    // The checksum starts from zero and is reset before a following TMAC acts on the object.
    FCheckSum = 0;
    ChainHook(false);
}

void THash_XOR32::HashUpdate(const void* data, std::int32_t size)
{
    if (data == nullptr || size <= 0)
        return;
    const auto* p = static_cast<const std::uint8_t*>(data);
    // For an odd size one leading byte is folded in without a rotation, together with the byte
    // after it or zero, and the pointer then moves on by one byte.
    if (size % 2 != 0) {
        // A single byte has no second byte; zero stands in for it.
        const std::uint32_t second = size > 1 ? p[1] : 0u;
        FCheckSum ^= p[0] | (second << 8);
        ++p;
    }
    // Each 16-bit little-endian pair is XORed in after the sum is rotated left by 5.
    for (std::int32_t i = 0; i < size / 2; ++i, p += 2) {
        FCheckSum = std::rotl(FCheckSum, 5);
        FCheckSum ^= p[0] | (static_cast<std::uint32_t>(p[1]) << 8);
    }
}

void THash_XOR32::HashFinish()
{
    ChainHook(true);
}

THashClass THash_CRC32::Class()
{
    static const THashClassInfo info {"THash_CRC32", 4, &CreateHash<THash_CRC32>};
    return &info;
}

void THash_CRC32::HashStart()
{
    // The register starts as all ones and is inverted in HashFinish, the same start and end steps
    // as zlib's CRC-32.
    FCheckSum = 0xFFFFFFFFu;
    ChainHook(false);
}

void THash_CRC32::HashUpdate(const void* data, std::int32_t size)
{
    // UpdateCrc32 takes care of null data and lengths of zero or less, and picks the folded path
    // for long runs.
    FCheckSum = UpdateCrc32(FCheckSum, data, size);
}

void THash_CRC32::HashFinish()
{
    FCheckSum = ~FCheckSum;
    ChainHook(true);
}

// ---------------------------------------------------------------------------------------------
// TMAC

TMAC::TMAC(std::string keyText, TProtectionRef next)
    : TProtection(std::move(next))
    , FKeyText(std::move(keyText))
{
}

TMAC::~TMAC()
{
    // The key text is overwritten with two fill patterns and then wiped before the string frees
    // its memory.
    FillMemory(FKeyText.data(), FKeyText.size(), 170);
    FillMemory(FKeyText.data(), FKeyText.size(), 85);
    WipeMemory(FKeyText.data(), FKeyText.size());
}

void TMAC::SetKeyText(std::string keyText)
{
    // The old key is wiped before the new string replaces it, so the memory of the old key is not
    // left holding it.
    WipeMemory(FKeyText.data(), FKeyText.size());
    FKeyText = std::move(keyText);
}

void TMAC::KeyHashState(THash& hash)
{
    // With an empty key the hash state is left as it is, so the MAC step does nothing.
    if (FKeyText.empty())
        return;
    // The key text is hashed with the same class as the keyed hash and with this MAC's next
    // protection, which may in turn process the key digest.
    std::string keyDigest = THash::HashText(hash.ClassType(), FKeyText, NextProtection(), fmtCOPY);
    // Only as many bytes are XORed as both the key digest and the target digest have.
    const auto size = std::min<std::size_t>(keyDigest.size(), static_cast<std::size_t>(hash.DigestSize()));
    XorBytes(hash.Digest(), keyDigest.data(), static_cast<std::int32_t>(size), hash.Digest());
    // The key digest is key material, so it is overwritten twice and wiped before the string is
    // destroyed.
    FillMemory(keyDigest.data(), keyDigest.size(), 170);
    FillMemory(keyDigest.data(), keyDigest.size(), 85);
    WipeMemory(keyDigest.data(), keyDigest.size());
}

void TMAC::SealDigest(THash& hash)
{
    // Sealing passes the finished digest to the next protection for a scramble pass in place.
    // Without a next protection the digest is left as it is.
    if (NextProtection())
        NextProtection()->ProcessBuffer(hash.Digest(), hash.DigestSize(), caScramble);
}

// ---------------------------------------------------------------------------------------------
// TCipher

namespace {

// Largest block size the chaining code keeps on the stack.
constexpr std::int32_t MaxBlockSize = 64;

} // namespace

// The key hash defaults to RipeMD256. The buffer, vector and feedback each hold one block, and
// FUser holds userSize bytes rounded up to whole words (userSize 10 gives 3 words).
TCipher::TCipher(std::int32_t blockSize, std::int32_t maxKeySize, std::int32_t userSize, TProtectionRef next)
    : TProtection(std::move(next))
    , FKeyHashClass(THash_RipeMD256::Class())
    , FMaxKeySize(maxKeySize)
    , FBlockSize(blockSize)
    , FUserSize(userSize)
    , FBuffer(new std::uint8_t[static_cast<std::size_t>(blockSize)])
    , FVector(new std::uint8_t[static_cast<std::size_t>(blockSize)])
    , FFeedback(new std::uint8_t[static_cast<std::size_t>(blockSize)])
    , FUser(new std::uint32_t[static_cast<std::size_t>(userSize + 3) / 4])
{
    // The qualified call runs this class's wipe, leaving every buffer in a known state before any
    // key is set.
    TCipher::WipeState();
}

TCipher::~TCipher()
{
    TCipher::WipeState();
}

void TCipher::SetStateFlag(std::int32_t index, bool value)
{
    // Example: index 1 sets or clears bit value 2 and leaves the other flags as they are.
    const std::int32_t bit = 1 << index;
    FFlags = value ? (FFlags | bit) : (FFlags & ~bit);
}

void TCipher::WipeState()
{
    // The two low state flags are cleared, so the cipher no longer counts as keyed.
    FFlags &= ~3;
    const auto block = static_cast<std::size_t>(FBlockSize);
    const auto user = static_cast<std::size_t>(FUserSize);
    // Each buffer is filled with two patterns in turn before its final value is written.
    for (const std::uint8_t value : {std::uint8_t {170}, std::uint8_t {85}}) {
        FillMemory(FVector.get(), block, value);
        FillMemory(FFeedback.get(), block, value);
        FillMemory(FBuffer.get(), block, value);
        FillMemory(FUser.get(), user, value);
    }
    // Vector and feedback end as 0xFF bytes. FinishKeySetup relies on this when it is given no
    // initialisation vector.
    std::memset(FVector.get(), 0xFF, block);
    std::memset(FFeedback.get(), 0xFF, block);
    WipeMemory(FBuffer.get(), block);
    WipeMemory(FUser.get(), user);
}

// Key setup begins by wiping the old schedule and chain state, so a failed or partial key never
// mixes with the old one.
std::int32_t TCipher::BeginKeySetup(std::int32_t size)
{
    SetStateFlag(1, false);
    WipeState();
    // The size is clamped to the cipher's range. Example: with a 32-byte maximum, 40 becomes 32
    // and -5 becomes 0.
    return std::clamp(size, 0, FMaxKeySize);
}

void TCipher::FinishKeySetup(const void* iv)
{
    const auto block = static_cast<std::size_t>(FBlockSize);
    // A given vector must hold one whole block.
    if (iv != nullptr) {
        std::memcpy(FVector.get(), iv, block);
    } else {
        // The vector still holds the 0xFF bytes left by WipeState.
        EncryptBlock(FVector.get());
    }
    // The feedback starts equal to the vector, which ResetChain treats as the state of an unused
    // chain.
    std::memcpy(FFeedback.get(), FVector.get(), block);
    // Setting flag 1 marks the key schedule as ready; InitKey also sets flag 0.
    SetStateFlag(1, true);
}

void TCipher::CheckInitialized() const
{
    // Throws ECipherException rather than running with an unkeyed schedule.
    if (!Initialized())
        throw ECipherException(
            errCipherNotInitialized, ClassName() + " is not initialized call Init() or InitKey() before.");
}

// The base class has no schedule or block transform. Derived ciphers supply Init, EncryptBlock and
// DecryptBlock.
void TCipher::Init(const void*, std::int32_t, const void*) { }

void TCipher::EncryptBlock(std::uint8_t*) { }

void TCipher::DecryptBlock(std::uint8_t*) { }

void TCipher::InitKey(std::string_view keyText, const void* iv)
{
    // The key hash is made once, on first use, and has no protection chained behind it.
    if (!FKeyHash)
        FKeyHash = FKeyHashClass->Create(nullptr);
    FKeyHash->HashStart();
    FKeyHash->HashUpdate(keyText.data(), static_cast<std::int32_t>(keyText.size()));
    FKeyHash->HashFinish();
    // The digest becomes the key, cut to the cipher's maximum key size. RipeMD256's 32 bytes give
    // a 32-byte key when the maximum allows it.
    const std::int32_t size = std::min(FKeyHash->DigestSize(), FMaxKeySize);
    Init(FKeyHash->Digest(), size, iv);
    // The digest is the key itself: encipher it so that the hash object no longer holds it.
    EncryptBuffer(FKeyHash->Digest(), FKeyHash->Digest(), FKeyHash->DigestSize());
    // Enciphering the digest moved the feedback forward, so the chain is set back to the vector
    // before any data is processed.
    ResetChain();
    SetStateFlag(0, true);
}

void TCipher::ResetChain()
{
    const auto block = static_cast<std::size_t>(FBlockSize);
    // Only a chain that has moved is reset. The old feedback is saved into FBuffer, and the
    // feedback is set back to the vector.
    if (std::memcmp(FFeedback.get(), FVector.get(), block) != 0) {
        std::memcpy(FBuffer.get(), FFeedback.get(), block);
        std::memcpy(FFeedback.get(), FVector.get(), block);
    }
}

void TCipher::EncryptBuffer(const void* source, void* dest, std::int32_t size)
{
    CheckInitialized();
    // A size of zero or less does nothing after the check.
    if (size > 0)
        ProcessBlocks(static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(dest), size, true);
}

void TCipher::DecryptBuffer(const void* source, void* dest, std::int32_t size)
{
    CheckInitialized();
    if (size > 0)
        ProcessBlocks(
            static_cast<const std::uint8_t*>(source), static_cast<std::uint8_t*>(dest), size, false);
}

void TCipher::ProcessBlocks(const std::uint8_t* source, std::uint8_t* dest, std::int32_t size, bool encrypt)
{
    const std::int32_t b = FBlockSize;
    // A block size outside 1 to 64 bytes does nothing, because the on-stack copy holds at most 64
    // bytes.
    if (b <= 0 || b > MaxBlockSize)
        return;
    std::uint8_t* const f = FFeedback.get();
    std::uint8_t* const w = FBuffer.get();
    // A copy of one ciphertext block, so deciphering in place (source equal to dest) still has the
    // ciphertext for the feedback.
    std::uint8_t saved[MaxBlockSize];
    std::int32_t i = 0;

    // The keystream of a trailing partial block: W := E(F).
    const auto encryptFeedbackIntoWork = [&] {
        std::memcpy(w, f, static_cast<std::size_t>(b));
        EncryptBlock(w);
    };

    switch (FChainMode) {
    case bcXorChain:
    case bcCBC:
        // Whole blocks only. Encrypting, dest = E(source XOR F). CBC then sets F to the
        // ciphertext, and the XorChain mode XORs the ciphertext into F.
        for (; size - i >= b; i += b) {
            if (encrypt) {
                XorBytes(source + i, f, b, dest + i);
                EncryptBlock(dest + i);
                if (FChainMode == bcXorChain)
                    XorBytes(dest + i, f, b, f);
                else
                    std::memcpy(f, dest + i, static_cast<std::size_t>(b));
            } else {
                // Deciphering gives D(C) XOR F. The feedback is then updated from the saved
                // ciphertext in the same way as when encrypting, so both directions stay in step.
                std::memcpy(saved, source + i, static_cast<std::size_t>(b));
                std::memcpy(dest + i, saved, static_cast<std::size_t>(b));
                DecryptBlock(dest + i);
                XorBytes(dest + i, f, b, dest + i);
                if (FChainMode == bcXorChain)
                    XorBytes(saved, f, b, f);
                else
                    std::memcpy(f, saved, static_cast<std::size_t>(b));
            }
        }
        // A partial tail is XORed with E(F), and F then absorbs the keystream. Both directions do
        // the same, so a tail of the same length deciphers back.
        if (i < size) {
            encryptFeedbackIntoWork();
            XorBytes(source + i, w, size - i, dest + i);
            XorBytes(w, f, b, f);
        }
        break;

    case bcCFB8:
    case bcOFB8:
    case bcCFB8MAC:
        // One byte per block encipherment. Each byte is XORed with the first byte of E(F), and F
        // is then shifted left by one byte.
        for (; i < size; ++i) {
            encryptFeedbackIntoWork();
            const std::uint8_t in = source[i];
            const auto out = static_cast<std::uint8_t>(in ^ w[0]);
            std::memmove(f, f + 1, static_cast<std::size_t>(b - 1));
            if (FChainMode == bcCFB8) {
                // CFB8 feeds back the ciphertext byte: the output when encrypting, the input when
                // deciphering.
                f[b - 1] = encrypt ? out : in;
                dest[i] = out;
            } else if (FChainMode == bcOFB8) {
                // OFB8 feeds back the keystream byte alone, so the output does not depend on the
                // data.
                f[b - 1] = w[0];
                dest[i] = out;
            } else {
                // The MAC variant only absorbs the result into the feedback and writes nothing to
                // dest.
                f[b - 1] = out;
            }
        }
        break;

    case bcECB:
        for (; size - i >= b; i += b) {
            // memmove copes with source and dest that overlap in any way.
            std::memmove(dest + i, source + i, static_cast<std::size_t>(b));
            if (encrypt)
                EncryptBlock(dest + i);
            else
                DecryptBlock(dest + i);
        }
        // A trailing partial block is XORed with E(F); F stays as it is, so deciphering the
        // same length restores it.
        if (i < size) {
            encryptFeedbackIntoWork();
            XorBytes(source + i, w, size - i, dest + i);
        }
        break;

    // The MAC modes leave dest untouched. Each block is enciphered into the work buffer, so only
    // the feedback, which acts as the MAC value, changes.
    case bcXorChainMAC:
    case bcCBCMAC:
        for (; size - i >= b; i += b) {
            XorBytes(source + i, f, b, w);
            EncryptBlock(w);
            if (FChainMode == bcXorChainMAC)
                XorBytes(w, f, b, f);
            else
                std::memcpy(f, w, static_cast<std::size_t>(b));
        }
        // A partial tail is not read here: only E(F) is XORed into the feedback.
        if (i < size) {
            encryptFeedbackIntoWork();
            XorBytes(w, f, b, f);
        }
        break;
    }
    // The saved ciphertext copy is cleared from the stack.
    WipeMemory(saved, sizeof(saved));
}

void TCipher::StartCoding(TCodeAction action)
{
    CheckInitialized();
    // A wipe pass scrambles the feedback with a time seed, so the data comes out unrecoverable.
    // Calculate passes keep the chain running; other actions start from the vector.
    if (action == caWipe)
        ScrambleBytes(TimeSeed(), FFeedback.get(), FBlockSize);
    else if (action != caCalculate)
        ResetChain();
    TProtection::StartCoding(action);
}

void TCipher::FinishCoding(TCodeAction action)
{
    // The rest of the chain finishes before this cipher scrambles or resets its feedback, in the
    // same way as StartCoding.
    TProtection::FinishCoding(action);
    if (action == caWipe)
        ScrambleBytes(TimeSeed(), FFeedback.get(), FBlockSize);
    else if (action != caCalculate)
        ResetChain();
}

void TCipher::CodeBlock(std::uint8_t* buffer, std::int32_t size, TCodeAction action)
{
    // Deciphering undoes this layer before the rest of the chain. Other actions let the chain work
    // first and encipher after it, so the layers come off in reverse order.
    if (action == caDecode) {
        if (HasAction(caDecode))
            DecryptBuffer(buffer, buffer, size);
        ChainCodeBlock(buffer, size, action);
        return;
    }
    ChainCodeBlock(buffer, size, action);
    if (HasAction(action))
        EncryptBuffer(buffer, buffer, size);
}

// ---------------------------------------------------------------------------------------------
// TCipher_Rijndael

namespace {

// Multiplication in GF(2^8) by shift and add. Each doubling that carries out of bit 7 is reduced
// with 0x1B. Example: GfMul(0x80, 2) doubles 0x80 into 0x1B, so the result is 0x1B.
constexpr std::uint8_t GfMul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t result = 0;
    while (b != 0) {
        if (b & 1)
            result ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
        b >>= 1;
    }
    return result;
}

constexpr std::array<std::uint8_t, 256> MakeSBox()
{
    std::array<std::uint8_t, 256> box {};
    for (int x = 0; x < 256; ++x) {
        // The multiplicative inverse is x^254 in GF(2^8) (0 stays 0).
        std::uint8_t inverse = 1;
        std::uint8_t power = static_cast<std::uint8_t>(x);
        // Square and multiply over the bits of 254: power runs through x, x^2, x^4 and so on, and
        // is multiplied in wherever the exponent has a bit set.
        for (int e = 254; e != 0; e >>= 1) {
            if (e & 1)
                inverse = GfMul(inverse, power);
            power = GfMul(power, power);
        }
        // Pins the entry for 0 to an inverse of 0.
        if (x == 0)
            inverse = 0;
        // The affine step: the inverse XOR four left rotations of itself, plus the constant 0x63.
        box[x] = static_cast<std::uint8_t>(inverse ^ std::rotl(inverse, 1) ^ std::rotl(inverse, 2)
                                           ^ std::rotl(inverse, 3) ^ std::rotl(inverse, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<std::uint8_t, 256> SBox = MakeSBox();

constexpr std::array<std::uint8_t, 256> MakeInverseSBox()
{
    std::array<std::uint8_t, 256> box {};
    // This inverse table is right only because SBox is a permutation of the 256 byte values.
    for (int x = 0; x < 256; ++x)
        box[SBox[x]] = static_cast<std::uint8_t>(x);
    return box;
}

constexpr std::array<std::uint8_t, 256> InverseSBox = MakeInverseSBox();

constexpr std::uint32_t Word(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    // b0 lands in the top byte, matching LoadBE32 and Byte(w, 0).
    return (static_cast<std::uint32_t>(b0) << 24) | (static_cast<std::uint32_t>(b1) << 16)
        | (static_cast<std::uint32_t>(b2) << 8) | b3;
}

// Round tables: T[n][x] is the column that byte x contributes to after SubBytes and
// MixColumns (encryption) or InvSubBytes and InvMixColumns (decryption), turned by n bytes.
using TRoundTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr TRoundTables MakeEncryptTables()
{
    TRoundTables t {};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = SBox[x];
        // The encryption column is 2s, s, s, 3s from top byte to bottom. Turning it right by 8n
        // gives the table for the byte in row n.
        const std::uint32_t column = Word(GfMul(s, 2), s, s, GfMul(s, 3));
        for (int n = 0; n < 4; ++n)
            t[n][x] = std::rotr(column, 8 * n);
    }
    return t;
}

constexpr TRoundTables MakeDecryptTables()
{
    TRoundTables t {};
    for (int x = 0; x < 256; ++x) {
        const std::uint8_t s = InverseSBox[x];
        // The decryption column uses InvMixColumns' factors 14, 9, 13 and 11 on the inverse box
        // output.
        const std::uint32_t column = Word(GfMul(s, 14), GfMul(s, 9), GfMul(s, 13), GfMul(s, 11));
        for (int n = 0; n < 4; ++n)
            t[n][x] = std::rotr(column, 8 * n);
    }
    return t;
}

constexpr TRoundTables Te = MakeEncryptTables();
constexpr TRoundTables Td = MakeDecryptTables();

// Each constant doubles the one before in GF(2^8): 0x80 doubled gives 0x1B, and 0x1B doubled gives
// 0x36.
constexpr std::uint8_t RoundConstants[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};

std::uint32_t SubWord(std::uint32_t w)
{
    // Runs each of the four bytes through the forward box, for the key schedule.
    return Word(SBox[w >> 24], SBox[(w >> 16) & 0xFF], SBox[(w >> 8) & 0xFF], SBox[w & 0xFF]);
}

std::uint32_t InvMixColumn(std::uint32_t w)
{
    // Td holds InverseSBox, so looking it up at SBox[b] cancels the box and leaves InvMixColumns
    // of the word. The decryption keys need this.
    return Td[0][SBox[w >> 24]] ^ Td[1][SBox[(w >> 16) & 0xFF]] ^ Td[2][SBox[(w >> 8) & 0xFF]]
        ^ Td[3][SBox[w & 0xFF]];
}

std::uint8_t Byte(std::uint32_t w, int n)
{
    // Byte 0 is the top byte, so rows number down from the most significant end.
    return static_cast<std::uint8_t>(w >> (24 - 8 * n));
}

// Words of the key schedule per half: 4 x (14 + 1) round-key words.
constexpr int ScheduleHalfWords = 60;

// The rounds of one block under the round keys rk, with the round tables and, in the last
// round, the box of the direction. Column c of a round takes byte n from column
// c + n * Step: Step 1 enciphers (the rows shift left), Step 3 deciphers (they shift back).
template<int Step>
void CipherRounds(std::uint8_t* block, const std::uint32_t* rk, int rounds, const TRoundTables& t,
    const std::array<std::uint8_t, 256>& box)
{
    // Example: for column 0 and byte 1, Step 1 reads column 1 and Step 3 reads column 3, which is
    // the same as going back one column.
    constexpr auto at = [](int c, int n) { return (c + n * Step) & 3; };
    std::array<std::uint32_t, 4> s;
    // The first round key is added before any round runs.
    for (int c = 0; c < 4; ++c)
        s[c] = LoadBE32(block + 4 * c) ^ rk[c];
    const auto column = [&](int c) {
        return t[0][Byte(s[c], 0)] ^ t[1][Byte(s[at(c, 1)], 1)] ^ t[2][Byte(s[at(c, 2)], 2)]
            ^ t[3][Byte(s[at(c, 3)], 3)] ^ rk[c];
    };
    // Rounds 1 to rounds - 1 are full table rounds. Each one moves to the next four round-key
    // words and builds all four new columns from the old state at once.
    for (int round = 1; round < rounds; ++round) {
        rk += 4;
        s = {column(0), column(1), column(2), column(3)};
    }
    rk += 4;
    // The last round uses the box alone, with no column mixing, and then adds the final round key.
    for (int c = 0; c < 4; ++c)
        StoreBE32(block + 4 * c,
            Word(box[Byte(s[c], 0)], box[Byte(s[at(c, 1)], 1)], box[Byte(s[at(c, 2)], 2)],
                box[Byte(s[at(c, 3)], 3)])
                ^ rk[c]);
}

} // namespace

TCipher_Rijndael::TCipher_Rijndael(std::string_view keyText, TProtectionRef next)
    : TCipher(RijndaelBlockSize, RijndaelMaxKeySize, RijndaelUserSize, std::move(next))
{
    // With empty key text the cipher stays unkeyed until Init or InitKey is called.
    if (!keyText.empty())
        InitKey(keyText, nullptr);
}

void TCipher_Rijndael::Init(const void* key, std::int32_t size, const void* iv)
{
    size = BeginKeySetup(size);
    // Key size picks the rounds. Example: 20 bytes is over 16 but at most 24, so 12 rounds.
    FRounds = size <= 16 ? 10 : (size <= 24 ? 12 : 14);

    // Zero-filled, so a short key is padded with zeros up to the word count the round count asks
    // for.
    std::uint8_t keyBytes[RijndaelMaxKeySize] = {};
    if (key != nullptr && size > 0)
        std::memcpy(keyBytes, key, static_cast<std::size_t>(size));

    // nk is the key length in words (4, 6 or 8), and total is 44, 52 or 60 schedule words. w has
    // room for 64 because the eight-word path fills whole groups.
    const int nk = FRounds - 6;
    const int total = 4 * (FRounds + 1);
    std::uint32_t w[64] = {};
    for (int i = 0; i < nk; ++i)
        w[i] = LoadBE32(keyBytes + 4 * i);

    if (nk < 8) {
        for (int i = nk; i < total; ++i) {
            std::uint32_t t = w[i - 1];
            // Once per nk words the previous word is turned left one byte, run through the box and
            // given the next round constant.
            if (i % nk == 0)
                t = SubWord(std::rotl(t, 8)) ^ (static_cast<std::uint32_t>(RoundConstants[i / nk - 1]) << 24);
            w[i] = w[i - nk] ^ t;
        }
    } else {
        // Each group of eight words is made from the previous one in four passes.
        for (int group = 1; group * 8 < total; ++group) {
            // Groups 1 to 7 fill words 8 to 63. The last group runs past the 60 words used, which
            // the 64-word array holds.
            std::uint32_t* g = w + group * 8;
            std::memcpy(g, g - 8, 8 * sizeof(std::uint32_t));
            g[0] ^= SubWord(std::rotl(g[7], 8))
                ^ (static_cast<std::uint32_t>(RoundConstants[group - 1]) << 24);
            for (int j = 1; j < 8; ++j)
                g[j] ^= g[j - 1];
            // The extra box step that long keys take halfway through each group.
            g[4] ^= SubWord(g[3]);
            for (int j = 5; j < 8; ++j)
                g[j] ^= g[j - 1];
        }
    }

    // The first 60 words of FUser hold the encryption keys and the next 60 the decryption keys.
    // This uses the user area as 120 words.
    std::uint32_t* encryptKeys = User();
    std::uint32_t* decryptKeys = User() + ScheduleHalfWords;
    std::memcpy(encryptKeys, w, static_cast<std::size_t>(total) * sizeof(std::uint32_t));
    // Decryption keys are the encryption keys in reverse round order. Inner rounds are passed
    // through InvMixColumn so that decryption can use the same table round shape.
    for (int round = 0; round <= FRounds; ++round) {
        const std::uint32_t* from = w + 4 * (FRounds - round);
        for (int c = 0; c < 4; ++c) {
            const bool inner = round > 0 && round < FRounds;
            decryptKeys[4 * round + c] = inner ? InvMixColumn(from[c]) : from[c];
        }
    }
    // The expanded schedule and the copied key bytes are cleared from the stack once they have
    // been stored in FUser.
    WipeMemory(w, sizeof(w));
    WipeMemory(keyBytes, sizeof(keyBytes));
    FinishKeySetup(iv);
}

void TCipher_Rijndael::EncryptBlock(std::uint8_t* block)
{
    // Enciphers in place with the first half of the schedule.
    CipherRounds<1>(block, User(), FRounds, Te, SBox);
}

void TCipher_Rijndael::DecryptBlock(std::uint8_t* block)
{
    // Deciphers in place with the second half of the schedule, the inverse tables and Step 3 for
    // the inverse row shift.
    CipherRounds<3>(block, User() + ScheduleHalfWords, FRounds, Td, InverseSBox);
}

} // namespace quill
