#pragma once
// The block coder behind compression modes 2 and 3: prediction by partial matching, variant G
// (information inheritance, binary-context and SEE escape estimation, model restart when its
// memory is used up), driving a carry-less range coder (top 2^24, bottom 2^15).
//
// A block is the coder's header word followed by the range coder output of one chunk; the
// chunk's end is coded as an escape past the order-0 context, then four flush bytes follow.
// Each call builds its own model in memory it allocates and releases itself.
#include "platform/rtl/Exceptions.h"

#include <cstdint>
#include <vector>

namespace quill {

// A block that cannot be decoded (truncated, damaged, more output than room for it), or a
// block the coder cannot code.
class EPPMdError : public platform::Exception {
public:
    using Exception::Exception;
};

// Variant field of the header word: the letter G counted from A = 0.
constexpr std::uint32_t PPMdVariantG = 6;

// Header word of a block: bits 0-3 model order minus 1, bits 4-11 model memory in megabytes
// minus 1, bits 12-15 the variant.
constexpr std::uint32_t PPMdHeaderWord(int order, int memoryMB)
{
    return static_cast<std::uint32_t>(order - 1) | (static_cast<std::uint32_t>(memoryMB - 1) << 4)
        | (PPMdVariantG << 12);
}

// Codes size bytes at data as one block (header word, coded bytes, end marker, flush) into out
// from position pos, growing out when the block needs more room. Returns the number of bytes
// written. Order 1 to 16, memory 1 to 256 MB. With tenBitMean the block is coded as the earlier
// coder did, which kept only the low 10 bits of its escape estimates for masked contexts; such
// blocks are still read.
std::int32_t PPMdEncodeBlock(const std::uint8_t* data, std::int32_t size, int order, int memoryMB,
    std::vector<std::uint8_t>& out, std::size_t pos, bool tenBitMean = false);

// Decodes one block of blockSize bytes (header word first) into at most capacity bytes at out
// and returns their number. A header word whose variant is not G gives 0 without decoding.
// Never reads past the block nor writes past capacity: a truncated or damaged block, or one
// that decodes to more than capacity bytes, raises EPPMdError.
std::int32_t PPMdDecodeBlock(
    const std::uint8_t* block, std::int32_t blockSize, std::uint8_t* out, std::int32_t capacity);

} // namespace quill
