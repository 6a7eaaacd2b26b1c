/*
 * Gives BC6H and BC7 the subset of each texel and reads the texel indices as weights. The
 * constructor turns a partition number into a map of subsets and a mask of anchor texels. The same
 * mask then tells the weight reader which indices are one bit shorter, so map and anchors must
 * come from the same table position.
 */
#include "gfx/texture/codecs/bptc.h"

namespace ks::texture {
namespace {

// clang-format off
// The subset of each texel, in one bit and in two.
constexpr std::uint16_t two_subsets[64] = {
    0xcccc, 0x8888, 0xeeee, 0xecc8, 0xc880, 0xfeec, 0xfec8, 0xec80,
    0xc800, 0xffec, 0xfe80, 0xe800, 0xffe8, 0xff00, 0xfff0, 0xf000,
    0xf710, 0x008e, 0x7100, 0x08ce, 0x008c, 0x7310, 0x3100, 0x8cce,
    0x088c, 0x3110, 0x6666, 0x366c, 0x17e8, 0x0ff0, 0x718e, 0x399c,
    0xaaaa, 0xf0f0, 0x5a5a, 0x33cc, 0x3c3c, 0x55aa, 0x9696, 0xa55a,
    0x73ce, 0x13c8, 0x324c, 0x3bdc, 0x6996, 0xc33c, 0x9966, 0x0660,
    0x0272, 0x04e4, 0x4e40, 0x2720, 0xc936, 0x936c, 0x39c6, 0x639c,
    0x9336, 0x9cc6, 0x817e, 0xe718, 0xccf0, 0x0fcc, 0x7744, 0xee22,
};
// Texel 0 is in the lowest two bits. In the first entry the low byte is 0x50, so the top row's
// texels are in subsets 0, 0, 1 and 1.
constexpr std::uint32_t three_subsets[64] = {
    0xaa685050, 0x6a5a5040, 0x5a5a4200, 0x5450a0a8, 0xa5a50000, 0xa0a05050, 0x5555a0a0, 0x5a5a5050,
    0xaa550000, 0xaa555500, 0xaaaa5500, 0x90909090, 0x94949494, 0xa4a4a4a4, 0xa9a59450, 0x2a0a4250,
    0xa5945040, 0x0a425054, 0xa5a5a500, 0x55a0a0a0, 0xa8a85454, 0x6a6a4040, 0xa4a45000, 0x1a1a0500,
    0x0050a4a4, 0xaaa59090, 0x14696914, 0x69691400, 0xa08585a0, 0xaa821414, 0x50a4a450, 0x6a5a0200,
    0xa9a58000, 0x5090a0a8, 0xa8a09050, 0x24242424, 0x00aa5500, 0x24924924, 0x24499224, 0x50a50a50,
    0x500aa550, 0xaaaa4444, 0x66660000, 0xa5a0a5a0, 0x50a050a0, 0x69286928, 0x44aaaa44, 0x66666600,
    0xaa444444, 0x54a854a8, 0x95809580, 0x96969600, 0xa85454a8, 0x80959580, 0xaa141414, 0x96960000,
    0xaaaa1414, 0xa05050a0, 0xa0a5a5a0, 0x96000000, 0x40804080, 0xa9a8a9a8, 0xaaaaaa44, 0x2a4a5254,
};

// The anchor texels; the first subset's is always texel 0.
constexpr std::uint8_t second_of_two[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15,  2,  8,  2,  2,  8,  8, 15,  2,  8,  2,  2,  8,  8,  2,  2,
    15, 15,  6,  8,  2,  8, 15, 15,  2,  8,  2,  2,  2, 15, 15,  6,
     6,  2,  6,  8, 15, 15,  2,  2, 15, 15, 15, 15, 15,  2,  2, 15,
};
constexpr std::uint8_t second_of_three[64] = {
     3,  3, 15, 15,  8,  3, 15, 15,  8,  8,  6,  6,  6,  5,  3,  3,
     3,  3,  8, 15,  3,  3,  6, 10,  5,  8,  8,  6,  8,  5, 15, 15,
     8, 15,  3,  5,  6, 10,  8, 15, 15,  3, 15,  5, 15, 15, 15, 15,
     3, 15,  5,  5,  5,  8,  5, 10,  5, 10,  8, 13, 15, 12,  3,  3,
};
// Ordered by subset, not by position: for number 3 the third subset's anchor is texel 3 and the
// second's is texel 15.
constexpr std::uint8_t third_of_three[64] = {
    15,  8,  8,  3, 15, 15,  3,  8, 15, 15, 15, 15, 15, 15, 15,  8,
    15,  8, 15,  3, 15,  8, 15,  8,  3, 15,  6, 10, 15, 15, 10,  8,
    15,  3, 15, 10, 10,  8,  9, 10,  6, 15,  8, 15,  3,  6,  6,  8,
    15,  3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,  3, 15, 15,  8,
};
// clang-format on

}  // namespace

// With one subset the map width is 0, so every texel falls in subset 0, and texel 0 stays the sole
// anchor. Otherwise `number` must be below 64; BC6H passes 5 bits, and so reaches just the first
// half of the two-subset tables.
BptcPartition::BptcPartition(unsigned subsets, unsigned number) : map_width_(subsets - 1) {
    if (subsets == 2) {
        map_ = two_subsets[number];
        anchors_ |= 1u << second_of_two[number];
    } else if (subsets == 3) {
        map_ = three_subsets[number];
        anchors_ |= 1u << second_of_three[number] | 1u << third_of_three[number];
    }
}

std::array<std::uint8_t, bc_texels> BptcPartition::read_weights(BitReader& reader,
                                                                unsigned index_bits) const {
    std::array<std::uint8_t, bc_texels> weights;
    // Texels must be read in order, as each index starts where the last one ended. An anchor's
    // missing top bit counts as 0, so its index is in the lower half of the row. Three-bit indices
    // with two subsets take 16 * 3 - 2 = 46 bits.
    for (unsigned texel = 0; texel < bc_texels; ++texel)
        weights[texel] =
            bptc_weights[index_bits][reader.take(index_bits - bits(anchors_, texel, 1))];
    return weights;
}

}  // namespace ks::texture
