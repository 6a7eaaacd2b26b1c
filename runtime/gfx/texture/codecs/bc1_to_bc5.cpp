// These five formats combine two kinds of 8-byte block: one of colours, one of a single channel.
#include <algorithm>

#include "gfx/texture/codecs/decoders.h"

namespace ks::texture {
namespace {

// Size in bytes of each half of a BC2, BC3 or BC5 block; the second half starts this far in.
constexpr std::size_t half_block = 8;

Texel widen_565(unsigned color) {
    return {static_cast<std::uint8_t>(replicate(bits(color, 11, 5), 5, 8)),
            static_cast<std::uint8_t>(replicate(bits(color, 5, 6), 6, 8)),
            static_cast<std::uint8_t>(replicate(bits(color, 0, 5), 5, 8)), 255};
}

// Builds four finished texels at construction, so that each lookup is just a 2-bit index into the
// palette, the lowest bits belonging to texel 0.
class ColorBlock {
public:
    ColorBlock(const std::uint8_t* block, const tex_format& format)
        : indices_(load<std::uint32_t>(block + 4)) {
        const auto first = load<std::uint16_t>(block), second = load<std::uint16_t>(block + 2);
        const Texel a = widen_565(first), b = widen_565(second);
        // Copying whole texels gives entries 2 and 3 their alpha of 255; the loop below replaces
        // only red, green and blue.
        palette_ = {a, b, a, b};
        // In BC1 the order of the packed endpoints is a flag: when the first is not greater, equal
        // ones included, there are three colours and black. BC2 and BC3 blocks have four colours
        // in either order.
        const bool four_colors = first > second || format.compression != Compression::bc1;
        for (const Channel c : {red, green, blue}) {
            // The added 1 rounds thirds to the nearest: between 255 and 0 the entries are 511 / 3
            // = 170 and 256 / 3 = 85.
            palette_[2][c] = four_colors ? (2 * a[c] + b[c] + 1) / 3 : (a[c] + b[c]) / 2;
            palette_[3][c] = four_colors ? (a[c] + 2 * b[c] + 1) / 3 : 0;
        }
        if (!four_colors && format.components == 4)
            palette_[3][alpha] = 0;
    }

    Texel at(unsigned texel) const { return palette_[bits(indices_, 2 * texel, 2)]; }

private:
    std::array<Texel, 4> palette_;
    std::uint32_t indices_;
};

class ChannelBlock {
public:
    // The shift drops the two endpoint bytes and leaves 48 bits, 3 for each of the 16 texels.
    ChannelBlock(const std::uint8_t* block, bool is_signed)
        : indices_(load<std::uint64_t>(block) >> 16) {
        // Signed values are moved up to 0..254, so that both kinds scale to a byte alike.
        const int top = is_signed ? 254 : 255;
        const auto stored = [&](int at) {
            return is_signed ? load<std::int8_t>(block + at) : block[at];
        };
        const auto endpoint = [&](int at) {
            // Adding 127 turns -128..127 into -1..254, and the clamp then makes -128 equal to
            // -127.
            return is_signed ? std::max(stored(at) + 127, 0) : stored(at);
        };
        const int a = endpoint(0), b = endpoint(1);
        // Falling endpoints have six blends between them. Otherwise there are four, and entries 6
        // and 7 keep their initial 0 and 255.
        const int steps = a > b ? 7 : 5;
        const auto blend = [&](int step) {
            // Blends and rescales to a byte in one rounded division. For unsigned endpoints 255
            // and 0, step 1 of 7 is (6 * 255 * 255 + 892) / 1785 = 219.
            return (((steps - step) * a + step * b) * 255 + steps * top / 2) / (steps * top);
        };
        palette_[0] = blend(0);
        palette_[1] = blend(steps);
        for (int step = 1; step < steps; ++step)
            palette_[step + 1] = blend(step);
    }

    std::uint8_t at(unsigned texel) const { return palette_[bits(indices_, 3 * texel, 3)]; }

private:
    std::array<std::uint8_t, 8> palette_ = {0, 0, 0, 0, 0, 0, 0, 255};
    std::uint64_t indices_;
};

template <class TexelAt>
DecodeCounts put_all(BlockOutput out, TexelAt texel_at) {
    for (unsigned index = 0; index < bc_texels; ++index)
        out.put_bc(index, texel_at(index));
    return {};
}

Texel with_alpha(Texel texel, std::uint8_t value) {
    texel[alpha] = value;
    return texel;
}

// A stored signed 0 is raised to 127 and scaled by 255 / 254, which rounds to 128, so an absent
// channel matches a stored zero.
std::uint8_t zero_of(const tex_format& format) { return format.is_signed ? 128 : 0; }

}  // namespace

DecodeCounts decode_bc1(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const ColorBlock colors(block, format);
    return put_all(out, [&](unsigned i) { return colors.at(i); });
}

DecodeCounts decode_bc2(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const auto alphas = load<std::uint64_t>(block);
    const ColorBlock colors(block + half_block, format);
    return put_all(out, [&](unsigned i) {
        // Repeating the 4 bits covers the whole byte: 0xA becomes 0xAA, and 0xF becomes 255.
        return with_alpha(colors.at(i), replicate(bits(alphas, 4 * i, 4), 4, 8));
    });
}

DecodeCounts decode_bc3(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const ChannelBlock alphas(block, false);
    const ColorBlock colors(block + half_block, format);
    return put_all(out, [&](unsigned i) { return with_alpha(colors.at(i), alphas.at(i)); });
}

DecodeCounts decode_bc4(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const ChannelBlock reds(block, format.is_signed);
    const std::uint8_t zero = zero_of(format);
    return put_all(out, [&](unsigned i) { return Texel{reds.at(i), zero, zero, 255}; });
}

DecodeCounts decode_bc5(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const ChannelBlock reds(block, format.is_signed), greens(block + half_block, format.is_signed);
    const std::uint8_t zero = zero_of(format);
    return put_all(out, [&](unsigned i) { return Texel{reds.at(i), greens.at(i), zero, 255}; });
}

}  // namespace ks::texture
