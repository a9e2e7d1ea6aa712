#pragma once
// BLOB compression: turns the content of one BLOB value, or one table's BLOB map, into a
// compressed byte string and back.
//
// Modes (the ordinal of TCompressionLevel, one byte in the table header):
//   0 clNone     no compression
//   1 clFastest  one zlib stream (level 1, 15-bit window, memory level 8, default strategy)
//   2 clDefault  PPMd variant G blocks, order 5, 20 MB model, 819,200 input bytes per block
//   3 clMax      PPMd variant G blocks, order 16, 50 MB model, 1,638,400 input bytes per block
//
// Modes 2 and 3 write one block per input chunk: int32 N (bytes that follow), the coder's
// header word, the range coder output of the chunk. Every block starts a fresh model, so each
// decodes on its own with the order and memory of its own header word.
//
// Both operations keep all their state in the call: two threads may compress at once.
#include <cstdint>
#include <vector>

namespace quill {

enum TCompressionLevel : std::uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };

// Input bytes per block in modes 2 and 3.
constexpr std::int32_t PPMdBlockSizeDefault = 819200;
constexpr std::int32_t PPMdBlockSizeMax = 1638400;

// Compresses inSize bytes at inBuf in the given mode. outSize is set to 0 first; on success
// outBuf holds the compressed bytes and outSize their number (outBuf.size() == outSize).
// Returns true when outSize is above 0 (an empty input gives true in mode 1, false in modes 2
// and 3); mode 0 copies the input and succeeds. Any failure while compressing returns false
// and leaves outBuf empty; a mode above 3 returns false and leaves outBuf untouched.
// A nil inBuf raises platform::Exception "obCompressBuffer - inBuf = nil", the only exception
// that leaves the operation.
bool obCompressBuffer(const void* inBuf, std::int32_t inSize, std::vector<std::uint8_t>& outBuf,
    std::int32_t& outSize, std::uint8_t mode);

// Decompresses inSize bytes at inBuf written in the given mode. On entry outSize holds the
// expected plain size; 0 (or less) returns false at once. Mode 1 output grows past the
// expected size when the stream holds more; modes 2 and 3 never produce more than the expected
// size (more is a damaged stream). On success outBuf holds the plain bytes and outSize their
// number, which the caller compares with the size it expects. A damaged or truncated stream,
// mode 0 and modes above 3 return false; nothing is raised.
bool obDecompressBuffer(const void* inBuf, std::int32_t inSize, std::vector<std::uint8_t>& outBuf,
    std::int32_t& outSize, std::uint8_t mode);

} // namespace quill
