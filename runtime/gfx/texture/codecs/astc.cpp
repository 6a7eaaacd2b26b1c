// An ASTC block's texels: each blends the endpoints of its partition by a weight from the grid.
#include <algorithm>

#include "gfx/texture/codecs/astc_endpoints.h"
#include "gfx/texture/codecs/astc_header.h"
#include "gfx/texture/codecs/astc_sequence.h"
#include "gfx/texture/codecs/decoders.h"

namespace ks::texture {
namespace astc {
namespace {

// The longest side of a block. A Row has 16 lanes, so even the widest block leaves four spare
// ones; they take part in the arithmetic, but paint() does not read them.
constexpr unsigned max_side = 12;
constexpr DecodeCounts rejected{.rejected = 1};

// A number for each texel of a row, and for each of a block.
using Row [[gnu::vector_size(32)]] = std::int16_t;
using Plane = std::array<Row, max_side>;

// Gives the whole block one colour, stored as four 16-bit channels in its upper eight bytes. HDR
// channels are half floats and go through half_to_byte(); an LDR channel keeps its high byte, so
// 0xABCD becomes 0xAB. A rejected block is left unwritten here, and decode_astc() fills it.
DecodeCounts decode_void_extent(const tex_format& format, const std::uint8_t* block,
                                BlockOutput out) {
    const unsigned flags = load<std::uint16_t>(block);
    if (bits(flags, 10, 2) != 0b11)
        return rejected;
    const bool hdr = bits(flags, 9, 1) != 0;
    const auto color = load<std::array<std::uint16_t, 4>>(block + 8);
    Texel texel;
    for (const Channel c : {red, green, blue, alpha})
        texel[c] = hdr ? half_to_byte(color[c]) : color[c] >> 8;
    out.fill(format.block_width, format.block_height, texel);
    return {.hdr = hdr};
}

// Where the texels of one side of a block lie in the weight grid.
struct Axis {
    std::array<std::uint8_t, max_side> cell{};
    // As many entries as a Row has lanes, so that infill() can copy them whole into one. Those
    // past the side stay 0.
    std::array<std::int16_t, sizeof(Row) / 2> sixteenths{};
};

// By the block's side and the grid's.
constexpr auto axes = [] {
    // Pairs in which the grid is larger than the side stay zero. parse_header() rejects such grids
    // before infill() could look them up.
    std::array<std::array<Axis, max_side + 1>, max_side + 1> table;
    for (unsigned side = 2; side <= max_side; ++side)
        for (unsigned grid = 2; grid <= side; ++grid)
            for (unsigned texel = 0; texel < side; ++texel) {
                // Positions are in sixteenths of a grid cell. For side 6 and grid 4, step is 1027
                // / 5 = 205; texel 3 gets (205 * 3 * 3 + 32) >> 6 = 29, which is cell 1 and 13
                // sixteenths, and texel 5 gets 48, exactly on the last point, cell 3.
                const unsigned step = (1024 + side / 2) / (side - 1);
                const unsigned position = (step * texel * (grid - 1) + 32) >> 6;
                table[side][grid].cell[texel] = position / 16;
                table[side][grid].sixteenths[texel] = position % 16;
            }
    return table;
}();

// Stretches one plane of the grid over the block. The cells after the last column and row are
// read, with a factor of 0.
void infill(const tex_format& format, const WeightGrid& grid, const std::uint8_t* weights,
            Plane& out) {
    const Axis& across = axes[format.block_width][grid.width];
    const Axis& down = axes[format.block_height][grid.height];
    // One row more than the tallest grid, because the blend below reads row cell + 1 even when
    // cell is the last.
    Row left[max_side + 1], right[max_side + 1];
    for (unsigned y = 0; y < grid.height; ++y, weights += grid.width * grid.planes) {
        left[y] = right[y] = Row{};
        for (unsigned x = 0; x < format.block_width; ++x) {
            // `weights` already points at this plane's first weight, so steps of grid.planes stay
            // within the plane.
            left[y][x] = weights[across.cell[x] * grid.planes];
            right[y][x] = weights[(across.cell[x] + 1) * grid.planes];
        }
    }
    left[grid.height] = right[grid.height] = Row{};

    Row fx;
    std::memcpy(&fx, &across.sixteenths, sizeof fx);
    for (unsigned y = 0; y < format.block_height; ++y) {
        const unsigned cell = down.cell[y];
        const std::int16_t fy = down.sixteenths[y];
        // The four factors add up to 16 whatever the rounding here. With fx = 8 and fy = 4, `both`
        // is 40 >> 4 = 2 and the factors are 6, 6, 2 and 2. Weights reach 64, so the sums stay
        // near 1024 and fit in 16 bits.
        const Row both = (fx * fy + 8) >> 4;
        out[y] = (left[cell] * (16 - fx - fy + both) + right[cell] * (fx - both) +
                  left[cell + 1] * (fy - both) + right[cell + 1] * both + 8) >>
                 4;
    }
}

// A fixed hash from seed to partition pattern. It relies on unsigned wrap-around, and a change to
// a shift or to the order would give texels to other partitions than the encoder meant.
std::uint32_t scramble(std::uint32_t seed) {
    seed ^= seed >> 15;
    seed *= 0xEEDE0891;
    seed ^= seed >> 5;
    seed += seed << 16;
    seed ^= seed >> 7;
    seed ^= seed >> 3;
    seed ^= seed << 6;
    return seed ^ seed >> 17;
}

// Each partition has a sawtooth over the block, and a texel belongs to the one that is highest.
void assign_partitions(const tex_format& format, const Header& header, Plane& out) {
    const unsigned seed = header.partition_seed;
    const std::uint32_t random = scramble(seed + (header.partitions - 1) * 1024);
    const unsigned by_seed = (seed & 2) != 0 ? 4 : 5, by_count = header.partitions == 3 ? 6 : 5;
    // Small blocks get slopes twice as steep: 6 by 5 has 30 texels and is doubled, 6 by 6 has 36
    // and is not.
    const int zoom = format.block_width * format.block_height < 31 ? 2 : 1;
    const auto slope = [&](unsigned nibble) -> std::int16_t {
        // Squares a nibble of the hash, then shifts it down. A nibble of 12 with a shift of 5
        // gives 144 >> 5 = 4, or 8 when zoomed. The lowest bit of the seed decides whether the
        // even nibbles, across, or the odd ones, down, use `by_seed`.
        const unsigned root = bits(random, 4 * nibble, 4);
        return zoom * (root * root >> (nibble % 2 != seed % 2 ? by_seed : by_count));
    };
    constexpr Row columns{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

    Plane highest;
    for (std::int16_t index = 0; index < static_cast<int>(header.partitions); ++index) {
        const std::int16_t phase = bits(random, 14 - 4 * index, 6);
        const std::int16_t down = slope(2 * index + 1);
        Row tooth = columns * slope(2 * index) + phase;
        for (unsigned y = 0; y < format.block_height; ++y, tooth += down) {
            const Row height = tooth & 0x3F;
            // The comparison is strict, so on a tie the partition with the lower index keeps the
            // texel.
            out[y] = index == 0 ? Row{} : height > highest[y] ? Row{} + index : out[y];
            highest[y] = index == 0 ? height : __builtin_elementwise_max(height, highest[y]);
        }
    }
}

// Takes 5 bits of exponent above 11 of logarithmic mantissa. Three straight lines approximate the
// curve and meet at 512 (1536) and at 1536 (5632). The limit is the largest finite half, so 0xFFFF
// does not become a NaN. 0x7800 gives 0x3C00, which is 1.0.
std::uint16_t logarithm_to_half(unsigned value) {
    const unsigned m = bits(value, 0, 11);
    const unsigned mantissa = m < 512 ? 3 * m : m < 1536 ? 4 * m - 512 : 5 * m - 2048;
    return std::min(value >> 11 << 10 | mantissa >> 3, 0x7BFFu);
}

// The colours between the endpoints of one partition. It works in floats, which hold these
// integers exactly and which every x86-64 multiplies four at a time.
class Gradient {
public:
    using Floats [[gnu::vector_size(16)]] = float;

    Gradient() = default;
    // Widens both ends to 16 bits and stores the step for one of 64 weight units. The negation
    // turns each true flag into an all-ones lane, as the vector selection in `widen` needs.
    Gradient(const Endpoints& ends, bool srgb)
        : hdr_(-Color{ends.hdr_color, ends.hdr_color, ends.hdr_color, ends.hdr_alpha}) {
        const auto widen = [&](Color end) {
            const Color ldr = end << 8 | (srgb ? Color{} + 0x80 : end);
            return __builtin_convertvector(hdr_ ? end << 4 : ldr, Floats);
        };
        // The half makes the truncation in at() round to nearest. Linear ends 0 and 255 widen to 0
        // and 65535; weight 32 gives 32767.5 + 0.5 = 32768, which narrows to 128.
        start_ = widen(ends.first) + 0.5f;
        step_ = (widen(ends.second) - widen(ends.first)) / 64;
    }

    // With Hdr false the HDR lanes are not looked at, so that version is for blocks in which no
    // partition is HDR. With it true, LDR channels still take the ordinary path.
    template <bool Hdr>
    Texel at(Floats weights, bool srgb) const {
        const Color wide = __builtin_convertvector(start_ + step_ * weights, Color);
        Color narrow = srgb ? wide >> 8 : (wide * 255 + 0x8000) >> 16;
        if constexpr (Hdr)
            for (const int c : {red, green, blue, alpha})
                if (hdr_[c] != 0)
                    narrow[c] = half_to_byte(logarithm_to_half(wide[c]));
        using Packed [[gnu::vector_size(4)]] = std::uint8_t;
        return std::bit_cast<Texel>(__builtin_convertvector(narrow, Packed));
    }

private:
    Color hdr_;  // all ones in the HDR channels
    Floats start_, step_;
};

class Block {
public:
    // Keeps references to the format and the header, so both must outlive the block. partition_ is
    // left unset for a single partition.
    Block(const tex_format& format, const Header& header, BlockBits block)
        : format_(format), header_(header) {
        read_gradients(block);
        read_planes(block);
        if (header.partitions > 1)
            assign_partitions(format, header, partition_);
    }

    DecodeCounts paint(BlockOutput out) const {
        if (hdr_)
            paint<true, false>(out);
        else if (header_.partitions == 1 && header_.grid.planes == 1)
            paint<false, true>(out);
        else
            paint<false, false>(out);
        return {.hdr = hdr_};
    }

private:
    void read_gradients(BlockBits block) {
        // The slack is for read_colors(), which writes whole groups and can pass color_count.
        std::uint8_t values[max_color_values + sequence_slack];
        read_colors(block >> header_.color_start, header_.color_range, header_.color_count, values);
        const std::uint8_t* next = values;
        for (unsigned index = 0; index < header_.partitions; ++index) {
            const Endpoints ends = unpack_endpoints(header_.endpoint_modes[index], next);
            next += value_count(header_.endpoint_modes[index]);
            gradients_[index] = Gradient(ends, format_.srgb);
            // Testing the colour flag is enough: no endpoint mode sets hdr_alpha without
            // hdr_color.
            hdr_ |= ends.hdr_color;
        }
    }

    // The weights are stored from the block's last bit downwards, the planes interleaved.
    void read_planes(BlockBits block) {
        const BlockBits reversed =
            BlockBits{__builtin_bitreverse64(block)} << 64 | __builtin_bitreverse64(block >> 64);
        // Zeroed because infill() also reads one grid point past the last, where nothing may have
        // been decoded.
        std::uint8_t weights[max_weights + sequence_slack] = {};
        read_weights(reversed, header_.grid.range, header_.grid.count(), weights);
        for (unsigned plane = 0; plane < header_.grid.planes; ++plane)
            infill(format_, header_.grid, weights + plane, planes_[plane]);
    }

    // Most blocks are Simple: they have one partition and one plane.
    template <bool Hdr, bool Simple>
    void paint(BlockOutput out) const {
        const unsigned width = format_.block_width, height = format_.block_height;
        const bool srgb = format_.srgb, split = !Simple && header_.partitions > 1;
        // With one plane this is the first plane again, so the default second_plane_channel of 0
        // changes nothing for red.
        const Plane& second = planes_[header_.grid.planes - 1];
        const Color from_second =
            Color{red, green, blue, alpha} == static_cast<int>(header_.second_plane_channel);
        for (unsigned y = 0; y < height; ++y)
            for (unsigned x = 0; x < width; ++x) {
                Color weights = Color{} + planes_[0][y][x];
                if constexpr (!Simple)
                    weights = from_second ? Color{} + second[y][x] : weights;
                const Gradient& gradient = gradients_[split ? partition_[y][x] : 0];
                out.put(x, y,
                        gradient.at<Hdr>(__builtin_convertvector(weights, Gradient::Floats), srgb));
            }
    }

    const tex_format& format_;
    const Header& header_;
    bool hdr_ = false;
    Gradient gradients_[max_partitions];
    Plane planes_[2];
    Plane partition_;  // only when there are several
};

DecodeCounts decode(const tex_format& format, const std::uint8_t* bytes, BlockOutput out) {
    constexpr unsigned void_extent_mode = 0x1FC;
    const auto block = load<BlockBits>(bytes);
    // Must come before parse_header(), which does not handle these blocks.
    if (BitReader(block).take(9) == void_extent_mode)
        return decode_void_extent(format, bytes, out);
    const std::optional<Header> header = parse_header(block, format);
    return header ? Block(format, *header, block).paint(out) : rejected;
}

}  // namespace
}  // namespace astc

DecodeCounts decode_astc(const tex_format& format, const std::uint8_t* block, BlockOutput out) {
    const DecodeCounts counts = astc::decode(format, block, out);
    // The rejecting paths write no texels, so this fill gives the output defined contents.
    if (counts.rejected != 0)
        out.fill(format.block_width, format.block_height, {});
    return counts;
}

}  // namespace ks::texture
