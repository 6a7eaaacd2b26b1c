#include "a64/immediates.h"

#include <bit>
#include <cmath>

#include "base/bytes.h"

namespace ks::a64 {
namespace {

// `count` is 1 to 64.
std::uint64_t ones(unsigned count) { return ~std::uint64_t{0} >> (64 - count); }

}  // namespace

std::optional<BitMasks> decode_bit_masks(bool n, unsigned imms, unsigned immr, unsigned datasize) {
    const unsigned element_size = std::bit_floor(unsigned{n} << 6 | (~imms & 0x3f));
    if (element_size < 2 || element_size > datasize)
        return std::nullopt;
    const unsigned levels = element_size - 1;
    const unsigned s = imms & levels;
    const unsigned r = immr & levels;
    const std::uint64_t wmask =
        std::rotr(replicate(ones(s + 1), element_size), static_cast<int>(r));
    const std::uint64_t tmask = replicate(ones(((s - r) & levels) + 1), element_size);
    return BitMasks{wmask & ones(datasize), tmask & ones(datasize), s == levels};
}

std::uint64_t replicate(std::uint64_t element, unsigned width) {
    return (element & ones(width)) * (ones(64) / ones(width));
}

std::uint64_t expand_byte_mask(unsigned imm8) {
    std::uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i)
        mask |= bits(imm8, i, 1) * ones(8) << (8 * i);
    return mask;
}

double expand_float(unsigned imm8) {
    const int exponent = static_cast<int>(bits(imm8, 4, 3) ^ 4) - 3;
    const double magnitude = std::ldexp((16 + bits(imm8, 0, 4)) / 16.0, exponent);
    return bits(imm8, 7, 1) ? -magnitude : magnitude;
}

}  // namespace ks::a64
