// The encoded immediates of AArch64, expanded by the rules of the architecture.
#pragma once

#include <cstdint>
#include <optional>

namespace ks::a64 {

struct BitMasks {
    std::uint64_t wmask;
    std::uint64_t tmask;
    bool all_ones;  // reserved in a logical immediate, though not in a bitfield move
};

// DecodeBitMasks for a `datasize` of 32 or 64. Nothing when the element would have fewer than two
// bits or more than the register.
std::optional<BitMasks> decode_bit_masks(bool n, unsigned imms, unsigned immr, unsigned datasize);

// 64 bits filled with copies of an element of `width` bits.
std::uint64_t replicate(std::uint64_t element, unsigned width);

// Byte i is all ones where bit i is set.
std::uint64_t expand_byte_mask(unsigned imm8);

// VFPExpandImm.
double expand_float(unsigned imm8);

}  // namespace ks::a64
