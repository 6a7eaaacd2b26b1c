// What the block decoders and encoders share: texels, and a block's 128 bits as a stream.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/bytes.h"

namespace ks::texture {

using Texel = std::array<std::uint8_t, 4>;
using BlockBits = unsigned __int128;

enum Channel { red, green, blue, alpha };

constexpr unsigned bc_side = 4;
constexpr unsigned bc_texels = bc_side * bc_side;

// Where a block's texels go.
struct BlockOutput {
    std::uint8_t* origin;
    std::size_t stride;

    void put(unsigned x, unsigned y, Texel texel) const {
        store(origin + y * stride + x * sizeof texel, texel);
    }
    void put_bc(unsigned index, Texel texel) const { put(index % bc_side, index / bc_side, texel); }
    void fill(unsigned width, unsigned height, Texel texel) const {
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x)
                put(x, y, texel);
    }
};

// Reads fields from the least significant bit upwards; beyond the end it reads zeros.
class BitReader {
public:
    explicit BitReader(BlockBits block) : rest_(block) {}

    unsigned take(unsigned width) {
        width %= 32;  // no field is wider; saying so makes the shift cheaper
        const unsigned field = bits(static_cast<unsigned>(rest_), 0, width);
        rest_ >>= width;
        return field;
    }

private:
    BlockBits rest_;
};

// Widens a value of `from` bits to `to` bits by repeating it.
constexpr unsigned replicate(unsigned value, unsigned from, unsigned to) {
    unsigned wide = value << (to - from);
    for (unsigned filled = from; filled < to; filled *= 2)
        wide |= wide >> filled;
    return wide;
}

// Blends with a weight of 0 to 64, for integers and for vectors of them.
template <class T>
constexpr T interpolate(T from, T to, T weight) {
    return (from * 64 + (to - from) * weight + 32) >> 6;
}

// An IEEE half, clamped to 0..1, as a byte.
constexpr std::uint8_t half_to_byte(std::uint16_t half) {
    constexpr std::uint16_t one = 0x3C00, infinity = 0x7C00;
    if (half >= one)
        return half <= infinity ? 255 : 0;  // beyond lie NaN and the negative numbers
    constexpr float exponent_bias = 0x1p112f;
    const float value = std::bit_cast<float>(std::uint32_t{half} << 13) * exponent_bias;
    return static_cast<std::uint8_t>(value * 255 + 0.5f);
}

}  // namespace ks::texture
