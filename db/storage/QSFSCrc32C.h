#pragma once
// CRC-32C (Castagnoli polynomial, reflected, 0x82F63B78), the check of the container's
// journal. Computed with the processor's CRC-32C instruction where there is one, else by
// tables eight bytes at a time; both give the same values.
//
// Chained like zlib's crc32: Crc32C(Crc32C(0, a), b) is the CRC-32C of a followed by b.
#include <cstddef>
#include <cstdint>

namespace quill {

uint32_t Crc32C(uint32_t crc, const void* data, size_t length) noexcept;

// The table-driven form, for every processor (the reference the fast form is tested against).
uint32_t Crc32CPortable(uint32_t crc, const void* data, size_t length) noexcept;

// Whether Crc32C uses the processor's instruction here.
bool Crc32CAccelerated() noexcept;

} // namespace quill
