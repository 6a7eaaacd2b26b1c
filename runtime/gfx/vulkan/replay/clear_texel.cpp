/*
 * Turns a clear colour into the bytes of one texel and writes those bytes over texel data held in
 * memory. `clear_texel` splits the format number into a channel count and a channel type, then has
 * `channel_value` convert each channel, with `half_of` serving 16-bit floats. The result carries
 * its channel size, which `apply_clear` needs to write some channels and leave others. Nothing is
 * kept between calls.
 */
#include "gfx/vulkan/replay/clear_texel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace ks::gfx::vk {
namespace {

// The positions within each group of twelve formats: 8-bit unorm, snorm, unsigned and signed,
// 16-bit float, unorm, snorm, unsigned and signed, 32-bit float, unsigned and signed.
enum Position { u8n, s8n, u8, s8, f16, u16n, s16n, u16, s16, f32, u32, s32 };

std::uint16_t half_of(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000;
    // Rebiased from 127 to 15, so 1.0 gives 15 and ends as 0x3C00.
    const std::int32_t exponent = std::int32_t((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFF;
    if (((bits >> 23) & 0xFF) == 0xFF)
        return std::uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31)
        return std::uint16_t(sign | 0x7C00);
    if (exponent <= 0) {
        // Below 2^-25, less than half the smallest subnormal, so only the sign survives.
        if (exponent < -10)
            return std::uint16_t(sign);
        // A subnormal half has no implicit leading one, so it is made explicit before the shift.
        mantissa |= 0x800000;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1), middle = 1u << (shift - 1);
        if (rest > middle || (rest == middle && (half & 1)))
            ++half;
        return std::uint16_t(sign | half);
    }
    std::uint32_t half = (std::uint32_t(exponent) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1FFF;
    // Ties go to even. A carry out of the mantissa correctly raises the exponent: 65520 starts as
    // 0x7BFF and becomes 0x7C00, infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return std::uint16_t(sign | half);
}

// One channel of the clear colour in the format's type.
std::uint32_t channel_value(Position position, ColorKind kind, std::uint32_t bits) {
    // Integer colours are converted by value here, not reinterpreted, so an integer 1 clears a
    // unorm channel to full.
    const float f = kind == ColorKind::floating         ? std::bit_cast<float>(bits)
                    : kind == ColorKind::signed_integer ? float(std::int32_t(bits))
                                                        : float(bits);
    const auto integer = [&](std::int64_t low, std::int64_t high) {
        const std::int64_t value = kind == ColorKind::floating ? std::int64_t(f)
                                   : kind == ColorKind::signed_integer
                                       ? std::int64_t(std::int32_t(bits))
                                       : std::int64_t(bits);
        return std::uint32_t(std::clamp(value, low, high));
    };
    const auto normal = [&](float low, float scale) {
        return std::uint32_t(std::int32_t(std::lround(std::clamp(f, low, 1.0f) * scale)));
    };
    switch (position) {
    case u8n: return normal(0, 255);
    // The mask keeps the two's complement low byte: -1.0 becomes -127, stored as 0x81.
    case s8n: return normal(-1, 127) & 0xFF;
    case u8: return integer(0, 255);
    case s8: return integer(-128, 127) & 0xFF;
    case f16: return half_of(f);
    case u16n: return normal(0, 65535);
    case s16n: return normal(-1, 32767) & 0xFFFF;
    case u16: return integer(0, 65535);
    case s16: return integer(-32768, 32767) & 0xFFFF;
    case f32: return std::bit_cast<std::uint32_t>(f);
    // Integer colours pass through bit for bit; only a floating one is truncated and clamped.
    case u32: return kind == ColorKind::floating ? integer(0, 0xFFFFFFFFll) : bits;
    case s32: return kind == ColorKind::floating ? integer(INT32_MIN, INT32_MAX) : bits;
    }
    return 0;
}

}  // namespace

std::optional<ClearTexel> clear_texel(std::uint32_t nvn_format, ColorKind kind,
                                      const ColorBits& colour) {
    if (nvn_format < 1 || nvn_format > 48)
        return std::nullopt;
    // Formats run in groups of twelve, one group per channel count: 29 gives 3 channels at
    // position 4, f16, so 6 bytes.
    const std::uint32_t channels = (nvn_format - 1) / 12 + 1;
    const auto position = Position((nvn_format - 1) % 12);
    const std::uint32_t size = position <= s8 ? 1 : position <= s16 ? 2 : 4;
    ClearTexel texel{.bytes = std::vector<std::uint8_t>(channels * size), .channel_bytes = size};
    for (std::uint32_t c = 0; c < channels; ++c) {
        const std::uint32_t value = channel_value(position, kind, colour[c]);
        std::memcpy(&texel.bytes[c * size], &value, size);  // little-endian: the low bytes
    }
    return texel;
}

// `texel` must hold at least one byte, since its size is the loop's step. Bit c of `mask` selects
// channel c: 0x5 with four 1-byte channels writes bytes 0 and 2 of each texel. A partial texel at
// the end is left as it was.
void apply_clear(std::vector<std::uint8_t>& texels, const ClearTexel& texel, std::uint32_t mask) {
    const std::size_t size = texel.bytes.size();
    for (std::size_t at = 0; at + size <= texels.size(); at += size) {
        for (std::uint32_t c = 0; c * texel.channel_bytes < size; ++c) {
            if (mask & (1u << c))
                std::memcpy(&texels[at + c * texel.channel_bytes],
                            &texel.bytes[c * texel.channel_bytes], texel.channel_bytes);
        }
    }
}

}  // namespace ks::gfx::vk
