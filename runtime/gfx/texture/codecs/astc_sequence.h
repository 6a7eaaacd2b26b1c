// ASTC's integer sequences. A value is some low bits under a digit of base 1, 3 or 5, and the
// digits of several values are packed together.
#pragma once

#include <iterator>

#include "gfx/texture/codecs/block.h"

namespace ks::texture::astc {

struct Range {
    unsigned base;
    unsigned low_bits;

    constexpr unsigned sequence_bits(unsigned count) const {
        const unsigned digits = base == 3   ? divide_up(8 * count, 5)
                                : base == 5 ? divide_up(7 * count, 3)
                                            : 0;
        return digits + count * low_bits;
    }
};

// By their number of levels, from 2 to 256.
constexpr Range ranges[] = {{1, 1}, {3, 0}, {1, 2}, {5, 0}, {3, 1}, {1, 3}, {5, 1},
                            {3, 2}, {1, 4}, {5, 2}, {3, 3}, {1, 5}, {5, 3}, {3, 4},
                            {1, 6}, {5, 4}, {3, 5}, {1, 7}, {5, 5}, {3, 6}, {1, 8}};
constexpr unsigned range_count = std::size(ranges);
constexpr unsigned weight_range_count = 12;
constexpr unsigned first_color_range = 4;

// A sequence is read in whole groups, so this many values past its end may be written.
constexpr unsigned sequence_slack = 4;

// Both read `count` values from the low end of `stream`, and unquantise them: weights to 0..64,
// and colour values to 0..255.
void read_weights(BlockBits stream, unsigned range, unsigned count, std::uint8_t* out);
void read_colors(BlockBits stream, unsigned range, unsigned count, std::uint8_t* out);

}  // namespace ks::texture::astc
