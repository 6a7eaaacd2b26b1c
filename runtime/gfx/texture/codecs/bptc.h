// What BC6H and BC7 share: the partitions of a block into subsets, and its texels' weights.
#pragma once

#include "gfx/texture/codecs/block.h"

namespace ks::texture {

// By index width (2 to 4 bits) and index.
constexpr std::uint8_t bptc_weights[5][16] = {
    {},
    {},
    {0, 21, 43, 64},
    {0, 9, 18, 27, 37, 46, 55, 64},
    {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64},
};

class BptcPartition {
public:
    BptcPartition(unsigned subsets, unsigned number);

    unsigned subset_of(unsigned texel) const { return bits(map_, texel * map_width_, map_width_); }

    // Reads an index for each texel and gives their weights. Each subset has an anchor texel, whose
    // index is stored without its top bit.
    std::array<std::uint8_t, bc_texels> read_weights(BitReader& reader, unsigned index_bits) const;

private:
    std::uint32_t map_ = 0;
    unsigned map_width_;
    unsigned anchors_ = 1;  // a bit for each texel
};

}  // namespace ks::texture
