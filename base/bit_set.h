// A word as a set of small numbers: `for (const unsigned unit : BitSet(mask))`.
#pragma once

#include <bit>
#include <cstdint>

namespace ks {

class BitSet {
public:
    constexpr explicit BitSet(std::uint32_t mask = 0) : mask_(mask) {}

    constexpr bool contains(unsigned number) const { return (mask_ >> number) & 1; }

    // It is its own iterator, which goes from the lowest number up.
    constexpr BitSet begin() const { return *this; }
    constexpr BitSet end() const { return BitSet(); }
    constexpr unsigned operator*() const { return std::countr_zero(mask_); }
    constexpr void operator++() { mask_ &= mask_ - 1; }
    constexpr bool operator==(const BitSet&) const = default;

private:
    std::uint32_t mask_;
};

constexpr void assign_bit(std::uint32_t& mask, unsigned number, bool value) {
    mask = (mask & ~(1u << number)) | (std::uint32_t{value} << number);
}

}  // namespace ks
