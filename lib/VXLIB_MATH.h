#pragma once
// Tests and rounded comparisons of doubles.
//
// The comparisons scale both values by 10^Decimals (Decimals counted as 8 when larger), round
// each product to the nearest integer (a tie to the even one) and compare the results. Callers
// keep |value| × 10^Decimals within 32 bits; beyond that the rounded products are still
// compared exactly, and a NaN compares false.
#include <cstdint>

namespace vxlib {

bool IsNanOrInfinite(double x) noexcept;
bool IsFiniteFloat(double x) noexcept;

bool FloatGreater(std::uint8_t decimals, double a, double b) noexcept;
bool FloatLess(std::uint8_t decimals, double a, double b) noexcept;
bool FloatEqual(std::uint8_t decimals, double a, double b) noexcept;

} // namespace vxlib
