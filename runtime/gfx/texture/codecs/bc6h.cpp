/*
 * Decodes a BC6H block to opaque 8-bit texels, clamping its half-float colours to 0..1. The
 * leading code picks a row of the mode table, whose layout scatters the header bits into
 * endpoints. These are rebuilt from deltas, widened to 16 bits, and blended by the weights that
 * the partition reads. A single reader passes through the code, endpoints, partition number and
 * indices, so these steps must keep their order.
 */
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "gfx/texture/codecs/bptc.h"
#include "gfx/texture/codecs/decoders.h"

namespace ks::texture {
namespace {

constexpr unsigned partition_bits = 5;

// Which bit of which endpoint's channel each bit of a mode's header is.
struct HeaderLayout {
    struct Bit {
        std::uint8_t endpoint, channel, position;
    };
    // The longest headers belong to the 2-bit codes: 128 bits less 2 of code, 5 of partition and
    // 46 of indices leaves 75. As the constructor is consteval, a longer layout would not compile.
    std::array<Bit, 75> bit{};
    unsigned size = 0;

    // Takes the format's own notation: "g2[3:0]" is bits 0 to 3 of the green of endpoint 2.
    consteval HeaderLayout(const char* text) {
        // Steps over one character first, be it the channel letter, the bracket or the colon, and
        // stops at the first character that is not a digit.
        const auto number = [&] {
            int value = 0;
            for (++text; *text >= '0' && *text <= '9'; ++text)
                value = value * 10 + (*text - '0');
            return value;
        };
        while (*text != '\0') {
            const std::uint8_t channel = std::string_view("rgb").find(*text);
            const std::uint8_t endpoint = number();
            const int last = number();
            const int first = *text == ':' ? number() : last;
            // Bits are listed in stream order, starting from the number after the colon. So
            // "g2[3:0]" yields positions 0, 1, 2, 3, while the reversed "r0[10:15]" yields 15 down
            // to 10.
            const int step = last < first ? -1 : 1;
            for (int position = first; position != last + step; position += step)
                bit[size++] = {endpoint, channel, static_cast<std::uint8_t>(position)};
            // From the closing bracket, moves past the space to the next letter, or onto the
            // terminator after the last item.
            text += text[1] == ' ' ? 2 : 1;
        }
    }
};

// Codes 0b00 and 0b01 are 2 bits long and the others 5. Every 5-bit code has its second lowest bit
// set, so the two lengths can't be confused.
struct Mode {
    unsigned code;
    unsigned subsets;
    unsigned precision;
    std::array<unsigned, 3> delta_bits;  // zeros when the endpoints are stored whole
    HeaderLayout layout;
};

// clang-format off
constexpr Mode modes[] = {
    {0b00, 2, 10, {5, 5, 5},
     "g2[4] b2[4] b3[4] r0[9:0] g0[9:0] b0[9:0] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0b01, 2, 7, {6, 6, 6},
     "g2[5] g3[5:4] r0[6:0] b3[1:0] b2[4] g0[6:0] b2[5] b3[2] g2[4] b0[6:0] b3[3] b3[4:5] "
     "r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0b00010, 2, 11, {5, 4, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[4:0] r0[10] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] b1[3:0] "
     "b0[10] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0b00110, 2, 11, {4, 5, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] g3[4] g2[3:0] g1[4:0] g0[10] g3[3:0] b1[3:0] "
     "b0[10] b3[1] b2[3:0] r2[3:0] b3[0] b3[2] r3[3:0] g2[4] b3[3]"},
    {0b01010, 2, 11, {4, 4, 5},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10] b2[4] g2[3:0] g1[3:0] g0[10] b3[0] g3[3:0] "
     "b1[4:0] b0[10] b2[3:0] r2[3:0] b3[2:1] r3[3:0] b3[3:4]"},
    {0b01110, 2, 9, {5, 5, 5},
     "r0[8:0] b2[4] g0[8:0] g2[4] b0[8:0] b3[4] r1[4:0] g3[4] g2[3:0] g1[4:0] b3[0] g3[3:0] "
     "b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0b10010, 2, 8, {6, 5, 5},
     "r0[7:0] g3[4] b2[4] g0[7:0] b3[2] g2[4] b0[7:0] b3[4:3] r1[5:0] g2[3:0] g1[4:0] b3[0] "
     "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[5:0] r3[5:0]"},
    {0b10110, 2, 8, {5, 6, 5},
     "r0[7:0] b3[0] b2[4] g0[7:0] g2[4:5] b0[7:0] g3[5] b3[4] r1[4:0] g3[4] g2[3:0] g1[5:0] "
     "g3[3:0] b1[4:0] b3[1] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0b11010, 2, 8, {5, 5, 6},
     "r0[7:0] b3[1] b2[4] g0[7:0] b2[5] g2[4] b0[7:0] b3[4:5] r1[4:0] g3[4] g2[3:0] g1[4:0] "
     "b3[0] g3[3:0] b1[5:0] b2[3:0] r2[4:0] b3[2] r3[4:0] b3[3]"},
    {0b11110, 2, 6, {},
     "r0[5:0] g3[4] b3[1:0] b2[4] g0[5:0] g2[5] b2[5] b3[2] g2[4] b0[5:0] g3[5] b3[3] b3[4:5] "
     "r1[5:0] g2[3:0] g1[5:0] g3[3:0] b1[5:0] b2[3:0] r2[5:0] r3[5:0]"},
    {0b00011, 1, 10, {}, "r0[9:0] g0[9:0] b0[9:0] r1[9:0] g1[9:0] b1[9:0]"},
    {0b00111, 1, 11, {9, 9, 9},
     "r0[9:0] g0[9:0] b0[9:0] r1[8:0] r0[10] g1[8:0] g0[10] b1[8:0] b0[10]"},
    {0b01011, 1, 12, {8, 8, 8},
     "r0[9:0] g0[9:0] b0[9:0] r1[7:0] r0[10:11] g1[7:0] g0[10:11] b1[7:0] b0[10:11]"},
    {0b01111, 1, 16, {4, 4, 4},
     "r0[9:0] g0[9:0] b0[9:0] r1[3:0] r0[10:15] g1[3:0] g0[10:15] b1[3:0] b0[10:15]"},
};
// clang-format on

// Stretches a magnitude of `width` bits to `full_width` bits.
int unquantize_magnitude(int value, unsigned width, unsigned full_width) {
    // Zero and the maximum map exactly to the ends of the range. Equal widths must return here
    // too, or the last shift would be by -1.
    if (value == 0 || width == full_width)
        return value;
    if (value >= (1 << width) - 1)
        return (1 << full_width) - 1;
    // Picks the middle of the step that the value covers: from 10 bits to 16, a 1 covers 64..127
    // and becomes 3 << 5 = 96.
    return (2 * value + 1) << (full_width - width - 1);
}

int unquantize(unsigned stored, unsigned precision, bool is_signed) {
    if (!is_signed)
        return unquantize_magnitude(stored, precision, 16);
    const int value = sign_extend(stored, precision);
    // The sign takes one bit of the precision, leaving one less for the magnitude. The most
    // negative value has a magnitude one above the maximum, which the >= test there maps to the
    // maximum as well.
    const int magnitude = unquantize_magnitude(std::abs(value), precision - 1, 15);
    return value < 0 ? -magnitude : magnitude;
}

using Endpoints = std::array<std::array<int, 3>, 4>;  // two for each subset

Endpoints read_endpoints(BitReader& reader, const Mode& mode, bool is_signed) {
    unsigned stored[4][3] = {};
    for (const auto [endpoint, channel, position] :
         std::span(mode.layout.bit).first(mode.layout.size))
        stored[endpoint][channel] |= reader.take(1) << position;

    Endpoints endpoints{};
    for (unsigned index = 0; index < 2 * mode.subsets; ++index)
        for (const Channel c : {red, green, blue}) {
            unsigned value = stored[index][c];
            // Deltas are signed even in unsigned formats, and are relative to endpoint 0, also for
            // the second subset.
            if (index > 0 && mode.delta_bits[c] != 0)
                value = stored[0][c] + sign_extend(value, mode.delta_bits[c]);
            // Keeping just the low bits makes the sum wrap: with 10 bits of precision, a base of 0
            // and a delta of -1 give 1023.
            endpoints[index][c] =
                unquantize(bits(value, 0, mode.precision), mode.precision, is_signed);
        }
    return endpoints;
}

}  // namespace

DecodeCounts decode_bc6h(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    BitReader reader(load<BlockBits>(block));
    const unsigned code = reader.take((block[0] & 0b10) != 0 ? 5 : 2);
    const Mode* mode = std::ranges::find(modes, code, &Mode::code);
    // The four 5-bit codes that the table lacks, such as 0b10011, decode to opaque black.
    if (mode == std::end(modes)) {
        out.fill(bc_side, bc_side, {0, 0, 0, 255});
        return {};
    }
    const Endpoints endpoints = read_endpoints(reader, *mode, format.is_signed);
    const bool split = mode->subsets == 2;
    const BptcPartition partition(mode->subsets, reader.take(split ? partition_bits : 0));
    // The index width follows from the subsets, and either way the block is used up: 5 + 60 + 63
    // bits for one subset of a 5-bit code, the 63 being 16 indices of 4 bits less one for the
    // anchor.
    const auto weights = partition.read_weights(reader, split ? 3 : 4);

    for (unsigned index = 0; index < bc_texels; ++index) {
        const auto* ends = &endpoints[2 * partition.subset_of(index)];
        Texel texel{0, 0, 0, 255};
        for (const Channel c : {red, green, blue}) {
            // Negative colours become 0, as the output bytes can't hold them.
            const int value = std::max(interpolate<int>(ends[0][c], ends[1][c], weights[index]), 0);
            // Scaled so that the largest value is the bit pattern of the largest finite half.
            texel[c] = half_to_byte(value * 31 / (format.is_signed ? 32 : 64));
        }
        out.put_bc(index, texel);
    }
    return {};
}

}  // namespace ks::texture
