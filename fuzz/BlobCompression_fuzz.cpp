// BLOB compression, modes 1 to 3: any bytes decompress to a result or a refusal, never to more
// than the expected size in modes 2 and 3; and any bytes compressed decompress to themselves.
//
// Input: one byte choosing the mode (1 + byte % 3), two bytes of expected plain size (little
// endian), then the bytes that are decompressed as a stream and compressed as plain data.
#include "fuzz/support/FuzzTarget.h"

#include "db/storage/QTblCompress.h"

#include <algorithm>
#include <cstdint>
#include <vector>

PRV_FUZZ_TARGET(BlobCompression)
{
    if (size < 3)
        return 0;
    const auto mode = static_cast<std::uint8_t>(1 + data[0] % 3);
    const std::int32_t expected = data[1] | (data[2] << 8);
    const std::uint8_t* bytes = data + 3;
    const auto count = static_cast<std::int32_t>(size - 3);

    std::vector<std::uint8_t> plain;
    std::int32_t plainSize = expected;
    if (quill::obDecompressBuffer(bytes, count, plain, plainSize, mode)) {
        PRV_FUZZ_CHECK(plainSize > 0 && static_cast<std::size_t>(plainSize) == plain.size());
        PRV_FUZZ_CHECK(mode == quill::clFastest || plainSize <= expected);
    }

    std::vector<std::uint8_t> packed;
    std::int32_t packedSize = -1;
    const bool compressed = quill::obCompressBuffer(bytes, count, packed, packedSize, mode);
    // Only an empty input in modes 2 and 3 gives nothing.
    PRV_FUZZ_CHECK(compressed == (count > 0 || mode == quill::clFastest));
    if (!compressed || count == 0)
        return 0;
    PRV_FUZZ_CHECK(static_cast<std::size_t>(packedSize) == packed.size());
    std::vector<std::uint8_t> back;
    std::int32_t backSize = count;
    PRV_FUZZ_CHECK(quill::obDecompressBuffer(packed.data(), packedSize, back, backSize, mode));
    PRV_FUZZ_CHECK(backSize == count && std::equal(back.begin(), back.end(), bytes));
    return 0;
}
