#pragma once
// Little-endian integers in byte buffers, the order of every integer the engine stores
// (container pages and headers, part headers, password blocks, compressed blocks). The
// buffers need no alignment.
#include <cstdint>

namespace quill {

inline std::uint32_t LoadLE32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8
        | static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t LoadLE64(const std::uint8_t* p)
{
    return static_cast<std::uint64_t>(LoadLE32(p)) | static_cast<std::uint64_t>(LoadLE32(p + 4)) << 32;
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t value)
{
    StoreLE32(p, static_cast<std::uint32_t>(value));
    StoreLE32(p + 4, static_cast<std::uint32_t>(value >> 32));
}

} // namespace quill
