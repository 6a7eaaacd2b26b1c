/*
 * Works out where each field of a block lies and rejects blocks that break the format's rules. Two
 * tables built at compile time do most of the work: one maps a block mode to its weight grid, the
 * other finds the colour range that fits the bits left over. parse_header() reads upwards from bit
 * 0 with a BitReader and downwards from the weights with TopFields, and the colour values get what
 * lies between. Both readers advance with each take, so the order of the calls is part of the
 * format.
 */
#include "gfx/texture/codecs/astc_header.h"

#include "gfx/texture/codecs/astc_endpoints.h"
#include "gfx/texture/codecs/astc_sequence.h"

namespace ks::texture::astc {
namespace {

constexpr unsigned block_bits = 128;
constexpr unsigned block_mode_bits = 11;
constexpr unsigned min_weight_bits = 24;
constexpr unsigned max_weight_bits = 96;

struct GridSize {
    unsigned width = 0, height = 0;
    bool has_flags = true;  // false when the size takes the precision and dual-plane bits
};

// Mode 0x053 has low bits 3, bits 2-3 at 0, a = 2 and b = 0, so the grid is 4 by 4. A width of 0
// marks a reserved mode.
constexpr GridSize grid_size(unsigned mode) {
    const unsigned a = bits(mode, 5, 2), b = bits(mode, 7, 2);
    if (bits(mode, 0, 2) != 0) {
        const GridSize small = b >= 2 ? GridSize{b, a + 2} : GridSize{a + 2, b + 6};
        const GridSize sizes[] = {{b + 4, a + 2}, {b + 8, a + 2}, {a + 2, b + 8}, small};
        return sizes[bits(mode, 2, 2)];
    }
    if (bits(mode, 2, 2) == 0)
        return {};
    const GridSize fixed[] = {{6, 10}, {10, 6}, {}, {}};
    const GridSize sizes[] = {
        {12, a + 2}, {a + 2, 12}, {a + 6, bits(mode, 9, 2) + 6, false}, fixed[a]};
    return sizes[b];
}

constexpr WeightGrid weight_grid(unsigned mode) {
    const GridSize size = grid_size(mode);
    if (size.width == 0)
        return {};
    // At least 1 here, because grid_size() gives no size when both bit pairs are 0; the
    // subtraction below cannot wrap. For mode 0x053 the range is 2 * (3 - 1) + 1 = 5.
    const unsigned range_high = bits(mode, 0, 2) != 0 ? bits(mode, 0, 2) : bits(mode, 2, 2);
    const bool precise = size.has_flags && bits(mode, 9, 1) != 0;
    WeightGrid grid;
    grid.width = size.width;
    grid.height = size.height;
    grid.planes = size.has_flags ? 1 + bits(mode, 10, 1) : 1;
    grid.range = 2 * (range_high - 1) + bits(mode, 4, 1) + (precise ? weight_range_count / 2 : 0);
    const unsigned stored = ranges[grid.range].sequence_bits(grid.count());
    grid.stored_bits = stored;
    // Tests `stored` and not grid.stored_bits, whose 8 bits cannot hold the totals of the largest
    // grids.
    const bool allowed =
        grid.count() <= max_weights && stored >= min_weight_bits && stored <= max_weight_bits;
    return allowed ? grid : WeightGrid{};
}

constexpr auto weight_grids = [] {
    std::array<WeightGrid, 1 << block_mode_bits> grids;
    for (unsigned mode = 0; mode < grids.size(); ++mode)
        grids[mode] = weight_grid(mode);
    return grids;
}();

// The finest range that fits, by pairs of colour values and by the bits there are for them.
constexpr auto color_ranges = [] {
    std::array<std::array<std::uint8_t, block_bits>, max_color_values / 2 + 1> finest{};
    for (unsigned pairs = 1; pairs < finest.size(); ++pairs)
        for (unsigned range = 0; range < range_count; ++range)
            for (unsigned room = ranges[range].sequence_bits(2 * pairs); room < block_bits; ++room)
                finest[pairs][room] = range;
    // Later ranges overwrite earlier ones, so the loop must go from coarse to fine. Where nothing
    // fits, the entry stays 0, which parse_header() rejects as below first_color_range.
    return finest;
}();

// The fields that lie under the weights, which are read downwards.
class TopFields {
public:
    TopFields(BlockBits block, unsigned weight_bits)
        : block_(block), end_(block_bits - weight_bits) {}

    // With 48 weight bits the end starts at 80, and take(2) moves it to 78 and reads bits 78 and
    // 79.
    unsigned take(unsigned width) {
        end_ -= width;
        return BitReader(block_ >> end_).take(width);
    }
    unsigned end() const { return end_; }

private:
    BlockBits block_;
    unsigned end_;
};

void read_partition_modes(Header& header, BitReader& low, TopFields& top) {
    const unsigned selector = low.take(2);
    unsigned modes = low.take(4);
    if (selector == 0) {
        header.endpoint_modes.fill(modes);
        return;
    }
    // A bit for each partition that raises its class by one, then two for its mode in the class.
    modes |= top.take(3 * header.partitions - 4) << 4;
    // With selector 1, a class bit of 1 and mode bits of 2 give 4 * (0 + 1) + 2 = 6. Selector 3
    // reaches at most 15.
    for (unsigned index = 0; index < header.partitions; ++index)
        header.endpoint_modes[index] = 4 * (selector - 1 + bits(modes, index, 1)) +
                                       bits(modes, header.partitions + 2 * index, 2);
}

}  // namespace

std::optional<Header> parse_header(BlockBits block, const tex_format& format) {
    BitReader low(block);
    // Braced initialisers are evaluated in order, so the block mode is taken before the partition
    // count.
    Header header{.grid = weight_grids[low.take(block_mode_bits)], .partitions = low.take(2) + 1};
    const WeightGrid& grid = header.grid;
    if (grid.width == 0 || grid.width > format.block_width || grid.height > format.block_height ||
        (grid.planes == 2 && header.partitions == max_partitions))
        return std::nullopt;

    TopFields top(block, grid.stored_bits);
    if (header.partitions == 1) {
        header.endpoint_modes[0] = low.take(4);
        header.color_start = 17;
    } else {
        header.partition_seed = low.take(10);
        read_partition_modes(header, low, top);
        header.color_start = 29;
    }
    // The channel lies below the extra mode bits, so it must be taken after
    // read_partition_modes().
    if (grid.planes == 2)
        header.second_plane_channel = top.take(2);

    for (unsigned index = 0; index < header.partitions; ++index)
        header.color_count += value_count(header.endpoint_modes[index]);
    // Both tests protect the lookup that follows: the count bounds its first index, and the
    // second, an unsigned difference, would wrap if the fields overlapped.
    if (header.color_count > max_color_values || top.end() < header.color_start)
        return std::nullopt;
    header.color_range = color_ranges[header.color_count / 2][top.end() - header.color_start];
    if (header.color_range < first_color_range)
        return std::nullopt;
    return header;
}

}  // namespace ks::texture::astc
