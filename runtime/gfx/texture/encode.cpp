/*
 * Compresses four-channel texels to BC3 or BC7, one 4 × 4 block at a time. Both encoders take a
 * block's bounding box, choose one of its diagonals as the line between two endpoints, and project
 * the texels onto it to get their indices. BC3 treats alpha apart from colour, while BC7 uses mode
 * 6, with one line through all four channels. Endpoints are rounded to what the format can store
 * before the projection, so the indices suit the stored ones.
 */
#include "gfx/texture/encode.h"

#include <algorithm>
#include <utility>

#include "gfx/texture/codecs/bptc.h"

namespace ks::texture {
namespace {

using Point = std::array<int, 4>;  // red, green, blue and alpha
using Block = std::array<Texel, bc_texels>;

constexpr Channel channels[] = {red, green, blue, alpha};

// A block's bounding box, and the channels that fall as green rises: they pick its diagonal.
struct Box {
    Point low{255, 255, 255, 255};
    Point high{};
    std::array<bool, 4> falls;

    explicit Box(const Block& block) {
        Point sum{}, with_green{};
        for (const Texel& texel : block)
            for (const Channel c : channels) {
                low[c] = std::min<int>(low[c], texel[c]);
                high[c] = std::max<int>(high[c], texel[c]);
                sum[c] += texel[c];
                with_green[c] += texel[c] * texel[green];
            }
        // This is the sign of the covariance with green, without a division. If half the texels
        // are pure red and half pure green, the products sum to 0, so red falls and the diagonal
        // runs from red to green.
        for (const Channel c : channels)
            falls[c] = int{bc_texels} * with_green[c] < sum[c] * sum[green];
    }

    std::pair<Point, Point> diagonal() const {
        std::pair ends{low, high};
        for (const Channel c : channels)
            if (falls[c])
                std::swap(ends.first[c], ends.second[c]);
        return ends;
    }
};

// The line between two endpoints, on which texels are placed.
struct Line {
    Point origin, direction;
    int length_squared = 0;

    Line(const Point& from, const Point& to) : origin(from) {
        for (const Channel c : channels) {
            direction[c] = to[c] - from[c];
            length_squared += direction[c] * direction[c];
        }
    }

    // 0 at the first endpoint, and `length_squared` at the second.
    int project(const Texel& texel) const {
        int product = 0;
        for (const Channel c : channels)
            product += (texel[c] - origin[c]) * direction[c];
        return product;
    }
};

class BitWriter {
public:
    // Fills from the lowest bit up, the order in which BitReader takes fields. The value isn't
    // masked, so it must fit its width or it would spill into the next field.
    void put(unsigned value, unsigned width) {
        block_ |= BlockBits{value} << used_;
        used_ += width;
    }
    BlockBits block() const { return block_; }

private:
    BlockBits block_ = 0;
    unsigned used_ = 0;
};

std::uint64_t encode_bc3_alpha(const Block& block, int low, int high) {
    constexpr std::uint64_t codes[] = {1, 7, 6, 5, 4, 3, 2, 0};  // from `low` to `high`
    std::uint64_t indices = 0;
    // Rounds 7 * (alpha - low) / (high - low) to the nearest step. For a range of 0..255, an alpha
    // of 100 gives 1655 / 510 = 3, which is code 5. A flat block skips the division by zero and
    // keeps index 0, which is `high`.
    for (unsigned index = 0; high > low && index < bc_texels; ++index)
        indices |= codes[(high + 14 * block[index][alpha] - 15 * low) / (2 * (high - low))]
                   << 3 * index;
    // Storing `high` first selects the decoder's palette of six blends.
    return high | low << 8 | indices << 16;
}

unsigned to_565(const Point& color) {
    const auto scaled = [&](Channel c, int top) { return (color[c] * top + 127) / 255; };
    return scaled(red, 31) << 11 | scaled(green, 63) << 5 | scaled(blue, 31);
}

Point from_565(int color) {
    // Both ends get alpha 0, so the line has no extent in alpha and a texel's alpha doesn't affect
    // its projection.
    return {(color >> 11) * 255 / 31, (color >> 5 & 63) * 255 / 63, (color & 31) * 255 / 31, 0};
}

std::uint64_t encode_bc3_color(const Block& block, Box box) {
    for (const Channel c : {red, green, blue}) {
        // Moves each side in by a sixteenth of the range, so 0..255 becomes 15..240.
        const int inset = (box.high[c] - box.low[c]) >> 4;
        box.low[c] += inset;
        box.high[c] -= inset;
    }
    const auto [start, end] = box.diagonal();
    // The braces matter: the list form returns values, where the two-argument form would return
    // references to temporaries. Storing the larger one first is what marks four colours.
    const auto [smaller, larger] = std::minmax({to_565(start), to_565(end)});

    constexpr std::uint64_t codes[] = {1, 3, 2, 0};  // from `smaller` to `larger`
    const Line line(from_565(smaller), from_565(larger));
    std::uint64_t indices = 0;
    for (unsigned index = 0; larger != smaller && index < bc_texels; ++index) {
        // Rounds to the nearest third of the line. The divisor can't be zero, since different
        // packed colours also differ once widened.
        const int third =
            (line.length_squared + 6 * line.project(block[index])) / (2 * line.length_squared);
        indices |= codes[std::clamp(third, 0, 3)] << 2 * index;
    }
    return larger | smaller << 16 | indices << 32;
}

BlockBits encode_bc3_block(const Block& block) {
    const Box box(block);
    return encode_bc3_alpha(block, box.low[alpha], box.high[alpha]) |
           BlockBits{encode_bc3_color(block, box)} << 64;
}

// The nearest colour whose channels share their lowest bit, as a mode 6 endpoint's do.
Point with_shared_low_bit(Point color) {
    // A tie of two odd and two even channels goes to odd. Values then move up by at most 1, except
    // that 255 drops to 254 when the bit is even.
    const bool odd = std::ranges::count_if(color, [](int value) { return value % 2 != 0; }) >= 2;
    for (int& value : color)
        value = odd ? value | 1 : std::min((value + 1) & ~1, 254);
    return color;
}

// The 4-bit index for each weight; the lower one wins a tie.
constexpr auto nearest_index = [] {
    const auto& weights = bptc_weights[4];
    std::array<std::uint8_t, 65> nearest{};
    for (unsigned weight = 0, index = 0; weight < nearest.size(); ++weight) {
        // Weights ascend, so one pass is enough. Between 0 and 4, a weight of 2 keeps index 0 and
        // a weight of 3 moves on to 1.
        if (index < 15 && 2 * weight > unsigned{weights[index]} + weights[index + 1])
            ++index;
        nearest[weight] = index;
    }
    return nearest;
}();

BlockBits encode_bc7_block(const Block& block) {
    auto [first, second] = Box(block).diagonal();
    first = with_shared_low_bit(first);
    second = with_shared_low_bit(second);

    const Line line(first, second);
    std::array<unsigned, bc_texels> indices{};
    for (unsigned index = 0; line.length_squared != 0 && index < bc_texels; ++index)
        indices[index] =
            nearest_index[std::clamp(line.project(block[index]) * 64 / line.length_squared, 0, 64)];

    // The first texel's index is stored without its top bit.
    const unsigned mirror = indices[0] >= 8 ? 15 : 0;
    // Swapping the endpoints and flipping the indices must go together. The weights are symmetric,
    // so index 12 from one end is index 3 from the other, which fits in 3 bits.
    if (mirror != 0)
        std::swap(first, second);

    constexpr unsigned mode = 6;
    BitWriter writer;
    // Six zeros and a one, from the lowest bit up, announce mode 6.
    writer.put(1 << mode, mode + 1);
    for (const Channel c : channels) {
        writer.put(first[c] / 2, 7);
        writer.put(second[c] / 2, 7);
    }
    // Red's low bit serves as the p-bit, since all four channels of an endpoint share it by now.
    writer.put(first[red] % 2, 1);
    writer.put(second[red] % 2, 1);
    for (unsigned index = 0; index < bc_texels; ++index)
        writer.put(indices[index] ^ mirror, index == 0 ? 3 : 4);
    return writer.block();
}

void encode_image(const std::uint8_t* texels, std::uint32_t width, std::uint32_t height,
                  std::uint8_t* out, BlockBits (*encode)(const Block&)) {
    for (std::uint32_t top = 0; top < height; top += bc_side)
        for (std::uint32_t left = 0; left < width; left += bc_side, out += sizeof(BlockBits)) {
            Block block;
            for (unsigned index = 0; index < bc_texels; ++index) {
                // Past the right or bottom edge the last column or row repeats: at a width of 5,
                // the second block takes all its columns from x = 4.
                const std::size_t x = std::min(left + index % bc_side, width - 1);
                const std::size_t y = std::min(top + index / bc_side, height - 1);
                block[index] = load<Texel>(texels + (y * width + x) * sizeof(Texel));
            }
            store(out, encode(block));
        }
}

}  // namespace

void tex_encode_bc3(const std::uint8_t* texels, std::uint32_t width, std::uint32_t height,
                    std::uint8_t* blocks) {
    encode_image(texels, width, height, blocks, encode_bc3_block);
}

// Rows of texels are unpadded. The output needs 16 bytes for each block, with partial blocks
// counted as whole ones.
void tex_encode_bc7(const std::uint8_t* texels, std::uint32_t width, std::uint32_t height,
                    std::uint8_t* blocks) {
    encode_image(texels, width, height, blocks, encode_bc7_block);
}

}  // namespace ks::texture
