/*
 * Checks the CRC-32C routines and the page XOR checksum against known and computed results. Fixed
 * inputs pin both the fast Crc32C and the portable table form to the same values. A seeded random
 * buffer then compares the two forms at many lengths and start offsets, and also chains two calls
 * over a split buffer. The checksum test builds its expected value word by word with LoadLE32.
 */
#include "db/storage/QSFSCrc32C.h"
#include "db/storage/QSFSEngine.h"
#include "db/storage/QTblByteOrder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace quill;

TEST(QSFSCrc32C, KnownValues)
{
    std::vector<uint8_t> up(32), down(32);
    for (uint8_t i = 0; i < 32; ++i) {
        up[i] = i;
        down[i] = static_cast<uint8_t>(31 - i);
    }
    const std::vector<uint8_t> zeros(32, 0), ones(32, 0xFF);
    const std::string digits = "123456789";
    struct TCase {
        const void* Data;
        size_t Length;
        uint32_t Crc;
    };
    // The zero-length case shows that a seed of 0 over no bytes returns 0. The other cases cover
    // ASCII digits, all-zero bytes, all-one bytes, and rising and falling byte runs.
    for (const TCase& c : {TCase {digits.data(), 0, 0}, TCase {digits.data(), 9, 0xE3069283u},
             TCase {zeros.data(), 32, 0x8A9136AAu}, TCase {ones.data(), 32, 0x62A8AB43u},
             TCase {up.data(), 32, 0x46DD794Eu}, TCase {down.data(), 32, 0x113FDB5Cu}}) {
        EXPECT_EQ(Crc32C(0, c.Data, c.Length), c.Crc) << c.Length;
        EXPECT_EQ(Crc32CPortable(0, c.Data, c.Length), c.Crc) << c.Length;
    }
}

// Every length and alignment, in one piece and split anywhere: the fast form, the table form
// and the chained form agree.
TEST(QSFSCrc32C, FormsAgreeAtEveryLengthAndAlignment)
{
    std::mt19937 rng(11);
    // The 16 spare bytes keep offset 7 plus the largest length, 8192, inside the buffer.
    std::vector<uint8_t> bytes(8192 + 16);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    for (size_t length : {size_t {0}, size_t {1}, size_t {7}, size_t {8}, size_t {31}, size_t {33}, size_t {100},
             size_t {512}, size_t {8192}})
        for (size_t offset = 0; offset < 8; ++offset) {
            const uint8_t* p = bytes.data() + offset;
            const uint32_t whole = Crc32CPortable(0, p, length);
            EXPECT_EQ(Crc32C(0, p, length), whole) << length << " at " << offset;
            // The split falls in [0, length). Length 100 split at 37 hashes 37 bytes, then passes
            // that CRC as the seed for the other 63, and the result must equal the CRC of the
            // whole.
            const size_t split = length == 0 ? 0 : rng() % length;
            EXPECT_EQ(Crc32C(Crc32C(0, p, split), p + split, length - split), whole) << length << " at " << offset;
        }
}

// The page checksum of the container format: the XOR of the little-endian 32-bit words,
// a last part shorter than a word left out.
TEST(QSFSPageChecksum, XorOfLittleEndianWords)
{
    std::mt19937 rng(12);
    std::vector<uint8_t> bytes(8200);
    for (uint8_t& b : bytes)
        b = static_cast<uint8_t>(rng());
    for (int32_t length : {0, 3, 4, 7, 8, 12, 13, 60, 8160, 8199})
        for (int32_t offset : {0, 1}) {
            uint32_t expected = 0;
            // The condition i + 4 <= length drops the tail. Length 13 XORs the words at 0, 4 and 8
            // and ignores byte 12, while lengths 0 and 3 both expect 0.
            for (int32_t i = 0; i + 4 <= length; i += 4)
                expected ^= LoadLE32(bytes.data() + offset + i);
            EXPECT_EQ(XorChecksum(bytes.data() + offset, length), expected) << length << " at " << offset;
        }
}
