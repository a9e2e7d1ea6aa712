#pragma once
// Small sets of the values of an enumeration, held as bits.
#include <cstdint>
#include <initializer_list>

namespace platform {

// A set of enumerators of one enumeration, bit n standing for the enumerator of ordinal n.
template<typename E> class TEnumSet {
public:
    constexpr TEnumSet() = default;
    constexpr TEnumSet(std::initializer_list<E> items)
    {
        for (E item : items)
            FBits |= Bit(item);
    }
    static constexpr TEnumSet FromBits(std::uint32_t bits)
    {
        TEnumSet result;
        result.FBits = bits;
        return result;
    }

    constexpr std::uint32_t Bits() const { return FBits; }
    constexpr bool Contains(E item) const { return (FBits & Bit(item)) != 0; }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr TEnumSet& Include(E item)
    {
        FBits |= Bit(item);
        return *this;
    }
    constexpr TEnumSet& Exclude(E item)
    {
        FBits &= ~Bit(item);
        return *this;
    }
    friend constexpr TEnumSet operator+(TEnumSet a, TEnumSet b) { return FromBits(a.FBits | b.FBits); }
    friend constexpr TEnumSet operator-(TEnumSet a, TEnumSet b) { return FromBits(a.FBits & ~b.FBits); }
    friend constexpr TEnumSet operator*(TEnumSet a, TEnumSet b) { return FromBits(a.FBits & b.FBits); }
    friend constexpr bool operator==(TEnumSet a, TEnumSet b) { return a.FBits == b.FBits; }

private:
    static constexpr std::uint32_t Bit(E item) { return std::uint32_t {1} << static_cast<unsigned>(item); }
    std::uint32_t FBits = 0;
};

} // namespace platform
