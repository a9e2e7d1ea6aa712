/*
 * Computes a chainable CRC-32C over a byte range: passing an earlier result as crc continues it
 * over the next bytes. Crc32C picks the processor's CRC instruction when SSE4.2 support is
 * reported, detected once at static initialization. Otherwise it uses Crc32CPortable, which reads
 * eight bytes per step through eight tables built at compile time. Both paths invert the crc on
 * entry and on exit, which is what makes chaining work the same way in each.
 */
#include "db/storage/QSFSCrc32C.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define QSFS_CRC32C_X86 1
#endif

namespace quill {

namespace {

constexpr uint32_t Polynomial = 0x82F63B78u;

// Table k gives the CRC of a byte followed by k zero bytes.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables()
{
    std::array<std::array<uint32_t, 256>, 8> tables {};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) != 0 ? Polynomial : 0u);
        tables[0][i] = crc;
    }
    // Each further table advances the previous table's CRC by one zero byte, so table k accounts
    // for a byte that lies k positions before the end of an eight-byte block.
    for (size_t k = 1; k < 8; ++k)
        for (uint32_t i = 0; i < 256; ++i)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFFu];
    return tables;
}

constexpr auto Tables = MakeTables();

uint32_t Load32(const uint8_t* p) noexcept
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
        | static_cast<uint32_t>(p[3]) << 24;
}

#ifdef QSFS_CRC32C_X86
__attribute__((target("sse4.2"))) uint32_t Crc32CHardware(uint32_t crc, const uint8_t* p, size_t length) noexcept
{
    uint64_t c = ~crc;
    // Bytes go one at a time until p is 8-aligned, then four 64-bit words per step, then single
    // words, then a byte tail.
    for (; length > 0 && (reinterpret_cast<uintptr_t>(p) & 7u) != 0; --length)
        c = _mm_crc32_u8(static_cast<uint32_t>(c), *p++);
    for (; length >= 32; length -= 32, p += 32) {
        uint64_t words[4];
        std::memcpy(words, p, 32);
        c = _mm_crc32_u64(c, words[0]);
        c = _mm_crc32_u64(c, words[1]);
        c = _mm_crc32_u64(c, words[2]);
        c = _mm_crc32_u64(c, words[3]);
    }
    for (; length >= 8; length -= 8, p += 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        c = _mm_crc32_u64(c, word);
    }
    for (; length > 0; --length)
        c = _mm_crc32_u8(static_cast<uint32_t>(c), *p++);
    return ~static_cast<uint32_t>(c);
}

const bool HardwareCrc = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse4.2") != 0;
}();
#endif

} // namespace

uint32_t Crc32CPortable(uint32_t crc, const void* data, size_t length) noexcept
{
    const auto* p = static_cast<const uint8_t*>(data);
    uint32_t c = ~crc;
    for (; length >= 8; length -= 8, p += 8) {
        // The running CRC is XORed into the first four bytes, and each of the eight bytes then
        // goes through the table for its distance from the block's end.
        const uint32_t low = c ^ Load32(p);
        const uint32_t high = Load32(p + 4);
        c = Tables[7][low & 0xFFu] ^ Tables[6][(low >> 8) & 0xFFu] ^ Tables[5][(low >> 16) & 0xFFu]
            ^ Tables[4][low >> 24] ^ Tables[3][high & 0xFFu] ^ Tables[2][(high >> 8) & 0xFFu]
            ^ Tables[1][(high >> 16) & 0xFFu] ^ Tables[0][high >> 24];
    }
    for (; length > 0; --length)
        c = (c >> 8) ^ Tables[0][(c ^ *p++) & 0xFFu];
    return ~c;
}

uint32_t Crc32C(uint32_t crc, const void* data, size_t length) noexcept
{
#ifdef QSFS_CRC32C_X86
    if (HardwareCrc)
        return Crc32CHardware(crc, static_cast<const uint8_t*>(data), length);
#endif
    return Crc32CPortable(crc, data, length);
}

bool Crc32CAccelerated() noexcept
{
#ifdef QSFS_CRC32C_X86
    return HardwareCrc;
#else
    return false;
#endif
}

} // namespace quill
