/*
 * Decodes a BC7 block to 8-bit texels. The position of the lowest set bit in the first byte picks
 * one of eight modes, which fixes the width of each later field. The reader then takes the
 * partition, rotation, selector, endpoints and indices in that order, a width of zero standing for
 * an absent field. Each texel blends its subset's two endpoints, with colour and alpha weighted
 * separately where the mode has a second set of indices.
 */
#include <utility>

#include "gfx/texture/codecs/bptc.h"
#include "gfx/texture/codecs/decoders.h"

namespace ks::texture {
namespace {

// A p-bit is a lowest bit that all the channels of an endpoint share.
enum class PBits { none, per_endpoint, per_subset };

struct Mode {
    unsigned subsets, partition_bits, rotation_bits, selector_bits, color_bits, alpha_bits;
    PBits p_bits;
    unsigned index_bits, second_index_bits;
};

// A row's position is its mode number. Each row's fields fill 128 bits: mode 0 has 1 bit of mode,
// 4 of partition, 72 of colour, 6 p-bits and 45 of indices.
constexpr Mode modes[] = {
    {3, 4, 0, 0, 4, 0, PBits::per_endpoint, 3, 0}, {2, 6, 0, 0, 6, 0, PBits::per_subset, 3, 0},
    {3, 6, 0, 0, 5, 0, PBits::none, 2, 0},         {2, 6, 0, 0, 7, 0, PBits::per_endpoint, 2, 0},
    {1, 0, 2, 1, 5, 6, PBits::none, 2, 3},         {1, 0, 2, 0, 7, 8, PBits::none, 2, 2},
    {1, 0, 0, 0, 7, 7, PBits::per_endpoint, 4, 0}, {2, 6, 0, 0, 5, 5, PBits::per_endpoint, 2, 0},
};

using Endpoints = std::array<Texel, 6>;  // two for each subset

Endpoints read_endpoints(BitReader& reader, const Mode& mode) {
    const unsigned count = 2 * mode.subsets;
    const unsigned widths[] = {mode.color_bits, mode.color_bits, mode.color_bits, mode.alpha_bits};
    Endpoints endpoints{};
    // The stream holds one channel of all the endpoints before the next channel, and the p-bits
    // after all of them, hence two passes.
    for (const Channel c : {red, green, blue, alpha})
        for (unsigned index = 0; index < count; ++index)
            endpoints[index][c] = reader.take(widths[c]);

    const unsigned p_width = mode.p_bits == PBits::none ? 0 : 1;
    unsigned p_bit = 0;
    for (unsigned index = 0; index < count; ++index) {
        // A shared p-bit is read at the first endpoint of a pair and kept for the second.
        if (mode.p_bits != PBits::per_subset || index % 2 == 0)
            p_bit = reader.take(p_width);
        for (const Channel c : {red, green, blue, alpha}) {
            const unsigned value = endpoints[index][c] << p_width | p_bit;
            // A mode without alpha bits is opaque, whatever its p-bits say.
            endpoints[index][c] = widths[c] == 0 ? 255 : replicate(value, widths[c] + p_width, 8);
        }
    }
    return endpoints;
}

}  // namespace

DecodeCounts decode_bc7(const tex_format&, const std::uint8_t* block, BlockOutput out) {
    // Without a set bit there is no mode: the count below would be 8, past the end of the table.
    if (block[0] == 0) {
        out.fill(bc_side, bc_side, {});
        return {};
    }
    const unsigned mode_number = std::countr_zero(block[0]);
    const Mode& mode = modes[mode_number];
    BitReader reader(load<BlockBits>(block) >> (mode_number + 1));
    const BptcPartition partition(mode.subsets, reader.take(mode.partition_bits));
    const unsigned rotation = reader.take(mode.rotation_bits);
    const bool swap_weights = reader.take(mode.selector_bits);
    const Endpoints endpoints = read_endpoints(reader, mode);

    auto color_weights = partition.read_weights(reader, mode.index_bits);
    auto alpha_weights = mode.second_index_bits == 0
                             ? color_weights
                             : partition.read_weights(reader, mode.second_index_bits);
    // Here the 3-bit indices of mode 4 come to weight the colours, and the 2-bit ones the alpha.
    if (swap_weights)
        std::swap(color_weights, alpha_weights);

    for (unsigned index = 0; index < bc_texels; ++index) {
        const Texel* ends = &endpoints[2 * partition.subset_of(index)];
        Texel texel;
        for (const Channel c : {red, green, blue, alpha})
            texel[c] = interpolate<int>(ends[0][c], ends[1][c],
                                        c == alpha ? alpha_weights[index] : color_weights[index]);
        // Rotations 1, 2 and 3 exchange alpha with red, green and blue, once the blending is done.
        if (rotation != 0)
            std::swap(texel[alpha], texel[rotation - 1]);
        out.put_bc(index, texel);
    }
    return {};
}

}  // namespace ks::texture
