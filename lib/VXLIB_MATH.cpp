#include "lib/VXLIB_MATH.h"

#include <cmath>

namespace vxlib {

namespace {

// The value scaled to `decimals` places and rounded to an integer, ties to even. Kept as a
// double: for every value a 32-bit (or 64-bit) integer could hold it is the same integer, and
// out-of-range values and NaN need no undefined conversion.
double Scaled(std::uint8_t decimals, double x) noexcept
{
    const int d = decimals > 8 ? 8 : decimals;
    double factor = 1;
    for (int i = 0; i < d; ++i)
        factor *= 10;
    return std::nearbyint(x * factor);
}

} // namespace

bool IsNanOrInfinite(double x) noexcept
{
    return !std::isfinite(x);
}

bool IsFiniteFloat(double x) noexcept
{
    return std::isfinite(x);
}

bool FloatGreater(std::uint8_t decimals, double a, double b) noexcept
{
    return Scaled(decimals, a) > Scaled(decimals, b);
}

bool FloatLess(std::uint8_t decimals, double a, double b) noexcept
{
    return Scaled(decimals, a) < Scaled(decimals, b);
}

bool FloatEqual(std::uint8_t decimals, double a, double b) noexcept
{
    return Scaled(decimals, a) == Scaled(decimals, b);
}

} // namespace vxlib
